#include "support/SelectorRig.h"

#include <gtest/gtest.h>

using namespace testing_support;
using platform::Icon;
using platform::okBox;

namespace {

struct StartupCase {
    const char *name;
    Flavour flavour;
    const char *stored;     // nullptr: no setting stored
    std::vector<std::string> folders;
    const char *shownAtStart; // folder the directory list shows before start-up
    const char *expectedChosen;
    const char *expectedTxt;
    bool expectedOriginExists;
    const char *expectedError; // nullptr: start-up succeeds
    bool driveStepRuns;
};

std::ostream &operator<<(std::ostream &out, const StartupCase &c) { return out << c.name; }

class StartupTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupTest, fillsStateFromStoredFolder)
{
    const StartupCase &c = GetParam();
    SelectorRig rig(c.flavour);
    if (c.stored != nullptr)
        rig.services.settings[settingKey()] = c.stored;
    rig.controls.folders.insert(c.folders.begin(), c.folders.end());
    rig.controls.shownFolder = c.shownAtStart;
    const std::string defaultPath = rig.conventions->defaultModulePath();

    rig.logic.load();
    EXPECT_TRUE(rig.logic.state().OriginExists);
    EXPECT_EQ(rig.controls.txt, c.stored != nullptr ? c.stored : defaultPath);
    EXPECT_TRUE(rig.services.boxes.empty());

    rig.logic.activate();
    const auto &state = rig.logic.state();
    ASSERT_GE(rig.services.boxes.size(), 1U);
    EXPECT_EQ(rig.services.boxes[0].text, selector::Selector::startupNotice());
    EXPECT_EQ(rig.services.boxes[0].style, okBox(Icon::Information));
    EXPECT_EQ(rig.services.boxes[0].title, "");

    if (c.expectedError != nullptr) {
        ASSERT_EQ(rig.services.boxes.size(), 2U);
        EXPECT_EQ(rig.services.boxes[1].text, c.expectedError);
        EXPECT_EQ(rig.services.boxes[1].style, okBox(Icon::Information));
        EXPECT_EQ(state.ChosenPath, defaultPath);
        EXPECT_EQ(rig.controls.hint, "");
    } else {
        EXPECT_EQ(rig.services.boxes.size(), 1U);
        EXPECT_EQ(state.ChosenPath, c.expectedChosen);
        EXPECT_EQ(rig.controls.hint, "Default Drive and path is usually\r\n" + defaultPath);
    }
    EXPECT_EQ(state.OriginPath, state.ChosenPath);
    EXPECT_EQ(state.OriginExists, c.expectedOriginExists);
    EXPECT_EQ(rig.controls.txt, c.expectedTxt);
    const bool driveChanged = std::any_of(rig.controls.events.begin(), rig.controls.events.end(),
                                          [](const std::string &e) { return e.rfind("drive:", 0) == 0; });
    EXPECT_EQ(driveChanged, c.driveStepRuns);
    EXPECT_TRUE(rig.services.settings.count(settingKey()) == (c.stored != nullptr ? 1U : 0U))
        << "start-up never writes the setting";
}

const std::string kWinDefaultListForm = "C:\\Program Files\\Corvantheline\\Modules";

INSTANTIATE_TEST_SUITE_P(
    Windows, StartupTest,
    ::testing::Values(
        StartupCase{"noSettingDefaultPresent", Flavour::Windows, nullptr, {kWinDefaultListForm}, "",
                    kWindowsDefault, kWindowsDefault, true, nullptr, false},
        StartupCase{"noSettingDefaultAbsent", Flavour::Windows, nullptr, {}, "", nullptr, kWindowsDefault, false,
                    "Registry Error. Path C:\\Program Files\\Corvantheline\\Modules\\does not exist", false},
        StartupCase{"storedWithoutBackslashGetsOne", Flavour::Windows, "C:\\Mods", {"C:\\Mods"}, "", "C:\\Mods\\",
                    "C:\\Mods\\", true, nullptr, false},
        StartupCase{"listAlreadyShowingFolderKeepsStoredText", Flavour::Windows, "C:\\Mods", {"C:\\Mods"},
                    "C:\\Mods", "C:\\Mods", "C:\\Mods", true, nullptr, false},
        StartupCase{"absentFolderReported", Flavour::Windows, "D:\\Gone\\", {}, "", nullptr, "D:\\Gone\\", false,
                    "Registry Error. Path D:\\Gone\\does not exist", false},
        StartupCase{"driveRootStaysThreeCharacters", Flavour::Windows, "E:\\", {"E:\\"}, "", "E:\\", "E:\\", true,
                    nullptr, true},
        StartupCase{"folderOnOtherDriveStaysInView", Flavour::Windows, "D:\\Bibles\\", {"D:\\Bibles"}, "",
                    "D:\\Bibles\\", "D:\\Bibles\\", true, nullptr, true},
        StartupCase{"networkPathHasNoDriveInTheList", Flavour::Windows, "\\\\server\\mods\\", {"\\\\server\\mods"},
                    "", nullptr, "\\\\server\\mods\\", false, "Registry Error. Path \\\\server\\mods\\does not exist",
                    false},
        StartupCase{"emptySettingIsAFolderThatDoesNotExist", Flavour::Windows, "", {}, "", nullptr, "", false,
                    "Registry Error. Path does not exist", false}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Posix, StartupTest,
    ::testing::Values(
        StartupCase{"noSettingDefaultPresent", Flavour::Posix, nullptr,
                    {"/home/ann/.local/share/Corvantheline/Modules"}, "", kPosixDefault, kPosixDefault, true, nullptr,
                    false},
        StartupCase{"storedWithoutSlashGetsOne", Flavour::Posix, "/srv/mods", {"/srv/mods"}, "", "/srv/mods/",
                    "/srv/mods/", true, nullptr, false},
        StartupCase{"rootStaysOneCharacter", Flavour::Posix, "/", {"/"}, "", "/", "/", true, nullptr, false},
        StartupCase{"absentFolderReported", Flavour::Posix, "/gone/", {}, "", nullptr, "/gone/", false,
                    "Registry Error. Path /gone/does not exist", false},
        StartupCase{"folderOnOtherVolumeStaysInView", Flavour::Posix, "/media/usb/mods/", {"/media/usb/mods"}, "",
                    "/media/usb/mods/", "/media/usb/mods/", true, nullptr, true},
        StartupCase{"volumeNameAsPrefixOfAnotherFolderIsNotThatVolume", Flavour::Posix, "/media/usbstick/m/",
                    {"/media/usbstick/m"}, "", "/media/usbstick/m/", "/media/usbstick/m/", true, nullptr, false}),
    CaseName());

TEST(Startup, volumeAtStartThatIsNotReadyIsReportedAsNotReady)
{
    SelectorRig rig(Flavour::Windows);
    rig.services.settings[settingKey()] = "D:\\Bibles\\";
    rig.controls.folders = {"D:\\Bibles"};
    rig.controls.notReady = {"d:"};
    rig.start();
    ASSERT_EQ(rig.services.boxes.size(), 2U);
    EXPECT_EQ(rig.services.boxes[1].text, "Registry Error. Path D:\\Bibles\\does not exist");
    EXPECT_FALSE(rig.logic.state().OriginExists);
}

TEST(Startup, nothingIsShownBeforeTheNotice)
{
    SelectorRig rig(Flavour::Windows);
    rig.controls.folders = {"C:\\Program Files\\Corvantheline\\Modules"};
    rig.services.settings[settingKey()] = "C:\\Program Files\\Corvantheline\\Modules";
    std::size_t boxesWhenListMoved = 99;
    rig.controls.onDirectoryChange = [&] {
        boxesWhenListMoved = rig.services.boxes.size();
        rig.logic.directoryChanged();
    };
    rig.start();
    EXPECT_EQ(boxesWhenListMoved, 1U) << "the notice comes before the lists move";
}

TEST(DrivePrefix, windowsTakesUpToColonAndOneMore)
{
    const auto windows = platform::makeWindowsConventions(kWindowsDefault);
    EXPECT_EQ(windows->drivePrefix(kWindowsDefault), "C:\\");
    EXPECT_EQ(windows->drivePrefix("d:\\x"), "d:\\");
    EXPECT_EQ(windows->drivePrefix("\\\\server\\share\\"), "\\");
    EXPECT_EQ(windows->drivePrefix("E:"), "E:");
    EXPECT_EQ(windows->drivePrefix(""), "");
}

TEST(DrivePrefix, posixTakesLongestMountOnWholeComponents)
{
    const auto posix = platform::makePosixConventions(kPosixDefault, {"/", "/media/usb", "/media/usb/inner", "/home/"});
    EXPECT_EQ(posix->drivePrefix("/media/usb/x"), "/media/usb");
    EXPECT_EQ(posix->drivePrefix("/media/usb"), "/media/usb");
    EXPECT_EQ(posix->drivePrefix("/media/usb/inner/deep"), "/media/usb/inner");
    EXPECT_EQ(posix->drivePrefix("/media/usbstick"), "/");
    EXPECT_EQ(posix->drivePrefix("/home/ann"), "/home");
    EXPECT_EQ(posix->drivePrefix("/"), "/");
}

TEST(Join, addsExactlyOneSeparator)
{
    const auto windows = platform::makeWindowsConventions(kWindowsDefault);
    const auto posix = platform::makePosixConventions(kPosixDefault, {});
    EXPECT_EQ(windows->join("C:\\Old\\", "*.*"), "C:\\Old\\*.*");
    EXPECT_EQ(windows->join("D:\\New", "tlnotes.txt"), "D:\\New\\tlnotes.txt");
    EXPECT_EQ(windows->join("D:/New/", "x"), "D:/New/x");
    EXPECT_EQ(posix->join("/old/", "*.*"), "/old/*.*");
    EXPECT_EQ(posix->join("/new", "tlnotes.txt"), "/new/tlnotes.txt");
}

} // namespace
