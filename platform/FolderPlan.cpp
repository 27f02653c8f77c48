/*
 * Turns a folder pattern and a target into a flat list of items, and derives from that list what a
 * copy, rename or delete needs: what stands at each target, trees of expected folder identities,
 * and totals. A request is parsed first, then the matching subfolders are found, then each is
 * walked depth first. Items point to their holding folder by index, so the list must keep its
 * order once made. What stands at the targets has to be filled in before the tree of the new
 * folder is built. Everything here only reads the disk; trouble is reported by throwing.
 */
#include "FolderPlan.h"

#include "Failure.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace fs = std::filesystem;

namespace platform {

// Walks both strings once and, on a mismatch, goes back only to the latest star. Earlier stars
// never need another try, because whatever they could give up the latest one can take. Letters
// compare through foldCase, so case differences it folds do not matter.
bool wildcardMatch(const std::string &pattern, const std::string &name)
{
    // "*.*" means every name here, even one without a dot such as "Modules", which the loop below
    // would turn down.
    if (pattern == "*" || pattern == "*.*")
        return true;
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || files::foldCase(pattern[p]) == files::foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for nothing. Its place and the name position are kept so that
            // it can be widened later.
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string::npos) {
            // Lets the star take one more character and tries the rest again. With "a*b" and
            // "aXbb", the star takes "X", "b" matches, a "b" is left over, so the star grows to
            // "Xb" and the last "b" matches.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // Stars left at the end stand for nothing, so "Mod*" matches "Mod"; anything else left over
    // means the name was too short.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace folders {

namespace {

using Looked = std::function<void()>;

// Declared ahead because the two functions call each other, one level of recursion for each folder
// level.
void planFolder(const fs::path &source, const fs::path &target, std::size_t folder, std::vector<Item> &items,
                const Looked &looked);

void plan(fs::path source, fs::path target, const files::ItemFacts &facts, std::size_t parent, std::vector<Item> &items,
          const Looked &looked)
{
    switch (facts.type) {
    case files::ItemType::Link:
        // A link is one item whatever it points to. It is not entered, so a link back up the tree
        // cannot make the walk endless.
        items.push_back({Kind::Link, std::move(source), std::move(target), facts, parent, {}});
        return;
    case files::ItemType::File:
        items.push_back({Kind::File, std::move(source), std::move(target), facts, parent, {}});
        return;
    case files::ItemType::Folder:
        break;
    case files::ItemType::Missing:
        throw Failure("An item of the old folder disappeared", files::toText(source), "no such file or folder");
    case files::ItemType::Other:
        throw Failure("The old folder holds an item that is not a file or a folder", files::toText(source),
                      "special files cannot be copied");
    }
    // The index is taken before the push, so it is the folder's own and its children can name it
    // as their parent. An index stays right when the vector grows, where a pointer would not.
    const std::size_t folder = items.size();
    items.push_back({Kind::Folder, source, target, facts, parent, {}});
    // Passes the local paths and not those inside the new item: the recursion adds to the vector,
    // which may move its elements and leave such references dangling.
    planFolder(source, target, folder, items, looked);
}

void planFolder(const fs::path &source, const fs::path &target, std::size_t folder, std::vector<Item> &items,
                const Looked &looked)
{
    std::vector<files::FolderEntry> children = files::examineEntries(source, "A folder");
    if (looked)
        looked();
    // A directory is listed in no promised order; sorting makes the plan the same for the same
    // tree.
    std::sort(children.begin(), children.end(),
              [](const files::FolderEntry &a, const files::FolderEntry &b) { return a.name < b.name; });
    for (const files::FolderEntry &child : children) {
        const fs::path name = files::toPath(child.name);
        plan(source / name, target / name, child.facts, folder, items, looked);
    }
}

} // namespace

Pulse::Pulse(CopyObserver *observer, MovePhase phase, std::string folder) : observer_(observer)
{
    progress_.phase = phase;
    progress_.folder = std::move(folder);
    if (observer_ != nullptr) {
        pace_ = observer_->pace();
        due_ = std::chrono::steady_clock::now() + pace_;
    }
}

void Pulse::operator()()
{
    if (observer_ == nullptr)
        return;
    // The steady clock does not jump when the system time is set, so the pace holds.
    const auto now = std::chrono::steady_clock::now();
    if (now < due_)
        return;
    // Counted from now and not from the missed time, so a late call causes no burst: with a pace
    // of 40 ms and a call at 100 ms, the next report is due at 140 ms.
    due_ = now + pace_;
    // Only a look can be cancelled: in the later phases nothing can be undone.
    if (!observer_->progress(progress_) && progress_.phase == MovePhase::Preparing)
        throw Cancelled("The move was cancelled", progress_.folder);
}

Pattern parsePattern(const std::string &text)
{
    if (text.empty())
        throw Failure("No folder was given to move from", text, "the path is empty");
    const fs::path path = files::toPath(text);
    if (!path.is_absolute())
        throw Failure("The folder to move from is not a full path", text, "a relative path");
    Pattern pattern{path.parent_path(), files::toText(path.filename())};
    if (pattern.wildcard.empty())
        throw Failure("No folders were named to move", text, "nothing follows the folder");
    return pattern;
}

std::vector<fs::path> matchingSubfolders(const Pattern &pattern)
{
    files::requireFolder(pattern.folder, "The old folder");
    std::vector<fs::path> matches;
    for (const fs::directory_entry &entry : files::listEntries(pattern.folder, "The old folder")) {
        const fs::path &path = entry.path();
        if (!wildcardMatch(pattern.wildcard, files::toText(path.filename())))
            continue;
        std::error_code kindError;
        // Looks at the entry itself, so that a link can be told from a folder.
        const fs::file_status status = entry.symlink_status(kindError);
        if (kindError)
            throw systemFailure("An item of the old folder cannot be examined", files::toText(path), kindError);
        // For a link the second look follows it. A link whose end is gone is not a directory and
        // is left out without an error, as are plain files whose names match.
        if (fs::is_directory(status) || (fs::is_symlink(status) && fs::is_directory(fs::status(path, kindError))))
            matches.push_back(path);
    }
    std::sort(matches.begin(), matches.end());
    return matches;
}

std::vector<Item> planItems(const std::vector<fs::path> &matches, const fs::path &target, const Looked &looked)
{
    std::vector<Item> items;
    // In a delete's plan the target is an empty path, so the item targets become mere relative
    // names.
    for (const fs::path &match : matches)
        plan(match, target / match.filename(), files::examine(match), kInOldFolder, items, looked);
    return items;
}

fs::path nearestExisting(const fs::path &path)
{
    fs::path probe = path;
    std::error_code error;
    // The root is its own parent, which ends the loop even when nothing was found. A dangling link
    // counts as existing, because the link itself is looked at.
    while (!fs::exists(fs::symlink_status(probe, error)) && probe != probe.parent_path())
        probe = probe.parent_path();
    return probe;
}

void lookAtTargets(CopyPlan &plan, const Looked &tick)
{
    for (Item &item : plan.items) {
        if (tick)
            tick();
        // Nothing stands inside a folder the copy has yet to create.
        const bool newParent =
            item.parent != kInOldFolder && plan.items[item.parent].existing.type != files::ItemType::Folder;
        item.existing = newParent ? files::ItemFacts{} : files::examine(item.target);
    }
}

DeletePlan planDelete(const std::string &folderSpec, const Copies &copies, bool force, const Looked &looked)
{
    const Pattern pattern = parsePattern(folderSpec);
    std::vector<Item> items = planItems(matchingSubfolders(pattern), {}, looked);
    // The plan holds a reference to `copies`, not a copy, so the caller's map must outlive it.
    return {files::examineFollowingLinks(pattern.folder), std::move(items), copies, force};
}

CopyPlan copyRequest(const std::string &source, const std::string &destination, bool overwrite)
{
    CopyPlan request{parsePattern(source), destination, {}, overwrite, {}};
    if (destination.empty())
        throw Failure("No folder was given to move to", destination, "the path is empty");
    request.target = files::toPath(destination);
    if (!request.target.is_absolute())
        throw Failure("The folder to move to is not a full path", destination, "a relative path");
    return request;
}

files::CheckedTree oldTree(const Pattern &pattern, files::Identity origin, const std::vector<Item> &items)
{
    files::CheckedTree tree(pattern.folder, origin);
    // Only folders are registered, since they are the steps on the way to an item.
    for (const Item &item : items)
        if (item.kind == Kind::Folder)
            tree.expect(item.source, files::identityOf(item.facts.stamp));
    return tree;
}

files::CheckedTree oldTree(const Pattern &pattern, const std::vector<Item> &items)
{
    // For callers with no identity kept from planning: the folder as it stands now becomes the
    // expected one.
    const std::optional<files::Identity> origin = files::identityAt(pattern.folder);
    if (!origin)
        throw Failure("The old folder does not exist", files::toText(pattern.folder), "no such folder");
    return oldTree(pattern, *origin, items);
}

files::CheckedTree newTree(const CopyPlan &plan)
{
    const std::optional<files::Identity> target = files::identityAt(plan.target);
    if (!target)
        throw Failure("The new folder does not exist", plan.destination, "no such folder");
    files::CheckedTree tree(plan.target, *target);
    for (const Item &item : plan.items)
        if (item.kind == Kind::Folder && item.existing.type == files::ItemType::Folder)
            tree.expect(item.target, files::identityOf(item.existing.stamp));
    return tree;
}

CopyProgress totalsOf(const std::vector<Item> &items)
{
    CopyProgress totals;
    for (const Item &item : items) {
        // A link counts as a file but adds no bytes: a folder, a file of 10 bytes and a link give
        // 2 files and 10 bytes.
        if (item.kind != Kind::Folder)
            ++totals.filesTotal;
        if (item.kind == Kind::File)
            totals.bytesTotal += item.facts.stamp.size;
    }
    return totals;
}

std::string byteCount(std::uintmax_t bytes)
{
    return plainSize(bytes);
}

} // namespace folders

// Divides by 1024 until the value is below it: 1023 gives "1023 bytes" and 1536 gives "1.50 KiB".
std::string plainSize(std::uintmax_t bytes)
{
    static constexpr const char *kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes == 1)
        return "1 byte";
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The second test stops at the last unit, so even the largest 64-bit count stays inside the
    // table, as "16.00 EiB".
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // Whole bytes get no decimals. Rounding happens after the unit is chosen, so 1048575 bytes
    // reads "1024.00 KiB".
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.2f %s", value, kUnits[unit]);
    return text;
}

} // namespace platform
