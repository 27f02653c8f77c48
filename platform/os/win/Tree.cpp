#include "platform/facts/PathText.h"

#include "platform/os/HeldFolder.h"
#include "platform/os/win/Win.h"

#include <windows.h>

namespace fs = std::filesystem;

namespace platform::os::native {

namespace {

// Windows has no openat: a checked folder is held open without
// FILE_SHARE_DELETE, so no one can rename it, delete it or put a link in its
// place while the move works inside it, and the path keeps naming it.
std::optional<HeldFolder> openFolder(const fs::path &folder, bool followLinks)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    // Sharing binds only handles with more than attribute access.
    win::Handle handle(::CreateFileW(win::systemText(folder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!handle.valid())
        throw win::windowsFailure("A folder of the move could not be opened", facts::toText(folder), ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info))
        throw win::windowsFailure("A folder of the move could not be examined", facts::toText(folder),
                                  ::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0))
        return std::nullopt;
    return HeldFolder(handle.release(), win::identityFrom(info));
}

} // namespace

void closeFolder(FolderHandle handle)
{
    ::CloseHandle(handle);
}

std::optional<HeldFolder> openRoot(const fs::path &root)
{
    return openFolder(root, true);
}

std::optional<HeldFolder> openChild(const HeldFolder &, const fs::path &path)
{
    return openFolder(path, false);
}

// The folders above `item` are held, so its own path keeps leading there.
fs::path pathThrough(const HeldFolder &, const fs::path &item)
{
    return item;
}

} // namespace platform::os::native
