#pragma once

// The last phase of a folder delete: removing the planned items, each checked
// just before it goes.

#include "Checks.h"

#include "platform/os/CheckedTree.h"
#include "platform/progress/Progress.h"

#include <string>

namespace platform::folders {

// Removes the items of `plan` (planned each folder before its contents): the
// files and links by several threads at once, then the folders deepest first,
// so each is empty when its turn comes. The observer is told now and then,
// always from the calling thread, with `folder` as the place. The first
// failure stops every thread and is thrown once they stop. Each item is
// reached through `tree`, the old folder as planned.
void removeItems(const DeletePlan &plan, const files::CheckedTree &tree, Ledger &copies, CopyObserver &observer,
                 const std::string &folder);

} // namespace platform::folders
