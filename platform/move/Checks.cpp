#include "Checks.h"

#include "Guarded.h"

#include "platform/facts/CaseFold.h"
#include "platform/facts/Failure.h"
#include "platform/facts/Numbers.h"
#include "platform/facts/PathText.h"
#include "platform/os/Access.h"
#include "platform/os/CaseProbe.h"
#include "platform/os/Digest.h"
#include "platform/os/Look.h"
#include "platform/os/Room.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace platform::move {

namespace {

// The folder holding item `i`, as it was planned; `origin` is the old folder.
const facts::ItemFacts &holderOf(const Tree &tree, const facts::ItemFacts &origin, std::size_t i)
{
    const std::uint32_t parent = tree.items[i].parent;
    return parent == kInOldFolder ? origin : tree.items[parent].facts;
}

// --- Before the first write or rename -------------------------------------------

// The old and the new folder must be neither the same folder nor one inside
// the other, whatever their spelling: compared by identity on disk.
void refuseOverlap(const CopyPlan &plan)
{
    const fs::path &origin = plan.move.pattern.folder;
    const fs::path &destination = plan.move.target;
    const std::vector<fs::path> destinationChain = lineageOf(destination);
    for (std::size_t i = 0; i < destinationChain.size(); ++i) {
        if (!os::sameItem(destinationChain[i], origin))
            continue;
        if (os::sameItem(destinationChain[i], destination))
            throw facts::Failure("The new folder is the old folder", facts::toText(destination),
                                 "the old and the new folder are the same folder");
        throw facts::Failure("The new folder lies inside the old folder", facts::toText(destination),
                             "a folder cannot be moved into itself");
    }
    for (const fs::path &above : lineageOf(origin)) {
        if (!os::sameItem(above, origin) && os::sameItem(above, destination))
            throw facts::Failure("The old folder lies inside the new folder", facts::toText(destination),
                                 "a folder cannot be moved into one that holds it");
    }
}

// The new folder, or the nearest item above it that exists, must lead to a
// folder: a file there is no place to move into, whatever the permissions.
void refuseNewFolderNotAFolder(const CopyPlan &plan)
{
    const fs::path into = os::nearestExisting(plan.move.target);
    if (os::look(into, os::Links::Follow).type == facts::ItemType::Folder)
        return;
    if (into == plan.move.target)
        throw facts::Failure("The new folder is not a folder, so nothing was moved", facts::toText(into),
                             "a file has that name");
    throw facts::Failure("The new folder cannot be made inside a file, so nothing was moved", facts::toText(into),
                         "a file stands where a folder above the new folder would be");
}

// A file of the same name is replaced: only a folder and a file may not meet.
void refuseConflict(const Tree &tree, std::size_t i)
{
    const Item &item = tree.items[i];
    const facts::ItemType standing = item.existing;
    if (standing == facts::ItemType::Missing)
        return;
    if (item.kind == Kind::Folder) {
        if (standing != facts::ItemType::Folder)
            throw facts::Failure("A file in the new folder has the name of a folder to copy",
                                 facts::toText(tree.target(i)), "a file stands where a folder would go");
        return;
    }
    if (standing == facts::ItemType::Folder)
        throw facts::Failure("A folder in the new folder has the name of a file to copy", facts::toText(tree.target(i)),
                             "a folder stands where a file would go");
}

// What already stands in the new folder where an item would go.
void refuseConflicts(const CopyPlan &plan)
{
    for (std::size_t i = 0; i < plan.tree.items.size(); ++i)
        refuseConflict(plan.tree, i);
}

// A file the copy replaces must not be one it copies from: an old file that
// is a hard link of it, or an old link that leads to it, would leave in its
// place only itself or a link to itself.
void refuseReplacingWhatIsCopied(const CopyPlan &plan)
{
    const Tree &tree = plan.tree;
    std::unordered_map<facts::Identity, std::size_t, facts::IdentityHash> replaced;
    for (std::size_t i = 0; i < tree.items.size(); ++i) {
        const Item &item = tree.items[i];
        if (item.kind != Kind::Folder && item.existing != facts::ItemType::Missing &&
            item.existing != facts::ItemType::Folder)
            replaced.emplace(item.existingIdentity, i);
    }
    if (replaced.empty())
        return;
    for (std::size_t i = 0; i < tree.items.size(); ++i) {
        const Item &item = tree.items[i];
        if (item.kind == Kind::Folder)
            continue;
        const std::vector<facts::Identity> led = item.kind == Kind::File
                                                     ? std::vector<facts::Identity>{item.facts.identity()}
                                                     : os::identitiesLedTo(tree.source(i));
        for (const facts::Identity &identity : led) {
            const auto found = replaced.find(identity);
            if (found != replaced.end())
                throw facts::Failure(
                    "A file in the new folder would be replaced by the file itself, so nothing was copied",
                    facts::toText(tree.source(i)), "it is, or links to, " + facts::toText(tree.target(found->second)));
        }
    }
}

// No folder the copy writes into may be one of the folders it copies from,
// whatever the paths say: a bind mount can make the new folder, or a folder in
// it, one of the old folders.
void refuseWritingIntoTheOldTree(const CopyPlan &plan)
{
    const Tree &tree = plan.tree;
    std::unordered_set<facts::Identity, facts::IdentityHash> copiedFrom;
    if (const std::optional<facts::Identity> origin = os::identityAt(plan.move.pattern.folder))
        copiedFrom.insert(*origin);
    for (const Item &item : tree.items)
        if (item.kind == Kind::Folder)
            copiedFrom.insert(item.facts.identity());

    const auto refuseIfCopiedFrom = [&](const fs::path &folder, const std::optional<facts::Identity> &identity) {
        if (identity && copiedFrom.count(*identity) != 0)
            throw facts::Failure("A folder the copy would write into is a folder of the old folder",
                                 facts::toText(folder), "the copy would overwrite what it copies");
    };
    // The new folder, or the folder it will be created in.
    const fs::path written = os::nearestExisting(plan.move.target);
    refuseIfCopiedFrom(written, os::identityAt(written));
    for (std::size_t i = 0; i < tree.items.size(); ++i)
        if (tree.items[i].kind == Kind::Folder && tree.items[i].existing == facts::ItemType::Folder)
            refuseIfCopiedFrom(tree.target(i), tree.items[i].existingIdentity);
}

// Another volume mounted inside the old folder is not the modules' to empty:
// found where the device changes among the planned folders, and anywhere
// below the matching subfolders in the system's list of mounts, which also
// holds bind mounts of the same device.
void refuseOtherVolumes(const CopyPlan &plan)
{
    const Tree &tree = plan.tree;
    const facts::ItemFacts origin = os::look(plan.move.pattern.folder, os::Links::Follow);
    std::unordered_set<std::string> subfolders;
    for (std::size_t i = 0; i < tree.items.size(); ++i) {
        const Item &item = tree.items[i];
        if (item.kind != Kind::Folder)
            continue;
        if (item.facts.stamp.device != holderOf(tree, origin, i).stamp.device)
            throw facts::Failure("Another volume is mounted in the old folder", facts::toText(tree.source(i)),
                                 "a mount point is not a folder to move");
        if (item.parent == kInOldFolder)
            subfolders.insert(std::string(tree.name(i)));
    }
    for (const fs::path &mountPoint : os::mountPointsInside(plan.move.pattern.folder)) {
        const fs::path inside = mountPoint.lexically_relative(plan.move.pattern.folder);
        if (!inside.empty() && subfolders.count(facts::toText(*inside.begin())) != 0)
            throw facts::Failure("Another volume is mounted in the old folder", facts::toText(mountPoint),
                                 "a mount point is not a folder to move");
    }
}

// Nothing can be taken out of a read-only volume, nor put in one: found
// before the first change, not at it.
void refuseReadOnlyVolumes(const CopyPlan &plan)
{
    if (os::onReadOnlyVolume(plan.move.pattern.folder))
        throw facts::Failure("The old folder is on a volume mounted read-only, so nothing was moved",
                             facts::toText(plan.move.pattern.folder), "read-only file system");
    const fs::path into = os::nearestExisting(plan.move.target);
    if (os::onReadOnlyVolume(into))
        throw facts::Failure("The new folder is on a volume mounted read-only, so nothing was moved",
                             facts::toText(into), "read-only file system");
}

// Two old items whose names the new folder's file system does not tell apart
// (KJV.txt and kjv.txt, where case is ignored) would become one there, and
// the second copy would replace the first. Only names in one folder can meet:
// two folders that meet are found as such, before what they hold. The file
// system is asked once whether it ignores case at all; where it does, only
// names with one fold (as case-blind file systems compare names) are asked
// about, pair by pair, so the file system decides each.
void refuseNamesThatMeet(const CopyPlan &plan)
{
    const Tree &tree = plan.tree;
    const fs::path probed = os::nearestExisting(plan.move.target);
    const std::optional<bool> blind = os::ignoresCase(probed);
    if (blind && !*blind)
        return;
    // Each folder's items together, the old folder's first.
    std::vector<std::uint32_t> byFolder(tree.items.size());
    std::iota(byFolder.begin(), byFolder.end(), 0U);
    const auto folderOf = [&tree](std::uint32_t i) { return tree.items[i].parent + 1; }; // kInOldFolder first
    std::stable_sort(byFolder.begin(), byFolder.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return folderOf(a) < folderOf(b); });
    std::unordered_map<std::string, std::vector<std::uint32_t>> alike;
    for (std::size_t k = 0; k < byFolder.size();) {
        const std::uint32_t folder = folderOf(byFolder[k]);
        alike.clear();
        for (; k < byFolder.size() && folderOf(byFolder[k]) == folder; ++k) {
            const std::uint32_t i = byFolder[k];
            const std::string name(tree.name(i));
            std::vector<std::uint32_t> &same = alike[facts::caseFolded(name)];
            // Where the file system could not be asked, a pair that may meet
            // is asked about anyway, and its failure refuses the move.
            for (const std::uint32_t other : same) {
                if (os::sameNameThere(probed, std::string(tree.name(other)), name))
                    throw facts::Failure(
                        "Two items of the old folder would have one name in the new folder, whose file "
                        "system does not tell them apart, so nothing was copied",
                        facts::toText(tree.source(other)) + " and " + facts::toText(tree.source(i)),
                        "the new folder takes both for " + facts::toText(tree.target(i)));
            }
            same.push_back(i);
        }
    }
}

// Room for the copy on the new folder's volume, counted as it will be used:
// blocks rather than bytes, and entries where the volume has a fixed number.
void refuseShortage(const CopyPlan &plan)
{
    std::error_code error;
    const os::Room room = os::roomAt(os::nearestExisting(plan.move.target), error);
    if (error)
        return;
    const Needed needed = neededOn(plan, room.unit);
    if (needed.bytes > room.freeBytes)
        throw facts::Failure("There is not enough free space for the copy", facts::toText(plan.move.target),
                             "needs " + facts::sizeText(needed.bytes) + ", " + facts::sizeText(room.freeBytes) +
                                 " free");
    if (room.freeEntries && needed.entries > *room.freeEntries)
        throw facts::Failure("There are not enough free file entries for the copy", facts::toText(plan.move.target),
                             "needs " + facts::countText(needed.entries) + " files and folders, " +
                                 facts::countText(*room.freeEntries) + " free");
}

// On Windows a folder holding a file a program has open (the running
// companion's modules, say) cannot be renamed. Found only at its rename, that
// would leave the modules split between the two folders: every item to be
// renamed, and all that it holds, is tried first.
void refuseItemsInUse(const CopyPlan &plan)
{
    std::vector<fs::path> renamed{plan.move.notesFromPath}; // the notes follow the folders
    for (std::size_t i = 0; i < plan.tree.items.size(); ++i)
        if (plan.tree.items[i].parent == kInOldFolder)
            renamed.push_back(plan.tree.source(i));
    for (const fs::path &item : renamed)
        if (const std::optional<fs::path> held = os::heldOpenAt(item))
            throw facts::Failure(
                "A program is using the modules, so nothing was moved. Close Corvantheline and try again",
                facts::toText(*held), "it is open in another program");
}

constexpr std::array<WriteCheck, 9> kCopyChecks{
    refuseOverlap,      refuseNewFolderNotAFolder, refuseReadOnlyVolumes, refuseWritingIntoTheOldTree,
    refuseOtherVolumes, refuseConflicts,           refuseNamesThatMeet,   refuseReplacingWhatIsCopied,
    refuseShortage};

// A rename needs no room and reads no file: no shortage.
constexpr std::array<WriteCheck, 9> kRenameChecks{
    refuseOverlap,      refuseNewFolderNotAFolder, refuseReadOnlyVolumes, refuseWritingIntoTheOldTree,
    refuseOtherVolumes, refuseConflicts,           refuseNamesThatMeet,   refuseReplacingWhatIsCopied,
    refuseItemsInUse};

// --- Before the first delete --------------------------------------------------

std::span<const Ledger::Copy> recordsOf(const DeletePlan &plan, std::size_t i)
{
    const Item &item = plan.tree.items[i];
    return recordsOf(plan, plan.tree.source(i), facts::toText(plan.tree.relative(i)), item.facts, item.kind);
}

// `now` is what the original looks like at this moment.
void requireUnchanged(const DeletePlan &plan, const fs::path &source, const Ledger::Copy &record,
                      const facts::FileStamp &now)
{
    if (!unchangedSinceCopy(record, now, plan.proof))
        throw facts::Failure("A file in the old folder changed after it was copied", facts::toText(source),
                             "its size or time differs from the copy");
}

void refuseUncopied(const DeletePlan &plan, std::size_t i)
{
    recordsOf(plan, i);
}

void refuseChangedSinceCopy(const DeletePlan &plan, std::size_t i)
{
    if (plan.tree.items[i].kind != Kind::Folder)
        requireUnchanged(plan, plan.tree.source(i), recordsOf(plan, i).front(), plan.tree.items[i].facts.stamp);
}

// Where numbers do not tell, every copy is read back once here, before
// anything is deleted.
void refuseMissingCopy(const DeletePlan &plan, std::size_t i)
{
    if (plan.tree.items[i].kind != Kind::Folder)
        requireOwnCopy(plan.tree.source(i), plan.tree.items[i].kind, recordsOf(plan, i),
                       plan.copiedTo / plan.tree.relative(i), plan.proof, ReadBack::Yes);
}

void refuseReadOnly(const DeletePlan &plan, std::size_t i)
{
    if (plan.tree.items[i].facts.readOnly)
        throw facts::Failure("A read-only item is in the old folder, so nothing was deleted",
                             facts::toText(plan.tree.source(i)), "read-only");
}

// Deleting an entry takes what any change of a folder's entries takes.
void refuseUndeletable(const DeletePlan &plan, std::size_t i)
{
    const fs::path source = plan.tree.source(i);
    os::requireMayChange(source.parent_path(), source,
                         "An item in the old folder cannot be deleted, so nothing was deleted",
                         &plan.tree.items[i].facts, &holderOf(plan.tree, plan.origin, i));
}

// A volume mounted since the copy is not ours to empty either.
void refuseOtherVolume(const DeletePlan &plan, std::size_t i)
{
    const Item &item = plan.tree.items[i];
    if (item.kind == Kind::Folder && item.facts.stamp.device != holderOf(plan.tree, plan.origin, i).stamp.device)
        throw facts::Failure("Another volume is mounted in the old folder, so nothing was deleted",
                             facts::toText(plan.tree.source(i)), "a mount point is not a folder to move");
}

using DeleteCheck = void (*)(const DeletePlan &, std::size_t);

// Run on each item in turn, in this order.
constexpr std::array<DeleteCheck, 6> kDeleteChecks{refuseUncopied, refuseChangedSinceCopy, refuseMissingCopy,
                                                   refuseReadOnly, refuseUndeletable,      refuseOtherVolume};

} // namespace

Needed neededOn(const CopyPlan &plan, std::uintmax_t unit)
{
    const auto wholeUnits = [unit](std::uintmax_t bytes) {
        return unit == 0 || bytes % unit == 0 ? bytes : bytes + (unit - bytes % unit);
    };
    Needed needed;
    // The new folder and the folders above it yet to be made.
    const fs::path missing = plan.move.target.lexically_relative(os::nearestExisting(plan.move.target));
    for (const fs::path &part : missing)
        if (!part.empty() && part != ".") {
            ++needed.entries;
            needed.bytes += wholeUnits(1);
        }
    // A file with more names is written once; its other names are links to
    // it. Where the proof is by contents, every name is written, holes and all.
    const bool written = proofFor(plan.move.pattern.folder, plan.move.target).byContents();
    std::unordered_set<facts::Identity, facts::IdentityHash> linked;
    for (const Item &item : plan.tree.items) {
        if (item.kind == Kind::Folder) {
            if (item.existing != facts::ItemType::Folder) {
                ++needed.entries;
                needed.bytes += wholeUnits(1);
            }
            continue;
        }
        if (!written && item.facts.links > 1 && !linked.insert(item.facts.identity()).second)
            continue;
        // A file that replaces one takes the place, and the entry, of that one.
        if (item.existing == facts::ItemType::Missing)
            ++needed.entries;
        // Holes are kept; a small file its old volume keeps among its
        // entries (inline) still takes a unit of the new one.
        const std::uintmax_t size = item.facts.stamp.size;
        if (item.kind == Kind::File && size > 0)
            needed.bytes +=
                wholeUnits(written ? size : std::max<std::uintmax_t>(1, std::min(size, item.facts.allocated)));
    }
    return needed;
}

const std::span<const WriteCheck> kBeforeCopying{kCopyChecks};
const std::span<const WriteCheck> kBeforeRenaming{kRenameChecks};

void checkBeforeFirstWrite(const CopyPlan &plan, std::span<const WriteCheck> checks, const std::function<void()> &tick)
{
    for (const WriteCheck check : checks) {
        if (tick)
            tick();
        check(plan);
    }
}

void checkBeforeFirstDelete(const DeletePlan &plan, const std::function<void()> &tick)
{
    for (std::size_t i = 0; i < plan.tree.items.size(); ++i) {
        if (tick)
            tick();
        for (const DeleteCheck check : kDeleteChecks)
            check(plan, i);
    }
}

std::span<const Ledger::Copy> recordsOf(const DeletePlan &plan, const fs::path &source, const std::string &name,
                                        const facts::ItemFacts &now, Kind kind)
{
    const std::span<const Ledger::Copy> records =
        plan.proof.originalsNumbered ? plan.copies.find(now.identity()) : plan.copies.findName(name);
    if (records.empty() || records.front().kind != kind)
        throw facts::Failure("An item in the old folder was not copied, so nothing was deleted", facts::toText(source),
                             "it appeared after the copy");
    return records;
}

void requireSameContents(const DeletePlan &plan, const fs::path &reached, const fs::path &source,
                         const Ledger::Copy &record)
{
    if (plan.proof.originalsNumbered || record.kind != Kind::File)
        return;
    const os::HeldDigest read = os::digestStillNamed(
        reached, "A file in the old folder could not be read to check it against its copy, so it was not deleted");
    if (read.digest != record.digest)
        throw facts::Failure("A file in the old folder changed after it was copied", facts::toText(source),
                             "its contents differ from the copy");
    if (!read.stillNamed)
        throw facts::Failure("A file in the old folder changed after it was copied", facts::toText(source),
                             "another file took its name while it was checked");
}

bool checkBeforeDeleting(const DeletePlan &plan, std::size_t i, const fs::path &reached)
{
    const Item &item = plan.tree.items[i];
    if (item.kind == Kind::Folder)
        return true;
    const std::span<const Ledger::Copy> records = recordsOf(plan, i);
    const fs::path source = plan.tree.source(i);
    const facts::ItemFacts now = os::look(reached);
    if (now.exists())
        requireUnchanged(plan, source, records.front(), now.stamp);
    requireOwnCopy(source, item.kind, records, plan.copiedTo / plan.tree.relative(i), plan.proof);
    // Read last, just before it goes.
    if (now.exists())
        requireSameContents(plan, reached, source, records.front());
    return now.exists();
}

} // namespace platform::move
