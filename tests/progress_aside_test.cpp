// Work done on a thread of its own while the window's thread keeps hearing
// from it: the confirmation's details on a slow disk.

#include "platform/facts/Failure.h"
#include "platform/progress/Aside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Notes on which thread each report arrives and how many there were. The count is atomic because
// the work reads it while reports come in; the list of threads is not, so it may be read only
// after runAside has returned.
class Heard : public platform::progress::MoveObserver {
public:
    explicit Heard(std::chrono::milliseconds pace, int cancelAt = 0) : pace_(pace), cancelAt_(cancelAt) {}

    bool progress(const platform::progress::MoveProgress &) override
    {
        threads.push_back(std::this_thread::get_id());
        ++count;
        // With cancelAt 3 the first two reports return true and the third false. Zero means no
        // cancel.
        return cancelAt_ == 0 || count.load() < cancelAt_;
    }
    std::chrono::milliseconds pace() const override { return pace_; }

    std::vector<std::thread::id> threads;
    std::atomic<int> count{0};

private:
    std::chrono::milliseconds pace_;
    int cancelAt_;
};

TEST(RunAside, theCallingThreadKeepsHearingWhileOneLookHangs)
{
    Heard heard(5ms);
    std::thread::id worker;
    // The work ignores the tick it is given, so the reports have to come from runAside itself, at
    // the observer's pace.
    platform::progress::runAside(heard, {}, [&](const std::function<void()> &) {
        worker = std::this_thread::get_id();
        // One look that does not come back until the window has been told five times.
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        // The time limit lets the test fail at the count below instead of hanging when no reports
        // come.
        while (heard.count.load() < 5 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
    });
    EXPECT_GE(heard.count.load(), 5) << "nobody told the window while the look hung";
    EXPECT_NE(worker, std::this_thread::get_id());
    for (const std::thread::id thread : heard.threads)
        EXPECT_EQ(thread, std::this_thread::get_id()) << "the observer is told only on the calling thread";
}

TEST(RunAside, aCancelStopsTheWorkAtItsNextStepAndNothingIsHeardAfter)
{
    Heard heard(1ms, 3);
    EXPECT_THROW(platform::progress::runAside(heard, {},
                                              [](const std::function<void()> &tick) {
                                                  // The loop has no end of its own; only an exception
                                                  // thrown out of tick() leaves it.
                                                  for (;;) {
                                                      tick();
                                                      std::this_thread::sleep_for(1ms);
                                                  }
                                              }),
                 platform::facts::Cancelled);
    // Exactly three: the refusing report is the last one.
    EXPECT_EQ(heard.count.load(), 3);
}

TEST(RunAside, anObserverWithoutAPaceHearsEveryStepInStep)
{
    Heard heard(0ms);
    // Counted on the working thread and checked only after runAside has returned.
    int ahead = 0; // steps that went on before they were heard
    platform::progress::runAside(heard, {}, [&](const std::function<void()> &tick) {
        for (int step = 1; step <= 100; ++step) {
            // With a pace of zero this waits until the observer has heard the step, so after the
            // seventh tick the count is already 7.
            tick();
            if (heard.count.load() != step)
                ++ahead;
        }
    });
    EXPECT_EQ(heard.count.load(), 100);
    EXPECT_EQ(ahead, 0) << "each step goes on only once it was heard";
}

// An exception that leaves a thread's function ends the whole program, so it has to be carried
// over and thrown again on the calling thread, with its type intact.
TEST(RunAside, whatTheWorkThrowsComesBackHere)
{
    Heard heard(5ms);
    EXPECT_THROW(platform::progress::runAside(heard, {},
                                              [](const std::function<void()> &) {
                                                  throw platform::facts::Failure("The old folder cannot be read",
                                                                                 "/old", "denied");
                                              }),
                 platform::facts::Failure);
}

} // namespace
