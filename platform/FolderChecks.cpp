#include "FolderChecks.h"

#include "Failure.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace platform::folders {

namespace {

// The folder holding `item`, as it was planned; `origin` is the old folder.
const files::ItemFacts &holderOf(const std::vector<Item> &items, const files::ItemFacts &origin, const Item &item)
{
    return item.parent == kInOldFolder ? origin : items[item.parent].facts;
}

// --- Before the first write ---------------------------------------------------

// The path and each folder above it, as written (made absolute and tidied)
// and as the disk resolves it.
std::vector<fs::path> lineage(const fs::path &path)
{
    std::vector<fs::path> chain;
    std::error_code error;
    for (const fs::path &start : {fs::absolute(path, error).lexically_normal(), fs::weakly_canonical(path, error)}) {
        if (start.empty())
            continue;
        for (fs::path at = start;; at = at.parent_path()) {
            chain.push_back(at);
            if (at == at.parent_path() || at.empty() || !at.has_relative_path())
                break;
        }
    }
    return chain;
}

// The old and the new folder must be neither the same folder nor one inside
// the other, whatever their spelling: compared by identity on disk.
void refuseOverlap(const CopyPlan &plan)
{
    const fs::path &origin = plan.pattern.folder;
    const fs::path &destination = plan.target;
    const std::vector<fs::path> destinationChain = lineage(destination);
    for (std::size_t i = 0; i < destinationChain.size(); ++i) {
        if (!files::sameItem(destinationChain[i], origin))
            continue;
        if (files::sameItem(destinationChain[i], destination))
            throw Failure("The new folder is the old folder", files::toText(destination),
                          "the old and the new folder are the same folder");
        throw Failure("The new folder lies inside the old folder", files::toText(destination),
                      "a folder cannot be moved into itself");
    }
    for (const fs::path &above : lineage(origin)) {
        if (!files::sameItem(above, origin) && files::sameItem(above, destination))
            throw Failure("The old folder lies inside the new folder", files::toText(destination),
                          "a folder cannot be moved into one that holds it");
    }
}

void refuseConflict(const Item &item, bool overwrite)
{
    const files::ItemType standing = item.existing.type;
    if (standing == files::ItemType::Missing)
        return;
    if (item.kind == Kind::Folder) {
        if (standing != files::ItemType::Folder)
            throw Failure("A file in the new folder has the name of a folder to copy", files::toText(item.target),
                          "a file stands where a folder would go");
        return;
    }
    if (standing == files::ItemType::Folder)
        throw Failure("A folder in the new folder has the name of a file to copy", files::toText(item.target),
                      "a folder stands where a file would go");
    if (!overwrite)
        throw Failure("A file of the same name is already in the new folder", files::toText(item.target),
                      "file exists");
}

// What already stands in the new folder where an item would go.
void refuseConflicts(const CopyPlan &plan)
{
    for (const Item &item : plan.items)
        refuseConflict(item, plan.overwrite);
}

// A file the copy replaces must not be one it copies from: an old file that
// is a hard link of it, or an old link that leads to it, would leave in its
// place only itself or a link to itself.
void refuseReplacingWhatIsCopied(const CopyPlan &plan)
{
    std::unordered_map<files::Identity, const Item *, files::IdentityHash> replaced;
    for (const Item &item : plan.items) {
        const files::ItemType standing = item.existing.type;
        if (item.kind != Kind::Folder && standing != files::ItemType::Missing && standing != files::ItemType::Folder)
            replaced.emplace(files::identityOf(item.existing.stamp), &item);
    }
    if (replaced.empty())
        return;
    for (const Item &item : plan.items) {
        if (item.kind == Kind::Folder)
            continue;
        const std::vector<files::Identity> led = item.kind == Kind::File
                                                     ? std::vector<files::Identity>{files::identityOf(item.facts.stamp)}
                                                     : files::identitiesLedTo(item.source);
        for (const files::Identity &identity : led) {
            const auto found = replaced.find(identity);
            if (found != replaced.end())
                throw Failure("A file in the new folder would be replaced by the file itself, so nothing was copied",
                              files::toText(item.source),
                              "it is, or links to, " + files::toText(found->second->target));
        }
    }
}

// No folder the copy writes into may be one of the folders it copies from,
// whatever the paths say: a bind mount can make the new folder, or a folder in
// it, one of the old folders.
void refuseWritingIntoTheOldTree(const CopyPlan &plan)
{
    std::unordered_set<files::Identity, files::IdentityHash> copiedFrom;
    if (const std::optional<files::Identity> origin = files::identityAt(plan.pattern.folder))
        copiedFrom.insert(*origin);
    for (const Item &item : plan.items)
        if (item.kind == Kind::Folder)
            copiedFrom.insert(files::identityOf(item.facts.stamp));

    const auto refuseIfCopiedFrom = [&](const fs::path &folder, const std::optional<files::Identity> &identity) {
        if (identity && copiedFrom.count(*identity) != 0)
            throw Failure("A folder the copy would write into is a folder of the old folder", files::toText(folder),
                          "the copy would overwrite what it copies");
    };
    // The new folder, or the folder it will be created in.
    fs::path written = plan.target;
    std::optional<files::Identity> identity = files::identityAt(written);
    while (!identity && written != written.parent_path()) {
        written = written.parent_path();
        identity = files::identityAt(written);
    }
    refuseIfCopiedFrom(written, identity);
    for (const Item &item : plan.items)
        if (item.kind == Kind::Folder && item.existing.type == files::ItemType::Folder)
            refuseIfCopiedFrom(item.target, files::identityOf(item.existing.stamp));
}

// Another volume mounted inside the old folder is not the modules' to empty:
// found where the device changes, or, for a bind mount of the same device, in
// the system's list of mounts.
void refuseOtherVolumes(const CopyPlan &plan)
{
    const files::ItemFacts origin = files::examineFollowingLinks(plan.pattern.folder);
    std::unordered_set<std::string> subfolders;
    for (const Item &item : plan.items) {
        if (item.kind != Kind::Folder)
            continue;
        if (item.facts.stamp.device != holderOf(plan.items, origin, item).stamp.device)
            throw Failure("Another volume is mounted in the old folder", files::toText(item.source),
                          "a mount point is not a folder to move");
        if (item.parent == kInOldFolder)
            subfolders.insert(files::toText(item.source.filename()));
    }
    for (const fs::path &mountPoint : files::mountPointsInside(plan.pattern.folder)) {
        const fs::path inside = mountPoint.lexically_relative(plan.pattern.folder);
        if (!inside.empty() && subfolders.count(files::toText(*inside.begin())) != 0)
            throw Failure("Another volume is mounted in the old folder", files::toText(mountPoint),
                          "a mount point is not a folder to move");
    }
}

// Nothing can be taken out of a read-only volume, nor put in one: found
// before the first change, not at it.
void refuseReadOnlyVolumes(const CopyPlan &plan)
{
    if (files::onReadOnlyVolume(plan.pattern.folder))
        throw Failure("The old folder is on a volume mounted read-only, so nothing was moved",
                      files::toText(plan.pattern.folder), "read-only file system");
    const fs::path into = nearestExisting(plan.target);
    if (files::onReadOnlyVolume(into))
        throw Failure("The new folder is on a volume mounted read-only, so nothing was moved", files::toText(into),
                      "read-only file system");
}

// A first guess at which names may meet where case is ignored: ASCII letters
// in small letters, and every other character taken for any other, since
// which of them a file system folds together (accented or fullwidth letters,
// each alphabet's own rules) is its own affair. The file system itself then
// decides each pair the guess brings together.
std::string foldedName(const std::string &name)
{
    std::string folded;
    folded.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            folded.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : c);
        else if ((byte & 0xC0U) != 0x80U) // the first byte of a character
            folded.push_back('\x01');
    }
    return folded;
}

// Whether the new folder's file system takes the two relative paths for one.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool oneNameThere(const fs::path &folder, const fs::path &a, const fs::path &b)
{
    for (auto x = a.begin(), y = b.begin(); x != a.end() && y != b.end(); ++x, ++y) {
        if (*x != *y && !files::sameNameThere(folder, files::toText(*x), files::toText(*y)))
            return false;
    }
    return true;
}

// Two old items whose names the new folder's file system does not tell apart
// (KJV.txt and kjv.txt, where case is ignored) would become one there, and
// the second copy would replace the first.
void refuseNamesThatMeet(const CopyPlan &plan)
{
    std::unordered_map<std::string, std::vector<const Item *>> byFoldedName;
    for (const Item &item : plan.items) {
        std::vector<const Item *> &alike = byFoldedName[foldedName(files::toText(item.target))];
        for (const Item *other : alike) {
            const fs::path probed = nearestExisting(plan.target);
            if (oneNameThere(probed, other->target.lexically_relative(plan.target),
                             item.target.lexically_relative(plan.target)))
                throw Failure("Two items of the old folder would have one name in the new folder, whose file "
                              "system does not tell them apart, so nothing was copied",
                              files::toText(other->source) + " and " + files::toText(item.source),
                              "the new folder takes both for " + files::toText(item.target));
        }
        alike.push_back(&item);
    }
}

void refuseShortage(const CopyPlan &plan)
{
    if (plan.renaming)
        return;
    const std::uintmax_t needed = totalsOf(plan.items).bytesTotal;
    std::error_code error;
    const fs::space_info space = fs::space(nearestExisting(plan.target), error);
    if (!error && needed > space.available)
        throw Failure("There is not enough free space for the copy", files::toText(plan.target),
                      "needs " + byteCount(needed) + ", " + byteCount(space.available) + " free");
}

using WriteCheck = void (*)(const CopyPlan &);

// In this order; the first refusal stops the copy.
constexpr std::array<WriteCheck, 8> kChecksBeforeFirstWrite{
    refuseOverlap,   refuseReadOnlyVolumes, refuseWritingIntoTheOldTree, refuseOtherVolumes,
    refuseConflicts, refuseNamesThatMeet,   refuseReplacingWhatIsCopied, refuseShortage};

// --- Before the first delete --------------------------------------------------

const Record &recordOf(const Copies &copies, const Item &item)
{
    const auto found = copies.find(files::toText(item.source));
    if (found == copies.end() || found->second.kind != item.kind)
        throw Failure("An item in the old folder was not copied, so nothing was deleted", files::toText(item.source),
                      "it appeared after the copy");
    return found->second;
}

// `now` is what the file looks like at this moment.
void requireUnchanged(const Item &item, const Record &record, const files::FileStamp &now)
{
    if (now != record.stamp)
        throw Failure("A file in the old folder changed after it was copied", files::toText(item.source),
                      "its size or time differs from the copy");
}

void refuseUncopied(const DeletePlan &plan, const Item &item)
{
    recordOf(plan.copies, item);
}

void refuseChangedSinceCopy(const DeletePlan &plan, const Item &item)
{
    if (item.kind != Kind::Folder)
        requireUnchanged(item, recordOf(plan.copies, item), item.facts.stamp);
}

// The copy must be the very file this move wrote, not only one of its size:
// a second name the new folder's file system takes for the first (it ignores
// case, say) replaces that copy with its own.
void requireOwnCopy(const Item &item, const Record &record)
{
    const files::ItemFacts copy = files::examine(record.target);
    const bool inPlace = item.kind == Kind::File
                             ? copy.type == files::ItemType::File && copy.stamp.size == record.stamp.size
                             : copy.type == files::ItemType::Link;
    if (!inPlace)
        throw Failure("The copy of a file is missing or incomplete", files::toText(record.target),
                      "the copy does not match the original");
    // A link holds only where it leads, which a later copy of it (the notes
    // file, say) keeps.
    std::error_code error;
    if (item.kind == Kind::Link && fs::read_symlink(record.target, error) == fs::read_symlink(item.source, error) &&
        !error)
        return;
    if (files::identityOf(copy.stamp) != record.copy)
        throw Failure("The copy of a file was replaced after it was written, so nothing more was deleted",
                      files::toText(record.target), "it is no longer the copy of " + files::toText(item.source));
}

void refuseMissingCopy(const DeletePlan &plan, const Item &item)
{
    if (item.kind != Kind::Folder)
        requireOwnCopy(item, recordOf(plan.copies, item));
}

void refuseReadOnly(const DeletePlan &plan, const Item &item)
{
    if (!plan.force && item.facts.readOnly)
        throw Failure("A read-only item is in the old folder, so nothing was deleted", files::toText(item.source),
                      "read-only");
}

// Deleting an entry takes write and search permission on its folder, and in
// a sticky folder the entry's or the folder's ownership, or privilege.
void refuseUndeletable(const DeletePlan &plan, const Item &item)
{
    // A folder's entries follow it directly, so its first entry asks for it
    // once; the old folder is asked with each subfolder, of which there are few.
    const bool firstInFolder = item.parent == kInOldFolder || &plan.items[item.parent + 1] == &item;
    const fs::path folder = item.source.parent_path();
    if (firstInFolder && !files::mayRemoveEntries(folder))
        throw Failure("An item in the old folder cannot be deleted, so nothing was deleted", files::toText(folder),
                      "no permission to delete what this folder holds");
    if (!files::stickyAllowsRemoving(holderOf(plan.items, plan.origin, item), item.facts))
        throw Failure("An item in the old folder cannot be deleted, so nothing was deleted", files::toText(item.source),
                      "its folder lets only the owners delete it");
}

// A volume mounted since the copy is not ours to empty either.
void refuseOtherVolume(const DeletePlan &plan, const Item &item)
{
    if (item.kind == Kind::Folder && item.facts.stamp.device != holderOf(plan.items, plan.origin, item).stamp.device)
        throw Failure("Another volume is mounted in the old folder, so nothing was deleted", files::toText(item.source),
                      "a mount point is not a folder to move");
}

using DeleteCheck = void (*)(const DeletePlan &, const Item &);

// Run on each item in turn, in this order.
constexpr std::array<DeleteCheck, 6> kChecksBeforeFirstDelete{
    refuseUncopied, refuseChangedSinceCopy, refuseMissingCopy, refuseReadOnly, refuseUndeletable, refuseOtherVolume};

} // namespace

void checkBeforeFirstWrite(const CopyPlan &plan, const std::function<void()> &tick)
{
    for (const WriteCheck check : kChecksBeforeFirstWrite) {
        if (tick)
            tick();
        check(plan);
    }
}

void checkBeforeFirstDelete(const DeletePlan &plan, const std::function<void()> &tick)
{
    for (const Item &item : plan.items) {
        if (tick)
            tick();
        for (const DeleteCheck check : kChecksBeforeFirstDelete)
            check(plan, item);
    }
}

void checkBeforeDeleting(const Copies &copies, const Item &item)
{
    if (item.kind == Kind::Folder)
        return;
    const Record &record = recordOf(copies, item);
    const files::FileStamp now = files::stampOf(item.source);
    requireUnchanged(item, record, now);
    requireOwnCopy(item, record);
}

} // namespace platform::folders
