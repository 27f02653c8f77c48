// The new folder's own notes, kept under a new name only when moved notes are
// about to replace them: a move that is refused, cancelled or killed, and run
// again, leaves no name in the new folder that the user did not have or the
// move did not bring.

#include "support/MoveFixture.h"

#include "platform/FileOps.h"
#include "platform/FileSystemObject.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <set>

using namespace testing_support;

namespace {

// The names directly in `folder`.
std::set<std::string> namesIn(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::vector<std::string> keptNames(const fs::path &folder)
{
    std::vector<std::string> kept;
    for (const std::string &name : namesIn(folder))
        if (name.rfind("tlnotes (kept ", 0) == 0)
            kept.push_back(name);
    return kept;
}

struct StoppedCase {
    const char *name;
    enum { Refused, Cancelled, NoOldNotes } how;
    const char *title; // of the last message
};

class StoppedMoveTest : public EitherWay<StoppedCase> {};

// Cancels at its first report.
struct CancelAtOnce : platform::CopyObserver {
    bool progress(const platform::CopyProgress &) override { return false; }
};

TEST_P(StoppedMoveTest, leavesNoKeptNotesBehind)
{
    const StoppedCase &c = param();
    installModules(origin);
    writeFile(destination / "tlnotes.txt", "notes of the new folder");
    writeFile(destination / "Maps" / "world.map", "untouched");
    if (c.how == StoppedCase::Refused)
        writeFile(destination / "Commentaries", "a file where a folder goes");
    if (c.how == StoppedCase::NoOldNotes)
        fs::remove(origin / "tlnotes.txt");
    const std::set<std::string> userHad = namesIn(destination);

    startProgram();
    if (c.how == StoppedCase::Cancelled)
        rig.services.makeObserver = [] { return std::make_unique<CancelAtOnce>(); };
    moveConfirmed();

    EXPECT_EQ(lastBox().title, c.title) << lastBox().text << "\n" << lastBox().details;
    EXPECT_TRUE(keptNames(destination).empty()) << ::testing::PrintToString(keptNames(destination));
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "notes of the new folder");
    EXPECT_EQ(lastBox().details.find("were kept"), std::string::npos) << lastBox().details;
    std::set<std::string> brought = userHad;
    brought.insert({"Bibles", "Commentaries"});
    for (const std::string &name : namesIn(destination))
        EXPECT_EQ(brought.count(name), 1U) << name << " is in the new folder";
    expectNothingLost(before, origin, destination);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoppedMoveTest,
                         eachBothWays(StoppedCase{"refused", StoppedCase::Refused, "MOVE ERROR"},
                                      StoppedCase{"cancelled", StoppedCase::Cancelled, ""},
                                      StoppedCase{"noOldNotes", StoppedCase::NoOldNotes, "MOVE ERROR"}),
                         CaseAndWayName());

// Kills its own process at the first report of `phase`.
class KillAt : public platform::CopyObserver {
public:
    explicit KillAt(platform::MovePhase phase) : phase_(phase) {}
    bool progress(const platform::CopyProgress &progress) override
    {
        if (progress.phase == phase_)
            ::raise(SIGKILL);
        return true;
    }

private:
    platform::MovePhase phase_;
};

struct KilledCase {
    const char *name;
    platform::MovePhase phase;
};

class KilledMoveTest : public EitherWay<KilledCase> {};

// Killed, then run again to its end: the new folder's notes are kept once.
TEST_P(KilledMoveTest, andRunAgainKeepsTheNotesOnce)
{
    const KilledCase &c = param();
    const bool renamingPhase = c.phase == platform::MovePhase::Renaming;
    const bool copyingPhase = c.phase == platform::MovePhase::Copying || c.phase == platform::MovePhase::Deleting;
    if ((way() == Way::Rename && copyingPhase) || (way() == Way::Copy && renamingPhase))
        GTEST_SKIP() << "this way has no such phase";
    installModules(origin);
    writeFile(destination / "tlnotes.txt", "notes of the new folder");
    startProgram();
    const platform::MovePhase phase = c.phase;
    rig.services.makeObserver = [phase] { return std::make_unique<KillAt>(phase); };

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        moveConfirmed();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the move ended before its moment came";

    rig.services.makeObserver = nullptr;
    moveConfirmed();

    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes") << lastBox().title << "\n" << lastBox().details;
    const std::vector<std::string> kept = keptNames(destination);
    ASSERT_EQ(kept.size(), 1U) << ::testing::PrintToString(kept);
    EXPECT_EQ(readFile(destination / kept[0]), "notes of the new folder");
    EXPECT_EQ(namesIn(destination), (std::set<std::string>{"Bibles", "Commentaries", "tlnotes.txt", kept[0]}));
}

using platform::MovePhase;
INSTANTIATE_TEST_SUITE_P(Cases, KilledMoveTest,
                         eachBothWays(KilledCase{"preparing", MovePhase::Preparing},
                                      KilledCase{"renaming", MovePhase::Renaming},
                                      KilledCase{"copying", MovePhase::Copying},
                                      KilledCase{"deleting", MovePhase::Deleting}),
                         CaseAndWayName());

class ZoneUtc {
public:
    ZoneUtc()
    {
        const char *zone = std::getenv("TZ");
        had_ = zone != nullptr;
        saved_ = had_ ? zone : "";
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~ZoneUtc()
    {
        if (had_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneUtc(const ZoneUtc &) = delete;
    ZoneUtc &operator=(const ZoneUtc &) = delete;

private:
    bool had_ = false;
    std::string saved_;
};

std::string text(const fs::path &path)
{
    return platform::files::toText(path);
}

TEST(KeepAside, isAnIndependentCopyNamedToTheSecond)
{
    const ZoneUtc utc;
    const std::time_t when = 1797463265; // 2026-12-16 23:21:05 UTC
    TempDir temp;
    writeFile(temp / "incoming.txt", "moved notes");
    writeFile(temp / "tlnotes.txt", "notes of this folder");

    const std::string kept = platform::files::keepAside(text(temp / "tlnotes.txt"), text(temp / "incoming.txt"), when);
    EXPECT_EQ(kept, text(temp / "tlnotes (kept 2026-12-16 23-21-05).txt"));
    EXPECT_EQ(platform::files::examine(temp / "tlnotes.txt").links, 1U) << "not a second name of the same file";
    writeFile(temp / "tlnotes.txt", "changed through the old name");
    EXPECT_EQ(readFile(kept), "notes of this folder");
}

TEST(KeepAside, addsNoneWhenAnIdenticalKeptFileIsThere)
{
    const ZoneUtc utc;
    TempDir temp;
    writeFile(temp / "incoming.txt", "moved notes");
    writeFile(temp / "tlnotes.txt", "notes of this folder");
    writeFile(temp / "tlnotes (kept 2026-12-16 16-30-00).txt", "kept at an earlier move, different");

    const std::string first =
        platform::files::keepAside(text(temp / "tlnotes.txt"), text(temp / "incoming.txt"), 1797463265);
    const std::string again =
        platform::files::keepAside(text(temp / "tlnotes.txt"), text(temp / "incoming.txt"), 1797463325);
    EXPECT_EQ(first, text(temp / "tlnotes (kept 2026-12-16 23-21-05).txt"));
    EXPECT_EQ(again, first) << "the copy already kept is named again";
    EXPECT_EQ(namesIn(temp.path()),
              (std::set<std::string>{"incoming.txt", "tlnotes.txt", "tlnotes (kept 2026-12-16 16-30-00).txt",
                                     "tlnotes (kept 2026-12-16 23-21-05).txt"}));
}

} // namespace
