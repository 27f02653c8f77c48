#include "FileOps.h"

#include "Failure.h"
#include "FileOpsNative.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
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
    stamp.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    return stamp;
}

// Linux's better ways, each with a plain POSIX stand-in.
#ifdef __linux__
// One look at `name` in the open folder `folder` (or a path from the current
// folder), or at what it leads to, with the immutable and append-only flags
// that lstat cannot see. False, with errno set, when the look fails.
bool lookAt(int folder, const char *name, bool followLinks, ItemFacts &facts, unsigned &mode)
{
    struct statx info {};
    if (::statx(folder, name, followLinks ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0)
        return false;
    mode = info.stx_mode;
    facts.owner = info.stx_uid;
    facts.stamp.size = info.stx_size;
    facts.stamp.modifiedNs = static_cast<std::int64_t>(info.stx_mtime.tv_sec) * 1'000'000'000 + info.stx_mtime.tv_nsec;
    facts.stamp.changedNs = static_cast<std::int64_t>(info.stx_ctime.tv_sec) * 1'000'000'000 + info.stx_ctime.tv_nsec;
    facts.stamp.device = static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor));
    facts.stamp.inode = info.stx_ino;
    facts.links = info.stx_nlink;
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

// The extended attributes of an open file, or of an item by its path with
// links not followed (a folder, or a link itself).
class Attributes {
public:
    explicit Attributes(int fd) : fd_(fd) {}
    explicit Attributes(fs::path path) : path_(std::move(path)) {}
    ssize_t list(char *names, std::size_t size) const
    {
        return fd_ >= 0 ? ::flistxattr(fd_, names, size) : ::llistxattr(path_.c_str(), names, size);
    }
    ssize_t get(const char *name, void *value, std::size_t size) const
    {
        return fd_ >= 0 ? ::fgetxattr(fd_, name, value, size) : ::lgetxattr(path_.c_str(), name, value, size);
    }
    int set(const char *name, const void *value, std::size_t size) const
    {
        return fd_ >= 0 ? ::fsetxattr(fd_, name, value, size, 0) : ::lsetxattr(path_.c_str(), name, value, size, 0);
    }
    int remove(const char *name) const
    {
        return fd_ >= 0 ? ::fremovexattr(fd_, name) : ::lremovexattr(path_.c_str(), name);
    }

private:
    int fd_ = -1;
    fs::path path_;
};

// Reads a list or a value whose size may change between asking and reading.
// False, with errno set, when it cannot.
template <class Read>
bool readAll(std::vector<char> &into, const Read &read)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return false;
        into.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : read(into.data(), into.size());
        if (got >= 0) {
            into.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    errno = ERANGE;
    return false;
}

enum class Holder { File, Folder, Link };

constexpr const char *kAccessAcl = "system.posix_acl_access";
constexpr const char *kDefaultAcl = "system.posix_acl_default";

// Whether a copy may go without an attribute it could not be given, as with
// cp -a: the new file system holds no such attributes, or only a privileged
// user may set them (security.*, trusted.*, and any on a link).
bool mayGoWithout(std::string_view name, int error, Holder holder)
{
    if (error == EOPNOTSUPP) // ENOTSUP too, on Linux
        return true;
    if (error != EPERM && error != EACCES)
        return false;
    return holder == Holder::Link || name.starts_with("security.") || name.starts_with("trusted.");
}

// Gives `to` the extended attributes of `from`, POSIX ACLs among them.
void copyAttributes(const Attributes &from, const Attributes &to, Holder holder, const fs::path &source,
                    const fs::path &destination)
{
    std::vector<char> names;
    if (!readAll(names, [&from](char *list, std::size_t size) { return from.list(list, size); })) {
        if (errno != EOPNOTSUPP)
            throw systemFailure("The extended attributes of an item could not be read", toText(source), errno);
        names.clear();
    }
    bool accessAcl = false;
    bool defaultAcl = false;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at, ::strnlen(names.data() + at, names.size() - at));
        at += name.size() + 1;
        if (!readAll(value, [&](char *data, std::size_t size) { return from.get(name.c_str(), data, size); })) {
            if (errno == ENODATA)
                continue; // removed since it was listed
            throw systemFailure("The extended attributes of an item could not be read", toText(source), errno);
        }
        if (to.set(name.c_str(), value.data(), value.size()) != 0 && !mayGoWithout(name, errno, holder))
            throw systemFailure("The extended attributes of a copy could not be set", toText(destination), errno);
        accessAcl = accessAcl || name == kAccessAcl;
        defaultAcl = defaultAcl || name == kDefaultAcl;
    }
    // A new item takes its ACLs from the folder it is made in; the original's
    // replace them, and where it has none, they go.
    if (!accessAcl && holder != Holder::Link)
        to.remove(kAccessAcl);
    if (!defaultAcl && holder == Holder::Folder)
        to.remove(kDefaultAcl);
}

// Whether this process may delete what others own from sticky folders.
bool mayOverrideOwners()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> capabilities{};
    if (::syscall(SYS_capget, &header, capabilities.data()) != 0)
        return ::geteuid() == 0;
    return (capabilities[0].effective & (1U << CAP_FOWNER)) != 0;
}

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and
// backslash as three octal digits after a backslash.
std::string unescapeMountPoint(const std::string &text)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
            plain.push_back(
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

// Every mount point of this process's view, in full.
std::vector<fs::path> allMountPoints()
{
    std::vector<fs::path> points;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id;
        std::string parent;
        std::string device;
        std::string root; // within its own file system
        std::string point;
        if (fields >> id >> parent >> device >> root >> point)
            points.emplace_back(unescapeMountPoint(point));
    }
    return points;
}
#else
bool lookAt(int folder, const char *name, bool followLinks, ItemFacts &facts, unsigned &mode)
{
    struct stat info {};
    if (::fstatat(folder, name, &info, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    mode = info.st_mode;
    facts.owner = info.st_uid;
    facts.stamp = stampFrom(info);
    facts.links = static_cast<std::uint64_t>(info.st_nlink);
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

// Extended attributes are kept on Linux only.
class Attributes {
public:
    explicit Attributes(int) {}
    explicit Attributes(const fs::path &) {}
};

enum class Holder { File, Folder, Link };

void copyAttributes(const Attributes &, const Attributes &, Holder, const fs::path &, const fs::path &) {}
bool mayOverrideOwners()
{
    return ::geteuid() == 0;
}

std::vector<fs::path> allMountPoints()
{
    return {};
}
#endif

// The owner and group of the original, where this user may give them: an
// ordinary user keeps at least the group when it is one of theirs, as with
// cp -a. `fd` is an open file, or -1 for the item at `path` itself.
void keepOwner(int fd, const fs::path &path, uid_t owner, gid_t group, const fs::path &destination)
{
    const auto change = [&](uid_t newOwner, gid_t newGroup) {
        return fd >= 0 ? ::fchown(fd, newOwner, newGroup) : ::lchown(path.c_str(), newOwner, newGroup);
    };
    if (change(owner, group) == 0)
        return;
    if (errno == EPERM || errno == EINVAL) {
        if (change(static_cast<uid_t>(-1), group) == 0 || errno == EPERM || errno == EINVAL)
            return;
    }
    throw systemFailure("The owner of a copy could not be set", toText(destination), errno);
}

// Copies `length` bytes from where `in` stands to where `out` stands, with
// the kernel's copy path, falling back to plain reads and writes where that
// fails: those tell whether the source could not be read or the copy could
// not be written, and name that file. Returns fewer bytes when the source
// ends sooner.
std::uintmax_t copyRange(int in, int out, std::uintmax_t length, const std::function<bool(std::uintmax_t)> &onBytes,
                         const fs::path &source, const fs::path &destination)
{
    constexpr std::uintmax_t kChunk = std::uintmax_t{8} << 20;
    std::uintmax_t total = 0;
    enum class Way { Range, Send, Buffer } way = Way::Range;
    std::vector<char> buffer;
    while (total < length) {
        const auto wanted = static_cast<std::size_t>(std::min(length - total, kChunk));
        ssize_t done = 0;
        if (way != Way::Buffer) {
            done = way == Way::Range ? ::copy_file_range(in, nullptr, out, nullptr, wanted, 0)
                                     : sendContents(in, out, wanted);
            if (done < 0 && errno != EINTR) {
                way = way == Way::Range ? Way::Send : Way::Buffer;
                // Small enough to stay in the processor's cache: with 1 MiB
                // large copies took four times as long.
                if (way == Way::Buffer)
                    buffer.resize(std::size_t{128} << 10);
                continue;
            }
        } else {
            done = ::read(in, buffer.data(), std::min(wanted, buffer.size()));
            if (done < 0 && errno != EINTR)
                throw systemFailure("A file could not be read", toText(source), errno);
            for (ssize_t written = 0; written < done;) {
                const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(done - written));
                if (put < 0 && errno != EINTR)
                    throw systemFailure("A file could not be written", toText(destination), errno);
                written += std::max<ssize_t>(put, 0);
            }
        }
        if (done < 0)
            continue; // interrupted
        if (done == 0)
            break;
        total += static_cast<std::uintmax_t>(done);
        if (onBytes && !onBytes(static_cast<std::uintmax_t>(done)))
            throw Cancelled("The copy was cancelled", toText(source));
    }
    return total;
}

// Copies the `size` bytes `in` had when it was opened to the empty `out`. The
// size read at open is what gets copied; a file that changes meanwhile no
// longer matches its stamp and is never deleted. Of a file with holes
// (`sparse`) only the parts holding data are copied, and the holes stay holes.
std::uintmax_t copyContents(int in, int out, std::uintmax_t size, bool sparse,
                            const std::function<bool(std::uintmax_t)> &onBytes, const fs::path &source,
                            const fs::path &destination)
{
    if (size == 0)
        return 0;
    if (cloneContents(in, out)) {
        if (onBytes && !onBytes(size))
            throw Cancelled("The copy was cancelled", toText(source));
        return size;
    }
    if (!sparse)
        return copyRange(in, out, size, onBytes, source, destination);

    const auto end = static_cast<off_t>(size);
    std::uintmax_t total = 0;
    for (off_t at = 0; at < end;) {
        off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0 && errno != ENXIO) // ENXIO: only a hole is left
            throw systemFailure("A file could not be read", toText(source), errno);
        data = data < 0 ? end : std::min(data, end);
        off_t hole = data < end ? ::lseek(in, data, SEEK_HOLE) : end;
        if (hole < 0)
            throw systemFailure("A file could not be read", toText(source), errno);
        hole = std::min(hole, end);
        total += static_cast<std::uintmax_t>(data - at);
        if (data > at && onBytes && !onBytes(static_cast<std::uintmax_t>(data - at)))
            throw Cancelled("The copy was cancelled", toText(source));
        if (hole > data) {
            if (::lseek(in, data, SEEK_SET) < 0)
                throw systemFailure("A file could not be read", toText(source), errno);
            if (::lseek(out, data, SEEK_SET) < 0)
                throw systemFailure("A file could not be written", toText(destination), errno);
            const auto length = static_cast<std::uintmax_t>(hole - data);
            const std::uintmax_t copied = copyRange(in, out, length, onBytes, source, destination);
            total += copied;
            if (copied < length)
                return total; // the file got shorter
        }
        at = hole;
    }
    if (::ftruncate(out, end) != 0) // the hole at the end
        throw systemFailure("A file could not be written", toText(destination), errno);
    return total;
}

// What the mode of a look tells.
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
    facts.sticky = facts.type == ItemType::Folder && (mode & S_ISVTX) != 0;
}

struct CloseFolder {
    void operator()(DIR *folder) const { ::closedir(folder); }
};

} // namespace

namespace native {

ItemFacts look(const fs::path &path, bool followLinks)
{
    ItemFacts facts;
    unsigned mode = 0;
    if (!lookAt(AT_FDCWD, path.c_str(), followLinks, facts, mode)) {
        if (errno == ENOENT || errno == ENOTDIR)
            return facts;
        throw systemFailure("An item could not be examined", toText(path), errno);
    }
    classify(mode, facts);
    return facts;
}

} // namespace native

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
        if (lookAt(::dirfd(listing.get()), entry->d_name, false, added.facts, mode))
            classify(mode, added.facts);
        else if (errno != ENOENT)
            throw systemFailure("An item could not be examined", toText(folder / name), errno);
    }
}

std::optional<Identity> identityAt(const fs::path &path)
{
    ItemFacts facts;
    unsigned mode = 0;
    if (!lookAt(AT_FDCWD, path.c_str(), true, facts, mode))
        return std::nullopt;
    return identityOf(facts.stamp);
}

std::vector<fs::path> mountPointsInside(const fs::path &folder)
{
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    std::vector<fs::path> inside;
    if (error)
        return inside;
    for (const fs::path &point : allMountPoints()) {
        const fs::path relative = point.lexically_relative(real);
        if (!relative.empty() && relative != "." && *relative.begin() != "..")
            inside.push_back(folder / relative);
    }
    return inside;
}

bool mayRemoveEntries(const fs::path &folder)
{
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool stickyAllowsRemoving(const ItemFacts &folder, const ItemFacts &entry)
{
    const uid_t me = ::geteuid();
    return !folder.sticky || entry.owner == me || folder.owner == me || mayOverrideOwners();
}

FileStamp copyRegularFile(const fs::path &source, const fs::path &destination,
                          const std::function<bool(std::uintmax_t)> &onBytes, bool flush)
{
    // Without O_NONBLOCK, opening a pipe waits for a writer that may never come.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        throw systemFailure("A file could not be opened for copying", toText(source), errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        throw systemFailure("A file could not be examined", toText(source), errno);
    if (!S_ISREG(info.st_mode))
        throw Failure("Only ordinary files can be copied", toText(source), "not a regular file");
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags < 0 || ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw systemFailure("A file could not be opened for copying", toText(source), errno);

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

    // Fewer blocks than bytes: holes, most likely.
    const bool sparse = static_cast<std::uintmax_t>(info.st_blocks) * 512 < static_cast<std::uintmax_t>(info.st_size);
    try {
        const std::uintmax_t copied = copyContents(in.get(), out.get(), static_cast<std::uintmax_t>(info.st_size),
                                                   sparse, onBytes, source, destination);
        if (copied != static_cast<std::uintmax_t>(info.st_size))
            throw Failure("A file changed while it was copied", toText(source), "its size changed");
        // Owner first: giving a file away clears its set-user-ID bits and
        // capabilities, which the attributes and permissions then restore.
        keepOwner(out.get(), {}, info.st_uid, info.st_gid, destination);
        copyAttributes(Attributes(in.get()), Attributes(out.get()), Holder::File, source, destination);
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

FileStamp copySymlink(const fs::path &source, const fs::path &destination)
{
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
        throw systemFailure("A link could not be read", toText(source), errno);
    std::error_code error;
    const fs::path target = fs::read_symlink(source, error);
    if (error)
        throw systemFailure("A link could not be read", toText(source), error);
    const fs::path temporary = temporaryName(destination);
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        throw systemFailure("A link could not be created in the new folder", toText(destination), errno);
    try {
        keepOwner(-1, temporary, info.st_uid, info.st_gid, destination);
        copyAttributes(Attributes(source), Attributes(temporary), Holder::Link, source, destination);
        const std::array<struct timespec, 2> times{info.st_atim, info.st_mtim};
        if (::utimensat(AT_FDCWD, temporary.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0)
            throw systemFailure("The times of a copied link could not be set", toText(destination), errno);
        if (::rename(temporary.c_str(), destination.c_str()) != 0)
            throw systemFailure("A link could not be put in place", toText(destination), errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    return stampFrom(info);
}

void copyFolderAttributes(const fs::path &source, const fs::path &target)
{
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        throw systemFailure("A folder could not be examined", toText(source), errno);
    keepOwner(-1, target, info.st_uid, info.st_gid, target);
    copyAttributes(Attributes(source), Attributes(target), Holder::Folder, source, target);
    if (::chmod(target.c_str(), info.st_mode & 07777) != 0)
        throw systemFailure("The permissions of a copied folder could not be set", toText(target), errno);
    const std::array<struct timespec, 2> times{info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, target.c_str(), times.data(), 0) != 0)
        throw systemFailure("The time of a copied folder could not be set", toText(target), errno);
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

std::error_code addName(const fs::path &existing, const fs::path &name)
{
    if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), 0) == 0)
        return {};
#ifdef __linux__
    if (errno != EEXIST && ::renameat2(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
        return {};
#endif
    return {errno, std::generic_category()};
}

std::tm localTime(std::time_t when)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    return local;
}

} // namespace native

} // namespace platform::files
