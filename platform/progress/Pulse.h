#pragma once

#include "Progress.h"

#include <chrono>
#include <functional>
#include <string>

namespace platform::progress {

// Keeps the observer told through a long walk at the pace it asks for, so
// the window goes on painting and its Cancel is heard; cheap enough to call
// for every item. Throws Cancelled when the observer cancels a look.
class Pulse {
public:
    Pulse(MoveObserver &observer, MovePhase phase, std::string folder);
    void operator()();
    // For the walks that take a plain function.
    std::function<void()> ticks()
    {
        return [this] { (*this)(); };
    }

private:
    MoveObserver &observer_;
    MoveProgress progress_;
    std::chrono::steady_clock::duration pace_{};
    std::chrono::steady_clock::time_point due_{};
};

// Tells `observer` the move is looking at `folder` before it changes anything,
// and hears a Cancel there. Throws Cancelled.
void tellPreparing(MoveObserver &observer, const std::string &folder);

} // namespace platform::progress
