// Names a case-blind new folder would merge, and the room a copy takes: the
// fold that picks which names to ask about, the probes that ask the file
// system and what they leave, and refusals on a real case-blind volume (NTFS
// through lowntfs-3g with ignore_case) and on a volume short of entries.

#include "support/Faults.h"
#include "support/FuseVolume.h"
#include "support/MoveFixture.h"

#include "platform/facts/CaseFold.h"
#include "platform/facts/Numbers.h"
#include "platform/os/CaseProbe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace testing_support;
using platform::facts::caseFolded;

namespace {

// --- The fold ------------------------------------------------------------------

struct FoldCase {
    // Part of the generated test's name. GoogleTest takes letters, digits and underscores there,
    // and no two rows of one table may share a name.
    const char *name;
    const char *a;
    const char *b;
    // True when both names must fold to the same bytes. That makes them a pair worth asking the
    // file system about; it does not yet say that a given volume merges them.
    bool alike;
};

class CaseFoldTest : public ::testing::TestWithParam<FoldCase> {};

// The two folds are compared with each other and the result with `alike`, so a row fails both when
// the fold misses a pair and when it is too coarse. Neither folded spelling is checked here; the
// next test does that.
TEST_P(CaseFoldTest, picksTheNamesACaseBlindFileSystemMayMerge)
{
    const FoldCase &row = GetParam();
    EXPECT_EQ(caseFolded(row.a) == caseFolded(row.b), row.alike)
        << row.a << " folds to " << caseFolded(row.a) << ", " << row.b << " to " << caseFolded(row.b);
}

// The rows mark the borders of a fold that maps one character to one character. Both small sigmas,
// U+03C3 and U+03C2, share the capital U+03A3 and so fold alike, while sharp s is not spread into
// SS. Accents are not composed: e followed by U+0301 stays two characters. Bytes that are not
// UTF-8 must differ from real letters: C1 81 would decode to 0x41, the letter A, if overlong forms
// were accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, CaseFoldTest,
    ::testing::Values(
        FoldCase{"ascii", "KJV.txt", "kjv.TXT", true}, FoldCase{"asciiOtherLetter", "kjv", "kjw", false},
        FoldCase{"latin1Accent", "caf\u00e9", "CAF\u00c9", true},
        FoldCase{"latin1OtherAccent", "caf\u00e9", "caf\u00e8", false},
        FoldCase{"yWithDiaeresis", "\u00ff", "\u0178", true},
        FoldCase{"cyrillic", "\u041a\u043d\u0438\u0433\u0430", "\u041a\u041d\u0418\u0413\u0410", true},
        FoldCase{"cyrillicYo", "\u0451\u0436", "\u0401\u0416", true},
        FoldCase{"cyrillicYoIsNotYe", "\u0451\u0436", "\u0435\u0436", false},
        FoldCase{"cyrillicOtherWord", "\u043a\u043d\u0438\u0433\u0430", "\u043a\u043d\u0438\u0433\u0438", false},
        FoldCase{"greekFinalSigma", "\u03bf\u03b4\u03bf\u03c2", "\u039f\u0394\u039f\u03a3", true},
        FoldCase{"greekSigmas", "\u03c3", "\u03c2", true}, FoldCase{"sharpSIsNotSS", "stra\u00dfe", "STRASSE", false},
        FoldCase{"sharpSIsNotCapitalSharpS", "\u00df", "\u1e9e", false}, FoldCase{"dotlessI", "\u0131", "I", true},
        FoldCase{"dottedCapitalI", "\u0130", "i", false}, FoldCase{"fullwidth", "\uff41\uff42", "\uff21\uff22", true},
        FoldCase{"fullwidthIsNotAscii", "\uff41", "a", false}, FoldCase{"deseret", "\U00010428", "\U00010400", true},
        FoldCase{"decomposedIsNotPrecomposed", "e\u0301", "\u00e9", false},
        FoldCase{"decomposedCapital", "e\u0301", "E\u0301", true}, FoldCase{"invalidByte", "a\xff", "A\xff", true},
        FoldCase{"invalidBytesDiffer", "a\xfe", "a\xff", false}, FoldCase{"cutCharacter", "\xc3", "\xc3\xa9", false},
        FoldCase{"overlongIsNoLetter", "\xc1\x81", "A", false}),
    CaseName());

// Pins the folded spelling itself, which callers can also use as a lookup key, as the
// lossless-move test on the case-blind volume does below.
TEST(CaseFold, spellsEachCharacterInItsUpperCaseAndKeepsWhatIsNotUtf8)
{
    EXPECT_EQ(caseFolded("kjv.txt"), "KJV.TXT");
    EXPECT_EQ(caseFolded("\u043a\u043d\u0438\u0433\u0430"), "\u041a\u041d\u0418\u0413\u0410");
    EXPECT_EQ(caseFolded("\U00010428x"), "\U00010400X");
    // ED A0 80 would decode to the surrogate U+D800. The three bytes pass through as they are, and
    // the z after them is still folded, so one bad sequence does not end the work on the rest of
    // the name.
    EXPECT_EQ(caseFolded("\xed\xa0\x80z"), "\xed\xa0\x80Z") << "a surrogate is no character";
    // These four bytes would decode to 0x110000, one more than the last code point, so they are
    // kept too.
    EXPECT_EQ(caseFolded("\xf4\x90\x80\x80"), "\xf4\x90\x80\x80") << "past U+10FFFF";
    EXPECT_EQ(caseFolded(""), "");
}

// --- The probes ------------------------------------------------------------------

// The names directly in `folder`.
std::set<std::string> namesIn(const fs::path &folder)
{
    std::set<std::string> names;
    // The iterator does not descend and gives names in no fixed order; the set sorts them so that
    // two listings can be compared. Names starting with a dot are listed as well, which is what
    // makes a forgotten probe show up.
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(CaseProbe, asksACaseSensitiveFolderAndLeavesNothing)
{
    const TempDir temp;
    writeFile(temp.path() / "kept.txt", "the user's");
    // The answer is optional because the question can fail to get one. It must hold a value before
    // it is dereferenced, hence the ASSERT on the next line rather than an EXPECT.
    const std::optional<bool> blind = platform::os::ignoresCase(temp.path());
    ASSERT_TRUE(blind.has_value());
    EXPECT_FALSE(*blind);
    EXPECT_FALSE(platform::os::sameNameThere(temp.path(), "kjv.txt", "KJV.txt"));
    // The control for the line above: a name is the same as itself even where case counts, so a
    // false answer there comes from the spelling and not from a probe that failed.
    EXPECT_TRUE(platform::os::sameNameThere(temp.path(), "kjv.txt", "kjv.txt"));
    EXPECT_EQ(namesIn(temp.path()), std::set<std::string>{"kept.txt"});
}

// One thing found in the folder before the clean-up, and whether the clean-up may take it away.
struct LeftCase {
    const char *name;
    std::function<void(const fs::path &)> make; // makes `.pathsel-case-...` or a look-alike in the folder
    bool removed;
};

class LeftProbeTest : public ::testing::TestWithParam<LeftCase> {};

// The clean-up deletes in a folder that belongs to the user, so a matching name is not enough. The
// test puts one candidate beside an unrelated file and then looks at both outcomes: the candidate
// gone and the file still there, or the folder exactly as it was.
TEST_P(LeftProbeTest, isRemovedOnlyWhenItHoldsNoMoreThanAProbeMakes)
{
    const TempDir temp;
    const fs::path folder = temp.path() / "into";
    fs::create_directory(folder);
    writeFile(folder / "other.txt", "the user's");
    GetParam().make(folder);
    // Listed after `make` ran, so it also holds helpers such as `target` or `empty` that some rows
    // put next to the candidate.
    const std::set<std::string> made = namesIn(folder);
    // The name list covers the top level; the snapshot covers what lies deeper, such as a file
    // inside a look-alike that is kept.
    const auto whole = snapshot(temp.path());
    platform::os::removeLeftCaseProbes(folder);
    if (GetParam().removed) {
        EXPECT_EQ(namesIn(folder), std::set<std::string>{"other.txt"});
    } else {
        EXPECT_EQ(namesIn(folder), made);
        EXPECT_EQ(snapshot(temp.path()), whole) << "nothing inside it was touched";
    }
}

// The shape the clean-up recognises: the prefix and then eight small letters or digits. Rows below
// try seven characters, nine characters and capitals, and each of those must be left alone.
constexpr const char *kProbe = ".pathsel-case-0a1b2c3d";

// What may be removed is a real folder of the right name that is empty or holds a single empty
// folder, under either of the two prefixes tried here. A file anywhere inside, a second folder, or
// a link in place of either folder means it is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, LeftProbeTest,
    ::testing::Values(
        LeftCase{"emptyProbe", [](const fs::path &f) { fs::create_directory(f / kProbe); }, true},
        LeftCase{"probeWithItsFolder",
                 [](const fs::path &f) { fs::create_directories(f / kProbe / "\u041a\u043d\u0438\u0433\u0430"); },
                 true},
        LeftCase{"earlierVersionsProbe",
                 [](const fs::path &f) { fs::create_directories(f / ".case.partial-zz09zz09" / "kjv.txt"); }, true},
        LeftCase{"holdingAFile", [](const fs::path &f) { writeFile(f / kProbe / "notes.txt", "the user's own"); },
                 false},
        LeftCase{"holdingTwoFolders",
                 [](const fs::path &f) {
                     // Both are empty, so nothing would be lost by deleting them; they are kept
                     // because a probe makes one folder at most.
                     fs::create_directories(f / kProbe / "a");
                     fs::create_directories(f / kProbe / "b");
                 },
                 false},
        LeftCase{"itsFolderNotEmpty", [](const fs::path &f) { writeFile(f / kProbe / "kjv" / "kjv.mod", "a module"); },
                 false},
        LeftCase{"itsFolderALink",
                 [](const fs::path &f) {
                     fs::create_directories(f / "target");
                     fs::create_directories(f / kProbe);
                     // The target is relative to the link's own folder, so `../target` leads back
                     // to the empty `target` beside the probe. Code that followed links would see
                     // one empty folder here and take it for a probe's.
                     fs::create_directory_symlink("../target", f / kProbe / "kjv");
                 },
                 false},
        LeftCase{"aFileOfThatName", [](const fs::path &f) { writeFile(f / kProbe, "a file"); }, false},
        LeftCase{"aLinkOfThatName",
                 [](const fs::path &f) {
                     // Followed, this link would look like an empty probe. The name belongs to a
                     // link, though, and has to survive.
                     fs::create_directories(f / "empty");
                     fs::create_directory_symlink("empty", f / kProbe);
                 },
                 false},
        LeftCase{"capitalLetters", [](const fs::path &f) { fs::create_directory(f / ".pathsel-case-0A1B2C3D"); },
                 false},
        LeftCase{"shorterName", [](const fs::path &f) { fs::create_directory(f / ".pathsel-case-0a1b2c3"); }, false},
        LeftCase{"longerName", [](const fs::path &f) { fs::create_directory(f / ".pathsel-case-0a1b2c3d4"); }, false}),
    CaseName());

// Counts the probe folders made directly in a folder while it lives.
class ProbeCounter {
public:
    // Non-blocking, so that made() ends when the queue is empty instead of waiting for another
    // event. The watch covers creation directly in the folder: nothing deeper is reported, and
    // neither is a folder renamed into place.
    explicit ProbeCounter(const fs::path &folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            watching_ = ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE) >= 0;
    }
    ~ProbeCounter()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The descriptor has one owner; a copy would close it a second time.
    ProbeCounter(const ProbeCounter &) = delete;
    ProbeCounter &operator=(const ProbeCounter &) = delete;
    // To be asked before made() is trusted. Without a watch the read fails at once and made()
    // returns 0, which looks the same as no probes at all.
    bool watching() const { return watching_; }

    // Probes made since the last call; -1 when events were lost.
    int made()
    {
        int count = 0;
        // Room for many events in one read. The kernel refuses a buffer too small for the next
        // event, and the alignment suits the event header at the front.
        alignas(inotify_event) std::array<char, 1 << 16> buffer{};
        for (;;) {
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            // With a non-blocking descriptor an empty queue reads as -1, and this is the normal
            // way out. Events read once are gone from the queue, so the next call starts counting
            // from zero.
            if (got <= 0)
                return count;
            // One read can return several events of different lengths, so the position moves by
            // each event's own size.
            for (ssize_t at = 0; at < got;) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + at, sizeof event);
                // On overflow the kernel has dropped events, and any count would be too low. Since
                // -1 matches no expected number, the test fails rather than passing on a partial
                // count.
                if ((event.mask & IN_Q_OVERFLOW) != 0)
                    return -1;
                // The name follows the header and is padded with zero bytes that `len` includes.
                // Building the string from a pointer stops at the first zero. A probe name of 22
                // characters takes 23 bytes with its terminator, padded to 32, so with the 16-byte
                // header the next event begins 48 bytes on.
                const std::string name(event.len != 0 ? buffer.data() + at + sizeof event : "");
                // A plain file with a probe's name is not counted, nor is the new folder the move
                // itself creates.
                if ((event.mask & IN_ISDIR) != 0 && platform::os::isCaseProbeName(name))
                    ++count;
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
    }

private:
    int fd_;
    bool watching_ = false;
};

// 1,000 names of three Cyrillic letters in one folder, none two alike.
void installCyrillicModule(const fs::path &origin, int count)
{
    const fs::path folder = origin / "Books";
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        std::string name;
        // The index is written as three digits in base 32, lowest first, each digit a letter. For
        // i = 33 the digits are 1, 1, 0, giving "бба". Names stay distinct up to 32 * 32 * 32 =
        // 32,768; past that they would repeat and overwrite earlier files.
        for (int at = i, letters = 0; letters < 3; ++letters, at /= 32) {
            const auto letter = static_cast<char32_t>(0x0430 + at % 32); // а..я
            // Two-byte UTF-8 done by hand. Shifting U+0430 gives 0x10, already contained in 0xD0,
            // so the lead byte is D0; from U+0440 on the shift gives 0x11 and the lead byte
            // becomes D1.
            name += static_cast<char>(0xD0 | (letter >> 6U));
            name += static_cast<char>(0x80 | (letter & 0x3FU));
        }
        // Each file holds its own name, so two files exchanged or merged on the way would show in
        // the contents.
        writeFile(folder / (name + ".txt"), name);
    }
}

class ProbeCount : public MoveBothWays {};

// On a file system that tells case apart, each check asks one question and
// pairs no names, however many look alike to a coarse guess.
TEST_P(ProbeCount, isOneProbeForEachCheckOnACaseSensitiveFolder)
{
    installModules(origin);
    installCyrillicModule(origin, 1000);
    const fs::path asked = newPlace();
    // Set up before the program starts, or the probe made ahead of the confirmation would be
    // missed.
    ProbeCounter counter(asked);
    if (!counter.watching())
        GTEST_SKIP() << "inotify cannot watch " << asked << " here, so probes cannot be counted";
    startProgram();
    moveConfirmed();
    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(counter.made(), 2) << "once before the confirmation, once after Yes";
    EXPECT_EQ(snapshot(destination / "Books").size(), 1000U);
    for (const std::string &name : namesIn(asked))
        EXPECT_FALSE(platform::os::isCaseProbeName(name)) << name;
    expectNothingLost(before, origin, destination);
}

INSTANTIATE_TEST_SUITE_P(Ways, ProbeCount, ::testing::Values(Way::Rename, Way::Copy), wayName);

// A move into a folder where a killed run left a probe removes it, and
// leaves a folder of the user's that merely looks like one.
TEST_F(CopyingMove, removesAProbeAKilledRunLeftAndNothingThatLooksLikeOne)
{
    installModules(origin);
    const fs::path asked = elsewhere->path();
    // Eight valid characters and one empty folder inside: no more than a probe makes, so the move
    // may delete it.
    fs::create_directories(asked / ".pathsel-case-k1lled00" / "kjv.txt");
    // This name is as valid as the one above. The file inside is what protects it.
    writeFile(asked / ".pathsel-case-us3rs000" / "diary.txt", "the user's own");
    startProgram();
    moveConfirmed();
    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(namesIn(asked), (std::set<std::string>{".pathsel-case-us3rs000", "new"}));
    EXPECT_EQ(readFile(asked / ".pathsel-case-us3rs000" / "diary.txt"), "the user's own");
}

// --- A case-blind new folder: NTFS through lowntfs-3g -o ignore_case --------------

// The new folder on a case-blind NTFS volume, mounted for the test and gone
// with it, however it ends.
class CaseBlindNewFolder : public MoveFixture {
protected:
    // A skip here keeps the test body from running, while TearDown still runs, also when the
    // volume was refused.
    void SetUp() override
    {
        stick = std::make_unique<FuseVolume>(FuseKind::NtfsIgnoreCase, temp.path() / "case-blind");
        if (!stick->refused().empty())
            GTEST_SKIP() << "no case-blind volume: " << stick->refused();
        volume = stick->path();
        destination = volume / "new";
        // Checks the ground the tests stand on: on a volume that told case apart, the merge tests
        // would fail for the wrong reason. An unanswered question counts as a failure too.
        ASSERT_TRUE(platform::os::ignoresCase(volume).value_or(false)) << "ignore_case is case-blind";
    }
    void TearDown() override { stick.reset(); }

    std::unique_ptr<FuseVolume> stick;
    fs::path volume;
};

struct MergeCase {
    const char *name;
    const char *first; // below the old folder
    const char *second;
    // True when the two names are folders, each given a `book.txt`; false when they are files
    // themselves.
    bool folders;
};

class CaseBlindMerge : public CaseBlindNewFolder, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(CaseBlindMerge, isRefusedBeforeAnythingIsWrittenAndLeavesNoProbe)
{
    const MergeCase &row = GetParam();
    installModules(origin);
    // Both spellings have to exist side by side in the old folder, so this relies on its file
    // system telling case apart. The contents differ, which would show up if one had replaced the
    // other.
    for (const char *name : {row.first, row.second}) {
        if (row.folders)
            writeFile(origin / name / "book.txt", name);
        else
            writeFile(origin / name, name);
    }
    // Taken as a baseline instead of assuming that a fresh volume is empty.
    const std::set<std::string> there = namesIn(volume);
    ProbeCounter counter(volume);
    startProgram();
    moveConfirmed();
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("does not tell them apart"), std::string::npos) << lastBox().details;
    EXPECT_EQ(namesIn(volume), there) << "nothing written, no probe left";
    if (counter.watching()) {
        const int made = counter.made();
        // Lost events give -1 and fail here. At least one probe is due, since whether the volume
        // ignores case has to be asked of it.
        EXPECT_GE(made, 1);
        EXPECT_LE(made, 2) << "the question, and the one pair that merges";
    }
    EXPECT_EQ(snapshot(origin), before);
}

INSTANTIATE_TEST_SUITE_P(Table, CaseBlindMerge,
                         ::testing::Values(MergeCase{"latinFiles", "Bibles/KJV.txt", "Bibles/kjv.txt", false},
                                           MergeCase{"cyrillicFolders", "\u041a\u043d\u0438\u0433\u0430",
                                                     "\u041a\u041d\u0418\u0413\u0410", true}),
                         CaseName());

TEST_F(CaseBlindNewFolder, namesThatStayApartAreMovedWithOneProbeForEachCheck)
{
    installModules(origin);
    // Different letters, and one accent written two ways: no fold merges them.
    for (const char *name : {"\u041a\u043d\u0438\u0433\u0430", "\u041a\u043d\u0438\u0433\u0438", "\u0451\u0436",
                             "\u0435\u0436", "caf\u00e9", "cafe\u0301", "stra\u00dfe", "strasse"})
        writeFile(origin / "Books" / name, name);
    installCyrillicModule(origin / "More", 300);
    ProbeCounter counter(volume);
    startProgram();
    moveConfirmed();
    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    // Eight names went in. A pair merged by the volume would leave seven or fewer.
    EXPECT_EQ(namesIn(destination / "Books").size(), 8U);
    if (counter.watching()) {
        EXPECT_EQ(counter.made(), 2) << "once before the confirmation, once after Yes; no pair to ask about";
    }
    EXPECT_EQ(namesIn(volume), std::set<std::string>{"new"});
    // The volume lists every name in small letters: each file is found by its fold.
    std::map<std::string, std::string> arrived;
    // Keyed by the fold, because the listed spelling may differ from the old one. Old names are
    // folded the same way below, so the two sides meet whatever case the volume shows.
    for (const auto &[name, content] : snapshot(destination))
        arrived[caseFolded(name)] = content;
    EXPECT_TRUE(snapshot(origin).empty());
    for (const auto &[name, content] : before) {
        const auto found = arrived.find(caseFolded(name));
        EXPECT_TRUE(found != arrived.end() && found->second == content) << name << " was lost";
    }
}

// --- Room: blocks, not bytes; entries where the volume has a fixed number -----

class SmallVolume : public MoveFixture {
protected:
    // A tmpfs of `options` for the new folder, in a mount namespace of our own.
    void mountNewFolderVolume(const std::string &options)
    {
        volume = temp.path() / "small";
        fs::create_directory(volume);
        // The private namespace has to exist before the mount, so that the tmpfs is not visible to
        // the rest of the system. A skip in this helper returns from the helper alone, which is
        // why its callers test IsSkipped() themselves.
        if (const std::string refused = privateMounts(); !refused.empty())
            GTEST_SKIP() << "no small volume: " << refused;
        if (::mount("tmpfs", volume.c_str(), "tmpfs", 0, options.c_str()) != 0)
            GTEST_SKIP() << "no small volume: mounting tmpfs with " << options << " refused";
        // Set once the mount has succeeded, so TearDown does not unmount a path that was never
        // mounted.
        mounted = true;
        destination = volume / "new";
    }
    // The modules and `verses` one-byte files, moved onto a volume of 200 entries.
    void moveVersesOntoFewEntries(int verses)
    {
        installModules(origin);
        for (int i = 0; i < verses; ++i)
            writeFile(origin / "Bibles" / ("verse-" + std::to_string(i) + ".txt"), "x");
        // The root folder takes one of the 200 entries, leaving the 199 free that the tests look
        // for. 16 MiB is ample for these tiny files, so entries run out long before bytes do.
        mountNewFolderVolume("size=16m,nr_inodes=200");
        if (HasFatalFailure() || IsSkipped())
            return;
        startProgram();
        moveConfirmed();
    }
    void TearDown() override
    {
        // A lazy unmount detaches the volume even if something still holds a file open on it, so
        // the temporary folder can be removed.
        if (mounted)
            ::umount2(volume.c_str(), MNT_DETACH);
    }

    fs::path volume;
    bool mounted = false;
};

TEST_F(SmallVolume, tooFewFreeEntriesRefuseTheMoveBeforeTheFirstWrite)
{
    moveVersesOntoFewEntries(300);
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("There are not enough free file entries for the copy"), std::string::npos)
        << lastBox().details;
    // The number needed is left out of the search text, so the test does not depend on how many
    // files the modules bring.
    EXPECT_NE(lastBox().details.find("files and folders, 199 free"), std::string::npos) << lastBox().details;
    EXPECT_TRUE(namesIn(volume).empty()) << "nothing written";
    EXPECT_EQ(snapshot(origin), before);
}

TEST_F(SmallVolume, detailsTellTheFreeEntriesWhereTheCopyTakesManyOfThem)
{
    moveVersesOntoFewEntries(30);
    if (HasFatalFailure() || IsSkipped())
        return;
    // The confirmation is read at index 1 below, so a run that stopped earlier must end the test
    // here.
    ASSERT_GE(rig.services.boxes.size(), 2U);
    const std::string &details = rig.services.boxes[1].details; // the confirmation's
    // 32 files, the two module folders and the new folder; each a block.
    struct statvfs room {};
    ASSERT_EQ(::statvfs(volume.c_str(), &room), 0);
    // One block per entry even though the verses hold a single byte: with 4096-byte blocks, 35
    // entries come to 143,360 bytes. The block size is read from the volume because it can differ
    // between systems.
    EXPECT_NE(details.find(", 199 file entries; the copy takes " + platform::facts::sizeText(35 * room.f_frsize) +
                           ", 35 file entries"),
              std::string::npos)
        << details;
    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    expectNothingLost(before, origin, destination);
}

TEST_F(SmallVolume, aSparseFileIsCountedByItsBlocks)
{
    installModules(origin);
    const fs::path sparse = origin / "Bibles" / "sparse.mod";
    {
        std::ofstream out(sparse, std::ios::binary);
        out << "start";
        // Three bytes short of 64 MiB, so that writing "end" brings the file to exactly 67,108,864
        // bytes. What was skipped becomes a hole where the file system supports one.
        out.seekp((64 << 20) - 3);
        out << "end";
    }
    struct stat info {};
    ASSERT_EQ(::stat(sparse.c_str(), &info), 0);
    // `st_blocks` counts units of 512 bytes whatever the block size of the file system. From 2,048
    // units, or 1 MiB, the hole was evidently filled in, and the file would be no test of sparse
    // counting.
    if (static_cast<std::uintmax_t>(info.st_blocks) * 512 >= 1U << 20)
        GTEST_SKIP() << "the old folder's file system keeps no holes, so no sparse file";
    // Far below 64 MiB but enough for the blocks in use: the move can succeed if the room is
    // reckoned from blocks and the copy keeps the hole.
    mountNewFolderVolume("size=4m");
    if (HasFatalFailure() || IsSkipped())
        return;
    startProgram();
    moveConfirmed();
    ASSERT_GE(rig.services.boxes.size(), 2U);
    const std::string &details = rig.services.boxes[1].details; // the confirmation's
    EXPECT_NE(details.find("Free space where the new folder goes: 4.00 MiB; the copy takes "), std::string::npos)
        << details;
    EXPECT_EQ(lastBox().title, "Folder Copy") << "64 MiB by size, a few blocks on disk: " << lastBox().details;
    EXPECT_EQ(fs::file_size(destination / "Bibles" / "sparse.mod"), std::uintmax_t{64} << 20);
    expectNothingLost(before, origin, destination);
}

} // namespace
