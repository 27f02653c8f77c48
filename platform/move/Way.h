#pragma once

#include "Plan.h"

#include <string>

namespace platform::move {

enum class Way { Rename, Copy };

// How a move goes, and why, in the words of its details ("How: ...").
struct Decision {
    Way way = Way::Copy;
    std::string how;
};

// Whether the old folder and the new one (or the nearest folder above it)
// lie on one volume. Looks at those two only.
bool onOneVolume(const CopyPlan &plan);

// Whether every item the plan renames can move by renaming: none lies on
// another volume mounted inside the old folder, and none is locked.
bool renameable(const CopyPlan &plan);

// How the move of `plan` goes, read by its description and again by its run:
// by renaming when the notes file can follow by renaming (a plain file, or a
// link that does not lead to a folder, which would move with the folders)
// and every folder of `plan`, planned as deep as it merges, can be renamed
// there; else by copying.
Decision decideWay(const CopyPlan &plan);

// Whether the notes file of `move` can follow the folders by renaming: a plain
// file, or a link that does not lead to a folder.
bool notesFollowByRenaming(const ResolvedMove &move);

} // namespace platform::move
