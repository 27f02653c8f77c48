#pragma once

// Volumes and mounts: what a rename can cross, and getting writes to disk.

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform::os {

// The volume `path` lies on (its device, or the volume serial number), links
// followed; 0 when it cannot be looked at.
std::uint64_t volumeOf(const std::filesystem::path &path);

// Which mount of its volume `path` lies under, links followed: two mounts of
// one volume (a bind mount, say) differ here, and no rename crosses them. 0
// where the system does not tell.
std::uint64_t mountOf(const std::filesystem::path &path);

// The bytes free for this user on the volume of the folder `folder`; 0, with
// the system's error in `error`, when it cannot be told.
std::uintmax_t freeSpace(const std::filesystem::path &folder, std::error_code &error);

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

} // namespace platform::os
