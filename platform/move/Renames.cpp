/*
 * Moves folders within one volume by renaming them instead of copying. moveByRenaming plans the
 * items and asks decideWay whether renaming can work at all; renameFolders then turns that plan
 * into an ordered list of renames and a list of merged old folders, checks both lists, and carries
 * them out. The order matters: checks, new folder, renames, removal of the emptied folders, and a
 * last look for newcomers in the old folder. A result of false means no item was renamed and the
 * caller has to copy. Failures differ by how far the move got: Refused at the first rename, a
 * part-way Failure at a later one, RenamedAll after the last.
 */
#include "Renames.h"

#include "Checks.h"
#include "Notes.h"
#include "Way.h"

#include "platform/facts/Failure.h"
#include "platform/facts/Numbers.h"
#include "platform/facts/PathText.h"
#include "platform/os/Access.h"
#include "platform/os/CheckedTree.h"
#include "platform/os/Look.h"
#include "platform/os/Writing.h"
#include "platform/progress/Pulse.h"

#include <algorithm>
#include <string>

namespace fs = std::filesystem;

namespace platform::move {

namespace {

// "a, b, c and 4 more", from `paths`.
std::string listOf(const std::vector<fs::path> &paths)
{
    // With 12 paths the first ten are written out and " and 2 more" follows; with exactly ten
    // there is no tail.
    constexpr std::size_t kShown = 10;
    if (paths.empty())
        return "nothing";
    std::string text;
    for (std::size_t i = 0; i < paths.size() && i < kShown; ++i)
        text += (i == 0 ? "" : ", ") + facts::toText(paths[i]);
    if (paths.size() > kShown)
        text += " and " + facts::countText(paths.size() - kShown) + " more";
    return text;
}

// Relies on the renames running in list order: those before index `failed` are done and are shown
// by their target, the rest by their source. With five renames and `failed` 2, items 0 and 1 are
// listed as moved and 2, 3 and 4 as still in the old folder. `failed` must be a valid index, since
// its source becomes the path of the Failure.
facts::Failure stoppedPartWay(const RenamePlan &plan, std::size_t failed, const std::string &why)
{
    std::vector<fs::path> moved;
    std::vector<fs::path> left;
    for (std::size_t i = 0; i < plan.renames.size(); ++i)
        (i < failed ? moved : left).push_back(i < failed ? plan.renames[i].target : plan.renames[i].source);
    return facts::Failure("The move stopped part way; nothing was lost, each item is whole in one of the two "
                          "folders.\r\nMoved to the new folder: " +
                              listOf(moved) + "\r\nStill in the old folder: " + listOf(left) + "\r\n" + why,
                          facts::toText(plan.renames[failed].source));
}

// For an error from the system: the other overload builds the text and the path, and the Failure
// is then made again to add the system's message as its reason.
facts::Failure stoppedPartWay(const RenamePlan &plan, std::size_t failed, const std::error_code &error)
{
    const facts::Failure failure = stoppedPartWay(plan, failed, "The item that could not be moved:");
    return facts::Failure(failure.what(), failure.path(), error.message());
}

} // namespace

// Works in one pass because the contents of a folder directly follow it in the items. Take A, A/x,
// A/B, A/B/y, where the new folder already has A but not A/B: A goes to `emptied`, A/x and A/B get
// a rename each, and A/B/y is skipped because it travels with A/B.
RenamePlan planRenames(const CopyPlan &plan)
{
    const Tree &tree = plan.tree;
    RenamePlan renames;
    // No step in the loop header: a merged folder advances by one, a renamed one by itself and
    // everything inside it.
    for (std::size_t i = 0; i < tree.items.size();) {
        const Item &item = tree.items[i];
        // A merged folder gets no rename of its own; the loop goes on into its contents, which are
        // then renamed one by one.
        if (item.kind == Kind::Folder && item.existing == facts::ItemType::Folder) {
            renames.emptied.push_back(tree.source(i));
            ++i;
            continue;
        }
        renames.renames.push_back(
            {item.kind, tree.source(i), tree.target(i), item.existing != facts::ItemType::Missing});
        // What lies inside a renamed folder moves with it; a rename of its own would look for a
        // source that is already gone.
        const std::size_t renamed = i++;
        while (i < tree.items.size() && tree.inside(i, renamed))
            ++i;
    }
    // The pass meets an outer folder before the merged ones inside it. Reversed, A, A/B becomes
    // A/B, A, so the inner folder is gone before the outer one has to be empty.
    std::reverse(renames.emptied.begin(), renames.emptied.end());
    return renames;
}

void checkBeforeFirstRename(const RenamePlan &plan, const std::function<void()> &tick)
{
    const std::string refusal = "An item cannot be moved, so nothing was moved";
    for (const Rename &rename : plan.renames) {
        if (tick)
            tick();
        // A rename takes the source's name out of its folder, so that folder must allow it.
        os::requireMayChange(rename.source.parent_path(), rename.source, refusal);
        // What a rename replaces goes from its folder as a delete would.
        const fs::path into = os::nearestExisting(rename.target.parent_path());
        // If the target's folder is not there yet, the nearest folder above it is checked instead,
        // with an empty entry, since there can be nothing in it to replace.
        os::requireMayChange(into, into == rename.target.parent_path() ? rename.target : fs::path(), refusal);
        // Moving a folder under another parent changes its own ".." entry, for which Linux asks
        // write permission on the folder itself.
        if (rename.kind == Kind::Folder && !os::mayWrite(rename.source))
            throw facts::Failure("A folder cannot be moved into another folder, so nothing was moved",
                                 facts::toText(rename.source), "no permission to write it");
    }
    // Checked now although these folders go last: a refusal at that point would come after
    // everything had moved.
    for (const fs::path &folder : plan.emptied) {
        if (tick)
            tick();
        os::requireMayChange(folder.parent_path(), folder, refusal);
    }
}

namespace {

// Renames in order, telling `observer`, each through its folders in the old
// and the new tree as checked. Returns false, having renamed nothing, when
// the first rename finds its two ends on different volumes. Throws Failure
// naming what was moved when a later rename fails.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool renameAll(const RenamePlan &plan, os::CheckedTree &oldTree, os::CheckedTree &newTree,
               progress::MoveObserver &observer, progress::MoveProgress &progress, const CountedInside &counted)
{
    // What each rename moves: a file, or a folder with what it holds.
    std::vector<progress::MoveCounts> moves;
    // Holds one entry for each rename, at the same index, so the counts can be added as each
    // rename succeeds.
    moves.reserve(plan.renames.size());
    for (const Rename &rename : plan.renames) {
        progress::MoveCounts moved;
        if (rename.kind == Kind::Folder) {
            const auto inside = counted.find(facts::toText(rename.source));
            if (inside != counted.end())
                moved += inside->second;
            // The folder itself comes on top of what it holds: 5 files and 2 folders inside make 5
            // files and 3 folders. A folder missing from `counted` counts as one folder.
            ++moved.folders;
        } else {
            ++moved.files;
        }
        moves.push_back(moved);
        progress.filesTotal += moved.files;
        progress.foldersTotal += moved.folders;
    }
    // removeEmptied counts these as done one by one, so the total has to include them.
    progress.foldersTotal += plan.emptied.size();
    for (std::size_t i = 0; i < plan.renames.size(); ++i) {
        const Rename &rename = plan.renames[i];
        progress.folder = facts::toText(rename.source);
        observer.progress(progress);
        fs::path from;
        fs::path to;
        try {
            from = oldTree.reach(rename.source);
            to = newTree.reach(rename.target);
        } catch (const facts::Failure &failure) {
            // At index 0 nothing has moved yet, so this is a plain refusal; later, the message
            // must also say where each item is now.
            if (i == 0)
                throw Refused(failure);
            throw stoppedPartWay(plan, i,
                                 std::string(failure.what()) + "\r\n" + failure.path() + ": " + failure.reason() +
                                     "\r\nThe item that was not moved:");
        }
        if (const std::error_code error = os::renameItem(from, to, rename.replace)) {
            // Only the first rename may turn the move to copying. After that some items are
            // already in the new folder, so the same error is reported as a stop part way.
            if (i == 0 && os::isOtherVolume(error))
                return false;
            if (i == 0)
                throw Refused(facts::systemFailure("An item could not be moved, so nothing was moved",
                                                   facts::toText(rename.source), error));
            throw stoppedPartWay(plan, i, error);
        }
        progress.filesDone += moves[i].files;
        progress.foldersDone += moves[i].folders;
    }
    // Each report in the loop comes before its rename, so the last rename's counts are told only
    // here.
    observer.progress(progress);
    return true;
}

// Removes the old folders the merges emptied. Never removes anything inside
// them: a folder that is not empty fails.
void removeEmptied(const RenamePlan &plan, os::CheckedTree &oldTree, progress::MoveObserver &observer,
                   progress::MoveProgress &progress)
{
    for (const fs::path &folder : plan.emptied) {
        progress.folder = facts::toText(folder);
        observer.progress(progress);
        oldTree.release(folder);
        const std::error_code error = os::removeEmptyFolder(oldTree.reach(folder));
        // Tested before the general error, which would otherwise report a newcomer's file as a
        // failure of the system. Either one ends the loop, leaving the folders further out in
        // place.
        if (os::isNotEmpty(error))
            throw facts::Failure("Something was put in the old folder during the move and was left there; everything "
                                 "planned was moved",
                                 facts::toText(folder), "the folder is not empty");
        if (error)
            throw facts::systemFailure("Everything was moved, but an emptied old folder could not be removed",
                                       facts::toText(folder), error);
        ++progress.foldersDone;
    }
    observer.progress(progress);
}

// Subfolders matching `pattern` in the old folder after the renames: another
// program put them there meanwhile.
void refuseLeftBehind(const Pattern &pattern)
{
    // Looks at the disk again: the planned subfolders have all been renamed or removed by now, so
    // a match is something new.
    const std::vector<fs::path> left = matchingSubfolders(pattern);
    if (!left.empty())
        throw facts::Failure("Folders were put in the old folder during the move and were left there; everything "
                             "planned was moved",
                             listOf(left), "not moved");
}

// The renames of `plan`, planned as deep as it merges and found renaming.
bool renameFolders(const CopyPlan &plan, progress::MoveObserver &observer, const std::function<void()> &tick,
                   const CountedInside &counted)
{
    const RenamePlan renames = refusing([&] {
        checkBeforeFirstWrite(plan, kBeforeRenaming, tick);
        RenamePlan planned = planRenames(plan);
        checkBeforeFirstRename(planned, tick);
        return planned;
    });
    progress::tellPreparing(observer, plan.move.folder);

    // The `move::` is needed because the variable being declared already hides the function of the
    // same name. newTree is asked for only after createNewFolder has run.
    os::CheckedTree oldTree = refusing([&] { return move::oldTree(plan.tree); });
    refusing([&] { createNewFolder(plan); });
    os::CheckedTree newTree = refusing([&] { return move::newTree(plan); });
    progress::MoveProgress progress;
    progress.phase = progress::MovePhase::Renaming;
    if (!renameAll(renames, oldTree, newTree, observer, progress, counted))
        return false;
    // All renames are done here, so a Failure is rethrown as RenamedAll, which tells the caller
    // that only the clearing up is unfinished. Cancelled is caught first so that it passes through
    // unchanged.
    try {
        removeEmptied(renames, oldTree, observer, progress);
        refuseLeftBehind(plan.move.pattern);
    } catch (const facts::Cancelled &) {
        throw;
    } catch (const facts::Failure &failure) {
        throw RenamedAll(failure);
    }
    return true;
}

} // namespace

bool moveByRenaming(const ResolvedMove &move, progress::MoveObserver &observer, const CountedInside &counted)
{
    progress::tellPreparing(observer, move.folder);
    // The plan starts without items; planItems fills it, and must do so before decideWay, which
    // judges the items one by one.
    CopyPlan plan{move, {}};
    progress::Pulse pulse(observer, progress::MovePhase::Preparing, move.folder);
    const bool renaming = refusing([&] {
        planItems(plan, Depth::Merges, pulse.ticks());
        if (decideWay(plan).way != Way::Rename)
            return false;
        // Notes that could not follow are refused before any folder moves.
        checkMoveNotes(move.notesFrom, move.notesTo);
        return true;
    });
    return renaming && renameFolders(plan, observer, pulse.ticks(), counted);
}

} // namespace platform::move
