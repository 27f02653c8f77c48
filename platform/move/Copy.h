#pragma once

// The folder copy: every matching subfolder with its contents, written into
// the new folder and on disk before it returns.

#include "Ledger.h"
#include "Request.h"

#include "platform/progress/Progress.h"

namespace platform::move {

// Copies each subfolder matching the pattern of `move` with its contents into
// its new folder, which is created when missing; the copies are on disk
// before this returns. Every check passes before the first write. Each item
// is recorded in `copies` as soon as its copy is complete. `observer` hears
// how it goes and may cancel until the copies are on disk. Throws Failure on
// anything it could not copy.
void copyFolders(const ResolvedMove &move, progress::MoveObserver &observer, Ledger &copies);

} // namespace platform::move
