/*
 * Refuses, with the caller's own wording, a change to a folder's entries that the system would not
 * permit: first by the folder's permissions, then by the sticky rule for an existing entry.
 */
#include "platform/os/Access.h"
#include "platform/facts/PathText.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"

#include "platform/facts/Failure.h"

namespace fs = std::filesystem;

namespace platform::os {

// NOLINTBEGIN(bugprone-easily-swappable-parameters)
void requireMayChange(const fs::path &folder, const fs::path &entry, const std::string &refusal,
                      const facts::ItemFacts *entryFacts, const facts::ItemFacts *folderFacts)
// NOLINTEND(bugprone-easily-swappable-parameters)
{
    if (!mayRemoveEntries(folder))
        throw facts::Failure(refusal, facts::toText(folder),
                             onReadOnlyVolume(folder) ? "read-only file system"
                                                      : "no permission to add or remove what this folder holds");
    // Facts the caller already has save a look at the disk. An empty entry names no item, so only
    // the folder's own permission counts.
    const facts::ItemFacts facts = entryFacts != nullptr ? *entryFacts
                                   : entry.empty()       ? facts::ItemFacts{}
                                                         : look(entry);
    if (!facts.exists())
        return;
    // Follows a link, because the sticky bit that matters is that of the folder it leads to.
    const facts::ItemFacts holder = folderFacts != nullptr ? *folderFacts : look(folder, Links::Follow);
    if (!stickyAllowsRemoving(holder, facts))
        throw facts::Failure(refusal, facts::toText(entry), "its folder lets only the owners move or delete it");
}

} // namespace platform::os
