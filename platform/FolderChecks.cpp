#include "FolderChecks.h"

#include "Failure.h"

#include <array>
#include <unordered_set>

namespace fs = std::filesystem;

namespace platform::folders {

namespace {

// --- Before the first write ---------------------------------------------------

bool entryExists(const fs::path &path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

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
    std::error_code error;
    const fs::file_status status = fs::symlink_status(item.target, error);
    if (!fs::exists(status))
        return;
    if (item.kind == Kind::Folder) {
        if (!fs::is_directory(status))
            throw Failure("A file in the new folder has the name of a folder to copy", files::toText(item.target),
                          "a file stands where a folder would go");
        return;
    }
    if (fs::is_directory(status))
        throw Failure("A folder in the new folder has the name of a file to copy", files::toText(item.target),
                      "a folder stands where a file would go");
    if (!overwrite)
        throw Failure("A file of the same name is already in the new folder", files::toText(item.target), "file exists");
}

// What already stands in the new folder where an item would go.
void refuseConflicts(const CopyPlan &plan)
{
    std::unordered_set<std::string> newFolders; // nothing lies inside these yet
    for (const Item &item : plan.items) {
        const bool insideNew = newFolders.count(files::toText(item.target.parent_path())) != 0;
        if (!insideNew)
            refuseConflict(item, plan.overwrite);
        if (item.kind == Kind::Folder && (insideNew || !entryExists(item.target)))
            newFolders.insert(files::toText(item.target));
    }
}

void refuseShortage(const CopyPlan &plan)
{
    if (plan.renaming)
        return;
    const std::uintmax_t needed = totalsOf(plan.items).bytesTotal;
    fs::path probe = plan.target;
    while (!entryExists(probe) && probe != probe.parent_path())
        probe = probe.parent_path();
    std::error_code error;
    const fs::space_info space = fs::space(probe, error);
    if (!error && needed > space.available)
        throw Failure("There is not enough free space for the copy", files::toText(plan.target),
                      "needs " + byteCount(needed) + ", " + byteCount(space.available) + " free");
}

using WriteCheck = void (*)(const CopyPlan &);

// In this order; the first refusal stops the copy.
constexpr std::array<WriteCheck, 3> kChecksBeforeFirstWrite{refuseOverlap, refuseConflicts, refuseShortage};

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
    if (!plan.renaming)
        recordOf(plan.copies, item);
}

void refuseChangedSinceCopy(const DeletePlan &plan, const Item &item)
{
    if (item.kind != Kind::Folder && !plan.renaming)
        requireUnchanged(item, recordOf(plan.copies, item), item.facts.stamp);
}

void refuseMissingCopy(const DeletePlan &plan, const Item &item)
{
    if (item.kind == Kind::Folder || plan.renaming)
        return;
    const Record &record = recordOf(plan.copies, item);
    const files::ItemFacts copy = files::examine(record.target);
    const bool inPlace = item.kind == Kind::File
                             ? copy.type == files::ItemType::File && copy.stamp.size == record.stamp.size
                             : copy.type == files::ItemType::Link;
    if (!inPlace)
        throw Failure("The copy of a file is missing or incomplete", files::toText(record.target),
                      "the copy does not match the original");
}

void refuseReadOnly(const DeletePlan &plan, const Item &item)
{
    if (!plan.force && !plan.renaming && item.facts.readOnly)
        throw Failure("A read-only item is in the old folder, so nothing was deleted", files::toText(item.source),
                      "read-only");
}

using DeleteCheck = void (*)(const DeletePlan &, const Item &);

// Run on each item in turn, in this order.
constexpr std::array<DeleteCheck, 4> kChecksBeforeFirstDelete{refuseUncopied, refuseChangedSinceCopy,
                                                              refuseMissingCopy, refuseReadOnly};

} // namespace

void checkBeforeFirstWrite(const CopyPlan &plan)
{
    for (const WriteCheck check : kChecksBeforeFirstWrite)
        check(plan);
}

void checkBeforeFirstDelete(const DeletePlan &plan)
{
    for (const Item &item : plan.items)
        for (const DeleteCheck check : kChecksBeforeFirstDelete)
            check(plan, item);
}

void checkBeforeDeleting(const Copies &copies, const Item &item)
{
    if (item.kind == Kind::Folder)
        return;
    const files::FileStamp now = files::stampOf(item.source);
    requireUnchanged(item, recordOf(copies, item), now);
}

} // namespace platform::folders
