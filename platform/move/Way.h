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

// How the move of `plan` goes, read by its description and again by its run:
// by renaming when the notes file can follow by renaming (a plain file, or a
// link that does not lead to a folder, which would move with the folders)
// and every folder of `plan`, planned as deep as it merges, can be renamed
// there; else by copying.
Decision decideWay(const CopyPlan &plan);

} // namespace platform::move
