#include "MoveLockFile.h"

#include "platform/facts/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace platform {

namespace {

class HeldLockFile : public MoveLock, public ProgramLock {
public:
    explicit HeldLockFile(const QString &file) : lock_(file) {}

    QLockFile &lock() { return lock_; }

private:
    QLockFile lock_; // unlocks when destroyed
};

QString inLockFolder(const char *name)
{
    const QString folder = userLockFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(name);
}

// The lock at `file`, or nullptr while another program holds it. `what` is
// what the lock keeps apart, for the failure.
std::unique_ptr<HeldLockFile> tryLock(const QString &file, const std::string &what)
{
    if (file.isEmpty())
        throw facts::Failure(what, {}, "there is no folder of this user's own for its lock");
    auto held = std::make_unique<HeldLockFile>(file);
    // A move may take hours, a program may run for days: only a holder that
    // is gone lets go.
    held->lock().setStaleLockTime(0);
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (held->lock().tryLock(0))
        return held;
    if (held->lock().error() == QLockFile::LockFailedError)
        return nullptr;
    throw facts::Failure(what, file.toStdString(),
                         held->lock().error() == QLockFile::PermissionError ? "its lock file cannot be made here"
                                                                            : "its lock file cannot be used");
}

} // namespace

QString defaultMoveLockFile()
{
    return inLockFolder("path-selector-move.lock");
}

std::unique_ptr<MoveLock> tryLockMove(const QString &file)
{
    return tryLock(file, "The move could not be kept apart from other moves");
}

QString defaultProgramLockFile()
{
    return inLockFolder("path-selector.lock");
}

std::unique_ptr<ProgramLock> tryLockProgram(const QString &file)
{
    return tryLock(file, "Path Selector could not make sure that it runs only once");
}

} // namespace platform
