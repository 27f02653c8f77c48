// What "Show Details" says before the move must be what the move then does:
// no claim of a reason that is not the one, of a file kept that is not kept,
// or of a way of moving that the move refuses before it starts.

#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/FileSystemObject.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class NotesRefusedTest : public MoveBothWays {};

// A folder where the notes go cannot be kept aside and cannot be replaced:
// the details must not promise it is kept under a new name, and where the
// move refuses before it changes anything (the rename way), they must say so.
TEST_P(NotesRefusedTest, folderWhereTheNotesGoIsNotPromisedKept)
{
    installModules(origin);
    writeFile(destination / "tlnotes.txt" / "mine.txt", "a folder of the user's own");

    startProgram();
    moveConfirmed();

    const ShownBox &question = rig.services.boxes[1];
    EXPECT_FALSE(contains(question.details, "Kept under a new name"))
        << "a folder is never kept aside, yet the details say so:\n"
        << question.details;
    EXPECT_EQ(lastBox().title, "MOVE ERROR") << lastBox().details;
    if (renames()) {
        EXPECT_EQ(snapshot(origin), before) << "the move stopped before it changed anything";
        EXPECT_EQ(question.details.rfind("The move will stop before it changes anything: ", 0), 0U)
            << "the move refuses the notes before anything moves, the details do not say so:\n"
            << question.details;
    }
    EXPECT_EQ(readFile(destination / "tlnotes.txt" / "mine.txt"), "a folder of the user's own");
    expectNothingLost(before, origin, destination);
}

// The old notes and the new folder's notes are one file under two names:
// the move refuses it before anything moves, and the details must say so
// rather than "How: by renaming".
TEST_P(NotesRefusedTest, notesThatAreTheNewFoldersOwnAreShownRefused)
{
    if (!renames())
        GTEST_SKIP() << "a second name of a file lies on its own file system";
    installModules(origin);
    fs::create_directories(destination);
    fs::create_hard_link(origin / "tlnotes.txt", destination / "tlnotes.txt");

    startProgram();
    moveConfirmed();

    const ShownBox &question = rig.services.boxes[1];
    EXPECT_EQ(lastBox().title, "MOVE ERROR") << lastBox().details;
    EXPECT_EQ(snapshot(origin), before) << "the move stopped before it changed anything";
    EXPECT_EQ(question.details.rfind("The move will stop before it changes anything: ", 0), 0U)
        << "the move refuses the notes before anything moves, the details do not say so:\n"
        << question.details;
}

INSTANTIATE_TEST_SUITE_P(Ways, NotesRefusedTest, ::testing::Values(Way::Rename, Way::Copy), wayName);

using CopyReason = MoveFixture;

// A bind mount inside the new folder makes the move copy. Another volume
// inside the old folder would have refused the move outright, so the details
// must not give that as the reason.
TEST_F(CopyReason, aMountInsideTheNewFolderIsNotBlamedOnTheOldFolder)
{
    installModules(origin);
    fs::create_directories(destination / "Bibles");
    fs::create_directories(temp / "elsewhere");
    if (const std::string refused = privateMounts(); !refused.empty())
        GTEST_SKIP() << "no private mount here: " << refused;
    const ScopedMount bound((temp / "elsewhere").string(), (destination / "Bibles").string());
    if (!bound.mounted())
        GTEST_SKIP() << "bind mount refused";

    startProgram();
    moveConfirmed();

    const ShownBox &question = rig.services.boxes[1];
    EXPECT_TRUE(contains(question.details, "How: by copying")) << question.details;
    EXPECT_FALSE(contains(question.details, "mounted inside the old folder"))
        << "nothing is mounted inside the old folder:\n"
        << question.details;
    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
}

} // namespace
