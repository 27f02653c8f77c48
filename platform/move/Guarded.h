#pragma once

// Folders a move never empties: the user's home, the folders of this
// program's settings and locks, the system's own folders.

#include "Request.h"

#include "platform/os/Places.h"

#include <filesystem>
#include <vector>

namespace platform::move {

// `path` and each folder above it, as written (made absolute and tidied) and
// as the disk resolves it: a folder reached through a link is held by the
// folders above the link as much as by those above where it leads.
std::vector<std::filesystem::path> lineageOf(const std::filesystem::path &path);

// Refuses (Failure) an old folder that is, or holds, one of `guarded`:
// compared by identity on disk, so another spelling, a link or a bind mount
// of it is found too. A guarded folder that does not exist guards nothing.
void refuseGuardedOrigin(const ResolvedMove &move, const std::vector<os::GuardedFolder> &guarded);

} // namespace platform::move
