// Moves between volumes whose file numbers may change while the move runs
// (FAT, exFAT, most network folders): a copy is told by its contents and an
// original by its name, its size, its time as far as the volume keeps it,
// and its contents. Here the volumes are said to be such by a stand-in for
// the system's answer, so that every case runs on any disk; the real ones,
// through FUSE, are in fuse_volumes_test.cpp.

#include "support/CaseName.h"
#include "support/MoveFixture.h"

#include "platform/os/Digest.h"
#include "platform/os/Volumes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>

#ifdef __linux__
#include "support/Faults.h"

#include <cstdlib>
#endif

using namespace testing_support;
using platform::progress::MovePhase;

namespace {

platform::os::VolumeTraits numberless(const fs::path &)
{
    return {"fat", false, 2'000'000'000};
}

platform::os::VolumeTraits numbered(const fs::path &)
{
    return {"ext4", true, 1};
}

// The system's answer replaced for the life of the object.
class VolumesSaid {
public:
    explicit VolumesSaid(platform::os::TraitsLookup lookup) { platform::os::replaceTraitsLookup(lookup); }
    VolumesSaid(const VolumesSaid &) = delete;
    VolumesSaid &operator=(const VolumesSaid &) = delete;
    ~VolumesSaid() { platform::os::replaceTraitsLookup(nullptr); }
};

// Runs `act` once, at the first report of `phase` once the move began:
// another program, or the volume itself, at work while the move runs.
class ActsAt : public platform::progress::MoveObserver {
public:
    ActsAt(MovePhase phase, std::function<void()> act) : phase_(phase), act_(std::move(act)) {}
    bool progress(const platform::progress::MoveProgress &progress) override
    {
        if (described_ && progress.phase == phase_ && act_)
            std::exchange(act_, nullptr)();
        return true;
    }
    void finished() override { described_ = true; }

private:
    MovePhase phase_;
    std::function<void()> act_;
    bool described_ = false;
};

// Puts `text` in `file` as another file of the same name would: a new file,
// with the old one's time, renamed over it.
void replaceKeepingTime(const fs::path &file, const std::string &text)
{
    const auto time = fs::last_write_time(file);
    const fs::path other = file.parent_path() / "other.tmp";
    writeFile(other, text);
    fs::last_write_time(other, time);
    fs::rename(other, file);
}

struct ProofCase {
    const char *name;
    platform::os::TraitsLookup volumes;
    // What happens to the module file after it was copied, before the delete.
    std::function<void(const fs::path &original, const fs::path &copy)> meanwhile;
    bool moves; // Copy Complete!, or the original stays
};

class ProofTest : public CopyingMove, public ::testing::WithParamInterface<ProofCase> {};

TEST_P(ProofTest, deletesAnOriginalOnlyWhenItAndItsCopyHoldTheBytesWritten)
{
    const ProofCase &row = GetParam();
    const VolumesSaid said(row.volumes);
    installModules(origin);
    writeFile(origin / "Bibles" / "web.mod", std::string(300000, 'w'));
    startProgram();
    const fs::path original = origin / "Bibles" / "kjv.mod";
    const fs::path copy = destination / "Bibles" / "kjv.mod";
    rig.services.makeObserver = [&] {
        return std::make_unique<ActsAt>(MovePhase::Flushing, [&] { row.meanwhile(original, copy); });
    };
    moveConfirmed();

    if (row.moves) {
        EXPECT_EQ(lastBox().text, "Copy Complete! All files copied and folders created.") << lastBox().details;
        EXPECT_FALSE(fs::exists(original));
        EXPECT_EQ(readFile(destination / "Bibles" / "web.mod"), std::string(300000, 'w'));
        return;
    }
    ASSERT_EQ(lastBox().title, "MOVE ERROR") << lastBox().text;
    EXPECT_TRUE(contains(lastBox().details, "kjv.mod")) << lastBox().details;
    ASSERT_TRUE(fs::exists(original)) << "an original that differs from its copy stays";
    EXPECT_TRUE(fs::exists(copy));
}

const auto untouched = [](const fs::path &, const fs::path &) {};
// The volume forgot the file and gave it another number: same name, bytes
// and time.
const auto renumbered = [](const fs::path &file, const fs::path &) { replaceKeepingTime(file, readFile(file)); };
const auto copyRenumbered = [](const fs::path &, const fs::path &copy) { replaceKeepingTime(copy, readFile(copy)); };
// Another program wrote other bytes of the same size and set the time back.
const auto rewritten = [](const fs::path &file, const fs::path &) { replaceKeepingTime(file, "In the BEGINNING"); };
const auto grown = [](const fs::path &file, const fs::path &) { replaceKeepingTime(file, "In the beginning!"); };
const auto timeMoved = [](const fs::path &file, const fs::path &) {
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(3));
};

INSTANTIATE_TEST_SUITE_P(
    Volumes, ProofTest,
    ::testing::Values(ProofCase{"numberlessUntouched", numberless, untouched, true},
                      ProofCase{"numberlessOriginalRenumbered", numberless, renumbered, true},
                      ProofCase{"numberlessCopyRenumbered", numberless, copyRenumbered, true},
                      ProofCase{"numberlessOriginalRewrittenSameSizeAndTime", numberless, rewritten, false},
                      ProofCase{"numberlessOriginalGrown", numberless, grown, false},
                      ProofCase{"numberlessOriginalTimeBeyondTheGrain", numberless, timeMoved, false},
                      // Where numbers hold, another number is another file.
                      ProofCase{"numberedOriginalReplacedBySameBytes", numbered, renumbered, false},
                      ProofCase{"numberedCopyReplacedBySameBytes", numbered, copyRenumbered, false}),
    CaseName());

// A copy whose bytes changed before the delete began is found by reading it
// back, so nothing at all is deleted.
TEST_F(CopyingMove, aCopyThatLostItsBytesStopsTheMoveBeforeAnythingIsDeleted)
{
    const VolumesSaid said(numberless);
    installModules(origin);
    startProgram();
    const fs::path copy = destination / "Commentaries" / "mhc.mod";
    rig.services.makeObserver = [&] {
        return std::make_unique<ActsAt>(MovePhase::Flushing, [&] { replaceKeepingTime(copy, "COMMENTARY"); });
    };
    moveConfirmed();

    ASSERT_EQ(lastBox().title, "MOVE ERROR") << lastBox().text;
    EXPECT_TRUE(contains(lastBox().details, "its contents differ from the copy written")) << lastBox().details;
    EXPECT_EQ(snapshot(origin), before) << "nothing deleted";
}

// The notes file, copied on its own, is proven the same way.
TEST_F(CopyingMove, notesRewrittenWithTheSameSizeAndTimeStayWhereNumbersDoNotTell)
{
    const VolumesSaid said(numberless);
    installModules(origin);
    startProgram();
    rig.services.afterCopyFile = [&](const std::string &, const std::string &) {
        replaceKeepingTime(origin / "tlnotes.txt", "MY NOTES");
    };
    moveConfirmed();

    ASSERT_EQ(lastBox().title, "MOVE ERROR") << lastBox().text;
    EXPECT_EQ(readFile(origin / "tlnotes.txt"), "MY NOTES");
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
}

TEST(Digest, tellsBytesApartAndReadsWhatWasWritten)
{
    TempDir temp;
    writeFile(temp / "a", "In the beginning");
    writeFile(temp / "b", "In the beginninG");
    writeFile(temp / "c", "In the beginning");
    EXPECT_EQ(platform::os::digestOf(temp / "a"), platform::os::digestOf(temp / "c"));
    EXPECT_NE(platform::os::digestOf(temp / "a"), platform::os::digestOf(temp / "b"));
    platform::os::Digest pieces;
    pieces.add("In the ", 7);
    pieces.add("beginning", 9);
    EXPECT_EQ(pieces.value(), platform::os::digestOf(temp / "a"));
    EXPECT_THROW(platform::os::digestOf(temp / "missing"), platform::facts::Failure);
    EXPECT_THROW(platform::os::digestOf(temp.path()), platform::facts::Failure);
}

} // namespace

#ifdef __linux__
namespace {

// What the system says of the volumes users carry modules on, mounted here
// through FUSE from images made for the test.
struct VolumeCase {
    const char *name;
    const char *make;  // the image's format command, on "$image"
    const char *mount; // the mount command, of "$image" on "$dir"
    const char *fileSystem;
    bool stableNumbers;
    std::int64_t timeGrainNs;
};

class VolumeTraitsTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(VolumeTraitsTest, tellsWhetherNumbersHoldAndHowFineTimesAre)
{
    const VolumeCase &row = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting an image takes root";
    if (const std::string refused = privateMounts(); !refused.empty())
        GTEST_SKIP() << refused;
    TempDir temp;
    fs::create_directory(temp / "dir");
    const std::string script = "image='" + (temp / "image").string() + "' dir='" + (temp / "dir").string() +
                               "'; truncate -s 64M \"$image\" && " + row.make + " >/dev/null 2>&1 && " + row.mount +
                               " >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0)
        GTEST_SKIP() << "could not make and mount the image: " << row.make << "; " << row.mount;
    const platform::os::VolumeTraits traits = platform::os::traitsOf(temp / "dir" / "not yet there");
    EXPECT_EQ(traits.fileSystem, row.fileSystem);
    EXPECT_EQ(traits.stableNumbers, row.stableNumbers);
    EXPECT_EQ(traits.timeGrainNs, row.timeGrainNs);
    (void)std::system(("umount '" + (temp / "dir").string() + "' 2>/dev/null; losetup -j '" +
                       (temp / "image").string() + "' | cut -d: -f1 | xargs -r losetup -d")
                          .c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Fuse, VolumeTraitsTest,
    ::testing::Values(VolumeCase{"exfat", "mkfs.exfat \"$image\"",
                                 "mount.exfat-fuse \"$(losetup -f --show \"$image\")\" \"$dir\"", "fuseblk.exfat",
                                 false, 1'000'000'000},
                      VolumeCase{"fat32", "mkfs.vfat -F 32 \"$image\"", "fusefat -o rw+ \"$image\" \"$dir\"",
                                 "fuse.fusefat", false, 2'000'000'000},
                      VolumeCase{"ntfs", "mkntfs -F -f -q \"$image\"",
                                 "ntfs-3g \"$(losetup -f --show \"$image\")\" \"$dir\"", "fuseblk.ntfs", true, 100},
                      VolumeCase{"tmpfs", "true", "mount -t tmpfs tmpfs \"$dir\"", "tmpfs", true, 1}),
    CaseName());

} // namespace
#endif
