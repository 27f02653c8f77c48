#include "platform/os/Look.h"
#include "platform/facts/PathText.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"
#include "platform/os/win/Win.h"

#include <optional>
#include <vector>

#include <windows.h>

namespace fs = std::filesystem;

namespace platform::os {

using win::Handle;
using win::windowsFailure;

namespace {

// One look at `path` itself, or at what its reparse points lead to. False,
// with the system's error, when the look fails.
bool lookAt(const fs::path &path, bool followLinks, BY_HANDLE_FILE_INFORMATION &info, DWORD &error,
            FILE_BASIC_INFO *basic = nullptr)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const Handle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      flags, nullptr));
    if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info)) {
        error = ::GetLastError();
        return false;
    }
    if (basic != nullptr && !::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, basic, sizeof *basic))
        *basic = FILE_BASIC_INFO{};
    return true;
}

} // namespace

namespace native {

facts::ItemFacts look(const fs::path &path, bool followLinks)
{
    facts::ItemFacts facts;
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = 0;
    FILE_BASIC_INFO basic{};
    if (!lookAt(path, followLinks, info, error, &basic)) {
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return facts;
        throw windowsFailure("An item could not be examined", facts::toText(path), error);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        facts.type = facts::ItemType::Link;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        facts.type = facts::ItemType::Folder;
    else
        facts.type = facts::ItemType::File;
    facts.stamp.size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    facts.stamp.modifiedNs = static_cast<std::int64_t>(ticks) * 100;
    // The change time moves on every write and every change of attributes or
    // times; where the file system does not keep one, the write time stands in.
    const bool changeTime = basic.ChangeTime.QuadPart != 0;
    facts.stamp.changedNs = changeTime ? basic.ChangeTime.QuadPart * 100 : facts.stamp.modifiedNs;
    facts.stamp.device = info.dwVolumeSerialNumber;
    facts.stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts.readOnly = facts.type != facts::ItemType::Link && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.links = info.nNumberOfLinks;
    return facts;
}

} // namespace native

std::vector<facts::FolderEntry> lookInside(const fs::path &folder, const std::string &named)
{
    std::vector<facts::FolderEntry> entries;
    for (const fs::directory_entry &entry : native::listEntries(folder, named))
        entries.push_back({facts::toText(entry.path().filename()), look(entry.path())});
    return entries;
}

std::optional<facts::Identity> identityAt(const fs::path &path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = 0;
    if (!lookAt(path, true, info, error))
        return std::nullopt;
    return win::identityFrom(info);
}

} // namespace platform::os
