// Moves onto and off the file systems users keep modules on, mounted through
// FUSE: exFAT and FAT32 (USB sticks), NTFS (external disks) and sshfs (a
// network folder). The kernel's caches are dropped all through the move, as
// memory pressure does during a large copy; on exFAT, FAT and sshfs without
// use_ino every file then gets a new inode number. Each case needs root, FUSE
// and (but for sshfs) a loop device, and skips saying so where they are not.

#include "support/FuseVolume.h"
#include "support/MoveFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

using platform::progress::MovePhase;

// Drops the kernel's caches whenever the move enters another phase, and every
// few files within one.
class CacheDropper : public platform::progress::MoveObserver {
public:
    explicit CacheDropper(int *drops) : drops_(drops) {}
    bool progress(const platform::progress::MoveProgress &progress) override
    {
        const bool newPhase = !phase_ || *phase_ != progress.phase;
        if (newPhase || progress.filesDone >= nextAt_) {
            if (dropKernelCaches())
                ++*drops_;
            nextAt_ = progress.filesDone + kEvery;
        }
        phase_ = progress.phase;
        return true;
    }

private:
    static constexpr std::uint64_t kEvery = 2;
    int *drops_;
    std::optional<MovePhase> phase_;
    std::uint64_t nextAt_ = 0;
};

// Whether a file on the volume at `folder` has another inode number once the
// kernel has forgotten it: what makes these volumes hard for the move.
bool renumbered(const fs::path &folder)
{
    const fs::path probe = folder / "renumbered.probe";
    writeFile(probe, "probe");
    struct stat before {};
    struct stat after {};
    bool looked = ::stat(probe.c_str(), &before) == 0 && dropKernelCaches();
    // The daemon hears that the kernel forgot the file a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    looked = looked && ::stat(probe.c_str(), &after) == 0;
    fs::remove(probe);
    return looked && before.st_ino != after.st_ino;
}

// A checksum and size per file, so a difference in a file of megabytes is
// shown in a line.
std::map<std::string, std::string> digests(const fs::path &root)
{
    std::map<std::string, std::string> result;
    for (const auto &[name, content] : snapshot(root)) {
        std::uint64_t hash = 14695981039346656037ULL;
        for (const char c : content)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        char text[48];
        std::snprintf(text, sizeof text, "%zu bytes, %016llx", content.size(), static_cast<unsigned long long>(hash));
        result[name] = text;
    }
    return result;
}

// Several modules, folders within folders, one file of some megabytes and
// names beyond ASCII (but where the file system cannot hold them).
void installModuleTree(const fs::path &origin, bool asciiNames)
{
    std::mt19937 random(24);
    std::string large(3U << 20, '\0');
    for (char &c : large)
        c = static_cast<char>(random());
    writeFile(origin / "Bibles" / "kjv" / "kjv.mod", large);
    writeFile(origin / "Bibles" / "kjv" / "books" / "genesis.txt", "In the beginning");
    writeFile(origin / "Bibles" / "kjv" / "books" / "exodus.txt", "Now these are the names");
    writeFile(origin / "Commentaries" / "mhc" / "Matthew Henry.txt", "commentary");
    writeFile(origin / "Dictionaries" / "strong" / "greek" / "roots" / "g1.dat", std::string(70000, 'g'));
    writeFile(origin / "Dictionaries" / "strong" / "hebrew.dat", std::string(5000, 'h'));
    fs::create_directories(origin / "Maps" / "empty");
    if (asciiNames) {
        writeFile(origin / "Bibles" / "synodal" / "synodal.txt", "Vnachale");
        writeFile(origin / "Genbooks" / "kogo" / "kogoyaku.txt", "hajime ni");
    } else {
        writeFile(origin / "Bibles" / "Библия" / "синодальный.txt", "В начале");
        writeFile(origin / "Genbooks" / "日本語" / "口語訳.txt", "初めに");
        writeFile(origin / "Commentaries" / "Über" / "Erklärung é.txt", "Kommentar");
    }
    writeFile(origin / "tlnotes.txt", "my notes");
}

// What the move showed, brought back from the child process it ran in.
std::vector<ShownBox> parseBoxes(const std::string &text)
{
    std::vector<ShownBox> boxes;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\x1e', at), text.size());
        const std::string box = text.substr(at, end - at);
        const std::size_t a = box.find('\x1f');
        const std::size_t b = box.find('\x1f', a + 1);
        ShownBox shown;
        shown.title = box.substr(0, a);
        shown.text = a == std::string::npos ? "" : box.substr(a + 1, b - a - 1);
        shown.details = b == std::string::npos ? "" : box.substr(b + 1);
        boxes.push_back(shown);
        at = end + 1;
    }
    return boxes;
}

class FuseMove : public MoveFixture {
protected:
    // Mounts `kind` for the test, or skips saying why it cannot.
    void mount(FuseKind kind)
    {
        volume = std::make_unique<FuseVolume>(kind, temp.path() / "fuse");
        if (!volume->refused().empty())
            GTEST_SKIP() << "cannot mount " << fuseKindName(kind) << " here: " << volume->refused();
    }

    // Update answered Yes twice in a child process, killed if the move hangs;
    // the caches dropped throughout when `dropping`.
    void moveWhile(bool dropping)
    {
        drops = 0;
        if (dropping)
            rig.services.makeObserver = [this] { return std::make_unique<CacheDropper>(&drops); };
        const ChildReport report = runInChild(
            [this] {
                moveConfirmed();
                std::string text = "drops " + std::to_string(drops) + "\x1e";
                for (const ShownBox &box : rig.services.boxes)
                    text += box.title + '\x1f' + box.text + '\x1f' + box.details + '\x1e';
                return text;
            },
            240);
        ASSERT_TRUE(report.finished) << "the move hung on " << fuseKindName(volume->kind()) << ": " << report.text;
        boxes = parseBoxes(report.text);
        ASSERT_FALSE(boxes.empty());
        drops = std::atoi(boxes.front().title.c_str() + 6);
        boxes.erase(boxes.begin());
        ASSERT_FALSE(boxes.empty()) << "no box was shown";
    }

    const ShownBox &last() const { return boxes.back(); }
    const ShownBox *titled(const std::string &title) const
    {
        const auto found =
            std::find_if(boxes.begin(), boxes.end(), [&title](const ShownBox &box) { return box.title == title; });
        return found == boxes.end() ? nullptr : &*found;
    }

    std::unique_ptr<FuseVolume> volume;
    std::vector<ShownBox> boxes;
    int drops = 0;
};

// --- Both directions, the caches dropped at every phase ----------------------------

struct DirectionCase {
    const char *name;
    FuseKind kind;
    bool oldOnVolume; // the old folder on it (else the new one)
    bool asciiNames;  // fusefat refuses every name beyond ASCII
};

class FuseMoveTest : public FuseMove, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(FuseMoveTest, completesWithEveryFileWholeWhileTheCachesAreDropped)
{
    const DirectionCase &c = GetParam();
    if (const std::string refused = cachesCannotBeDropped(); !refused.empty())
        GTEST_SKIP() << refused;
    mount(c.kind);
    if (IsSkipped())
        return;
    std::printf("note: on %s a file %s its inode number when the kernel's caches are dropped\n", fuseKindName(c.kind),
                renumbered(volume->path()) ? "changes" : "keeps");
    if (c.oldOnVolume)
        origin = volume->path() / "old";
    else
        destination = volume->path() / "new";
    installModuleTree(origin, c.asciiNames);
    if (c.asciiNames)
        std::printf("note: %s through FUSE holds no names beyond ASCII here; its tree has ASCII names only\n",
                    fuseKindName(c.kind));
    const auto expected = digests(origin);
    startProgram();

    moveWhile(true);

    // Whatever the move's end, every file is whole in one place or the other.
    const auto left = digests(origin);
    const auto arrived = digests(destination);
    for (const auto &[name, digest] : expected) {
        const auto kept = left.find(name);
        const auto moved = arrived.find(name);
        EXPECT_TRUE((kept != left.end() && kept->second == digest) ||
                    (moved != arrived.end() && moved->second == digest))
            << name << " was lost";
    }
    EXPECT_GT(drops, 4) << "the caches were hardly dropped";
    const ShownBox *question = titled("CONFIRM MOVE FILES");
    ASSERT_NE(question, nullptr) << last().title << ": " << last().text << "\n" << last().details;
    EXPECT_EQ(last().title, "Folder Copy") << last().text << "\n" << last().details;
    EXPECT_EQ(last().text, "Copy Complete! All files copied and folders created.");
    EXPECT_EQ(arrived, expected);
    EXPECT_TRUE(fs::is_directory(destination / "Maps" / "empty"));
    EXPECT_TRUE(fs::is_directory(origin)) << "the old folder itself stays";
    std::vector<std::string> remaining;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(origin, error))
        remaining.push_back(entry.path().lexically_relative(origin).string());
    EXPECT_EQ(remaining, std::vector<std::string>{}) << "left in the old folder";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FuseMoveTest,
                         ::testing::Values(DirectionCase{"exFAT_newFolderOnIt", FuseKind::ExFat, false, false},
                                           DirectionCase{"exFAT_oldFolderOnIt", FuseKind::ExFat, true, false},
                                           DirectionCase{"FAT32_newFolderOnIt", FuseKind::Fat32, false, true},
                                           DirectionCase{"FAT32_oldFolderOnIt", FuseKind::Fat32, true, true},
                                           DirectionCase{"NTFS_newFolderOnIt", FuseKind::Ntfs, false, false},
                                           DirectionCase{"NTFS_oldFolderOnIt", FuseKind::Ntfs, true, false},
                                           DirectionCase{"sshfs_newFolderOnIt", FuseKind::Sshfs, false, false},
                                           DirectionCase{"sshfs_oldFolderOnIt", FuseKind::Sshfs, true, false}),
                         CaseName());

// --- Names a case-blind volume takes for one ------------------------------------

// Every folder and file under `root`, by path relative to it, files with
// their content.
std::map<std::string, std::string> everything(const fs::path &root)
{
    std::map<std::string, std::string> items;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(root, error))
        items[entry.path().lexically_relative(root).string()] =
            entry.is_directory() ? "folder" : "file: " + readFile(entry.path());
    return items;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct CaseBlindCase {
    const char *name;
    FuseKind kind;
};

class FuseCaseBlindTest : public FuseMove, public ::testing::WithParamInterface<CaseBlindCase> {
protected:
    void SetUp() override
    {
        mount(GetParam().kind);
        if (IsSkipped())
            return;
        destination = volume->path() / "new";
        // Make sure the volume really is case-blind, or the case proves nothing.
        writeFile(volume->path() / "Probe.TXT", "probe");
        const bool blind = fs::exists(volume->path() / "probe.txt");
        fs::remove(volume->path() / "Probe.TXT");
        ASSERT_TRUE(blind) << fuseKindName(GetParam().kind) << " is not case-blind here";
    }
};

// Two old files that differ only in case would be one on the volume, and one
// would be lost: the move is refused before it writes anything there.
TEST_P(FuseCaseBlindTest, twoOldNamesThatMeetThereAreRefusedBeforeAnythingIsWritten)
{
    writeFile(origin / "Bibles" / "KJV.txt", "King James, upper");
    writeFile(origin / "Bibles" / "kjv.txt", "king james, lower");
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(volume->path() / "other" / "photo.jpg", "not a module");
    const auto onVolume = everything(volume->path());
    startProgram();

    moveWhile(false);

    EXPECT_EQ(last().title, "MOVE ERROR") << last().text << "\n" << last().details;
    const std::string told = last().text + "\n" + last().details;
    EXPECT_NE(told.find("KJV.txt"), std::string::npos) << told;
    EXPECT_NE(told.find("kjv.txt"), std::string::npos) << told;
    EXPECT_EQ(snapshot(origin), before) << "nothing was deleted";
    EXPECT_EQ(everything(volume->path()), onVolume) << "something was written, or a probe left, on the volume";
}

// The new folder holds kjv.txt and the module brings KJV.txt: on the volume
// that is one file. It is told as replaced before the move, and replaced;
// nothing of the old folder is lost, nothing else in the new folder touched.
TEST_P(FuseCaseBlindTest, oldFileMeetingAnotherSpellingInTheNewFolderIsToldReplacedAndNothingIsLost)
{
    writeFile(origin / "Bibles" / "KJV.txt", "the moved KJV");
    writeFile(origin / "Bibles" / "web.txt", "the moved WEB");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(destination / "Bibles" / "kjv.txt", "an older kjv");
    writeFile(destination / "Bibles" / "asv.txt", "stays");
    startProgram();

    moveWhile(false);

    const ShownBox *question = titled("CONFIRM MOVE FILES");
    ASSERT_NE(question, nullptr) << last().title << ": " << last().text << "\n" << last().details;
    EXPECT_NE(question->details.find("Replaced in the new folder (1):"), std::string::npos) << question->details;
    EXPECT_NE(lower(question->details).find(lower((destination / "Bibles" / "kjv.txt").string())), std::string::npos)
        << "not told as replaced: " << question->details;
    EXPECT_EQ(last().title, "Folder Copy") << last().text << "\n" << last().details;
    EXPECT_EQ(last().text, "Copy Complete! All files copied and folders created.");
    EXPECT_EQ(readFile(destination / "Bibles" / "KJV.txt"), "the moved KJV");
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.txt"), "the moved KJV");
    EXPECT_EQ(readFile(destination / "Bibles" / "web.txt"), "the moved WEB");
    EXPECT_EQ(readFile(destination / "Bibles" / "asv.txt"), "stays");
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    EXPECT_FALSE(fs::exists(origin / "Bibles")) << "the moved module stayed in the old folder too";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FuseCaseBlindTest,
                         ::testing::Values(CaseBlindCase{"exFAT", FuseKind::ExFat},
                                           CaseBlindCase{"NTFS_ignoreCase", FuseKind::NtfsIgnoreCase}),
                         CaseName());

} // namespace
