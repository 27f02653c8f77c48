#include "platform/facts/PathText.h"
#include "platform/os/Access.h"
#include "platform/os/CheckedTree.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"

#include <cctype>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <windows.h>

namespace fs = std::filesystem;

namespace platform::files {

namespace {

std::error_code windowsError(DWORD error)
{
    return {static_cast<int>(error), std::system_category()};
}

Failure windowsFailure(const std::string &message, const std::string &path, DWORD error)
{
    return systemFailure(message, path, windowsError(error));
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (valid())
            ::CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

struct CopyContext {
    const std::function<bool(std::uintmax_t)> *onBytes;
    std::uintmax_t reported = 0;
};

DWORD CALLBACK copyProgress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                            HANDLE, HANDLE, LPVOID data)
{
    auto *context = static_cast<CopyContext *>(data);
    const auto done = static_cast<std::uintmax_t>(transferred.QuadPart);
    const std::uintmax_t delta = done - context->reported;
    context->reported = done;
    if (delta > 0 && *context->onBytes && !(*context->onBytes)(delta))
        return PROGRESS_CANCEL;
    return PROGRESS_CONTINUE;
}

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

ItemFacts look(const fs::path &path, bool followLinks)
{
    ItemFacts facts;
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = 0;
    FILE_BASIC_INFO basic{};
    if (!lookAt(path, followLinks, info, error, &basic)) {
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return facts;
        throw windowsFailure("An item could not be examined", toText(path), error);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        facts.type = ItemType::Link;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        facts.type = ItemType::Folder;
    else
        facts.type = ItemType::File;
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
    facts.readOnly = facts.type != ItemType::Link && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.links = info.nNumberOfLinks;
    return facts;
}

} // namespace native

std::optional<Identity> identityAt(const fs::path &path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = 0;
    if (!lookAt(path, true, info, error))
        return std::nullopt;
    return Identity{info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A volume mounted in a folder is a reparse point, which the folder operations
// copy and delete as a link and never enter.
std::vector<fs::path> mountPointsInside(const fs::path &)
{
    return {};
}

// Deleting is decided per file by its security descriptor, and a failed
// delete is reported as it comes.
bool mayRemoveEntries(const fs::path &)
{
    return true;
}

bool stickyAllowsRemoving(const ItemFacts &, const ItemFacts &)
{
    return true;
}

std::vector<FolderEntry> lookInside(const fs::path &folder, const std::string &named)
{
    std::vector<FolderEntry> entries;
    for (const fs::directory_entry &entry : native::listEntries(folder, named))
        entries.push_back({toText(entry.path().filename()), look(entry.path())});
    return entries;
}

// The system copy keeps times and attributes. Windows has no flush of a whole
// volume, so every copy is flushed on its own before it is put in place.
FileStamp copyRegularFile(const fs::path &source, const fs::path &destination,
                          const std::function<bool(std::uintmax_t)> &onBytes, Identity *copied)
{
    const ItemFacts before = look(source);
    if (before.type != ItemType::File)
        throw Failure("Only ordinary files can be copied", toText(source), "not a regular file");

    const bool replacing = look(destination).type != ItemType::Missing;
    const fs::path written = replacing ? temporaryName(destination) : destination;
    CopyContext context{&onBytes};
    BOOL cancel = FALSE;
    if (!::CopyFileExW(source.c_str(), written.c_str(), copyProgress, &context, &cancel, COPY_FILE_FAIL_IF_EXISTS)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(written.c_str());
        if (error == ERROR_REQUEST_ABORTED)
            throw Cancelled("The copy was cancelled", toText(source));
        throw windowsFailure("A file could not be copied", toText(source), error);
    }
    // The system may report a file's bytes late or not at all (small files,
    // Wine): what it left out is counted once the file is copied. A cancel
    // asked for now is seen at the next file.
    if (before.stamp.size > context.reported && onBytes)
        (void)onBytes(before.stamp.size - context.reported);
    try {
        {
            const Handle copy(::CreateFileW(written.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
            if (copy.valid() && !::FlushFileBuffers(copy.get()))
                throw windowsFailure("A copy could not be written to disk", toText(destination), ::GetLastError());
            BY_HANDLE_FILE_INFORMATION info{};
            if (copied != nullptr && (!copy.valid() || !::GetFileInformationByHandle(copy.get(), &info)))
                throw windowsFailure("A copy could not be examined", toText(destination), ::GetLastError());
            if (copied != nullptr)
                *copied = {info.dwVolumeSerialNumber,
                           (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
        }
        if (look(written).stamp.size != before.stamp.size)
            throw Failure("A file changed while it was copied", toText(source), "its size changed");
        if (replacing &&
            !::MoveFileExW(written.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw windowsFailure("A copy could not be put in place", toText(destination), ::GetLastError());
    } catch (...) {
        ::SetFileAttributesW(written.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(written.c_str());
        throw;
    }
    return before.stamp;
}

FileStamp copySymlink(const fs::path &source, const fs::path &destination, Identity *written)
{
    const FileStamp stamp = look(source).stamp;
    const fs::path temporary = temporaryName(destination);
    std::error_code error;
    fs::copy_symlink(source, temporary, error);
    if (error)
        throw systemFailure("A link could not be created in the new folder", toText(destination), error);
    if (written != nullptr)
        *written = identityOf(look(temporary).stamp);
    fs::rename(temporary, destination, error);
    if (error) {
        fs::remove(temporary);
        throw systemFailure("A link could not be put in place", toText(destination), error);
    }
    return stamp;
}

void copyFolderAttributes(const fs::path &source, const fs::path &target)
{
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw windowsFailure("A folder could not be examined", toText(source), ::GetLastError());
    const Handle from(::CreateFileW(source.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const Handle to(::CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};
    if (!from.valid() || !to.valid() || !::GetFileTime(from.get(), &created, &accessed, &written) ||
        !::SetFileTime(to.get(), &created, &accessed, &written))
        throw windowsFailure("The time of a copied folder could not be set", toText(target), ::GetLastError());
    if (!::SetFileAttributesW(target.c_str(), attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
        throw windowsFailure("The attributes of a copied folder could not be set", toText(target), ::GetLastError());
}

// Each copy was flushed as it was written: Windows has no flush of a whole
// volume.
void makeDurable(const fs::path &) {}

std::uint64_t volumeOf(const fs::path &path)
{
    const Handle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info))
        return 0;
    return info.dwVolumeSerialNumber;
}

std::uint64_t mountOf(const fs::path &)
{
    return 0;
}

bool onReadOnlyVolume(const fs::path &)
{
    return false;
}

// Windows has no openat: a checked folder is held open without
// FILE_SHARE_DELETE, so no one can rename it, delete it or put a link in its
// place while the move works inside it, and the path keeps naming it.
struct CheckedTree::Impl {
    fs::path root;
    Identity rootIdentity;
    std::unordered_map<std::string, Identity> expected; // by the folder's path
    std::vector<std::pair<fs::path, HANDLE>> held;      // the root, then each folder inside the last

    Impl() = default;
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;
    ~Impl()
    {
        while (!held.empty())
            pop();
    }

    void pop()
    {
        ::CloseHandle(held.back().second);
        held.pop_back();
    }

    // Opens and holds `folder`, a link itself rather than what it leads to
    // unless `followLinks`, and checks it is `identity`.
    void open(const fs::path &folder, bool followLinks, const std::optional<Identity> &identity)
    {
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
        // Sharing binds only handles with more than attribute access.
        HANDLE handle = ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            throw windowsFailure("A folder of the move could not be opened", toText(folder), ::GetLastError());
        try {
            BY_HANDLE_FILE_INFORMATION info{};
            if (!::GetFileInformationByHandle(handle, &info))
                throw windowsFailure("A folder of the move could not be examined", toText(folder), ::GetLastError());
            if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0))
                refuseReplacedFolder(folder, "a link or a file stands there now");
            const Identity found{info.dwVolumeSerialNumber,
                                 (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
            if (!identity || found != *identity)
                refuseReplacedFolder(folder, "another folder stands there now");
            held.emplace_back(folder, handle);
        } catch (...) {
            ::CloseHandle(handle);
            throw;
        }
    }

    void hold(const fs::path &folder)
    {
        while (!held.empty() && !isWithin(folder, held.back().first))
            pop();
        if (held.empty()) {
            if (!isWithin(folder, root))
                refuseReplacedFolder(folder, "it is not inside " + toText(root));
            open(root, true, rootIdentity);
        }
        for (const fs::path &name : folder.lexically_relative(held.back().first)) {
            if (name == ".")
                continue;
            const fs::path next = held.back().first / name;
            const auto planned = expected.find(toText(next));
            open(next, false, planned == expected.end() ? std::nullopt : std::optional<Identity>(planned->second));
        }
    }
};

CheckedTree::CheckedTree(fs::path root, Identity identity) : impl_(std::make_unique<Impl>())
{
    // "C:\New\" holds "C:\New\Bibles", whose folder is "C:\New".
    impl_->root = root.has_filename() || !root.has_relative_path() ? std::move(root) : root.parent_path();
    impl_->rootIdentity = identity;
}

CheckedTree::CheckedTree(const CheckedTree &other) : impl_(std::make_unique<Impl>())
{
    impl_->root = other.impl_->root;
    impl_->rootIdentity = other.impl_->rootIdentity;
    impl_->expected = other.impl_->expected;
}

CheckedTree::~CheckedTree() = default;

void CheckedTree::expect(const fs::path &folder, Identity identity)
{
    impl_->expected[toText(folder)] = identity;
}

fs::path CheckedTree::reach(const fs::path &item)
{
    impl_->hold(item.parent_path());
    return item;
}

void CheckedTree::release(const fs::path &folder)
{
    while (!impl_->held.empty() && isWithin(impl_->held.back().first, folder))
        impl_->pop();
}

// Without MOVEFILE_COPY_ALLOWED the system never copies: a move to another
// volume fails instead.
std::error_code renameItem(const fs::path &source, const fs::path &destination, bool replace)
{
    if (!::MoveFileExW(source.c_str(), destination.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return windowsError(::GetLastError());
    return {};
}

std::error_code removeEmptyFolder(const fs::path &path)
{
    if (!::RemoveDirectoryW(path.c_str()))
        return windowsError(::GetLastError());
    return {};
}

bool isNotEmpty(const std::error_code &error)
{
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

namespace native {

std::error_code notFound()
{
    return windowsError(ERROR_FILE_NOT_FOUND);
}

// The standard library does not see reparse points here, so the look is our own.
ItemType lookUp(const fs::path &path, std::string &whyMissing)
{
    const ItemType type = files::look(path).type;
    if (type == ItemType::Missing)
        whyMissing = "no such file";
    return type;
}

std::error_code removeFile(const fs::path &path)
{
    if (!::DeleteFileW(path.c_str()))
        return windowsError(::GetLastError());
    return {};
}

std::error_code addName(const fs::path &existing, const fs::path &name)
{
    if (::CreateHardLinkW(name.c_str(), existing.c_str(), nullptr))
        return {};
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS && ::MoveFileExW(existing.c_str(), name.c_str(), 0))
        return {};
    return windowsError(error);
}

std::tm localTime(std::time_t when)
{
    std::tm local{};
    ::localtime_s(&local, &when);
    return local;
}

} // namespace native

} // namespace platform::files
