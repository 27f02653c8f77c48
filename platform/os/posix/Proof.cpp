#include "platform/os/Digest.h"
#include "platform/os/Native.h"
#include "platform/os/Volumes.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/posix/Posix.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif

namespace fs = std::filesystem;

namespace platform::os {

namespace {

constexpr std::int64_t kNs = 1;
constexpr std::int64_t k100Ns = 100;
constexpr std::int64_t k10Ms = 10'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t k2S = 2 * kSecond;

// A volume whose numbers may change, as every unknown one is taken.
VolumeTraits unsure(std::string fileSystem)
{
    return {std::move(fileSystem), false, k2S};
}

#ifdef __linux__
// What /proc/self/mountinfo says of the mount of device `device`: its type
// and the options of its file system.
struct MountEntry {
    std::string type;
    std::string source;
    std::string options;
};

std::optional<MountEntry> mountOfDevice(dev_t device)
{
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id;
        std::string parent;
        std::string numbers;
        if (!(fields >> id >> parent >> numbers) || numbers != wanted)
            continue;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        MountEntry entry;
        if (tail >> entry.type >> entry.source >> entry.options)
            return entry;
    }
    return std::nullopt;
}

// A block device behind a FUSE mount (ntfs-3g, exfat-fuse) says what it holds
// in its first sector, where this user may read it.
std::string fileSystemOnDevice(const std::string &device)
{
    posix::FileDescriptor fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    std::array<char, 96> sector{};
    if (fd.get() < 0 || ::pread(fd.get(), sector.data(), sector.size(), 0) != static_cast<ssize_t>(sector.size()))
        return {};
    const auto says = [&](std::size_t at, const char *name) {
        return std::memcmp(sector.data() + at, name, std::strlen(name)) == 0;
    };
    if (says(3, "NTFS    "))
        return "ntfs";
    if (says(3, "EXFAT   "))
        return "exfat";
    if (says(82, "FAT32   ") || says(54, "FAT12   ") || says(54, "FAT16   "))
        return "vfat";
    return {};
}

VolumeTraits fuseTraits(dev_t device)
{
    const std::optional<MountEntry> mount = mountOfDevice(device);
    if (!mount)
        return unsure("fuse");
    if (mount->type == "fuseblk") {
        const std::string held = fileSystemOnDevice(mount->source);
        // ntfs-3g passes the record numbers of the volume through.
        if (held == "ntfs")
            return {"fuseblk.ntfs", true, k100Ns};
        // exfat-fuse keeps whole seconds, not the 10 ms the format could.
        if (held == "exfat")
            return {"fuseblk.exfat", false, kSecond};
        return unsure(held.empty() ? "fuseblk" : "fuseblk." + held);
    }
    // sshfs numbers files itself unless told to pass the server's on, which
    // the mount's options do not show; SFTP times are whole seconds.
    if (mount->type == "fuse.sshfs")
        return {mount->type, false, kSecond};
    return unsure(mount->type);
}

#endif

} // namespace

namespace native {

VolumeTraits volumeTraits(const fs::path &path)
{
#ifdef __linux__
    struct statfs volume {};
    struct stat info {};
    if (::statfs(path.c_str(), &volume) != 0 || ::stat(path.c_str(), &info) != 0)
        return unsure("unknown");
    switch (static_cast<unsigned long>(volume.f_type)) {
    case 0xEF53UL:
        return {"ext4", true, kNs};
    case 0x58465342UL:
        return {"xfs", true, kNs};
    case 0x9123683EUL:
        return {"btrfs", true, kNs};
    case 0x01021994UL:
        return {"tmpfs", true, kNs};
    case 0x858458F6UL:
        return {"ramfs", true, kNs};
    case 0x794C7630UL:
        return {"overlay", true, kNs};
    case 0x2FC12FC1UL:
        return {"zfs", true, kNs};
    case 0xF2F52010UL:
        return {"f2fs", true, kNs};
    case 0x7366746EUL:
        return {"ntfs3", true, k100Ns};
    case 0x5346544EUL:
        return {"ntfs", true, k100Ns};
    case 0x4D44UL:
        return {"vfat", false, k2S};
    case 0x2011BAB0UL:
        return {"exfat", false, k10Ms};
    // A network folder passes on its server's numbers and times, which may
    // be those of a FAT disk, and the client may stop passing numbers on in
    // the middle of a move.
    case 0x6969UL:
        return {"nfs", false, k2S};
    case 0xFF534D42UL:
        return {"cifs", false, k2S};
    case 0xFE534D42UL:
        return {"smb3", false, k2S};
    case 0x65735546UL:
        return fuseTraits(info.st_dev);
    default:
        return unsure("unknown");
    }
#else
    (void)path;
    return unsure("unknown");
#endif
}

} // namespace native

namespace {

// Reads the open regular file `fd` from its start to its end, past the
// system's cache where it can: what is read back is what the disk holds.
std::uint64_t digestOfOpen(int fd, const fs::path &path, const std::string &why)
{
#ifdef __linux__
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#endif
    Digest digest;
    std::vector<char> buffer(std::size_t{128} << 10);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw facts::systemFailure(why, facts::toText(path), errno);
        if (got == 0)
            break;
        digest.add(buffer.data(), static_cast<std::size_t>(got));
    }
    return digest.value();
}

// Opens the regular file at `path` into `fd`, never through a link.
void openRegular(posix::FileDescriptor &fd, const fs::path &path, const std::string &why, struct stat &info)
{
    fd.assign(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        throw facts::systemFailure(why, facts::toText(path), errno);
    if (!S_ISREG(info.st_mode))
        throw facts::Failure(why, facts::toText(path), "not a regular file");
}

} // namespace

std::uint64_t digestOf(const fs::path &path, const std::string &why)
{
    struct stat info {};
    posix::FileDescriptor fd;
    openRegular(fd, path, why, info);
    return digestOfOpen(fd.get(), path, why);
}

HeldDigest digestStillNamed(const fs::path &path, const std::string &why)
{
    struct stat before {};
    posix::FileDescriptor fd;
    openRegular(fd, path, why, before);
    const std::uint64_t digest = digestOfOpen(fd.get(), path, why);
    // Held open, the file keeps its number even where the volume makes
    // numbers up; another file saved over its name meanwhile shows here.
    struct stat after {};
    struct stat named {};
    const bool still = ::fstat(fd.get(), &after) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                       named.st_dev == after.st_dev && named.st_ino == after.st_ino &&
                       posix::stampFrom(after) == posix::stampFrom(before);
    return {digest, still};
}

} // namespace platform::os
