/*
 * Turns raw stat results into ItemFacts, for one path or for the entries of a folder, and into an
 * identity for comparing items. A full look takes two steps: lookAt fills in owner, stamp, links
 * and flags and hands back the raw mode, then classify derives the type, write protection and
 * stickiness from it. That order matters, because classify builds on the readOnly that lookAt may
 * have set. identityAt needs the stamp alone and skips the second step. A missing item gives
 * default facts, or nullopt from identityAt.
 */
#include "platform/os/Look.h"
#include "platform/facts/PathText.h"
#include "platform/os/Access.h"
#include "platform/os/CheckedTree.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"
#include "platform/os/posix/Posix.h"

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace platform::os {

using posix::FileDescriptor;

namespace {

#ifdef __linux__
// One look at `name` in the open folder `folder` (or a path from the current
// folder), or at what it leads to, with the immutable and append-only flags
// that lstat cannot see. False, with errno set, when the look fails.
bool lookAt(int folder, const char *name, bool followLinks, facts::ItemFacts &facts, unsigned &mode)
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
    // Not every file system reports blocks; without the mask bit, `allocated` keeps its default.
    // The unit is 512 bytes whatever the block size of the volume, so 8 blocks make 4096 bytes.
    if ((info.stx_mask & STATX_BLOCKS) != 0)
        facts.allocated = info.stx_blocks * 512;
    const std::uint64_t locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    // The attributes mask tells which flags the file system reports at all; a flag it does not
    // report counts as not set.
    facts.locked = (info.stx_attributes & info.stx_attributes_mask & locked) != 0;
    facts.readOnly = facts.locked;
    return true;
}
#else
bool lookAt(int folder, const char *name, bool followLinks, facts::ItemFacts &facts, unsigned &mode)
{
    struct stat info {};
    if (::fstatat(folder, name, &info, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    mode = info.st_mode;
    facts.owner = info.st_uid;
    facts.stamp = posix::stampFrom(info);
    facts.links = static_cast<std::uint64_t>(info.st_nlink);
    facts.allocated = static_cast<std::uintmax_t>(info.st_blocks) * 512;
    return true;
}
#endif

// What the mode of a look tells.
void classify(unsigned mode, facts::ItemFacts &facts)
{
    if (S_ISREG(mode))
        facts.type = facts::ItemType::File;
    else if (S_ISDIR(mode))
        facts.type = facts::ItemType::Folder;
    else if (S_ISLNK(mode))
        facts.type = facts::ItemType::Link;
    else
        facts.type = facts::ItemType::Other;
    // A link's own permission bits do not govern writing, so they are ignored. For the rest,
    // readOnly is only ever raised here: an immutable file with mode 0644 keeps the true that
    // lookAt gave it.
    if (facts.type == facts::ItemType::Link)
        facts.readOnly = false;
    else if ((mode & S_IWUSR) == 0)
        facts.readOnly = true;
    facts.sticky = facts.type == facts::ItemType::Folder && (mode & S_ISVTX) != 0;
}

struct CloseFolder {
    void operator()(DIR *folder) const { ::closedir(folder); }
};

} // namespace

namespace native {

facts::ItemFacts look(const fs::path &path, bool followLinks)
{
    facts::ItemFacts facts;
    unsigned mode = 0;
    if (!lookAt(AT_FDCWD, path.c_str(), followLinks, facts, mode)) {
        // ENOTDIR means that a parent in the path is no folder, so nothing can exist there either.
        if (errno == ENOENT || errno == ENOTDIR)
            return facts;
        throw facts::systemFailure("An item could not be examined", facts::toText(path), errno);
    }
    classify(mode, facts);
    return facts;
}

} // namespace native

// Each entry is looked at from the open folder, not by its whole path.
std::vector<facts::FolderEntry> lookInside(const fs::path &folder, const std::string &named)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        throw facts::systemFailure(named + " cannot be read", facts::toText(folder), errno);
    // On success the stream owns the descriptor and closedir closes it. On failure `fd` still owns
    // it, which is why release() comes only after the null check; without it the descriptor would
    // be closed twice.
    const std::unique_ptr<DIR, CloseFolder> listing(::fdopendir(fd.get()));
    if (listing == nullptr)
        throw facts::systemFailure(named + " cannot be read", facts::toText(folder), errno);
    fd.release();
    std::vector<facts::FolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Only a zero set before each call tells the two apart.
        errno = 0;
        const dirent *entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0)
                throw facts::systemFailure(named + " cannot be read to the end", facts::toText(folder), errno);
            return entries;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        facts::FolderEntry &added = entries.emplace_back(facts::FolderEntry{std::string(name), {}});
        unsigned mode = 0;
        // An entry removed since it was listed stays in the result with default facts; any other
        // failure ends the whole listing.
        if (lookAt(::dirfd(listing.get()), entry->d_name, false, added.facts, mode))
            classify(mode, added.facts);
        else if (errno != ENOENT)
            throw facts::systemFailure("An item could not be examined", facts::toText(folder / name), errno);
    }
}

std::optional<facts::Identity> identityAt(const fs::path &path)
{
    facts::ItemFacts facts;
    unsigned mode = 0;
    // Links are followed, so a link and its target give the same identity.
    if (!lookAt(AT_FDCWD, path.c_str(), true, facts, mode))
        return std::nullopt;
    return facts::identityOf(facts.stamp);
}

} // namespace platform::os
