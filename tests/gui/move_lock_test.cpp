#include "support/TempTree.h"

#include "platform/facts/Failure.h"
#include "platform/qt/MoveLockFile.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/Faults.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace testing_support;

namespace {

QString lockIn(const TempDir &temp)
{
    return QString::fromStdString((temp / "move.lock").string());
}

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

TEST(MoveLock, lockFileThatCannotBeMadeIsAFailureNotATurn)
{
    TempDir temp;
    writeFile(temp / "a-file", "not a folder");
    EXPECT_THROW(platform::tryLockMove(QString::fromStdString((temp / "a-file" / "move.lock").string())),
                 platform::facts::Failure);
    EXPECT_THROW(platform::tryLockMove(QString()), platform::facts::Failure);
}

#ifdef _WIN32

TEST(MoveLock, defaultLockIsInTheUsersTemporaryFolder)
{
    const QString file = platform::defaultMoveLockFile();
    const QString temporary = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    ASSERT_FALSE(temporary.isEmpty());
    EXPECT_TRUE(QDir::cleanPath(file).startsWith(QDir::cleanPath(temporary) + QLatin1Char('/'))) << file.toStdString();
}

#else

// Whether another process could take the turn at `file` now.
std::string anotherProcessTries(const QString &file)
{
    const ChildReport report = runInChild([&] { return platform::tryLockMove(file) ? "taken" : "refused"; }, 10);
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
        const auto held = platform::tryLockMove(lockIn(temp));
        const char answer = held ? 'y' : 'n';
        if (::write(channel[1], &answer, 1) == 1)
            ::pause();
        ::_exit(0);
    }
    ::close(channel[1]);
    char answer = 0;
    const ssize_t got = ::read(channel[0], &answer, 1);
    ::close(channel[0]);
    const bool heldByChild = got == 1 && answer == 'y';
    const bool refusedWhileHeld = heldByChild && platform::tryLockMove(lockIn(temp)) == nullptr;
    ::kill(holder, SIGKILL);
    int status = 0;
    while (::waitpid(holder, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(heldByChild);
    EXPECT_TRUE(refusedWhileHeld);
    EXPECT_TRUE(fs::exists(temp / "move.lock")) << "the killed holder's lock file is still there";
    EXPECT_NE(platform::tryLockMove(lockIn(temp)), nullptr) << "the turn stayed with a killed program";
}

TEST(MoveLock, defaultLockIsInTheRunTimeFolder)
{
    const QString file = platform::defaultMoveLockFile();
    EXPECT_TRUE(file.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + QLatin1Char('/')))
        << file.toStdString();
}

#endif

} // namespace
