// One bar for the whole move: the share of a move done, on a clock of the
// test's own, through a copy whose large files come first and whose small
// files take most of the time, then the flush and the delete.

#include "platform/progress/Share.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using platform::progress::MovePhase;
using platform::progress::MoveProgress;
using platform::progress::MoveShare;
using namespace std::chrono_literals;

constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;

// A move told to a MoveShare as the move reports it, the time going on as a
// disk of the given speeds would take it; every share is kept.
class Simulated {
public:
    struct Speeds {
        std::chrono::microseconds perFile;
        std::chrono::microseconds perMiB;
        std::chrono::microseconds perDelete;
    };

    explicit Simulated(Speeds speeds) : speeds_(speeds) {}

    void tell(const MoveProgress &progress)
    {
        const std::optional<double> share = meter.update(progress, now_);
        if (share) {
            shares.push_back(*share);
            times.push_back(now_);
        } else {
            EXPECT_TRUE(shares.empty()) << "a share, once given, is given on";
        }
    }
    void wait(std::chrono::microseconds time) { now_ += time; }

    // The copy of `large` files of `largeMiB` each, then `small` files of 4
    // KiB, all in `folders` folders made first.
    MoveProgress copy(std::uint64_t folders, std::uint64_t large, std::uint64_t largeMiB, std::uint64_t small)
    {
        MoveProgress at;
        at.phase = MovePhase::Copying;
        at.foldersTotal = folders;
        at.filesTotal = large + small;
        at.bytesTotal = large * largeMiB * kMiB + small * 4096;
        for (std::uint64_t i = 0; i < folders; ++i) {
            wait(speeds_.perFile);
            ++at.foldersDone;
            tell(at);
        }
        for (std::uint64_t f = 0; f < large; ++f) {
            for (std::uint64_t m = 0; m < largeMiB; ++m) {
                wait(speeds_.perMiB);
                at.bytesDone += kMiB;
                tell(at);
            }
            wait(speeds_.perFile);
            ++at.filesDone;
            tell(at);
        }
        largeDone = now_;
        for (std::uint64_t f = 0; f < small; ++f) {
            wait(speeds_.perFile + speeds_.perMiB / 256);
            ++at.filesDone;
            at.bytesDone += 4096;
            tell(at);
        }
        return at;
    }

    void holdFor(MovePhase phase, std::chrono::microseconds time)
    {
        MoveProgress at;
        at.phase = phase;
        for (auto waited = 0us; waited < time; waited += 40ms) {
            wait(40ms);
            tell(at);
        }
    }

    // Reported every 40 ms, as the delete's threads are.
    void remove(std::uint64_t files, std::uint64_t folders)
    {
        MoveProgress at;
        at.phase = MovePhase::Deleting;
        tell(at);
        at.filesTotal = files;
        at.foldersTotal = folders;
        const auto perReport = static_cast<std::uint64_t>(40ms / speeds_.perDelete);
        while (at.filesDone + at.foldersDone < files + folders) {
            wait(40ms);
            const std::uint64_t items = at.filesDone + at.foldersDone + perReport;
            at.filesDone = std::min(files, items);
            at.foldersDone = std::min(folders, items - at.filesDone);
            tell(at);
        }
    }

    // The share the bar showed when `time` had gone by.
    double shareAt(MoveShare::Clock::time_point time) const
    {
        double share = 0;
        for (std::size_t i = 0; i < times.size() && times[i] <= time; ++i)
            share = shares[i];
        return share;
    }

    MoveShare meter;
    std::vector<double> shares;
    std::vector<MoveShare::Clock::time_point> times;
    MoveShare::Clock::time_point start{};
    MoveShare::Clock::time_point largeDone{};

private:
    Speeds speeds_;
    MoveShare::Clock::time_point now_{};
};

void expectRisesOnceToWhole(const std::vector<double> &shares)
{
    ASSERT_FALSE(shares.empty());
    EXPECT_LT(shares.front(), 0.01) << "starts from nothing";
    for (std::size_t i = 1; i < shares.size(); ++i)
        ASSERT_GE(shares[i], shares[i - 1]) << "stepped back at report " << i;
    EXPECT_EQ(shares.back(), 1.0);
    for (std::size_t i = 0; i + 1 < shares.size(); ++i)
        ASSERT_LT(shares[i], 1.0) << "whole at report " << i << " of " << shares.size();
}

// Small files cost far more than their bytes here (400 us each against 5 us
// for 4 KiB): a bar weighed by bytes alone would stand at 92 % from the end
// of the large files on, for more than half the move.
TEST(MoveShare, goesOnceFromNothingToWholeAndTheSmallFilesMoveIt)
{
    Simulated move({400us, 5000us, 60us});
    MoveProgress looking;
    looking.phase = MovePhase::Preparing;
    move.tell(looking);
    EXPECT_FALSE(move.meter.update(looking, {}).has_value()) << "nothing counted yet: a busy bar";

    const MoveProgress copied = move.copy(50, 8, 100, 18000);
    const auto copyDone = move.times.back();
    move.holdFor(MovePhase::Flushing, 2s);
    move.holdFor(MovePhase::Preparing, 500ms);
    move.remove(copied.filesTotal, copied.foldersTotal);
    const auto end = move.times.back();

    expectRisesOnceToWhole(move.shares);
    const double atLargeDone = move.shareAt(move.largeDone);
    const double atCopyDone = move.shareAt(copyDone);
    EXPECT_LT(atLargeDone, 0.7) << "the small files still to copy weigh";
    EXPECT_GT(atCopyDone - atLargeDone, 0.25) << "the tail of small files moves the bar";
    EXPECT_LT(atCopyDone, 0.97) << "the delete is the last part of the bar";
    // Half way through the time, about half way along.
    const double half = move.shareAt(move.largeDone + (end - move.largeDone) / 2);
    EXPECT_GT(half, 0.5);
    EXPECT_LT(half, 0.9);

    // Timed from the move itself, not left at the typical costs.
    EXPECT_NEAR(move.meter.perItemCopied(), 400e-6, 100e-6);
    EXPECT_NEAR(move.meter.perMiBCopied(), 5e-3, 1.5e-3);
    EXPECT_NEAR(move.meter.perItemDeleted(), 60e-6, 15e-6);
}

TEST(MoveShare, holdsThroughPhasesWithoutCounts)
{
    Simulated move({100us, 2000us, 20us});
    move.copy(2, 1, 10, 10);
    const double copied = move.shares.back();
    move.holdFor(MovePhase::Flushing, 1s);
    move.holdFor(MovePhase::Preparing, 1s);
    move.holdFor(MovePhase::Deleting, 200ms); // the delete announced, not yet counted
    EXPECT_EQ(move.shares.back(), copied);
    move.remove(11, 2);
    expectRisesOnceToWhole(move.shares);
}

TEST(MoveShare, renamesWeighWhatTheyMove)
{
    Simulated move({100us, 2000us, 20us});
    MoveProgress at;
    at.phase = MovePhase::Renaming;
    at.filesTotal = 900;
    at.foldersTotal = 100;
    move.tell(at);
    at.filesDone = 450;
    at.foldersDone = 50;
    move.tell(at);
    EXPECT_DOUBLE_EQ(move.shares.back(), 0.5);
    at.filesDone = 900;
    at.foldersDone = 100;
    move.tell(at);
    expectRisesOnceToWhole(move.shares);
}

} // namespace
