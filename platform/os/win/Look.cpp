#include "platform/os/Look.h"
#include "platform/facts/PathText.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"
#include "platform/os/win/Win.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace fs = std::filesystem;

namespace platform::os {

using win::Handle;
using win::systemText;
using win::windowsFailure;

namespace {

// One look at `path` itself, or at what its reparse points lead to. False,
// with the system's error, when the look fails. `tag` is the reparse tag of
// the item looked at, 0 for none.
bool lookAt(const fs::path &path, bool followLinks, BY_HANDLE_FILE_INFORMATION &info, DWORD &error,
            FILE_BASIC_INFO *basic = nullptr, DWORD *tag = nullptr)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const Handle handle(::CreateFileW(systemText(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      flags, nullptr));
    if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info)) {
        error = ::GetLastError();
        return false;
    }
    if (basic != nullptr && !::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, basic, sizeof *basic))
        *basic = FILE_BASIC_INFO{};
    if (tag != nullptr) {
        FILE_ATTRIBUTE_TAG_INFO tagInfo{};
        *tag = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                       ::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tagInfo, sizeof tagInfo)
                   ? tagInfo.ReparseTag
                   : 0;
    }
    return true;
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Symbolic links and junctions lead elsewhere. Every other reparse point (a
// cloud file, a deduplicated file, a compressed one) is the file or folder it
// stands for, read through the system.
bool isLinkTag(DWORD tag)
{
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// The layout of a reparse point's buffer: its header, then for a link the
// offsets of its two names, then (a symbolic link only) its flags, then the
// names.
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kNamesSize = 8;
constexpr std::size_t kFlagsSize = 4;
constexpr DWORD kRelativeLink = 1; // SYMLINK_FLAG_RELATIVE

template <class T>
T readAt(const std::string &data, std::size_t offset)
{
    T value{};
    if (offset + sizeof value <= data.size())
        std::memcpy(&value, data.data() + offset, sizeof value);
    return value;
}

std::wstring nameAt(const std::string &data, std::size_t names, std::size_t offset, std::size_t bytes)
{
    if (names + offset + bytes > data.size())
        return {};
    std::wstring name(bytes / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), data.data() + names + offset, name.size() * sizeof(wchar_t));
    return name;
}

} // namespace

namespace win {

std::optional<ReparsePoint> readReparsePoint(const fs::path &path, DWORD &error)
{
    const Handle handle(::CreateFileW(systemText(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    std::string data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
    DWORD size = 0;
    if (!handle.valid() || !::DeviceIoControl(handle.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                              static_cast<DWORD>(data.size()), &size, nullptr)) {
        error = ::GetLastError();
        return std::nullopt;
    }
    data.resize(size);
    ReparsePoint point;
    point.tag = readAt<DWORD>(data, 0);
    if (isLinkTag(point.tag)) {
        const std::size_t names = kHeaderSize + kNamesSize + (point.tag == IO_REPARSE_TAG_SYMLINK ? kFlagsSize : 0);
        point.substitute =
            nameAt(data, names, readAt<USHORT>(data, kHeaderSize), readAt<USHORT>(data, kHeaderSize + 2));
        point.print = nameAt(data, names, readAt<USHORT>(data, kHeaderSize + 4), readAt<USHORT>(data, kHeaderSize + 6));
        point.relative =
            point.tag == IO_REPARSE_TAG_SYMLINK && (readAt<DWORD>(data, kHeaderSize + kNamesSize) & kRelativeLink) != 0;
    }
    point.data = std::move(data);
    return point;
}

std::wstring linkTargetText(const ReparsePoint &point)
{
    // The substituted name is the one the system follows: relative text as
    // it is, an absolute one in the system's own spelling.
    if (point.relative || point.substitute.empty())
        return point.substitute.empty() ? point.print : point.substitute;
    const std::wstring system = L"\\??\\";
    if (!point.substitute.starts_with(system))
        return point.substitute;
    std::wstring rest = point.substitute.substr(system.size());
    if (rest.starts_with(L"UNC\\"))
        return L"\\\\" + rest.substr(4);
    if (rest.size() >= 2 && rest[1] == L':')
        return rest;
    return L"\\\\?\\" + rest; // a volume by its name
}

} // namespace win

namespace native {

facts::ItemFacts look(const fs::path &path, bool followLinks)
{
    facts::ItemFacts facts;
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = 0;
    FILE_BASIC_INFO basic{};
    DWORD tag = 0;
    if (!lookAt(path, followLinks, info, error, &basic, &tag)) {
        if (isMissing(error))
            return facts;
        throw windowsFailure("An item could not be examined", facts::toText(path), error);
    }
    // A reparse point whose tag cannot be read (Wine shows a Unix link to a
    // folder so) is taken for a link: never entered, so never emptied through.
    const bool reparse = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse && (tag == 0 || isLinkTag(tag)))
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

// The system's own listing, on the prefixed path: the run time's is cut at
// 260 characters. A listing that stops for any reason but its end fails.
std::vector<ListedEntry> listEntries(const fs::path &folder, const std::string &named)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(systemText(folder / L"*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    std::vector<ListedEntry> entries;
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) // nothing at all, not even "." (a drive's root)
            return entries;
        throw facts::FolderFailure(facts::FolderProblem::Unreadable, named + " cannot be read", facts::toText(folder),
                                   win::windowsError(error).message());
    }
    DWORD error = ERROR_NO_MORE_FILES;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            entries.push_back({folder / name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(search, &found) || (error = ::GetLastError()) != ERROR_NO_MORE_FILES);
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
        throw facts::FolderFailure(facts::FolderProblem::Unreadable, named + " cannot be read to the end",
                                   facts::toText(folder), win::windowsError(error).message());
    return entries;
}

} // namespace native

void requireFolder(const fs::path &folder, const std::string &named)
{
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = 0;
    if (!lookAt(folder, true, info, error)) {
        const std::string reason = win::windowsError(error).message();
        if (isMissing(error))
            throw facts::FolderFailure(facts::FolderProblem::Missing, named + " does not exist", facts::toText(folder),
                                       reason);
        throw facts::FolderFailure(facts::FolderProblem::Unreadable, named + " cannot be read", facts::toText(folder),
                                   reason);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        throw facts::FolderFailure(facts::FolderProblem::NotAFolder, named + " is not a folder", facts::toText(folder),
                                   "it is a file or another item");
}

std::vector<facts::FolderEntry> lookInside(const fs::path &folder, const std::string &named)
{
    std::vector<facts::FolderEntry> entries;
    for (const native::ListedEntry &entry : native::listEntries(folder, named))
        entries.push_back({facts::toText(entry.path.filename()), look(entry.path)});
    return entries;
}

std::optional<fs::path> linkTarget(const fs::path &link)
{
    DWORD error = 0;
    const std::optional<win::ReparsePoint> point = win::readReparsePoint(link, error);
    if (!point || !isLinkTag(point->tag))
        return std::nullopt;
    return fs::path(win::linkTargetText(*point));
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
