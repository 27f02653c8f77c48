#pragma once

#include "platform/facts/Facts.h"

#include <filesystem>
#include <memory>

namespace platform::os {

// A tree the move changes (the old folder or the new one), whose folders are
// reached only from the root down, each opened without following a link and
// found to be the very folder the move planned there. A folder swapped for a
// link, or for another folder, stops the move with a Failure naming it
// instead of redirecting what the move writes, renames or deletes.
class CheckedTree {
public:
    // `root` is reached as spelled (links followed) and must be `identity`.
    // On a volume whose numbers may change (`numbered` false), a folder is
    // only found to be a folder, not a link: what is then changed in it is
    // proven by name and contents.
    CheckedTree(std::filesystem::path root, facts::Identity identity, bool numbered = true);
    // The same tree and plan, holding no folder yet: one for each thread.
    CheckedTree(const CheckedTree &other);
    CheckedTree &operator=(const CheckedTree &) = delete;
    ~CheckedTree();

    // The folder `folder`, inside the root, must be `identity`.
    void expect(const std::filesystem::path &folder, facts::Identity identity);

    // A path to `item` through its folder as checked: on Linux the open folder
    // itself, so nothing can come between the check and the use; elsewhere
    // `item` as it stands, its folders held open so they cannot be renamed
    // or deleted meanwhile. Throws Failure.
    std::filesystem::path reach(const std::filesystem::path &item);

    // Lets go of `folder` and what is held below it, before it is removed.
    void release(const std::filesystem::path &folder);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::os
