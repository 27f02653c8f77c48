// Names that an exFAT stick takes for one although they differ by more than
// the case of a Latin letter: a fullwidth letter and its small form, a Greek
// capital with an accent and its small form.

#include "support/CaseName.h"
#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/FileSystemObject.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
