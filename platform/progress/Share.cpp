#include "Share.h"

#include <algorithm>

namespace platform::progress {

namespace {

// Typical costs, in seconds, that the timing starts from: a copy to memory
// measured about 50 us a file and 30 us a delete; a disk takes longer.
constexpr double kPerItem = 100e-6;
constexpr double kPerMiB = 1.0 / 400;
constexpr double kPerDelete = 30e-6;
// The typical costs count as this much timing, in seconds; the move's own
// soon outweighs them.
constexpr double kTypicalWeight = 0.2;
// Stretches shorter than this time too little to tell costs apart.
constexpr auto kStretch = std::chrono::milliseconds(25);
constexpr double kStretchSeconds = 0.025;
// No timing strays further than this from the typical costs.
constexpr double kMostApart = 50;

double within(double value, double typical)
{
    return std::clamp(value, typical / kMostApart, typical * kMostApart);
}

constexpr double kMiB = 1024.0 * 1024.0;

} // namespace

// The typical costs enter the fit as stretches of kStretchSeconds each,
// kTypicalWeight seconds of them.
MoveShare::MoveShare()
    : perItem_(kPerItem), perMiB_(kPerMiB), perDelete_(kPerDelete),
      ii_(kTypicalWeight * kStretchSeconds / (kPerItem * kPerItem)),
      mm_(kTypicalWeight * kStretchSeconds / (kPerMiB * kPerMiB)), it_(kTypicalWeight * kStretchSeconds / kPerItem),
      mt_(kTypicalWeight * kStretchSeconds / kPerMiB), deleted_(kTypicalWeight / kPerDelete),
      deleteTime_(kTypicalWeight)
{
}

double MoveShare::left(const Point &at) const
{
    return std::max(0.0, copyItems_ - at.copied) * perItem_ + std::max(0.0, copyMiB_ - at.mib) * perMiB_ +
           std::max(0.0, deleteItems_ - at.deleted) * perDelete_;
}

double MoveShare::cost(const Point &from, const Point &to) const
{
    return std::max(0.0, to.copied - from.copied) * perItem_ + std::max(0.0, to.mib - from.mib) * perMiB_ +
           std::max(0.0, to.deleted - from.deleted) * perDelete_;
}

// Each report takes the share as far towards the end as its work was of the
// work that was left: whatever the costs learnt meanwhile, the share never
// falls, and it is whole exactly when nothing is left.
void MoveShare::advanceTo(const Point &now)
{
    const double before = left(done_);
    const double worked = cost(done_, now);
    if (before > 0)
        share_ += (1 - share_) * std::min(1.0, worked / before);
    done_ = now;
    if (left(now) <= 0)
        share_ = 1;
}

void MoveShare::time(MovePhase phase, const Point &now, Clock::time_point at)
{
    if (!since_ || sincePhase_ != phase) {
        since_ = at;
        sincePhase_ = phase;
        sinceDone_ = now;
        return;
    }
    if (at - *since_ < kStretch)
        return;
    const double seconds = std::chrono::duration<double>(at - *since_).count();
    if (phase == MovePhase::Copying) {
        const double items = now.copied - sinceDone_.copied;
        const double mib = now.mib - sinceDone_.mib;
        ii_ += items * items;
        im_ += items * mib;
        mm_ += mib * mib;
        it_ += items * seconds;
        mt_ += mib * seconds;
        const double det = ii_ * mm_ - im_ * im_;
        if (det > 0) {
            perItem_ = within((it_ * mm_ - mt_ * im_) / det, kPerItem);
            perMiB_ = within((mt_ * ii_ - it_ * im_) / det, kPerMiB);
        }
    } else if (phase == MovePhase::Deleting) {
        deleted_ += now.deleted - sinceDone_.deleted;
        deleteTime_ += seconds;
        perDelete_ = within(deleteTime_ / deleted_, kPerDelete);
    }
    since_ = at;
    sinceDone_ = now;
}

std::optional<double> MoveShare::update(const MoveProgress &progress, Clock::time_point now)
{
    const auto items = static_cast<double>(progress.filesTotal + progress.foldersTotal);
    const bool counted = items > 0 || progress.bytesTotal > 0;
    const auto itemsDone = static_cast<double>(progress.filesDone + progress.foldersDone);
    if (progress.phase == MovePhase::Renaming && counted) {
        way_ = Way::Rename;
        share_ = std::max(share_, itemsDone >= items ? 1.0 : std::min(itemsDone / items, 1.0));
        return share_;
    }
    if (progress.phase == MovePhase::Copying && counted) {
        if (way_ != Way::Copy) {
            way_ = Way::Copy;
            copyItems_ = items;
            copyMiB_ = static_cast<double>(progress.bytesTotal) / kMiB;
            deleteItems_ = items;
            done_ = {};
        }
        const Point at{itemsDone, static_cast<double>(progress.bytesDone) / kMiB, 0};
        time(progress.phase, at, now);
        advanceTo(at);
        return share_;
    }
    if (progress.phase == MovePhase::Deleting && counted) {
        if (way_ != Way::Copy) {
            way_ = Way::Copy;
            copyItems_ = 0;
            copyMiB_ = 0;
            done_ = {};
        }
        // The copy is whole once the delete has begun.
        deleteItems_ = items;
        const Point at{copyItems_, copyMiB_, itemsDone};
        time(progress.phase, at, now);
        advanceTo(at);
        return share_;
    }
    since_.reset();
    if (way_ == Way::Unknown)
        return std::nullopt;
    return share_;
}

} // namespace platform::progress
