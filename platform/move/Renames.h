#pragma once

// A move within one volume by renaming: what is renamed whole, what is merged
// into a folder the new folder already has, and which old folders go once
// emptied.

#include "Plan.h"
#include "Request.h"

#include "platform/facts/Failure.h"
#include "platform/progress/Counts.h"
#include "platform/progress/Progress.h"

#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::move {

// Every planned item was renamed, but the move stopped after: an emptied old
// folder could not be removed, or something new was left in the old folder.
// The notes file has not moved.
class RenamedAll : public facts::Failure {
public:
    explicit RenamedAll(const facts::Failure &failure) : Failure(failure) {}
};

struct Rename {
    Kind kind;
    std::filesystem::path source;
    std::filesystem::path target;
    bool replace; // a file or link of the same name is in the new folder
};

struct RenamePlan {
    std::vector<Rename> renames;                // each folder before its contents
    std::vector<std::filesystem::path> emptied; // merged old folders, deepest first
};

// The renames for `plan`, whose items are planned as deep as they merge: a
// folder the new folder lacks is renamed whole, one it has is merged item by
// item.
RenamePlan planRenames(const CopyPlan &plan);

// The permissions the renames need, all checked before the first: the old
// and the new folders they change, and each folder renamed into another
// folder. Throws Failure to refuse. `tick` is called for each rename.
void checkBeforeFirstRename(const RenamePlan &plan, const std::function<void()> &tick = {});

// What the look before the question counted inside each folder that a rename
// takes whole, by the folder's path: a run's progress counts what it moves in
// the same files and folders as the details did, without looking again.
using CountedInside = std::unordered_map<std::string, progress::MoveCounts>;

// The run of a move the look before the question found renaming: the folders
// of `move` renamed into the new folder, the notes file checked first but not
// moved. A subfolder the new folder lacks is renamed whole, without looking
// inside; one it has already is merged, its files replacing files of the same
// name, and the emptied old folder removed. Every check passes before the
// first rename. Throws Failure, naming what was moved, when it stops part way;
// each item is then whole in one of the two places.
//
// Returns false, having moved nothing, when the move must copy after all.
// Every reason the run turns from renaming to copying:
// - the new folder is now on another volume, or another mount of one
//   (onOneVolume, in decideWay on the plan made here);
// - an item can no longer be renamed: another volume mounted where the
//   modules go, a locked item, a link matched as a subfolder that would land
//   on a file (renameable, in decideWay);
// - the notes file became anything but a file or a link to one while the
//   question was open; a link to a folder would move with the folders over
//   the new folder's own notes (decideWay);
// - the first rename finds the two folders on different volumes after all
//   (EXDEV, in the renames themselves).
bool moveByRenaming(const ResolvedMove &move, progress::MoveObserver &observer, const CountedInside &counted = {});

} // namespace platform::move
