#include "platform/facts/PathText.h"
#include "platform/os/Access.h"
#include "platform/os/CheckedTree.h"
#include "platform/os/Digest.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"
#include "platform/os/posix/Posix.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/sendfile.h>
#endif

namespace fs = std::filesystem;

namespace platform::os {

using posix::copyAttributes;
using posix::FileDescriptor;
using posix::Holder;
using posix::keepOwner;

facts::FileStamp posix::stampFrom(const struct stat &info)
{
    facts::FileStamp stamp;
    stamp.size = static_cast<std::uintmax_t>(info.st_size);
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    return stamp;
}

namespace {

// Linux's better ways, each with a plain POSIX stand-in.
#ifdef __linux__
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

// Copies `length` bytes from where `in` stands to where `out` stands, with
// the kernel's copy path, falling back to plain reads and writes where that
// fails: those tell whether the source could not be read or the copy could
// not be written, and name that file. Returns fewer bytes when the source
// ends sooner. Bytes that are to be added to a `digest` pass through this
// process.
std::uintmax_t copyRange(int in, int out, std::uintmax_t length, const std::function<bool(std::uintmax_t)> &onBytes,
                         const fs::path &source, const fs::path &destination, Digest *digest)
{
    constexpr std::uintmax_t kChunk = std::uintmax_t{8} << 20;
    // Small enough to stay in the processor's cache: with 1 MiB large copies
    // took four times as long.
    constexpr std::size_t kBuffer = std::size_t{128} << 10;
    std::uintmax_t total = 0;
    enum class Way { Range, Send, Buffer } way = digest != nullptr ? Way::Buffer : Way::Range;
    std::vector<char> buffer(way == Way::Buffer ? kBuffer : 0);
    while (total < length) {
        const auto wanted = static_cast<std::size_t>(std::min(length - total, kChunk));
        ssize_t done = 0;
        if (way != Way::Buffer) {
            done = way == Way::Range ? ::copy_file_range(in, nullptr, out, nullptr, wanted, 0)
                                     : sendContents(in, out, wanted);
            if (done < 0 && errno != EINTR) {
                way = way == Way::Range ? Way::Send : Way::Buffer;
                if (way == Way::Buffer)
                    buffer.resize(kBuffer);
                continue;
            }
        } else {
            done = ::read(in, buffer.data(), std::min(wanted, buffer.size()));
            if (done < 0 && errno != EINTR)
                throw facts::systemFailure("A file could not be read", facts::toText(source), errno);
            if (digest != nullptr && done > 0)
                digest->add(buffer.data(), static_cast<std::size_t>(done));
            for (ssize_t written = 0; written < done;) {
                const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(done - written));
                if (put < 0 && errno != EINTR)
                    throw facts::systemFailure("A file could not be written", facts::toText(destination), errno);
                if (put == 0) // a write that takes nothing would never end
                    throw facts::systemFailure("A file could not be written", facts::toText(destination), EIO);
                written += std::max<ssize_t>(put, 0);
            }
        }
        if (done < 0)
            continue; // interrupted
        if (done == 0)
            break;
        total += static_cast<std::uintmax_t>(done);
        if (onBytes && !onBytes(static_cast<std::uintmax_t>(done)))
            throw facts::Cancelled("The copy was cancelled", facts::toText(source));
    }
    return total;
}

// Copies the `size` bytes `in` had when it was opened to the empty `out`. The
// size read at open is what gets copied; a file that changes meanwhile no
// longer matches its stamp and is never deleted. Of a file with holes
// (`sparse`) only the parts holding data are copied, and the holes stay holes.
// Every byte goes into `digest` where one is given.
std::uintmax_t copyContents(int in, int out, std::uintmax_t size, bool sparse,
                            const std::function<bool(std::uintmax_t)> &onBytes, const fs::path &source,
                            const fs::path &destination, Digest *digest)
{
    if (size == 0)
        return 0;
    if (digest != nullptr)
        return copyRange(in, out, size, onBytes, source, destination, digest);
    if (cloneContents(in, out)) {
        if (onBytes && !onBytes(size))
            throw facts::Cancelled("The copy was cancelled", facts::toText(source));
        return size;
    }
    if (!sparse)
        return copyRange(in, out, size, onBytes, source, destination, nullptr);

    const auto end = static_cast<off_t>(size);
    std::uintmax_t total = 0;
    for (off_t at = 0; at < end;) {
        off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0 && errno != ENXIO) // ENXIO: only a hole is left
            throw facts::systemFailure("A file could not be read", facts::toText(source), errno);
        data = data < 0 ? end : std::min(data, end);
        off_t hole = data < end ? ::lseek(in, data, SEEK_HOLE) : end;
        if (hole < 0)
            throw facts::systemFailure("A file could not be read", facts::toText(source), errno);
        hole = std::min(hole, end);
        total += static_cast<std::uintmax_t>(data - at);
        if (data > at && onBytes && !onBytes(static_cast<std::uintmax_t>(data - at)))
            throw facts::Cancelled("The copy was cancelled", facts::toText(source));
        if (hole > data) {
            if (::lseek(in, data, SEEK_SET) < 0)
                throw facts::systemFailure("A file could not be read", facts::toText(source), errno);
            if (::lseek(out, data, SEEK_SET) < 0)
                throw facts::systemFailure("A file could not be written", facts::toText(destination), errno);
            const auto length = static_cast<std::uintmax_t>(hole - data);
            const std::uintmax_t copied = copyRange(in, out, length, onBytes, source, destination, nullptr);
            total += copied;
            if (copied < length)
                return total; // the file got shorter
        }
        at = hole;
    }
    if (::ftruncate(out, end) != 0) // the hole at the end
        throw facts::systemFailure("A file could not be written", facts::toText(destination), errno);
    return total;
}

} // namespace

facts::FileStamp copyRegularFile(const fs::path &source, const fs::path &destination,
                                 const std::function<bool(std::uintmax_t)> &onBytes, facts::Identity *written,
                                 std::uint64_t *digest)
{
    // Without O_NONBLOCK, opening a pipe waits for a writer that may never come.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        throw facts::systemFailure("A file could not be opened for copying", facts::toText(source), errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        throw facts::systemFailure("A file could not be examined", facts::toText(source), errno);
    if (!S_ISREG(info.st_mode))
        throw facts::Failure("Only ordinary files can be copied", facts::toText(source), "not a regular file");
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags < 0 || ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw facts::systemFailure("A file could not be opened for copying", facts::toText(source), errno);

    // A new file is written in place; an existing one is replaced only by a
    // complete copy renamed over it.
    fs::path temporary = destination;
    FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0 && errno != EEXIST)
        throw facts::systemFailure("A file could not be created in the new folder", facts::toText(destination), errno);
    for (int attempt = 0; out.get() < 0; ++attempt) {
        temporary = temporaryName(destination);
        out.assign(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0 && (errno != EEXIST || attempt > 16))
            throw facts::systemFailure("A file could not be created in the new folder", facts::toText(destination),
                                       errno);
    }

    // Fewer blocks than bytes: holes, most likely.
    const bool sparse = static_cast<std::uintmax_t>(info.st_blocks) * 512 < static_cast<std::uintmax_t>(info.st_size);
    try {
        std::optional<Digest> summed;
        if (digest != nullptr)
            summed.emplace();
        const std::uintmax_t copied = copyContents(in.get(), out.get(), static_cast<std::uintmax_t>(info.st_size),
                                                   sparse, onBytes, source, destination, summed ? &*summed : nullptr);
        if (copied != static_cast<std::uintmax_t>(info.st_size))
            throw facts::Failure("A file changed while it was copied", facts::toText(source), "its size changed");
        // Owner first: giving a file away clears its set-user-ID bits and
        // capabilities, which the attributes and permissions then restore.
        keepOwner(out.get(), {}, info.st_uid, info.st_gid, destination);
        copyAttributes(in.get(), out.get(), Holder::File, source, destination);
        // A file system that keeps no permissions (FAT through FUSE) says so.
        if (::fchmod(out.get(), info.st_mode & 07777) != 0 && errno != ENOSYS)
            throw facts::systemFailure("The permissions of a copy could not be set", facts::toText(destination), errno);
        const std::array<struct timespec, 2> times{info.st_atim, info.st_mtim};
        if (::futimens(out.get(), times.data()) != 0)
            throw facts::systemFailure("The times of a copy could not be set", facts::toText(destination), errno);
        // Start writing a large copy to disk now, so that makeDurable()
        // finds little left to do.
        if (info.st_size >= (off_t{1} << 20))
            startWriteBack(out.get());
        struct stat copy {};
        if (written != nullptr && ::fstat(out.get(), &copy) != 0)
            throw facts::systemFailure("A copy could not be examined", facts::toText(destination), errno);
        if (written != nullptr)
            *written = facts::identityOf(posix::stampFrom(copy));
        if (digest != nullptr)
            *digest = summed->value();
        if (::close(out.release()) != 0)
            throw facts::systemFailure("A copy could not be written", facts::toText(destination), errno);
        if (temporary != destination && ::rename(temporary.c_str(), destination.c_str()) != 0)
            throw facts::systemFailure("A copy could not be put in place", facts::toText(destination), errno);
    } catch (...) {
        out.reset();
        ::unlink(temporary.c_str());
        throw;
    }
    return posix::stampFrom(info);
}

facts::FileStamp copySymlink(const fs::path &source, const fs::path &destination, facts::Identity *written)
{
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
        throw facts::systemFailure("A link could not be read", facts::toText(source), errno);
    std::error_code error;
    const fs::path target = fs::read_symlink(source, error);
    if (error)
        throw facts::systemFailure("A link could not be read", facts::toText(source), error);
    const fs::path temporary = temporaryName(destination);
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        throw facts::systemFailure("A link could not be created in the new folder", facts::toText(destination), errno);
    try {
        keepOwner(-1, temporary, info.st_uid, info.st_gid, destination);
        copyAttributes(source, temporary, Holder::Link, source, destination);
        const std::array<struct timespec, 2> times{info.st_atim, info.st_mtim};
        if (::utimensat(AT_FDCWD, temporary.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0)
            throw facts::systemFailure("The times of a copied link could not be set", facts::toText(destination),
                                       errno);
        struct stat copy {};
        if (written != nullptr && ::lstat(temporary.c_str(), &copy) != 0)
            throw facts::systemFailure("A copied link could not be examined", facts::toText(destination), errno);
        if (written != nullptr)
            *written = facts::identityOf(posix::stampFrom(copy));
        if (::rename(temporary.c_str(), destination.c_str()) != 0)
            throw facts::systemFailure("A link could not be put in place", facts::toText(destination), errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    return posix::stampFrom(info);
}

void copyFolderAttributes(const fs::path &source, const fs::path &target)
{
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        throw facts::systemFailure("A folder could not be examined", facts::toText(source), errno);
    keepOwner(-1, target, info.st_uid, info.st_gid, target);
    copyAttributes(source, target, Holder::Folder, source, target);
    // Never through a link that took the folder's place.
    if (::fchmodat(AT_FDCWD, target.c_str(), info.st_mode & 07777, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOSYS)
        throw facts::systemFailure("The permissions of a copied folder could not be set", facts::toText(target), errno);
    const std::array<struct timespec, 2> times{info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, target.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0)
        throw facts::systemFailure("The time of a copied folder could not be set", facts::toText(target), errno);
}

void makeDurable(const fs::path &path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        throw facts::systemFailure("A copy could not be opened to write it to disk", facts::toText(path), errno);
    if ((S_ISDIR(info.st_mode) ? flushFileSystem(fd.get()) : ::fsync(fd.get())) != 0)
        throw facts::systemFailure("The copies could not be written to disk", facts::toText(path), errno);
}

std::error_code removeFileItem(const fs::path &path)
{
    std::error_code error;
    fs::remove(path, error);
    return error;
}

std::error_code makeFolder(const fs::path &path)
{
    std::error_code error;
    fs::create_directory(path, error);
    return error;
}

namespace native {

std::error_code notFound()
{
    return std::make_error_code(std::errc::no_such_file_or_directory);
}

std::error_code hardLink(const fs::path &existing, const fs::path &name)
{
    std::error_code error;
    fs::create_hard_link(existing, name, error);
    return error;
}

std::error_code removeFile(const fs::path &path)
{
    if (::unlink(path.c_str()) != 0)
        return {errno, std::generic_category()};
    return {};
}

} // namespace native

facts::ItemType typeAt(const fs::path &path, std::string &whyMissing)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) {
        whyMissing = error ? error.message() : "no such file";
        return facts::ItemType::Missing;
    }
    if (fs::is_symlink(status))
        return facts::ItemType::Link;
    if (fs::is_directory(status))
        return facts::ItemType::Folder;
    if (fs::is_regular_file(status))
        return facts::ItemType::File;
    return facts::ItemType::Other;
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

} // namespace platform::os
