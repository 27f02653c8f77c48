#pragma once

#include "platform/Services.h"

#include <QString>

#include <memory>

namespace platform {

// Where the moves of this user take their turns: a lock file in the user's
// run-time folder; empty when there is none.
QString defaultMoveLockFile();

// The turn at the lock file `file`, or nullptr while another program holds
// it. The file names its holder, so a holder that was killed does not keep
// the turn. Throws Failure when the lock file cannot be made.
std::unique_ptr<MoveLock> tryLockMove(const QString &file);

} // namespace platform
