// The move does what the user agreed to, no more and no less: folders that
// hold the user's own things are never emptied, a move that cannot be made is
// told rather than asked, what the confirmation described still holds at Yes,
// and a move that starts finishes or stops before its first delete.

#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/move/Guarded.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

const std::string kNotMoved = "The modules were not moved: nothing was copied or deleted.";

// --- An old folder that holds the user's own things --------------------------

// The old folder and the user's things around it; an arrange may point the
// old folder elsewhere.
struct GuardedScene {
    fs::path temp;
    fs::path origin;
    std::vector<platform::os::GuardedFolder> programFolders;
    std::vector<std::shared_ptr<void>> held; // variables set while the move runs
};

// The arrange returns what the refusal must name.
struct GuardedCase {
    const char *name;
    std::function<std::string(GuardedScene &)> arrange;
};

class GuardedOriginTest : public MoveFixture, public ::testing::WithParamInterface<GuardedCase> {};

TEST_P(GuardedOriginTest, isRefusedBeforeTheQuestionAndNothingMoves)
{
    installModules(origin);
    writeFile(origin / ".config" / "Corvantheline.ini", "[Module_Path]\n");
    GuardedScene scene{temp.path(), origin, {}, {}};
    const std::string named = GetParam().arrange(scene);
    origin = scene.origin;
    rig.services.ownFolders = scene.programFolders;
    const auto whole = snapshot(temp.path());
    startProgram();
    moveConfirmed();

    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "MOVE ERROR"}))
        << "refused without asking";
    EXPECT_EQ(lastBox().text.rfind(kNotMoved, 0), 0U) << lastBox().text;
    EXPECT_TRUE(contains(lastBox().text, named)) << lastBox().text;
    EXPECT_EQ(snapshot(temp.path()), whole) << "nothing at all changed";
    EXPECT_EQ(rig.logic.state().OriginPath, folderText(destination)) << "as after every move";
}

INSTANTIATE_TEST_SUITE_P(
    Table, GuardedOriginTest,
    ::testing::Values(GuardedCase{"isTheHomeFolder",
                                  [](GuardedScene &f) {
                                      f.held.push_back(std::make_shared<ScopedVariable>("HOME", f.origin.string()));
                                      return std::string("The old folder is your home folder");
                                  }},
                      GuardedCase{"holdsTheHomeFolder",
                                  [](GuardedScene &f) {
                                      fs::create_directories(f.origin / "Users" / "me");
                                      f.held.push_back(std::make_shared<ScopedVariable>(
                                          "HOME", (f.origin / "Users" / "me").string()));
                                      return std::string("The old folder holds your home folder");
                                  }},
                      // A link to the home folder is the home folder.
                      GuardedCase{"leadsToTheHomeFolder",
                                  [](GuardedScene &f) {
                                      const fs::path home = f.origin;
                                      f.origin = f.temp / "alias";
                                      fs::create_directory_symlink(home, f.origin);
                                      f.held.push_back(std::make_shared<ScopedVariable>("HOME", home.string()));
                                      return std::string("The old folder is your home folder");
                                  }},
                      // A home reached through a link in the old folder is held by it.
                      GuardedCase{"holdsALinkToTheHomeFolder",
                                  [](GuardedScene &f) {
                                      fs::create_directories(f.temp / "data" / "me");
                                      fs::create_directory_symlink(f.temp / "data" / "me", f.origin / "me");
                                      f.held.push_back(
                                          std::make_shared<ScopedVariable>("HOME", (f.origin / "me").string()));
                                      return std::string("The old folder holds your home folder");
                                  }},
                      GuardedCase{"isTheSettingsFolder",
                                  [](GuardedScene &f) {
                                      f.programFolders = {{f.origin, "the folder of the settings file"}};
                                      return std::string("The old folder is the folder of the settings file");
                                  }},
                      GuardedCase{"holdsTheLockFolder",
                                  [](GuardedScene &f) {
                                      fs::create_directories(f.origin / "run");
                                      f.programFolders = {{f.origin / "run", "the folder of this program's locks"}};
                                      return std::string("The old folder holds the folder of this program's locks");
                                  }},
                      GuardedCase{"isASystemFolder",
                                  [](GuardedScene &f) {
                                      f.origin = "/etc";
                                      return std::string("The old folder is the system folder /etc");
                                  }}),
    CaseName());

// The root holds every system folder (looked at without a walk of the whole
// disk, which the program never makes before refusing it).
TEST(GuardedOrigin, theRootHoldsTheSystemFolders)
{
    const platform::move::ResolvedMove root =
        platform::move::resolve({"/*.*", "/tmp/new/", "/tlnotes.txt", "/tmp/new/tlnotes.txt"});
    try {
        platform::move::refuseGuardedOrigin(root, platform::os::userAndSystemFolders());
        ADD_FAILURE() << "the root was not refused";
    } catch (const platform::facts::Failure &failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("The old folder holds ", 0), 0U) << failure.what();
        EXPECT_EQ(failure.reason(), "inside the old folder");
    }
}

// A guarded folder elsewhere guards nothing here: a module folder inside the
// home folder moves as ever.
TEST_F(MoveFixture, aModuleFolderInsideTheHomeFolderMoves)
{
    installModules(origin);
    const ScopedVariable home("HOME", temp.path().string());
    rig.services.ownFolders = {{temp.path() / ".config", "the folder of the settings file"}};
    fs::create_directories(temp.path() / ".config");
    startProgram();
    moveConfirmed();
    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().text;
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
}

// --- A move that cannot be made is told, not asked ----------------------------

struct ToldCase {
    const char *name;
    // Sets the scene and returns what is typed as the new folder.
    std::function<std::string(const fs::path &origin, const fs::path &destination)> arrange;
    const char *reason; // in the box's own text
};

class ToldNotAskedTest : public BothWays<EachWay<ToldCase>> {};

TEST_P(ToldNotAskedTest, inOneMoveErrorBoxWithTheReason)
{
    installModules(origin);
    const std::string typed = param().arrange(origin, destination);
    const auto whole = snapshot(temp.path());
    const auto arrived = snapshot(newPlace());
    startProgram(typed);
    moveConfirmed();

    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "MOVE ERROR"}));
    EXPECT_EQ(lastBox().style, platform::okBox(platform::Icon::Critical));
    EXPECT_EQ(lastBox().text.rfind(kNotMoved, 0), 0U) << lastBox().text;
    EXPECT_TRUE(contains(lastBox().text, param().reason)) << lastBox().text;
    EXPECT_FALSE(contains(lastBox().text, "no permission")) << "not the reason: " << lastBox().text;
    EXPECT_TRUE(contains(lastBox().text, "The module folder setting now names\r\n" + typed)) << lastBox().text;
    EXPECT_EQ(snapshot(temp.path()), whole);
    EXPECT_EQ(snapshot(newPlace()), arrived);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToldNotAskedTest,
    eachBothWays(ToldCase{"theSameFolder", [](const fs::path &origin, const fs::path &) { return origin.string(); },
                          "The new folder is the old folder"},
                 ToldCase{"aFolderInsideTheOld",
                          [](const fs::path &origin, const fs::path &) { return (origin / "Bibles" / "x").string(); },
                          "The new folder lies inside the old folder"},
                 ToldCase{"aFileTypedAsTheNewFolder",
                          [](const fs::path &, const fs::path &destination) {
                              writeFile(destination, "a file of the user's own");
                              return destination.string();
                          },
                          "The new folder is not a folder, so nothing was moved"},
                 ToldCase{"aFolderUnderAFile",
                          [](const fs::path &, const fs::path &destination) {
                              writeFile(destination, "a file of the user's own");
                              return (destination / "Modules").string();
                          },
                          "The new folder cannot be made inside a file"},
                 ToldCase{"aRelativePath", [](const fs::path &, const fs::path &) { return std::string("Mods/"); },
                          "The folder to move to is not a full path"},
                 ToldCase{"aFolderInTheWay",
                          [](const fs::path &, const fs::path &destination) {
                              writeFile(destination / "Bibles", "a file where a folder goes");
                              return destination.string();
                          },
                          "A file in the new folder has the name of a folder to copy"}),
    CaseAndWayName());

// --- What the confirmation described still holds at Yes ----------------------

struct PromiseCase {
    const char *name;
    bool notesAtFirst;
    void (*whileAsked)(const fs::path &origin); // while CONFIRM MOVE FILES is open
};

class PromiseTest : public BothWays<EachWay<PromiseCase>> {};

TEST_P(PromiseTest, brokenWhileTheQuestionIsOpenMovesNothing)
{
    installModules(origin);
    if (!param().notesAtFirst)
        fs::remove(origin / "tlnotes.txt");
    startProgram();
    rig.services.whileShown = [this](const ShownBox &box) {
        if (box.title == "CONFIRM MOVE FILES")
            param().whileAsked(origin);
    };
    moveConfirmed();

    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", "MOVE ERROR"}));
    EXPECT_EQ(lastBox().text.rfind("The folders changed while the question was open, so nothing was moved.", 0), 0U)
        << lastBox().text;
    EXPECT_TRUE(contains(lastBox().text, "All the modules are still in\r\n" + folderText(origin))) << lastBox().text;
    EXPECT_TRUE(contains(lastBox().text, "The module folder setting now names\r\n" + folderText(destination)))
        << lastBox().text;
    EXPECT_EQ(readFile(origin / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(origin / "Commentaries" / "mhc.mod"), "commentary");
    EXPECT_FALSE(fs::exists(destination)) << "nothing was copied or moved";
}

INSTANTIATE_TEST_SUITE_P(Table, PromiseTest,
                         eachBothWays(
                             // Described: the move stops after the copy and deletes nothing.
                             PromiseCase{"notesSavedMeanwhile", false,
                                         [](const fs::path &origin) {
                                             writeFile(origin / "tlnotes.txt", "saved by the companion");
                                         }},
                             // Described: the old folders go once copied or renamed.
                             PromiseCase{"notesTakenAwayMeanwhile", true,
                                         [](const fs::path &origin) { fs::remove(origin / "tlnotes.txt"); }}),
                         CaseAndWayName());

// What the details described still holds at Yes, so the move goes ahead as
// described: without the notes file, it copies and deletes nothing.
TEST_F(MoveFixture, aPromiseStillTrueGoesAhead)
{
    installModules(origin);
    fs::remove(origin / "tlnotes.txt");
    startProgram();
    moveConfirmed();
    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", "MOVE ERROR"}));
    EXPECT_EQ(lastBox().text.rfind("Every folder was copied to\r\n" + folderText(destination) +
                                       "\r\nbut nothing was deleted from\r\n" + folderText(origin),
                                   0),
              0U)
        << lastBox().text;
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(origin / "Bibles" / "kjv.mod"), "In the beginning");
}

// --- A notes file with a second name among the modules -----------------------

class NotesWithASecondNameTest : public MoveBothWays {};

TEST_P(NotesWithASecondNameTest, moveToTheEnd)
{
    installModules(origin);
    fs::create_hard_link(origin / "tlnotes.txt", origin / "Bibles" / "notes-backup.txt");
    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().text << "\n" << lastBox().details;
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    EXPECT_EQ(readFile(destination / "Bibles" / "notes-backup.txt"), "my notes");
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_FALSE(fs::exists(origin / "tlnotes.txt"));
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
    EXPECT_FALSE(fs::exists(origin / "Commentaries"));
}

INSTANTIATE_TEST_SUITE_P(Ways, NotesWithASecondNameTest, ::testing::Values(Way::Rename, Way::Copy), wayName);

// --- A merge after a cancelled move ------------------------------------------

// Cancels the copy once it has copied `files` files.
class CancelAfterFiles : public platform::progress::MoveObserver {
public:
    explicit CancelAfterFiles(std::uint64_t files) : files_(files) {}
    bool progress(const platform::progress::MoveProgress &progress) override
    {
        return !described_ || progress.phase != platform::progress::MovePhase::Copying || progress.filesDone < files_;
    }
    void finished() override { described_ = true; }

private:
    std::uint64_t files_;
    bool described_ = false;
};

using MergeAfterCancel = CopyingMove;

TEST_F(MergeAfterCancel, countsTheCopiesAlreadyThereAndListsOnlyWhatDiffers)
{
    for (int i = 0; i < 30; ++i)
        writeFile(origin / "Bibles" / ("book" + std::to_string(100 + i) + ".mod"), "verse " + std::to_string(i));
    writeFile(origin / "tlnotes.txt", "my notes");
    startProgram();
    rig.services.makeObserver = [] { return std::make_unique<CancelAfterFiles>(10); };
    moveConfirmed();
    ASSERT_TRUE(contains(lastBox().text, "The move was cancelled")) << lastBox().text;
    ASSERT_TRUE(fs::exists(destination / "Bibles" / "book100.mod"));
    // The same size and time, other bytes.
    writeFile(destination / "Bibles" / "book100.mod", "verse X");
    fs::last_write_time(destination / "Bibles" / "book100.mod", fs::last_write_time(origin / "Bibles" / "book100.mod"));

    rig.services.makeObserver = nullptr;
    rig.services.boxes.clear();
    startProgram();
    rig.services.answers = {platform::Answer::Yes, platform::Answer::No};
    rig.logic.update();

    const std::string &details = rig.services.boxes.at(1).details;
    std::size_t copied = 0;
    for (int i = 1; i < 30; ++i)
        copied += fs::exists(destination / "Bibles" / ("book" + std::to_string(100 + i) + ".mod")) ? 1U : 0U;
    ASSERT_GT(copied, 0U);
    EXPECT_TRUE(contains(details, "Already in the new folder with the same contents: " + std::to_string(copied) +
                                      (copied == 1 ? " file\n" : " files\n")))
        << details;
    EXPECT_TRUE(contains(details, "Replaced in the new folder (1):\n  " +
                                      (destination / "Bibles" / "book100.mod").string() + "\n"))
        << "a file that differs is still listed: " << details;
}

} // namespace
