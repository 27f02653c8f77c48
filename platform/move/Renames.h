#pragma once

// A move within one volume by renaming: what is renamed whole, what is merged
// into a folder the new folder already has, and which old folders go once
// emptied.

#include "Plan.h"

#include "platform/os/CheckedTree.h"
#include "platform/progress/Progress.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace platform::folders {

struct Rename {
    Kind kind;
    std::filesystem::path source;
    std::filesystem::path target;
    bool replace; // a file or link of the same name is in the new folder
};

struct RenamePlan {
    std::vector<Rename> renames;                // each folder before its contents
    std::vector<std::filesystem::path> emptied; // merged old folders, deepest first
};

// Whether the old folder and the new one (or the nearest folder above it)
// lie on one volume. Looks at those two only.
bool onOneVolume(const CopyPlan &plan);

// Whether every item the plan renames can move by renaming: none lies on
// another volume mounted inside the old folder, and none is locked.
bool renameable(const CopyPlan &plan);

// The one decision of how a move whose items are planned goes: by renaming
// (on one volume and one mount of it, every item renameable) or by copying.
// The move and its description both read it.
bool movesByRenaming(const CopyPlan &plan);

// The renames for `plan`, whose items are planned as deep as they merge: a
// folder the new folder lacks is renamed whole, one it has is merged item by
// item.
RenamePlan planRenames(const CopyPlan &plan);

// The permissions the renames need, all checked before the first: the old
// and the new folders they change, and each folder renamed into another
// folder. Throws Failure to refuse. `tick` is called for each rename.
void checkBeforeFirstRename(const RenamePlan &plan, const std::function<void()> &tick = {});

// Renames in order, telling `observer`, each through its folders in the old
// and the new tree as checked. Returns false, having renamed nothing, when
// the first rename finds its two ends on different volumes. Throws Failure
// naming what was moved when a later rename fails.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool renameAll(const RenamePlan &plan, files::CheckedTree &oldTree, files::CheckedTree &newTree,
               CopyObserver &observer);

// Removes the old folders the merges emptied. Never removes anything inside
// them: a folder that is not empty fails.
void removeEmptied(const RenamePlan &plan, files::CheckedTree &oldTree, const std::function<void()> &tick = {});

// Throws Failure naming them when, after the renames, subfolders matching
// `pattern` are in the old folder: another program put them there meanwhile.
void refuseLeftBehind(const Pattern &pattern);

} // namespace platform::folders
