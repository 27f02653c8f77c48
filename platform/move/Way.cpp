#include "Way.h"

#include "platform/os/Look.h"
#include "platform/os/Volumes.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace platform::move {

bool onOneVolume(const CopyPlan &plan)
{
    const std::uint64_t volume = os::volumeOf(plan.move.pattern.folder);
    const fs::path into = os::nearestExisting(plan.move.target);
    // Two mounts of one volume share its device, but no rename crosses them.
    const std::uint64_t mount = os::mountOf(plan.move.pattern.folder);
    return volume != 0 && volume == os::volumeOf(into) && (mount == 0 || mount == os::mountOf(into));
}

bool renameable(const CopyPlan &plan)
{
    const std::uint64_t volume = os::volumeOf(plan.move.pattern.folder);
    const std::uint64_t mount = os::mountOf(os::nearestExisting(plan.move.target));
    const Tree &tree = plan.tree;
    // A folder of the new folder that is another volume, or another mount of
    // this one, cannot take renames.
    for (std::size_t i = 0; i < tree.items.size(); ++i) {
        const Item &item = tree.items[i];
        if (item.facts.locked || item.facts.stamp.device != volume)
            return false;
        if (item.existing == facts::ItemType::Folder &&
            (item.existingIdentity.device != volume || (mount != 0 && os::mountOf(tree.target(i)) != mount)))
            return false;
        // A link matched as a subfolder (old notes that became a link to a
        // folder, say) would be renamed over a file of the new folder, which
        // the copy keeps aside first.
        if (item.parent == kInOldFolder && item.kind == Kind::Link && item.existing != facts::ItemType::Missing &&
            item.existing != facts::ItemType::Folder)
            return false;
    }
    return true;
}

bool notesFollowByRenaming(const ResolvedMove &move)
{
    const facts::ItemFacts notes = os::look(move.notesFromPath);
    return (notes.type == facts::ItemType::File || notes.type == facts::ItemType::Link) &&
           os::look(move.notesFromPath, os::Links::Follow).type != facts::ItemType::Folder;
}

Decision decideWay(const CopyPlan &plan)
{
    const bool notesFollow = notesFollowByRenaming(plan.move);
    if (!notesFollow && !os::look(plan.move.notesFromPath).exists())
        return {Way::Copy, "How: by copying. The notes file is missing, so the move will stop after the copy and "
                           "nothing will be deleted."};
    if (!notesFollow)
        return {Way::Copy, "How: by copying, then deleting the old folders once every copy is on disk. The notes "
                           "file is not a plain file, so nothing is renamed."};
    if (!onOneVolume(plan))
        return {Way::Copy, "How: by copying, then deleting the old folders once every copy is on disk. The new "
                           "folder is on another file system, or another mount of one."};
    if (!renameable(plan))
        return {Way::Copy, "How: by copying, then deleting the old folders once every copy is on disk. Another "
                           "volume is mounted on a folder where the modules go, or an item is locked, so it cannot "
                           "all be renamed."};
    return {Way::Rename, "How: by renaming. The old and the new folder are on one file system, so nothing is "
                         "copied; read-only items move too."};
}

} // namespace platform::move
