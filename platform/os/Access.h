#pragma once

// What this process may change, as the system decides.

#include "platform/facts/Facts.h"

#include <filesystem>
#include <optional>
#include <string>

namespace platform::os {

// Whether this process may add or delete entries of the folder `folder`: it
// may write and search it (ACLs and privileges included).
bool mayRemoveEntries(const std::filesystem::path &folder);

// Whether the sticky bit of `folder` still lets this process delete `entry`
// from it: only the entry's owner, the folder's owner or a privileged process
// may.
bool stickyAllowsRemoving(const facts::ItemFacts &folder, const facts::ItemFacts &entry);

// Whether this process may write `path` itself: a folder renamed into another
// folder rewrites its own link to its parent.
bool mayWrite(const std::filesystem::path &path);

// The first item at or under `item` (links not followed, nor entered) that
// a program holds open in a way that stops renaming it or a folder above it;
// none when there is none. On Windows that is a file or folder opened
// without letting others delete it, which a running program's open file is;
// elsewhere an open file never stops a rename.
std::optional<std::filesystem::path> heldOpenAt(const std::filesystem::path &item);

// The one rule for taking an entry out of a folder, replacing it there or
// putting one there: throws Failure(`refusal`, ...) naming the folder or the
// entry unless this process has write and search permission on `folder` and
// its sticky rule allows it. `entry` may be empty or missing (putting one
// there); `entryFacts`, when given, is the entry as already looked at.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void requireMayChange(const std::filesystem::path &folder, const std::filesystem::path &entry,
                      const std::string &refusal, const facts::ItemFacts *entryFacts = nullptr,
                      const facts::ItemFacts *folderFacts = nullptr);

} // namespace platform::os
