/*
 * Tests the locks that let one move, or one running program, go on at a time, and the choice of
 * the folder their files live in. Taking a lock gives an owning pointer: while it lives the turn
 * is held, its destruction lets go, and null means that another holds it. Refusal is tried both
 * inside this process and, except on Windows, from child processes, since a lock may act
 * differently in each. The table of lock folders then builds a user's folders in a temporary
 * folder, points the environment at them and checks which folder is chosen, and that it is
 * private.
 */
#include "support/TempTree.h"

#include "platform/facts/Failure.h"
#include "platform/qt/MoveLockFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/CaseName.h"
#include "support/Faults.h"

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace testing_support;

namespace {

QString lockIn(const TempDir &temp)
{
    return QString::fromStdString((temp / "move.lock").string());
}

// The inner block bounds the holder's life: the second try falls inside it and the third after its
// end, so only the destructor can have freed the turn.
TEST(MoveLock, isHeldOnceInAProgramUntilLetGo)
{
    TempDir temp;
    {
        const std::unique_ptr<platform::MoveLock> held = platform::tryLockMove(lockIn(temp));
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(platform::tryLockMove(lockIn(temp)), nullptr) << "a second turn in this program";
    }
    EXPECT_NE(platform::tryLockMove(lockIn(temp)), nullptr);
}

// Null means "someone else has it", so a lock that cannot be made has to throw instead. A path
// below a regular file and an empty path both stand for that.
TEST(MoveLock, lockFileThatCannotBeMadeIsAFailureNotATurn)
{
    TempDir temp;
    writeFile(temp / "a-file", "not a folder");
    EXPECT_THROW(platform::tryLockMove(QString::fromStdString((temp / "a-file" / "move.lock").string())),
                 platform::facts::Failure);
    EXPECT_THROW(platform::tryLockMove(QString()), platform::facts::Failure);
}

// Both sides are made absolute before they are compared. The two file names must differ, or
// holding the program's lock would refuse its own moves.
TEST(ProgramLock, livesBesideTheMovesLockInTheUsersLockFolder)
{
    const QString folder = platform::userLockFolder();
    ASSERT_FALSE(folder.isEmpty());
    for (const QString &file : {platform::defaultProgramLockFile(), platform::defaultMoveLockFile()})
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(folder).absoluteFilePath()) << file.toStdString();
    EXPECT_NE(platform::defaultProgramLockFile(), platform::defaultMoveLockFile());
}

#ifdef _WIN32

TEST(MoveLock, defaultLockIsInTheUsersTemporaryFolder)
{
    const QString file = platform::defaultMoveLockFile();
    const QString temporary = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    ASSERT_FALSE(temporary.isEmpty());
    // The slash added to the folder keeps a sibling whose name merely starts the same, such as
    // Temp2 beside Temp, from passing.
    EXPECT_TRUE(QDir::cleanPath(file).startsWith(QDir::cleanPath(temporary) + QLatin1Char('/'))) << file.toStdString();
}

#else

// Whether another process could take the turn at `file` now.
std::string anotherProcessTries(const QString &file)
{
    const ChildReport report = runInChild([&] { return platform::tryLockMove(file) ? "taken" : "refused"; }, 10);
    // This text equals neither "taken" nor "refused", so a hung child fails whichever answer a
    // test expects.
    return report.finished ? report.text : "the child did not finish";
}

TEST(MoveLock, isRefusedToAnotherProgramUntilLetGo)
{
    TempDir temp;
    {
        const std::unique_ptr<platform::MoveLock> held = platform::tryLockMove(lockIn(temp));
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(anotherProcessTries(lockIn(temp)), "refused");
    }
    EXPECT_EQ(anotherProcessTries(lockIn(temp)), "taken");
}

// The child takes the lock, reports one byte through the pipe and sleeps; the parent tries the
// lock, kills the child and tries again. SIGKILL runs no destructors, so only the system can let
// the lock go.
TEST(MoveLock, holderKilledMidMoveDoesNotKeepIt)
{
    TempDir temp;
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(channel[0]);
        ::alarm(30); // never outlives the test for long
        // Kept in a named variable, so that the lock is still held while the child sleeps in
        // pause.
        const auto held = platform::tryLockMove(lockIn(temp));
        const char answer = held ? 'y' : 'n';
        if (::write(channel[1], &answer, 1) == 1)
            ::pause();
        ::_exit(0);
    }
    ::close(channel[1]);
    char answer = 0;
    // Blocks until the child has tried the lock. With the parent's own write end closed, a child
    // that dies early gives end of file, got is 0 and the test fails instead of hanging.
    const ssize_t got = ::read(channel[0], &answer, 1);
    ::close(channel[0]);
    const bool heldByChild = got == 1 && answer == 'y';
    const bool refusedWhileHeld = heldByChild && platform::tryLockMove(lockIn(temp)) == nullptr;
    ::kill(holder, SIGKILL);
    int status = 0;
    // Waiting is repeated when a signal interrupts it. Once the child is reaped its descriptors
    // are closed, so the last try below does not race with its death.
    while (::waitpid(holder, &status, 0) < 0 && errno == EINTR) {
    }
    // The checks wait until the child is killed and reaped, because a failed ASSERT returns at
    // once and would leave it running.
    ASSERT_TRUE(heldByChild);
    EXPECT_TRUE(refusedWhileHeld);
    // The file outlives its holder, so its mere presence must not count as a held lock.
    EXPECT_TRUE(fs::exists(temp / "move.lock")) << "the killed holder's lock file is still there";
    EXPECT_NE(platform::tryLockMove(lockIn(temp)), nullptr) << "the turn stayed with a killed program";
}

// Relies on the test program's main, which points XDG_RUNTIME_DIR at a temporary folder of its own
// before any test runs.
TEST(MoveLock, defaultLockIsInTheRunTimeFolder)
{
    const QString file = platform::defaultMoveLockFile();
    EXPECT_TRUE(file.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + QLatin1Char('/')))
        << file.toStdString();
}

TEST(ProgramLock, isRefusedToAnotherProgramUntilLetGo)
{
    TempDir temp;
    const QString file = QString::fromStdString((temp / "program.lock").string());
    const auto anotherProgramTries = [&file] {
        const ChildReport report = runInChild([&] { return platform::tryLockProgram(file) ? "taken" : "refused"; }, 10);
        return report.finished ? report.text : "the child did not finish";
    };
    {
        const std::unique_ptr<platform::ProgramLock> held = platform::tryLockProgram(file);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(anotherProgramTries(), "refused");
        EXPECT_NE(platform::tryLockMove(platform::defaultMoveLockFile()), nullptr) << "moves take their own turn";
    }
    EXPECT_EQ(anotherProgramTries(), "taken");
}

// The variables the lock folder is chosen from, set for the life of the
// object; each is put back as it was.
class ScopedEnvironment {
public:
    // Records the present value before changing it; no value unsets the variable. The name is kept
    // as a pointer, so it must outlive this object, as a string literal does.
    void set(const char *name, const std::optional<std::string> &value)
    {
        saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        if (value)
            qputenv(name, QByteArray::fromStdString(*value));
        else
            qunsetenv(name);
    }
    ScopedEnvironment() = default;
    ~ScopedEnvironment()
    {
        // Newest first, so that a variable set twice ends at its first value: going from A to B to
        // C saves A and B, then puts back B and finally A.
        for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
            if (saved->wasSet)
                qputenv(saved->name, saved->value);
            else
                qunsetenv(saved->name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    struct Saved {
        const char *name;
        // qgetenv gives an empty value both for an unset variable and for an empty one; this tells
        // them apart.
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

// A user's folders in a temporary folder: a home, a run-time folder to offer
// and another cache folder.
struct LockScene {
    fs::path temp;
    std::optional<std::string> runtime;   // XDG_RUNTIME_DIR; nothing: unset
    std::optional<std::string> cacheHome; // XDG_CACHE_HOME; nothing: unset

    fs::path home() const { return temp / "home"; }
    fs::path run() const { return temp / "run"; }
    fs::path cache() const { return home() / ".cache"; } // the usual cache folder
    fs::path own() const { return cache() / "path-selector"; }
};

// The mode is set by chmod because the umask would trim one given at creation; only the last
// folder gets it. A failed ASSERT leaves just this function, so the test has to look for it
// afterwards.
void makeFolder(const fs::path &folder, mode_t mode)
{
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
}

// A user who is not this one: root can give a folder away.
constexpr uid_t kAnotherUser = 65534;

// RunTime is the offered folder itself, Own is path-selector in the usual cache folder,
// OwnInCacheHome is the same name under XDG_CACHE_HOME, and None is an empty path.
enum class Chosen { RunTime, Own, OwnInCacheHome, None };

struct LockFolderCase {
    const char *name;
    // Runs before the environment is changed: it makes the files and fills in the scene's
    // variables, which the test then sets.
    std::function<void(LockScene &)> prepare;
    Chosen chosen;
    bool givesAway = false; // makes a folder of another user, which needs root
    mode_t umask = 022;
};

// An unfit run-time folder falls back to the user's own folder, while an unfit own folder leaves
// none. Mode 0755 shows the difference: the run-time folder is passed over, but the own folder is
// set back to 0700.
const LockFolderCase kLockFolderCases[] = {
    {"runTimeFolderOfTheUsersOwn",
     [](LockScene &s) {
         makeFolder(s.run(), 0700);
         s.runtime = s.run().string();
     },
     Chosen::RunTime},
    {"runTimeFolderUnset", [](LockScene &) {}, Chosen::Own},
    {"runTimeFolderRelative",
     [](LockScene &s) {
         makeFolder(s.run(), 0700);
         s.runtime = "run";
     },
     Chosen::Own},
    {"runTimeFolderIsAFile",
     [](LockScene &s) {
         writeFile(s.run(), "not a folder");
         s.runtime = s.run().string();
     },
     Chosen::Own},
    {"runTimeFolderOpenToOthers",
     [](LockScene &s) {
         makeFolder(s.run(), 0755);
         s.runtime = s.run().string();
     },
     Chosen::Own},
    {"runTimeFolderOfAnotherUser",
     [](LockScene &s) {
         makeFolder(s.run(), 0700);
         ASSERT_EQ(::chown(s.run().c_str(), kAnotherUser, kAnotherUser), 0);
         s.runtime = s.run().string();
     },
     Chosen::Own, true},
    {"runTimeFolderIsALink",
     [](LockScene &s) {
         // The link's target would itself be accepted, so the link alone is what rules this folder
         // out.
         makeFolder(s.temp / "real", 0700);
         fs::create_directory_symlink(s.temp / "real", s.run());
         s.runtime = s.run().string();
     },
     Chosen::Own},
    {"runTimeFolderIsALinkWrittenAsAFolder",
     [](LockScene &s) {
         makeFolder(s.temp / "real", 0700);
         fs::create_directory_symlink(s.temp / "real", s.run());
         // With a trailing slash, lstat follows the link and reports the folder behind it, so the
         // link shows only if the slash is dealt with first.
         s.runtime = s.run().string() + "/";
     },
     Chosen::Own},
    {"ownFolderInTheCacheHome", [](LockScene &s) { s.cacheHome = (s.temp / "cache").string(); },
     Chosen::OwnInCacheHome},
    {"relativeCacheHomeIsNotUsed", [](LockScene &s) { s.cacheHome = "cache"; }, Chosen::Own},
    {"ownFolderMadeExactWhateverTheUmask", [](LockScene &) {}, Chosen::Own, false, 0277},
    {"ownFolderAlreadyThere", [](LockScene &s) { makeFolder(s.own(), 0700); }, Chosen::Own},
    {"ownFolderIsALink",
     [](LockScene &s) {
         makeFolder(s.temp / "elsewhere", 0700);
         makeFolder(s.cache(), 0700);
         fs::create_directory_symlink(s.temp / "elsewhere", s.own());
     },
     Chosen::None},
    // Ours, with a mode lost (restored from a backup, say): made private again.
    {"ownFolderOpenToOthersIsMadePrivate", [](LockScene &s) { makeFolder(s.own(), 0755); }, Chosen::Own},
    {"ownFolderIsAFile",
     [](LockScene &s) {
         makeFolder(s.cache(), 0700);
         writeFile(s.own(), "not a folder");
     },
     Chosen::None},
    {"ownFolderOfAnotherUser",
     [](LockScene &s) {
         makeFolder(s.own(), 0700);
         ASSERT_EQ(::chown(s.own().c_str(), kAnotherUser, kAnotherUser), 0);
     },
     Chosen::None, true},
};

class LockFolder : public ::testing::TestWithParam<LockFolderCase> {};

TEST_P(LockFolder, isTheUsersOwnOrNone)
{
    const LockFolderCase &c = GetParam();
    if (c.givesAway && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder of another user here";
    TempDir temp;
    LockScene scene{temp.path(), std::nullopt, std::nullopt};
    fs::create_directories(scene.home());
    c.prepare(scene);
    // An ASSERT that fails inside prepare returns from the lambda only; without this the test
    // would go on with a half-made scene.
    if (HasFatalFailure())
        return;
    ScopedEnvironment environment;
    environment.set("HOME", scene.home().string());
    environment.set("XDG_RUNTIME_DIR", scene.runtime);
    environment.set("XDG_CACHE_HOME", scene.cacheHome);
    // The umask belongs to the whole process, so it is changed for this one call and put back
    // before anything else is made. Under 0277 a folder made with 0700 comes out as 0500, which
    // the mode check below would catch.
    const mode_t umask = ::umask(c.umask);
    const std::string chosen = platform::userLockFolder().toStdString();
    ::umask(umask);

    switch (c.chosen) {
    case Chosen::RunTime:
        EXPECT_EQ(chosen, scene.run().string());
        break;
    case Chosen::Own:
        EXPECT_EQ(chosen, scene.own().string());
        break;
    case Chosen::OwnInCacheHome:
        EXPECT_EQ(chosen, (temp / "cache" / "path-selector").string());
        break;
    case Chosen::None:
        EXPECT_EQ(chosen, "");
        return;
    }
    struct stat facts {};
    // lstat does not follow a link at the end of the path, so a link to a good folder would fail
    // the folder check.
    ASSERT_EQ(::lstat(chosen.c_str(), &facts), 0);
    EXPECT_TRUE(S_ISDIR(facts.st_mode));
    EXPECT_EQ(facts.st_uid, ::geteuid());
    // The mask takes in the set-user, set-group and sticky bits too, so the mode must be 0700
    // exactly.
    EXPECT_EQ(facts.st_mode & 07777, 0700U);
}

INSTANTIATE_TEST_SUITE_P(Posix, LockFolder, ::testing::ValuesIn(kLockFolderCases), CaseName());

#endif

} // namespace
