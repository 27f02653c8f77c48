#include "MoveLockFile.h"

#include <QStandardPaths>

namespace platform {

// Windows has no run-time folder; the user's temporary folder is theirs alone.
QString userLockFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

} // namespace platform
