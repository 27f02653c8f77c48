#pragma once

#include "Plan.h"

#include <string>

namespace platform::folders {

// One move of the modules: the old folder's pattern ("C:\Old\*.*"), the new
// folder, and where the notes file is and goes.
struct MoveRequest {
    std::string pattern;
    std::string destination;
    std::string notesFrom;
    std::string notesTo;
};

enum class Way { Rename, Copy };

// How a move goes, and why, in the words of its details ("How: ...").
struct Decision {
    Way way = Way::Copy;
    std::string how;
};

// The one decision of how a move goes, read by its description and its run:
// by renaming when the notes file can follow by renaming (a plain file, or a
// link that is not to a folder) and every folder of `plan`, planned as deep
// as it merges, can be renamed there; else by copying. At run time only a
// first rename that finds the two folders on different volumes still turns
// the move to copying.
Decision decideWay(const MoveRequest &request, const CopyPlan &plan);

// Whether the notes file can follow the folders by renaming: a plain file, or
// a link that does not lead to a folder (which would move with the folders).
bool notesFollowByRenaming(const MoveRequest &request);

} // namespace platform::folders
