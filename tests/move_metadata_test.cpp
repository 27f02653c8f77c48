// What a move keeps of each file besides its contents: links as links, times,
// modes, owners, extended attributes and ACLs, holes, hard links, names as
// long as the file system allows; and a pipe is never opened.

#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/facts/PathText.h"
#include "platform/move/Notes.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// The value of the extended attribute `name` of `path` itself, if it has one.
std::optional<std::string> attributeOf(const fs::path &path, const char *name)
{
    // The buffer takes values up to 4096 bytes. A longer one makes the call fail with ERANGE, and
    // the caller then sees the same result as for an attribute that is absent.
    std::string value(4096, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    // Every failure counts as no attribute, including a file system that holds none. An empty
    // value is different: size is 0, and the caller gets an empty string rather than nullopt.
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
    // Appends the low `size` bytes of the value, lowest first, whatever the byte order of the
    // machine. With size 4, 12345 (0x3039) becomes 39 30 00 00.
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    // The version takes 4 bytes and each entry 8 (2 + 2 + 4), so the five-entry ACLs below are 4 +
    // 5 * 8 = 44 bytes long. The tests compare these bytes exactly with what is read back.
    put(2, 4);
    for (const auto &[tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return bytes;
}

// The id in entries that name no particular user or group. The kernel gives back this same value
// for them, which the byte comparison depends on.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
// user::rw- user:12345:r-- group::r-- mask::r-- other::---
const std::string kFileAcl =
    rawAcl({{0x01, 6, kNoId}, {0x02, 4, 12345}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}});
// user::rwx user:12345:r-x group::r-x mask::r-x other::---
const std::string kFolderAcl =
    rawAcl({{0x01, 7, kNoId}, {0x02, 5, 12345}, {0x04, 5, kNoId}, {0x10, 5, kNoId}, {0x20, 0, kNoId}});

// Returns an empty string on success and otherwise the reason, which a case's prepare step passes
// on as its skip message. An existing attribute is replaced, and a link is not followed.
std::string setAttribute(const fs::path &path, const char *name, const std::string &value)
{
    if (::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) != 0)
        return std::string("this file system or user cannot set ") + name + ": " + std::strerror(errno);
    return {};
}

// Looks at the path itself, so for a link the owner and inode are the link's own. A failed lstat
// fails the test but still returns, with the struct zeroed; ASSERT_EQ cannot be used in a function
// that returns a value.
struct stat statOf(const fs::path &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Checks the shape of each character: a lead byte, then the continuation bytes it calls for. That
// is what shows a name cut in the wrong place: "\xe4\xb8" announces three bytes but has two, so it
// is refused.
bool validUtf8(const std::string &text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE4 >> 4
        // is 0xE, so 3. A continuation byte found here matches none of the patterns and gives 0,
        // which is refused below.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // This bound has to come before the loop below, which reads text[i + k] up to length - 1
        // without checking the end.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

TEST_P(MoveBothWays, linksAreMovedAsLinksAndNeverFollowed)
{
    installEveryKindOfModule(origin);
    writeFile(temp / "elsewhere" / "big", "outside the module folder");
    // A link out of the module folder. Following it while copying would bring in the outside
    // files, and following it while deleting would remove them; the last check of the test looks
    // for the file behind it.
    fs::create_directory_symlink(temp / "elsewhere", origin / "Bibles" / "link-out");
    // From inside Bibles, ".." is the old folder itself, so a walk that followed this link would
    // come back to Bibles again and again.
    fs::create_directory_symlink("..", origin / "Bibles" / "loop");
    fs::create_symlink("kjv.mod", origin / "Bibles" / "current.mod");

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_TRUE(fs::is_symlink(destination / "Bibles" / "link-out"));
    // The link's text is compared, not where it leads: a relative target must arrive as it was
    // written, not made absolute or resolved.
    EXPECT_EQ(fs::read_symlink(destination / "Bibles" / "loop"), "..");
    EXPECT_EQ(fs::read_symlink(destination / "Bibles" / "current.mod"), "kjv.mod");
    EXPECT_EQ(readFile(temp / "elsewhere" / "big"), "outside the module folder");
}

struct LongNameCase {
    const char *name;
    const char *unit; // repeated to make the name
    int repeat;
    const char *tail;
    bool link;
};

// Every name seen in a folder while the copy runs.
class NameWatcher : public platform::progress::MoveObserver {
public:
    // The names go into a vector owned by the test, because the observer itself is handed over to
    // the move. The vector must outlive it.
    NameWatcher(fs::path folder, std::vector<std::string> &seen) : folder_(std::move(folder)), seen_(seen) {}
    bool progress(const platform::progress::MoveProgress &) override
    {
        // The folder may not be there yet at an early report. With the error code the iterator is
        // then simply at its end, and nothing is recorded.
        std::error_code error;
        // Only names present at the moment of a report are caught, and a name seen at several
        // reports is recorded several times.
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
    // The limit of 255 counts bytes, not letters: 84 three-byte letters and "xyz" make 84 * 3 + 3
    // = 255.
    ASSERT_LE(name.size(), 255U);
    installEveryKindOfModule(origin);
    if (c.link)
        fs::create_symlink("kjv.mod", origin / "Bibles" / name);
    else
        writeFile(origin / "Bibles" / name, "the newer copy");
    // With a file of that name already there, the move has to replace it as well as create a name
    // of full length.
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
    // The status of the link itself is asked for. A plain exists would follow a link left behind
    // to kjv.mod, which has moved too, and so report it as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(origin / "Bibles" / name)));
    bool temporarySeen = false;
    for (const std::string &seenName : seen) {
        EXPECT_LE(seenName.size(), 255U);
        // The full names in the cases are valid UTF-8, so a malformed one can only come from
        // shortening a name at a byte inside a letter.
        EXPECT_TRUE(validUtf8(seenName)) << "a temporary name cut inside a character";
        temporarySeen = temporarySeen || seenName.find(".partial-") != std::string::npos;
    }
    // For files this also proves that the watcher looked at the right folder at the right time;
    // without it the checks in the loop could pass on an empty list. A link is not required to
    // show a temporary name.
    EXPECT_TRUE(temporarySeen || c.link) << "the copy went through a temporary name";
    expectNothingLost(before, origin, destination);
}

// Even the 250-byte name leaves too little room: adding just ".partial-", 9 bytes, would make 259.
// The names of two- and three-byte letters are there because most places to cut them fall inside a
// letter.
INSTANTIATE_TEST_SUITE_P(Cases, LongNameTest,
                         ::testing::Values(LongNameCase{"bytes250", "a", 246, ".mod", false},
                                           LongNameCase{"bytes255", "b", 251, ".mod", false},
                                           LongNameCase{"bytes255InThreeByteLetters", "\xe4\xb8\xad", 84, "xyz", false},
                                           LongNameCase{"bytes255InTwoByteLetters", "\xc3\xa9", 127, "x", false},
                                           LongNameCase{"linkOf255Bytes", "c", 255, "", true}),
                         CaseName());

// Both steps are plain function pointers, so their lambdas capture nothing. What a check needs to
// know of the preparation it must read from the new folder or hold as a constant.
struct MetadataCase {
    const char *name;
    // Prepares the old (and new) folder; returns why the case cannot run here.
    std::string (*prepare)(const fs::path &origin, const fs::path &destination);
    void (*check)(const fs::path &destination);
};

class MetadataTest : public CopyingMove, public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(MetadataTest, isKeptByTheMove)
{
    installEveryKindOfModule(origin);
    // Runs after the modules are installed and before the program starts, so that the changes are
    // part of the old folder the move finds.
    const std::string refused = GetParam().prepare(origin, destination);
    if (!refused.empty())
        GTEST_SKIP() << refused;

    startProgram();
    moveConfirmed();

    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    // The old folder must be gone as well: a copy with the right metadata is not yet a completed
    // move.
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
                         // The probe is put beside the new folder, not in it, so the destination
                         // is as the move expects to find it. It is removed whether or not the
                         // attribute could be set.
                         writeFile(probe, "");
                         if (why.empty())
                             why = setAttribute(probe, "user.probe", "1");
                         fs::remove(probe);
                         return why;
                     },
                     [](const fs::path &destination) {
                         EXPECT_EQ(attributeOf(destination / "Bibles" / "kjv.mod", "user.source"), "crosswire");
                         EXPECT_EQ(attributeOf(destination / "Bibles", "user.folder"), "bibles");
                         // This file was given no attribute, so none may appear on it: attributes
                         // belong to one file and are not spread over the rest.
                         EXPECT_EQ(attributeOf(destination / "Commentaries" / "mhc.mod", "user.source"), std::nullopt);
                     }},
        MetadataCase{"accessAndDefaultAcls",
                     [](const fs::path &origin, const fs::path &) {
                         std::string why =
                             setAttribute(origin / "Bibles" / "kjv.mod", "system.posix_acl_access", kFileAcl);
                         // A default ACL on a folder shapes the ACL of files created in it later.
                         // The file inside has a different ACL of its own, so the exact comparison
                         // shows that it was not left with an inherited one.
                         if (why.empty())
                             why = setAttribute(origin / "Bibles", "system.posix_acl_default", kFolderAcl);
                         return why;
                     },
                     [](const fs::path &destination) {
                         EXPECT_EQ(attributeOf(destination / "Bibles" / "kjv.mod", "system.posix_acl_access"),
                                   kFileAcl);
                         EXPECT_EQ(attributeOf(destination / "Bibles", "system.posix_acl_default"), kFolderAcl);
                         // With a mask entry present, the group bits of the mode show the mask:
                         // rw- for the owner, r-- from the mask and --- for others make 0640.
                         EXPECT_EQ(statOf(destination / "Bibles" / "kjv.mod").st_mode & 0777, 0640U);
                     }},
        MetadataCase{"ownerAndGroupAsRoot",
                     [](const fs::path &origin, const fs::path &) -> std::string {
                         if (::geteuid() != 0)
                             return "only root can give files to another user";
                         for (const fs::path &path :
                              {origin / "Bibles", origin / "Bibles" / "kjv.mod", origin / "Bibles" / "web"})
                             ::lchown(path.c_str(), 12345, 12345);
                         // The link is given an owner of its own; lchown changes the link and not
                         // kjv.mod behind it.
                         fs::create_symlink("kjv.mod", origin / "Bibles" / "current.mod");
                         ::lchown((origin / "Bibles" / "current.mod").c_str(), 12345, 12345);
                         return {};
                     },
                     [](const fs::path &destination) {
                         // The empty name gives the path of Bibles itself with a trailing slash,
                         // so the folder is checked along with its contents.
                         for (const char *name : {"", "kjv.mod", "web", "current.mod"}) {
                             const struct stat copy = statOf(destination / "Bibles" / name);
                             EXPECT_EQ(copy.st_uid, 12345U) << name;
                             EXPECT_EQ(copy.st_gid, 12345U) << name;
                         }
                         // Nobody changed this file's owner, so it must still be root's: the owner
                         // is kept for each file, not applied to all.
                         EXPECT_EQ(statOf(destination / "Commentaries" / "mhc.mod").st_uid, 0U);
                     }},
        MetadataCase{"groupOfAnOrdinaryUser",
                     [](const fs::path &origin, const fs::path &) -> std::string {
                         if (::geteuid() == 0)
                             return "run as an ordinary user with a second group to test this";
                         std::array<gid_t, 64> groups{};
                         // Returns -1 on failure, for instance when the user has more than 64
                         // groups. The loop then does not run and the case is skipped.
                         const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
                         for (int i = 0; i < count; ++i) {
                             const gid_t group = groups[static_cast<std::size_t>(i)];
                             // An ordinary user may give a file only to a group they belong to,
                             // hence the search. A uid of -1 leaves the owner as it is. The first
                             // group that both the file and the folder accept is used.
                             if (group != ::getegid() &&
                                 ::chown((origin / "Bibles" / "kjv.mod").c_str(), static_cast<uid_t>(-1), group) == 0 &&
                                 ::chown((origin / "Bibles").c_str(), static_cast<uid_t>(-1), group) == 0)
                                 return {};
                         }
                         return "this user has no second group";
                     },
                     [](const fs::path &destination) {
                         // The chosen group is not known here. It is enough that it differs from
                         // the process's own group, which a new file would normally get, and that
                         // file and folder agree.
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
                         // The file is 64 MiB long with 4096 bytes written at 32 MiB, so there is
                         // a hole on each side of the data. The one at the end means that writing
                         // the data alone would give too short a copy. The && keeps a failed open
                         // from reaching ftruncate.
                         const bool written = fd >= 0 && ::ftruncate(fd, 64 << 20) == 0 &&
                                              ::pwrite(fd, data.data(), data.size(), 32 << 20) == 4096;
                         if (fd >= 0)
                             ::close(fd);
                         // st_blocks counts units of 512 bytes. If the original already takes 1
                         // MiB or more, the file system filled the holes itself, and the case
                         // could say nothing about the copy.
                         if (!written || statOf(sparse).st_blocks * 512 >= (1 << 20))
                             return "this file system cannot hold a sparse file";
                         return {};
                     },
                     [](const fs::path &destination) {
                         const struct stat copy = statOf(destination / "Bibles" / "sparse.idx");
                         // The length must be whole while the space used stays small; either check
                         // alone would pass for a truncated copy or a filled one.
                         EXPECT_EQ(copy.st_size, 64 << 20);
                         EXPECT_LT(copy.st_blocks * 512, 1 << 20) << "the holes were filled";
                     }},
        MetadataCase{"hardLinksAmongTheMovedFiles",
                     [](const fs::path &origin, const fs::path &destination) -> std::string {
                         fs::create_hard_link(origin / "Bibles" / "kjv.mod", origin / "Bibles" / "web" / "same.mod");
                         // One file now has three names, in two top folders and a subfolder, so
                         // the link must be kept across folders that are moved separately.
                         fs::create_hard_link(origin / "Bibles" / "kjv.mod", origin / "Commentaries" / "also.mod");
                         // The new link must take the place of this file, which already has its
                         // name.
                         writeFile(destination / "Commentaries" / "also.mod", "an older file of that name");
                         return {};
                     },
                     [](const fs::path &destination) {
                         const struct stat first = statOf(destination / "Bibles" / "kjv.mod");
                         // Exactly 3: a lower count means a name became a separate copy, and a
                         // higher one that an extra name, such as a temporary one, was left
                         // behind.
                         EXPECT_EQ(first.st_nlink, 3U);
                         EXPECT_EQ(statOf(destination / "Bibles" / "web" / "same.mod").st_ino, first.st_ino);
                         EXPECT_EQ(statOf(destination / "Commentaries" / "also.mod").st_ino, first.st_ino);
                         EXPECT_EQ(readFile(destination / "Commentaries" / "also.mod"), "In the beginning");
                     }},
        // A link with two names (a hard link of the link itself): deleting
        // one name must not look like a change of the other.
        MetadataCase{"hardLinksOfALink",
                     [](const fs::path &origin, const fs::path &) -> std::string {
                         fs::create_symlink("kjv.mod", origin / "Bibles" / "current.lnk");
                         // On Linux link() does not follow a symbolic link, so this gives the link
                         // itself a second name.
                         if (::link((origin / "Bibles" / "current.lnk").c_str(),
                                    (origin / "Commentaries" / "current.lnk").c_str()) != 0)
                             return "this file system cannot give a link a second name";
                         return {};
                     },
                     [](const fs::path &destination) {
                         // Only the text of both links is compared. In Commentaries there is no
                         // kjv.mod for it to lead to, which does not matter to read_symlink.
                         EXPECT_EQ(fs::read_symlink(destination / "Bibles" / "current.lnk"), "kjv.mod");
                         EXPECT_EQ(fs::read_symlink(destination / "Commentaries" / "current.lnk"), "kjv.mod");
                     }}),
    CaseName());

// Runs the tests of MoveBothWays in this file once by renaming and once by copying.
INSTANTIATE_TEST_SUITE_P(Ways, MoveBothWays, ::testing::Values(Way::Rename, Way::Copy), wayName);

TEST(FileCopy, refusesAPipeWithoutWaitingForAWriter)
{
    TempDir temp;
    const fs::path pipe = temp / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);

    // Opening a pipe to read normally waits until someone opens it to write, and nobody does here.
    // In a child process such a wait becomes a failed check instead of hanging the whole test
    // program.
    const ChildReport report = runInChild(
        [&] {
            // The child reports its outcome as text: "copied" if the pipe was wrongly accepted,
            // otherwise the words of the failure, which the parent then searches.
            try {
                platform::os::copyRegularFile(pipe, temp / "copy", {});
                return std::string("copied");
            } catch (const platform::facts::Failure &failure) {
                return platform::facts::failureText(std::current_exception());
            }
        },
        60);

    ASSERT_TRUE(report.finished) << "opening the pipe waited for a writer";
    EXPECT_NE(report.text.find("not a regular file"), std::string::npos) << report.text;
    // A refusal must not leave an empty or partial copy behind.
    EXPECT_FALSE(fs::exists(temp / "copy"));
}

} // namespace
