#pragma once

// The last phase of a folder delete: removing the planned items, each checked
// just before it goes. Only FileSystemObject includes this.

#include "FolderPlan.h"

#include <string>
#include <vector>

namespace platform::folders {

// Removes `items` (planned each folder before its contents): the files and
// links by several threads at once, then the folders deepest first, so each
// is empty when its turn comes. What is removed leaves `copied`. The observer
// is told now and then, always from the calling thread, with `folder` as the
// place. The first failure stops every thread and is thrown once they stop.
// Each item is reached through `tree`, the old folder as planned.
void removeItems(const std::vector<Item> &items, const files::CheckedTree &tree, Copies &copied, CopyObserver *observer,
                 const std::string &folder);

} // namespace platform::folders
