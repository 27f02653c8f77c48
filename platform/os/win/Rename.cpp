/*
 * Renames items, removes empty folders, and answers the questions about volumes and permissions
 * that surround a move. Failures come back as error codes, which isNotEmpty and isOtherVolume sort
 * without the caller knowing Windows numbers.
 */
#include "platform/os/Access.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include "platform/os/win/Win.h"

#include <system_error>

#include <windows.h>

namespace fs = std::filesystem;

namespace platform::os {

using win::Handle;
using win::windowsError;

// Reparse points are followed, so a link gives the volume of its target. 0 means the volume could
// not be told, and two such answers compare equal.
std::uint64_t volumeOf(const fs::path &path)
{
    const Handle handle(::CreateFileW(win::systemText(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info))
        return 0;
    return info.dwVolumeSerialNumber;
}

// The same answer for every path: comparing two mounts never tells them apart here.
std::uint64_t mountOf(const fs::path &)
{
    return 0;
}

bool onReadOnlyVolume(const fs::path &)
{
    return false;
}

// Without MOVEFILE_COPY_ALLOWED the system never copies: a move to another
// volume fails instead.
std::error_code renameItem(const fs::path &source, const fs::path &destination, bool replace)
{
    if (!::MoveFileExW(win::systemText(source).c_str(), win::systemText(destination).c_str(),
                       replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return windowsError(::GetLastError());
    return {};
}

std::error_code removeEmptyFolder(const fs::path &path)
{
    if (!::RemoveDirectoryW(win::systemText(path).c_str()))
        return windowsError(::GetLastError());
    return {};
}

bool isNotEmpty(const std::error_code &error)
{
    // The second test also accepts codes from the standard library, whose category may differ from
    // that of windowsError.
    return error == windowsError(ERROR_DIR_NOT_EMPTY) || error == std::errc::directory_not_empty;
}

bool isOtherVolume(const std::error_code &error)
{
    return error == windowsError(ERROR_NOT_SAME_DEVICE);
}

// Folder permissions here are access lists the rename itself will judge.
bool mayWrite(const fs::path &)
{
    return true;
}

} // namespace platform::os
