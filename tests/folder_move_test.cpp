#include "support/Faults.h"
#include "support/SelectorRig.h"
#include "support/TempTree.h"

#include "platform/FileSystemObject.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <linux/fs.h>

using namespace testing_support;
using platform::Answer;
using platform::Icon;
using platform::okBox;
using platform::yesNoBox;

namespace {

// A started program whose module folder is `origin` (which exists), with the
// new folder typed into the text box, ready for Update.
struct MoveRig {
    explicit MoveRig(const fs::path &origin, const std::string &typed) : rig(Flavour::Posix)
    {
        rig.services.settings[settingKey()] = origin.string() + "/";
        rig.controls.folders = {origin.string()};
        rig.start();
        rig.services.boxes.clear();
        rig.controls.txt = typed;
    }

    // Update, answered Yes twice (move, and are you sure).
    void moveConfirmed()
    {
        rig.services.answers = {Answer::Yes, Answer::Yes};
        rig.logic.update();
    }

    const ShownBox &lastBox() const { return rig.services.boxes.back(); }

    SelectorRig rig;
};

void makeModules(const fs::path &origin)
{
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Bibles" / "web" / "web.mod", std::string(200000, 'w') /* large enough for several progress reports */);
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / ".hidden" / "state", "dot folders move too");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(origin / "readme.txt", "stays at the top level");
}

TEST(Move, movesSubfoldersAndNotesLeavesOtherTopLevelFiles)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    const fs::path destination = temp / "disk" / "new";
    makeModules(origin);
    fs::permissions(origin / "Commentaries" / "mhc.mod", fs::perms(0640));
    const auto stamp = fs::last_write_time(origin / "Bibles" / "kjv.mod") - std::chrono::hours(48);
    fs::last_write_time(origin / "Bibles" / "kjv.mod", stamp);
    const auto before = snapshot(origin);

    MoveRig move(origin, destination.string() + "/");
    move.moveConfirmed();

    EXPECT_EQ(move.rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", "Folder Copy"}));
    EXPECT_EQ(move.lastBox().text, "Copy Complete! All files copied and folders created.");
    EXPECT_EQ(move.lastBox().style, okBox(Icon::Information));
    EXPECT_EQ(move.rig.services.boxes[1].text, "Warning you are about to MOVE all files from\r\n" + origin.string() +
                                                   "/*.*\r\nTo " + destination.string() + "/\r\nARE YOU SURE?");
    EXPECT_EQ(move.rig.services.boxes[1].style, yesNoBox(Icon::Question, Answer::No));

    EXPECT_EQ(snapshot(origin), (std::map<std::string, std::string>{{"readme.txt", "stays at the top level"}}));
    auto expected = before;
    expected.erase("readme.txt");
    EXPECT_EQ(snapshot(destination), expected);
    EXPECT_EQ(fs::status(destination / "Commentaries" / "mhc.mod").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::last_write_time(destination / "Bibles" / "kjv.mod"), stamp);
    EXPECT_EQ(move.rig.logic.state().OriginPath, destination.string() + "/");
}

TEST(Move, withoutNotesFileCopiesFoldersButDeletesNothing)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    const fs::path destination = temp / "new";
    makeModules(origin);
    fs::remove(origin / "tlnotes.txt");
    const auto before = snapshot(origin);

    MoveRig move(origin, destination.string() + "/");
    move.moveConfirmed();

    EXPECT_EQ(move.lastBox().title, "MOVE ERROR");
    EXPECT_EQ(move.lastBox().style, okBox(Icon::Critical));
    EXPECT_EQ(move.lastBox().text, "There was a file copy error. \r\nSome files may not have been copied.\r\n"
                                   "Suggest you try to use Windows Explorer to copy manually");
    EXPECT_NE(move.lastBox().details.find("tlnotes.txt"), std::string::npos) << move.lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(move.rig.logic.state().OriginPath, destination.string() + "/");
}

TEST(Move, answeringNoChangesNoFile)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    makeModules(origin);
    const auto before = snapshot(origin);

    MoveRig move(origin, (temp / "new/").string());
    move.rig.services.answers = {Answer::Yes, Answer::No};
    move.rig.logic.update();

    EXPECT_EQ(move.rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", ""}));
    EXPECT_EQ(move.lastBox().text, "You must manually relocate all files yourslef to \r\n" + (temp / "new/").string());
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_FALSE(fs::exists(temp / "new"));
    EXPECT_EQ(move.rig.logic.state().OriginPath, move.rig.logic.state().ChosenPath);
}

// The old folder, spelled so that no string comparison would see it, or a
// folder inside it, or one that holds it.
struct OverlapCase {
    const char *name;
    const char *destination; // relative to the temporary folder; the old folder is "old"
};

class OverlapTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapTest, failsBeforeCopyingOrDeletingAnything)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    makeModules(origin);
    fs::create_directory_symlink(origin, temp / "alias");
    const auto before = snapshot(temp.path());

    MoveRig move(origin, (temp.path() / GetParam().destination).string());
    move.moveConfirmed();

    EXPECT_EQ(move.lastBox().title, "MOVE ERROR");
    EXPECT_EQ(snapshot(temp.path()), before);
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

TEST(Move, originTypedWithoutSeparatorLeavesSiblingFoldersAlone)
{
    TempDir temp;
    const fs::path origin = temp / "New";
    makeModules(origin);
    writeFile(temp / "News" / "keep.txt", "not a module");
    writeFile(temp / "Newer" / "tlnotes.txt", "not these notes");
    const auto siblings = snapshot(temp / "News");

    MoveRig move(origin, origin.string()); // typed without the trailing separator
    move.rig.services.answers = {Answer::No};
    move.rig.logic.update();
    ASSERT_EQ(move.rig.logic.state().OriginPath, origin.string());

    const fs::path destination = temp / "dest";
    move.rig.controls.txt = destination.string() + "/";
    move.moveConfirmed();

    EXPECT_NE(move.rig.services.boxes[move.rig.services.boxes.size() - 2].text.find(origin.string() + "/*.*"),
              std::string::npos);
    EXPECT_EQ(move.lastBox().title, "Folder Copy");
    EXPECT_EQ(snapshot(temp / "News"), siblings);
    EXPECT_EQ(readFile(temp / "Newer" / "tlnotes.txt"), "not these notes");
    EXPECT_TRUE(fs::exists(origin)) << "the old folder itself is not deleted";
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    EXPECT_FALSE(fs::exists(destination / "News"));
}

TEST(Move, relativeOrEmptyDestinationTouchesNothing)
{
    for (const char *typed : {"", "Mods", "Mods/"}) {
        TempDir temp;
        const fs::path origin = temp / "old";
        makeModules(origin);
        const auto before = snapshot(origin);
        MoveRig move(origin, typed);
        move.moveConfirmed();
        EXPECT_EQ(move.lastBox().title, "MOVE ERROR") << typed;
        EXPECT_EQ(snapshot(origin), before) << typed;
        EXPECT_FALSE(fs::exists(fs::current_path() / "Mods")) << typed;
    }
}

TEST(Move, linksAreCopiedAsLinksAndNeverFollowed)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    makeModules(origin);
    writeFile(temp / "elsewhere" / "big", "outside the module folder");
    fs::create_directory_symlink(temp / "elsewhere", origin / "Bibles" / "link-out");
    fs::create_directory_symlink("..", origin / "Bibles" / "loop");
    fs::create_symlink("kjv.mod", origin / "Bibles" / "current.mod");
    const fs::path destination = temp / "new";

    MoveRig move(origin, destination.string() + "/");
    move.moveConfirmed();

    EXPECT_EQ(move.lastBox().title, "Folder Copy") << move.lastBox().details;
    EXPECT_TRUE(fs::is_symlink(destination / "Bibles" / "link-out"));
    EXPECT_EQ(fs::read_symlink(destination / "Bibles" / "loop"), "..");
    EXPECT_EQ(fs::read_symlink(destination / "Bibles" / "current.mod"), "kjv.mod");
    EXPECT_EQ(readFile(temp / "elsewhere" / "big"), "outside the module folder");
}

TEST(Move, fileWhereFolderWouldGoFailsBeforeCopying)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    const fs::path destination = temp / "new";
    makeModules(origin);
    writeFile(destination / "Commentaries", "a file, not a folder");
    const auto before = snapshot(temp.path());

    MoveRig move(origin, destination.string() + "/");
    move.moveConfirmed();

    EXPECT_EQ(move.lastBox().title, "MOVE ERROR");
    EXPECT_NE(move.lastBox().details.find("Commentaries"), std::string::npos);
    EXPECT_EQ(snapshot(temp.path()), before);
}

TEST(Move, existingFilesAreReplacedAndOthersMerged)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    const fs::path destination = temp / "new";
    makeModules(origin);
    writeFile(destination / "Bibles" / "kjv.mod", "an older copy, much longer than the new one");
    writeFile(destination / "Bibles" / "only-here.mod", "already installed here");

    MoveRig move(origin, destination.string() + "/");
    move.moveConfirmed();

    EXPECT_EQ(move.lastBox().title, "Folder Copy");
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(destination / "Bibles" / "only-here.mod"), "already installed here");
}

// --- Faults: each phase of the move fails once; nothing may be lost ---------

TEST(MoveFault, unreadableFileFailsTheCopyAndNothingIsDeleted)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    const fs::path destination = temp / "new";
    makeModules(origin);
    fs::permissions(origin / "Commentaries" / "mhc.mod", fs::perms::none);
    const auto before = snapshot(origin);

    MoveRig move(origin, destination.string() + "/");
    {
        WithoutPermissionOverride noOverride;
        if (!noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE here, so root reads every file";
        move.moveConfirmed();
    }

    EXPECT_EQ(move.lastBox().title, "MOVE ERROR");
    EXPECT_NE(move.lastBox().details.find("mhc.mod"), std::string::npos) << move.lastBox().details;
    EXPECT_NE(move.lastBox().details.find("Permission denied"), std::string::npos) << move.lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
    for (const auto &entry : fs::recursive_directory_iterator(destination))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

TEST(MoveFault, writeThatFailsHalfWayLeavesTheOldCopyWhole)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    const fs::path destination = temp / "new";
    makeModules(origin);
    writeFile(origin / "Bibles" / "huge.mod", std::string(3 << 20, 'h'));
    writeFile(destination / "Bibles" / "huge.mod", "the copy already installed");
    const auto before = snapshot(origin);

    MoveRig move(origin, destination.string() + "/");
    {
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.active());
        move.moveConfirmed();
    }

    EXPECT_EQ(move.lastBox().title, "MOVE ERROR");
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(readFile(destination / "Bibles" / "huge.mod"), "the copy already installed");
    for (const auto &entry : fs::recursive_directory_iterator(destination))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

TEST(MoveFault, fullDiskFailsAtOnce)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    const fs::path volume = temp / "small";
    fs::create_directory(volume);
    makeModules(origin);
    writeFile(origin / "Bibles" / "big.mod", std::string(2 << 20, 'b'));
    const std::string refused = mountSmallVolume(volume.string(), "1m");
    if (!refused.empty())
        GTEST_SKIP() << "no small volume for a full disk: " << refused;
    const auto before = snapshot(origin);

    MoveRig move(origin, (volume / "new/").string());
    move.moveConfirmed();
    const auto arrived = snapshot(volume);
    ::umount2(volume.c_str(), MNT_DETACH);

    EXPECT_EQ(move.lastBox().title, "MOVE ERROR");
    EXPECT_NE(move.lastBox().details.find("free"), std::string::npos) << move.lastBox().details;
    EXPECT_TRUE(arrived.empty()) << "nothing is copied when it cannot all fit";
    EXPECT_EQ(snapshot(origin), before);
}

TEST(MoveFault, readOnlyItemStopsTheDeleteBeforeItRemovesAnything)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    const fs::path destination = temp / "new";
    makeModules(origin);
    fs::permissions(origin / "Bibles" / "web" / "web.mod", fs::perms(0444));
    const auto before = snapshot(origin);

    MoveRig move(origin, destination.string() + "/");
    move.moveConfirmed();

    EXPECT_EQ(move.lastBox().title, "MOVE ERROR");
    EXPECT_NE(move.lastBox().details.find("web.mod"), std::string::npos) << move.lastBox().details;
    auto foldersBefore = before;
    foldersBefore.erase("tlnotes.txt"); // moved before the folders are deleted
    auto left = snapshot(origin);
    EXPECT_EQ(left, foldersBefore) << "every old subfolder is still whole";
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    expectNothingLost(before, origin, destination);
}

TEST(MoveFault, immutableItemStopsTheDeleteEvenForRoot)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    const fs::path destination = temp / "new";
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
    const auto before = snapshot(origin);

    MoveRig move(origin, destination.string() + "/");
    move.moveConfirmed();

    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(move.lastBox().title, "MOVE ERROR");
    auto foldersBefore = before;
    foldersBefore.erase("tlnotes.txt");
    EXPECT_EQ(snapshot(origin), foldersBefore);
    expectNothingLost(before, origin, destination);
}

TEST(MoveFault, fileThatAppearsAfterTheCopyIsNotDeleted)
{
    for (const char *change : {"added", "changed"}) {
        TempDir temp;
        const fs::path origin = temp / "old";
        const fs::path destination = temp / "new";
        makeModules(origin);
        MoveRig move(origin, destination.string() + "/");
        const bool add = std::string(change) == "added";
        // Between the folder copy and the folder delete, the companion writes.
        move.rig.services.beforeCopyFile = [&](const std::string &, const std::string &) {
            if (add)
                writeFile(origin / "Bibles" / "new.mod", "downloaded during the move");
            else
                writeFile(origin / "Bibles" / "kjv.mod", "In the beginning was the Word");
        };
        move.moveConfirmed();
        const auto now = snapshot(origin);

        EXPECT_EQ(move.lastBox().title, "MOVE ERROR") << change;
        EXPECT_EQ(now.count("Bibles/kjv.mod"), 1U) << change;
        EXPECT_EQ(now.count("Commentaries/mhc.mod"), 1U) << change << ": nothing at all was deleted";
        if (add)
            EXPECT_EQ(now.at("Bibles/new.mod"), "downloaded during the move");
        else
            EXPECT_EQ(now.at("Bibles/kjv.mod"), "In the beginning was the Word");
    }
}

class CancelAfter : public platform::CopyObserver {
public:
    explicit CancelAfter(int calls) : left_(calls) {}
    bool progress(const platform::CopyProgress &) override { return --left_ > 0; }

private:
    int left_;
};

TEST(Move, cancelStopsTheCopyAndDeletesNothing)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    const fs::path destination = temp / "new";
    makeModules(origin);
    const auto before = snapshot(origin);
    MoveRig move(origin, destination.string() + "/");
    move.rig.services.makeObserver = [] { return std::make_unique<CancelAfter>(2); };

    move.moveConfirmed();

    EXPECT_EQ(move.lastBox().title, "");
    EXPECT_EQ(move.lastBox().text, "The move was cancelled. Nothing was deleted from\r\n" + origin.string() +
                                       "/\r\nFolders copied before you cancelled are in\r\n" + destination.string() +
                                       "/");
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(move.rig.logic.state().OriginPath, destination.string() + "/");
}

// --- The folder object on its own ---------------------------------------------

TEST(FileSystemObject, deleteRemovesOnlyWhatThisObjectCopied)
{
    TempDir temp;
    makeModules(temp / "old");
    const auto before = snapshot(temp / "old");
    platform::FileSystemObject stranger;
    EXPECT_THROW(stranger.DeleteFolder((temp / "old" / "*.*").string(), false), platform::Failure);
    EXPECT_EQ(snapshot(temp / "old"), before);
}

TEST(FileSystemObject, patternMatchingNothingCopiesNothingAndCreatesTheDestination)
{
    TempDir temp;
    writeFile(temp / "old" / "tlnotes.txt", "notes alone");
    platform::FileSystemObject folders;
    folders.CopyFolder((temp / "old" / "*.*").string(), (temp / "a" / "b").string(), true);
    EXPECT_TRUE(fs::is_directory(temp / "a" / "b"));
    EXPECT_TRUE(fs::is_empty(temp / "a" / "b"));
}

TEST(FileSystemObject, reportsProgressUpToTheTotals)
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
    TempDir temp;
    makeModules(temp / "old");
    auto recorder = std::make_unique<Recorder>();
    Recorder *seen = recorder.get();
    platform::FileSystemObject folders(std::move(recorder));
    folders.CopyFolder((temp / "old" / "*.*").string(), (temp / "new").string(), true);
    EXPECT_EQ(seen->last.filesDone, 4U);
    EXPECT_EQ(seen->last.filesTotal, 4U);
    EXPECT_EQ(seen->last.bytesDone, seen->last.bytesTotal);
    EXPECT_EQ(seen->last.bytesTotal, 16U + 200000U + 10U + 20U);
    EXPECT_TRUE(seen->finishedCalled);
}

TEST(FileSystemObject, longDeleteKeepsTellingTheObserver)
{
    struct Counter : platform::CopyObserver {
        int calls = 0;
        bool progress(const platform::CopyProgress &) override { return true; }
        void stillWorking() override { ++calls; }
    };
    TempDir temp;
    for (int i = 0; i < 200; ++i)
        writeFile(temp / "old" / "Bibles" / ("chapter-" + std::to_string(i)), "verse");
    auto counter = std::make_unique<Counter>();
    Counter *seen = counter.get();
    platform::FileSystemObject folders(std::move(counter));
    folders.CopyFolder((temp / "old" / "*.*").string(), (temp / "new").string(), true);
    EXPECT_EQ(seen->calls, 0);
    folders.DeleteFolder((temp / "old" / "*.*").string(), false);
    EXPECT_EQ(seen->calls, 201 / 64);
    EXPECT_FALSE(fs::exists(temp / "old" / "Bibles"));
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
