// Faults injected into the copy to another file system: a full volume, a file
// too large to write, an old file changed or added after its copy, a removal
// that fails part way. Nothing is deleted that was not copied as it is now,
// and a failed write names the copy.

#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/move/FileSystemObject.h"
#include "platform/move/Move.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>

using namespace testing_support;

namespace {

using Move = MoveFixture;
using FolderObject = MoveFixture;

// Gives `path` new contents of the same size and puts its times back, as
// `cp -p` or `touch -r` would: only the change time tells.
void rewriteKeepingSizeAndTimes(const fs::path &path, const std::string &content)
{
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    // The new contents must match the old length. Otherwise the size would give the change away
    // and the change time would not be put to the test.
    ASSERT_EQ(static_cast<std::size_t>(old.st_size), content.size());
    writeFile(path, content);
    const std::array<timespec, 2> times{old.st_atim, old.st_mtim};
    struct stat now {};
    // A file system with coarse change times may need a later tick to show it.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Setting the times also sets the change time to now, which no call can put back.
        // Repeating it gives a coarse clock the chance to tick: up to 1,000 tries a millisecond
        // apart, so about a second at least before giving up.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        if (now.st_ctim.tv_sec != old.st_ctim.tv_sec || now.st_ctim.tv_nsec != old.st_ctim.tv_nsec)
            break;
        ::usleep(1000);
    }
    // These checks prove the disguise: same file, same size, same modification time to the
    // nanosecond. The last one proves that the change time did move, without which the tests using
    // this helper would have nothing to detect.
    ASSERT_EQ(now.st_ino, old.st_ino);
    ASSERT_EQ(now.st_size, old.st_size);
    ASSERT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
    ASSERT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    ASSERT_FALSE(now.st_ctim.tv_sec == old.st_ctim.tv_sec && now.st_ctim.tv_nsec == old.st_ctim.tv_nsec);
}

// --- A full volume, a file too large ---------------------------------------------

TEST_F(Move, fullDiskFailsAtOnce)
{
    const fs::path volume = temp / "small";
    destination = volume / "new";
    fs::create_directory(volume);
    installEveryKindOfModule(origin);
    // 2 MiB for a volume of 1 MiB. The file sits in a subfolder, where the shortage is noticed
    // before anything is written; the next test puts the same load in the notes.
    writeFile(origin / "Bibles" / "big.mod", std::string(2 << 20, 'b'));
    const std::string refused = mountSmallVolume(volume.string(), "1m");
    if (!refused.empty())
        GTEST_SKIP() << "no small volume for a full disk: " << refused;

    startProgram();
    moveConfirmed();
    // Read while the volume is still mounted. After the unmount the path shows the empty folder
    // beneath it, and the check for an empty result would pass whatever had been copied.
    const auto arrived = snapshot(volume);
    ::umount2(volume.c_str(), MNT_DETACH);

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("free"), std::string::npos) << lastBox().details;
    EXPECT_TRUE(arrived.empty()) << "nothing is copied when it cannot all fit";
    EXPECT_EQ(snapshot(origin), before);
}

// Here the shortage is met while writing, after the folders were copied. The error has to point to
// the file that could not be written, because that is where the room is missing.
TEST_F(Move, fullVolumeNamesTheCopyNotTheOriginal)
{
    const fs::path volume = temp / "small";
    destination = volume / "new";
    fs::create_directory(volume);
    installEveryKindOfModule(origin);
    writeFile(origin / "tlnotes.txt", std::string(2 << 20, 'n')); // the folders fit, the notes do not
    const std::string refused = mountSmallVolume(volume.string(), "1m");
    if (!refused.empty())
        GTEST_SKIP() << "no small volume for a full disk: " << refused;

    startProgram();
    moveConfirmed();
    const std::string details = lastBox().details;
    ::umount2(volume.c_str(), MNT_DETACH);

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(details.find("could not be written"), std::string::npos) << details;
    // The path and the system's reason are matched as one string, so the reason has to stand
    // beside the copy's path and not elsewhere in the text.
    EXPECT_NE(details.find((destination / "tlnotes.txt").string() + ": No space left on device"), std::string::npos)
        << details;
    EXPECT_EQ(details.find((origin / "tlnotes.txt").string()), std::string::npos) << details;
    // The folders were already copied by then, yet none of the old ones may be gone: deleting
    // waits until the whole copy has succeeded.
    EXPECT_EQ(snapshot(origin), before);
}

TEST_F(CopyingMove, fileTooLargeToWriteNamesTheCopy)
{
    installEveryKindOfModule(origin);
    // 3 MiB against the limit of 1 MiB set below, so the write breaks off part way through this
    // file.
    writeFile(origin / "Bibles" / "huge.mod", std::string(3 << 20, 'h'));

    startProgram();
    {
        // Held in a block of its own so that the limit ends with the move and does not touch what
        // the test does afterwards.
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.active());
        moveConfirmed();
    }

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find((destination / "Bibles" / "huge.mod").string() + ": File too large"),
              std::string::npos)
        << lastBox().details;
    EXPECT_EQ(lastBox().details.find((origin / "Bibles" / "huge.mod").string()), std::string::npos)
        << lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
}

// --- Old files changed during the move ---------------------------------------------

struct ChangeCase {
    // Names the case and is also printed with a failed check.
    const char *name;
    bool add; // a new file, or new contents for one that was copied
};

class ChangeAfterCopyTest : public CopyingMove, public ::testing::WithParamInterface<ChangeCase> {};

// Both variants change the Bibles folder at a moment when its copy exists and its deletion has not
// begun. In either case the delete has to notice and stop before its first removal.
TEST_P(ChangeAfterCopyTest, fileThatAppearsAfterTheCopyIsNotDeleted)
{
    const char *change = GetParam().name;
    const bool add = GetParam().add;
    installEveryKindOfModule(origin);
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
    // Commentaries was not changed. Its survival shows that the check covers the whole of the old
    // folder before any part is removed, not one folder at a time.
    EXPECT_EQ(now.count("Commentaries/mhc.mod"), 1U) << change << ": nothing at all was deleted";
    if (add)
        EXPECT_EQ(now.at("Bibles/new.mod"), "downloaded during the move");
    else
        EXPECT_EQ(now.at("Bibles/kjv.mod"), "In the beginning was the Word");
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeAfterCopyTest,
                         ::testing::Values(ChangeCase{"added", true}, ChangeCase{"changed", false}), CaseName());

struct NotesChangeCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(const fs::path &notes);
    const char *after; // the old notes once changed
};

class NotesChangedDuringTheMoveTest : public CopyingMove, public ::testing::WithParamInterface<NotesChangeCase> {};

// The notes are copied and removed as a single file, apart from the folders. A change just after
// that copy must keep the notes and also stop the deletion of the folders that would follow.
TEST_P(NotesChangedDuringTheMoveTest, isNotDeletedAndNothingFurtherIs)
{
    installEveryKindOfModule(origin);
    startProgram();
    // Another program writes to the old notes just after they were copied.
    rig.services.afterCopyFile = [&](const std::string &, const std::string &) {
        GetParam().change(origin / "tlnotes.txt");
    };
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find((origin / "tlnotes.txt").string()), std::string::npos) << lastBox().details;
    EXPECT_EQ(readFile(origin / "tlnotes.txt"), GetParam().after) << "every line written is still there";
    // The copy holds what was read before the change, so both states of the notes exist
    // afterwards: the earlier one here, the later one in the old folder.
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    auto expected = before;
    expected["tlnotes.txt"] = GetParam().after;
    EXPECT_EQ(snapshot(origin), expected) << "no old subfolder was deleted";
    // Checked against the state before the change: "my notes" is no longer in the old folder, so
    // it has to be found in the new one.
    expectNothingLost(before, origin, destination);
}

// The first row grows the file, which its size reveals. The second swaps "my notes" for "MY
// NOTES", eight bytes each, and puts the times back, leaving the change time as the sign.
INSTANTIATE_TEST_SUITE_P(Cases, NotesChangedDuringTheMoveTest,
                         ::testing::Values(NotesChangeCase{"appended",
                                                           [](const fs::path &notes) {
                                                               std::ofstream(notes, std::ios::app)
                                                                   << "\na line written during the move";
                                                           },
                                                           "my notes\na line written during the move"},
                                           NotesChangeCase{"rewrittenKeepingSizeAndTimes",
                                                           [](const fs::path &notes) {
                                                               rewriteKeepingSizeAndTimes(notes, "MY NOTES");
                                                           },
                                                           "MY NOTES"}),
                         CaseName());

TEST_F(FolderObject, deleteRefusesAFileRewrittenKeepingItsSizeAndTimes)
{
    installEveryKindOfModule(origin);
    // No program is started in this test, so the old folder's state is recorded explicitly for the
    // comparison below.
    rememberOrigin();
    platform::move::FileSystemObject folders;
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    // "commentary" and "COMMENTARY" are ten bytes each, as the helper demands.
    rewriteKeepingSizeAndTimes(origin / "Commentaries" / "mhc.mod", "COMMENTARY");
    auto expected = before;
    expected["Commentaries/mhc.mod"] = "COMMENTARY";

    EXPECT_THROW(folders.DeleteFolder((origin / "*.*").string(), false), platform::facts::Failure);

    EXPECT_EQ(snapshot(origin), expected) << "nothing was deleted";
    EXPECT_EQ(readFile(destination / "Commentaries" / "mhc.mod"), "commentary");
}

TEST_F(FolderObject, fileWithTwoNamesChangedAfterItsCopyIsNotDeleted)
{
    installEveryKindOfModule(origin);
    // Two names for one file. Writing through either changes what both show, so a change made
    // under one name has to be noticed for the other as well.
    fs::create_hard_link(origin / "Bibles" / "kjv.mod", origin / "Commentaries" / "also.mod");
    rememberOrigin();
    platform::move::FileSystemObject folders;
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    std::ofstream(origin / "Commentaries" / "also.mod", std::ios::app) << " was the Word";
    auto expected = before;
    // The append went through `also.mod`, but both names now read the longer text, so both
    // expectations change.
    expected["Bibles/kjv.mod"] = expected["Commentaries/also.mod"] = "In the beginning was the Word";

    EXPECT_THROW(folders.DeleteFolder((origin / "*.*").string(), false), platform::facts::Failure);

    EXPECT_EQ(snapshot(origin), expected) << "nothing was deleted";
    EXPECT_EQ(readFile(destination / "Commentaries" / "also.mod"), "In the beginning");
}

// Files are removed several at once: one that cannot be removed stops the
// others, and the delete fails with it, having lost nothing.
TEST_F(FolderObject, removalThatFailsStopsTheDeleteAndLosesNothing)
{
    // Fifty files in each of two folders give removals that run at the same time enough work for
    // some to be done before the failure and some to be still waiting.
    for (int i = 0; i < 50; ++i) {
        writeFile(origin / "Bibles" / ("chapter-" + std::to_string(i)), "verse " + std::to_string(i));
        writeFile(origin / "Maps" / ("map-" + std::to_string(i)), "map " + std::to_string(i));
    }
    rememberOrigin();
    // Once every check has passed and the removal starts, Bibles becomes
    // read-only: its files are reached after those of Maps, deepest last.
    struct LockWhenRemovalStarts : platform::progress::MoveObserver {
        fs::path folder;
        bool progress(const platform::progress::MoveProgress &p) override
        {
            // Mode 0555 takes away write permission on the folder, which is what removing an entry
            // from it needs; the permissions of the files do not matter. Repeating it on later
            // reports changes nothing.
            if (p.phase == platform::progress::MovePhase::Deleting && p.filesTotal > 0)
                fs::permissions(folder, fs::perms(0555));
            return true;
        }
    };
    auto lock = std::make_unique<LockWhenRemovalStarts>();
    // Set before the observer is handed over: after the move into `folders` this pointer is null.
    lock->folder = origin / "Bibles";
    platform::move::FileSystemObject folders(std::move(lock));
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    {
        // Root ignores folder permissions through this capability, so without dropping it the
        // removals would succeed and there would be no failure to test. The copy above still runs
        // with it.
        WithoutPermissionOverride noOverride;
        if (!noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE here, so root removes every file";
        try {
            folders.DeleteFolder((origin / "*.*").string(), false);
            // Reached if no exception came. It records a failure without throwing, so the
            // permissions are still restored below.
            ADD_FAILURE() << "a file in a read-only folder was removed";
        } catch (const platform::facts::Failure &) {
            const std::string details = platform::facts::failureText(std::current_exception());
            EXPECT_NE(details.find("Bibles"), std::string::npos) << details;
        }
    }
    // Write permission is given back so that the temporary folder can be cleaned up after the
    // test.
    fs::permissions(origin / "Bibles", fs::perms(0755));
    EXPECT_EQ(snapshot(origin / "Bibles").size(), 50U);
    // Fewer than 50 left shows that the failure came in the middle of the removal. Had it come
    // before, the test would say nothing about stopping work already under way.
    EXPECT_LT(snapshot(origin / "Maps").size(), 50U) << "the removal had started";
    expectNothingLost(before, origin, destination);
}

} // namespace
