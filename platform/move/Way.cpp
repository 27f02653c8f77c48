#include "Way.h"

#include "Renames.h"

#include "platform/os/Look.h"

namespace platform::move {

namespace {

bool notesFollowByRenaming(const ResolvedMove &move)
{
    const facts::ItemFacts notes = os::look(move.notesFromPath);
    return (notes.type == facts::ItemType::File || notes.type == facts::ItemType::Link) &&
           os::look(move.notesFromPath, os::Links::Follow).type != facts::ItemType::Folder;
}

} // namespace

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
