#pragma once

// Volumes and mounts: what a rename can cross, and getting writes to disk.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::os {

// The volume `path` lies on (its device, or the volume serial number), links
// followed; 0 when it cannot be looked at.
std::uint64_t volumeOf(const std::filesystem::path &path);

// Which mount of its volume `path` lies under, links followed: two mounts of
// one volume (a bind mount, say) differ here, and no rename crosses them. 0
// where the system does not tell.
std::uint64_t mountOf(const std::filesystem::path &path);

// Whether `path` lies on a volume mounted read-only, links followed.
bool onReadOnlyVolume(const std::filesystem::path &path);

// Where another file system (or a bind mount of one) is mounted strictly
// inside `folder`, spelled from `folder`, as the system lists its mounts.
// Empty where the system keeps no such list.
std::vector<std::filesystem::path> mountPointsInside(const std::filesystem::path &folder);

// Gets what was copied to disk before anything is deleted: for a folder, the
// whole volume holding it (Linux, BSD); for a file, that file. On Windows each
// copy is flushed as it is written, so a folder needs nothing more.
void makeDurable(const std::filesystem::path &path);

// What a volume keeps of its files, which decides how a move proves that a
// copy is the one it wrote and an original the one it copied.
struct VolumeTraits {
    std::string fileSystem; // as the system names it: "ext4", "exfat", "fuse.sshfs", "NTFS"
    // Whether a file keeps its number (inode, file ID) for as long as it
    // exists. FAT and exFAT drivers, most FUSE file systems and some network
    // shares make numbers up when a file is loaded, so a file may come back
    // with another number once the system forgot it.
    bool stableNumbers = true;
    // The coarsest step of its modification times: 2 s on FAT, 10 ms on exFAT.
    std::int64_t timeGrainNs = 1;
};

// The traits of the volume holding `path`, or its nearest existing folder,
// links followed. A volume it cannot tell is taken for one whose numbers may
// change, with times to 2 s: proving by contents costs a read, never a file.
VolumeTraits traitsOf(const std::filesystem::path &path);

// Tests put another answer in place of the system's; null restores it.
using TraitsLookup = VolumeTraits (*)(const std::filesystem::path &);
void replaceTraitsLookup(TraitsLookup lookup);

} // namespace platform::os
