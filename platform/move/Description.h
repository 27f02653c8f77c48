#pragma once

#include "Renames.h"
#include "Way.h"

#include <functional>
#include <string>

namespace platform::move {

struct Description {
    Decision decision;
    std::string refusal; // why the move cannot be made, for the user; "" when it can
    std::string text;    // lines for the user
    CountedInside countedInside;
};

// What `move` would do, as lines for the user: how it goes, what in the new
// folder it keeps aside or replaces and what is already there, each subfolder
// with its files and size, the notes file, the total and the free space where
// the new folder goes; or, when a check the move makes before its first
// change refuses it, the refusal and what it would have moved. Reads only.
// Throws Failure. `tick` is called often through the look, which can take
// seconds on a large tree.
Description planDescription(const ResolvedMove &move, const std::function<void()> &tick = {});

} // namespace platform::move
