// The confirmation's "Show Details": what the move will do, line by line, and
// it must be what the move then does: no claim of a reason that is not the
// one, of a file kept that is not kept, or of a way of moving that the move
// refuses before it starts.

#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/move/FileSystemObject.h"
#include "platform/move/Move.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace testing_support;
using platform::Answer;

namespace {

// The modules the descriptions below count: 16 + 3000 bytes of Bibles.
void installModulesToDescribe(const fs::path &origin)
{
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Bibles" / "web" / "web.mod", std::string(3000, 'w'));
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(origin / "readme.txt", "stays at the top level");
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

using Confirmation = MoveFixture;

// --- What the confirmation shows -------------------------------------------------

struct DescribeCase {
    const char *name;
    bool otherFileSystem;
    bool withNotes;
};

class DescribeTest : public MoveFixture, public ::testing::WithParamInterface<DescribeCase> {};

TEST_P(DescribeTest, listsFoldersNotesTotalSpaceWayAndReplacedItems)
{
    const DescribeCase &c = GetParam();
    if (c.otherFileSystem) {
        placeNewFolderElsewhere();
        if (IsSkipped())
            return;
    }
    installModulesToDescribe(origin);
    fs::create_symlink("kjv.mod", origin / "Bibles" / "current.mod");
    if (!c.withNotes)
        fs::remove(origin / "tlnotes.txt");
    writeFile(destination / "Bibles" / "kjv.mod", "an older copy");
    writeFile(destination / "tlnotes.txt", "older notes");
    writeFile(destination / "Maps" / "world.map", "untouched");
    const auto arrived = snapshot(destination);
    rememberOrigin();

    platform::progress::SilentObserver quiet;
    const std::string notesFrom = (origin / "tlnotes.txt").string();
    const std::string notesTo = (destination / "tlnotes.txt").string();
    const auto lines = linesOf(
        platform::move::moveDetails({(origin / "*.*").string(), destination.string(), notesFrom, notesTo}, quiet)
            .details);

    const std::string how = !c.withNotes        ? "How: by copying. The notes file is missing"
                            : c.otherFileSystem ? "How: by copying, then deleting the old folders"
                                                : "How: by renaming.";
    // Most important first: how, what is kept and replaced, then what moves
    // and the room for it.
    ASSERT_EQ(lines.size(), c.withNotes ? 10U : 9U) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind(how, 0), 0U) << lines[0];
    // The new folder's own notes differ from the moved ones, so they are kept
    // under a new name; without the notes file to move, they stay as they are.
    const std::size_t replaced = c.withNotes ? 2 : 1;
    if (c.withNotes) {
        EXPECT_EQ(lines[1], "Kept under a new name beside the moved notes: " + notesTo);
    }
    EXPECT_EQ(lines[replaced], "Replaced in the new folder (1):");
    EXPECT_EQ(lines[replaced + 1], "  " + (destination / "Bibles" / "kjv.mod").string());
    const std::size_t folders0 = replaced + 2;
    EXPECT_EQ(lines[folders0], "Folders to move into " + destination.string() + ":");
    // The files and folders the progress window counts, the notes file apart.
    EXPECT_EQ(lines[folders0 + 1], "  Bibles: 3 files in 2 folders, 2.95 KiB")
        << "two files and a link, 16 + 3000 bytes; the folder and one inside it";
    EXPECT_EQ(lines[folders0 + 2], "  Commentaries: 1 file in 1 folder, 10 bytes");
    EXPECT_EQ(lines[folders0 + 3],
              c.withNotes ? "Notes file: " + notesFrom + ", 8 bytes" : "Notes file: " + notesFrom + " is missing");
    EXPECT_EQ(lines[folders0 + 4], c.withNotes ? "Total: 4 files in 3 folders and the notes file, 2.96 KiB"
                                               : "Total: 4 files in 3 folders, 2.96 KiB");
    const std::string &space = lines[folders0 + 5];
    EXPECT_EQ(space.rfind("Free space where the new folder goes: ", 0), 0U) << space;
    EXPECT_NE(space.back(), ' ');
    EXPECT_EQ(snapshot(origin), before) << "describing changes nothing";
    EXPECT_EQ(snapshot(destination), arrived);
}

INSTANTIATE_TEST_SUITE_P(Cases, DescribeTest,
                         ::testing::Values(DescribeCase{"sameFileSystem", false, true},
                                           DescribeCase{"otherFileSystem", true, true},
                                           DescribeCase{"notesMissing", false, false}),
                         CaseName());

TEST_F(Confirmation, carriesTheDescriptionAndKeepsItsText)
{
    installModulesToDescribe(origin);
    startProgram();
    rig.services.answers = {Answer::Yes, Answer::No};
    rig.logic.update();

    const ShownBox &question = rig.services.boxes[1];
    EXPECT_EQ(question.title, "CONFIRM MOVE FILES");
    EXPECT_EQ(question.style, platform::yesNoBox(platform::Icon::Question, Answer::No));
    EXPECT_EQ(question.text, "Warning you are about to MOVE all files from\r\n" + origin.string() + "/*.*\r\nTo " +
                                 destination.string() + "/\r\nARE YOU SURE?");
    platform::progress::SilentObserver quiet;
    EXPECT_EQ(question.details,
              platform::move::moveDetails({origin.string() + "/*.*", destination.string() + "/",
                                           origin.string() + "/tlnotes.txt", destination.string() + "/tlnotes.txt"},
                                          quiet)
                  .details);
    EXPECT_NE(question.details.find("How: by renaming."), std::string::npos) << question.details;
}

TEST_F(Confirmation, isAskedEvenWhenTheMoveCannotBeDescribed)
{
    installModulesToDescribe(origin);
    fs::permissions(origin / "Bibles", fs::perms::none);
    startProgram();
    {
        WithoutPermissionOverride noOverride;
        if (!noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE here, so root reads every folder";
        rig.services.answers = {Answer::Yes, Answer::No};
        rig.logic.update();
    }

    const ShownBox &question = rig.services.boxes[1];
    EXPECT_EQ(question.title, "CONFIRM MOVE FILES");
    EXPECT_EQ(question.details.rfind("What the move would do could not be worked out:\n", 0), 0U) << question.details;
    EXPECT_NE(question.details.find("Bibles"), std::string::npos) << question.details;
    EXPECT_EQ(lastBox().text, "You must manually relocate all files yourslef to \r\n" + destination.string() + "/");
}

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
        EXPECT_EQ(rig.services.boxes.size(), 2U) << "the refusal is told, not asked";
        EXPECT_EQ(lastBox().text.rfind("The modules were not moved: nothing was copied or deleted.", 0), 0U)
            << lastBox().text;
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

    EXPECT_EQ(lastBox().title, "MOVE ERROR") << lastBox().details;
    EXPECT_EQ(snapshot(origin), before) << "the move stopped before it changed anything";
    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "MOVE ERROR"}))
        << "the refusal is told, not asked";
    EXPECT_EQ(lastBox().text.rfind("The modules were not moved: nothing was copied or deleted.", 0), 0U)
        << lastBox().text;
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
