// The folder move on a Windows file system: drive letters, backslashes,
// letters in another case, and the read-only attribute.

#include "support/SelectorRig.h"
#include "support/TempTree.h"

#include "platform/FileOps.h"
#include "platform/FileSystemObject.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>

using namespace testing_support;
using platform::Answer;

namespace {

std::string text(const fs::path &path)
{
    return platform::files::toText(path);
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

// A started program on drive-letter paths whose module folder is `origin`.
struct WindowsMove {
    explicit WindowsMove(const fs::path &origin, const std::string &typed) : rig(Flavour::Windows)
    {
        const std::string folder = text(origin);
        rig.services.settings[settingKey()] = folder + "\\";
        rig.controls.folders = {folder};
        rig.controls.drives = {"c:", "d:", "e:", "z:"};
        rig.controls.shownDrive = lower(folder.substr(0, 2));
        rig.start();
        rig.services.boxes.clear();
        rig.controls.txt = typed;
        rig.services.answers = {Answer::Yes, Answer::Yes};
        rig.logic.update();
    }
    const ShownBox &last() const { return rig.services.boxes.back(); }
    SelectorRig rig;
};

void makeModules(const fs::path &origin)
{
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(origin / "readme.txt", "stays");
}

TEST(WindowsMove, pathsWithDriveLettersAndBackslashesMove)
{
    TempDir temp;
    const fs::path origin = temp / "Old";
    makeModules(origin);
    ASSERT_EQ(text(origin)[1], ':') << text(origin);
    const std::string destination = text(temp / "New") + "\\";

    WindowsMove move(origin, destination);

    EXPECT_EQ(move.rig.services.boxes[1].text, "Warning you are about to MOVE all files from\r\n" + text(origin) +
                                                   "\\*.*\r\nTo " + destination + "\r\nARE YOU SURE?");
    EXPECT_EQ(move.last().title, "Folder Copy") << move.last().details;
    EXPECT_EQ(readFile(temp / "New" / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(temp / "New" / "tlnotes.txt"), "my notes");
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
    EXPECT_EQ(readFile(origin / "readme.txt"), "stays");
}

struct OverlapCase {
    const char *name;
    std::string (*destination)(const fs::path &origin);
};

class WindowsOverlapTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(WindowsOverlapTest, sameOrNestedFolderIsRefusedBeforeAnythingHappens)
{
    TempDir temp;
    const fs::path origin = temp / "Old";
    makeModules(origin);
    const auto before = snapshot(temp.path());

    WindowsMove move(origin, GetParam().destination(origin));

    EXPECT_EQ(move.last().title, "MOVE ERROR") << move.last().details;
    EXPECT_EQ(snapshot(temp.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsOverlapTest,
    ::testing::Values(
        OverlapCase{"sameInCapitals", [](const fs::path &o) { return upper(text(o)) + "\\"; }},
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

TEST(WindowsMove, readOnlyAttributeStopsTheDeleteBeforeAnythingIsRemoved)
{
    TempDir temp;
    const fs::path origin = temp / "Old";
    makeModules(origin);
    const fs::path locked = origin / "Commentaries" / "mhc.mod";
    ASSERT_TRUE(::SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto before = snapshot(origin);

    WindowsMove move(origin, text(temp / "New") + "\\");

    EXPECT_EQ(move.last().title, "MOVE ERROR");
    EXPECT_NE(move.last().details.find("mhc.mod"), std::string::npos) << move.last().details;
    EXPECT_TRUE(fs::exists(origin / "Bibles" / "kjv.mod")) << "nothing was deleted";
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_EQ(readFile(temp / "New" / "Commentaries" / "mhc.mod"), "commentary");
    EXPECT_NE(::GetFileAttributesW((temp / "New" / "Commentaries" / "mhc.mod").c_str()) & FILE_ATTRIBUTE_READONLY, 0U)
        << "the attribute is kept on the copy";
    expectNothingLost(before, origin, temp / "New");
}

TEST(WindowsMove, typedWithoutBackslashLeavesSiblingFoldersAlone)
{
    TempDir temp;
    const fs::path origin = temp / "New";
    makeModules(origin);
    writeFile(temp / "News" / "keep.txt", "not a module");
    SelectorRig rig(Flavour::Windows);
    rig.services.settings[settingKey()] = text(origin);
    rig.controls.folders = {text(origin)};
    rig.controls.drives = {lower(text(origin).substr(0, 2))};
    rig.controls.shownDrive = rig.controls.drives[0];
    rig.start();
    rig.controls.txt = text(origin); // no trailing backslash
    rig.services.answers = {Answer::No};
    rig.logic.update();
    rig.controls.txt = text(temp / "Dest") + "\\";
    rig.services.answers = {Answer::Yes, Answer::Yes};
    rig.logic.update();

    EXPECT_EQ(rig.services.boxes.back().title, "Folder Copy") << rig.services.boxes.back().details;
    EXPECT_EQ(readFile(temp / "News" / "keep.txt"), "not a module");
    EXPECT_FALSE(fs::exists(temp / "Dest" / "News"));
    EXPECT_EQ(readFile(temp / "Dest" / "tlnotes.txt"), "my notes");
}

TEST(WindowsMove, namesOutsideTheCodePageMove)
{
    TempDir temp;
    const fs::path origin = temp.path() / u8"M\u00f3dulos \u4e2d\u6587";
    makeModules(origin);
    writeFile(origin / u8"B\u00edblia" / u8"G\u00e9nesis.mod", "Bereshit");
    const fs::path destination = temp.path() / u8"Nuevo \u65b0";

    WindowsMove move(origin, text(destination) + "\\");

    EXPECT_EQ(move.last().title, "Folder Copy") << move.last().details;
    EXPECT_EQ(readFile(destination / u8"B\u00edblia" / u8"G\u00e9nesis.mod"), "Bereshit");
    EXPECT_FALSE(fs::exists(origin / u8"B\u00edblia"));
    EXPECT_NE(move.rig.services.boxes[1].text.find(text(origin) + "\\*.*"), std::string::npos)
        << "the confirmation names the folder in UTF-8";
}

TEST(WindowsFolderObject, wildcardIgnoresLetterCase)
{
    EXPECT_TRUE(platform::wildcardMatch("bib*", "Bibles"));
    EXPECT_TRUE(platform::wildcardMatch("*.MOD", "kjv.mod"));
}

} // namespace
