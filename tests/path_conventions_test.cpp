/*
 * Checks how paths are cut, joined and compared under Windows and POSIX rules, working on text
 * alone, so both sets of rules run on any system. Two helpers build the conventions, the POSIX one
 * with a fixed list of mount points in place of the machine's own. Most tests walk a table of
 * inputs and expected results and print the input of a row that fails. The last one covers the
 * file manager named for each desktop.
 */
#include "platform/PathConventions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Both defaults end in a separator, and defaultModulePath must give them back unchanged.
const char *const kWindowsDefault = "C:\\Program Files\\Corvantheline\\Modules\\";
const char *const kPosixDefault = "/home/ann/.local/share/Corvantheline/Modules/";

std::unique_ptr<platform::PathConventions> windows()
{
    return platform::makeWindowsConventions(kWindowsDefault);
}

std::unique_ptr<platform::PathConventions> posix()
{
    // The list holds the hard cases: a root that matches everything, one mount inside another, and
    // one written with a trailing slash.
    return platform::makePosixConventions(kPosixDefault, {"/", "/media/usb", "/media/usb/inner", "/home/"});
}

struct TextCase {
    const char *given;
    const char *expected;
};

// The cut falls one character after the colon: in "d:\x" the colon is second, so three characters
// are taken. "E:" has nothing after its colon and stays whole, and empty text stays empty.
TEST(DrivePrefix, windowsTakesUpToColonAndOneMore)
{
    const TextCase cases[] = {
        {kWindowsDefault, "C:\\"},
        {"d:\\x", "d:\\"},
        {"\\\\server\\share\\", "\\"}, // no colon: the first character alone
        {"E:", "E:"},
        {"", ""},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(windows()->drivePrefix(c.given), c.expected) << c.given;
}

// "/media/usb/inner/deep" lies under three mounts, and the longest wins. "/media/usbstick" begins
// with the letters of "/media/usb" but does not continue with a slash, so only "/" holds it.
TEST(DrivePrefix, posixTakesLongestMountOnWholeComponents)
{
    const TextCase cases[] = {
        {"/media/usb/x", "/media/usb"},
        {"/media/usb", "/media/usb"},
        {"/media/usb/inner/deep", "/media/usb/inner"},
        {"/media/usbstick", "/"},
        {"/home/ann", "/home"}, // a mount point given with a trailing slash
        {"/", "/"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(posix()->drivePrefix(c.given), c.expected) << c.given;
}

TEST(Join, addsExactlyOneSeparator)
{
    struct JoinCase {
        const platform::PathConventions &conventions;
        const char *folder;
        const char *name;
        const char *expected;
    };
    // The rows hold references to these objects, so both have to outlive the table.
    const auto win = windows();
    const auto nix = platform::makePosixConventions(kPosixDefault, {});
    // A separator is added only where the folder lacks one. On Windows a closing forward slash
    // counts too and is left as written, so "D:/New/" gains no backslash.
    const JoinCase cases[] = {
        {*win, "C:\\Old\\", "*.*", "C:\\Old\\*.*"},
        {*win, "D:\\New", "tlnotes.txt", "D:\\New\\tlnotes.txt"},
        {*win, "D:/New/", "x", "D:/New/x"},
        {*nix, "/old/", "*.*", "/old/*.*"},
        {*nix, "/new", "tlnotes.txt", "/new/tlnotes.txt"},
    };
    for (const JoinCase &c : cases)
        EXPECT_EQ(c.conventions.join(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
}

// On Windows this is one letter and a colon with nothing after it, so "1:" fails. On POSIX it is
// exactly a mount point; "/media" holds one but is none itself.
TEST(BareDrive, isADriveAsTheDriveListReportsIt)
{
    struct BareCase {
        const platform::PathConventions &conventions;
        const char *text;
        bool bare;
    };
    const auto win = windows();
    const auto nix = posix();
    const BareCase cases[] = {
        {*win, "c:", true},
        {*win, "D:", true},
        {*win, "c:\\", false},
        {*win, "c:\\Mods", false},
        {*win, "1:", false},
        {*win, "", false},
        {*nix, "/", true},
        {*nix, "/media/usb", true},
        {*nix, "/media/usb/x", false},
        {*nix, "/media", false},
        {*nix, "/media/usbstick", false},
    };
    for (const BareCase &c : cases)
        EXPECT_EQ(c.conventions.isBareDrive(c.text), c.bare) << c.text;
}

// Keys are compared with each other, not with fixed text, since only their equality matters: case
// and the rest of the path drop out on Windows, a trailing slash on POSIX. The root is the
// exception and must keep its slash, or its key would be empty.
TEST(DriveKey, twoSpellingsOfOneDriveHaveOneKey)
{
    const auto win = windows();
    const auto nix = posix();
    EXPECT_EQ(win->driveKey("c:"), win->driveKey("C:\\"));
    EXPECT_EQ(win->driveKey("c:"), win->driveKey("C:\\Program Files"));
    EXPECT_NE(win->driveKey("c:"), win->driveKey("d:"));
    EXPECT_EQ(nix->driveKey("/media/usb/"), nix->driveKey("/media/usb"));
    EXPECT_NE(nix->driveKey("/media/usb"), nix->driveKey("/media"));
    EXPECT_EQ(nix->driveKey("/"), "/");
}

TEST(Conventions, separatorRootAndDefaultOfEachPlatform)
{
    const auto win = windows();
    const auto nix = posix();
    EXPECT_EQ(win->separator(), '\\');
    EXPECT_TRUE(win->isSeparator('/')) << "Windows takes both slashes";
    // The length of "C:\"; for POSIX below it is that of "/" alone.
    EXPECT_EQ(win->rootLength(), 3U);
    EXPECT_EQ(win->defaultModulePath(), kWindowsDefault);
    EXPECT_EQ(nix->separator(), '/');
    // On POSIX a backslash is an ordinary character in a file name.
    EXPECT_FALSE(nix->isSeparator('\\'));
    EXPECT_EQ(nix->rootLength(), 1U);
    EXPECT_EQ(nix->defaultModulePath(), kPosixDefault);
}

} // namespace

namespace {

// The file manager named in advice to copy by hand: the desktop's own, from
// any of the names XDG_CURRENT_DESKTOP lists.
TEST(FileManager, isTheDesktopsOwn)
{
    // The list is split at colons and each entry compared whole: "ubuntu:GNOME" matches by its
    // second entry, while "GNOMEish" does not match at all. Empty or unknown desktops get the
    // general wording.
    const std::pair<const char *, const char *> cases[] = {{"GNOME", "the Files app"},
                                                           {"ubuntu:GNOME", "the Files app"},
                                                           {"KDE", "Dolphin"},
                                                           {"XFCE", "Thunar"},
                                                           {"X-Cinnamon", "Nemo"},
                                                           {"MATE", "Caja"},
                                                           {"LXQt", "PCManFM-Qt"},
                                                           {"", "your file manager"},
                                                           {"sway", "your file manager"},
                                                           {"GNOMEish", "your file manager"}};
    for (const auto &[desktops, manager] : cases)
        EXPECT_EQ(platform::fileManagerOf(desktops), manager) << desktops;
    EXPECT_EQ(platform::makeWindowsConventions("C:\\")->fileManager(), "Windows Explorer");
}

} // namespace
