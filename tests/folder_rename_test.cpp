// The move within one file system, where it renames: the faults a rename meets
// that a copy does not, merges, late arrivals, a late cancel.

#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/move/Move.h"
#include "platform/move/Notes.h"
#include "platform/move/Renames.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace testing_support;
using platform::Answer;

namespace {

void makeModules(const fs::path &origin)
{
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Bibles" / "web" / "web.mod", std::string(3000, 'w'));
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(origin / "readme.txt", "stays at the top level");
}

using Rename = MoveFixture;
using FolderObject = MoveFixture;

// The move from `origin` to `destination` as it runs once the look before the
// question found it renaming: the folders renamed, the notes left in place.
bool moveByRenaming(const fs::path &origin, const fs::path &destination, platform::progress::MoveObserver &observer)
{
    return platform::move::moveByRenaming(
        platform::move::resolve({(origin / "*.*").string(), destination.string(), (origin / "tlnotes.txt").string(),
                                 (destination / "tlnotes.txt").string()}),
        observer);
}

// --- Permissions a rename needs ------------------------------------------------------

struct PermissionCase {
    const char *name;
    const char *locked;    // made read-only and unsearchable for others, relative to the temporary folder
    const char *newFolder; // relative to the temporary folder
    bool merge;            // the new folder has the subfolders already
};

class RenamePermissionTest : public MoveFixture, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(RenamePermissionTest, refusesBeforeTheFirstRename)
{
    const PermissionCase &c = GetParam();
    destination = temp / c.newFolder;
    makeModules(origin);
    if (c.merge)
        writeFile(destination / "Commentaries" / "only-here.mod", "installed here");
    const auto arrived = snapshot(destination);
    fs::create_directories(temp / c.locked);
    fs::permissions(temp / c.locked, fs::perms(0555));

    startProgram();
    {
        WithoutPermissionOverride noOverride;
        if (!noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE here, so root may change every folder";
        moveConfirmed();
    }
    fs::permissions(temp / c.locked, fs::perms(0755));

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find((temp / c.locked).string()), std::string::npos) << lastBox().details;
    EXPECT_EQ(snapshot(origin), before) << "nothing was moved";
    EXPECT_EQ(snapshot(destination), arrived);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenamePermissionTest,
                         ::testing::Values(PermissionCase{"oldFolder", "old", "new", false},
                                           // A folder renamed into another one rewrites its link to its parent.
                                           PermissionCase{"subfolderMovingToAnotherParent", "old/Commentaries", "new",
                                                          false},
                                           PermissionCase{"subfolderMergedItemByItem", "old/Commentaries", "new", true},
                                           PermissionCase{"newFolderParent", "parent", "parent/new", false}),
                         CaseName());

// --- Mount points -----------------------------------------------------------------

struct MountCase {
    const char *name;
    bool bindSameVolume; // else a tmpfs: another volume
};

class RenameMountTest : public MoveFixture, public ::testing::WithParamInterface<MountCase> {};

// A subfolder that is a mount point cannot be renamed: whatever the move
// does instead, nothing is lost and the mounted folder stays where it is.
TEST_P(RenameMountTest, subfolderThatIsAMountPointLosesNothing)
{
    makeModules(origin);
    writeFile(origin / "Alpha" / "first.mod", "renamed before the mount point is reached");
    const fs::path mounted = origin / "Bibles";
    const fs::path aside = temp / "aside";
    fs::rename(mounted, aside);
    fs::create_directory(mounted);
    const std::string refused = mountSmallVolume(mounted.string(), "4m");
    if (!refused.empty()) {
        fs::remove(mounted);
        fs::rename(aside, mounted);
        GTEST_SKIP() << "no private mount here: " << refused;
    }
    if (GetParam().bindSameVolume) {
        ::umount2(mounted.c_str(), MNT_DETACH);
        ASSERT_EQ(::mount(aside.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr), 0);
    } else {
        fs::copy(aside, mounted, fs::copy_options::recursive);
    }

    startProgram();
    moveConfirmed();
    const auto left = snapshot(origin);
    const bool stillMounted = ::umount2(mounted.c_str(), MNT_DETACH) == 0;

    EXPECT_EQ(lastBox().title, "MOVE ERROR") << lastBox().details;
    EXPECT_TRUE(stillMounted) << "the mount point stayed in the old folder";
    for (const auto &[name, content] : before) {
        const bool inOld = left.count(name) != 0 && left.at(name) == content;
        const bool inNew = fs::exists(destination / name) && readFile(destination / name) == content;
        EXPECT_TRUE(inOld || inNew) << name << " was lost";
    }
    if (!fs::exists(origin / "Alpha")) {
        EXPECT_NE(lastBox().details.find("Moved to the new folder: " + (destination / "Alpha").string()),
                  std::string::npos)
            << lastBox().details;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenameMountTest,
                         ::testing::Values(MountCase{"otherVolume", false}, MountCase{"sameVolumeBound", true}),
                         CaseName());

// The two folders on one device but under different mounts: the first rename
// says so, nothing has moved yet, and the move copies instead.
TEST_F(Rename, differentMountsOfOneVolumeFallBackToTheCopy)
{
    makeModules(origin);
    const fs::path root = temp / "bound";
    fs::create_directories(root);
    destination = root / "new";
    const std::string refused = privateMounts();
    if (!refused.empty())
        GTEST_SKIP() << "no private mount here: " << refused;
    if (::mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mount refused";
    const auto kjv = platform::os::stampOf(origin / "Bibles" / "kjv.mod");

    startProgram();
    moveConfirmed();
    const auto arrived = snapshot(destination);
    ::umount2(root.c_str(), MNT_DETACH);

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    auto expected = before;
    expected.erase("readme.txt");
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(snapshot(origin), (std::map<std::string, std::string>{{"readme.txt", "stays at the top level"}}));
    EXPECT_FALSE(sameFile(destination / "Bibles" / "kjv.mod", kjv)) << "copied, not renamed";
}

// --- Stopping part way --------------------------------------------------------------

// Something else puts an item where the second folder is about to go: that
// rename fails rather than replace it, and the move stops saying what moved.
TEST_F(FolderObject, renameThatFindsItsPlaceTakenStopsAndSaysWhatMoved)
{
    struct Intruder : platform::progress::MoveObserver {
        fs::path in;
        fs::path at;
        bool progress(const platform::progress::MoveProgress &p) override
        {
            if (p.phase == platform::progress::MovePhase::Renaming && p.folder == in.string() && !fs::exists(at))
                writeFile(at, "someone else's");
            return true;
        }
    };
    makeModules(origin);
    rememberOrigin();
    Intruder intruder;
    intruder.in = origin / "Commentaries";
    intruder.at = destination / "Commentaries";

    try {
        moveByRenaming(origin, destination, intruder);
        FAIL() << "the rename replaced what it found";
    } catch (const platform::facts::Failure &failure) {
        const std::string details = platform::facts::failureText(std::current_exception());
        EXPECT_NE(details.find("Moved to the new folder: " + (destination / "Bibles").string() + "\r\n"),
                  std::string::npos)
            << details;
        EXPECT_NE(details.find("Still in the old folder: " + (origin / "Commentaries").string() + "\r\n"),
                  std::string::npos)
            << details;
    }
    EXPECT_EQ(readFile(destination / "Commentaries"), "someone else's");
    expectNothingLost(before, origin, destination);
    EXPECT_EQ(snapshot(origin / "Commentaries").size(), 1U);
}

TEST_F(FolderObject, differentFileSystemsMoveNothingAndSaySo)
{
    placeNewFolderElsewhere();
    if (IsSkipped())
        return;
    makeModules(origin);
    rememberOrigin();
    platform::progress::SilentObserver quiet;
    EXPECT_FALSE(moveByRenaming(origin, destination, quiet));
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_FALSE(fs::exists(destination));
}

// --- The notes file ------------------------------------------------------------------

TEST_F(FolderObject, moveFileRenamesReplacingAndFailsWithoutASource)
{
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(destination / "tlnotes.txt", "older notes");
    const auto notes = platform::os::stampOf(origin / "tlnotes.txt");
    using platform::move::fileOrLinkAt;

    EXPECT_TRUE(fileOrLinkAt(origin / "tlnotes.txt"));
    platform::move::moveNotes((origin / "tlnotes.txt").string(), (destination / "tlnotes.txt").string());
    EXPECT_TRUE(sameFile(destination / "tlnotes.txt", notes));
    EXPECT_FALSE(fileOrLinkAt(origin / "tlnotes.txt"));
    EXPECT_THROW(platform::move::moveNotes((origin / "tlnotes.txt").string(), (destination / "x.txt").string()),
                 platform::facts::Failure);
    EXPECT_FALSE(fileOrLinkAt(destination)) << "a folder is not a file";
    fs::create_symlink("nowhere", origin / "dangling");
    EXPECT_TRUE(fileOrLinkAt(origin / "dangling")) << "a link counts, followed or not";
}

// --- What the move must not lose or hide --------------------------------------------

struct LateArrivalCase {
    const char *name;
    const char *late; // relative to the old folder, written once the renames start
    bool merge;       // the new folder already has Commentaries, so it is merged item by item
};

class LateArrivalTest : public MoveFixture, public ::testing::WithParamInterface<LateArrivalCase> {};

// A module written into the old folder while the renames run was never
// planned: it stays behind, which is safe only if the move then says it did
// not move everything.
TEST_P(LateArrivalTest, isMovedOrTheMoveSaysItWasNot)
{
    struct Writer : platform::progress::MoveObserver {
        fs::path at;
        bool progress(const platform::progress::MoveProgress &p) override
        {
            if (p.phase == platform::progress::MovePhase::Renaming && !fs::exists(at))
                writeFile(at, "installed during the move");
            return true;
        }
    };
    const LateArrivalCase &c = GetParam();
    makeModules(origin);
    if (c.merge)
        writeFile(destination / "Commentaries" / "only-here.mod", "installed here");
    rig.services.makeObserver = [this, &c] {
        auto writer = std::make_unique<Writer>();
        writer->at = origin / c.late;
        return writer;
    };

    startProgram();
    moveConfirmed();

    ASSERT_TRUE(fs::exists(origin / c.late) || fs::exists(destination / c.late)) << "the late file was lost";
    if (fs::exists(origin / c.late)) {
        EXPECT_EQ(lastBox().title, "MOVE ERROR") << "left " << c.late << " behind yet said: " << lastBox().text;
        EXPECT_EQ(lastBox().details.find("Everything was moved"), std::string::npos) << lastBox().details;
    }
    expectNothingLost(before, origin, destination);
}

INSTANTIATE_TEST_SUITE_P(Cases, LateArrivalTest,
                         ::testing::Values(LateArrivalCase{"newModuleFolder", "Zodiac/late.mod", false},
                                           LateArrivalCase{"fileInAMergedFolder", "Commentaries/late.mod", true}),
                         CaseName());

struct NotesCannotFollowCase {
    const char *name;
    bool newNotesIsAFolder;
    bool othersNotesInStickyOldFolder; // run without the power to override owners
};

class NotesCannotFollowTest : public MoveFixture, public ::testing::WithParamInterface<NotesCannotFollowCase> {};

// The notes go last; if they cannot go at all, that must be known before the
// first folder moves, or the move ends split with the notes left behind.
TEST_P(NotesCannotFollowTest, isRefusedBeforeAnyFolderMoves)
{
    const NotesCannotFollowCase &c = GetParam();
    if (c.othersNotesInStickyOldFolder && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give the notes to another user for this test";
    makeModules(origin);
    if (c.newNotesIsAFolder)
        writeFile(destination / "tlnotes.txt" / "inside.txt", "a folder where the notes go");
    if (c.othersNotesInStickyOldFolder) {
        ASSERT_EQ(::chown(origin.c_str(), 65533, 65533), 0);
        fs::permissions(origin, fs::perms(01777));
        ASSERT_EQ(::chown((origin / "tlnotes.txt").c_str(), 65534, 65534), 0);
    }
    const auto arrived = snapshot(destination);

    startProgram();
    {
        WithoutPermissionOverride noOverride;
        if (c.othersNotesInStickyOldFolder && !noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_FOWNER here, so root may rename anyone's notes";
        moveConfirmed();
    }

    EXPECT_EQ(lastBox().title, "MOVE ERROR") << lastBox().details;
    EXPECT_EQ(snapshot(origin), before) << "folders moved although the notes could not follow";
    EXPECT_EQ(snapshot(destination), arrived);
    expectNothingLost(before, origin, destination);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotesCannotFollowTest,
                         ::testing::Values(NotesCannotFollowCase{"newNotesIsAFolder", true, false},
                                           NotesCannotFollowCase{"othersNotesInStickyOldFolder", false, true}),
                         CaseName());

// --- What a rename takes from each folder --------------------------------------------

// A folder renamed whole leaves the folders inside it untouched, so a
// read-only one among them moves with it, and stays read-only.
TEST_F(Rename, readOnlyFolderInsideAMovedFolderMovesWithIt)
{
    makeModules(origin);
    fs::permissions(origin / "Bibles" / "web", fs::perms(0555));

    startProgram();
    {
        WithoutPermissionOverride noOverride;
        if (!noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE here, so permissions do not apply";
        moveConfirmed();
    }

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(fs::status(destination / "Bibles" / "web").permissions(), fs::perms(0555));
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
    fs::permissions(destination / "Bibles" / "web", fs::perms(0755));
    expectNothingLost(before, origin, destination);
}

// A sticky folder of the new folder lets only owners replace what it holds:
// that is known before the first rename, not half way through.
TEST_F(Rename, stickyNewFolderHoldingAnotherUsersFileRefusesBeforeTheFirstRename)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give folders to other users for this test";
    makeModules(origin);
    writeFile(origin / "Alpha" / "first.mod", "would be renamed first");
    writeFile(destination / "Bibles" / "kjv.mod", "another user's copy");
    ASSERT_EQ(::chown((destination / "Bibles").c_str(), 65533, 65533), 0);
    fs::permissions(destination / "Bibles", fs::perms(01777));
    ASSERT_EQ(::chown((destination / "Bibles" / "kjv.mod").c_str(), 65534, 65534), 0);
    const auto arrived = snapshot(destination);

    startProgram();
    {
        WithoutPermissionOverride noOverride;
        if (!noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_FOWNER here, so root may replace anyone's file";
        moveConfirmed();
    }

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find((destination / "Bibles").string()), std::string::npos) << lastBox().details;
    EXPECT_EQ(snapshot(origin), before) << "nothing was moved";
    EXPECT_EQ(snapshot(destination), arrived);
}

// A folder of the new folder that is another volume cannot take renames: the
// move copies instead, from the start.
TEST_F(Rename, volumeMountedInTheNewFolderIsCopiedInto)
{
    makeModules(origin);
    writeFile(origin / "Alpha" / "first.mod", "would be renamed first");
    fs::create_directories(destination / "Bibles");
    const std::string refused = mountSmallVolume((destination / "Bibles").string(), "4m");
    if (!refused.empty())
        GTEST_SKIP() << "no private mount here: " << refused;

    startProgram();
    moveConfirmed();
    const std::string title = lastBox().title;
    const std::string details = lastBox().details;
    const std::string arrived = fs::exists(destination / "Bibles" / "kjv.mod")
                                    ? readFile(destination / "Bibles" / "kjv.mod")
                                    : std::string("(missing)");
    const auto left = snapshot(origin);
    ::umount2((destination / "Bibles").c_str(), MNT_DETACH);

    EXPECT_EQ(title, "Folder Copy") << details;
    EXPECT_EQ(arrived, "In the beginning");
    EXPECT_EQ(left, (std::map<std::string, std::string>{{"readme.txt", "stays at the top level"}}));
}

// --- Telling the window through a long look ------------------------------------------

// Every report, taken as often as the move offers one; cancels the report
// `cancelWhen` picks.
class Reports : public platform::progress::MoveObserver {
public:
    std::vector<platform::progress::MoveProgress> seen;
    int finishedCount = 0;
    std::size_t seenWhenFinished = 0;
    std::function<bool(const Reports &, const platform::progress::MoveProgress &)> cancelWhen;

    bool progress(const platform::progress::MoveProgress &p) override
    {
        seen.push_back(p);
        return !(cancelWhen && cancelWhen(*this, p));
    }
    void finished() override
    {
        ++finishedCount;
        seenWhenFinished = seen.size();
    }
    std::chrono::milliseconds pace() const override { return std::chrono::milliseconds(0); }
};

constexpr int kMergedFolders = 3;
constexpr int kFilesEach = 40;

// Folders the new folder already has, so each file is renamed on its own.
void makeMerge(const fs::path &origin, const fs::path &destination)
{
    for (int f = 0; f < kMergedFolders; ++f) {
        const fs::path folder = "module-" + std::to_string(f);
        for (int i = 0; i < kFilesEach; ++i)
            writeFile(origin / folder / ("part-" + std::to_string(i)), "new " + std::to_string(i));
        for (int i = 0; i < kFilesEach / 4; ++i)
            writeFile(destination / folder / ("part-" + std::to_string(i)), "old " + std::to_string(i));
    }
    writeFile(origin / "tlnotes.txt", "my notes");
}

bool isLooking(const platform::progress::MoveProgress &p)
{
    return p.phase == platform::progress::MovePhase::Preparing;
}

TEST_F(FolderObject, mergeKeepsReportingThroughItsLookBeforeTheFirstRename)
{
    makeMerge(origin, destination);
    rememberOrigin();
    Reports seen;

    ASSERT_TRUE(moveByRenaming(origin, destination, seen));

    const auto firstRename =
        std::find_if(seen.seen.begin(), seen.seen.end(), [](const platform::progress::MoveProgress &p) {
            return p.phase == platform::progress::MovePhase::Renaming;
        });
    ASSERT_NE(firstRename, seen.seen.end());
    EXPECT_TRUE(std::all_of(seen.seen.begin(), firstRename, isLooking)) << "cancellable up to the first rename";
    // Reading the four folders gives a handful; the rest come from the look at
    // each item of the merge.
    EXPECT_GE(std::count_if(seen.seen.begin(), firstRename, isLooking), kMergedFolders * kFilesEach);
    EXPECT_EQ(firstRename->filesTotal, static_cast<std::uint64_t>(kMergedFolders * kFilesEach));
    // Removing the emptied old folders, after the last rename, keeps the window
    // told too, and counts each as a folder moved.
    const auto afterRenames =
        std::count_if(seen.seen.begin(), seen.seen.end(), [](const platform::progress::MoveProgress &p) {
            return p.phase == platform::progress::MovePhase::Renaming && p.filesTotal != 0 &&
                   p.filesDone == p.filesTotal;
        });
    EXPECT_GE(afterRenames, kMergedFolders);
    EXPECT_EQ(seen.seen.back().phase, platform::progress::MovePhase::Renaming);
    EXPECT_EQ(seen.seen.back().foldersDone, seen.seen.back().foldersTotal);
    EXPECT_GE(seen.seen.back().foldersTotal, static_cast<std::uint64_t>(kMergedFolders));
    expectNothingLost(before, origin, destination);
}

TEST_F(FolderObject, descriptionKeepsReportingAndStopsWhenCancelled)
{
    makeMerge(origin, destination);
    rememberOrigin();
    const auto arrived = snapshot(destination);
    const auto detailsFor = [this](platform::progress::MoveObserver &observer) {
        return platform::move::moveDetails({(origin / "*.*").string(), destination.string(),
                                            (origin / "tlnotes.txt").string(), (destination / "tlnotes.txt").string()},
                                           observer);
    };

    Reports seen;
    EXPECT_NE(detailsFor(seen).details.find("How: by renaming."), std::string::npos);
    EXPECT_GE(std::count_if(seen.seen.begin(), seen.seen.end(), isLooking), kMergedFolders * kFilesEach);
    EXPECT_TRUE(std::all_of(seen.seen.begin(), seen.seen.end(), isLooking));
    EXPECT_EQ(seen.finishedCount, 1) << "the window goes before the question";

    Reports cancelled;
    cancelled.cancelWhen = [](const Reports &r, const platform::progress::MoveProgress &) {
        return r.seen.size() == 50;
    };
    EXPECT_THROW(detailsFor(cancelled), platform::facts::Cancelled);
    EXPECT_EQ(cancelled.seen.size(), 50U) << "nothing reported after the cancel";
    EXPECT_EQ(cancelled.finishedCount, 1);
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(snapshot(destination), arrived);
}

// A cancel while the confirmation's details are worked out answers No; one
// after Yes, up to the first rename or delete, leaves the old folder whole.
struct LateCancelCase {
    const char *name;
    bool inTheDescription;
};

class LateCancelTest : public BothWays<EachWay<LateCancelCase>> {};

TEST_P(LateCancelTest, leavesTheOldFolderWhole)
{
    const Way way = this->way();
    const LateCancelCase &c = param();
    makeMerge(origin, destination);
    const auto arrived = snapshot(destination);
    startProgram();
    bool cancelSent = false;
    rig.services.makeObserver = [&] {
        auto reports = std::make_unique<Reports>();
        reports->cancelWhen = [&c, way, &cancelSent](const Reports &r, const platform::progress::MoveProgress &p) {
            const bool describing = r.finishedCount == 0;
            bool now = false;
            if (c.inTheDescription)
                now = describing && r.seen.size() == 60;
            else if (way == Way::Rename) // deep in the merge's look
                now = !describing && r.seen.size() - r.seenWhenFinished == 100;
            else // the look before the first delete, after the copy
                now = isLooking(p) &&
                      std::any_of(r.seen.begin(), r.seen.end(), [](const platform::progress::MoveProgress &s) {
                          return s.phase == platform::progress::MovePhase::Flushing;
                      });
            cancelSent = cancelSent || now;
            return now;
        };
        return reports;
    };
    rig.services.answers = {Answer::Yes, Answer::Yes};
    rig.logic.update();

    EXPECT_TRUE(cancelSent);
    EXPECT_EQ(snapshot(origin), before);
    if (c.inTheDescription) {
        EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", ""}));
        EXPECT_EQ(lastBox().text, "You must manually relocate all files yourslef to \r\n" + folderText(destination));
        EXPECT_EQ(snapshot(destination), arrived);
        rig.services.answers.clear(); // the second question was never asked
    } else {
        EXPECT_EQ(lastBox().title, "");
        EXPECT_EQ(lastBox().text.rfind("The move was cancelled. Nothing was deleted from\r\n" + folderText(origin) +
                                           "\r\nFolders copied before you cancelled are in\r\n" +
                                           folderText(destination) + "\r\n",
                                       0),
                  0U)
            << lastBox().text;
        if (way == Way::Rename) {
            EXPECT_EQ(snapshot(destination), arrived);
        }
    }
    EXPECT_EQ(rig.logic.state().OriginPath, folderText(destination));
}

INSTANTIATE_TEST_SUITE_P(Cases, LateCancelTest,
                         eachBothWays(LateCancelCase{"whileDescribing", true}, LateCancelCase{"afterYes", false}),
                         CaseAndWayName());

} // namespace
