#pragma once

#include "Way.h"

#include "platform/facts/Sizes.h"

#include <functional>
#include <string>

namespace platform::move {

struct Description {
    Decision decision;
    std::string text; // lines for the user
};

// What `move` would do, as lines for the user: first whether it
// will stop before changing anything and why, then how it goes, what in the
// new folder it keeps aside or replaces, each subfolder with its files and
// size, the notes file, the total and the free space where the new folder
// goes. Reads only, and checks what the move checks before its first change.
// Throws Failure. `tick` is called often through the look, which can take
// seconds on a large tree.
Description planDescription(const ResolvedMove &move, const facts::SizeFormat &formatSize,
                            const std::function<void()> &tick = {});

} // namespace platform::move
