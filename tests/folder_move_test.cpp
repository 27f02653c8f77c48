// The move as the user sees it, both ways (renaming on one file system,
// copying to another): what moves and what stays, the questions and the last
// message, a merge into folders already there, the move's turn, a cancel.
// Refusals are in move_refusals_test.cpp, what a copy keeps in
// move_metadata_test.cpp, faults injected into the copy in copy_faults_test.cpp.

#include "support/MoveFixture.h"

#include "platform/move/FileSystemObject.h"
#include "platform/move/Move.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;
using platform::Answer;
using platform::Icon;
using platform::okBox;
using platform::yesNoBox;

namespace {

using Move = MoveFixture;
using FolderObject = MoveFixture;

TEST_P(MoveBothWays, movesSubfoldersAndNotesLeavesOtherTopLevelFiles)
{
    // Neither "disk" nor "new" is made here, so the move has to create the parents of its
    // destination too.
    destination = newPlace() / "disk" / "new";
    installEveryKindOfModule(origin);
    fs::permissions(origin / "Commentaries" / "mhc.mod", fs::perms(0640));
    // Two days back, so that a copy stamped with the time of the move could not pass for one that
    // kept the old time.
    const auto stamp = fs::last_write_time(origin / "Bibles" / "kjv.mod") - std::chrono::hours(48);
    fs::last_write_time(origin / "Bibles" / "kjv.mod", stamp);
    // Taken after the time was changed and before the move. sameFile compares them with the moved
    // files at the end to tell a rename from a copy.
    const auto kjv = platform::os::stampOf(origin / "Bibles" / "kjv.mod");
    const auto notes = platform::os::stampOf(origin / "tlnotes.txt");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", "Folder Copy"}));
    EXPECT_EQ(lastBox().text, "Copy Complete! All files copied and folders created.");
    EXPECT_EQ(lastBox().style, okBox(Icon::Information));
    EXPECT_EQ(rig.services.boxes[1].text, "Warning you are about to MOVE all files from\r\n" + origin.string() +
                                              "/*.*\r\nTo " + destination.string() + "/\r\nARE YOU SURE?");
    // No is the preselected answer, so pressing Enter by habit does not start the move.
    EXPECT_EQ(rig.services.boxes[1].style, yesNoBox(Icon::Question, Answer::No));

    EXPECT_EQ(snapshot(origin), (std::map<std::string, std::string>{{"readme.txt", "stays at the top level"}}));
    // Everything found before the move must arrive except readme.txt, the top-level file that is
    // not the notes; the check above shows it stayed.
    auto expected = before;
    expected.erase("readme.txt");
    EXPECT_EQ(snapshot(destination), expected);
    EXPECT_EQ(fs::status(destination / "Commentaries" / "mhc.mod").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::last_write_time(destination / "Bibles" / "kjv.mod"), stamp);
    EXPECT_EQ(rig.logic.state().OriginPath, destination.string() + "/");
    // renames() gives the answer expected for this run's way: the very same file after a rename, a
    // different one after a copy.
    EXPECT_EQ(sameFile(destination / "Bibles" / "kjv.mod", kjv), renames()) << "renamed, not copied, on one volume";
    EXPECT_EQ(sameFile(destination / "tlnotes.txt", notes), renames());
}

TEST_P(MoveBothWays, withoutNotesFileCopiesFoldersButDeletesNothing)
{
    installEveryKindOfModule(origin);
    // Removed before startProgram, so `before` describes the old folder without its notes.
    fs::remove(origin / "tlnotes.txt");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(lastBox().style, okBox(Icon::Critical));
    // Every folder was copied: the box says so, and where the copies are.
    EXPECT_EQ(lastBox().text.rfind("Every folder was copied to\r\n" + destination.string() +
                                       "/\r\nbut nothing was deleted from\r\n" + origin.string() + "/\r\n",
                                   0),
              0U)
        << lastBox().text;
    EXPECT_NE(lastBox().text.find("tlnotes.txt"), std::string::npos) << lastBox().text;
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    // The program goes over to the new folder even though the move ended in an error, since every
    // folder is there.
    EXPECT_EQ(rig.logic.state().OriginPath, destination.string() + "/");
}

TEST_F(Move, answeringNoChangesNoFile)
{
    installEveryKindOfModule(origin);

    startProgram((temp / "new/").string());
    // Yes to "Copy Files?" and No to "CONFIRM MOVE FILES". The third box only informs and needs no
    // answer of its own.
    rig.services.answers = {Answer::Yes, Answer::No};
    rig.logic.update();

    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", ""}));
    EXPECT_EQ(lastBox().text, "You must manually relocate all files yourslef to \r\n" + (temp / "new/").string());
    EXPECT_EQ(snapshot(origin), before);
    // Not even an empty destination may be left, so creating folders has to wait for the second
    // Yes.
    EXPECT_FALSE(fs::exists(temp / "new"));
    // Declining the move does not undo the choice of folder: the program uses the new path, and
    // the files are left for the user to relocate.
    EXPECT_EQ(rig.logic.state().OriginPath, rig.logic.state().ChosenPath);
}

// The move owns its order: its look comes before its run, and it runs once.
// A turn another move holds leaves it as it was, to be run later.
TEST_F(Move, runsOnceAfterItsLookAndNotWhileAnotherMoveHasTheTurn)
{
    installEveryKindOfModule(origin);
    rememberOrigin();
    // In order: the folders to move, where they go, the notes file and its new name. The same
    // services object fills both roles the constructor asks for.
    platform::move::Move move({platform::facts::toText(origin / "*.*"), folderText(destination),
                               platform::facts::toText(origin / "tlnotes.txt"),
                               platform::facts::toText(destination / "tlnotes.txt")},
                              rig.services, rig.services);
    // The look must come before run(), and a value here means it found a move to ask about.
    ASSERT_TRUE(move.describe().has_value());

    // Busy must not use up the one run: the same object completes below without a second look.
    rig.services.anotherMoveRunning = true;
    EXPECT_EQ(move.run().ending, platform::move::Move::Result::Ending::Busy);
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_FALSE(fs::exists(destination));

    rig.services.anotherMoveRunning = false;
    EXPECT_EQ(move.run().ending, platform::move::Move::Result::Ending::Completed);
    EXPECT_TRUE(fs::exists(destination / "tlnotes.txt"));
    const std::map<std::string, std::string> moved = snapshot(destination);
    // After a completed run both calls throw logic_error, which marks a mistake in the caller and
    // not a failed move. The snapshot from before them shows they touched no file.
    EXPECT_THROW(move.run(), std::logic_error);
    EXPECT_THROW(move.describe(), std::logic_error);
    EXPECT_EQ(snapshot(destination), moved);
}

TEST_F(Move, whileAnotherMoveRunsNothingIsCopiedOrDeletedAndTheUserIsTold)
{
    installEveryKindOfModule(origin);
    // Stands for the other move's work at a path this move would also write, so a copy that went
    // ahead would show in the destination's snapshot.
    writeFile(destination / "Bibles" / "web" / "web.mod", "what the other move has put here");
    const std::map<std::string, std::string> destinationBefore = snapshot(destination);

    startProgram();
    rig.services.anotherMoveRunning = true;
    moveConfirmed();

    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", ""}));
    EXPECT_EQ(lastBox().text,
              "Another move of Corvantheline files is running now.\r\nNothing was copied or deleted. Let that move "
              "finish first.");
    EXPECT_EQ(lastBox().style, okBox(Icon::Information));
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(snapshot(destination), destinationBefore);
    // A turn asked for and refused does not count as taken, so there is nothing to let go either.
    EXPECT_EQ(rig.services.moveLocks, 0);
}

struct TurnCase {
    const char *name;
    bool notes;                  // the old folder has its notes file, so the move succeeds
    std::vector<Answer> answers; // to "Copy Files?" and "CONFIRM MOVE FILES"
    std::string lastTitle;
    int locks; // how often the move took its turn
};

// Joins the shared fixture with a parameter, so these cases reuse its rig and folders without the
// two ways of moving.
class MoveTurnTest : public MoveFixture, public ::testing::WithParamInterface<TurnCase> {};

// The turn is taken after the second Yes, before any file changes, and let go
// whichever way the move ends.
TEST_P(MoveTurnTest, isHeldWhileFilesChangeAndLetGoAtTheEnd)
{
    const TurnCase &turn = GetParam();
    installEveryKindOfModule(origin);
    if (!turn.notes)
        fs::remove(origin / "tlnotes.txt");
    startProgram();
    std::vector<std::pair<std::string, bool>> heldAtBox;
    // Notes for each box, at the moment it is shown, whether the turn is held. Looking only after
    // update() would miss a turn held while the user is being asked.
    rig.services.whileShown = [&](const ShownBox &box) { heldAtBox.emplace_back(box.title, rig.services.moveLocked); };
    // Starts false and keeps what the latest copy saw, so the check below also fails if no file
    // copy was tried at all.
    bool heldAtCopy = false;
    rig.services.beforeCopyFile = [&](const std::string &, const std::string &) {
        heldAtCopy = rig.services.moveLocked;
    };
    rig.services.answers.assign(turn.answers.begin(), turn.answers.end());
    rig.logic.update();

    ASSERT_FALSE(heldAtBox.empty());
    EXPECT_EQ(heldAtBox.back().first, turn.lastTitle);
    // The two questions wait on the user, and the error box comes after the end, so none of them
    // may hold up another move. Boxes with other titles are left out of this check.
    for (const auto &[title, held] : heldAtBox) {
        if (title == "Copy Files?" || title == "CONFIRM MOVE FILES" || title == "MOVE ERROR") {
            EXPECT_FALSE(held) << title;
        }
    }
    if (!turn.notes) {
        EXPECT_TRUE(heldAtCopy) << "the notes file was copied outside the move's turn";
    }
    EXPECT_EQ(rig.services.moveLocks, turn.locks);
    EXPECT_FALSE(rig.services.moveLocked) << "the turn was kept after the move";
}

// Completed and failed moves each take the turn once. The declined one takes it 0 times, because
// the second answer comes before the turn.
INSTANTIATE_TEST_SUITE_P(Cases, MoveTurnTest,
                         ::testing::Values(TurnCase{"completed", true, {Answer::Yes, Answer::Yes}, "Folder Copy", 1},
                                           TurnCase{"failed", false, {Answer::Yes, Answer::Yes}, "MOVE ERROR", 1},
                                           TurnCase{"declined", true, {Answer::Yes, Answer::No}, "", 0}),
                         CaseName());

// A sibling whose name starts with the old folder's is not inside it.
TEST_P(MoveBothWays, originTypedWithoutSeparatorLeavesSiblingFoldersAlone)
{
    // "New" is also the start of "News" and "Newer", so a pattern built by joining the typed text
    // to "*.*" without a separator would reach into both.
    origin = temp / "New";
    destination = newPlace() / "dest";
    installEveryKindOfModule(origin);
    writeFile(temp / "News" / "keep.txt", "not a module");
    writeFile(temp / "Newer" / "tlnotes.txt", "not these notes");
    const auto siblings = snapshot(temp / "News");

    startProgram(origin.string()); // typed without the trailing separator
    // The first update only brings in the typed path: No to "Copy Files?" moves nothing, and the
    // ASSERT below makes sure the path is still without its separator when the real move starts.
    rig.services.answers = {Answer::No};
    rig.logic.update();
    ASSERT_EQ(rig.logic.state().OriginPath, origin.string());

    rig.controls.txt = destination.string() + "/";
    moveConfirmed();

    // The box before the last is the question; it must name the folder with the separator put in.
    EXPECT_NE(rig.services.boxes[rig.services.boxes.size() - 2].text.find(origin.string() + "/*.*"), std::string::npos);
    EXPECT_EQ(lastBox().title, "Folder Copy");
    EXPECT_EQ(snapshot(temp / "News"), siblings);
    EXPECT_EQ(readFile(temp / "Newer" / "tlnotes.txt"), "not these notes");
    EXPECT_TRUE(fs::exists(origin)) << "the old folder itself is not deleted";
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    EXPECT_FALSE(fs::exists(destination / "News"));
}

TEST_P(MoveBothWays, existingFilesAreReplacedAndOthersMerged)
{
    installEveryKindOfModule(origin);
    // The old text has 43 characters and the new one 16, so writing over it without cutting the
    // file short would leave a tail that the comparison finds.
    writeFile(destination / "Bibles" / "kjv.mod", "an older copy, much longer than the new one");
    writeFile(destination / "Bibles" / "only-here.mod", "already installed here");
    // Lies in a folder that exists on both sides one level down. Replacing Bibles/web as a whole
    // would lose it, so the merge has to go into each shared folder.
    writeFile(destination / "Bibles" / "web" / "notes.txt", "merged one level down");
    // An empty folder on both sides has no file to move, yet it must be kept at the destination
    // and removed from the old place.
    fs::create_directories(origin / "Maps");
    fs::create_directories(destination / "Maps");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(destination / "Bibles" / "only-here.mod"), "already installed here");
    EXPECT_EQ(readFile(destination / "Bibles" / "web" / "web.mod"), before.at("Bibles/web/web.mod"));
    EXPECT_EQ(readFile(destination / "Bibles" / "web" / "notes.txt"), "merged one level down");
    EXPECT_TRUE(fs::is_directory(destination / "Maps"));
    EXPECT_EQ(snapshot(origin), (std::map<std::string, std::string>{{"readme.txt", "stays at the top level"}}));
    EXPECT_FALSE(fs::exists(origin / "Bibles")) << "the emptied old folders are removed";
    EXPECT_FALSE(fs::exists(origin / "Maps"));
}

// Cancels at the move's `calls`-th report. The look before the question
// reports too, as often as it is slow, and a cancel there answers No: only
// the reports after it ended count.
class CancelAfter : public platform::progress::MoveObserver {
public:
    explicit CancelAfter(int calls) : left_(calls) {}
    // The short circuit keeps reports of the look from using up left_. With calls = 2 the first
    // report of the move lowers it to 1 and goes on, the second lowers it to 0 and cancels.
    bool progress(const platform::progress::MoveProgress &) override { return !described_ || --left_ > 0; }
    // Called at the end of the look, this starts the count. It works only if one observer serves
    // both look and move, since described_ belongs to the object.
    void finished() override { described_ = true; }

private:
    int left_;
    bool described_ = false;
};

TEST_P(MoveBothWays, cancelStopsTheCopyAndDeletesNothing)
{
    installEveryKindOfModule(origin);
    startProgram();
    // Called for a fresh observer when the program needs one, so it has to be set before
    // moveConfirmed().
    rig.services.makeObserver = [] { return std::make_unique<CancelAfter>(2); };

    moveConfirmed();

    EXPECT_EQ(lastBox().title, "");
    EXPECT_EQ(lastBox().text.rfind("The move was cancelled. Nothing was deleted from\r\n" + origin.string() +
                                       "/\r\nFolders copied before you cancelled are in\r\n" + destination.string() +
                                       "/\r\n",
                                   0),
              0U)
        << lastBox().text;
    EXPECT_EQ(snapshot(origin), before);
    // As after a failed move, the new folder becomes the program's folder although the old one is
    // still whole.
    EXPECT_EQ(rig.logic.state().OriginPath, destination.string() + "/");
}

// Not among the units run on every system: under Wine the copy's last
// report counts no bytes done.
TEST_F(FolderObject, reportsProgressUpToTheTotals)
{
    struct Recorder : platform::progress::MoveObserver {
        platform::progress::MoveProgress last;
        bool finishedCalled = false;
        bool progress(const platform::progress::MoveProgress &p) override
        {
            // Checked at every report, so a count that overshoots on the way is caught even if the
            // last one is right.
            EXPECT_LE(p.bytesDone, p.bytesTotal);
            last = p;
            return true;
        }
        void finished() override { finishedCalled = true; }
    };
    installEveryKindOfModule(origin);
    auto recorder = std::make_unique<Recorder>();
    Recorder *seen = recorder.get();
    platform::move::FileSystemObject folders(std::move(recorder));
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    // These checks stand before DeleteFolder because `last` is overwritten by each report, the
    // delete's too.
    EXPECT_EQ(seen->last.filesDone, 4U);
    EXPECT_EQ(seen->last.filesTotal, 4U);
    EXPECT_EQ(seen->last.bytesDone, seen->last.bytesTotal);
    // The sizes of the four files inside the folders, 200046 bytes in all; 16 is "In the
    // beginning" in kjv.mod. The top-level files are not in the sum.
    EXPECT_EQ(seen->last.bytesTotal, 16U + 200000U + 10U + 20U);
    folders.DeleteFolder((origin / "*.*").string(), false);
    EXPECT_FALSE(seen->finishedCalled) << "when the move has ended is for the move to say";
}

// The progress window goes once the look before the question ends, and once
// the move ends, before its last message, whichever way it ends; a move the
// look refuses is not asked, and ends with the look.
struct WindowLifeCase {
    const char *name;
    // A plain function pointer, so the lambdas given for it cannot capture; they get the folders
    // as arguments.
    void (*arrange)(const fs::path &origin, const fs::path &destination);
    const char *title;
    bool asked = true;
};

class ProgressWindowLifeTest : public BothWays<EachWay<WindowLifeCase>> {};

TEST_P(ProgressWindowLifeTest, endsOnceForTheLookAndOnceForTheMoveBeforeItsMessage)
{
    struct Ends : platform::progress::MoveObserver {
        // The count lives in the test, not in the observer, so it can still be read after the
        // observer is destroyed.
        int *ended;
        explicit Ends(int *count) : ended(count) {}
        bool progress(const platform::progress::MoveProgress &) override { return true; }
        void finished() override { ++*ended; }
    };
    installModules(origin);
    // The case changes the folders before the program starts, so the look already meets the file
    // in the way or the missing notes.
    param().arrange(origin, destination);
    startProgram();
    int ended = 0;
    std::map<std::string, int> endedAtBox;
    rig.services.makeObserver = [&ended] { return std::make_unique<Ends>(&ended); };
    // Stores how many ends had been seen when each box came up, which is how the order of window
    // and message is tested.
    rig.services.whileShown = [&](const ShownBox &box) { endedAtBox[box.title] = ended; };
    moveConfirmed();

    EXPECT_EQ(lastBox().title, param().title) << lastBox().details;
    // One end for the look and one for the move make 2. A refusal never reaches the move, so it
    // has 1.
    const int ends = param().asked ? 2 : 1;
    if (param().asked)
        EXPECT_EQ(endedAtBox.at("CONFIRM MOVE FILES"), 1) << "the look ended before the question";
    else
        EXPECT_EQ(endedAtBox.count("CONFIRM MOVE FILES"), 0U) << "a refusal is told, not asked";
    EXPECT_EQ(endedAtBox.at(param().title), ends) << "the move ended before its message";
    // Read once more after the last box, so that an extra finished() following the message is
    // caught too.
    EXPECT_EQ(ended, ends);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressWindowLifeTest,
    eachBothWays(WindowLifeCase{"completed", [](const fs::path &, const fs::path &) {}, "Folder Copy"},
                 WindowLifeCase{"refused",
                                [](const fs::path &, const fs::path &destination) {
                                    // A file named like a folder to be moved cannot be merged with
                                    // it. The look finds this, so the error comes without the
                                    // question.
                                    writeFile(destination / "Commentaries", "a file where a folder goes");
                                },
                                "MOVE ERROR", false},
                 WindowLifeCase{"notesMissing",
                                [](const fs::path &origin, const fs::path &) { fs::remove(origin / "tlnotes.txt"); },
                                "MOVE ERROR"}),
    CaseAndWayName());

// Runs every MoveBothWays test above once by renaming and once by copying, so a test there must
// hold for both or ask renames().
INSTANTIATE_TEST_SUITE_P(Ways, MoveBothWays, ::testing::Values(Way::Rename, Way::Copy), wayName);

} // namespace
