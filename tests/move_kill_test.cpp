// The program killed in the middle of a move, at chosen moments of each phase
// and after chosen delays: every file is afterwards in the old place or the
// new one.

#include "support/MoveFixture.h"

#include "platform/move/FileSystemObject.h"
#include "platform/move/Move.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace testing_support;

namespace {

// Kills its own process at the `call`-th report of `phase` with at least
// `done` items done.
class KillAt : public platform::progress::MoveObserver {
public:
    KillAt(platform::progress::MovePhase phase, int call, std::uint64_t done) : phase_(phase), left_(call), done_(done)
    {
    }
    bool progress(const platform::progress::MoveProgress &progress) override
    {
        if (progress.phase == phase_ && progress.filesDone >= done_ && --left_ == 0)
            ::raise(SIGKILL);
        return true;
    }

private:
    platform::progress::MovePhase phase_;
    int left_;
    std::uint64_t done_;
};

struct KillCase {
    const char *name;
    Way way;
    platform::progress::MovePhase phase; // killed at a report of this phase...
    int call;
    std::uint64_t done; // counting only reports with this many items done
    int afterMs;        // ...or, with no phase call, this long after the start
};

class MoveKillTest : public BothWays<KillCase> {};

TEST_P(MoveKillTest, everyFileIsInTheOldPlaceOrTheNew)
{
    const KillCase &c = GetParam();
    for (int f = 0; f < 40; ++f)
        for (int i = 0; i < 30; ++i)
            writeFile(origin / ("module-" + std::to_string(f)) / ("part-" + std::to_string(i)),
                      "module " + std::to_string(f) + " part " + std::to_string(i));
    // The first large enough to take several reports to copy.
    for (int f = 0; f < 4; ++f)
        writeFile(origin / ("module-" + std::to_string(f)) / "large.dat",
                  std::string((f == 0 ? std::size_t{20} : std::size_t{1}) << 20, static_cast<char>('a' + f)));
    writeFile(destination / "module-3" / "part-0", "an older copy, replaced");
    writeFile(origin / "tlnotes.txt", "my notes");
    startProgram();
    if (c.call > 0)
        rig.services.makeObserver = [&c] { return std::make_unique<KillAt>(c.phase, c.call, c.done); };

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        moveConfirmed();
        ::_exit(lastBox().title == "Folder Copy" ? 0 : 1);
    }
    if (c.call == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    if (c.call > 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the move ended before its moment came";
    } else if (!WIFSIGNALED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the move ended before the kill, and failed";
    }
    expectNothingLost(before, origin, destination);
}

using platform::progress::MovePhase;
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveKillTest,
    ::testing::Values(KillCase{"beforeTheFirstRename", Way::Rename, MovePhase::Renaming, 1, 0, 0},
                      KillCase{"amongTheRenames", Way::Rename, MovePhase::Renaming, 1, 20, 0},
                      KillCase{"renameAfterAFewMilliseconds", Way::Rename, MovePhase::Preparing, 0, 0, 5},
                      KillCase{"atTheFirstCopy", Way::Copy, MovePhase::Copying, 1, 0, 0},
                      KillCase{"amongTheCopies", Way::Copy, MovePhase::Copying, 1, 600, 0},
                      KillCase{"inTheMiddleOfALargeFile", Way::Copy, MovePhase::Copying, 2, 0, 0},
                      KillCase{"whileFlushing", Way::Copy, MovePhase::Flushing, 1, 0, 0},
                      KillCase{"beforeTheFirstDelete", Way::Copy, MovePhase::Deleting, 1, 0, 0},
                      KillCase{"amongTheDeletes", Way::Copy, MovePhase::Deleting, 1, 1, 0},
                      KillCase{"copyAfter10Milliseconds", Way::Copy, MovePhase::Preparing, 0, 0, 10},
                      KillCase{"copyAfter60Milliseconds", Way::Copy, MovePhase::Preparing, 0, 0, 60},
                      KillCase{"copyAfter250Milliseconds", Way::Copy, MovePhase::Preparing, 0, 0, 250}),
    CaseName());

} // namespace
