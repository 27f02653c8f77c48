#pragma once

// The refusals of a folder copy, rename and delete. Each check throws Failure
// to refuse; a refusal before the first write, rename or delete leaves every
// folder as it was.

#include "FolderPlan.h"

namespace platform::folders {

// Every check that must pass before a folder copy writes anything. `tick` is
// called between them.
void checkBeforeFirstWrite(const CopyPlan &plan, const std::function<void()> &tick = {});

// Every check, item by item, that must pass before a folder delete removes
// anything. `tick` is called for each item.
void checkBeforeFirstDelete(const DeletePlan &plan, const std::function<void()> &tick = {});

// Just before `item` is deleted: it is still what was copied.
void checkBeforeDeleting(const Copies &copies, const Item &item);

} // namespace platform::folders
