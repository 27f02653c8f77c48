#pragma once

#include "Progress.h"

#include <functional>

namespace platform::progress {

// Runs `work` on a thread of its own while this thread keeps `observer` told
// with `shown` at the observer's pace, so the window goes on painting and its
// Cancel is heard even while one look at a slow disk hangs. `work` is given a
// tick to call often: after a Cancel the tick throws Cancelled in the work's
// thread, and the observer hears nothing more. An observer whose pace is zero
// hears once for every tick, in step with the work. What `work` throws is
// thrown here, once it has stopped.
void runAside(MoveObserver &observer, const MoveProgress &shown,
              const std::function<void(const std::function<void()> &tick)> &work);

} // namespace platform::progress
