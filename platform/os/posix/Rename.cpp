/*
 * Renames and removes items, sorts the resulting errors, and answers questions about volumes and
 * write access. Failures come back as error codes or as plain values, not as exceptions, so a
 * caller can pass the code of a failed renameItem or removeEmptyFolder to isOtherVolume or
 * isNotEmpty and choose its next step.
 */
#include "platform/facts/PathText.h"
#include "platform/os/Access.h"
#include "platform/os/CheckedTree.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::os {

namespace {

#ifdef __linux__
// Renames without replacing, in one step where the file system can; -1 with
// errno EINVAL where it cannot.
int renameWithoutReplacing(const char *source, const char *destination)
{
    return ::renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE);
}
#else
int renameWithoutReplacing(const char *, const char *)
{
    errno = EINVAL;
    return -1;
}
#endif

} // namespace

std::uint64_t volumeOf(const fs::path &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    // Links are followed, so this is the device of the target; 0 stands for a failed look.
    return static_cast<std::uint64_t>(info.st_dev);
}

std::uint64_t mountOf(const fs::path &path)
{
#if defined(__linux__) && defined(STATX_MNT_ID)
    struct statx info {};
    // A kernel that does not know mount IDs can succeed and leave the mask bit unset; that too
    // ends in 0.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &info) == 0 && (info.stx_mask & STATX_MNT_ID) != 0)
        return info.stx_mnt_id;
#else
    (void)path;
#endif
    return 0;
}

bool onReadOnlyVolume(const fs::path &path)
{
    struct statvfs info {};
    return ::statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

std::error_code renameItem(const fs::path &source, const fs::path &destination, bool replace)
{
    if (!replace) {
        if (renameWithoutReplacing(source.c_str(), destination.c_str()) == 0)
            return {};
        // Only these two errors lead to the fallback below. Others, such as EEXIST for a taken
        // name or EXDEV for another volume, are final answers.
        if (errno != EINVAL && errno != ENOSYS)
            return {errno, std::generic_category()};
        // No such rename here: look first, and accept the narrow race.
        struct stat info {};
        // lstat makes a dangling link count as a taken name, which a plain stat would miss.
        if (::lstat(destination.c_str(), &info) == 0)
            return std::make_error_code(std::errc::file_exists);
    }
    if (::rename(source.c_str(), destination.c_str()) != 0)
        return {errno, std::generic_category()};
    return {};
}

std::error_code removeEmptyFolder(const fs::path &path)
{
    if (::rmdir(path.c_str()) != 0)
        return {errno, std::generic_category()};
    return {};
}

bool isNotEmpty(const std::error_code &error)
{
    // POSIX lets rmdir report a folder with contents by either error.
    return error == std::errc::directory_not_empty || error == std::errc::file_exists;
}

bool isOtherVolume(const std::error_code &error)
{
    return error == std::errc::cross_device_link;
}

bool mayWrite(const fs::path &path)
{
    // AT_EACCESS asks for the effective user, the one that real writes are checked against.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace platform::os
