#pragma once

// The folder copy: every matching subfolder with its contents, written into
// the new folder and on disk before it returns.

#include "Ledger.h"

#include "Request.h"

#include "platform/progress/Progress.h"

#include <functional>

namespace platform::move {

// Copies each subfolder matching the pattern of `move` with its contents into
// its new folder, which is created when missing; the copies are on disk
// before this returns. Every check passes before the first write. Each item
// is recorded in `copies` as soon as its copy is complete. `observer` hears
// how it goes and may cancel until the copies are on disk. `beforeFirstWrite`
// runs once every check has passed and the new folder is there, before
// anything is written into it. Throws
// Failure on anything it could not copy; Refused when nothing was written.
void copyFolders(const ResolvedMove &move, progress::MoveObserver &observer, Ledger &copies,
                 const std::function<void()> &beforeFirstWrite = {});

} // namespace platform::move
