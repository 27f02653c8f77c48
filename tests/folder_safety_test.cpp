// What a move must not lose when the new folder is not what it looks like: a
// file system that ignores case, and folders swapped for links while it runs.

#include "support/CaseName.h"
#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/move/FileSystemObject.h"
#include "platform/move/Move.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

// The first line `command` prints, or "" when it fails.
std::string firstLineOf(const std::string &command)
{
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (pipe == nullptr)
        return {};
    char line[512] = {};
    if (std::fgets(line, sizeof line, pipe.get()) == nullptr)
        return {};
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// An exFAT volume, as on a USB stick, mounted through FUSE on a loop device in
// this process's own mount namespace: its names ignore case, as FAT's and
// NTFS's do.
class CaseBlindVolume {
public:
    explicit CaseBlindVolume(const fs::path &work) : image_(work / "stick.img"), mounted_(work / "stick")
    {
        if (std::system("command -v mkfs.exfat >/dev/null && command -v mount.exfat-fuse >/dev/null") != 0) {
            refused_ = "mkfs.exfat or mount.exfat-fuse is missing (exfatprogs, exfat-fuse)";
            return;
        }
        fs::create_directories(mounted_);
        const std::string image = image_.string();
        if (std::system(("truncate -s 32M '" + image + "' && mkfs.exfat '" + image + "' >/dev/null 2>&1").c_str()) !=
            0) {
            refused_ = "mkfs.exfat failed";
            return;
        }
        device_ = firstLineOf("losetup -f --show '" + image + "' 2>/dev/null");
        if (device_.empty()) {
            refused_ = "no loop device here";
            return;
        }
        if (refused_ = privateMounts(); !refused_.empty())
            return;
        if (std::system(("mount.exfat-fuse '" + device_ + "' '" + mounted_.string() + "' >/dev/null 2>&1").c_str()) !=
            0) {
            refused_ = "mounting exFAT through FUSE refused";
            return;
        }
        mounted = true;
    }
    ~CaseBlindVolume()
    {
        if (mounted)
            ::umount2(mounted_.c_str(), MNT_DETACH);
        if (!device_.empty())
            std::system(("losetup -d '" + device_ + "' 2>/dev/null").c_str());
    }
    CaseBlindVolume(const CaseBlindVolume &) = delete;
    CaseBlindVolume &operator=(const CaseBlindVolume &) = delete;

    // Why it could not be mounted; "" when it is.
    const std::string &refused() const { return refused_; }
    const fs::path &path() const { return mounted_; }

private:
    fs::path image_;
    fs::path mounted_;
    std::string device_;
    std::string refused_;
    bool mounted = false;
};

// Nothing lost, on a volume that keeps one spelling of a name and finds it by
// any: each old file is looked up by its own name in one of the two places.
void expectNothingLostLookingUp(const std::map<std::string, std::string> &before, const fs::path &origin,
                                const fs::path &destination)
{
    for (const auto &[name, content] : before) {
        const bool kept = fs::exists(origin / name) && readFile(origin / name) == content;
        const bool moved = fs::exists(destination / name) && readFile(destination / name) == content;
        EXPECT_TRUE(kept || moved) << name << " was lost";
    }
}

std::string both(const fs::path &a, const fs::path &b)
{
    return a.string() + " and " + b.string();
}

// --- A new folder whose file system ignores case ----------------------------------

using CaseBlindCopy = MoveFixture;

// Two old files whose names differ only in case would be one file on the
// stick: the second copy would replace the first, and deleting both
// originals would lose one of them.
TEST_F(CaseBlindCopy, twoOldNamesThatMeetThereAreRefusedBeforeTheFirstWrite)
{
    const CaseBlindVolume stick(temp.path());
    if (!stick.refused().empty())
        GTEST_SKIP() << "no case-blind volume here: " << stick.refused();
    destination = stick.path() / "new";
    writeFile(origin / "Bibles" / "KJV.txt", "King James, upper");
    writeFile(origin / "Bibles" / "kjv.txt", "king james, lower");
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / "tlnotes.txt", "my notes");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR") << lastBox().text << "\n" << lastBox().details;
    EXPECT_NE(lastBox().details.find(both(origin / "Bibles" / "KJV.txt", origin / "Bibles" / "kjv.txt")),
              std::string::npos)
        << lastBox().details;
    EXPECT_EQ(snapshot(origin), before) << "nothing was deleted";
    EXPECT_FALSE(fs::exists(destination / "Bibles")) << "refused before the first write";
    const ShownBox &question = rig.services.boxes[1];
    EXPECT_NE(question.details.find(both(origin / "Bibles" / "KJV.txt", origin / "Bibles" / "kjv.txt")),
              std::string::npos)
        << "the confirmation says the move will stop: " << question.details;
}

class CaseBlindMerge : public MoveBothWays {};

// An old file whose name meets another spelling of it already in the new
// folder is that file there: it is shown as replaced, and replaced, and
// everything of the old folder arrives.
TEST_P(CaseBlindMerge, newFileSpelledOtherwiseIsShownReplacedAndNothingOldIsLost)
{
    const CaseBlindVolume stick(temp.path());
    if (!stick.refused().empty())
        GTEST_SKIP() << "no case-blind volume here: " << stick.refused();
    destination = stick.path() / "new";
    if (renames())
        origin = stick.path() / "old";
    writeFile(origin / "Bibles" / "kjv.txt", "the moved KJV");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(destination / "BIBLES" / "KJV.TXT", "an older KJV!");
    writeFile(destination / "BIBLES" / "web.txt", "stays");

    startProgram();
    moveConfirmed();

    const ShownBox &question = rig.services.boxes[1];
    EXPECT_NE(question.details.find((destination / "Bibles" / "kjv.txt").string()), std::string::npos)
        << "not shown as replaced: " << question.details;
    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.txt"), "the moved KJV");
    EXPECT_EQ(readFile(destination / "BIBLES" / "web.txt"), "stays");
    expectNothingLostLookingUp(before, origin, destination);
}

INSTANTIATE_TEST_SUITE_P(Ways, CaseBlindMerge, ::testing::Values(Way::Rename, Way::Copy), wayName);

// --- The delete checks the copy it made -------------------------------------------

using CopyThenDelete = MoveFixture;

// A copy replaced by another file of the same size is not the copy: its
// original stays.
TEST_F(CopyThenDelete, copyReplacedByAnotherFileOfItsSizeKeepsTheOriginal)
{
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Bibles" / "web.mod", "the web bible");
    rememberOrigin();
    platform::move::FileSystemObject folders;
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    writeFile(temp / "other", "Not the original");
    fs::rename(temp / "other", destination / "Bibles" / "kjv.mod");

    EXPECT_THROW(folders.DeleteFolder((origin / "*.*").string(), false), platform::facts::Failure);
    EXPECT_EQ(snapshot(origin), before);
}

// --- Folders swapped for links while the move runs -------------------------------

// Replaces the folder `folder` with a link to `to` (the folder itself is kept
// beside it, as `aside`) the first time the move reports one of `phases`,
// once it has planned that phase: what anyone who may write there could do at
// that moment.
struct SwapAtPhase : platform::progress::MoveObserver {
    SwapAtPhase(fs::path swapped, fs::path linkedTo, fs::path keptAs, std::vector<platform::progress::MovePhase> when)
        : folder(std::move(swapped)), to(std::move(linkedTo)), aside(std::move(keptAs)), phases(std::move(when))
    {
    }
    bool progress(const platform::progress::MoveProgress &p) override
    {
        const bool planned = p.phase != platform::progress::MovePhase::Deleting || p.filesTotal > 0;
        if (!done && planned && std::find(phases.begin(), phases.end(), p.phase) != phases.end()) {
            fs::rename(folder, aside);
            fs::create_directory_symlink(to, folder);
            done = true;
        }
        return true;
    }
    fs::path folder;
    fs::path to;
    fs::path aside;
    std::vector<platform::progress::MovePhase> phases;
    bool done = false;
};

class NewFolderSwapped : public MoveBothWays {};

// Just before the first write or rename, new/Bibles becomes a link to the old
// Commentaries: a move that followed it would write the Bibles over the
// commentary of the same name.
TEST_P(NewFolderSwapped, forALinkIntoTheOldFolderStopsTheMoveAndLosesNothing)
{
    writeFile(origin / "Bibles" / "x.mod", "the bible x");
    writeFile(origin / "Comm" / "x.mod", "the commentary x");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(destination / "Bibles" / "x.mod", "an older bible x");
    bool swapped = false;
    rig.services.makeObserver = [&] {
        struct Telling : SwapAtPhase {
            using SwapAtPhase::SwapAtPhase;
            bool *told = nullptr;
            bool progress(const platform::progress::MoveProgress &p) override
            {
                SwapAtPhase::progress(p);
                *told = done;
                return true;
            }
        };
        auto swap = std::make_unique<Telling>(
            destination / "Bibles", origin / "Comm", destination / "Bibles.aside",
            std::vector<platform::progress::MovePhase>{platform::progress::MovePhase::Renaming,
                                                       platform::progress::MovePhase::Copying});
        swap->told = &swapped;
        return swap;
    };

    startProgram();
    moveConfirmed();

    ASSERT_TRUE(swapped) << "the move never reached its first change";
    EXPECT_EQ(lastBox().title, "MOVE ERROR") << lastBox().text;
    EXPECT_NE(lastBox().details.find((destination / "Bibles").string()), std::string::npos) << lastBox().details;
    EXPECT_EQ(readFile(origin / "Comm" / "x.mod"), "the commentary x") << "the commentary was written over";
    expectNothingLost(before, origin, destination);
    EXPECT_EQ(readFile(destination / "Bibles.aside" / "x.mod"), "an older bible x");
}

INSTANTIATE_TEST_SUITE_P(Ways, NewFolderSwapped, ::testing::Values(Way::Rename, Way::Copy), wayName);

class OldFolderSwapped : public MoveBothWays {};

// Once the old Bibles are planned, they become a link to another folder of
// the user's that holds files of the same names: the move takes nothing from
// there and deletes nothing there.
TEST_P(OldFolderSwapped, forALinkElsewhereTouchesNothingThere)
{
    writeFile(origin / "Bibles" / "x.mod", "the bible x");
    writeFile(origin / "tlnotes.txt", "my notes");
    // Merged, so the move works inside the old Bibles rather than renaming it whole.
    writeFile(destination / "Bibles" / "y.mod", "another bible");
    writeFile(temp / "elsewhere" / "x.mod", "someone's other x");
    const auto otherFiles = snapshot(temp / "elsewhere");
    rig.services.makeObserver = [&] {
        return std::make_unique<SwapAtPhase>(
            origin / "Bibles", temp / "elsewhere", temp / "Bibles.aside",
            std::vector<platform::progress::MovePhase>{platform::progress::MovePhase::Renaming,
                                                       platform::progress::MovePhase::Deleting});
    };

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR") << lastBox().text;
    EXPECT_EQ(snapshot(temp / "elsewhere"), otherFiles) << "the move reached outside the old folder";
    const bool kept =
        fs::exists(temp / "Bibles.aside" / "x.mod") && readFile(temp / "Bibles.aside" / "x.mod") == "the bible x";
    const bool moved =
        fs::exists(destination / "Bibles" / "x.mod") && readFile(destination / "Bibles" / "x.mod") == "the bible x";
    EXPECT_TRUE(kept || moved) << "the old bible was lost";
}

INSTANTIATE_TEST_SUITE_P(Ways, OldFolderSwapped, ::testing::Values(Way::Rename, Way::Copy), wayName);

// Names that an exFAT stick takes for one although they differ by more than
// the case of a Latin letter: a fullwidth letter and its small form, a Greek
// capital with an accent and its small form.
struct FoldCase {
    const char *name;
    const char *upper; // UTF-8
    const char *lower;
    const char *lowerContent; // of the size of the upper one's, or not
};

class CaseBlindFoldTest : public MoveFixture, public ::testing::WithParamInterface<FoldCase> {};

// Both old files must survive: either the move is refused before the first
// write, or each arrives under a name of its own.
TEST_P(CaseBlindFoldTest, twoOldNamesTheStickTakesForOneLoseNeither)
{
    const CaseBlindVolume stick(temp.path());
    if (!stick.refused().empty())
        GTEST_SKIP() << "no case-blind volume here: " << stick.refused();
    destination = stick.path() / "new";
    const FoldCase &c = GetParam();
    writeFile(origin / "Bibles" / (std::string(c.upper) + ".txt"), "the upper one");
    writeFile(origin / "Bibles" / (std::string(c.lower) + ".txt"), c.lowerContent);
    writeFile(origin / "tlnotes.txt", "my notes");

    startProgram();
    moveConfirmed();

    expectNothingLostLookingUp(before, origin, destination);
    EXPECT_NE(lastBox().title, "Folder Copy") << "Copy Complete! with a file gone: " << lastBox().details;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseBlindFoldTest,
                         ::testing::Values(FoldCase{"fullwidthLetter", "\xEF\xBC\xA1", "\xEF\xBD\x81", "the lower one"},
                                           FoldCase{"greekWithAccent", "\xCE\x86", "\xCE\xAC", "the lower one"},
                                           FoldCase{"otherSize", "\xCE\x86", "\xCE\xAC", "lower"}),
                         CaseName());

} // namespace
