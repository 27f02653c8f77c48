// The folder move on a Windows file system: drive letters, backslashes,
// letters in another case, and the read-only attribute.

#include "support/MoveFixture.h"

#include "platform/facts/PathText.h"
#include "platform/facts/Wildcard.h"
#include "platform/move/FileSystemObject.h"
#include "platform/move/Guarded.h"
#include "platform/move/Move.h"
#include "platform/move/Notes.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

std::string text(const fs::path &path)
{
    return platform::facts::toText(path);
}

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
    ASSERT_EQ(text(origin)[1], ':') << text(origin);
    const std::string typed = text(temp / "New") + "\\";

    startProgram(typed);
    moveConfirmed();

    EXPECT_EQ(rig.services.boxes[1].text, "Warning you are about to MOVE all files from\r\n" + text(origin) +
                                              "\\*.*\r\nTo " + typed + "\r\nARE YOU SURE?");
    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(readFile(temp / "New" / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(temp / "New" / "tlnotes.txt"), "my notes");
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
    EXPECT_EQ(readFile(origin / "readme.txt"), "stays");
}

struct OverlapCase {
    const char *name;
    std::string (*destination)(const fs::path &origin);
};

class WindowsOverlapTest : public WindowsMove, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(WindowsOverlapTest, sameOrNestedFolderIsRefusedBeforeAnythingHappens)
{
    makeModules(origin);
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
    const auto lockedStamp = platform::os::stampOf(locked);
    const fs::path arrived = destination / "Commentaries" / "mhc.mod";

    startProgram();
    moveConfirmed();

    EXPECT_NE(::GetFileAttributesW(arrived.c_str()) & FILE_ATTRIBUTE_READONLY, 0U) << "the attribute is kept";
    EXPECT_EQ(readFile(arrived), "commentary");
    expectNothingLost(before, origin, destination);
    if (renames()) {
        EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
        EXPECT_TRUE(sameFile(arrived, lockedStamp)) << "renamed, not copied";
        EXPECT_FALSE(fs::exists(locked));
        EXPECT_FALSE(fs::exists(origin / "Bibles"));
        return;
    }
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
    EXPECT_EQ(readFile(installed), before.at(fs::path(GetParam().file).make_preferred().string()));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsHardLinkTest,
                         ::testing::Values(HardLinkCase{"fileInASubfolder", "Bibles/kjv.mod"},
                                           HardLinkCase{"notes", "tlnotes.txt"}),
                         CaseName());

INSTANTIATE_TEST_SUITE_P(Ways, WindowsMoveEitherWay, ::testing::Values(Way::Rename, Way::Copy), wayName);

TEST_F(WindowsMove, typedWithoutBackslashLeavesSiblingFoldersAlone)
{
    origin = temp / "New";
    makeModules(origin);
    writeFile(temp / "News" / "keep.txt", "not a module");

    startProgram(text(origin)); // no trailing backslash
    rig.services.answers = {platform::Answer::No};
    rig.logic.update();
    rig.controls.txt = text(temp / "Dest") + "\\";
    moveConfirmed();

    EXPECT_EQ(rig.services.boxes.back().title, "Folder Copy") << rig.services.boxes.back().details;
    EXPECT_EQ(readFile(temp / "News" / "keep.txt"), "not a module");
    EXPECT_FALSE(fs::exists(temp / "Dest" / "News"));
    EXPECT_EQ(readFile(temp / "Dest" / "tlnotes.txt"), "my notes");
}

TEST_F(WindowsMove, namesOutsideTheCodePageMove)
{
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
    platform::move::FileSystemObject folders;
    folders.CopyFolder(text(origin / "*.*"), text(temp / "New"), true);

    const platform::facts::FileStamp copied = platform::os::stampOf(file);
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};
    {
        const HANDLE handle =
            ::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ::GetFileTime(handle, &created, &accessed, &written);
        ::CloseHandle(handle);
    }
    writeFile(file, "COMMENTARY");
    {
        const HANDLE handle =
            ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ::SetFileTime(handle, &created, &accessed, &written);
        ::CloseHandle(handle);
    }
    const platform::facts::FileStamp now = platform::os::stampOf(file);
    ASSERT_EQ(now.modifiedNs, copied.modifiedNs);
    ASSERT_EQ(now.size, copied.size);
    if (now == copied)
        GTEST_SKIP() << "this file system keeps no change time";

    EXPECT_THROW(folders.DeleteFolder(text(origin / "*.*"), false), platform::facts::Failure);
    EXPECT_EQ(readFile(file), "COMMENTARY");
    EXPECT_TRUE(fs::exists(origin / "Bibles" / "kjv.mod")) << "nothing was deleted";
}

// The progress window fills its bar from the bytes copied: every byte of
// every file counts, whether or not the system reported it along the way.
TEST_F(WindowsMove, copyCountsEveryByteItCopied)
{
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
    const Recorder *seen = recorder.get();
    platform::move::FileSystemObject folders(std::move(recorder));
    folders.CopyFolder(text(origin / "*.*"), text(temp / "New"), true);

    EXPECT_EQ(seen->lastCopying.filesDone, seen->lastCopying.filesTotal);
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
    EXPECT_EQ(readFile(temp / "New" / "tlnotes.txt"), "my notes");
    std::vector<fs::path> kept;
    for (const auto &entry : fs::directory_iterator(temp / "New"))
        if (entry.path().filename().u8string().starts_with(u8"tlnotes (kept "))
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(readFile(kept[0]), "notes of the new folder");
    EXPECT_EQ(lastBox().details, "The notes that were already in the new folder were kept as\n" + text(kept[0]));
}

TEST_F(WindowsMove, hardLinkedNamesStayOneFile)
{
    makeModules(origin);
    std::error_code error;
    fs::create_hard_link(origin / "Bibles" / "kjv.mod", origin / "Commentaries" / "also.mod", error);
    if (error)
        GTEST_SKIP() << "no hard links here: " << error.message();

    startProgram(text(temp / "New") + "\\");
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(platform::os::look(temp / "New" / "Bibles" / "kjv.mod").links, 2U);
    EXPECT_TRUE(
        platform::os::sameItem(temp / "New" / "Bibles" / "kjv.mod", temp / "New" / "Commentaries" / "also.mod"));
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
    expectNothingLost(before, origin, temp / "New");
}

TEST(WindowsFolderObject, wildcardIgnoresLetterCase)
{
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
    std::vector<std::string> found;
    for (const platform::os::GuardedFolder &folder : guarded)
        found.push_back(folder.what);
    EXPECT_NE(std::find(found.begin(), found.end(), "the Windows folder"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "your user profile folder"), found.end());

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
    EXPECT_EQ(refusal(windowsFolder.substr(0, 2)).rfind("The old folder holds ", 0), 0U) << "the drive root";
    const TempDir modules;
    EXPECT_EQ(refusal(text(modules.path())), "") << "a folder of the user's own moves";
}

} // namespace
