/*
 * Checks start-up, which runs in two steps: load() puts the stored folder, or the platform's
 * default, into the text box, and activate() shows the notice, moves the lists and settles the
 * origin. The table tests run one shared body over Windows and POSIX cases, with folders and files
 * set up in the fake controls beforehand. If the folder cannot be opened, one error box follows
 * the notice and the logic falls back to the default path. Single tests cover a drive that is not
 * ready, a setting that cannot be read and the order of notice and lists.
 */
#include "support/SelectorRig.h"

#include <gtest/gtest.h>

using namespace testing_support;
using platform::Icon;
using platform::okBox;

namespace {

// The notice as the user reads it, character for character: eleven lines
// joined by CR LF, the misspelling and the trailing space of the sixth kept.
const char *const kStartupNotice =
    "PLEASE NOTE\r\n"
    "This tool will only work with Corvantheline Release\r\n"
    "Ver 1.1.5 and later.\r\n"
    "\r\n"
    "This tool will allow you to tell Corvantheline where\r\n"
    "to FIND the Module folder and optionally relocate already intalled modules there. \r\n"
    "\r\n"
    "The Module Folder is the TOP LEVEL folder UNDER which all the\r\n"
    "other Corvantheline folders exist.\r\n"
    "\r\n"
    "CORVANTHELINE MUST BE INSTALLED BEFORE RUNNING THIS TOOL.";

// One start-up: what is stored and on disk, and what start-up must end with.
struct StartupCase {
    const char *name;
    Flavour flavour;
    const char *stored = nullptr;             // nullptr: no setting stored
    std::vector<std::string> folders = {};    // the folders that exist
    std::vector<std::string> unreadable = {}; // of those, the ones that cannot be read
    std::vector<std::string> files = {};      // items that are there but are not folders
    const char *shownAtStart = "";            // folder the directory list shows before start-up
    const char *expectedChosen = nullptr;     // when start-up succeeds
    const char *expectedTxt;
    bool expectedOriginExists;
    const char *expectedError = nullptr; // nullptr: start-up succeeds
    // True where start-up must switch the drive list, as for D:\Bibles\; false where the drive
    // shown already fits or the folder is refused.
    bool driveStepRuns = false;
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// raw bytes.
std::ostream &operator<<(std::ostream &out, const StartupCase &c)
{
    return out << c.name;
}

class StartupTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupTest, fillsStateFromStoredFolder)
{
    const StartupCase &c = GetParam();
    SelectorRig rig(c.flavour);
    // An empty stored string is a setting in its own right, unlike a null, which leaves the entry
    // out and lets the default apply.
    if (c.stored != nullptr)
        rig.services.settings[settingKey()] = c.stored;
    rig.controls.folders.insert(c.folders.begin(), c.folders.end());
    rig.controls.unreadable.insert(c.unreadable.begin(), c.unreadable.end());
    rig.controls.files.insert(c.files.begin(), c.files.end());
    // Writing the field directly raises no Change. When start-up then asks for the same folder,
    // the fake returns early without calling back, which is why a stored C:\Mods stays without its
    // backslash in that case.
    rig.controls.shownFolder = c.shownAtStart;
    const std::string defaultPath = rig.conventions->defaultModulePath();

    rig.logic.load();
    // load() takes the origin to exist; activate() is what tests it and may turn the flag to
    // false.
    EXPECT_TRUE(rig.logic.state().OriginExists);
    EXPECT_EQ(rig.controls.txt, c.stored != nullptr ? c.stored : defaultPath);
    EXPECT_TRUE(rig.services.boxes.empty());

    rig.logic.activate();
    const auto &state = rig.logic.state();
    ASSERT_GE(rig.services.boxes.size(), 1U);
    EXPECT_EQ(rig.services.boxes[0].text, kStartupNotice);
    EXPECT_EQ(rig.services.boxes[0].style, okBox(Icon::Information));
    EXPECT_EQ(rig.services.boxes[0].title, "");

    if (c.expectedError != nullptr) {
        ASSERT_EQ(rig.services.boxes.size(), 2U);
        EXPECT_EQ(rig.services.boxes[1].text, c.expectedError);
        EXPECT_EQ(rig.services.boxes[1].style, okBox(Icon::Information));
        // A refused folder sends the chosen path, and with it the origin, to the default, while
        // the text box goes on showing the path that failed.
        EXPECT_EQ(state.ChosenPath, defaultPath);
        // The hint is filled in when start-up succeeds, so here it is still empty.
        EXPECT_EQ(rig.controls.hint, "");
    } else {
        EXPECT_EQ(rig.services.boxes.size(), 1U);
        EXPECT_EQ(state.ChosenPath, c.expectedChosen);
        EXPECT_EQ(rig.controls.hint, "Default Drive and path is usually\r\n" + defaultPath);
    }
    EXPECT_EQ(state.OriginPath, state.ChosenPath);
    EXPECT_EQ(state.OriginExists, c.expectedOriginExists);
    EXPECT_EQ(rig.controls.txt, c.expectedTxt);
    // rfind with position 0 matches at the start of the string and nowhere else, so this finds a
    // logged drive switch and passes over the dir: entries.
    const bool driveChanged = std::any_of(rig.controls.events.begin(), rig.controls.events.end(),
                                          [](const std::string &e) { return e.rfind("drive:", 0) == 0; });
    EXPECT_EQ(driveChanged, c.driveStepRuns);
    // With no stored entry the count must still be 0: the default has been shown but not saved.
    EXPECT_TRUE(rig.services.settings.count(settingKey()) == (c.stored != nullptr ? 1U : 0U))
        << "start-up never writes the setting";
}

// The default folder without its trailing backslash. The fake strips trailing separators before it
// looks a folder up, so an entry in its folder set must be spelled this way to be found. It has to
// stand above the table, which copies it, because such objects are initialised in the order they
// are defined.
const std::string kWinDefaultListForm = "C:\\Program Files\\Corvantheline\\Modules";

const StartupCase kWindowsCases[] = {
    {
        .name = "noSettingDefaultPresent",
        .flavour = Flavour::Windows,
        .folders = {kWinDefaultListForm},
        .expectedChosen = kWindowsDefault,
        .expectedTxt = kWindowsDefault,
        .expectedOriginExists = true,
    },
    {
        .name = "noSettingDefaultAbsent",
        .flavour = Flavour::Windows,
        .expectedTxt = kWindowsDefault,
        .expectedOriginExists = false,
        .expectedError = "Registry Error. Path C:\\Program Files\\Corvantheline\\Modules\\does not exist",
    },
    {
        .name = "storedWithoutBackslashGetsOne",
        .flavour = Flavour::Windows,
        .stored = "C:\\Mods",
        .folders = {"C:\\Mods"},
        .expectedChosen = "C:\\Mods\\",
        .expectedTxt = "C:\\Mods\\",
        .expectedOriginExists = true,
    },
    {
        .name = "listAlreadyShowingFolderKeepsStoredText",
        .flavour = Flavour::Windows,
        .stored = "C:\\Mods",
        .folders = {"C:\\Mods"},
        .shownAtStart = "C:\\Mods",
        .expectedChosen = "C:\\Mods",
        .expectedTxt = "C:\\Mods",
        .expectedOriginExists = true,
    },
    {
        .name = "absentFolderReported",
        .flavour = Flavour::Windows,
        .stored = "D:\\Gone\\",
        .expectedTxt = "D:\\Gone\\",
        .expectedOriginExists = false,
        .expectedError = "Registry Error. Path D:\\Gone\\does not exist",
    },
    {
        .name = "fileInsteadOfTheFolderReported",
        .flavour = Flavour::Windows,
        .stored = "D:\\Mods\\",
        .files = {"D:\\Mods"},
        .expectedTxt = "D:\\Mods\\",
        .expectedOriginExists = false,
        .expectedError = "Registry Error. Path D:\\Mods\\ is not a folder",
    },
    {
        .name = "unreadableFolderReported",
        .flavour = Flavour::Windows,
        .stored = "D:\\Mods\\",
        .folders = {"D:\\Mods"},
        .unreadable = {"D:\\Mods"},
        .expectedTxt = "D:\\Mods\\",
        .expectedOriginExists = false,
        .expectedError = "Registry Error. Path D:\\Mods\\ cannot be read",
    },
    {
        .name = "driveRootStaysThreeCharacters",
        .flavour = Flavour::Windows,
        .stored = "E:\\",
        .folders = {"E:\\"},
        .expectedChosen = "E:\\",
        .expectedTxt = "E:\\",
        .expectedOriginExists = true,
        .driveStepRuns = true,
    },
    {
        .name = "folderOnOtherDriveStaysInView",
        .flavour = Flavour::Windows,
        .stored = "D:\\Bibles\\",
        .folders = {"D:\\Bibles"},
        .expectedChosen = "D:\\Bibles\\",
        .expectedTxt = "D:\\Bibles\\",
        .expectedOriginExists = true,
        .driveStepRuns = true,
    },
    {
        .name = "networkPathHasNoDriveInTheList",
        .flavour = Flavour::Windows,
        .stored = "\\\\server\\mods\\",
        .folders = {"\\\\server\\mods"},
        .expectedTxt = "\\\\server\\mods\\",
        .expectedOriginExists = false,
        .expectedError = "Registry Error. Path \\\\server\\mods\\does not exist",
    },
    {
        .name = "emptySettingIsAFolderThatDoesNotExist",
        .flavour = Flavour::Windows,
        .stored = "",
        .expectedTxt = "",
        .expectedOriginExists = false,
        .expectedError = "Registry Error. Path does not exist",
    },
};

// GoogleTest needs case names to be unique within one instantiation. The prefixes Windows and
// Posix let both tables use a name such as absentFolderReported for the same test.
INSTANTIATE_TEST_SUITE_P(Windows, StartupTest, ::testing::ValuesIn(kWindowsCases), CaseName());

// The root is a single slash and stays so, while /srv/mods gains one at its end. The volume rows
// depend on whole path components: /media/usb/mods lies on the volume /media/usb and switches the
// drive, but /media/usbstick/m merely begins with the same characters and must not.
const StartupCase kPosixCases[] = {
    {
        .name = "noSettingDefaultPresent",
        .flavour = Flavour::Posix,
        .folders = {"/home/ann/.local/share/Corvantheline/Modules"},
        .expectedChosen = kPosixDefault,
        .expectedTxt = kPosixDefault,
        .expectedOriginExists = true,
    },
    {
        .name = "storedWithoutSlashGetsOne",
        .flavour = Flavour::Posix,
        .stored = "/srv/mods",
        .folders = {"/srv/mods"},
        .expectedChosen = "/srv/mods/",
        .expectedTxt = "/srv/mods/",
        .expectedOriginExists = true,
    },
    {
        .name = "rootStaysOneCharacter",
        .flavour = Flavour::Posix,
        .stored = "/",
        .folders = {"/"},
        .expectedChosen = "/",
        .expectedTxt = "/",
        .expectedOriginExists = true,
    },
    {
        .name = "absentFolderReported",
        .flavour = Flavour::Posix,
        .stored = "/gone/",
        .expectedTxt = "/gone/",
        .expectedOriginExists = false,
        .expectedError = "Registry Error. Path /gone/does not exist",
    },
    {
        .name = "fileInsteadOfTheFolderReported",
        .flavour = Flavour::Posix,
        .stored = "/srv/mods/",
        .files = {"/srv/mods"},
        .expectedTxt = "/srv/mods/",
        .expectedOriginExists = false,
        .expectedError = "Registry Error. Path /srv/mods/ is not a folder",
    },
    {
        .name = "unreadableFolderReported",
        .flavour = Flavour::Posix,
        .stored = "/srv/mods/",
        .folders = {"/srv/mods"},
        .unreadable = {"/srv/mods"},
        .expectedTxt = "/srv/mods/",
        .expectedOriginExists = false,
        .expectedError = "Registry Error. Path /srv/mods/ cannot be read",
    },
    {
        .name = "folderOnOtherVolumeStaysInView",
        .flavour = Flavour::Posix,
        .stored = "/media/usb/mods/",
        .folders = {"/media/usb/mods"},
        .expectedChosen = "/media/usb/mods/",
        .expectedTxt = "/media/usb/mods/",
        .expectedOriginExists = true,
        .driveStepRuns = true,
    },
    {
        .name = "volumeNameAsPrefixOfAnotherFolderIsNotThatVolume",
        .flavour = Flavour::Posix,
        .stored = "/media/usbstick/m/",
        .folders = {"/media/usbstick/m"},
        .expectedChosen = "/media/usbstick/m/",
        .expectedTxt = "/media/usbstick/m/",
        .expectedOriginExists = true,
    },
};

INSTANTIATE_TEST_SUITE_P(Posix, StartupTest, ::testing::ValuesIn(kPosixCases), CaseName());

TEST(Startup, volumeAtStartThatIsNotReadyIsReportedAsNotReady)
{
    SelectorRig rig(Flavour::Windows);
    rig.services.settings[settingKey()] = "D:\\Bibles\\";
    rig.controls.folders = {"D:\\Bibles"};
    // The folder itself is registered, so the fake refuses it for its drive alone, with a plain
    // Failure and not a FolderFailure. Start-up words that like a missing folder, and the count of
    // two shows that no separate Not Ready box appears.
    rig.controls.notReady = {"d:"};
    rig.start();
    ASSERT_EQ(rig.services.boxes.size(), 2U);
    EXPECT_EQ(rig.services.boxes[1].text, "Registry Error. Path D:\\Bibles\\does not exist");
    EXPECT_FALSE(rig.logic.state().OriginExists);
}

TEST(Startup, settingThatCannotBeReadLeavesTheUsualFolderToStartFrom)
{
    SelectorRig rig(Flavour::Posix);
    rig.services.failRead = true;
    rig.controls.folders = {"/home/ann/.local/share/Corvantheline/Modules"};
    // load() lets the exception out, but by then the default is in the text box and the chosen
    // path, so activate() can still run afterwards.
    EXPECT_THROW(rig.logic.load(), platform::facts::Failure) << "the window tells the failure";
    EXPECT_EQ(rig.controls.txt, kPosixDefault);
    EXPECT_EQ(rig.logic.state().ChosenPath, kPosixDefault);

    rig.logic.activate();
    EXPECT_EQ(rig.services.boxes.size(), 1U) << "only the notice: the usual folder is there";
    EXPECT_EQ(rig.logic.state().OriginPath, kPosixDefault);
    EXPECT_TRUE(rig.logic.state().OriginExists);
    EXPECT_TRUE(rig.services.settings.empty()) << "start-up never writes the setting";
}

TEST(Startup, nothingIsShownBeforeTheNotice)
{
    SelectorRig rig(Flavour::Windows);
    rig.controls.folders = {"C:\\Program Files\\Corvantheline\\Modules"};
    rig.services.settings[settingKey()] = "C:\\Program Files\\Corvantheline\\Modules";
    // A start value that the real count does not reach: if the list did not move, 99 would remain
    // and the check would fail.
    std::size_t boxesWhenListMoved = 99;
    // The list has a single callback, so the one set here must pass the event on to
    // directoryChanged() itself, or the logic would not hear of the move.
    rig.controls.onDirectoryChange = [&] {
        boxesWhenListMoved = rig.services.boxes.size();
        rig.logic.directoryChanged();
    };
    rig.start();
    EXPECT_EQ(boxesWhenListMoved, 1U) << "the notice comes before the lists move";
}

} // namespace
