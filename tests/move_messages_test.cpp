// What the messages at the end of a move say happened: true to what is on
// disk, and, after a cancel, what the setting now says and how to finish.

#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/move/FileSystemObject.h"
#include "platform/move/Move.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace testing_support;

namespace {

// Writes `file` at the first report of `phase` with `done` files done: another
// program putting something in a folder while the move runs.
class WritesDuringTheMove : public platform::progress::MoveObserver {
public:
    WritesDuringTheMove(platform::progress::MovePhase phase, std::uint64_t done, fs::path file, std::string text)
        : phase_(phase), done_(done), file_(std::move(file)), text_(std::move(text))
    {
    }
    bool progress(const platform::progress::MoveProgress &progress) override
    {
        if (progress.phase == phase_ && progress.filesDone == done_ && !written_) {
            written_ = true;
            writeFile(file_, text_);
        }
        return true;
    }

private:
    platform::progress::MovePhase phase_;
    std::uint64_t done_;
    fs::path file_;
    std::string text_;
    bool written_ = false;
};

// Another program's file, written at that point of the move.
auto writesAt(platform::progress::MovePhase phase, std::uint64_t done, const fs::path &file,
              const std::string &text = "put there during the move")
{
    return [=] { return std::make_unique<WritesDuringTheMove>(phase, done, file, text); };
}

using MoveMessages = CopyingMove;

TEST_F(MoveMessages, aRefusedDeleteSaysTheNotesFileWentAndWhereItsCopyIs)
{
    installModules(origin);
    startProgram();
    const fs::path late = origin / "Bibles" / "late.mod";
    // After the check that came before the notes file went.
    rig.services.makeObserver = writesAt(platform::progress::MovePhase::Deleting, 0, late);
    moveConfirmed();

    ASSERT_EQ(lastBox().title, "MOVE ERROR") << lastBox().details;
    EXPECT_FALSE(fs::exists(origin / "tlnotes.txt"));
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    const std::string &details = lastBox().details;
    EXPECT_TRUE(contains(details, "late.mod")) << details;
    EXPECT_TRUE(contains(details, "The notes file was deleted from the old folder after it was copied:\n" +
                                      (origin / "tlnotes.txt").string() + "\nIts copy is\n" +
                                      (destination / "tlnotes.txt").string()))
        << details;
    EXPECT_EQ(readFile(late), "put there during the move");
    EXPECT_EQ(lastBox().text.rfind("Everything was copied to\r\n" + folderText(destination) +
                                       "\r\nand the notes file moved, but the move stopped while deleting the old "
                                       "folders in\r\n" +
                                       folderText(origin),
                                   0),
              0U)
        << lastBox().text;
}

// Every other MOVE ERROR that comes before the notes file goes says nothing
// of it.
TEST_F(MoveMessages, anErrorBeforeTheNotesGoSaysNothingOfThem)
{
    installModules(origin);
    writeFile(destination / "Commentaries", "a file where a folder goes");
    startProgram();
    moveConfirmed();
    ASSERT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_FALSE(contains(lastBox().details, "notes file was deleted")) << lastBox().details;
    EXPECT_EQ(readFile(origin / "tlnotes.txt"), "my notes");
}

// Cancels the move at the first report of its phase. The description before
// the question reports too, and a cancel there would answer the question No:
// the move's reports are those after the description has finished.
class CancelAt : public platform::progress::MoveObserver {
public:
    explicit CancelAt(platform::progress::MovePhase phase) : phase_(phase) {}
    bool progress(const platform::progress::MoveProgress &progress) override
    {
        return !described_ || progress.phase != phase_;
    }
    void finished() override { described_ = true; }

private:
    platform::progress::MovePhase phase_;
    bool described_ = false;
};

class CancelMessageTest : public MoveBothWays {};

TEST_P(CancelMessageTest, saysWhereTheModulesAreWhatTheSettingSaysAndHowToFinish)
{
    installModules(origin);
    startProgram();
    const platform::progress::MovePhase phase =
        renames() ? platform::progress::MovePhase::Preparing : platform::progress::MovePhase::Copying;
    rig.services.makeObserver = [phase] { return std::make_unique<CancelAt>(phase); };
    moveConfirmed();

    const std::string oldFolder = folderText(origin);
    const std::string newFolder = folderText(destination);
    // What happened, what the setting says now, and what to do next, all in
    // the box's own text.
    ASSERT_EQ(lastBox().text,
              "The move was cancelled. Nothing was deleted from\r\n" + oldFolder +
                  "\r\nFolders copied before you cancelled are in\r\n" + newFolder +
                  "\r\n\r\nThe module folder setting now names\r\n" + newFolder +
                  "\r\nso Corvantheline will look for the modules there, and the next Update would move from "
                  "there.\r\n\r\nTo move the modules there: choose the old folder, " +
                  oldFolder +
                  ", click Update and answer No; then choose the new folder, click Update and answer Yes twice.\r\n"
                  "To keep them in the old folder: choose it, click Update and answer No.");
    EXPECT_EQ(rig.services.settings.at(settingKey()), newFolder);
    EXPECT_EQ(rig.logic.state().OriginPath, newFolder) << "the next Update moves from the new folder";
    EXPECT_EQ(readFile(origin / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(origin / "tlnotes.txt"), "my notes");
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelMessageTest, ::testing::Values(Way::Rename, Way::Copy), wayName);

// A copy that fails part way keeps the words users know, naming the file
// manager of the desktop they use, and says the old folder is whole.
TEST_F(MoveMessages, aCopyThatFailsPartWayKeepsItsWordsAndNamesTheFileManager)
{
    installEveryKindOfModule(origin);
    writeFile(origin / "Bibles" / "huge.mod", std::string(3 << 20, 'h'));
    const ScopedVariable desktop("XDG_CURRENT_DESKTOP", "KDE");
    startProgram();
    {
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.active());
        moveConfirmed();
    }
    ASSERT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(lastBox().text.rfind("There was a file copy error. \r\nSome files may not have been copied.\r\n"
                                   "Suggest you try to use Dolphin to copy manually\r\n",
                                   0),
              0U)
        << lastBox().text;
    EXPECT_TRUE(contains(lastBox().text, "Nothing was deleted: all the modules are still in\r\n" + folderText(origin)))
        << lastBox().text;
    EXPECT_TRUE(contains(lastBox().text, "The module folder setting now names\r\n" + folderText(destination)))
        << lastBox().text;
    EXPECT_EQ(snapshot(origin), before);
}

using RenameMessages = MoveFixture;

TEST_F(RenameMessages, everyFolderMovedButTheNotesSaysWhereTheNotesAre)
{
    installModules(origin);
    startProgram();
    const fs::path late = origin / "Maps" / "world.map";
    // Once the renames have started: the folders planned all move, the
    // newcomer stays, and the notes with it.
    rig.services.makeObserver = writesAt(platform::progress::MovePhase::Renaming, 0, late);
    moveConfirmed();

    ASSERT_EQ(lastBox().title, "MOVE ERROR") << lastBox().text;
    EXPECT_EQ(lastBox().text.rfind("Every folder was moved to\r\n" + folderText(destination) +
                                       "\r\nbut the notes file was not moved.",
                                   0),
              0U)
        << lastBox().text;
    EXPECT_TRUE(contains(lastBox().text, "Move the notes file tlnotes.txt from " + folderText(origin)))
        << lastBox().text;
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(origin / "tlnotes.txt"), "my notes");
    EXPECT_EQ(readFile(late), "put there during the move");
}

TEST_F(RenameMessages, renamesThatStopPartWaySayEachFolderIsWholeSomewhere)
{
    installModules(origin);
    startProgram();
    const fs::path blocker = destination / "Commentaries" / "mine.txt";
    // Where the second renamed folder goes, once the first has moved.
    rig.services.makeObserver = writesAt(platform::progress::MovePhase::Renaming, 1, blocker, "the user's own");
    moveConfirmed();

    ASSERT_EQ(lastBox().title, "MOVE ERROR") << lastBox().text;
    EXPECT_EQ(lastBox().text.rfind("The move stopped part way. Nothing was lost: each folder is whole in the old "
                                   "folder or in the new one.",
                                   0),
              0U)
        << lastBox().text;
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(origin / "Commentaries" / "mhc.mod"), "commentary");
    EXPECT_EQ(readFile(blocker), "the user's own");
}

} // namespace

namespace {

const std::string kNotMoved = "The modules were not moved: nothing was copied or deleted.";

// Where nothing was changed, whatever stopped the move, the box says so.
TEST_F(RenameMessages, aFirstRenameThatFailsSaysNothingWasMoved)
{
    installModules(origin);
    startProgram();
    const fs::path blocker = destination / "Bibles" / "mine.txt";
    // Where the first renamed folder goes, just before its rename.
    rig.services.makeObserver = writesAt(platform::progress::MovePhase::Renaming, 0, blocker, "the user's own");
    moveConfirmed();
    ASSERT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(lastBox().text.rfind(kNotMoved, 0), 0U) << lastBox().text;
    EXPECT_EQ(snapshot(origin), before);
}

TEST_F(RenameMessages, aLockThatCannotBeMadeSaysNothingWasMoved)
{
    installModules(origin);
    startProgram();
    rig.services.lockFails = true;
    moveConfirmed();
    ASSERT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(lastBox().text.rfind(kNotMoved, 0), 0U) << lastBox().text;
    EXPECT_TRUE(contains(lastBox().text, "there is no lock folder")) << lastBox().text;
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_FALSE(fs::exists(destination));
}

// Old notes that lead to a folder move with the folders, over the new
// folder's own notes, which are kept aside first: not before a refusal, which
// then writes nothing at all.
TEST_F(MoveMessages, notesKeptAsideOnlyOnceTheCopyWillWrite)
{
    installModules(origin);
    writeFile(temp / "jottings" / "page.txt", "a folder of jottings");
    fs::remove(origin / "tlnotes.txt");
    fs::create_directory_symlink(temp / "jottings", origin / "tlnotes.txt");
    writeFile(destination / "tlnotes.txt", "notes of the new folder");
    startProgram();
    rig.services.whileShown = [this](const ShownBox &box) {
        if (box.title == "CONFIRM MOVE FILES")
            writeFile(destination / "Bibles", "a file where a folder goes");
    };
    moveConfirmed();
    ASSERT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(lastBox().text.rfind(kNotMoved, 0), 0U) << lastBox().text;
    const auto entries = fs::directory_iterator(destination);
    EXPECT_EQ(std::distance(fs::begin(entries), fs::end(entries)), 2)
        << "the notes and the file put there; nothing kept aside";
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "notes of the new folder");
}

} // namespace
