#pragma once

// The folder delete: every item checked before the first goes, and each again
// just before it goes.

#include "Checks.h"
#include "Ledger.h"
#include "Request.h"

#include "platform/progress/Progress.h"

#include <string>

namespace platform::move {

// Plans the delete of the subfolders matching the pattern of `move`, with
// `copies`, what the move copied into its new folder, and runs every check
// before the first delete. Deletes nothing; `observer` hears `phase` through
// the look, which can be cancelled while nothing is deleted yet. Throws
// Failure to refuse.
DeletePlan checkDelete(const ResolvedMove &move, progress::MoveObserver &observer, SealedLedger copies,
                       progress::MovePhase phase);

// Tells `observer` the delete begins: from here on there is no cancel.
void announceDelete(progress::MoveObserver &observer, const std::string &folder);

// After this move deleted one name of the file `deleted`: its other names in
// `plan` take the change time they have now, where nothing else changed.
void acceptOwnDelete(DeletePlan &plan, facts::Identity deleted);

// Deletes the items of `plan`, as checked by checkDelete, each checked again
// just before it goes: the files and links by several threads at once, then
// the folders deepest first. `observer` is told now and then, with `folder`
// as the place. Throws Failure at the first item that cannot go.
void deleteFolders(DeletePlan &plan, progress::MoveObserver &observer, const std::string &folder);

} // namespace platform::move
