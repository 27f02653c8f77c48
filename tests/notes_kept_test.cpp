// The new folder's own notes, kept under a new name only when moved notes are
// about to replace them: a move that is refused, cancelled or killed, and run
// again, leaves no name in the new folder that the user did not have or the
// move did not bring.

#include "support/MoveFixture.h"

#include "platform/facts/PathText.h"
#include "platform/move/FileSystemObject.h"
#include "platform/move/Move.h"
#include "platform/move/Notes.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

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
    // The iterator does not go down into subfolders, so files inside "Bibles" or "Maps" are not
    // listed, only the folders' own names. A set makes the comparisons independent of the order in
    // which the disk lists its entries.
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Picks the kept notes by a prefix test: rfind with position 0 can match only at the very start.
// "tlnotes.txt" itself does not count, since it differs from the prefix at its eighth character.
// The result is sorted, as it comes from the set of namesIn.
std::vector<std::string> keptNames(const fs::path &folder)
{
    std::vector<std::string> kept;
    for (const std::string &name : namesIn(folder))
        if (name.rfind("tlnotes (kept ", 0) == 0)
            kept.push_back(name);
    return kept;
}

// One way for a move to stop short. `how` selects what is prepared before the move, and `title` is
// the one expectation that differs between the rows.
struct StoppedCase {
    const char *name;
    enum { Refused, Cancelled, NoOldNotes } how;
    const char *title; // of the last message
};

class StoppedMoveTest : public BothWays<EachWay<StoppedCase>> {};

// Cancels at its first report.
struct CancelAtOnce : platform::progress::MoveObserver {
    bool progress(const platform::progress::MoveProgress &) override { return false; }
};

TEST_P(StoppedMoveTest, leavesNoKeptNotesBehind)
{
    const StoppedCase &c = param();
    installModules(origin);
    // Differs from the old folder's notes, so this file would have to be kept aside if the moved
    // notes were to replace it.
    writeFile(destination / "tlnotes.txt", "notes of the new folder");
    writeFile(destination / "Maps" / "world.map", "untouched");
    // A plain file under the name of a folder the move has to bring, which makes the move end in
    // an error.
    if (c.how == StoppedCase::Refused)
        writeFile(destination / "Commentaries", "a file where a folder goes");
    // Without old notes nothing comes to replace the new folder's notes, so there is no reason to
    // keep them under another name.
    if (c.how == StoppedCase::NoOldNotes)
        fs::remove(origin / "tlnotes.txt");
    // Taken after the case is prepared and before the move, so the blocking "Commentaries" file
    // counts as the user's own.
    const std::set<std::string> userHad = namesIn(destination);

    startProgram();
    if (c.how == StoppedCase::Cancelled)
        rig.services.makeObserver = [] { return std::make_unique<CancelAtOnce>(); };
    moveConfirmed();

    EXPECT_EQ(lastBox().title, c.title) << lastBox().text << "\n" << lastBox().details;
    EXPECT_TRUE(keptNames(destination).empty()) << ::testing::PrintToString(keptNames(destination));
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "notes of the new folder");
    EXPECT_EQ(lastBox().details.find("were kept"), std::string::npos) << lastBox().details;
    // Names that may be present, not names that must be: a stopped move may or may not have
    // brought its folders by then. In the refused case the user had "Commentaries", "Maps" and
    // "tlnotes.txt", so only "Bibles" is added. The loop walks what is there, so an absent folder
    // passes and a stray name fails.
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
class KillAt : public platform::progress::MoveObserver {
public:
    // May be used only in a forked child, because the signal ends whichever process makes the
    // report.
    explicit KillAt(platform::progress::MovePhase phase) : phase_(phase) {}
    bool progress(const platform::progress::MoveProgress &progress) override
    {
        // SIGKILL cannot be caught, so no destructor or cleanup runs and the disk stays just as
        // the move had it at that moment.
        if (progress.phase == phase_)
            ::raise(SIGKILL);
        return true;
    }

private:
    platform::progress::MovePhase phase_;
};

struct KilledCase {
    const char *name;
    platform::progress::MovePhase phase;
};

class KilledMoveTest : public BothWays<EachWay<KilledCase>> {};

// Killed, then run again to its end: the new folder's notes are kept once.
TEST_P(KilledMoveTest, andRunAgainKeepsTheNotesOnce)
{
    const KilledCase &c = param();
    // Renaming is reported only when moving by rename, Copying and Deleting only when moving by
    // copy, while Preparing belongs to both. Of the eight pairs of phase and way, three are
    // therefore skipped; in those the child would finish unharmed and the check of its end would
    // fail.
    const bool renamingPhase = c.phase == platform::progress::MovePhase::Renaming;
    const bool copyingPhase =
        c.phase == platform::progress::MovePhase::Copying || c.phase == platform::progress::MovePhase::Deleting;
    if ((way() == Way::Rename && copyingPhase) || (way() == Way::Copy && renamingPhase))
        GTEST_SKIP() << "this way has no such phase";
    installModules(origin);
    writeFile(destination / "tlnotes.txt", "notes of the new folder");
    startProgram();
    const platform::progress::MovePhase phase = c.phase;
    // Set before the fork, so that the child inherits the observer that kills it.
    rig.services.makeObserver = [phase] { return std::make_unique<KillAt>(phase); };

    // The child works on its own copy of the program's memory and shares only the disk with the
    // parent. The parent's program therefore still stands where startProgram left it, like one
    // started anew after the kill.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Reached to its end only if the phase was never reported. _exit then leaves at once, so
        // the child neither goes on with the remaining tests nor prints results of its own.
        moveConfirmed();
        ::_exit(0);
    }
    int status = 0;
    // Waits for the child's end, so the second run never works on the folders at the same time as
    // the first.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that came to _exit(0) ended normally, which makes this false: the move was not
    // interrupted and the rest would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the move ended before its moment came";

    // The parent still holds the killing observer too; left in place, it would kill the test
    // program itself in the second run.
    rig.services.makeObserver = nullptr;
    moveConfirmed();

    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes") << lastBox().title << "\n" << lastBox().details;
    const std::vector<std::string> kept = keptNames(destination);
    // A second run that took notes already moved by the first for the user's own would keep those
    // as well and leave two files. The assertion also guards the use of kept[0] below.
    ASSERT_EQ(kept.size(), 1U) << ::testing::PrintToString(kept);
    EXPECT_EQ(readFile(destination / kept[0]), "notes of the new folder");
    // Compares the whole set, so a working file left by the killed run would fail here as well.
    EXPECT_EQ(namesIn(destination), (std::set<std::string>{"Bibles", "Commentaries", "tlnotes.txt", kept[0]}));
}

using platform::progress::MovePhase;
INSTANTIATE_TEST_SUITE_P(Cases, KilledMoveTest,
                         eachBothWays(KilledCase{"preparing", MovePhase::Preparing},
                                      KilledCase{"renaming", MovePhase::Renaming},
                                      KilledCase{"copying", MovePhase::Copying},
                                      KilledCase{"deleting", MovePhase::Deleting}),
                         CaseAndWayName());

// --- Notes already in the new folder, kept aside ----------------------------------------

struct NotesInNewFolderCase {
    const char *name;
    // Null and "" are different cases: null writes no file, "" writes an empty one.
    const char *existing; // the new folder's notes before the move; none when null
    bool kept;
};

class NotesInNewFolderTest : public BothWays<EachWay<NotesInNewFolderCase>> {};

// Names in `folder` that start with "tlnotes (kept ".
std::vector<fs::path> keptNotes(const fs::path &folder)
{
    // Gives full paths, unlike keptNames, because the message to the user names the kept file by
    // its path. The order is that of the disk, so the callers first check that there is exactly
    // one.
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("tlnotes (kept ", 0) == 0)
            found.push_back(entry.path());
    return found;
}

TEST_P(NotesInNewFolderTest, differentNotesAreKeptBesideTheMovedOnes)
{
    const NotesInNewFolderCase &c = param();
    installEveryKindOfModule(origin);
    if (c.existing != nullptr)
        writeFile(destination / "tlnotes.txt", c.existing);
    // Only notes are kept aside; a module file of the same name is overwritten by the moved one.
    writeFile(destination / "Bibles" / "kjv.mod", "a module file of the same name is replaced");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy");
    EXPECT_EQ(lastBox().text, "Copy Complete! All files copied and folders created.");
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    const std::vector<fs::path> kept = keptNotes(destination);
    if (c.kept) {
        ASSERT_EQ(kept.size(), 1U);
        EXPECT_EQ(readFile(kept[0]), c.existing);
        // The name carries the time of the run, so only its length is compared: 14 characters up
        // to the date, 19 for date and time, 5 for the closing bracket and extension, 38 in all.
        const std::string name = kept[0].filename().string();
        EXPECT_EQ(name.size(), std::string("tlnotes (kept 2026-12-16 16-30-00).txt").size()) << name;
        EXPECT_EQ(lastBox().details, "The notes that were already in the new folder were kept as\n" + kept[0].string());
    } else {
        EXPECT_TRUE(kept.empty());
        EXPECT_EQ(lastBox().details, "");
    }
    // A kept copy of the replaced kjv.mod would bring this to three.
    EXPECT_EQ(snapshot(destination / "Bibles").size(), 2U) << "no module file is kept aside";
    expectNothingLost(before, origin, destination);
}

// Notes are kept when they exist and differ from the moved "my notes". Identical ones would only
// be a duplicate, while an empty file differs and is kept like any other.
INSTANTIATE_TEST_SUITE_P(Cases, NotesInNewFolderTest,
                         eachBothWays(NotesInNewFolderCase{"none", nullptr, false},
                                      NotesInNewFolderCase{"identical", "my notes", false},
                                      NotesInNewFolderCase{"different", "notes of the new folder", true},
                                      NotesInNewFolderCase{"empty", "", true}),
                         CaseAndWayName());

// The notes are replaced before the failure comes, so the error has to tell both which file failed
// and where the user's own notes went.
TEST_F(CopyingMove, keptNotesAreNamedWhenTheMoveFailsLater)
{
    installEveryKindOfModule(origin);
    writeFile(destination / "tlnotes.txt", "notes of the new folder");
    // Mode 0444 lets nobody write to this module file, and it is the one the error must name.
    fs::permissions(origin / "Bibles" / "web" / "web.mod", fs::perms(0444));

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    const std::vector<fs::path> kept = keptNotes(destination);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(readFile(kept[0]), "notes of the new folder");
    EXPECT_NE(lastBox().details.find("web.mod"), std::string::npos) << lastBox().details;
    EXPECT_NE(lastBox().details.find("were kept as\n" + kept[0].string()), std::string::npos) << lastBox().details;
    expectNothingLost(before, origin, destination);
}

// Whether some file under `folder` holds exactly `content`.
bool holds(const fs::path &folder, const std::string &content)
{
    // Looks through the whole tree and compares full contents, whatever the file is called. The
    // tests below can so ask that the notes survive without fixing the name they survive under.
    for (const auto &[name, text] : snapshot(folder))
        if (text == content)
            return true;
    return false;
}

// An old notes "file" that is a link to a folder matches the folder wildcard
// too, so it travels with the folders, over the new folder's own notes,
// before those are kept aside.
TEST_P(MoveBothWays, newFoldersOwnNotesSurviveAnOldNotesLinkToAFolder)
{
    installEveryKindOfModule(origin);
    // The name has to be free first, since create_symlink fails on one that exists.
    fs::remove(origin / "tlnotes.txt");
    writeFile(temp / "jottings" / "page.txt", "a folder of jottings");
    fs::create_symlink(temp / "jottings", origin / "tlnotes.txt");
    writeFile(destination / "tlnotes.txt", "notes of the new folder");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy")
        << "the link moved, as the copy has always moved it: " << lastBox().details;
    EXPECT_TRUE(holds(destination, "notes of the new folder"))
        << "the new folder's notes are gone; last message: " << lastBox().title << "\n"
        << lastBox().details;
    expectNothingLost(before, origin, destination);
}

// The same link put in place of the old notes by another program while the
// question is open, after the way was decided: the move no longer is the one
// described, so nothing moves; the new folder's notes and the folder the
// link leads to survive.
TEST_P(MoveBothWays, newFoldersOwnNotesSurviveOldNotesTurnedIntoALinkToAFolderDuringTheQuestion)
{
    installEveryKindOfModule(origin);
    writeFile(temp / "jottings" / "page.txt", "a folder of jottings");
    writeFile(destination / "tlnotes.txt", "notes of the new folder");
    startProgram();
    // Called for each box while it is shown, so the title picks out the question. The notes are an
    // ordinary file when the program starts and a link by the time the answer is given.
    rig.services.whileShown = [this](const ShownBox &box) {
        if (box.title != "CONFIRM MOVE FILES")
            return;
        fs::remove(origin / "tlnotes.txt");
        fs::create_symlink(temp / "jottings", origin / "tlnotes.txt");
    };
    moveConfirmed();

    EXPECT_TRUE(holds(destination, "notes of the new folder"))
        << "the new folder's notes are gone; last message: " << lastBox().title << "\n"
        << lastBox().details;
    // Had the move followed the link and taken what lies behind it, this page would be gone.
    EXPECT_EQ(readFile(temp / "jottings" / "page.txt"), "a folder of jottings");
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    // Only the start of the text is fixed; more may follow it.
    EXPECT_EQ(lastBox().text.rfind("The folders changed while the question was open, so nothing was moved.", 0), 0U)
        << lastBox().text;
    // Together with the next check this shows that nothing moved: the module is still in the old
    // folder and its folder was not even begun in the new one.
    EXPECT_EQ(readFile(origin / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_FALSE(fs::exists(destination / "Bibles"));
}

// Runs both tests about links once by rename and once by copy.
INSTANTIATE_TEST_SUITE_P(Ways, MoveBothWays, ::testing::Values(Way::Rename, Way::Copy), wayName);

} // namespace
