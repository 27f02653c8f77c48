// Refusals: the move says no before it writes what it must not, or before it
// deletes anything, and nothing is lost. One table; each row says the way the
// move takes and what it is expected to do, for some faults stop a copy but
// not a rename, which neither reads nor writes a file.

#include "support/Faults.h"
#include "support/MoveFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

enum class Outcome { Moved, Refused };

// What the move meets while it runs.
enum class During {
    Nothing,
    NoPermissionOverride, // root may read and write no more than the permissions say
    FileSizeLimit,        // no file written may grow beyond 1 MiB
    Child,                // in a child process, killed if it hangs
    ChildAsOrdinaryUser,  // in a child process that has become uid 65534
};

// One row's move: what its arrange sets up, and what its check is given.
struct Scene {
    fs::path temp; // holds the old folder
    fs::path origin;
    fs::path destination;                    // an arrange may point it elsewhere
    fs::path newPlace;                       // where new folders go: beside the old folder, or on the other file system
    std::optional<std::string> typed;        // typed as the new folder, if not the destination
    std::string skip;                        // why the row cannot run here
    std::vector<std::shared_ptr<void>> held; // mounts and flags, held while the move runs
    // Taken after the arrange, before the move.
    std::map<std::string, std::string> before, whole, arrived, installed;
    // The last message.
    std::string title, details;
};

struct RefusalCase {
    const char *name;
    Way way;
    Outcome expected;
    const char *named; // in the refusal's details
    During during;
    std::function<void(Scene &)> arrange;
    std::function<void(const Scene &)> check; // besides the outcome, the old folder and nothing lost
};

class MoveRefusalTest : public BothWays<RefusalCase> {};

TEST_P(MoveRefusalTest, comesBeforeAnyFileIsLost)
{
    const RefusalCase &row = param();
    installEveryKindOfModule(origin);
    Scene scene;
    scene.temp = temp.path();
    scene.origin = origin;
    scene.destination = destination;
    scene.newPlace = newPlace();
    row.arrange(scene);
    if (HasFatalFailure())
        return;
    if (!scene.skip.empty())
        GTEST_SKIP() << scene.skip;
    destination = scene.destination;
    scene.whole = snapshot(temp.path());
    scene.arrived = snapshot(scene.newPlace);
    scene.installed = snapshot(destination);
    startProgram(scene.typed.value_or(folderText(destination)));
    scene.before = before;

    const auto move = [this] {
        return moveConfirmed(), lastBox().title + "\n" + lastBox().text + "\n" + lastBox().details;
    };
    ChildReport report{true, {}};
    switch (row.during) {
    case During::Nothing:
        report.text = move();
        break;
    case During::NoPermissionOverride: {
        WithoutPermissionOverride noOverride;
        if (!noOverride.active())
            GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE here, so root reads every file";
        report.text = move();
        break;
    }
    case During::FileSizeLimit: {
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.active());
        report.text = move();
        break;
    }
    case During::Child:
        report = runInChild(move, 60);
        break;
    case During::ChildAsOrdinaryUser:
        report = runInChild(
            [&move] {
                constexpr uid_t kNobody = 65534;
                if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                    ::setresuid(kNobody, kNobody, kNobody) != 0)
                    return std::string("could not become an ordinary user");
                return move();
            },
            60);
        break;
    }
    ASSERT_TRUE(report.finished) << "the move hung: " << report.text;
    scene.title = report.text.substr(0, report.text.find('\n'));
    scene.details = report.text.substr(std::min(report.text.size(), scene.title.size() + 1));

    if (row.expected == Outcome::Moved) {
        EXPECT_EQ(scene.title, "Folder Copy") << scene.details;
    } else {
        EXPECT_EQ(scene.title, "MOVE ERROR") << report.text;
        if (*row.named != '\0') {
            EXPECT_NE(scene.details.find(row.named), std::string::npos) << scene.details;
        }
        EXPECT_EQ(snapshot(origin), before) << "nothing at all was deleted, the notes included";
        // The box says how far the move got, and it got no further.
        if (contains(scene.details, "The modules were not moved: nothing was copied or deleted.")) {
            EXPECT_EQ(snapshot(scene.newPlace), scene.arrived) << "said to have copied nothing: " << scene.details;
        }
    }
    expectNothingLost(before, origin, destination);
    if (row.check)
        row.check(scene);
}

// --- The rows ----------------------------------------------------------------

void noPartialFiles(const fs::path &folder)
{
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

// The new folder typed as the old folder, spelled so that no string comparison
// would see it, or a folder inside it, or one that holds it.
RefusalCase overlapping(const char *name, const char *typed)
{
    return {name,
            Way::Rename,
            Outcome::Refused,
            "",
            During::Nothing,
            [typed](Scene &s) {
                fs::create_directory_symlink(s.origin, s.temp / "alias");
                s.typed = (s.temp / typed).string();
            },
            [](const Scene &s) { EXPECT_EQ(snapshot(s.temp), s.whole); }};
}

RefusalCase typedRelative(const char *name, const char *typed)
{
    return {name,
            Way::Rename,
            Outcome::Refused,
            "",
            During::Nothing,
            [typed](Scene &s) { s.typed = typed; },
            [typed](const Scene &) { EXPECT_FALSE(fs::exists(fs::current_path() / "Mods")) << typed; }};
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

// A FIFO, whose opening would wait for a writer, or a socket, refused before
// anything opens it.
RefusalCase special(const char *name, const char *where, const char *shown, bool socket)
{
    return {name,
            Way::Rename,
            Outcome::Refused,
            shown,
            During::Child,
            [where, socket](Scene &s) {
                const fs::path path = s.origin / where;
                fs::remove(path);
                ASSERT_TRUE(socket ? makeSocket(path) : ::mkfifo(path.c_str(), 0644) == 0) << path;
            },
            [where, socket](const Scene &s) {
                EXPECT_EQ(fs::symlink_status(s.origin / where).type(),
                          socket ? fs::file_type::socket : fs::file_type::fifo);
            }};
}

// A file the move would replace is the file it moves.
RefusalCase replacingItself(const char *name, const char *shown,
                            void (*arrange)(const fs::path &origin, const fs::path &destination, const fs::path &temp))
{
    return {name,
            Way::Rename,
            Outcome::Refused,
            shown,
            During::Nothing,
            [arrange](Scene &s) {
                try {
                    arrange(s.origin, s.destination, s.temp);
                } catch (const fs::filesystem_error &error) {
                    if (error.code() != std::errc::cross_device_link)
                        throw;
                    s.skip = "a hard link cannot join two file systems";
                }
            },
            [](const Scene &s) {
                const auto now = snapshot(s.destination);
                for (const auto &[file, content] : s.installed)
                    EXPECT_EQ(now.count(file) != 0 ? now.at(file) : "(gone)", content) << file;
            }};
}

// A folder of the new folder is, through a bind mount, an old folder whose
// files the copy into it would overwrite.
RefusalCase newFolderBoundToOld(const char *name, const char *bound, const char *onto, const char *destination)
{
    return {name,
            Way::Rename,
            Outcome::Refused,
            "would overwrite what it copies",
            During::Nothing,
            [=](Scene &s) {
                writeFile(s.origin / "Commentaries" / "kjv.mod", "commentary on kjv");
                writeFile(s.origin / "Commentaries" / "web.mod", "commentary on web");
                writeFile(s.origin / "Mods" / "Bibles" / "kjv.mod", "the kjv of the Mods folder");
                fs::create_directories(s.temp / onto);
                s.destination = s.temp / destination;
                if (const std::string refused = privateMounts(); !refused.empty()) {
                    s.skip = "no mount namespace of our own: " + refused;
                    return;
                }
                auto mount = std::make_shared<ScopedMount>((s.temp / bound).string(), (s.temp / onto).string());
                if (!mount->mounted())
                    s.skip = "bind mount refused";
                s.held.push_back(mount);
            },
            nullptr};
}

// A volume mounted inside the old folder: a tmpfs, or a bind mount of a
// folder on the same device. The refusal names the mount point.
RefusalCase volumeInsideOld(const char *name, const char *where, bool bind)
{
    return {name,
            Way::Rename,
            Outcome::Refused,
            "",
            During::Nothing,
            [=](Scene &s) {
                const fs::path mountPoint = s.origin / where;
                fs::create_directories(mountPoint);
                writeFile(s.temp / "stick" / "on-the-stick.mod", "only on the stick");
                if (const std::string refused = privateMounts(); !refused.empty()) {
                    s.skip = "no mount namespace of our own: " + refused;
                    return;
                }
                auto stick = std::make_shared<ScopedMount>(bind ? (s.temp / "stick").string() : std::string(),
                                                           mountPoint.string());
                s.held.push_back(stick);
                if (!stick->mounted())
                    s.skip = "mount refused";
                else if (!bind)
                    writeFile(mountPoint / "on-the-stick.mod", "only on the stick");
            },
            [where](const Scene &s) {
                EXPECT_NE(s.details.find((s.origin / where).string()), std::string::npos) << s.details;
                EXPECT_FALSE(fs::exists(s.destination)) << "nothing was written";
            }};
}

void chownTree(const fs::path &root, uid_t owner)
{
    ASSERT_EQ(::lchown(root.c_str(), owner, owner), 0) << root;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), owner, owner), 0) << entry.path();
}

// An ordinary user's move, whose delete would stop part way: it deletes
// nothing unless it can delete everything.
RefusalCase ordinaryUser(const char *name, Outcome expected, const char *refusedAt, void (*arrange)(const fs::path &))
{
    return {name,
            Way::Rename,
            expected,
            refusedAt,
            During::ChildAsOrdinaryUser,
            [arrange](Scene &s) {
                if (::geteuid() != 0) {
                    s.skip = "only root can give folders to another user for this test";
                    return;
                }
                chownTree(s.temp, 65534);
                if (s.newPlace != s.temp)
                    chownTree(s.newPlace, 65534);
                arrange(s.origin);
            },
            nullptr};
}

// A locked file, which even root cannot delete, for the life of the object.
class ImmutableFlag {
public:
    explicit ImmutableFlag(const fs::path &path) : fd_(::open(path.c_str(), O_RDONLY))
    {
        set_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0 &&
               (flags_ |= FS_IMMUTABLE_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_) == 0);
    }
    ~ImmutableFlag()
    {
        if (set_) {
            flags_ &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }
    ImmutableFlag(const ImmutableFlag &) = delete;
    ImmutableFlag &operator=(const ImmutableFlag &) = delete;
    bool set() const { return set_; }

private:
    int fd_;
    int flags_ = 0;
    bool set_ = false;
};

// `row` on the rename way, where the item at `where` moves with its folder,
// renamed whole and never opened.
RefusalCase renamedWithItsFolder(RefusalCase row, const char *where, fs::file_type type)
{
    row.way = Way::Rename;
    row.expected = Outcome::Moved;
    row.named = "";
    row.check = [where, type](const Scene &s) {
        EXPECT_EQ(fs::symlink_status(s.destination / where).type(), type);
        EXPECT_FALSE(fs::exists(fs::symlink_status(s.origin / where)));
    };
    return row;
}

RefusalCase in(Way way, RefusalCase row)
{
    row.way = way;
    return row;
}

std::vector<RefusalCase> refusals()
{
    std::vector<RefusalCase> rows = {
        overlapping("sameFolder", "old/"),
        overlapping("sameWithoutSeparator", "old"),
        overlapping("sameThroughDotDot", "old/Bibles/../"),
        overlapping("sameWithDoubledSeparators", "old//"),
        overlapping("sameThroughLink", "alias/"),
        overlapping("newInsideOld", "old/Bibles/inner/"),
        overlapping("newInsideOldNotYetThere", "old/brand/new/"),
        overlapping("newInsideOldThroughLink", "alias/Commentaries/"),
        overlapping("oldInsideNew", "./"),
        typedRelative("typedEmpty", ""),
        typedRelative("typedRelative", "Mods"),
        typedRelative("typedRelativeWithSeparator", "Mods/"),
        newFolderBoundToOld("newFolderIsAnOldSubfolder", "old/Mods", "new", "new"),
        newFolderBoundToOld("newFolderIsCreatedInAnOldSubfolder", "old/Mods", "mnt", "mnt/new"),
        newFolderBoundToOld("newSubfolderIsAnotherOldSubfolder", "old/Commentaries", "new/Bibles", "new"),
        newFolderBoundToOld("deeperNewSubfolderIsAnOldSubfolder", "old/Commentaries", "new/Bibles/web", "new"),
        volumeInsideOld("stickInASubfolder", "Bibles/usbstick", false),
        volumeInsideOld("stickAsASubfolder", "Commentaries", false),
        volumeInsideOld("bindMountInASubfolder", "Bibles/usbstick", true),
    };

    // Rows whose move is refused alike both ways.
    const std::vector<RefusalCase> bothWays = {
        {"fileWhereFolderWouldGo", Way::Rename, Outcome::Refused, "Commentaries", During::Nothing,
         [](Scene &s) { writeFile(s.destination / "Commentaries", "a file, not a folder"); },
         [](const Scene &s) {
             EXPECT_EQ(snapshot(s.temp), s.whole);
             EXPECT_EQ(snapshot(s.newPlace), s.arrived);
         }},
        special("pipeAsNotes", "tlnotes.txt", "tlnotes.txt", false),
        special("socketAsNotes", "tlnotes.txt", "tlnotes.txt", true),
        replacingItself("linkToTheFileItReplaces", "KJV.bbl",
                        [](const fs::path &o, const fs::path &d, const fs::path &) {
                            writeFile(d / "Bibles" / "KJV.bbl", "the only real copy");
                            fs::create_symlink(d / "Bibles" / "KJV.bbl", o / "Bibles" / "KJV.bbl");
                        }),
        replacingItself("relativeLinkToTheFileItReplaces", "KJV.bbl",
                        [](const fs::path &o, const fs::path &d, const fs::path &) {
                            writeFile(d / "Bibles" / "KJV.bbl", "the only real copy");
                            fs::create_symlink((d / "Bibles" / "KJV.bbl").lexically_relative(o / "Bibles"),
                                               o / "Bibles" / "KJV.bbl");
                        }),
        replacingItself("linkThroughAnotherLink", "KJV.bbl",
                        [](const fs::path &o, const fs::path &d, const fs::path &work) {
                            writeFile(d / "Bibles" / "KJV.bbl", "the only real copy");
                            fs::create_symlink(d / "Bibles" / "KJV.bbl", work / "hop");
                            fs::create_symlink(work / "hop", o / "Bibles" / "KJV.bbl");
                        }),
        replacingItself("linksOntoEachOther", ".bbl",
                        [](const fs::path &o, const fs::path &d, const fs::path &) {
                            writeFile(d / "Bibles" / "a.bbl", "the only a");
                            writeFile(d / "Bibles" / "b.bbl", "the only b");
                            fs::create_symlink(d / "Bibles" / "b.bbl", o / "Bibles" / "a.bbl");
                            fs::create_symlink(d / "Bibles" / "a.bbl", o / "Bibles" / "b.bbl");
                        }),
        replacingItself("hardLinkOfTheFileItReplaces", "kjv.mod",
                        [](const fs::path &o, const fs::path &d, const fs::path &) {
                            fs::create_directories(d / "Bibles");
                            fs::create_hard_link(o / "Bibles" / "kjv.mod", d / "Bibles" / "kjv.mod");
                        }),
        replacingItself("notesLinkToTheNewNotes", "tlnotes.txt",
                        [](const fs::path &o, const fs::path &d, const fs::path &) {
                            fs::remove(o / "tlnotes.txt");
                            writeFile(d / "tlnotes.txt", "the only notes");
                            fs::create_symlink(d / "tlnotes.txt", o / "tlnotes.txt");
                        }),
        replacingItself("notesHardLinkOfTheNewNotes", "tlnotes.txt",
                        [](const fs::path &o, const fs::path &d, const fs::path &) {
                            fs::remove(o / "tlnotes.txt");
                            writeFile(d / "tlnotes.txt", "the only notes");
                            fs::create_hard_link(d / "tlnotes.txt", o / "tlnotes.txt");
                        }),
        ordinaryUser("folderOfAnotherUserInside", Outcome::Refused, "Apocrypha",
                     [](const fs::path &o) {
                         writeFile(o / "Apocrypha" / "esdras.mod", "root's own");
                         chownTree(o / "Apocrypha", 0);
                         fs::permissions(o / "Apocrypha", fs::perms(0755));
                     }),
        ordinaryUser("stickyOldFolderOfAnotherUser", Outcome::Refused, "Bibles",
                     [](const fs::path &o) {
                         ASSERT_EQ(::lchown(o.c_str(), 0, 0), 0);
                         fs::permissions(o, fs::perms(01777));
                         ASSERT_EQ(::lchown((o / "Bibles").c_str(), 0, 0), 0);
                         fs::permissions(o / "Bibles", fs::perms(0777));
                     }),
        ordinaryUser("stickyOldFolderWithOwnEntries", Outcome::Moved, "",
                     [](const fs::path &o) {
                         ASSERT_EQ(::lchown(o.c_str(), 0, 0), 0);
                         fs::permissions(o, fs::perms(01777));
                     }),
    };
    for (const RefusalCase &row : bothWays) {
        rows.push_back(in(Way::Rename, row));
        rows.push_back(in(Way::Copy, row));
    }

    // Faults that stop a copy, which reads and writes every file, and that a
    // rename, which needs neither, does not meet.
    const auto unreadable = [](Scene &s) { fs::permissions(s.origin / "Commentaries" / "mhc.mod", fs::perms::none); };
    const auto halfWritten = [](Scene &s) {
        writeFile(s.origin / "Bibles" / "huge.mod", std::string(3 << 20, 'h'));
        writeFile(s.destination / "Bibles" / "huge.mod", "the copy already installed");
    };
    // Deleting a read-only item without force is refused; renaming needs no
    // write access to the item itself, and it stays read-only.
    const auto readOnly = [](Scene &s) { fs::permissions(s.origin / "Bibles" / "web" / "web.mod", fs::perms(0444)); };
    const std::vector<RefusalCase> copyOnly = {
        {"unreadableFile", Way::Copy, Outcome::Refused, "mhc.mod", During::NoPermissionOverride, unreadable,
         [](const Scene &s) {
             // A failed read names the original, not the copy.
             EXPECT_NE(s.details.find((s.origin / "Commentaries" / "mhc.mod").string() + ": Permission denied"),
                       std::string::npos)
                 << s.details;
             const std::size_t denied = s.details.find(": Permission denied");
             const std::size_t line = s.details.rfind('\n', denied);
             EXPECT_EQ(s.details.substr(line, denied - line).find(s.destination.string()), std::string::npos)
                 << s.details;
             noPartialFiles(s.destination);
         }},
        {"unreadableFile", Way::Rename, Outcome::Moved, "", During::NoPermissionOverride, unreadable,
         [](const Scene &s) {
             EXPECT_EQ(fs::status(s.destination / "Commentaries" / "mhc.mod").permissions(), fs::perms::none);
         }},
        {"writeThatFailsHalfWay", Way::Copy, Outcome::Refused, "", During::FileSizeLimit, halfWritten,
         [](const Scene &s) {
             EXPECT_EQ(readFile(s.destination / "Bibles" / "huge.mod"), "the copy already installed");
             noPartialFiles(s.destination);
         }},
        {"writeThatFailsHalfWay", Way::Rename, Outcome::Moved, "", During::FileSizeLimit, halfWritten,
         [](const Scene &s) {
             EXPECT_EQ(readFile(s.destination / "Bibles" / "huge.mod"), s.before.at("Bibles/huge.mod"));
         }},
        {"readOnlyItem", Way::Copy, Outcome::Refused, "web.mod", During::Nothing, readOnly,
         [](const Scene &s) { EXPECT_EQ(readFile(s.destination / "tlnotes.txt"), "my notes"); }},
        {"readOnlyItem", Way::Rename, Outcome::Moved, "", During::Nothing, readOnly,
         [](const Scene &s) {
             EXPECT_EQ(fs::status(s.destination / "Bibles" / "web" / "web.mod").permissions(), fs::perms(0444));
             EXPECT_FALSE(fs::exists(s.origin / "Bibles"));
         }},
    };
    rows.insert(rows.end(), copyOnly.begin(), copyOnly.end());

    // Items a copy would have to open or delete, deep in a folder the new
    // folder lacks: the copy refuses them before it writes; a rename takes
    // the folder whole, without looking inside, and they move with it as
    // they are.
    const RefusalCase pipe = special("pipeInASubfolder", "Bibles/pipe", "pipe", false);
    // A locked item cannot be deleted, so the copy keeps both.
    const RefusalCase immutable{"immutableItem",
                                Way::Copy,
                                Outcome::Refused,
                                "",
                                During::Nothing,
                                [](Scene &s) {
                                    auto locked =
                                        std::make_shared<ImmutableFlag>(s.origin / "Commentaries" / "mhc.mod");
                                    if (!locked->set())
                                        s.skip = "this file system or user cannot mark a file immutable";
                                    s.held.push_back(locked);
                                },
                                nullptr};
    rows.push_back(in(Way::Copy, pipe));
    rows.push_back(renamedWithItsFolder(pipe, "Bibles/pipe", fs::file_type::fifo));
    rows.push_back(immutable);
    rows.push_back(renamedWithItsFolder(immutable, "Commentaries/mhc.mod", fs::file_type::regular));
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, MoveRefusalTest, ::testing::ValuesIn(refusals()), CaseAndWayName());

} // namespace
