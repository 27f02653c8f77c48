#pragma once

#include "platform/Services.h"

#include <QString>

#include <memory>

namespace platform {

// The folder where this user's locks live, made when missing; empty when no
// folder can be had safely. It is this user's alone, so no other user can
// make, hold or remove a lock in it.
//
// On Linux and other Unix: $XDG_RUNTIME_DIR when it is an absolute path to a
// real folder (not a link) owned by this user with mode 0700. Otherwise the
// program's own folder in the user's cache folder,
// $XDG_CACHE_HOME/path-selector (~/.cache/path-selector when that variable
// is unset or relative), made with mode 0700; when what is there is anything
// but a real folder of this user with mode 0700, there is no lock folder.
// Never a folder of the shared temporary folder, where another user could
// have made it first.
// On Windows: the user's own temporary folder.
QString userLockFolder();

// Where the moves of this user take their turns: a lock file in the user's
// lock folder; empty when there is none.
QString defaultMoveLockFile();

// The turn at the lock file `file`, or nullptr while another program holds
// it. The file names its holder, so a holder that was killed does not keep
// the turn. Throws Failure when the lock file cannot be made.
std::unique_ptr<MoveLock> tryLockMove(const QString &file);

// The one program of this user that runs: held for the life of the program.
class ProgramLock {
public:
    virtual ~ProgramLock() = default;
};

// Where the running program of this user holds its lock; empty when there is
// no lock folder.
QString defaultProgramLockFile();

// The hold at the lock file `file`, or nullptr while another program of this
// user runs. As for a move, a holder that was killed does not keep it.
// Throws Failure when the lock file cannot be made.
std::unique_ptr<ProgramLock> tryLockProgram(const QString &file);

} // namespace platform
