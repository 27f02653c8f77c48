#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/FileSystemObject.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <linux/fs.h>

using namespace testing_support;
namespace box = platform::box;

namespace {

void makeModules(const fs::path &origin)
{
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Bibles" / "web" / "web.mod", std::string(200000, 'w') /* large enough for several progress reports */);
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / ".hidden" / "state", "dot folders move too");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(origin / "readme.txt", "stays at the top level");
}

using Move = MoveFixture;
using FileSystemObject = MoveFixture;
using MoveEitherWay = MoveBothWays;
using MoveFault = MoveBothWays;

TEST_P(MoveEitherWay, movesSubfoldersAndNotesLeavesOtherTopLevelFiles)
{
    destination = newPlace() / "disk" / "new";
    makeModules(origin);
    fs::permissions(origin / "Commentaries" / "mhc.mod", fs::perms(0640));
    const auto stamp = fs::last_write_time(origin / "Bibles" / "kjv.mod") - std::chrono::hours(48);
    fs::last_write_time(origin / "Bibles" / "kjv.mod", stamp);
    const auto kjv = platform::files::stampOf(origin / "Bibles" / "kjv.mod");
    const auto notes = platform::files::stampOf(origin / "tlnotes.txt");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", "Folder Copy"}));
    EXPECT_EQ(lastBox().text, "Copy Complete! All files copied and folders created.");
    EXPECT_EQ(lastBox().style, box::Information);
    EXPECT_EQ(rig.services.boxes[1].text, "Warning you are about to MOVE all files from\r\n" + origin.string() +
                                              "/*.*\r\nTo " + destination.string() + "/\r\nARE YOU SURE?");
    EXPECT_EQ(rig.services.boxes[1].style, box::Question | box::YesNo | box::DefaultButton2);

    EXPECT_EQ(snapshot(origin), (std::map<std::string, std::string>{{"readme.txt", "stays at the top level"}}));
    auto expected = before;
    expected.erase("readme.txt");
    EXPECT_EQ(snapshot(destination), expected);
    EXPECT_EQ(fs::status(destination / "Commentaries" / "mhc.mod").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::last_write_time(destination / "Bibles" / "kjv.mod"), stamp);
    EXPECT_EQ(rig.logic.state().OriginPath, destination.string() + "/");
    EXPECT_EQ(sameFile(destination / "Bibles" / "kjv.mod", kjv), renames()) << "renamed, not copied, on one volume";
    EXPECT_EQ(sameFile(destination / "tlnotes.txt", notes), renames());
}

TEST_P(MoveEitherWay, withoutNotesFileCopiesFoldersButDeletesNothing)
{
    makeModules(origin);
    fs::remove(origin / "tlnotes.txt");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(lastBox().style, box::Critical);
    EXPECT_EQ(lastBox().text, "There was a file copy error. \r\nSome files may not have been copied.\r\n"
                              "Suggest you try to use Windows Explorer to copy manually");
    EXPECT_NE(lastBox().details.find("tlnotes.txt"), std::string::npos) << lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(rig.logic.state().OriginPath, destination.string() + "/");
}

TEST_F(Move, answeringNoChangesNoFile)
{
    makeModules(origin);

    startProgram((temp / "new/").string());
    rig.services.answers = {box::Yes, box::No};
    rig.logic.update();

    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", ""}));
    EXPECT_EQ(lastBox().text, "You must manually relocate all files yourslef to \r\n" + (temp / "new/").string());
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_FALSE(fs::exists(temp / "new"));
    EXPECT_EQ(rig.logic.state().OriginPath, rig.logic.state().ChosenPath);
}

// The old folder, spelled so that no string comparison would see it, or a
// folder inside it, or one that holds it.
struct OverlapCase {
    const char *name;
    const char *destination; // relative to the temporary folder; the old folder is "old"
};

class OverlapTest : public MoveFixture, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlapTest, failsBeforeCopyingOrDeletingAnything)
{
    makeModules(origin);
    fs::create_directory_symlink(origin, temp / "alias");
    const auto whole = snapshot(temp.path());

    startProgram((temp.path() / GetParam().destination).string());
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(snapshot(temp.path()), whole);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlapTest,
                         ::testing::Values(OverlapCase{"sameFolder", "old/"},
                                           OverlapCase{"sameWithoutSeparator", "old"},
                                           OverlapCase{"sameThroughDotDot", "old/Bibles/../"},
                                           OverlapCase{"sameWithDoubledSeparators", "old//"},
                                           OverlapCase{"sameThroughLink", "alias/"},
                                           OverlapCase{"newInsideOld", "old/Bibles/inner/"},
                                           OverlapCase{"newInsideOldNotYetThere", "old/brand/new/"},
                                           OverlapCase{"newInsideOldThroughLink", "alias/Commentaries/"},
                                           OverlapCase{"oldInsideNew", "./"}),
                         CaseName());

TEST_P(MoveEitherWay, originTypedWithoutSeparatorLeavesSiblingFoldersAlone)
{
    origin = temp / "New";
    destination = newPlace() / "dest";
    makeModules(origin);
    writeFile(temp / "News" / "keep.txt", "not a module");
    writeFile(temp / "Newer" / "tlnotes.txt", "not these notes");
    const auto siblings = snapshot(temp / "News");

    startProgram(origin.string()); // typed without the trailing separator
    rig.services.answers = {box::No};
    rig.logic.update();
    ASSERT_EQ(rig.logic.state().OriginPath, origin.string());

    rig.controls.txt = destination.string() + "/";
    moveConfirmed();

    EXPECT_NE(rig.services.boxes[rig.services.boxes.size() - 2].text.find(origin.string() + "/*.*"),
              std::string::npos);
    EXPECT_EQ(lastBox().title, "Folder Copy");
    EXPECT_EQ(snapshot(temp / "News"), siblings);
    EXPECT_EQ(readFile(temp / "Newer" / "tlnotes.txt"), "not these notes");
    EXPECT_TRUE(fs::exists(origin)) << "the old folder itself is not deleted";
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    EXPECT_FALSE(fs::exists(destination / "News"));
}

struct TypedCase {
    const char *name;
    const char *typed;
};

class RelativeDestinationTest : public MoveFixture, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(RelativeDestinationTest, touchesNothing)
{
    const char *typed = GetParam().typed;
    makeModules(origin);
    startProgram(typed);
    moveConfirmed();
    EXPECT_EQ(lastBox().title, "MOVE ERROR") << typed;
    EXPECT_EQ(snapshot(origin), before) << typed;
    EXPECT_FALSE(fs::exists(fs::current_path() / "Mods")) << typed;
}

INSTANTIATE_TEST_SUITE_P(Cases, RelativeDestinationTest,
                         ::testing::Values(TypedCase{"empty", ""}, TypedCase{"relative", "Mods"},
                                           TypedCase{"relativeWithSeparator", "Mods/"}),
                         CaseName());

TEST_P(MoveEitherWay, linksAreMovedAsLinksAndNeverFollowed)
{
    makeModules(origin);
    writeFile(temp / "elsewhere" / "big", "outside the module folder");
    fs::create_directory_symlink(temp / "elsewhere", origin / "Bibles" / "link-out");
    fs::create_directory_symlink("..", origin / "Bibles" / "loop");
    fs::create_symlink("kjv.mod", origin / "Bibles" / "current.mod");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_TRUE(fs::is_symlink(destination / "Bibles" / "link-out"));
    EXPECT_EQ(fs::read_symlink(destination / "Bibles" / "loop"), "..");
    EXPECT_EQ(fs::read_symlink(destination / "Bibles" / "current.mod"), "kjv.mod");
    EXPECT_EQ(readFile(temp / "elsewhere" / "big"), "outside the module folder");
}

TEST_P(MoveEitherWay, fileWhereFolderWouldGoFailsBeforeCopying)
{
    makeModules(origin);
    writeFile(destination / "Commentaries", "a file, not a folder");
    const auto old = snapshot(temp.path());
    const auto arrived = snapshot(newPlace());

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("Commentaries"), std::string::npos);
    EXPECT_EQ(snapshot(temp.path()), old);
    EXPECT_EQ(snapshot(newPlace()), arrived);
}

TEST_P(MoveEitherWay, existingFilesAreReplacedAndOthersMerged)
{
    makeModules(origin);
    writeFile(destination / "Bibles" / "kjv.mod", "an older copy, much longer than the new one");
    writeFile(destination / "Bibles" / "only-here.mod", "already installed here");
    writeFile(destination / "Bibles" / "web" / "notes.txt", "merged one level down");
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

// --- Faults: each phase of the move fails once; nothing may be lost ---------

// A rename reads nothing: an unreadable file moves like any other.
TEST_P(MoveFault, unreadableFileFailsTheCopyAndNothingIsDeleted)
{
    makeModules(origin);
    fs::permissions(origin / "Commentaries" / "mhc.mod", fs::perms::none);

    startProgram();
    {
        WithoutPermissionOverride noOverride;
        if (!noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE here, so root reads every file";
        moveConfirmed();
    }

    if (renames()) {
        EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
        EXPECT_EQ(fs::status(destination / "Commentaries" / "mhc.mod").permissions(), fs::perms::none);
        expectNothingLost(before, origin, destination);
        return;
    }
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("mhc.mod"), std::string::npos) << lastBox().details;
    EXPECT_NE(lastBox().details.find("Permission denied"), std::string::npos) << lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
    for (const auto &entry : fs::recursive_directory_iterator(destination))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

// A rename writes nothing, so a limit on writing does not touch it.
TEST_P(MoveFault, writeThatFailsHalfWayLeavesTheOldCopyWhole)
{
    makeModules(origin);
    writeFile(origin / "Bibles" / "huge.mod", std::string(3 << 20, 'h'));
    writeFile(destination / "Bibles" / "huge.mod", "the copy already installed");

    startProgram();
    {
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.active());
        moveConfirmed();
    }

    if (renames()) {
        EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
        EXPECT_EQ(readFile(destination / "Bibles" / "huge.mod"), before.at("Bibles/huge.mod"));
        expectNothingLost(before, origin, destination);
        return;
    }
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(readFile(destination / "Bibles" / "huge.mod"), "the copy already installed");
    for (const auto &entry : fs::recursive_directory_iterator(destination))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

TEST_F(Move, fullDiskFailsAtOnce)
{
    const fs::path volume = temp / "small";
    destination = volume / "new";
    fs::create_directory(volume);
    makeModules(origin);
    writeFile(origin / "Bibles" / "big.mod", std::string(2 << 20, 'b'));
    const std::string refused = mountSmallVolume(volume.string(), "1m");
    if (!refused.empty())
        GTEST_SKIP() << "no small volume for a full disk: " << refused;

    startProgram();
    moveConfirmed();
    const auto arrived = snapshot(volume);
    ::umount2(volume.c_str(), MNT_DETACH);

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("free"), std::string::npos) << lastBox().details;
    EXPECT_TRUE(arrived.empty()) << "nothing is copied when it cannot all fit";
    EXPECT_EQ(snapshot(origin), before);
}

// Renaming needs no write access to the item itself: a read-only item moves,
// and stays read-only. Deleting it without force is refused.
TEST_P(MoveFault, readOnlyItemStopsTheDeleteBeforeItRemovesAnything)
{
    makeModules(origin);
    fs::permissions(origin / "Bibles" / "web" / "web.mod", fs::perms(0444));

    startProgram();
    moveConfirmed();

    if (renames()) {
        EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
        EXPECT_EQ(fs::status(destination / "Bibles" / "web" / "web.mod").permissions(), fs::perms(0444));
        EXPECT_FALSE(fs::exists(origin / "Bibles"));
        expectNothingLost(before, origin, destination);
        return;
    }
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("web.mod"), std::string::npos) << lastBox().details;
    auto foldersBefore = before;
    foldersBefore.erase("tlnotes.txt"); // moved before the folders are deleted
    auto left = snapshot(origin);
    EXPECT_EQ(left, foldersBefore) << "every old subfolder is still whole";
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    expectNothingLost(before, origin, destination);
}

// A locked item must stay where it is: on one volume too the move copies,
// and then refuses to delete.
TEST_P(MoveFault, immutableItemStopsTheDeleteEvenForRoot)
{
    makeModules(origin);
    const fs::path locked = origin / "Commentaries" / "mhc.mod";
    const int fd = ::open(locked.c_str(), O_RDONLY);
    int flags = 0;
    const bool flagged = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!flagged) {
        if (fd >= 0)
            ::close(fd);
        GTEST_SKIP() << "this file system or user cannot mark a file immutable";
    }

    startProgram();
    moveConfirmed();

    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    auto foldersBefore = before;
    foldersBefore.erase("tlnotes.txt");
    EXPECT_EQ(snapshot(origin), foldersBefore);
    expectNothingLost(before, origin, destination);
}

struct ChangeCase {
    const char *name;
    bool add; // a new file, or new contents for one that was copied
};

class ChangeAfterCopyTest : public MoveFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeAfterCopyTest, fileThatAppearsAfterTheCopyIsNotDeleted)
{
    const char *change = GetParam().name;
    const bool add = GetParam().add;
    const auto elsewhere = otherFileSystemTemp(); // on one volume nothing is copied
    if (elsewhere == nullptr)
        GTEST_SKIP() << "no second file system here for the new folder";
    destination = elsewhere->path() / "new";
    makeModules(origin);
    startProgram();
    // Between the folder copy and the folder delete, the companion writes.
    rig.services.beforeCopyFile = [&](const std::string &, const std::string &) {
        if (add)
            writeFile(origin / "Bibles" / "new.mod", "downloaded during the move");
        else
            writeFile(origin / "Bibles" / "kjv.mod", "In the beginning was the Word");
    };
    moveConfirmed();
    const auto now = snapshot(origin);

    EXPECT_EQ(lastBox().title, "MOVE ERROR") << change;
    EXPECT_EQ(now.count("Bibles/kjv.mod"), 1U) << change;
    EXPECT_EQ(now.count("Commentaries/mhc.mod"), 1U) << change << ": nothing at all was deleted";
    if (add)
        EXPECT_EQ(now.at("Bibles/new.mod"), "downloaded during the move");
    else
        EXPECT_EQ(now.at("Bibles/kjv.mod"), "In the beginning was the Word");
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeAfterCopyTest,
                         ::testing::Values(ChangeCase{"added", true}, ChangeCase{"changed", false}), CaseName());

class CancelAfter : public platform::CopyObserver {
public:
    explicit CancelAfter(int calls) : left_(calls) {}
    bool progress(const platform::CopyProgress &) override { return --left_ > 0; }

private:
    int left_;
};

TEST_P(MoveEitherWay, cancelStopsTheCopyAndDeletesNothing)
{
    makeModules(origin);
    startProgram();
    rig.services.makeObserver = [] { return std::make_unique<CancelAfter>(2); };

    moveConfirmed();

    EXPECT_EQ(lastBox().title, "");
    EXPECT_EQ(lastBox().text, "The move was cancelled. Nothing was deleted from\r\n" + origin.string() +
                                  "/\r\nFolders copied before you cancelled are in\r\n" + destination.string() + "/");
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(rig.logic.state().OriginPath, destination.string() + "/");
}

INSTANTIATE_TEST_SUITE_P(Ways, MoveEitherWay, ::testing::Values(Way::Rename, Way::Copy), wayName);
INSTANTIATE_TEST_SUITE_P(Ways, MoveFault, ::testing::Values(Way::Rename, Way::Copy), wayName);

// --- The folder object on its own ---------------------------------------------

TEST_F(FileSystemObject, deleteRemovesOnlyWhatThisObjectCopied)
{
    makeModules(origin);
    rememberOrigin();
    platform::FileSystemObject stranger;
    EXPECT_THROW(stranger.DeleteFolder((origin / "*.*").string(), false), platform::Failure);
    EXPECT_EQ(snapshot(origin), before);
}

TEST_F(FileSystemObject, patternMatchingNothingCopiesNothingAndCreatesTheDestination)
{
    writeFile(origin / "tlnotes.txt", "notes alone");
    platform::FileSystemObject folders;
    folders.CopyFolder((origin / "*.*").string(), (temp / "a" / "b").string(), true);
    EXPECT_TRUE(fs::is_directory(temp / "a" / "b"));
    EXPECT_TRUE(fs::is_empty(temp / "a" / "b"));
}

TEST_F(FileSystemObject, reportsProgressUpToTheTotals)
{
    struct Recorder : platform::CopyObserver {
        platform::CopyProgress last;
        bool finishedCalled = false;
        bool progress(const platform::CopyProgress &p) override
        {
            EXPECT_LE(p.bytesDone, p.bytesTotal);
            last = p;
            return true;
        }
        void finished() override { finishedCalled = true; }
    };
    makeModules(origin);
    auto recorder = std::make_unique<Recorder>();
    Recorder *seen = recorder.get();
    platform::FileSystemObject folders(std::move(recorder));
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    EXPECT_EQ(seen->last.filesDone, 4U);
    EXPECT_EQ(seen->last.filesTotal, 4U);
    EXPECT_EQ(seen->last.bytesDone, seen->last.bytesTotal);
    EXPECT_EQ(seen->last.bytesTotal, 16U + 200000U + 10U + 20U);
    EXPECT_FALSE(seen->finishedCalled) << "the move goes on: the delete comes next";
    folders.DeleteFolder((origin / "*.*").string(), false);
    EXPECT_TRUE(seen->finishedCalled);
}

TEST_F(FileSystemObject, longDeleteKeepsTellingTheObserverFromTheCallingThread)
{
    struct Counter : platform::CopyObserver {
        std::vector<platform::CopyProgress> deletes;
        std::vector<std::thread::id> threads;
        bool progress(const platform::CopyProgress &p) override
        {
            if (p.phase == platform::MovePhase::Deleting) {
                EXPECT_LE(p.filesDone, p.filesTotal);
                deletes.push_back(p);
            }
            threads.push_back(std::this_thread::get_id());
            return true;
        }
    };
    for (int i = 0; i < 200; ++i)
        writeFile(origin / "Bibles" / ("chapter-" + std::to_string(i)), "verse");
    auto counter = std::make_unique<Counter>();
    Counter *seen = counter.get();
    platform::FileSystemObject folders(std::move(counter));
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    EXPECT_TRUE(seen->deletes.empty());
    folders.DeleteFolder((origin / "*.*").string(), false);

    ASSERT_GE(seen->deletes.size(), 2U);
    EXPECT_EQ(seen->deletes.front().filesDone, 0U);
    EXPECT_EQ(seen->deletes.back().filesDone, 201U);
    EXPECT_EQ(seen->deletes.back().filesTotal, 201U);
    for (const std::thread::id thread : seen->threads)
        EXPECT_EQ(thread, std::this_thread::get_id()) << "a window may only be painted from its own thread";
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
}

// Files are removed several at once: one that cannot be removed stops the
// others, and the delete fails with it, having lost nothing.
TEST_F(FileSystemObject, removalThatFailsStopsTheDeleteAndLosesNothing)
{
    for (int i = 0; i < 50; ++i) {
        writeFile(origin / "Bibles" / ("chapter-" + std::to_string(i)), "verse " + std::to_string(i));
        writeFile(origin / "Maps" / ("map-" + std::to_string(i)), "map " + std::to_string(i));
    }
    rememberOrigin();
    platform::FileSystemObject folders;
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    fs::permissions(origin / "Maps", fs::perms(0555));
    {
        WithoutPermissionOverride noOverride;
        if (!noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE here, so root removes every file";
        try {
            folders.DeleteFolder((origin / "*.*").string(), false);
            ADD_FAILURE() << "a file in a read-only folder was removed";
        } catch (const platform::Failure &failure) {
            EXPECT_NE(failure.details().find("Maps"), std::string::npos) << failure.details();
        }
    }
    fs::permissions(origin / "Maps", fs::perms(0755));
    EXPECT_EQ(snapshot(origin / "Maps").size(), 50U);
    expectNothingLost(before, origin, destination);
}

TEST(Wildcard, matchesLikeTheFolderPatterns)
{
    struct Case {
        const char *pattern;
        const char *name;
        bool matches;
    };
    for (const Case &c : {Case{"*.*", "Bibles", true}, Case{"*.*", "a.b", true}, Case{"*.*", ".hidden", true},
                          Case{"*", "x", true}, Case{"Bib*", "Bibles", true}, Case{"Bib*", "Maps", false},
                          Case{"?aps", "Maps", true}, Case{"?aps", "Mapss", false}, Case{"*.mod", "a.mod", true},
                          Case{"*.mod", "a.mod.bak", false}, Case{"a*b*c", "aXbYc", true},
                          Case{"a*b*c", "aXbY", false}})
        EXPECT_EQ(platform::wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

} // namespace
