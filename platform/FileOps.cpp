#include "FileOps.h"

#include "Failure.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif
#endif

namespace fs = std::filesystem;

namespace platform::files {

#ifdef _WIN32
fs::path toPath(const std::string &text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string toText(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
#else
fs::path toPath(const std::string &text)
{
    return fs::path(text);
}

std::string toText(const fs::path &path)
{
    return path.string();
}
#endif

std::string folderForm(const std::string &path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(toPath(path), error);
    if (error)
        absolute = toPath(path);
    fs::path normal = absolute.lexically_normal();
    std::string text = toText(normal.make_preferred());
    const std::size_t rootSize = toText(normal.root_path()).size();
    while (text.size() > rootSize && (text.back() == '/' || text.back() == fs::path::preferred_separator))
        text.pop_back();
    return text;
}

std::vector<std::string> listSubfolders(const std::string &folder)
{
    std::error_code error;
    const fs::path where = toPath(folder);
    if (!fs::is_directory(where, error))
        throw Failure("The folder does not exist", folder, error ? error.message() : "not a folder");

    std::vector<std::string> names;
    fs::directory_iterator it(where, error);
    if (error)
        throw systemFailure("The folder cannot be read", folder, error);
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        std::error_code kindError;
        if (it->is_directory(kindError))
            names.push_back(toText(it->path().filename()));
    }
    if (error)
        throw systemFailure("The folder cannot be read to the end", folder, error);
    return names;
}

namespace {

fs::path temporaryName(const fs::path &destination)
{
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr std::array<char, 36> kLetters{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b',
                                                   'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n',
                                                   'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'};
    std::string suffix(8, '0');
    for (char &c : suffix)
        c = kLetters[random() % kLetters.size()];
    std::string name(1, '.');
    name.append(toText(destination.filename())).append(".partial-").append(suffix);
    return destination.parent_path() / toPath(name);
}

#ifndef _WIN32
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void assign(int fd)
    {
        reset();
        fd_ = fd;
    }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

FileStamp stampFrom(const struct stat &info)
{
    FileStamp stamp;
    stamp.size = static_cast<std::uintmax_t>(info.st_size);
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    return stamp;
}

// Copies what is left of `in` to `out` with the kernel's copy path, falling
// back to plain reads and writes where the file systems cannot do that.
std::uintmax_t copyContents(int in, int out, std::uintmax_t size, const std::function<bool(std::uintmax_t)> &onBytes,
                            const fs::path &source)
{
    std::uintmax_t total = 0;
    if (size == 0)
        return 0;
#ifdef FICLONE
    if (::ioctl(out, FICLONE, in) == 0) {
        if (onBytes && !onBytes(size))
            throw Cancelled("The copy was cancelled", toText(source));
        return size;
    }
#endif
    constexpr std::size_t kChunk = std::size_t{8} << 20;
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        ssize_t done = 0;
        if (kernelCopy) {
            done = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
            if (done < 0 && total == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
                kernelCopy = false;
                buffer.resize(std::size_t{1} << 20);
                continue;
            }
        } else {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw systemFailure("A file could not be read", toText(source), errno);
            }
            done = got;
            for (ssize_t written = 0; written < got;) {
                const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
                if (put < 0) {
                    if (errno == EINTR)
                        continue;
                    throw systemFailure("A file could not be written", toText(source), errno);
                }
                written += put;
            }
        }
        if (done < 0) {
            if (errno == EINTR)
                continue;
            throw systemFailure("A file could not be copied", toText(source), errno);
        }
        if (done == 0)
            return total;
        total += static_cast<std::uintmax_t>(done);
        if (onBytes && !onBytes(static_cast<std::uintmax_t>(done)))
            throw Cancelled("The copy was cancelled", toText(source));
        // The size read at open is what gets copied; a file that changes
        // meanwhile no longer matches its stamp and is never deleted.
        if (total >= size)
            return total;
    }
}

#endif

} // namespace

#ifndef _WIN32

ItemFacts examine(const fs::path &path)
{
    ItemFacts facts;
#if defined(__linux__) && defined(STATX_BASIC_STATS)
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return facts;
        throw systemFailure("An item could not be examined", toText(path), errno);
    }
    const unsigned mode = info.stx_mode;
    facts.stamp.size = info.stx_size;
    facts.stamp.modifiedNs = static_cast<std::int64_t>(info.stx_mtime.tv_sec) * 1'000'000'000 + info.stx_mtime.tv_nsec;
    facts.stamp.device = static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor));
    facts.stamp.inode = info.stx_ino;
    const std::uint64_t locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    facts.readOnly = (info.stx_attributes & info.stx_attributes_mask & locked) != 0;
#else
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return facts;
        throw systemFailure("An item could not be examined", toText(path), errno);
    }
    const unsigned mode = info.st_mode;
    facts.stamp = stampFrom(info);
#endif
    if (S_ISREG(mode))
        facts.type = ItemType::File;
    else if (S_ISDIR(mode))
        facts.type = ItemType::Folder;
    else if (S_ISLNK(mode))
        facts.type = ItemType::Link;
    else
        facts.type = ItemType::Other;
    if (facts.type == ItemType::Link)
        facts.readOnly = false;
    else if ((mode & S_IWUSR) == 0)
        facts.readOnly = true;
    return facts;
}

FileStamp stampOf(const fs::path &path)
{
    const ItemFacts facts = examine(path);
    if (facts.type == ItemType::Missing)
        throw systemFailure("A file could not be examined", toText(path), ENOENT);
    return facts.stamp;
}

FileStamp copyRegularFile(const fs::path &source, const fs::path &destination,
                          const std::function<bool(std::uintmax_t)> &onBytes, bool flush)
{
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        throw systemFailure("A file could not be opened for copying", toText(source), errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        throw systemFailure("A file could not be examined", toText(source), errno);
    if (!S_ISREG(info.st_mode))
        throw Failure("Only ordinary files can be copied", toText(source), "not a regular file");

    // A new file is written in place; an existing one is replaced only by a
    // complete copy renamed over it.
    fs::path temporary = destination;
    FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0 && errno != EEXIST)
        throw systemFailure("A file could not be created in the new folder", toText(destination), errno);
    for (int attempt = 0; out.get() < 0; ++attempt) {
        temporary = temporaryName(destination);
        out.assign(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0 && (errno != EEXIST || attempt > 16))
            throw systemFailure("A file could not be created in the new folder", toText(destination), errno);
    }

    try {
        const std::uintmax_t copied =
            copyContents(in.get(), out.get(), static_cast<std::uintmax_t>(info.st_size), onBytes, source);
        if (copied != static_cast<std::uintmax_t>(info.st_size))
            throw Failure("A file changed while it was copied", toText(source), "its size changed");
        if (::fchmod(out.get(), info.st_mode & 07777) != 0)
            throw systemFailure("The permissions of a copy could not be set", toText(destination), errno);
        const std::array<struct timespec, 2> times{info.st_atim, info.st_mtim};
        if (::futimens(out.get(), times.data()) != 0)
            throw systemFailure("The times of a copy could not be set", toText(destination), errno);
#ifdef __linux__
        // Start writing a large copy to disk now, so the flush that comes
        // before any delete finds little left to do.
        if (!flush && info.st_size >= (off_t{1} << 20))
            ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        if (flush && ::fsync(out.get()) != 0)
            throw systemFailure("A copy could not be written to disk", toText(destination), errno);
        if (::close(out.release()) != 0)
            throw systemFailure("A copy could not be written", toText(destination), errno);
        if (temporary != destination && ::rename(temporary.c_str(), destination.c_str()) != 0)
            throw systemFailure("A copy could not be put in place", toText(destination), errno);
    } catch (...) {
        out.reset();
        ::unlink(temporary.c_str());
        throw;
    }
    return stampFrom(info);
}

void copySymlink(const fs::path &source, const fs::path &destination)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(source, error);
    if (error)
        throw systemFailure("A link could not be read", toText(source), error);
    const fs::path temporary = temporaryName(destination);
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        throw systemFailure("A link could not be created in the new folder", toText(destination), errno);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const int why = errno;
        ::unlink(temporary.c_str());
        throw systemFailure("A link could not be put in place", toText(destination), why);
    }
}

void copyFolderAttributes(const fs::path &source, const fs::path &target)
{
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        throw systemFailure("A folder could not be examined", toText(source), errno);
    if (::chmod(target.c_str(), info.st_mode & 07777) != 0)
        throw systemFailure("The permissions of a copied folder could not be set", toText(target), errno);
    const std::array<struct timespec, 2> times{info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, target.c_str(), times.data(), 0) != 0)
        throw systemFailure("The time of a copied folder could not be set", toText(target), errno);
}

bool sameItem(const fs::path &a, const fs::path &b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void flushVolume(const fs::path &path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        throw systemFailure("The new folder could not be opened", toText(path), errno);
#ifdef __linux__
    if (::syncfs(fd.get()) != 0)
        throw systemFailure("The copies could not be written to disk", toText(path), errno);
#else
    ::sync();
#endif
}

void copyFile(const std::string &source, const std::string &destination)
{
    const fs::path from = toPath(source);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(from, error);
    if (error || !fs::exists(status))
        throw Failure("The file to copy does not exist", source, error ? error.message() : "no such file");
    if (fs::is_symlink(status))
        copySymlink(from, toPath(destination));
    else
        copyRegularFile(from, toPath(destination), {}, true);
}

void deleteFile(const std::string &path)
{
    const fs::path target = toPath(path);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(target, error);
    if (error || !fs::exists(status))
        throw Failure("The file to delete does not exist", path, error ? error.message() : "no such file");
    if (fs::is_directory(status))
        throw Failure("A folder is not a file", path, "is a folder");
    if (::unlink(target.c_str()) != 0)
        throw systemFailure("The file could not be deleted", path, errno);
}

#else // _WIN32

namespace {

Failure windowsFailure(const std::string &message, const std::string &path, DWORD error)
{
    return Failure(message, path, std::error_code(static_cast<int>(error), std::system_category()).message());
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

} // namespace

ItemFacts examine(const fs::path &path)
{
    ItemFacts facts;
    const Handle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return facts;
        throw windowsFailure("An item could not be examined", toText(path), error);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info))
        throw windowsFailure("An item could not be examined", toText(path), ::GetLastError());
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
    facts.stamp.device = info.dwVolumeSerialNumber;
    facts.stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts.readOnly = facts.type != ItemType::Link && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return facts;
}

FileStamp stampOf(const fs::path &path)
{
    const ItemFacts facts = examine(path);
    if (facts.type == ItemType::Missing)
        throw windowsFailure("A file could not be examined", toText(path), ERROR_FILE_NOT_FOUND);
    return facts.stamp;
}

// The system copy keeps times and attributes. Windows has no flush of a whole
// volume, so every copy is flushed on its own before it is put in place.
FileStamp copyRegularFile(const fs::path &source, const fs::path &destination,
                          const std::function<bool(std::uintmax_t)> &onBytes, bool)
{
    const ItemFacts before = examine(source);
    if (before.type != ItemType::File)
        throw Failure("Only ordinary files can be copied", toText(source), "not a regular file");

    const bool replacing = examine(destination).type != ItemType::Missing;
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
    try {
        {
            const Handle copy(::CreateFileW(written.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
            if (copy.valid() && !::FlushFileBuffers(copy.get()))
                throw windowsFailure("A copy could not be written to disk", toText(destination), ::GetLastError());
        }
        if (examine(written).stamp.size != before.stamp.size)
            throw Failure("A file changed while it was copied", toText(source), "its size changed");
        if (replacing && !::MoveFileExW(written.c_str(), destination.c_str(),
                                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw windowsFailure("A copy could not be put in place", toText(destination), ::GetLastError());
    } catch (...) {
        ::SetFileAttributesW(written.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(written.c_str());
        throw;
    }
    return before.stamp;
}

void copySymlink(const fs::path &source, const fs::path &destination)
{
    const fs::path temporary = temporaryName(destination);
    std::error_code error;
    fs::copy_symlink(source, temporary, error);
    if (error)
        throw systemFailure("A link could not be created in the new folder", toText(destination), error);
    fs::rename(temporary, destination, error);
    if (error) {
        fs::remove(temporary);
        throw systemFailure("A link could not be put in place", toText(destination), error);
    }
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

bool sameItem(const fs::path &a, const fs::path &b)
{
    const auto identity = [](const fs::path &path, BY_HANDLE_FILE_INFORMATION &info) {
        const Handle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return handle.valid() && ::GetFileInformationByHandle(handle.get(), &info);
    };
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return identity(a, first) && identity(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

void flushVolume(const fs::path &)
{
}

void copyFile(const std::string &source, const std::string &destination)
{
    const fs::path from = toPath(source);
    const ItemFacts facts = examine(from);
    if (facts.type == ItemType::Missing)
        throw Failure("The file to copy does not exist", source, "no such file");
    if (facts.type == ItemType::Link)
        copySymlink(from, toPath(destination));
    else
        copyRegularFile(from, toPath(destination), {}, true);
}

void deleteFile(const std::string &path)
{
    const fs::path target = toPath(path);
    const ItemFacts facts = examine(target);
    if (facts.type == ItemType::Missing)
        throw Failure("The file to delete does not exist", path, "no such file");
    if (facts.type == ItemType::Folder)
        throw Failure("A folder is not a file", path, "is a folder");
    if (!::DeleteFileW(target.c_str()))
        throw windowsFailure("The file could not be deleted", path, ::GetLastError());
}

#endif

} // namespace platform::files
