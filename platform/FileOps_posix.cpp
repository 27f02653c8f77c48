#include "FileOps.h"

#include "Failure.h"
#include "FileOpsNative.h"

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/sendfile.h>
#endif

namespace fs = std::filesystem;

namespace platform::files {

fs::path toPath(const std::string &text)
{
    return fs::path(text);
}

std::string toText(const fs::path &path)
{
    return path.string();
}

char foldCase(char c)
{
    return c;
}

namespace {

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

// Linux's better ways, each with a plain POSIX stand-in.
#ifdef __linux__
// One look at `name` in the open folder `folder` (or a path from the current
// folder), itself, with the immutable and append-only flags that lstat cannot
// see. False, with errno set, when the look fails.
bool lookAt(int folder, const char *name, ItemFacts &facts, unsigned &mode)
{
    struct statx info {};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0)
        return false;
    mode = info.stx_mode;
    facts.stamp.size = info.stx_size;
    facts.stamp.modifiedNs = static_cast<std::int64_t>(info.stx_mtime.tv_sec) * 1'000'000'000 + info.stx_mtime.tv_nsec;
    facts.stamp.device = static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor));
    facts.stamp.inode = info.stx_ino;
    const std::uint64_t locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    facts.locked = (info.stx_attributes & info.stx_attributes_mask & locked) != 0;
    facts.readOnly = facts.locked;
    return true;
}

// Shares the blocks of `in` with `out` where the file system can.
bool cloneContents(int in, int out)
{
    return ::ioctl(out, FICLONE, in) == 0;
}

// Starts writing a file to disk without waiting for it.
void startWriteBack(int fd)
{
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Flushes the file system holding the open folder `fd`.
int flushFileSystem(int fd)
{
    return ::syncfs(fd);
}

// Copies up to `bytes` between two files in the kernel, also across file
// systems, where copy_file_range refuses that.
ssize_t sendContents(int in, int out, std::size_t bytes)
{
    return ::sendfile(out, in, nullptr, bytes);
}
#else
bool lookAt(int folder, const char *name, ItemFacts &facts, unsigned &mode)
{
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    mode = info.st_mode;
    facts.stamp = stampFrom(info);
    return true;
}

bool cloneContents(int, int)
{
    return false;
}

void startWriteBack(int) {}

int flushFileSystem(int)
{
    ::sync();
    return 0;
}

ssize_t sendContents(int, int, std::size_t)
{
    errno = ENOSYS;
    return -1;
}
#endif

// Copies what is left of `in` to `out` with the kernel's copy path, falling
// back to plain reads and writes where the file systems cannot do that.
std::uintmax_t copyContents(int in, int out, std::uintmax_t size, const std::function<bool(std::uintmax_t)> &onBytes,
                            const fs::path &source)
{
    std::uintmax_t total = 0;
    if (size == 0)
        return 0;
    if (cloneContents(in, out)) {
        if (onBytes && !onBytes(size))
            throw Cancelled("The copy was cancelled", toText(source));
        return size;
    }
    constexpr std::size_t kChunk = std::size_t{8} << 20;
    enum class Way { Range, Send, Buffer } way = Way::Range;
    std::vector<char> buffer;
    for (;;) {
        ssize_t done = 0;
        if (way != Way::Buffer) {
            done = way == Way::Range ? ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0)
                                     : sendContents(in, out, kChunk);
            if (done < 0 && total == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
                way = way == Way::Range ? Way::Send : Way::Buffer;
                // Small enough to stay in the processor's cache: with 1 MiB
                // large copies took four times as long.
                if (way == Way::Buffer)
                    buffer.resize(std::size_t{128} << 10);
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

} // namespace

namespace {

void classify(unsigned mode, ItemFacts &facts)
{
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
}

struct CloseFolder {
    void operator()(DIR *folder) const { ::closedir(folder); }
};

} // namespace

ItemFacts examine(const fs::path &path)
{
    ItemFacts facts;
    unsigned mode = 0;
    if (!lookAt(AT_FDCWD, path.c_str(), facts, mode)) {
        if (errno == ENOENT || errno == ENOTDIR)
            return facts;
        throw systemFailure("An item could not be examined", toText(path), errno);
    }
    classify(mode, facts);
    return facts;
}

// Each entry is looked at from the open folder, not by its whole path.
std::vector<FolderEntry> examineEntries(const fs::path &folder, const std::string &named)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        throw systemFailure(named + " cannot be read", toText(folder), errno);
    const std::unique_ptr<DIR, CloseFolder> listing(::fdopendir(fd.get()));
    if (listing == nullptr)
        throw systemFailure(named + " cannot be read", toText(folder), errno);
    fd.release();
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0)
                throw systemFailure(named + " cannot be read to the end", toText(folder), errno);
            return entries;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        FolderEntry &added = entries.emplace_back(FolderEntry{std::string(name), {}});
        unsigned mode = 0;
        if (lookAt(::dirfd(listing.get()), entry->d_name, added.facts, mode))
            classify(mode, added.facts);
        else if (errno != ENOENT)
            throw systemFailure("An item could not be examined", toText(folder / name), errno);
    }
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
        // Start writing a large copy to disk now, so the flush that comes
        // before any delete finds little left to do.
        if (!flush && info.st_size >= (off_t{1} << 20))
            startWriteBack(out.get());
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
    if (flushFileSystem(fd.get()) != 0)
        throw systemFailure("The copies could not be written to disk", toText(path), errno);
}

namespace native {

std::error_code notFound()
{
    return std::make_error_code(std::errc::no_such_file_or_directory);
}

ItemType lookUp(const fs::path &path, std::string &whyMissing)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) {
        whyMissing = error ? error.message() : "no such file";
        return ItemType::Missing;
    }
    if (fs::is_symlink(status))
        return ItemType::Link;
    if (fs::is_directory(status))
        return ItemType::Folder;
    if (fs::is_regular_file(status))
        return ItemType::File;
    return ItemType::Other;
}

std::error_code removeFile(const fs::path &path)
{
    if (::unlink(path.c_str()) != 0)
        return {errno, std::generic_category()};
    return {};
}

} // namespace native

} // namespace platform::files
