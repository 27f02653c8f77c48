#pragma once

// What a folder copy, rename or delete works from: the folder pattern, the
// matching subfolders and every item under them, and what a copy left behind
// for the delete. Only the folder operations (FileSystemObject and the Folder*
// files beside it) include this.

#include "FileOps.h"
#include "FileSystemObject.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::folders {

enum class Kind { Folder, File, Link };

// Keeps the observer told through a long walk at the pace it asks for, so
// the window goes on painting and its Cancel is heard; cheap enough to call
// for every item. Throws Cancelled when the observer cancels a look.
class Pulse {
public:
    Pulse(CopyObserver *observer, MovePhase phase, std::string folder);
    void operator()();
    // For the walks that take a plain function.
    std::function<void()> ticks()
    {
        return [this] { (*this)(); };
    }

private:
    CopyObserver *observer_;
    CopyProgress progress_;
    std::chrono::steady_clock::duration pace_{};
    std::chrono::steady_clock::time_point due_{};
};

// The `parent` of a matching subfolder: the old folder holds it.
inline constexpr std::size_t kInOldFolder = static_cast<std::size_t>(-1);

struct Item {
    Kind kind;
    std::filesystem::path source;
    std::filesystem::path target;
    files::ItemFacts facts; // the source as it was planned
    std::size_t parent;     // index of the folder item holding it, or kInOldFolder
    // What stood at the target when the copy or rename was planned: Missing
    // inside folders the move creates. Empty in a delete's plan.
    files::ItemFacts existing;
};

// A folder and the wildcard after it: "C:\Old\" and "*.*".
struct Pattern {
    std::filesystem::path folder;
    std::string wildcard;
};

// `text` as a full folder path followed by a wildcard. Throws Failure.
Pattern parsePattern(const std::string &text);

// The subfolders of the pattern's folder whose names match, sorted by name. A
// link to a folder counts, and is later copied as a link.
std::vector<std::filesystem::path> matchingSubfolders(const Pattern &pattern);

// Everything under `matches` (links not followed) in the order it will be
// copied: each folder before its contents, each target inside `target`.
// `looked` is called after each folder is read, so a window can keep painting
// through a long look.
std::vector<Item> planItems(const std::vector<std::filesystem::path> &matches, const std::filesystem::path &target,
                            const std::function<void()> &looked = {});

// One folder copy.
struct CopyPlan {
    Pattern pattern;
    std::string destination;      // as given, for messages
    std::filesystem::path target; // the new folder
    bool overwrite = false;
    std::vector<Item> items;
    bool renaming = false; // the items are renamed within one volume, so need no space
};

// The arguments of a folder copy, checked: a folder pattern and a full path to
// copy into. The items are planned later.
CopyPlan copyRequest(const std::string &source, const std::string &destination, bool overwrite);

// `path`, or the nearest folder above it that exists: where a folder yet to
// be created will go.
std::filesystem::path nearestExisting(const std::filesystem::path &path);

// Fills in what stands in the new folder where each planned item goes.
// `tick` is called for each item.
void lookAtTargets(CopyPlan &plan, const std::function<void()> &tick = {});

// The old folder, whose identity was `origin` when planned, with each folder
// of `items` as planned. Throws Failure.
files::CheckedTree oldTree(const Pattern &pattern, files::Identity origin, const std::vector<Item> &items);
files::CheckedTree oldTree(const Pattern &pattern, const std::vector<Item> &items);

// The new folder, once it exists, with each folder of the plan that was there
// already as it was found. Throws Failure.
files::CheckedTree newTree(const CopyPlan &plan);

// The files (links included) and bytes a copy of `items` writes.
CopyProgress totalsOf(const std::vector<Item> &items);

// "12.3 MB", for messages.
std::string byteCount(std::uintmax_t bytes);

// What a copy did with one item, looked at again before the item is deleted.
struct Record {
    Kind kind;
    std::filesystem::path target;
    files::FileStamp stamp;
    files::Identity copy{}; // the file or link the copy wrote; nothing for a folder
};

// By the text of the source path.
using Copies = std::unordered_map<std::string, Record>;

// One folder delete.
struct DeletePlan {
    files::ItemFacts origin; // the old folder, which holds the matching subfolders
    std::vector<Item> items;
    const Copies &copies; // what this object copied and has not deleted yet
    bool force = false;
};

// The subfolders matching `folderSpec` and everything under them, to delete.
DeletePlan planDelete(const std::string &folderSpec, const Copies &copies, bool force,
                      const std::function<void()> &looked = {});

} // namespace platform::folders
