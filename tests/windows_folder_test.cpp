// The folder move on a Windows file system: drive letters, backslashes,
// letters in another case, and the read-only attribute.

#include "support/MoveFixture.h"

#include "platform/facts/PathText.h"
#include "platform/facts/Wildcard.h"
#include "platform/move/FileSystemObject.h"
#include "platform/move/Guarded.h"
#include "platform/move/Move.h"
#include "platform/move/Notes.h"
#include "platform/os/Access.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

std::string text(const fs::path &path)
{
    return platform::facts::toText(path);
}

// Works byte by byte. The cast to unsigned char matters because std::toupper is undefined for
// negative values, which the bytes of a non-ASCII UTF-8 letter would be where char is signed.
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Folder names with capitals, so that spelling them in another case changes them.
class WindowsMove : public MoveFixture {
protected:
    WindowsMove() : MoveFixture("Old", "New") {}
};

// The tree most tests start from: two module folders, the notes and a file that must stay behind.
// The lengths of the two module texts, 16 and 10 bytes, are counted on by
// copyCountsEveryByteItCopied, and the 10 also by the test that rewrites mhc.mod at the same size.
void makeModules(const fs::path &origin)
{
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(origin / "readme.txt", "stays");
}

TEST_F(WindowsMove, pathsWithDriveLettersAndBackslashesMove)
{
    makeModules(origin);
    // The expectations below are about a path that begins with a drive letter; a temporary folder
    // on a network share would begin with two backslashes instead.
    ASSERT_EQ(text(origin)[1], ':') << text(origin);
    const std::string typed = text(temp / "New") + "\\";

    startProgram(typed);
    moveConfirmed();

    // Index 1 is the second box of the run, the confirmation. The old folder is shown with "\*.*"
    // added, the new one just as it was typed, with its closing backslash.
    EXPECT_EQ(rig.services.boxes[1].text, "Warning you are about to MOVE all files from\r\n" + text(origin) +
                                              "\\*.*\r\nTo " + typed + "\r\nARE YOU SURE?");
    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(readFile(temp / "New" / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(temp / "New" / "tlnotes.txt"), "my notes");
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
    EXPECT_EQ(readFile(origin / "readme.txt"), "stays");
}

// The destination is a function because the old folder's path is not known until the fixture has
// made its temporary folder, long after the parameters are listed. Lambdas without captures
// convert to this pointer type.
struct OverlapCase {
    const char *name;
    std::string (*destination)(const fs::path &origin);
};

class WindowsOverlapTest : public WindowsMove, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(WindowsOverlapTest, sameOrNestedFolderIsRefusedBeforeAnythingHappens)
{
    makeModules(origin);
    // Taken of the whole temporary folder and not just of the old one, so that a file written
    // beside the old folder, or into a new one, would show up as a difference too.
    const auto whole = snapshot(temp.path());

    startProgram(GetParam().destination(origin));
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR") << lastBox().details;
    EXPECT_EQ(snapshot(temp.path()), whole);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsOverlapTest,
    ::testing::Values(OverlapCase{"sameInCapitals", [](const fs::path &o) { return upper(text(o)) + "\\"; }},
                      OverlapCase{"sameInSmallLetters", [](const fs::path &o) { return lower(text(o)) + "\\"; }},
                      OverlapCase{"sameWithForwardSlashes",
                                  [](const fs::path &o) {
                                      std::string slashes = text(o);
                                      std::replace(slashes.begin(), slashes.end(), '\\', '/');
                                      return slashes + "/";
                                  }},
                      OverlapCase{"sameWithDoubledBackslashes", [](const fs::path &o) { return text(o) + "\\\\"; }},
                      OverlapCase{"newInsideOldInOtherCase",
                                  [](const fs::path &o) { return upper(text(o / "bibles" / "x")) + "\\"; }},
                      OverlapCase{"oldInsideNew", [](const fs::path &o) { return text(o.parent_path()) + "\\"; }}),
    CaseName());

using WindowsMoveEitherWay = MoveBothWays;

// Renaming needs no write access to the item itself: within one volume a
// read-only item moves, attribute and all. Deleting it without force is
// refused.
TEST_P(WindowsMoveEitherWay, readOnlyAttributeStopsTheDeleteBeforeAnythingIsRemoved)
{
    makeModules(origin);
    const fs::path locked = origin / "Commentaries" / "mhc.mod";
    ASSERT_TRUE(::SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    // Read after the attribute is set, so that nothing but the move lies between this stamp and
    // the comparison at the end.
    const auto lockedStamp = platform::os::stampOf(locked);
    const fs::path arrived = destination / "Commentaries" / "mhc.mod";

    startProgram();
    moveConfirmed();

    // For a missing file GetFileAttributesW returns INVALID_FILE_ATTRIBUTES, which has this bit
    // set as well. It takes the content check that follows to show that the file arrived.
    EXPECT_NE(::GetFileAttributesW(arrived.c_str()) & FILE_ATTRIBUTE_READONLY, 0U) << "the attribute is kept";
    EXPECT_EQ(readFile(arrived), "commentary");
    expectNothingLost(before, origin, destination);
    // A rename succeeds and leaves nothing of the module folders behind. The stamp taken before
    // the move must still fit the file, which a fresh copy would not.
    if (renames()) {
        EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
        EXPECT_TRUE(sameFile(arrived, lockedStamp)) << "renamed, not copied";
        EXPECT_FALSE(fs::exists(locked));
        EXPECT_FALSE(fs::exists(origin / "Bibles"));
        return;
    }
    // By copy, the new folder is already filled when the read-only file stops the delete, so both
    // places hold the file. That kjv.mod is still in the old folder shows that the refusal came
    // before the first removal and not halfway through.
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("mhc.mod"), std::string::npos) << lastBox().details;
    EXPECT_TRUE(fs::exists(origin / "Bibles" / "kjv.mod")) << "nothing was deleted";
    EXPECT_TRUE(fs::exists(locked));
}

// A file of the new folder that the copy would replace is, by its file ID, the
// very file it copies.
struct HardLinkCase {
    const char *name;
    const char *file; // below both folders
};

class WindowsHardLinkTest : public WindowsMove, public ::testing::WithParamInterface<HardLinkCase> {};

// Both names lead to one file on disk. Opening the installed name for writing would empty the
// source before a byte of it was read, so the move has to refuse and leave both names as they
// were.
TEST_P(WindowsHardLinkTest, isRefusedAndTheInstalledFileKeepsItsContent)
{
    makeModules(origin);
    const fs::path installed = temp / "New" / GetParam().file;
    fs::create_directories(installed.parent_path());
    fs::create_hard_link(origin / GetParam().file, installed);

    startProgram(text(temp / "New") + "\\");
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR") << lastBox().details;
    EXPECT_NE(lastBox().details.find(fs::path(GetParam().file).filename().string()), std::string::npos)
        << lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
    // The keys of the snapshot use the system's separator, so "Bibles/kjv.mod" must become
    // "Bibles\kjv.mod" before the lookup; at() throws on a key that is not there.
    EXPECT_EQ(readFile(installed), before.at(fs::path(GetParam().file).make_preferred().string()));
}

// One case lies in a module folder, the other is the notes file directly below the old folder.
INSTANTIATE_TEST_SUITE_P(Cases, WindowsHardLinkTest,
                         ::testing::Values(HardLinkCase{"fileInASubfolder", "Bibles/kjv.mod"},
                                           HardLinkCase{"notes", "tlnotes.txt"}),
                         CaseName());

// A folder whose path has `length` characters: `base` and names of at most
// 100 characters below it.
fs::path longFolder(const fs::path &base, std::size_t length)
{
    // From a base of 40 characters to a length of 270, the loop adds a name of 100 (141 in all),
    // another of 100 (242) and one of 27 (270). The letter moves on with each level, so the names
    // differ. A base that is already long enough comes back unchanged.
    fs::path folder = base;
    char letter = 'a';
    while (text(folder).size() < length) {
        // The 1 is for the separator that /= puts in. With just one character left there is room
        // for the separator but not for a name, so a name of one letter is used and the path ends
        // up one longer than asked for. The test checks the exact lengths for that reason.
        const std::size_t room = length - text(folder).size() - 1;
        folder /= std::string(std::min<std::size_t>(room == 0 ? 1 : room, 100), letter++);
    }
    return folder;
}

// For paths that writeFile cannot take: the folders are made by the program's own makeFolders and
// the stream gets the path through systemPath. A failed ASSERT leaves this helper only, and the
// calling test goes on.
void writeLong(const fs::path &file, const std::string &content)
{
    ASSERT_FALSE(platform::os::makeFolders(file.parent_path())) << text(file.parent_path());
    std::ofstream(platform::facts::systemPath(file), std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so comparing the result with the expected
// text also proves that the file is there.
std::string readLong(const fs::path &file)
{
    std::ifstream in(platform::facts::systemPath(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Removes `item` and all it holds, however long its paths.
void removeTree(const fs::path &item)
{
    // A link has a type of its own, so it falls to the second branch and is removed itself,
    // without going into the folder it leads to. A folder is emptied first, since
    // removeEmptyFolder comes last. The attributes are reset because Windows refuses to delete a
    // read-only item. An item that does not exist is passed over, and failures are ignored, as
    // this is cleanup.
    const platform::facts::ItemFacts facts = platform::os::look(item);
    if (facts.type == platform::facts::ItemType::Folder) {
        for (const platform::facts::FolderEntry &entry : platform::os::lookInside(item, "A test folder"))
            removeTree(item / platform::facts::toPath(entry.name));
        ::SetFileAttributesW(platform::facts::systemPath(item).c_str(), FILE_ATTRIBUTE_NORMAL);
        (void)platform::os::removeEmptyFolder(item);
    } else if (facts.exists()) {
        ::SetFileAttributesW(platform::facts::systemPath(item).c_str(), FILE_ATTRIBUTE_NORMAL);
        (void)platform::os::removeFileItem(item);
    }
}

// The run time's own listing stops at 260 characters; the module folder is
// listed and moved at 270, with a file at 300, both ways.
TEST_P(WindowsMoveEitherWay, pathsOver260CharactersAreListedAndMoved)
{
    // A destructor does the cleanup so that it also runs when a failed ASSERT leaves the test
    // early. As a local of the test body it is destroyed before the fixture and its members are.
    struct Removed {
        fs::path a;
        fs::path b;
        ~Removed()
        {
            removeTree(a);
            removeTree(b);
        }
    } removed; // before TempDir, whose cleanup stops at 260 characters
    origin = longFolder(temp.path(), 270);
    destination = longFolder(newPlace() / "New", 270);
    // The first name below the temporary folder is the top of the whole chain of long names, so
    // removing it takes everything under it along.
    removed.a = temp.path() / *origin.lexically_relative(temp.path()).begin();
    removed.b = newPlace() / "New";
    const fs::path kjv = origin / "Bibles" / "kjv.mod";
    // The old folder has 270 characters and "\Commentaries" brings it to 283. One more folder with
    // a name of 8 letters makes 292, and "\mhc.mod" adds the last 8 to reach 300.
    const fs::path deep = longFolder(origin / "Commentaries", 292) / "mhc.mod";
    ASSERT_EQ(text(origin).size(), 270U);
    writeLong(kjv, "In the beginning");
    writeLong(deep, "commentary");
    ASSERT_EQ(text(deep).size(), 300U);
    writeLong(origin / "tlnotes.txt", "my notes");

    // Sorted because the order of a listing depends on the file system. The notes file must not
    // appear, as only folders are listed.
    std::vector<std::string> listed = platform::os::listSubfolders(text(origin));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Bibles", "Commentaries"}));

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(readLong(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readLong(destination / deep.lexically_relative(origin)), "commentary");
    EXPECT_EQ(readLong(destination / "tlnotes.txt"), "my notes");
    // Asked through look() and not fs::exists, since these paths are beyond the length at which
    // the run time's own calls stop.
    EXPECT_FALSE(platform::os::look(origin / "Commentaries").exists());
    EXPECT_FALSE(platform::os::look(kjv).exists());
}

// A mount-point reparse buffer: the junction `junction` to the folder `target`.
bool makeJunction(const fs::path &junction, const fs::path &target)
{
    const std::wstring substitute = L"\\??\\" + target.native();
    const std::wstring &print = target.native();
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::string data(8 + 8 + names, '\0');
    // Writes as many bytes as the value's type has, so the casts in the calls below fix the width
    // of each field: four bytes for a DWORD, two for a USHORT.
    const auto put = [&data](std::size_t at, auto value) { std::memcpy(data.data() + at, &value, sizeof value); };
    put(0, static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT));
    // This length leaves out the first 8 bytes, which are the tag, the length itself and a
    // reserved field that stays zero. For C:\x it is 36 of the 44 bytes.
    put(4, static_cast<USHORT>(8 + names));
    // Offset and length of the substitute name, then of the print name. They are in bytes; offsets
    // count from byte 16, where the names begin, and lengths leave out the closing zeros. For C:\x
    // the four values are 0, 16, 18 and 8.
    put(8, static_cast<USHORT>(0));
    put(10, static_cast<USHORT>(substitute.size() * sizeof(wchar_t)));
    put(12, static_cast<USHORT>((substitute.size() + 1) * sizeof(wchar_t)));
    put(14, static_cast<USHORT>(print.size() * sizeof(wchar_t)));
    std::memcpy(data.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(data.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    // A junction is an ordinary empty folder that is then given reparse data, so the folder has to
    // exist first.
    if (!::CreateDirectoryW(junction.c_str(), nullptr))
        return false;
    // CreateFileW opens a folder only with the backup flag. The other flag opens the item itself
    // and does not follow a reparse point.
    const HANDLE handle = ::CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    const bool made = handle != INVALID_HANDLE_VALUE &&
                      ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                                        nullptr, 0, &returned, nullptr);
    // Closed before the folder is removed below: the handle was opened without any sharing, and
    // while it is open the removal would fail.
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    // Leaves no plain empty folder where the caller wanted a junction.
    if (!made)
        ::RemoveDirectoryW(junction.c_str());
    return made;
}

// Symbolic links in the module tree arrive as links, leading where they led:
// a relative link to a file and a link to a folder elsewhere.
TEST_P(WindowsMoveEitherWay, symbolicLinksArriveAsLinks)
{
    makeModules(origin);
    const TempDir elsewhereFolder;
    writeFile(elsewhereFolder / "shared.mod", "shared");
    // The target of this link is the bare name kjv.mod, which is looked up in the link's own
    // folder. It therefore still leads somewhere after the move, because kjv.mod moves along with
    // it.
    const fs::path fileLink = origin / "Bibles" / "also.mod";
    const fs::path folderLink = origin / "Commentaries" / "shared";
    // The flag lets an account without the symbolic link privilege make links when Windows is in
    // developer mode. Elsewhere the call may fail, and the test is then skipped.
    if (!::CreateSymbolicLinkW(fileLink.c_str(), L"kjv.mod", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        !::CreateSymbolicLinkW(folderLink.c_str(), elsewhereFolder.path().c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "symbolic links cannot be made here: error " << ::GetLastError();
    if (platform::os::look(fileLink).type != platform::facts::ItemType::Link ||
        platform::os::look(folderLink).type != platform::facts::ItemType::Link)
        GTEST_SKIP() << "symbolic links cannot be made here: the system said it made them, but made nothing (Wine 8)";

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    const fs::path movedFile = destination / "Bibles" / "also.mod";
    const fs::path movedFolder = destination / "Commentaries" / "shared";
    EXPECT_EQ(platform::os::look(movedFile).type, platform::facts::ItemType::Link);
    EXPECT_EQ(platform::os::look(movedFolder).type, platform::facts::ItemType::Link);
    // The call reports on the link itself and does not follow it. Windows keeps links to files and
    // links to folders apart by this attribute, so a link made anew as the wrong kind would be
    // caught here.
    EXPECT_NE(::GetFileAttributesW(movedFolder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0U) << "a link to a folder";
    EXPECT_EQ(platform::os::linkTarget(movedFile), fs::path(L"kjv.mod")) << "relative, as it was";
    EXPECT_EQ(platform::os::linkTarget(movedFolder), elsewhereFolder.path());
    // Reading through the moved links shows that they still lead to something, beyond their stored
    // targets being right.
    EXPECT_EQ(readFile(movedFile), "In the beginning");
    EXPECT_EQ(readFile(movedFolder / "shared.mod"), "shared");
    EXPECT_EQ(readFile(elsewhereFolder / "shared.mod"), "shared") << "what the links lead to stays";
    EXPECT_FALSE(platform::os::look(fileLink).exists());
    EXPECT_FALSE(platform::os::look(folderLink).exists());
}

// A junction arrives as a junction to the same folder, which stays.
TEST_P(WindowsMoveEitherWay, junctionsArriveAsJunctions)
{
    makeModules(origin);
    const TempDir elsewhereFolder;
    writeFile(elsewhereFolder / "shared.mod", "shared");
    const fs::path junction = origin / "Commentaries" / "joined";
    if (!makeJunction(junction, elsewhereFolder.path()))
        GTEST_SKIP() << "junctions cannot be made here (Wine 8 has no FSCTL_SET_REPARSE_POINT): error "
                     << ::GetLastError();
    // Makes sure that the program sees the junction as a link. Taken for a folder, its contents
    // would be moved out of the place it leads to.
    ASSERT_EQ(platform::os::look(junction).type, platform::facts::ItemType::Link);

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    const fs::path moved = destination / "Commentaries" / "joined";
    EXPECT_EQ(platform::os::look(moved).type, platform::facts::ItemType::Link);
    EXPECT_EQ(platform::os::linkTarget(moved), elsewhereFolder.path());
    EXPECT_EQ(readFile(moved / "shared.mod"), "shared");
    EXPECT_EQ(readFile(elsewhereFolder / "shared.mod"), "shared") << "what the junction leads to stays";
    EXPECT_FALSE(platform::os::look(junction).exists());
}

// A folder keeps the attributes a copy by Windows keeps: with the System
// attribute, its desktop.ini still counts.
TEST_P(WindowsMoveEitherWay, aFolderKeepsItsSystemAndHiddenAttributes)
{
    makeModules(origin);
    const fs::path customised = origin / "Bibles";
    // Written before the attributes are set, because Windows refuses to open an existing hidden or
    // system file for overwriting when the call does not name those attributes.
    writeFile(customised / "desktop.ini", "[.ShellClassInfo]\r\nIconResource=bible.ico,0\r\n");
    ASSERT_TRUE(
        ::SetFileAttributesW((customised / "desktop.ini").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(::SetFileAttributesW(customised.c_str(), FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(::SetFileAttributesW((origin / "Commentaries").c_str(), FILE_ATTRIBUTE_HIDDEN));
    // The Archive attribute is masked out here and below because the system can set it by itself.
    // Apart from that the comparison is exact, so an attribute that was added would fail the test
    // just like one that was lost.
    const DWORD kept = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_EQ(::GetFileAttributesW(customised.c_str()) & ~DWORD{FILE_ATTRIBUTE_ARCHIVE}, kept);

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(::GetFileAttributesW((destination / "Bibles").c_str()) & ~DWORD{FILE_ATTRIBUTE_ARCHIVE}, kept);
    EXPECT_EQ(::GetFileAttributesW((destination / "Commentaries").c_str()) & ~DWORD{FILE_ATTRIBUTE_ARCHIVE},
              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    // For the file only the two attributes set above are compared; others it may have gained do
    // not matter.
    EXPECT_EQ(::GetFileAttributesW((destination / "Bibles" / "desktop.ini").c_str()) &
                  (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
    expectNothingLost(before, origin, destination);
}

// Runs every test of this suite twice, once where the move is a rename and once where it is a
// copy.
INSTANTIATE_TEST_SUITE_P(Ways, WindowsMoveEitherWay, ::testing::Values(Way::Rename, Way::Copy), wayName);

// A file a running program holds open stops a rename of the folder holding it
// on Windows (Wine renames anyway, but refuses the open that asks to delete,
// as Windows does). Every module folder, and the notes that follow them, is
// tried before the first rename: none moves, and the box says what to close.
struct HeldOpenCase {
    const char *name;
    const char *file; // below the old folder, held open
};

class WindowsHeldOpenTest : public WindowsMove, public ::testing::WithParamInterface<HeldOpenCase> {};

TEST_P(WindowsHeldOpenTest, stopsTheRenamesBeforeAny)
{
    makeModules(origin);
    // Zeta comes last by name. A move that renamed folder by folder until one failed would have
    // moved Bibles and Commentaries by the time it got here.
    writeFile(origin / "Zeta" / "open.mod", "in use");
    const fs::path held = origin / fs::path(GetParam().file).make_preferred();
    // Sharing for reading only: the test can still read the file for its snapshots, but a request
    // to delete or rename it is refused until the handle is closed.
    const HANDLE companion = ::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(companion, INVALID_HANDLE_VALUE);
    // Checks the search by itself first: asked about the old folder it names the very file that is
    // held, and asked about a folder without one it finds nothing. If this failed, the result of
    // the move would say little.
    ASSERT_EQ(platform::os::heldOpenAt(origin), held);
    ASSERT_EQ(platform::os::heldOpenAt(origin / "Bibles"), std::nullopt);

    startProgram(text(temp / "New") + "\\");
    moveConfirmed();
    ::CloseHandle(companion);

    EXPECT_EQ(lastBox().title, "MOVE ERROR") << lastBox().details;
    // rfind with position 0 can match only at the very start, so this asks whether the details
    // begin with the text and lets more follow it.
    EXPECT_EQ(lastBox().details.rfind("A program is using the modules, so nothing was moved. Close Corvantheline and "
                                      "try again\r\n" +
                                          text(held) + ": it is open in another program",
                                      0),
              0U)
        << lastBox().details;
    EXPECT_EQ(snapshot(origin), before) << "no folder moved";
    EXPECT_FALSE(fs::exists(temp / "New" / "Bibles"));
    EXPECT_EQ(platform::os::heldOpenAt(origin), std::nullopt) << "closed, nothing holds it";
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsHeldOpenTest,
                         ::testing::Values(HeldOpenCase{"fileInTheLastFolder", "Zeta/open.mod"},
                                           HeldOpenCase{"notes", "tlnotes.txt"}),
                         CaseName());

// News begins with the letters of New. If "*.*" were put straight after the typed path, the
// pattern would be New*.*, which also matches News, and the sibling would be moved along.
TEST_F(WindowsMove, typedWithoutBackslashLeavesSiblingFoldersAlone)
{
    origin = temp / "New";
    makeModules(origin);
    writeFile(temp / "News" / "keep.txt", "not a module");

    startProgram(text(origin)); // no trailing backslash
    rig.services.answers = {platform::Answer::No};
    rig.logic.update();
    // The new folder is typed only after update() has run with the path lacking its backslash, so
    // that path is the old folder of the move.
    rig.controls.txt = text(temp / "Dest") + "\\";
    moveConfirmed();

    EXPECT_EQ(rig.services.boxes.back().title, "Folder Copy") << rig.services.boxes.back().details;
    EXPECT_EQ(readFile(temp / "News" / "keep.txt"), "not a module");
    EXPECT_FALSE(fs::exists(temp / "Dest" / "News"));
    EXPECT_EQ(readFile(temp / "Dest" / "tlnotes.txt"), "my notes");
}

TEST_F(WindowsMove, namesOutsideTheCodePageMove)
{
    // The u8 literals reach the path as UTF-8 and are turned into wide characters. Plain char
    // literals would be read in the system's code page, and the names would depend on the machine.
    origin = temp.path() / u8"M\u00f3dulos \u4e2d\u6587";
    destination = temp.path() / u8"Nuevo \u65b0";
    makeModules(origin);
    writeFile(origin / u8"B\u00edblia" / u8"G\u00e9nesis.mod", "Bereshit");

    startProgram(text(destination) + "\\");
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(readFile(destination / u8"B\u00edblia" / u8"G\u00e9nesis.mod"), "Bereshit");
    EXPECT_FALSE(fs::exists(origin / u8"B\u00edblia"));
    EXPECT_NE(rig.services.boxes[1].text.find(text(origin) + "\\*.*"), std::string::npos)
        << "the confirmation names the folder in UTF-8";
}

TEST_F(WindowsMove, fileRewrittenKeepingItsSizeAndTimeIsNotDeleted)
{
    makeModules(origin);
    rememberOrigin();
    const fs::path file = origin / "Commentaries" / "mhc.mod";
    // Used directly, without the program around it, so that the file can be changed between the
    // copy and the delete.
    platform::move::FileSystemObject folders;
    folders.CopyFolder(text(origin / "*.*"), text(temp / "New"), true);

    const platform::facts::FileStamp copied = platform::os::stampOf(file);
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};
    {
        // Asks for the attributes alone, which is enough to read the three times that are put back
        // after the rewrite.
        const HANDLE handle =
            ::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ::GetFileTime(handle, &created, &accessed, &written);
        ::CloseHandle(handle);
    }
    // Same length as "commentary", different bytes. The write also moves the modified time, which
    // the next block sets back.
    writeFile(file, "COMMENTARY");
    {
        const HANDLE handle =
            ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ::SetFileTime(handle, &created, &accessed, &written);
        ::CloseHandle(handle);
    }
    const platform::facts::FileStamp now = platform::os::stampOf(file);
    // Confirms that size and modified time really are the same again, so whatever still tells the
    // stamps apart is something else in them. Where nothing does, there is no difference to notice
    // and the test is skipped.
    ASSERT_EQ(now.modifiedNs, copied.modifiedNs);
    ASSERT_EQ(now.size, copied.size);
    if (now == copied)
        GTEST_SKIP() << "this file system keeps no change time";

    // The one changed file must stop the whole delete: kjv.mod, which nobody touched, has to
    // survive as well.
    EXPECT_THROW(folders.DeleteFolder(text(origin / "*.*"), false), platform::facts::Failure);
    EXPECT_EQ(readFile(file), "COMMENTARY");
    EXPECT_TRUE(fs::exists(origin / "Bibles" / "kjv.mod")) << "nothing was deleted";
}

// The progress window fills its bar from the bytes copied: every byte of
// every file counts, whether or not the system reported it along the way.
TEST_F(WindowsMove, copyCountsEveryByteItCopied)
{
    // Checks at each report that the count does not pass the total, and keeps the last report of
    // the copying phase, since reports of other phases may come after it. It returns true every
    // time.
    struct Recorder : platform::progress::MoveObserver {
        platform::progress::MoveProgress lastCopying;
        bool progress(const platform::progress::MoveProgress &p) override
        {
            EXPECT_LE(p.bytesDone, p.bytesTotal);
            if (p.phase == platform::progress::MovePhase::Copying)
                lastCopying = p;
            return true;
        }
        void finished() override {}
    };
    makeModules(origin);
    writeFile(origin / "Bibles" / "large.mod", std::string(300000, 'v'));
    auto recorder = std::make_unique<Recorder>();
    // Taken before the recorder is moved into the object, which owns it from then on. The pointer
    // stays good because that object lives until the end of the test.
    const Recorder *seen = recorder.get();
    platform::move::FileSystemObject folders(std::move(recorder));
    folders.CopyFolder(text(origin / "*.*"), text(temp / "New"), true);

    EXPECT_EQ(seen->lastCopying.filesDone, seen->lastCopying.filesTotal);
    // kjv.mod, large.mod and mhc.mod make 300026 bytes. The 8 bytes of the notes and the 5 of
    // readme.txt are not part of the total.
    EXPECT_EQ(seen->lastCopying.bytesTotal, 16U + 300000U + 10U) << "the folders, not the files beside them";
    EXPECT_EQ(seen->lastCopying.bytesDone, seen->lastCopying.bytesTotal);
}

TEST_F(WindowsMove, notesAlreadyInTheNewFolderAreKept)
{
    makeModules(origin);
    writeFile(temp / "New" / "tlnotes.txt", "notes of the new folder");

    startProgram(text(temp / "New") + "\\");
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    // The notes that were moved take the usual name, and the ones they met there go on under
    // another.
    EXPECT_EQ(readFile(temp / "New" / "tlnotes.txt"), "my notes");
    std::vector<fs::path> kept;
    // Only the beginning of the new name is fixed, so the file is searched for by that prefix.
    for (const auto &entry : fs::directory_iterator(temp / "New"))
        if (entry.path().filename().u8string().starts_with(u8"tlnotes (kept "))
            kept.push_back(entry.path());
    // Must be an ASSERT, because the lines below read kept[0].
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(readFile(kept[0]), "notes of the new folder");
    EXPECT_EQ(lastBox().details, "The notes that were already in the new folder were kept as\n" + text(kept[0]));
}

TEST_F(WindowsMove, hardLinkedNamesStayOneFile)
{
    makeModules(origin);
    std::error_code error;
    // The second name goes into another module folder, so the link has to hold across two folders
    // of the tree.
    fs::create_hard_link(origin / "Bibles" / "kjv.mod", origin / "Commentaries" / "also.mod", error);
    if (error)
        GTEST_SKIP() << "no hard links here: " << error.message();

    startProgram(text(temp / "New") + "\\");
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    // The count says that the file has two names and no more, so none was left in the old folder;
    // sameItem then says that these are the two.
    EXPECT_EQ(platform::os::look(temp / "New" / "Bibles" / "kjv.mod").links, 2U);
    EXPECT_TRUE(
        platform::os::sameItem(temp / "New" / "Bibles" / "kjv.mod", temp / "New" / "Commentaries" / "also.mod"));
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
    expectNothingLost(before, origin, temp / "New");
}

TEST(WindowsFolderObject, wildcardIgnoresLetterCase)
{
    // Letter case differs in both directions here: a small letter in the pattern against a capital
    // in the name, then the reverse.
    EXPECT_TRUE(platform::facts::wildcardMatch("bib*", "Bibles"));
    EXPECT_TRUE(platform::facts::wildcardMatch("*.MOD", "kjv.mod"));
}

} // namespace

namespace {

// The Windows folder, Program Files and the user profile are never emptied:
// an old folder that is or holds one is refused, by any spelling.
TEST(WindowsGuardedFolders, theSystemsAndTheUsersFoldersAreRefused)
{
    const std::vector<platform::os::GuardedFolder> guarded = platform::os::userAndSystemFolders();
    // Only the descriptions are compared, and by search, so neither the order of the list nor
    // further entries matter.
    std::vector<std::string> found;
    found.reserve(guarded.size());
    for (const platform::os::GuardedFolder &folder : guarded)
        found.push_back(folder.what);
    EXPECT_NE(std::find(found.begin(), found.end(), "the Windows folder"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "your user profile folder"), found.end());

    // Runs the check alone, without starting a move: builds the four paths of a move out of the
    // given folder and returns the message of the refusal, or an empty string if there was none.
    const auto refusal = [&guarded](const std::string &folder) {
        try {
            platform::move::refuseGuardedOrigin(
                platform::move::resolve(
                    {folder + "\\*.*", "C:\\NewModules\\", folder + "\\tlnotes.txt", "C:\\NewModules\\tlnotes.txt"}),
                guarded);
        } catch (const platform::facts::Failure &failure) {
            return std::string(failure.what());
        }
        return std::string();
    };
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 0U);
    const std::string windowsFolder = text(fs::path(windows));
    EXPECT_EQ(refusal(windowsFolder), "The old folder is the Windows folder, so nothing was moved");
    EXPECT_EQ(refusal(upper(windowsFolder)), "The old folder is the Windows folder, so nothing was moved");
    // The first two characters are the drive, so C:\Windows gives C: and the pattern C:\*.*. A
    // drive root can hold several guarded folders, so only the beginning of the message is
    // compared and not which of them it names.
    EXPECT_EQ(refusal(windowsFolder.substr(0, 2)).rfind("The old folder holds ", 0), 0U) << "the drive root";
    // The temporary folder usually lies inside the user profile. Lying inside a guarded folder is
    // no reason to refuse; being one or holding one is.
    const TempDir modules;
    EXPECT_EQ(refusal(text(modules.path())), "") << "a folder of the user's own moves";
}

} // namespace
