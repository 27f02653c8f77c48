#pragma once

#include "Progress.h"

#include <chrono>
#include <optional>

namespace platform::progress {

// How much of one move is done, as one share from 0 to 1 that only rises, so
// that one bar shows the whole move once. A copy weighs each file's bytes
// plus a fixed cost for each file and folder, so that a tail of small files
// moves the bar; the delete after it is its last part. The costs are timed
// from the move's own reports, starting from typical ones. Renames weigh the
// files and folders they move.
class MoveShare {
public:
    using Clock = std::chrono::steady_clock;

    // The share once `progress` is told at `now`; nothing while nothing has
    // been counted yet (the look before the first count). A report without
    // counts (a look, the flush) holds the share where it is.
    std::optional<double> update(const MoveProgress &progress, Clock::time_point now);

    // The costs as timed so far, in seconds: of each file or folder copied,
    // of each MiB copied, of each file or folder deleted.
    double perItemCopied() const { return perItem_; }
    double perMiBCopied() const { return perMiB_; }
    double perItemDeleted() const { return perDelete_; }

private:
    enum class Way { Unknown, Copy, Rename };

    // How far the copy and the delete are: items are files and folders.
    struct Point {
        double copied = 0;
        double mib = 0;
        double deleted = 0;
    };

    double left(const Point &at) const;
    double cost(const Point &from, const Point &to) const;
    void advanceTo(const Point &now);
    void time(MovePhase phase, const Point &now, Clock::time_point at);

    Way way_ = Way::Unknown;
    double share_ = 0;
    Point done_;
    double copyItems_ = 0;
    double copyMiB_ = 0;
    double deleteItems_ = 0; // those copied, until the delete counts its own

    double perItem_;
    double perMiB_;
    double perDelete_;

    // The stretch of one phase being timed, and the sums of a least-squares
    // fit of the copy's time on its items and MiB, and of the delete's.
    std::optional<Clock::time_point> since_;
    MovePhase sincePhase_ = MovePhase::Preparing;
    Point sinceDone_;
    double ii_, im_ = 0, mm_, it_, mt_;
    double deleted_, deleteTime_;

public:
    MoveShare();
};

} // namespace platform::progress
