#include "Description.h"

#include "Checks.h"
#include "Notes.h"
#include "Renames.h"

#include "platform/facts/Failure.h"
#include "platform/facts/Numbers.h"
#include "platform/facts/PathText.h"
#include "platform/os/Look.h"
#include "platform/os/Room.h"

#include <exception>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace platform::move {

namespace {

using progress::MoveCounts;

// The files (links included), folders and bytes under `folder`, looked at
// once each and kept nowhere: a folder renamed whole is counted, not planned.
MoveCounts countInside(const fs::path &folder, const std::function<void()> &tick)
{
    MoveCounts totals;
    for (const facts::FolderEntry &entry : os::lookInside(folder, "A folder")) {
        if (tick)
            tick();
        if (entry.facts.type == facts::ItemType::Folder) {
            ++totals.folders;
            totals += countInside(folder / facts::toPath(entry.name), tick);
        } else if (entry.facts.exists()) {
            ++totals.files;
            if (entry.facts.type == facts::ItemType::File)
                totals.bytes += entry.facts.stamp.size;
        }
    }
    return totals;
}

// Each subfolder's counts, from a plan that holds all of them or from a count
// of what the plan did not look inside, which goes in `inside` too.
std::vector<MoveCounts> perSubfolder(const Tree &tree, CountedInside &inside, const std::function<void()> &tick)
{
    std::vector<MoveCounts> totals;
    std::vector<std::size_t> top(tree.items.size());
    for (std::size_t i = 0; i < tree.items.size(); ++i) {
        const Item &item = tree.items[i];
        if (item.parent == kInOldFolder) {
            top[i] = totals.size();
            totals.emplace_back();
        } else {
            top[i] = top[item.parent];
        }
        MoveCounts &mine = totals[top[i]];
        if (item.kind != Kind::Folder) {
            ++mine.files;
            if (item.kind == Kind::File)
                mine.bytes += item.facts.stamp.size;
            continue;
        }
        ++mine.folders;
        if (item.existing != facts::ItemType::Folder && (i + 1 == tree.items.size() || !tree.inside(i + 1, i))) {
            // Renamed whole, so planned without its contents.
            const MoveCounts counted = countInside(tree.source(i), tick);
            mine += counted;
            inside.emplace(facts::toText(tree.source(i)), counted);
        }
    }
    return totals;
}

} // namespace

Description planDescription(const ResolvedMove &move, const std::function<void()> &tick)
{
    constexpr std::size_t kListed = 100;
    CopyPlan plan{move, {}};
    planItems(plan, Depth::Merges, tick);
    Description description{decideWay(plan), {}, {}, {}};
    const bool renaming = description.decision.way == Way::Rename;
    if (!renaming)
        planItems(plan, Depth::Whole, tick);

    // Most important first: whether it will move at all, how, what it
    // replaces; then what moves, and the room for it.
    std::ostringstream text;
    const facts::ItemFacts notes = os::look(move.notesFromPath);
    try {
        checkBeforeFirstWrite(plan, renaming ? kBeforeRenaming : kBeforeCopying, tick);
        if (renaming) {
            // What the move asks before any folder moves.
            checkBeforeFirstRename(planRenames(plan), tick);
            checkMoveNotes(move.notesFrom, move.notesTo);
        }
    } catch (const facts::Cancelled &) {
        throw;
    } catch (const facts::Failure &) {
        description.refusal = facts::failureText(std::current_exception());
    }
    if (description.refusal.empty()) {
        text << description.decision.how << "\n";
        std::vector<std::string> replaced;
        std::uint64_t alreadyThere = 0;
        for (std::size_t i = 0; i < plan.tree.items.size(); ++i) {
            const Item &item = plan.tree.items[i];
            if (item.existing == facts::ItemType::Missing || item.existing == facts::ItemType::Folder)
                continue;
            // A file a cancelled move already copied has the original's size,
            // time and bytes: it is there already, not replaced. Times can be
            // coarse, so the bytes decide.
            if (item.kind == Kind::File && item.existing == facts::ItemType::File) {
                const facts::ItemFacts there = os::look(plan.tree.target(i));
                if (there.type == facts::ItemType::File && there.stamp.size == item.facts.stamp.size &&
                    there.stamp.modifiedNs == item.facts.stamp.modifiedNs &&
                    os::sameContents(plan.tree.target(i), plan.tree.source(i))) {
                    ++alreadyThere;
                    continue;
                }
            }
            replaced.push_back(facts::toText(plan.tree.target(i)));
        }
        bool notesKept = false;
        const facts::ItemType notesThereNow = os::look(move.notesToPath).type;
        // Only a file or a link is kept aside; a folder there stops the notes.
        if (notes.exists() && (notesThereNow == facts::ItemType::File || notesThereNow == facts::ItemType::Link)) {
            if (os::sameContents(move.notesToPath, move.notesFromPath))
                ++alreadyThere;
            else
                notesKept = true;
        }
        if (notesKept)
            text << "Kept under a new name beside the moved notes: " << move.notesTo << "\n";
        if (alreadyThere != 0)
            text << "Already in the new folder with the same contents: " << progress::filesText(alreadyThere) << "\n";
        if (replaced.empty())
            text << "Nothing in the new folder will be replaced.\n";
        else
            text << "Replaced in the new folder (" << facts::countText(replaced.size()) << "):\n";
        for (std::size_t i = 0; i < replaced.size() && i < kListed; ++i)
            text << "  " << replaced[i] << "\n";
        if (replaced.size() > kListed)
            text << "  and " << facts::countText(replaced.size() - kListed) << " more\n";
    }

    text << "Folders to move into " << facts::toText(move.target) << ":\n";
    const std::vector<MoveCounts> folders = perSubfolder(plan.tree, description.countedInside, tick);
    if (folders.empty())
        text << "  none\n";
    MoveCounts all;
    std::size_t folder = 0;
    for (std::size_t i = 0; i < plan.tree.items.size(); ++i) {
        if (plan.tree.items[i].parent != kInOldFolder)
            continue;
        text << "  " << plan.tree.name(i) << ": " << progress::countsText(folders[folder]) << "\n";
        all += folders[folder++];
    }
    if (notes.exists())
        text << "Notes file: " << move.notesFrom << ", " << facts::sizeText(notes.stamp.size) << "\n";
    else
        text << "Notes file: " << move.notesFrom << " is missing\n";
    // The counts the progress window shows, the notes file named apart.
    text << "Total: " << progress::filesText(all.files) << " in " << progress::foldersText(all.folders)
         << (notes.exists() ? " and the notes file, " : ", ")
         << facts::sizeText(all.bytes + (notes.exists() ? notes.stamp.size : 0)) << "\n";

    // The room as the copy will use it: whole blocks, and entries where the
    // volume has a fixed number of them and the copy takes a good part.
    std::error_code spaceError;
    const os::Room room = os::roomAt(os::nearestExisting(move.target), spaceError);
    text << "Free space where the new folder goes: ";
    if (spaceError) {
        text << "unknown (" << spaceError.message() << ")";
    } else if (renaming) {
        text << facts::sizeText(room.freeBytes);
    } else {
        const Needed needed = neededOn(plan, room.unit);
        constexpr std::uintmax_t kShownFrom = 10; // a tenth of the free entries
        const bool entries = room.freeEntries && needed.entries * kShownFrom > *room.freeEntries;
        text << facts::sizeText(room.freeBytes);
        if (entries)
            text << ", " << facts::countText(*room.freeEntries, "file entry", "file entries");
        text << "; the copy takes " << facts::sizeText(needed.bytes);
        if (entries)
            text << ", " << facts::countText(needed.entries, "file entry", "file entries");
    }
    description.text = text.str();
    return description;
}

} // namespace platform::move
