/*
 * Thins out the reports of a long walk: a call before the due time costs one look at the steady
 * clock and returns.
 */
#include "Pulse.h"

#include "platform/facts/Failure.h"

#include <utility>

namespace platform::progress {

// The first report is due one pace after construction: at 20 ms, a call after 19 ms stays silent.
Pulse::Pulse(MoveObserver &observer, MovePhase phase, std::string folder)
    : observer_(observer), pace_(observer.pace()), due_(std::chrono::steady_clock::now() + pace_)
{
    progress_.phase = phase;
    progress_.folder = std::move(folder);
}

void Pulse::operator()()
{
    const auto now = std::chrono::steady_clock::now();
    if (now < due_)
        return;
    // Counted from now, so one slow item is not followed by a burst of overdue reports.
    due_ = now + pace_;
    // Only a look can be cancelled: in the later phases nothing can be undone.
    if (!observer_.progress(progress_) && progress_.phase == MovePhase::Preparing)
        throw facts::Cancelled("The move was cancelled", progress_.folder);
}

void tellPreparing(MoveObserver &observer, const std::string &folder)
{
    MoveProgress progress;
    progress.phase = MovePhase::Preparing;
    progress.folder = folder;
    if (!observer.progress(progress))
        throw facts::Cancelled("The move was cancelled", folder);
}

} // namespace platform::progress
