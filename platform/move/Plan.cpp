/*
 * Turns the folders matching a pattern into a Tree of items, and derives from it what a copy,
 * rename or delete needs. Planner walks each matching subfolder depth first and adds a folder
 * before its contents, so a parent's index is always known when its children are added. planItems
 * also records what stands at the targets, while planDelete looks at the old folder alone. The
 * recorded identities then feed oldTree and newTree, which build the checked trees of folders as
 * they were planned. newTree needs the new folder to exist, so createNewFolder comes first where
 * it may be missing.
 */
#include "Plan.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/facts/Wildcard.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace fs = std::filesystem;

namespace platform::move {

namespace {

using Tick = std::function<void()>;

// Either returns a kind or throws, so the caller may dereference the result unchecked. One special
// file anywhere the plan looks therefore stops the whole plan.
std::optional<Kind> kindOf(const facts::ItemFacts &facts, const fs::path &source)
{
    switch (facts.type) {
    case facts::ItemType::Link:
        return Kind::Link;
    case facts::ItemType::File:
        return Kind::File;
    case facts::ItemType::Folder:
        return Kind::Folder;
    case facts::ItemType::Missing:
        throw facts::Failure("An item of the old folder disappeared", facts::toText(source), "no such file or folder");
    case facts::ItemType::Other:
        break;
    }
    throw facts::Failure("The old folder holds an item that is not a file or a folder", facts::toText(source),
                         "special files cannot be copied");
}

// item and folder call each other down the tree. The tree and the tick are held by reference, so
// both must outlive the planner.
class Planner {
public:
    Planner(Tree &tree, Depth depth, const Tick &tick) : tree_(tree), depth_(depth), tick_(tick) {}

    // One item at `source`, in the folder item `parent`; `targetThere`:
    // the new folder has that folder already, so the item's target is looked at.
    void item(std::uint32_t parent, std::string_view name, const facts::ItemFacts &facts, const fs::path &source,
              bool targetThere)
    {
        const Kind kind = *kindOf(facts, source);
        const std::uint32_t index = tree_.add(parent, name, kind, facts);
        if (tick_)
            tick_();
        bool merges = false;
        // Suppose the new folder has "a" but not "a/b". "a" merges, so the target of "b" is looked
        // at and found Missing; "b" does not merge, so targets below it are not looked at and stay
        // Missing. With Depth::Merges, "b" is recorded but its contents are not.
        if (targetThere) {
            const facts::ItemFacts existing = os::look(tree_.target(index));
            tree_.items[index].existing = existing.type;
            tree_.items[index].existingIdentity = existing.identity();
            merges = existing.type == facts::ItemType::Folder;
        }
        if (kind == Kind::Folder && (depth_ == Depth::Whole || merges))
            folder(index, source, merges);
    }

private:
    void folder(std::uint32_t index, const fs::path &source, bool targetThere)
    {
        std::vector<facts::FolderEntry> children = os::lookInside(source, "A folder");
        // Sorting makes the plan's order independent of the order in which the system lists a
        // folder.
        std::sort(children.begin(), children.end(),
                  [](const facts::FolderEntry &a, const facts::FolderEntry &b) { return a.name < b.name; });
        for (const facts::FolderEntry &child : children)
            item(index, child.name, child.facts, source / facts::toPath(child.name), targetThere);
    }

    Tree &tree_;
    Depth depth_;
    const Tick &tick_;
};

} // namespace

fs::path Tree::relative(std::size_t i) const
{
    // Parents are followed upwards, so the names come out backwards: for a/b/c the chain is c, b,
    // a, and the second loop reverses it.
    std::vector<std::size_t> chain;
    for (std::size_t at = i; at != kInOldFolder; at = items[at].parent)
        chain.push_back(at);
    fs::path path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path /= facts::toPath(std::string(name(*it)));
    return path;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool Tree::inside(std::size_t i, std::size_t folder) const
{
    // The walk starts at the parent, so an item does not count as inside itself.
    for (std::size_t at = items[i].parent; at != kInOldFolder; at = items[at].parent)
        if (at == folder)
            return true;
    return false;
}

bool Tree::targetLookedAt(std::size_t i) const
{
    // Matching subfolders have no parent item, and planItems looks at the target of each, so they
    // count as looked at.
    const std::uint32_t parent = items[i].parent;
    return parent == kInOldFolder || items[parent].existing == facts::ItemType::Folder;
}

std::uint32_t Tree::add(std::uint32_t parent, std::string_view name, Kind kind, const facts::ItemFacts &facts)
{
    // Indexes and name offsets are kept in 32 bits. Stopping here also keeps every index below
    // kInOldFolder, which would otherwise be read as "no parent item".
    if (items.size() >= std::numeric_limits<std::uint32_t>::max() - 1 ||
        names_.size() + name.size() >= std::numeric_limits<std::uint32_t>::max())
        throw facts::Failure("The old folder holds too many items to move at once", facts::toText(from),
                             "too many items");
    Item item;
    item.parent = parent;
    // The offset must be taken before the name is appended. After "ab", the name "cde" gets offset
    // 2 and size 3 in "abcde". Appending may move the text, so a view from name() must not be held
    // across an add.
    item.nameAt = static_cast<std::uint32_t>(names_.size());
    item.nameSize = static_cast<std::uint32_t>(name.size());
    item.kind = kind;
    item.facts = facts;
    names_.append(name);
    items.push_back(item);
    return static_cast<std::uint32_t>(items.size() - 1);
}

std::vector<fs::path> matchingSubfolders(const Pattern &pattern)
{
    os::requireFolder(pattern.folder, "The old folder");
    std::vector<fs::path> matches;
    // The name is matched first, so links are followed only for entries the wildcard accepts.
    for (const facts::FolderEntry &entry : os::lookInside(pattern.folder, "The old folder")) {
        if (!facts::wildcardMatch(pattern.wildcard, entry.name))
            continue;
        const fs::path path = pattern.folder / facts::toPath(entry.name);
        if (entry.facts.type == facts::ItemType::Folder ||
            (entry.facts.type == facts::ItemType::Link &&
             os::look(path, os::Links::Follow).type == facts::ItemType::Folder))
            matches.push_back(path);
    }
    std::sort(matches.begin(), matches.end());
    return matches;
}

void planItems(CopyPlan &plan, Depth depth, const Tick &tick)
{
    // Starting from an empty tree lets the same plan be made again. Both roots must be set before
    // the walk, because the planner builds target paths from them.
    plan.tree = Tree{};
    plan.tree.from = plan.move.pattern.folder;
    plan.tree.to = plan.move.target;
    Planner planner(plan.tree, depth, tick);
    for (const fs::path &match : matchingSubfolders(plan.move.pattern))
        planner.item(kInOldFolder, facts::toText(match.filename()), os::look(match), match, true);
}

// `to` stays empty and the walk is told that no target exists, so `existing` stays Missing
// throughout.
Tree planDelete(const Pattern &pattern, const Tick &tick)
{
    Tree tree;
    tree.from = pattern.folder;
    Planner planner(tree, Depth::Whole, tick);
    for (const fs::path &match : matchingSubfolders(pattern))
        planner.item(kInOldFolder, facts::toText(match.filename()), os::look(match), match, false);
    return tree;
}

os::CheckedTree oldTree(const Tree &tree, facts::Identity origin)
{
    // Only folders are registered with their planned identity; files and links in the tree are
    // not.
    os::CheckedTree checked(tree.from, origin, os::traitsOf(tree.from).stableNumbers);
    for (std::size_t i = 0; i < tree.items.size(); ++i)
        if (tree.items[i].kind == Kind::Folder)
            checked.expect(tree.source(i), tree.items[i].facts.identity());
    return checked;
}

os::CheckedTree oldTree(const Tree &tree)
{
    // Takes the old folder's identity as it is now. A caller that must detect a replaced old
    // folder since planning passes the earlier identity to the other overload.
    const std::optional<facts::Identity> origin = os::identityAt(tree.from);
    if (!origin)
        throw facts::Failure("The old folder does not exist", facts::toText(tree.from), "no such folder");
    return oldTree(tree, *origin);
}

void createNewFolder(const CopyPlan &plan)
{
    std::error_code error;
    // An existing folder is no error here. The second test catches a path that still is not a
    // folder, and not_a_directory is reported when the system gave no error of its own.
    fs::create_directories(plan.move.target, error);
    if (error || !fs::is_directory(plan.move.target))
        throw facts::systemFailure("The new folder could not be created", plan.move.destination,
                                   error ? error : std::make_error_code(std::errc::not_a_directory));
}

os::CheckedTree newTree(const CopyPlan &plan)
{
    const std::optional<facts::Identity> target = os::identityAt(plan.move.target);
    if (!target)
        throw facts::Failure("The new folder does not exist", plan.move.destination, "no such folder");
    os::CheckedTree tree(plan.move.target, *target, os::traitsOf(plan.move.target).stableNumbers);
    const Tree &planned = plan.tree;
    // Folders that the move itself will create have no identity yet, so just those found during
    // planning are expected.
    for (std::size_t i = 0; i < planned.items.size(); ++i)
        if (planned.items[i].kind == Kind::Folder && planned.items[i].existing == facts::ItemType::Folder)
            tree.expect(planned.target(i), planned.items[i].existingIdentity);
    return tree;
}

progress::MoveProgress totalsOf(const Tree &tree)
{
    progress::MoveProgress totals;
    // A link counts as a file but adds no bytes: a folder holding a 10-byte file and a link gives
    // 1 folder, 2 files and 10 bytes.
    for (const Item &item : tree.items) {
        if (item.kind == Kind::Folder)
            ++totals.foldersTotal;
        else
            ++totals.filesTotal;
        if (item.kind == Kind::File)
            totals.bytesTotal += item.facts.stamp.size;
    }
    return totals;
}

} // namespace platform::move
