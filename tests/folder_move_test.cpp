#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/FileSystemObject.h"

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include <cstring>

using namespace testing_support;
using platform::Answer;
using platform::Icon;
using platform::okBox;
using platform::yesNoBox;

namespace {

void makeModules(const fs::path &origin)
{
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Bibles" / "web" / "web.mod",
              std::string(200000, 'w') /* large enough for several progress reports */);
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / ".hidden" / "state", "dot folders move too");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(origin / "readme.txt", "stays at the top level");
}

// Gives `path` new contents of the same size and puts its times back, as
// `cp -p` or `touch -r` would: only the change time tells.
void rewriteKeepingSizeAndTimes(const fs::path &path, const std::string &content)
{
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    ASSERT_EQ(static_cast<std::size_t>(old.st_size), content.size());
    writeFile(path, content);
    const std::array<timespec, 2> times{old.st_atim, old.st_mtim};
    struct stat now {};
    // A file system with coarse change times may need a later tick to show it.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        if (now.st_ctim.tv_sec != old.st_ctim.tv_sec || now.st_ctim.tv_nsec != old.st_ctim.tv_nsec)
            break;
        ::usleep(1000);
    }
    ASSERT_EQ(now.st_ino, old.st_ino);
    ASSERT_EQ(now.st_size, old.st_size);
    ASSERT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
    ASSERT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    ASSERT_FALSE(now.st_ctim.tv_sec == old.st_ctim.tv_sec && now.st_ctim.tv_nsec == old.st_ctim.tv_nsec);
}

// The value of the extended attribute `name` of `path` itself, if it has one.
std::optional<std::string> attributeOf(const fs::path &path, const char *name)
{
    std::string value(4096, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    return value;
}

// A POSIX ACL as the kernel stores it in system.posix_acl_*: a version, then
// (tag, permissions, id) entries in tag order.
std::string rawAcl(std::initializer_list<std::array<std::uint32_t, 3>> entries)
{
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const auto &[tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return bytes;
}

constexpr std::uint32_t kNoId = 0xFFFFFFFF;
// user::rw- user:12345:r-- group::r-- mask::r-- other::---
const std::string kFileAcl =
    rawAcl({{0x01, 6, kNoId}, {0x02, 4, 12345}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}});
// user::rwx user:12345:r-x group::r-x mask::r-x other::---
const std::string kFolderAcl =
    rawAcl({{0x01, 7, kNoId}, {0x02, 5, 12345}, {0x04, 5, kNoId}, {0x10, 5, kNoId}, {0x20, 0, kNoId}});

std::string setAttribute(const fs::path &path, const char *name, const std::string &value)
{
    if (::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) != 0)
        return std::string("this file system or user cannot set ") + name + ": " + std::strerror(errno);
    return {};
}

struct stat statOf(const fs::path &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

bool validUtf8(const std::string &text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

using Move = MoveFixture;
using FileSystemObject = MoveFixture;
using MoveEitherWay = MoveBothWays;
using MoveFault = MoveBothWays;
// Moves whose new folder is on another file system, so they copy.
using CopyFault = CopyingMove;
using FileCopy = MoveFixture;

// The title of the last message box, a line break, and its details: what a
// move run in a child process reports.
std::string titleAndDetails(const ShownBox &box)
{
    return box.title + "\n" + box.details;
}

std::string titleOf(const std::string &report)
{
    return report.substr(0, report.find('\n'));
}

bool makeSocket(const fs::path &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

TEST_P(MoveEitherWay, movesSubfoldersAndNotesLeavesOtherTopLevelFiles)
{
    destination = newPlace() / "disk" / "new";
    makeModules(origin);
    fs::permissions(origin / "Commentaries" / "mhc.mod", fs::perms(0640));
    const auto stamp = fs::last_write_time(origin / "Bibles" / "kjv.mod") - std::chrono::hours(48);
    fs::last_write_time(origin / "Bibles" / "kjv.mod", stamp);
    const auto kjv = platform::files::stampOf(origin / "Bibles" / "kjv.mod");
    const auto notes = platform::files::stampOf(origin / "tlnotes.txt");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", "Folder Copy"}));
    EXPECT_EQ(lastBox().text, "Copy Complete! All files copied and folders created.");
    EXPECT_EQ(lastBox().style, okBox(Icon::Information));
    EXPECT_EQ(rig.services.boxes[1].text, "Warning you are about to MOVE all files from\r\n" + origin.string() +
                                              "/*.*\r\nTo " + destination.string() + "/\r\nARE YOU SURE?");
    EXPECT_EQ(rig.services.boxes[1].style, yesNoBox(Icon::Question, Answer::No));

    EXPECT_EQ(snapshot(origin), (std::map<std::string, std::string>{{"readme.txt", "stays at the top level"}}));
    auto expected = before;
    expected.erase("readme.txt");
    EXPECT_EQ(snapshot(destination), expected);
    EXPECT_EQ(fs::status(destination / "Commentaries" / "mhc.mod").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::last_write_time(destination / "Bibles" / "kjv.mod"), stamp);
    EXPECT_EQ(rig.logic.state().OriginPath, destination.string() + "/");
    EXPECT_EQ(sameFile(destination / "Bibles" / "kjv.mod", kjv), renames()) << "renamed, not copied, on one volume";
    EXPECT_EQ(sameFile(destination / "tlnotes.txt", notes), renames());
}

TEST_P(MoveEitherWay, withoutNotesFileCopiesFoldersButDeletesNothing)
{
    makeModules(origin);
    fs::remove(origin / "tlnotes.txt");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(lastBox().style, okBox(Icon::Critical));
    EXPECT_EQ(lastBox().text, "There was a file copy error. \r\nSome files may not have been copied.\r\n"
                              "Suggest you try to use Windows Explorer to copy manually");
    EXPECT_NE(lastBox().details.find("tlnotes.txt"), std::string::npos) << lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(rig.logic.state().OriginPath, destination.string() + "/");
}

TEST_F(Move, answeringNoChangesNoFile)
{
    makeModules(origin);

    startProgram((temp / "new/").string());
    rig.services.answers = {Answer::Yes, Answer::No};
    rig.logic.update();

    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", ""}));
    EXPECT_EQ(lastBox().text, "You must manually relocate all files yourslef to \r\n" + (temp / "new/").string());
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_FALSE(fs::exists(temp / "new"));
    EXPECT_EQ(rig.logic.state().OriginPath, rig.logic.state().ChosenPath);
}

TEST_F(Move, whileAnotherMoveRunsNothingIsCopiedOrDeletedAndTheUserIsTold)
{
    makeModules(origin);
    writeFile(destination / "Bibles" / "web" / "web.mod", "what the other move has put here");
    const std::map<std::string, std::string> destinationBefore = snapshot(destination);

    startProgram();
    rig.services.anotherMoveRunning = true;
    moveConfirmed();

    EXPECT_EQ(rig.services.titles(), (std::vector<std::string>{"Copy Files?", "CONFIRM MOVE FILES", ""}));
    EXPECT_EQ(lastBox().text,
              "Another move of Corvantheline files is running now.\r\nNothing was copied or deleted. Let that move "
              "finish first.");
    EXPECT_EQ(lastBox().style, okBox(Icon::Information));
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(snapshot(destination), destinationBefore);
    EXPECT_EQ(rig.services.moveLocks, 0);
}

struct TurnCase {
    const char *name;
    bool notes;                  // the old folder has its notes file, so the move succeeds
    std::vector<Answer> answers; // to "Copy Files?" and "CONFIRM MOVE FILES"
    std::string lastTitle;
    int locks; // how often the move took its turn
};

class MoveTurnTest : public MoveFixture, public ::testing::WithParamInterface<TurnCase> {};

// The turn is taken after the second Yes, before any file changes, and let go
// whichever way the move ends.
TEST_P(MoveTurnTest, isHeldWhileFilesChangeAndLetGoAtTheEnd)
{
    const TurnCase &turn = GetParam();
    makeModules(origin);
    if (!turn.notes)
        fs::remove(origin / "tlnotes.txt");
    startProgram();
    std::vector<std::pair<std::string, bool>> heldAtBox;
    rig.services.whileShown = [&](const ShownBox &box) { heldAtBox.emplace_back(box.title, rig.services.moveLocked); };
    bool heldAtCopy = false;
    rig.services.beforeCopyFile = [&](const std::string &, const std::string &) {
        heldAtCopy = rig.services.moveLocked;
    };
    rig.services.answers.assign(turn.answers.begin(), turn.answers.end());
    rig.logic.update();

    ASSERT_FALSE(heldAtBox.empty());
    EXPECT_EQ(heldAtBox.back().first, turn.lastTitle);
    for (const auto &[title, held] : heldAtBox) {
        if (title == "Copy Files?" || title == "CONFIRM MOVE FILES" || title == "MOVE ERROR") {
            EXPECT_FALSE(held) << title;
        }
    }
    if (!turn.notes) {
        EXPECT_TRUE(heldAtCopy) << "the notes file was copied outside the move's turn";
    }
    EXPECT_EQ(rig.services.moveLocks, turn.locks);
    EXPECT_FALSE(rig.services.moveLocked) << "the turn was kept after the move";
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveTurnTest,
                         ::testing::Values(TurnCase{"completed", true, {Answer::Yes, Answer::Yes}, "Folder Copy", 1},
                                           TurnCase{"failed", false, {Answer::Yes, Answer::Yes}, "MOVE ERROR", 1},
                                           TurnCase{"declined", true, {Answer::Yes, Answer::No}, "", 0}),
                         CaseName());

// The old folder, spelled so that no string comparison would see it, or a
// folder inside it, or one that holds it.
struct OverlapCase {
    const char *name;
    const char *destination; // relative to the temporary folder; the old folder is "old"
};

class OverlapTest : public MoveFixture, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlapTest, failsBeforeCopyingOrDeletingAnything)
{
    makeModules(origin);
    fs::create_directory_symlink(origin, temp / "alias");
    const auto whole = snapshot(temp.path());

    startProgram((temp.path() / GetParam().destination).string());
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(snapshot(temp.path()), whole);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlapTest,
    ::testing::Values(OverlapCase{"sameFolder", "old/"}, OverlapCase{"sameWithoutSeparator", "old"},
                      OverlapCase{"sameThroughDotDot", "old/Bibles/../"},
                      OverlapCase{"sameWithDoubledSeparators", "old//"}, OverlapCase{"sameThroughLink", "alias/"},
                      OverlapCase{"newInsideOld", "old/Bibles/inner/"},
                      OverlapCase{"newInsideOldNotYetThere", "old/brand/new/"},
                      OverlapCase{"newInsideOldThroughLink", "alias/Commentaries/"}, OverlapCase{"oldInsideNew", "./"}),
    CaseName());

TEST_P(MoveEitherWay, originTypedWithoutSeparatorLeavesSiblingFoldersAlone)
{
    origin = temp / "New";
    destination = newPlace() / "dest";
    makeModules(origin);
    writeFile(temp / "News" / "keep.txt", "not a module");
    writeFile(temp / "Newer" / "tlnotes.txt", "not these notes");
    const auto siblings = snapshot(temp / "News");

    startProgram(origin.string()); // typed without the trailing separator
    rig.services.answers = {Answer::No};
    rig.logic.update();
    ASSERT_EQ(rig.logic.state().OriginPath, origin.string());

    rig.controls.txt = destination.string() + "/";
    moveConfirmed();

    EXPECT_NE(rig.services.boxes[rig.services.boxes.size() - 2].text.find(origin.string() + "/*.*"), std::string::npos);
    EXPECT_EQ(lastBox().title, "Folder Copy");
    EXPECT_EQ(snapshot(temp / "News"), siblings);
    EXPECT_EQ(readFile(temp / "Newer" / "tlnotes.txt"), "not these notes");
    EXPECT_TRUE(fs::exists(origin)) << "the old folder itself is not deleted";
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    EXPECT_FALSE(fs::exists(destination / "News"));
}

struct TypedCase {
    const char *name;
    const char *typed;
};

class RelativeDestinationTest : public MoveFixture, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(RelativeDestinationTest, touchesNothing)
{
    const char *typed = GetParam().typed;
    makeModules(origin);
    startProgram(typed);
    moveConfirmed();
    EXPECT_EQ(lastBox().title, "MOVE ERROR") << typed;
    EXPECT_EQ(snapshot(origin), before) << typed;
    EXPECT_FALSE(fs::exists(fs::current_path() / "Mods")) << typed;
}

INSTANTIATE_TEST_SUITE_P(Cases, RelativeDestinationTest,
                         ::testing::Values(TypedCase{"empty", ""}, TypedCase{"relative", "Mods"},
                                           TypedCase{"relativeWithSeparator", "Mods/"}),
                         CaseName());

TEST_P(MoveEitherWay, linksAreMovedAsLinksAndNeverFollowed)
{
    makeModules(origin);
    writeFile(temp / "elsewhere" / "big", "outside the module folder");
    fs::create_directory_symlink(temp / "elsewhere", origin / "Bibles" / "link-out");
    fs::create_directory_symlink("..", origin / "Bibles" / "loop");
    fs::create_symlink("kjv.mod", origin / "Bibles" / "current.mod");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_TRUE(fs::is_symlink(destination / "Bibles" / "link-out"));
    EXPECT_EQ(fs::read_symlink(destination / "Bibles" / "loop"), "..");
    EXPECT_EQ(fs::read_symlink(destination / "Bibles" / "current.mod"), "kjv.mod");
    EXPECT_EQ(readFile(temp / "elsewhere" / "big"), "outside the module folder");
}

TEST_P(MoveEitherWay, fileWhereFolderWouldGoFailsBeforeCopying)
{
    makeModules(origin);
    writeFile(destination / "Commentaries", "a file, not a folder");
    const auto old = snapshot(temp.path());
    const auto arrived = snapshot(newPlace());

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("Commentaries"), std::string::npos);
    EXPECT_EQ(snapshot(temp.path()), old);
    EXPECT_EQ(snapshot(newPlace()), arrived);
}

TEST_P(MoveEitherWay, existingFilesAreReplacedAndOthersMerged)
{
    makeModules(origin);
    writeFile(destination / "Bibles" / "kjv.mod", "an older copy, much longer than the new one");
    writeFile(destination / "Bibles" / "only-here.mod", "already installed here");
    writeFile(destination / "Bibles" / "web" / "notes.txt", "merged one level down");
    fs::create_directories(origin / "Maps");
    fs::create_directories(destination / "Maps");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(destination / "Bibles" / "only-here.mod"), "already installed here");
    EXPECT_EQ(readFile(destination / "Bibles" / "web" / "web.mod"), before.at("Bibles/web/web.mod"));
    EXPECT_EQ(readFile(destination / "Bibles" / "web" / "notes.txt"), "merged one level down");
    EXPECT_TRUE(fs::is_directory(destination / "Maps"));
    EXPECT_EQ(snapshot(origin), (std::map<std::string, std::string>{{"readme.txt", "stays at the top level"}}));
    EXPECT_FALSE(fs::exists(origin / "Bibles")) << "the emptied old folders are removed";
    EXPECT_FALSE(fs::exists(origin / "Maps"));
}

// --- Faults: each phase of the move fails once; nothing may be lost ---------

// A rename reads nothing: an unreadable file moves like any other.
TEST_P(MoveFault, unreadableFileFailsTheCopyAndNothingIsDeleted)
{
    makeModules(origin);
    fs::permissions(origin / "Commentaries" / "mhc.mod", fs::perms::none);

    startProgram();
    {
        WithoutPermissionOverride noOverride;
        if (!noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE here, so root reads every file";
        moveConfirmed();
    }

    if (renames()) {
        EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
        EXPECT_EQ(fs::status(destination / "Commentaries" / "mhc.mod").permissions(), fs::perms::none);
        expectNothingLost(before, origin, destination);
        return;
    }
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    // A failed read names the original, not the copy.
    EXPECT_NE(lastBox().details.find((origin / "Commentaries" / "mhc.mod").string() + ": Permission denied"),
              std::string::npos)
        << lastBox().details;
    EXPECT_EQ(lastBox().details.find(destination.string()), std::string::npos) << lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
    for (const auto &entry : fs::recursive_directory_iterator(destination))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

// A rename writes nothing, so a limit on writing does not touch it.
TEST_P(MoveFault, writeThatFailsHalfWayLeavesTheOldCopyWhole)
{
    makeModules(origin);
    writeFile(origin / "Bibles" / "huge.mod", std::string(3 << 20, 'h'));
    writeFile(destination / "Bibles" / "huge.mod", "the copy already installed");

    startProgram();
    {
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.active());
        moveConfirmed();
    }

    if (renames()) {
        EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
        EXPECT_EQ(readFile(destination / "Bibles" / "huge.mod"), before.at("Bibles/huge.mod"));
        expectNothingLost(before, origin, destination);
        return;
    }
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(readFile(destination / "Bibles" / "huge.mod"), "the copy already installed");
    for (const auto &entry : fs::recursive_directory_iterator(destination))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

TEST_F(Move, fullDiskFailsAtOnce)
{
    const fs::path volume = temp / "small";
    destination = volume / "new";
    fs::create_directory(volume);
    makeModules(origin);
    writeFile(origin / "Bibles" / "big.mod", std::string(2 << 20, 'b'));
    const std::string refused = mountSmallVolume(volume.string(), "1m");
    if (!refused.empty())
        GTEST_SKIP() << "no small volume for a full disk: " << refused;

    startProgram();
    moveConfirmed();
    const auto arrived = snapshot(volume);
    ::umount2(volume.c_str(), MNT_DETACH);

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("free"), std::string::npos) << lastBox().details;
    EXPECT_TRUE(arrived.empty()) << "nothing is copied when it cannot all fit";
    EXPECT_EQ(snapshot(origin), before);
}

// Renaming needs no write access to the item itself: a read-only item moves,
// and stays read-only. Deleting it without force is refused.
TEST_P(MoveFault, readOnlyItemStopsTheDeleteBeforeItRemovesAnything)
{
    makeModules(origin);
    fs::permissions(origin / "Bibles" / "web" / "web.mod", fs::perms(0444));

    startProgram();
    moveConfirmed();

    if (renames()) {
        EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
        EXPECT_EQ(fs::status(destination / "Bibles" / "web" / "web.mod").permissions(), fs::perms(0444));
        EXPECT_FALSE(fs::exists(origin / "Bibles"));
        expectNothingLost(before, origin, destination);
        return;
    }
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("web.mod"), std::string::npos) << lastBox().details;
    EXPECT_EQ(snapshot(origin), before) << "every old subfolder, and the notes, are still whole";
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    expectNothingLost(before, origin, destination);
}

// A locked item must stay where it is: on one volume too the move copies,
// and then refuses to delete.
TEST_P(MoveFault, immutableItemStopsTheDeleteEvenForRoot)
{
    makeModules(origin);
    const fs::path locked = origin / "Commentaries" / "mhc.mod";
    const int fd = ::open(locked.c_str(), O_RDONLY);
    int flags = 0;
    const bool flagged = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!flagged) {
        if (fd >= 0)
            ::close(fd);
        GTEST_SKIP() << "this file system or user cannot mark a file immutable";
    }

    startProgram();
    moveConfirmed();

    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_EQ(snapshot(origin), before) << "nothing was deleted, the notes included";
    expectNothingLost(before, origin, destination);
}

struct ChangeCase {
    const char *name;
    bool add; // a new file, or new contents for one that was copied
};

class ChangeAfterCopyTest : public MoveFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeAfterCopyTest, fileThatAppearsAfterTheCopyIsNotDeleted)
{
    const char *change = GetParam().name;
    const bool add = GetParam().add;
    const auto elsewhere = otherFileSystemTemp(); // on one volume nothing is copied
    if (elsewhere == nullptr)
        GTEST_SKIP() << "no second file system here for the new folder";
    destination = elsewhere->path() / "new";
    makeModules(origin);
    startProgram();
    // Between the folder copy and the folder delete, the companion writes.
    rig.services.beforeCopyFile = [&](const std::string &, const std::string &) {
        if (add)
            writeFile(origin / "Bibles" / "new.mod", "downloaded during the move");
        else
            writeFile(origin / "Bibles" / "kjv.mod", "In the beginning was the Word");
    };
    moveConfirmed();
    const auto now = snapshot(origin);

    EXPECT_EQ(lastBox().title, "MOVE ERROR") << change;
    EXPECT_EQ(now.count("Bibles/kjv.mod"), 1U) << change;
    EXPECT_EQ(now.count("Commentaries/mhc.mod"), 1U) << change << ": nothing at all was deleted";
    if (add)
        EXPECT_EQ(now.at("Bibles/new.mod"), "downloaded during the move");
    else
        EXPECT_EQ(now.at("Bibles/kjv.mod"), "In the beginning was the Word");
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeAfterCopyTest,
                         ::testing::Values(ChangeCase{"added", true}, ChangeCase{"changed", false}), CaseName());

// --- Special files are refused before anything opens them -------------------

struct SpecialCase {
    const char *name;
    const char *where; // inside the old folder
    bool socket;       // else a FIFO, whose opening would wait for a writer
};

class SpecialFileTest : public EitherWay<SpecialCase> {};

TEST_P(SpecialFileTest, isRefusedAtOnceAndNothingIsDeleted)
{
    makeModules(origin);
    const fs::path special = origin / param().where;
    fs::remove(special);
    ASSERT_TRUE(param().socket ? makeSocket(special) : ::mkfifo(special.c_str(), 0644) == 0) << special;
    startProgram();

    const ChildReport report = runInChild([this] { return moveConfirmed(), titleAndDetails(lastBox()); }, 60);

    ASSERT_TRUE(report.finished) << "the move hung on " << special;
    EXPECT_EQ(titleOf(report.text), "MOVE ERROR") << report.text;
    EXPECT_NE(report.text.find(special.filename().string()), std::string::npos) << report.text;
    EXPECT_EQ(fs::symlink_status(special).type(), param().socket ? fs::file_type::socket : fs::file_type::fifo);
    EXPECT_EQ(snapshot(origin), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecialFileTest,
                         eachBothWays(SpecialCase{"pipeAsNotes", "tlnotes.txt", false},
                                      SpecialCase{"socketAsNotes", "tlnotes.txt", true},
                                      SpecialCase{"pipeInASubfolder", "Bibles/pipe", false}),
                         CaseAndWayName());

TEST_F(FileCopy, refusesAPipeWithoutWaitingForAWriter)
{
    const fs::path pipe = temp / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);

    const ChildReport report = runInChild(
        [&] {
            try {
                platform::files::copyRegularFile(pipe, temp / "copy", {}, true);
                return std::string("copied");
            } catch (const platform::Failure &failure) {
                return platform::describe(std::current_exception());
            }
        },
        60);

    ASSERT_TRUE(report.finished) << "opening the pipe waited for a writer";
    EXPECT_NE(report.text.find("not a regular file"), std::string::npos) << report.text;
    EXPECT_FALSE(fs::exists(temp / "copy"));
}

// --- A file the copy would replace is the file it copies ---------------------

struct SelfCase {
    const char *name;
    const char *shown; // the refusal names it
    void (*arrange)(const fs::path &origin, const fs::path &destination, const fs::path &temp);
};

class ReplacingItselfTest : public EitherWay<SelfCase> {};

TEST_P(ReplacingItselfTest, isRefusedAndEveryInstalledFileKeepsItsContent)
{
    makeModules(origin);
    try {
        param().arrange(origin, destination, temp.path());
    } catch (const fs::filesystem_error &error) {
        if (error.code() != std::errc::cross_device_link)
            throw;
        GTEST_SKIP() << "a hard link cannot join two file systems";
    }
    const auto installed = snapshot(destination);

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find(param().shown), std::string::npos) << lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
    const auto now = snapshot(destination);
    for (const auto &[name, content] : installed)
        EXPECT_EQ(now.count(name) != 0 ? now.at(name) : "(gone)", content) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacingItselfTest,
    eachBothWays(SelfCase{"linkToTheFileItReplaces", "KJV.bbl",
                          [](const fs::path &o, const fs::path &d, const fs::path &) {
                              writeFile(d / "Bibles" / "KJV.bbl", "the only real copy");
                              fs::create_symlink(d / "Bibles" / "KJV.bbl", o / "Bibles" / "KJV.bbl");
                          }},
                 SelfCase{"relativeLinkToTheFileItReplaces", "KJV.bbl",
                          [](const fs::path &o, const fs::path &d, const fs::path &) {
                              writeFile(d / "Bibles" / "KJV.bbl", "the only real copy");
                              fs::create_symlink((d / "Bibles" / "KJV.bbl").lexically_relative(o / "Bibles"),
                                                 o / "Bibles" / "KJV.bbl");
                          }},
                 SelfCase{"linkThroughAnotherLink", "KJV.bbl",
                          [](const fs::path &o, const fs::path &d, const fs::path &work) {
                              writeFile(d / "Bibles" / "KJV.bbl", "the only real copy");
                              fs::create_symlink(d / "Bibles" / "KJV.bbl", work / "hop");
                              fs::create_symlink(work / "hop", o / "Bibles" / "KJV.bbl");
                          }},
                 SelfCase{"linksOntoEachOther", ".bbl",
                          [](const fs::path &o, const fs::path &d, const fs::path &) {
                              writeFile(d / "Bibles" / "a.bbl", "the only a");
                              writeFile(d / "Bibles" / "b.bbl", "the only b");
                              fs::create_symlink(d / "Bibles" / "b.bbl", o / "Bibles" / "a.bbl");
                              fs::create_symlink(d / "Bibles" / "a.bbl", o / "Bibles" / "b.bbl");
                          }},
                 SelfCase{"hardLinkOfTheFileItReplaces", "kjv.mod",
                          [](const fs::path &o, const fs::path &d, const fs::path &) {
                              fs::create_directories(d / "Bibles");
                              fs::create_hard_link(o / "Bibles" / "kjv.mod", d / "Bibles" / "kjv.mod");
                          }},
                 SelfCase{"notesLinkToTheNewNotes", "tlnotes.txt",
                          [](const fs::path &o, const fs::path &d, const fs::path &) {
                              fs::remove(o / "tlnotes.txt");
                              writeFile(d / "tlnotes.txt", "the only notes");
                              fs::create_symlink(d / "tlnotes.txt", o / "tlnotes.txt");
                          }},
                 SelfCase{"notesHardLinkOfTheNewNotes", "tlnotes.txt",
                          [](const fs::path &o, const fs::path &d, const fs::path &) {
                              fs::remove(o / "tlnotes.txt");
                              writeFile(d / "tlnotes.txt", "the only notes");
                              fs::create_hard_link(d / "tlnotes.txt", o / "tlnotes.txt");
                          }}),
    CaseAndWayName());

// --- Mounts: a folder of the new folder that is an old one, a volume inside --

// Old subfolders whose files a copy into them would overwrite.
void makeModulesWithNamesInCommon(const fs::path &origin)
{
    makeModules(origin);
    writeFile(origin / "Commentaries" / "kjv.mod", "commentary on kjv");
    writeFile(origin / "Commentaries" / "web.mod", "commentary on web");
    writeFile(origin / "Mods" / "Bibles" / "kjv.mod", "the kjv of the Mods folder");
}

struct BindCase {
    const char *name;
    const char *bound;       // in the temporary folder, mounted on `onto`
    const char *onto;        // in the temporary folder
    const char *destination; // in the temporary folder
};

class NewFolderBoundToOldTest : public MoveFixture, public ::testing::WithParamInterface<BindCase> {};

TEST_P(NewFolderBoundToOldTest, isRefusedBeforeAnythingIsWritten)
{
    makeModulesWithNamesInCommon(origin);
    fs::create_directories(temp / GetParam().onto);
    destination = temp / GetParam().destination;
    if (const std::string refused = privateMounts(); !refused.empty())
        GTEST_SKIP() << "no mount namespace of our own: " << refused;
    const ScopedMount bound((temp / GetParam().bound).string(), (temp / GetParam().onto).string());
    if (!bound.mounted())
        GTEST_SKIP() << "bind mount refused";

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find("would overwrite what it copies"), std::string::npos) << lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewFolderBoundToOldTest,
    ::testing::Values(BindCase{"newFolderIsAnOldSubfolder", "old/Mods", "new", "new"},
                      BindCase{"newFolderIsCreatedInAnOldSubfolder", "old/Mods", "mnt", "mnt/new"},
                      BindCase{"newSubfolderIsAnotherOldSubfolder", "old/Commentaries", "new/Bibles", "new"},
                      BindCase{"deeperNewSubfolderIsAnOldSubfolder", "old/Commentaries", "new/Bibles/web", "new"}),
    CaseName());

struct VolumeCase {
    const char *name;
    const char *where; // the mount point, in the old folder
    bool bind;         // a bind mount of a folder on the same device, else a tmpfs
};

class VolumeInsideOldTest : public MoveFixture, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeInsideOldTest, isRefusedBeforeAnythingIsWrittenNamingTheMountPoint)
{
    makeModules(origin);
    const fs::path mountPoint = origin / GetParam().where;
    fs::create_directories(mountPoint);
    writeFile(temp / "stick" / "on-the-stick.mod", "only on the stick");
    if (const std::string refused = privateMounts(); !refused.empty())
        GTEST_SKIP() << "no mount namespace of our own: " << refused;
    const ScopedMount stick(GetParam().bind ? (temp / "stick").string() : std::string(), mountPoint.string());
    if (!stick.mounted())
        GTEST_SKIP() << "mount refused";
    if (!GetParam().bind)
        writeFile(mountPoint / "on-the-stick.mod", "only on the stick");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find(mountPoint.string()), std::string::npos) << lastBox().details;
    EXPECT_FALSE(fs::exists(destination)) << "nothing was written";
    EXPECT_EQ(snapshot(origin), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeInsideOldTest,
                         ::testing::Values(VolumeCase{"stickInASubfolder", "Bibles/usbstick", false},
                                           VolumeCase{"stickAsASubfolder", "Commentaries", false},
                                           VolumeCase{"bindMountInASubfolder", "Bibles/usbstick", true}),
                         CaseName());

// --- Deleting as an ordinary user --------------------------------------------

constexpr uid_t kNobody = 65534;

void chownTree(const fs::path &root, uid_t owner)
{
    ASSERT_EQ(::lchown(root.c_str(), owner, owner), 0) << root;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), owner, owner), 0) << entry.path();
}

struct OwnerCase {
    const char *name;
    const char *refusedAt; // named by the refusal; empty when the move succeeds
    void (*arrange)(const fs::path &origin);
};

class OrdinaryUserDeleteTest : public EitherWay<OwnerCase> {};

TEST_P(OrdinaryUserDeleteTest, deletesNothingUnlessItCanDeleteEverything)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give folders to another user for this test";
    makeModules(origin);
    chownTree(temp.path(), kNobody);
    if (elsewhere != nullptr)
        chownTree(elsewhere->path(), kNobody);
    param().arrange(origin);
    startProgram();

    const ChildReport report = runInChild(
        [this] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0)
                return std::string("could not become an ordinary user");
            return moveConfirmed(), titleAndDetails(lastBox());
        },
        60);

    ASSERT_TRUE(report.finished) << report.text;
    const std::string refusedAt = param().refusedAt;
    if (refusedAt.empty()) {
        EXPECT_EQ(titleOf(report.text), "Folder Copy") << report.text;
    } else {
        EXPECT_EQ(titleOf(report.text), "MOVE ERROR") << report.text;
        EXPECT_NE(report.text.find(refusedAt), std::string::npos) << report.text;
        EXPECT_EQ(snapshot(origin), before) << "nothing at all was deleted, the notes included";
    }
    expectNothingLost(before, origin, destination);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrdinaryUserDeleteTest,
                         eachBothWays(OwnerCase{"folderOfAnotherUserInside", "Apocrypha",
                                                [](const fs::path &o) {
                                                    writeFile(o / "Apocrypha" / "esdras.mod", "root's own");
                                                    chownTree(o / "Apocrypha", 0);
                                                    fs::permissions(o / "Apocrypha", fs::perms(0755));
                                                }},
                                      OwnerCase{"stickyOldFolderOfAnotherUser", "Bibles",
                                                [](const fs::path &o) {
                                                    ASSERT_EQ(::lchown(o.c_str(), 0, 0), 0);
                                                    fs::permissions(o, fs::perms(01777));
                                                    ASSERT_EQ(::lchown((o / "Bibles").c_str(), 0, 0), 0);
                                                    fs::permissions(o / "Bibles", fs::perms(0777));
                                                }},
                                      OwnerCase{"stickyOldFolderWithOwnEntries", "",
                                                [](const fs::path &o) {
                                                    ASSERT_EQ(::lchown(o.c_str(), 0, 0), 0);
                                                    fs::permissions(o, fs::perms(01777));
                                                }}),
                         CaseAndWayName());

class CancelAfter : public platform::CopyObserver {
public:
    explicit CancelAfter(int calls) : left_(calls) {}
    bool progress(const platform::CopyProgress &) override { return --left_ > 0; }

private:
    int left_;
};

TEST_P(MoveEitherWay, cancelStopsTheCopyAndDeletesNothing)
{
    makeModules(origin);
    startProgram();
    rig.services.makeObserver = [] { return std::make_unique<CancelAfter>(2); };

    moveConfirmed();

    EXPECT_EQ(lastBox().title, "");
    EXPECT_EQ(lastBox().text, "The move was cancelled. Nothing was deleted from\r\n" + origin.string() +
                                  "/\r\nFolders copied before you cancelled are in\r\n" + destination.string() + "/");
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(rig.logic.state().OriginPath, destination.string() + "/");
}

INSTANTIATE_TEST_SUITE_P(Ways, MoveEitherWay, ::testing::Values(Way::Rename, Way::Copy), wayName);
INSTANTIATE_TEST_SUITE_P(Ways, MoveFault, ::testing::Values(Way::Rename, Way::Copy), wayName);

// --- The folder object on its own ---------------------------------------------

TEST_F(FileSystemObject, deleteRemovesOnlyWhatThisObjectCopied)
{
    makeModules(origin);
    rememberOrigin();
    platform::FileSystemObject stranger;
    EXPECT_THROW(stranger.DeleteFolder((origin / "*.*").string(), false), platform::Failure);
    EXPECT_EQ(snapshot(origin), before);
}

TEST_F(FileSystemObject, patternMatchingNothingCopiesNothingAndCreatesTheDestination)
{
    writeFile(origin / "tlnotes.txt", "notes alone");
    platform::FileSystemObject folders;
    folders.CopyFolder((origin / "*.*").string(), (temp / "a" / "b").string(), true);
    EXPECT_TRUE(fs::is_directory(temp / "a" / "b"));
    EXPECT_TRUE(fs::is_empty(temp / "a" / "b"));
}

TEST_F(FileSystemObject, reportsProgressUpToTheTotals)
{
    struct Recorder : platform::CopyObserver {
        platform::CopyProgress last;
        bool finishedCalled = false;
        bool progress(const platform::CopyProgress &p) override
        {
            EXPECT_LE(p.bytesDone, p.bytesTotal);
            last = p;
            return true;
        }
        void finished() override { finishedCalled = true; }
    };
    makeModules(origin);
    auto recorder = std::make_unique<Recorder>();
    Recorder *seen = recorder.get();
    platform::FileSystemObject folders(std::move(recorder));
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    EXPECT_EQ(seen->last.filesDone, 4U);
    EXPECT_EQ(seen->last.filesTotal, 4U);
    EXPECT_EQ(seen->last.bytesDone, seen->last.bytesTotal);
    EXPECT_EQ(seen->last.bytesTotal, 16U + 200000U + 10U + 20U);
    EXPECT_FALSE(seen->finishedCalled) << "the move goes on: the delete comes next";
    folders.DeleteFolder((origin / "*.*").string(), false);
    EXPECT_TRUE(seen->finishedCalled);
}

TEST_F(FileSystemObject, longDeleteKeepsTellingTheObserverFromTheCallingThread)
{
    struct Counter : platform::CopyObserver {
        std::vector<platform::CopyProgress> deletes;
        std::vector<std::thread::id> threads;
        bool progress(const platform::CopyProgress &p) override
        {
            if (p.phase == platform::MovePhase::Deleting) {
                EXPECT_LE(p.filesDone, p.filesTotal);
                deletes.push_back(p);
            }
            threads.push_back(std::this_thread::get_id());
            return true;
        }
    };
    for (int i = 0; i < 200; ++i)
        writeFile(origin / "Bibles" / ("chapter-" + std::to_string(i)), "verse");
    auto counter = std::make_unique<Counter>();
    Counter *seen = counter.get();
    platform::FileSystemObject folders(std::move(counter));
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    EXPECT_TRUE(seen->deletes.empty());
    folders.DeleteFolder((origin / "*.*").string(), false);

    ASSERT_GE(seen->deletes.size(), 2U);
    EXPECT_EQ(seen->deletes.front().filesDone, 0U);
    EXPECT_EQ(seen->deletes.back().filesDone, 201U);
    EXPECT_EQ(seen->deletes.back().filesTotal, 201U);
    for (const std::thread::id thread : seen->threads)
        EXPECT_EQ(thread, std::this_thread::get_id()) << "a window may only be painted from its own thread";
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
}

// --- The notes file gets the care the folders get ------------------------------

struct NotesChangeCase {
    const char *name;
    void (*change)(const fs::path &notes);
    const char *after; // the old notes once changed
};

class NotesChangedDuringTheMoveTest : public CopyingMove, public ::testing::WithParamInterface<NotesChangeCase> {};

TEST_P(NotesChangedDuringTheMoveTest, isNotDeletedAndNothingFurtherIs)
{
    makeModules(origin);
    startProgram();
    // Another program writes to the old notes just after they were copied.
    rig.services.afterCopyFile = [&](const std::string &, const std::string &) {
        GetParam().change(origin / "tlnotes.txt");
    };
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find((origin / "tlnotes.txt").string()), std::string::npos) << lastBox().details;
    EXPECT_EQ(readFile(origin / "tlnotes.txt"), GetParam().after) << "every line written is still there";
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    auto expected = before;
    expected["tlnotes.txt"] = GetParam().after;
    EXPECT_EQ(snapshot(origin), expected) << "no old subfolder was deleted";
    expectNothingLost(before, origin, destination);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotesChangedDuringTheMoveTest,
                         ::testing::Values(NotesChangeCase{"appended",
                                                           [](const fs::path &notes) {
                                                               std::ofstream(notes, std::ios::app)
                                                                   << "\na line written during the move";
                                                           },
                                                           "my notes\na line written during the move"},
                                           NotesChangeCase{"rewrittenKeepingSizeAndTimes",
                                                           [](const fs::path &notes) {
                                                               rewriteKeepingSizeAndTimes(notes, "MY NOTES");
                                                           },
                                                           "MY NOTES"}),
                         CaseName());

TEST(CopiedFiles, deleteChecksWhatWasCopiedAndDeletesOtherFilesAsAsked)
{
    TempDir temp;
    writeFile(temp / "stranger.txt", "never copied");
    writeFile(temp / "notes.txt", "notes");
    fs::create_directory_symlink(temp.path(), temp / "alias");
    platform::files::CopiedFiles files;

    files.deleteFile((temp / "stranger.txt").string());
    EXPECT_FALSE(fs::exists(temp / "stranger.txt"));

    files.copyFile((temp / "notes.txt").string(), (temp / "copy.txt").string());
    std::ofstream(temp / "notes.txt", std::ios::app) << " and more";
    EXPECT_THROW(files.deleteFile((temp / "alias" / "notes.txt").string()), platform::Failure)
        << "the same file named through a link";
    EXPECT_THROW(files.deleteFile((temp / "notes.txt").string()), platform::Failure);
    EXPECT_EQ(readFile(temp / "notes.txt"), "notes and more");
    EXPECT_EQ(readFile(temp / "copy.txt"), "notes");

    files.copyFile((temp / "notes.txt").string(), (temp / "copy.txt").string());
    files.deleteFile((temp / "notes.txt").string());
    EXPECT_FALSE(fs::exists(temp / "notes.txt"));
    EXPECT_EQ(readFile(temp / "copy.txt"), "notes and more");
}

TEST_F(FileSystemObject, deleteRefusesAFileRewrittenKeepingItsSizeAndTimes)
{
    makeModules(origin);
    rememberOrigin();
    platform::FileSystemObject folders;
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    rewriteKeepingSizeAndTimes(origin / "Commentaries" / "mhc.mod", "COMMENTARY");
    auto expected = before;
    expected["Commentaries/mhc.mod"] = "COMMENTARY";

    EXPECT_THROW(folders.DeleteFolder((origin / "*.*").string(), false), platform::Failure);

    EXPECT_EQ(snapshot(origin), expected) << "nothing was deleted";
    EXPECT_EQ(readFile(destination / "Commentaries" / "mhc.mod"), "commentary");
}

// --- A failed write names the file that could not be written --------------------

TEST_F(Move, fullVolumeNamesTheCopyNotTheOriginal)
{
    const fs::path volume = temp / "small";
    destination = volume / "new";
    fs::create_directory(volume);
    makeModules(origin);
    writeFile(origin / "tlnotes.txt", std::string(2 << 20, 'n')); // the folders fit, the notes do not
    const std::string refused = mountSmallVolume(volume.string(), "1m");
    if (!refused.empty())
        GTEST_SKIP() << "no small volume for a full disk: " << refused;

    startProgram();
    moveConfirmed();
    const std::string details = lastBox().details;
    ::umount2(volume.c_str(), MNT_DETACH);

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(details.find("could not be written"), std::string::npos) << details;
    EXPECT_NE(details.find((destination / "tlnotes.txt").string() + ": No space left on device"), std::string::npos)
        << details;
    EXPECT_EQ(details.find((origin / "tlnotes.txt").string()), std::string::npos) << details;
    EXPECT_EQ(snapshot(origin), before);
}

TEST_F(CopyFault, fileTooLargeToWriteNamesTheCopy)
{
    makeModules(origin);
    writeFile(origin / "Bibles" / "huge.mod", std::string(3 << 20, 'h'));

    startProgram();
    {
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.active());
        moveConfirmed();
    }

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_NE(lastBox().details.find((destination / "Bibles" / "huge.mod").string() + ": File too large"),
              std::string::npos)
        << lastBox().details;
    EXPECT_EQ(lastBox().details.find((origin / "Bibles" / "huge.mod").string()), std::string::npos)
        << lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
}

// --- Names as long as the file system allows -------------------------------------

struct LongNameCase {
    const char *name;
    const char *unit; // repeated to make the name
    int repeat;
    const char *tail;
    bool link;
};

// Every name seen in a folder while the copy runs.
class NameWatcher : public platform::CopyObserver {
public:
    NameWatcher(fs::path folder, std::vector<std::string> &seen) : folder_(std::move(folder)), seen_(seen) {}
    bool progress(const platform::CopyProgress &) override
    {
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(folder_, error))
            seen_.push_back(entry.path().filename().string());
        return true;
    }

private:
    fs::path folder_;
    std::vector<std::string> &seen_;
};

class LongNameTest : public CopyingMove, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(LongNameTest, movesOverAnExistingFileOfThatName)
{
    const LongNameCase &c = GetParam();
    std::string name;
    for (int i = 0; i < c.repeat; ++i)
        name += c.unit;
    name += c.tail;
    ASSERT_LE(name.size(), 255U);
    makeModules(origin);
    if (c.link)
        fs::create_symlink("kjv.mod", origin / "Bibles" / name);
    else
        writeFile(origin / "Bibles" / name, "the newer copy");
    writeFile(destination / "Bibles" / name, "an older copy already in the new folder");
    std::vector<std::string> seen;
    rig.services.makeObserver = [&] { return std::make_unique<NameWatcher>(destination / "Bibles", seen); };

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    if (c.link)
        EXPECT_EQ(fs::read_symlink(destination / "Bibles" / name), "kjv.mod");
    else
        EXPECT_EQ(readFile(destination / "Bibles" / name), "the newer copy");
    EXPECT_FALSE(fs::exists(fs::symlink_status(origin / "Bibles" / name)));
    bool temporarySeen = false;
    for (const std::string &seenName : seen) {
        EXPECT_LE(seenName.size(), 255U);
        EXPECT_TRUE(validUtf8(seenName)) << "a temporary name cut inside a character";
        temporarySeen = temporarySeen || seenName.find(".partial-") != std::string::npos;
    }
    EXPECT_TRUE(temporarySeen || c.link) << "the copy went through a temporary name";
    expectNothingLost(before, origin, destination);
}

INSTANTIATE_TEST_SUITE_P(Cases, LongNameTest,
                         ::testing::Values(LongNameCase{"bytes250", "a", 246, ".mod", false},
                                           LongNameCase{"bytes255", "b", 251, ".mod", false},
                                           LongNameCase{"bytes255InThreeByteLetters", "\xe4\xb8\xad", 84, "xyz", false},
                                           LongNameCase{"bytes255InTwoByteLetters", "\xc3\xa9", 127, "x", false},
                                           LongNameCase{"linkOf255Bytes", "c", 255, "", true}),
                         CaseName());

// --- What cp -a keeps -------------------------------------------------------------

struct MetadataCase {
    const char *name;
    // Prepares the old (and new) folder; returns why the case cannot run here.
    std::string (*prepare)(const fs::path &origin, const fs::path &destination);
    void (*check)(const fs::path &destination);
};

class MetadataTest : public CopyingMove, public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(MetadataTest, isKeptByTheMove)
{
    makeModules(origin);
    const std::string refused = GetParam().prepare(origin, destination);
    if (!refused.empty())
        GTEST_SKIP() << refused;

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
    GetParam().check(destination);
    expectNothingLost(before, origin, destination);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataTest,
    ::testing::Values(
        MetadataCase{"userExtendedAttributes",
                     [](const fs::path &origin, const fs::path &destination) {
                         std::string why = setAttribute(origin / "Bibles" / "kjv.mod", "user.source", "crosswire");
                         if (why.empty())
                             why = setAttribute(origin / "Bibles", "user.folder", "bibles");
                         // The new folder's file system must hold them too (tmpfs before Linux 6.6 does not).
                         const fs::path probe = destination.parent_path() / "attribute-probe";
                         writeFile(probe, "");
                         if (why.empty())
                             why = setAttribute(probe, "user.probe", "1");
                         fs::remove(probe);
                         return why;
                     },
                     [](const fs::path &destination) {
                         EXPECT_EQ(attributeOf(destination / "Bibles" / "kjv.mod", "user.source"), "crosswire");
                         EXPECT_EQ(attributeOf(destination / "Bibles", "user.folder"), "bibles");
                         EXPECT_EQ(attributeOf(destination / "Commentaries" / "mhc.mod", "user.source"), std::nullopt);
                     }},
        MetadataCase{"accessAndDefaultAcls",
                     [](const fs::path &origin, const fs::path &) {
                         std::string why =
                             setAttribute(origin / "Bibles" / "kjv.mod", "system.posix_acl_access", kFileAcl);
                         if (why.empty())
                             why = setAttribute(origin / "Bibles", "system.posix_acl_default", kFolderAcl);
                         return why;
                     },
                     [](const fs::path &destination) {
                         EXPECT_EQ(attributeOf(destination / "Bibles" / "kjv.mod", "system.posix_acl_access"),
                                   kFileAcl);
                         EXPECT_EQ(attributeOf(destination / "Bibles", "system.posix_acl_default"), kFolderAcl);
                         EXPECT_EQ(statOf(destination / "Bibles" / "kjv.mod").st_mode & 0777, 0640U);
                     }},
        MetadataCase{"ownerAndGroupAsRoot",
                     [](const fs::path &origin, const fs::path &) -> std::string {
                         if (::geteuid() != 0)
                             return "only root can give files to another user";
                         for (const fs::path &path :
                              {origin / "Bibles", origin / "Bibles" / "kjv.mod", origin / "Bibles" / "web"})
                             ::lchown(path.c_str(), 12345, 12345);
                         fs::create_symlink("kjv.mod", origin / "Bibles" / "current.mod");
                         ::lchown((origin / "Bibles" / "current.mod").c_str(), 12345, 12345);
                         return {};
                     },
                     [](const fs::path &destination) {
                         for (const char *name : {"", "kjv.mod", "web", "current.mod"}) {
                             const struct stat copy = statOf(destination / "Bibles" / name);
                             EXPECT_EQ(copy.st_uid, 12345U) << name;
                             EXPECT_EQ(copy.st_gid, 12345U) << name;
                         }
                         EXPECT_EQ(statOf(destination / "Commentaries" / "mhc.mod").st_uid, 0U);
                     }},
        MetadataCase{"groupOfAnOrdinaryUser",
                     [](const fs::path &origin, const fs::path &) -> std::string {
                         if (::geteuid() == 0)
                             return "run as an ordinary user with a second group to test this";
                         std::array<gid_t, 64> groups{};
                         const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
                         for (int i = 0; i < count; ++i) {
                             const gid_t group = groups[static_cast<std::size_t>(i)];
                             if (group != ::getegid() &&
                                 ::chown((origin / "Bibles" / "kjv.mod").c_str(), static_cast<uid_t>(-1), group) == 0 &&
                                 ::chown((origin / "Bibles").c_str(), static_cast<uid_t>(-1), group) == 0)
                                 return {};
                         }
                         return "this user has no second group";
                     },
                     [](const fs::path &destination) {
                         const gid_t group = statOf(destination / "Bibles" / "kjv.mod").st_gid;
                         EXPECT_NE(group, ::getegid());
                         EXPECT_EQ(statOf(destination / "Bibles").st_gid, group);
                         EXPECT_EQ(statOf(destination / "Bibles" / "kjv.mod").st_uid, ::geteuid());
                     }},
        MetadataCase{"holesOfASparseFile",
                     [](const fs::path &origin, const fs::path &) -> std::string {
                         const fs::path sparse = origin / "Bibles" / "sparse.idx";
                         const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                         const std::string data(4096, 'd');
                         const bool written = fd >= 0 && ::ftruncate(fd, 64 << 20) == 0 &&
                                              ::pwrite(fd, data.data(), data.size(), 32 << 20) == 4096;
                         if (fd >= 0)
                             ::close(fd);
                         if (!written || statOf(sparse).st_blocks * 512 >= (1 << 20))
                             return "this file system cannot hold a sparse file";
                         return {};
                     },
                     [](const fs::path &destination) {
                         const struct stat copy = statOf(destination / "Bibles" / "sparse.idx");
                         EXPECT_EQ(copy.st_size, 64 << 20);
                         EXPECT_LT(copy.st_blocks * 512, 1 << 20) << "the holes were filled";
                     }},
        MetadataCase{"hardLinksAmongTheMovedFiles",
                     [](const fs::path &origin, const fs::path &destination) -> std::string {
                         fs::create_hard_link(origin / "Bibles" / "kjv.mod", origin / "Bibles" / "web" / "same.mod");
                         fs::create_hard_link(origin / "Bibles" / "kjv.mod", origin / "Commentaries" / "also.mod");
                         writeFile(destination / "Commentaries" / "also.mod", "an older file of that name");
                         return {};
                     },
                     [](const fs::path &destination) {
                         const struct stat first = statOf(destination / "Bibles" / "kjv.mod");
                         EXPECT_EQ(first.st_nlink, 3U);
                         EXPECT_EQ(statOf(destination / "Bibles" / "web" / "same.mod").st_ino, first.st_ino);
                         EXPECT_EQ(statOf(destination / "Commentaries" / "also.mod").st_ino, first.st_ino);
                         EXPECT_EQ(readFile(destination / "Commentaries" / "also.mod"), "In the beginning");
                     }}),
    CaseName());

TEST_F(FileSystemObject, fileWithTwoNamesChangedAfterItsCopyIsNotDeleted)
{
    makeModules(origin);
    fs::create_hard_link(origin / "Bibles" / "kjv.mod", origin / "Commentaries" / "also.mod");
    rememberOrigin();
    platform::FileSystemObject folders;
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    std::ofstream(origin / "Commentaries" / "also.mod", std::ios::app) << " was the Word";
    auto expected = before;
    expected["Bibles/kjv.mod"] = expected["Commentaries/also.mod"] = "In the beginning was the Word";

    EXPECT_THROW(folders.DeleteFolder((origin / "*.*").string(), false), platform::Failure);

    EXPECT_EQ(snapshot(origin), expected) << "nothing was deleted";
    EXPECT_EQ(readFile(destination / "Commentaries" / "also.mod"), "In the beginning");
}

// --- Notes already in the new folder ------------------------------------------------

struct NotesInNewFolderCase {
    const char *name;
    const char *existing; // the new folder's notes before the move; none when null
    bool kept;
};

class NotesInNewFolderTest : public EitherWay<NotesInNewFolderCase> {};

// Names in `folder` that start with "tlnotes (kept ".
std::vector<fs::path> keptNotes(const fs::path &folder)
{
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("tlnotes (kept ", 0) == 0)
            found.push_back(entry.path());
    return found;
}

TEST_P(NotesInNewFolderTest, differentNotesAreKeptBesideTheMovedOnes)
{
    const NotesInNewFolderCase &c = param();
    makeModules(origin);
    if (c.existing != nullptr)
        writeFile(destination / "tlnotes.txt", c.existing);
    writeFile(destination / "Bibles" / "kjv.mod", "a module file of the same name is replaced");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy");
    EXPECT_EQ(lastBox().text, "Copy Complete! All files copied and folders created.");
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "my notes");
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    const std::vector<fs::path> kept = keptNotes(destination);
    if (c.kept) {
        ASSERT_EQ(kept.size(), 1U);
        EXPECT_EQ(readFile(kept[0]), c.existing);
        const std::string name = kept[0].filename().string();
        EXPECT_EQ(name.size(), std::string("tlnotes (kept 2026-12-16 16-30-00).txt").size()) << name;
        EXPECT_EQ(lastBox().details, "The notes that were already in the new folder were kept as\n" + kept[0].string());
    } else {
        EXPECT_TRUE(kept.empty());
        EXPECT_EQ(lastBox().details, "");
    }
    EXPECT_EQ(snapshot(destination / "Bibles").size(), 2U) << "no module file is kept aside";
    expectNothingLost(before, origin, destination);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotesInNewFolderTest,
                         eachBothWays(NotesInNewFolderCase{"none", nullptr, false},
                                      NotesInNewFolderCase{"identical", "my notes", false},
                                      NotesInNewFolderCase{"different", "notes of the new folder", true},
                                      NotesInNewFolderCase{"empty", "", true}),
                         CaseAndWayName());

TEST_F(CopyFault, keptNotesAreNamedWhenTheMoveFailsLater)
{
    makeModules(origin);
    writeFile(destination / "tlnotes.txt", "notes of the new folder");
    fs::permissions(origin / "Bibles" / "web" / "web.mod", fs::perms(0444));

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    const std::vector<fs::path> kept = keptNotes(destination);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(readFile(kept[0]), "notes of the new folder");
    EXPECT_NE(lastBox().details.find("web.mod"), std::string::npos) << lastBox().details;
    EXPECT_NE(lastBox().details.find("were kept as\n" + kept[0].string()), std::string::npos) << lastBox().details;
    expectNothingLost(before, origin, destination);
}

TEST(KeepAside, takesANameNothingHasAndKeepsNothingWhenTheContentsAreTheSame)
{
    const char *zone = std::getenv("TZ");
    const std::string savedZone = zone != nullptr ? zone : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::time_t when = 1797438600; // 2026-12-16 16:30 UTC
    TempDir temp;
    const auto text = [](const fs::path &path) { return platform::files::toText(path); };
    writeFile(temp / "incoming.txt", "moved notes");
    writeFile(temp / "tlnotes.txt", "notes of this folder");
    writeFile(temp / "tlnotes (kept 2026-12-16 16-30-00).txt", "kept at an earlier move");
    writeFile(temp / "same.txt", "moved notes");
    writeFile(temp / "sameSize.txt", "MOVED NOTES");

    const std::string kept = platform::files::keepAside(text(temp / "tlnotes.txt"), text(temp / "incoming.txt"), when);
    EXPECT_EQ(kept, text(temp / "tlnotes (kept 2026-12-16 16-30-00) (2).txt"));
    EXPECT_EQ(readFile(kept), "notes of this folder");
    EXPECT_EQ(readFile(temp / "tlnotes.txt"), "notes of this folder") << "kept under both names until replaced";
    EXPECT_EQ(readFile(temp / "tlnotes (kept 2026-12-16 16-30-00).txt"), "kept at an earlier move");
    EXPECT_EQ(platform::files::keepAside(text(temp / "same.txt"), text(temp / "incoming.txt"), when), "");
    EXPECT_EQ(platform::files::keepAside(text(temp / "missing.txt"), text(temp / "incoming.txt"), when), "");
    EXPECT_EQ(platform::files::keepAside(text(temp / "sameSize.txt"), text(temp / "incoming.txt"), when),
              text(temp / "sameSize (kept 2026-12-16 16-30-00).txt"));
    EXPECT_EQ(platform::files::keepAside(text(temp / "tlnotes.txt"), text(temp / "missing.txt"), when),
              text(temp / "tlnotes (kept 2026-12-16 16-30-00) (2).txt"))
        << "kept unless it is known to be the same; here by the copy already kept";

    if (zone != nullptr)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Files are removed several at once: one that cannot be removed stops the
// others, and the delete fails with it, having lost nothing.
TEST_F(FileSystemObject, removalThatFailsStopsTheDeleteAndLosesNothing)
{
    for (int i = 0; i < 50; ++i) {
        writeFile(origin / "Bibles" / ("chapter-" + std::to_string(i)), "verse " + std::to_string(i));
        writeFile(origin / "Maps" / ("map-" + std::to_string(i)), "map " + std::to_string(i));
    }
    rememberOrigin();
    // Once every check has passed and the removal starts, Bibles becomes
    // read-only: its files are reached after those of Maps, deepest last.
    struct LockWhenRemovalStarts : platform::CopyObserver {
        fs::path folder;
        bool progress(const platform::CopyProgress &p) override
        {
            if (p.phase == platform::MovePhase::Deleting && p.filesTotal > 0)
                fs::permissions(folder, fs::perms(0555));
            return true;
        }
    };
    auto lock = std::make_unique<LockWhenRemovalStarts>();
    lock->folder = origin / "Bibles";
    platform::FileSystemObject folders(std::move(lock));
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    {
        WithoutPermissionOverride noOverride;
        if (!noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE here, so root removes every file";
        try {
            folders.DeleteFolder((origin / "*.*").string(), false);
            ADD_FAILURE() << "a file in a read-only folder was removed";
        } catch (const platform::Failure &) {
            const std::string details = platform::describe(std::current_exception());
            EXPECT_NE(details.find("Bibles"), std::string::npos) << details;
        }
    }
    fs::permissions(origin / "Bibles", fs::perms(0755));
    EXPECT_EQ(snapshot(origin / "Bibles").size(), 50U);
    EXPECT_LT(snapshot(origin / "Maps").size(), 50U) << "the removal had started";
    expectNothingLost(before, origin, destination);
}

TEST(Wildcard, matchesLikeTheFolderPatterns)
{
    struct Case {
        const char *pattern;
        const char *name;
        bool matches;
    };
    for (const Case &c :
         {Case{"*.*", "Bibles", true}, Case{"*.*", "a.b", true}, Case{"*.*", ".hidden", true}, Case{"*", "x", true},
          Case{"Bib*", "Bibles", true}, Case{"Bib*", "Maps", false}, Case{"?aps", "Maps", true},
          Case{"?aps", "Mapss", false}, Case{"*.mod", "a.mod", true}, Case{"*.mod", "a.mod.bak", false},
          Case{"a*b*c", "aXbYc", true}, Case{"a*b*c", "aXbY", false}})
        EXPECT_EQ(platform::wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

} // namespace
