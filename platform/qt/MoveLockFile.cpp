#include "MoveLockFile.h"

#include "platform/facts/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace platform {

namespace {

// Per user, and emptied at each login where the system has such a folder;
// Windows has none, and its per-user temporary folder serves.
#ifdef Q_OS_WIN
constexpr auto kLockFolder = QStandardPaths::TempLocation;
#else
constexpr auto kLockFolder = QStandardPaths::RuntimeLocation;
#endif

class HeldLockFile : public MoveLock {
public:
    explicit HeldLockFile(const QString &file) : lock_(file) {}

    QLockFile &lock() { return lock_; }

private:
    QLockFile lock_; // unlocks when destroyed
};

} // namespace

QString defaultMoveLockFile()
{
    const QString folder = QStandardPaths::writableLocation(kLockFolder);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/path-selector-move.lock");
}

std::unique_ptr<MoveLock> tryLockMove(const QString &file)
{
    if (file.isEmpty())
        throw facts::Failure("The move could not be kept apart from other moves", {}, "there is no run-time folder");
    auto held = std::make_unique<HeldLockFile>(file);
    // A move may take hours: only a holder that is gone frees the turn.
    held->lock().setStaleLockTime(0);
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (held->lock().tryLock(0))
        return held;
    if (held->lock().error() == QLockFile::LockFailedError)
        return nullptr;
    throw facts::Failure("The move could not be kept apart from other moves", file.toStdString(),
                         held->lock().error() == QLockFile::PermissionError ? "its lock file cannot be made here"
                                                                            : "its lock file cannot be used");
}

} // namespace platform
