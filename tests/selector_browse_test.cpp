/*
 * Drives the selector's logic through fake drive and directory lists and checks which folder ends
 * up chosen. A simulated user action changes a list, the list raises its Change callback, and the
 * tests read the outcome from the logic's state and from the text box. Folders have to be
 * registered with the fake before they are opened, because it throws for one it does not know.
 */
#include "support/SelectorRig.h"

#include <gtest/gtest.h>

using namespace testing_support;
using platform::okBox;

namespace {

struct FolderCase {
    const char *name;
    Flavour flavour;
    const char *opened;
    const char *expected;
};

class DirectoryStepTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DirectoryStepTest, chosenFolderEndsInSeparatorUnlessRoot)
{
    const FolderCase &c = GetParam();
    SelectorRig rig(c.flavour);
    rig.controls.folders.insert(c.opened);
    rig.controls.userOpensFolder(c.opened);
    EXPECT_EQ(rig.logic.state().ChosenPath, c.expected);
    EXPECT_EQ(rig.controls.txt, c.expected);
    EXPECT_TRUE(rig.logic.state().OriginPath.empty()) << "browsing never moves the origin";
}

// The shortest folder under a root, C:\A or /a, is one character longer than the root, so a length
// test that is off by one would show here.
INSTANTIATE_TEST_SUITE_P(Cases, DirectoryStepTest,
                         ::testing::Values(FolderCase{"windowsRoot", Flavour::Windows, "C:\\", "C:\\"},
                                           FolderCase{"windowsFourCharacters", Flavour::Windows, "C:\\A", "C:\\A\\"},
                                           FolderCase{"windowsDeep", Flavour::Windows, "D:\\Bible Study\\Mods",
                                                      "D:\\Bible Study\\Mods\\"},
                                           FolderCase{"posixRoot", Flavour::Posix, "/", "/"},
                                           FolderCase{"posixTwoCharacters", Flavour::Posix, "/a", "/a/"},
                                           FolderCase{"posixVolume", Flavour::Posix, "/media/usb", "/media/usb/"}),
                         CaseName());

TEST(DriveStep, pickingADriveShowsItsLastFolderThenItsRoot)
{
    SelectorRig rig(Flavour::Windows);
    rig.controls.folders = {"C:\\Mods", "D:\\", "D:\\Work"};
    rig.controls.userOpensFolder("C:\\Mods");
    // D: has not been shown yet, so the fake opens its root; C: later returns to C:\Mods, the last
    // folder remembered for that drive.
    rig.controls.userPicksDrive("d:");
    EXPECT_EQ(rig.controls.shownFolder, "D:\\");
    EXPECT_EQ(rig.logic.state().ChosenPath, "D:\\");
    rig.controls.userOpensFolder("D:\\Work");
    rig.controls.userPicksDrive("c:");
    EXPECT_EQ(rig.logic.state().ChosenPath, "C:\\Mods\\");
    EXPECT_EQ(rig.controls.txt, "C:\\Mods\\");
    EXPECT_TRUE(rig.services.boxes.empty());
}

TEST(DriveStep, driveNotReadyIsReportedOnceAndChangesNothingElse)
{
    for (Flavour flavour : {Flavour::Windows, Flavour::Posix}) {
        SelectorRig rig(flavour);
        const std::string folder = flavour == Flavour::Windows ? "C:\\Mods" : "/srv/mods";
        const std::string deadDrive = flavour == Flavour::Windows ? "e:" : "/media/usb";
        rig.controls.folders = {folder};
        rig.controls.notReady = {deadDrive};
        rig.controls.userOpensFolder(folder);
        const std::string chosen = rig.logic.state().ChosenPath;

        // For a bare drive that is not ready the fake throws before it touches the shown folder,
        // so folder, chosen path and text keep their earlier values.
        rig.controls.userPicksDrive(deadDrive);

        ASSERT_EQ(rig.services.boxes.size(), 1U);
        EXPECT_EQ(rig.services.boxes[0].text, "Not Ready");
        EXPECT_EQ(rig.services.boxes[0].style, okBox());
        EXPECT_EQ(rig.services.boxes[0].title, "");
        EXPECT_EQ(rig.controls.shownDrive, deadDrive) << "the list keeps the drive the user picked";
        EXPECT_EQ(rig.controls.shownFolder, folder);
        EXPECT_EQ(rig.logic.state().ChosenPath, chosen);
        EXPECT_EQ(rig.controls.txt, chosen);

        rig.controls.userPicksDrive(deadDrive);
        EXPECT_EQ(rig.services.boxes.size(), 1U) << "the same drive again raises no Change";
    }
}

TEST(Typing, textBoxAloneDoesNotChangeTheChosenFolder)
{
    SelectorRig rig(Flavour::Posix);
    rig.controls.folders = {"/srv/mods"};
    rig.controls.userOpensFolder("/srv/mods");
    // Assigning the field stands for typing: no callback runs, so the chosen path still comes from
    // the folder opened above.
    rig.controls.txt = "/somewhere/else";
    EXPECT_EQ(rig.logic.state().ChosenPath, "/srv/mods/");
}

} // namespace
