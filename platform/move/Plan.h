#pragma once

// What a folder copy, rename or delete works from: the folder pattern, the
// matching subfolders, and the items under them as compact records whose
// paths are made from their names when needed.

#include "Request.h"

#include "platform/facts/Facts.h"
#include "platform/os/CheckedTree.h"
#include "platform/progress/Progress.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::move {

enum class Kind : std::uint8_t { Folder, File, Link };

// The `parent` of a matching subfolder: the old folder holds it.
inline constexpr std::uint32_t kInOldFolder = UINT32_MAX;

// One item under the old folder, as planned.
struct Item {
    std::uint32_t parent = kInOldFolder; // index of the folder item holding it
    std::uint32_t nameAt = 0;            // its name, in Tree::names
    std::uint32_t nameSize = 0;
    Kind kind = Kind::File;
    // What stood at the target when planned, looked at only where the new
    // folder already has the item's folder: Missing inside folders the move
    // creates, and in a delete's plan.
    facts::ItemType existing = facts::ItemType::Missing;
    facts::Identity existingIdentity;
    facts::ItemFacts facts; // the source as it was planned
};

// How deep a plan looks: at every item, or only as deep as the old folders
// merge into folders the new folder already has (a rename takes the rest of a
// folder along without looking inside).
enum class Depth { Whole, Merges };

// The items under the matching subfolders, each folder before its contents.
class Tree {
public:
    std::filesystem::path from; // the old folder
    std::filesystem::path to;   // the new folder, or empty in a delete's plan
    // In blocks, not one array: a large plan never holds two copies of
    // itself while it grows.
    std::deque<Item> items;

    std::string_view name(std::size_t i) const { return {names_.data() + items[i].nameAt, items[i].nameSize}; }
    // The item's path below the old (and the new) folder.
    std::filesystem::path relative(std::size_t i) const;
    std::filesystem::path source(std::size_t i) const { return from / relative(i); }
    std::filesystem::path target(std::size_t i) const { return to / relative(i); }
    // Whether `i` lies inside the folder item `folder`, at any depth.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
    bool inside(std::size_t i, std::size_t folder) const;
    // Whether the new folder already has the folder holding `i`: its
    // target was looked at.
    bool targetLookedAt(std::size_t i) const;

    std::uint32_t add(std::uint32_t parent, std::string_view name, Kind kind, const facts::ItemFacts &facts);

private:
    std::string names_;
};

// The subfolders of the pattern's folder whose names match, sorted by name. A
// link to a folder counts, and is later copied as a link.
std::vector<std::filesystem::path> matchingSubfolders(const Pattern &pattern);

// One folder copy or rename: the move it is part of, and its items once
// planned.
struct CopyPlan {
    const ResolvedMove &move;
    Tree tree;
};

// Plans the items of `plan` as deep as `depth` says, in the order they will be
// copied, looking at what stands in the new folder where each goes while its
// folder there exists. `tick` is called for each item, so a window can keep
// painting through a long look.
void planItems(CopyPlan &plan, Depth depth, const std::function<void()> &tick = {});

// The subfolders matching `folderSpec` and everything under them, to delete.
Tree planDelete(const Pattern &pattern, const std::function<void()> &tick = {});

// The old folder, whose identity was `origin` when planned, with each folder
// of `tree` as planned. Throws Failure.
os::CheckedTree oldTree(const Tree &tree, facts::Identity origin);
os::CheckedTree oldTree(const Tree &tree);

// Creates the new folder, and the folders above it, where missing. Throws
// Failure.
void createNewFolder(const CopyPlan &plan);

// The new folder, once it exists, with each folder of the plan that was there
// already as it was found. Throws Failure.
os::CheckedTree newTree(const CopyPlan &plan);

// The files (links included), folders and bytes a copy of `tree` writes.
progress::MoveProgress totalsOf(const Tree &tree);

} // namespace platform::move
