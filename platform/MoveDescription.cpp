/*
 * Builds the text that tells the user what a move would do, by planning it as a copy and running
 * the checks without writing anything. The plan is made and its targets examined first; then the
 * way of moving is settled, because the checks and the wording both depend on it. A refusal by the
 * checks becomes the first line of the text, while a failure in planning goes to the caller. The
 * sizes and the free space follow in either case.
 */
#include "MoveDescription.h"

#include "Failure.h"
#include "FolderChecks.h"
#include "FolderRename.h"

#include <exception>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace platform::folders {

namespace {

// Used for one subfolder and for the sum of all.
struct Totals {
    std::uint64_t files = 0;
    std::uintmax_t bytes = 0;
};

// Only exactly one file takes the singular, so none reads "0 files, " before the size.
std::string filesAndSize(const Totals &totals, const SizeFormat &formatSize)
{
    return std::to_string(totals.files) + (totals.files == 1 ? " file, " : " files, ") + formatSize(totals.bytes);
}

// The order of the tests matters, as the first that applies gives the answer. Missing notes come
// first because then nothing is deleted, whatever the volumes are. `oneVolume` is asked only once
// renaming is ruled out, to tell an obstacle within one volume from two separate ones.
std::string howItMoves(bool notesThere, bool notesFollow, bool renaming, bool oneVolume)
{
    if (!notesThere)
        return "How: by copying. The notes file is missing, so the move will stop after the copy and nothing "
               "will be deleted.";
    if (!notesFollow)
        return "How: by copying, then deleting the old folders once every copy is on disk. The notes file is "
               "not a plain file, so nothing is renamed.";
    if (renaming)
        return "How: by renaming. The old and the new folder are on one file system, so nothing is copied; "
               "read-only items move too.";
    if (oneVolume)
        return "How: by copying, then deleting the old folders once every copy is on disk. Another volume is "
               "mounted on a folder where the modules go, or an item is locked, so it cannot all be renamed.";
    return "How: by copying, then deleting the old folders once every copy is on disk. The new folder is on "
           "another file system, or another mount of one.";
}

} // namespace

std::string describeMove(const std::string &source, const std::string &destination, const std::string &fileFrom,
                         const std::string &fileTo, const SizeFormat &formatSize, const std::function<void()> &tick)
{
    // Bounds the list of replaced items only: with 103 of them, 100 are named and a last line says
    // "and 3 more".
    constexpr std::size_t kListed = 100;
    CopyPlan plan = copyRequest(source, destination, true);
    const std::vector<fs::path> matches = matchingSubfolders(plan.pattern);
    plan.items = planItems(matches, plan.target, tick);
    // Must follow the planning, since it fills in the planned items, and come before the checks
    // and the renames, which are given the finished plan.
    lookAtTargets(plan, tick);

    // Most important first: whether it will move at all, how, what it
    // replaces; then what moves, and the room for it.
    std::ostringstream text;
    const files::ItemFacts notes = files::examine(files::toPath(fileFrom));
    const bool notesThere = notes.type != files::ItemType::Missing;
    // Kept apart from the decision to rename, so the text can explain why a move within one volume
    // still copies.
    const bool oneVolume = onOneVolume(plan);
    // As the move decides: only a plain file or a link that is not to a folder follows by renaming.
    const bool notesFollow = (notes.type == files::ItemType::File || notes.type == files::ItemType::Link) &&
                             files::examineFollowingLinks(files::toPath(fileFrom)).type != files::ItemType::Folder;
    // Set before the checks run, because a plan that renames needs no space.
    plan.renaming = notesFollow && movesByRenaming(plan);
    bool refused = false;
    try {
        checkBeforeFirstWrite(plan, tick);
        // The move asks this of notes that can follow before any folder moves.
        if (notesFollow)
            files::checkMoveFile(fileFrom, fileTo);
    } catch (const Cancelled &) {
        // Caught ahead of Failure so that a cancel raised through `tick` ends the look and is not
        // worded as a refusal.
        throw;
    } catch (const Failure &) {
        refused = true;
        text << "The move will stop before it changes anything: " << describe(std::current_exception()) << "\n";
    }
    if (!refused) {
        text << howItMoves(notesThere, notesFollow, plan.renaming, oneVolume) << "\n";
        std::vector<std::string> replaced;
        // Asked for even when the move will copy: the entries marked as replacing supply the list
        // in both cases.
        for (const Rename &rename : planRenames(plan, tick).renames)
            if (rename.replace)
                replaced.push_back(files::toText(rename.target));
        bool notesKept = false;
        const files::ItemType notesThereNow = files::examine(files::toPath(fileTo)).type;
        // Only a file or a link is kept aside; a folder there stops the notes.
        if (notesThere && (notesThereNow == files::ItemType::File || notesThereNow == files::ItemType::Link)) {
            // Notes with the same contents at both ends count as replaced, since nothing is lost;
            // differing ones are reported as kept under a new name.
            if (files::sameContents(files::toPath(fileTo), files::toPath(fileFrom)))
                replaced.push_back(fileTo);
            else
                notesKept = true;
        }
        if (notesKept)
            text << "Kept under a new name beside the moved notes: " << fileTo << "\n";
        if (replaced.empty())
            text << "Nothing in the new folder will be replaced.\n";
        else
            text << "Replaced in the new folder (" << replaced.size() << "):\n";
        for (std::size_t i = 0; i < replaced.size() && i < kListed; ++i)
            text << "  " << replaced[i] << "\n";
        if (replaced.size() > kListed)
            text << "  and " << replaced.size() - kListed << " more\n";
    }

    text << "Folders to move into " << files::toText(plan.target) << ":\n";
    if (matches.empty())
        text << "  none\n";
    // Each subfolder's items follow it, and it comes first among them.
    std::vector<Totals> perFolder(matches.size());
    std::size_t group = 0;
    for (const Item &item : plan.items) {
        // Works because items were planned in the order of `matches`. With A and B, the items A,
        // A/x, B, B/y stay in group 0 until B itself turns up. The first match needs no test, and
        // without matches there are no items, so the empty vector is never indexed.
        if (group + 1 < matches.size() && item.source == matches[group + 1])
            ++group;
        if (item.kind != Kind::Folder)
            ++perFolder[group].files;
        // Links were counted as files above but add no size, as in totalsOf.
        if (item.kind == Kind::File)
            perFolder[group].bytes += item.facts.stamp.size;
    }
    Totals all;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        text << "  " << files::toText(matches[i].filename()) << ": " << filesAndSize(perFolder[i], formatSize) << "\n";
        all.files += perFolder[i].files;
        all.bytes += perFolder[i].bytes;
    }
    if (notesThere) {
        text << "Notes file: " << fileFrom << ", " << formatSize(notes.stamp.size) << "\n";
        // The notes belong to the total but to no subfolder, so subfolders with 3 files give a
        // total of 4.
        ++all.files;
        all.bytes += notes.stamp.size;
    } else {
        text << "Notes file: " << fileFrom << " is missing\n";
    }
    text << "Total: " << filesAndSize(all, formatSize) << "\n";

    std::error_code spaceError;
    // The new folder may not exist yet, so the nearest one above it is asked. The error code form
    // keeps a failed query from throwing away the whole description.
    const fs::space_info space = fs::space(nearestExisting(plan.target), spaceError);
    text << "Free space where the new folder goes: "
         << (spaceError ? "unknown (" + spaceError.message() + ")" : formatSize(space.available));
    return text.str();
}

} // namespace platform::folders
