#include "FileOps.h"

#include "Failure.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#ifndef _WIN32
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

std::string folderForm(const std::string &path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error)
        absolute = fs::path(path);
    fs::path normal = absolute.lexically_normal();
    std::string text = normal.make_preferred().string();
    const std::size_t rootSize = normal.root_path().string().size();
    while (text.size() > rootSize && (text.back() == '/' || text.back() == fs::path::preferred_separator))
        text.pop_back();
    return text;
}

std::vector<std::string> listSubfolders(const std::string &folder)
{
    std::error_code error;
    const fs::path where(folder);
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
            names.push_back(it->path().filename().string());
    }
    if (error)
        throw systemFailure("The folder cannot be read to the end", folder, error);
    return names;
}

namespace {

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
            throw Cancelled("The copy was cancelled", source.string());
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
                throw systemFailure("A file could not be read", source.string(), errno);
            }
            done = got;
            for (ssize_t written = 0; written < got;) {
                const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
                if (put < 0) {
                    if (errno == EINTR)
                        continue;
                    throw systemFailure("A file could not be written", source.string(), errno);
                }
                written += put;
            }
        }
        if (done < 0) {
            if (errno == EINTR)
                continue;
            throw systemFailure("A file could not be copied", source.string(), errno);
        }
        if (done == 0)
            return total;
        total += static_cast<std::uintmax_t>(done);
        if (onBytes && !onBytes(static_cast<std::uintmax_t>(done)))
            throw Cancelled("The copy was cancelled", source.string());
        // The size read at open is what gets copied; a file that changes
        // meanwhile no longer matches its stamp and is never deleted.
        if (total >= size)
            return total;
    }
}

std::string temporaryName(const fs::path &destination)
{
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr std::array<char, 36> kLetters{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b',
                                                   'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n',
                                                   'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'};
    std::string suffix(8, '0');
    for (char &c : suffix)
        c = kLetters[random() % kLetters.size()];
    std::string name(1, '.');
    name.append(destination.filename().string()).append(".partial-").append(suffix);
    return (destination.parent_path() / name).string();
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
        throw systemFailure("An item could not be examined", path.string(), errno);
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
        throw systemFailure("An item could not be examined", path.string(), errno);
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
        throw systemFailure("A file could not be examined", path.string(), ENOENT);
    return facts.stamp;
}

FileStamp copyRegularFile(const fs::path &source, const fs::path &destination,
                          const std::function<bool(std::uintmax_t)> &onBytes, bool flush)
{
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        throw systemFailure("A file could not be opened for copying", source.string(), errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        throw systemFailure("A file could not be examined", source.string(), errno);
    if (!S_ISREG(info.st_mode))
        throw Failure("Only ordinary files can be copied", source.string(), "not a regular file");

    // A new file is written in place; an existing one is replaced only by a
    // complete copy renamed over it.
    std::string temporary = destination.string();
    FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0 && errno != EEXIST)
        throw systemFailure("A file could not be created in the new folder", destination.string(), errno);
    for (int attempt = 0; out.get() < 0; ++attempt) {
        temporary = temporaryName(destination);
        out.assign(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0 && (errno != EEXIST || attempt > 16))
            throw systemFailure("A file could not be created in the new folder", destination.string(), errno);
    }

    try {
        const std::uintmax_t copied =
            copyContents(in.get(), out.get(), static_cast<std::uintmax_t>(info.st_size), onBytes, source);
        if (copied != static_cast<std::uintmax_t>(info.st_size))
            throw Failure("A file changed while it was copied", source.string(), "its size changed");
        if (::fchmod(out.get(), info.st_mode & 07777) != 0)
            throw systemFailure("The permissions of a copy could not be set", destination.string(), errno);
        const std::array<struct timespec, 2> times{info.st_atim, info.st_mtim};
        if (::futimens(out.get(), times.data()) != 0)
            throw systemFailure("The times of a copy could not be set", destination.string(), errno);
#ifdef __linux__
        // Start writing a large copy to disk now, so the flush that comes
        // before any delete finds little left to do.
        if (!flush && info.st_size >= (off_t{1} << 20))
            ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        if (flush && ::fsync(out.get()) != 0)
            throw systemFailure("A copy could not be written to disk", destination.string(), errno);
        if (::close(out.release()) != 0)
            throw systemFailure("A copy could not be written", destination.string(), errno);
        if (temporary != destination.string() && ::rename(temporary.c_str(), destination.c_str()) != 0)
            throw systemFailure("A copy could not be put in place", destination.string(), errno);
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
        throw systemFailure("A link could not be read", source.string(), error);
    const std::string temporary = temporaryName(destination);
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        throw systemFailure("A link could not be created in the new folder", destination.string(), errno);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const int why = errno;
        ::unlink(temporary.c_str());
        throw systemFailure("A link could not be put in place", destination.string(), why);
    }
}

void flushVolume(const fs::path &path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        throw systemFailure("The new folder could not be opened", path.string(), errno);
#ifdef __linux__
    if (::syncfs(fd.get()) != 0)
        throw systemFailure("The copies could not be written to disk", path.string(), errno);
#else
    ::sync();
#endif
}

void copyFile(const std::string &source, const std::string &destination)
{
    const fs::path from(source);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(from, error);
    if (error || !fs::exists(status))
        throw Failure("The file to copy does not exist", source, error ? error.message() : "no such file");
    if (fs::is_symlink(status))
        copySymlink(from, fs::path(destination));
    else
        copyRegularFile(from, fs::path(destination), {}, true);
}

void deleteFile(const std::string &path)
{
    const fs::path target(path);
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
#error "Windows file operations are added with the Windows build."
#endif

} // namespace platform::files
