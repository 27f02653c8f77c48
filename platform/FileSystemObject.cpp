#include "FileSystemObject.h"

#include "Failure.h"
#include "FileOps.h"
#include "FolderChecks.h"
#include "FolderPlan.h"
#include "FolderRemoval.h"
#include "FolderRename.h"
#include "MoveDescription.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

namespace {

using folders::CopyPlan;
using folders::Item;
using folders::Kind;

// Tells the observer the move has ended when an operation fails, or when the
// last operation of the move returns.
class FinishOnExit {
public:
    explicit FinishOnExit(CopyObserver *observer) : observer_(observer), unwinding_(std::uncaught_exceptions()) {}
    FinishOnExit(const FinishOnExit &) = delete;
    FinishOnExit &operator=(const FinishOnExit &) = delete;
    ~FinishOnExit()
    {
        if (observer_ != nullptr && (last_ || std::uncaught_exceptions() > unwinding_))
            observer_->finished();
    }
    // Returning from here ends the move.
    void lastOperation() { last_ = true; }

private:
    CopyObserver *observer_;
    int unwinding_;
    bool last_ = false;
};

void createNewFolder(const CopyPlan &plan)
{
    std::error_code error;
    fs::create_directories(plan.target, error);
    if (error || !fs::is_directory(plan.target))
        throw systemFailure("The new folder could not be created", plan.destination,
                            error ? error : std::make_error_code(std::errc::not_a_directory));
}

// The first copy of each file with more names among the items, by the
// file's identity.
using FirstCopies = std::unordered_map<files::Identity, folders::Record, files::IdentityHash>;

// Runs `write`, which writes `item` at `reached`, the item's place through
// its checked folder; a failure there names the item as planned.
template <class Write>
auto writing(const Item &item, const fs::path &reached, const Write &write)
{
    try {
        return write();
    } catch (const Cancelled &) {
        throw;
    } catch (const Failure &failure) {
        if (failure.path() != files::toText(reached))
            throw;
        throw Failure(failure.what(), files::toText(item.target), failure.reason());
    }
}

// A file's second and later names among the items become names of its first
// copy, as with cp -a; each is recorded with the stamp that copy read.
folders::Record copyFileItem(const Item &item, const fs::path &reached, FirstCopies &firstCopies,
                             const std::function<bool(std::uintmax_t)> &onBytes)
{
    if (item.facts.links > 1) {
        const auto first = firstCopies.find(identityOf(item.facts.stamp));
        if (first != firstCopies.end() &&
            writing(item, reached, [&] { return files::addLink(first->second.target, reached); })) {
            if (!onBytes(item.facts.stamp.size))
                throw Cancelled("The copy was cancelled", files::toText(item.source));
            return {Kind::File, item.target, first->second.stamp, first->second.copy};
        }
    }
    folders::Record record{Kind::File, item.target, {}, {}};
    record.stamp = writing(item, reached,
                           [&] { return files::copyRegularFile(item.source, reached, onBytes, false, &record.copy); });
    if (item.facts.links > 1)
        firstCopies.try_emplace(identityOf(record.stamp), record);
    return record;
}

// Each folder before its contents; every item is recorded in `copied` as soon
// as its copy is complete.
void copyItems(const CopyPlan &plan, files::CheckedTree &tree, CopyProgress &progress, CopyObserver *observer,
               folders::Copies &copied)
{
    const auto report = [&] {
        if (observer != nullptr && !observer->progress(progress))
            throw Cancelled("The copy was cancelled", progress.folder);
    };
    const auto onBytes = [&](std::uintmax_t bytes) {
        progress.bytesDone += bytes;
        return observer == nullptr || observer->progress(progress);
    };

    std::error_code error;
    FirstCopies firstCopies;
    for (const Item &item : plan.items) {
        const fs::path reached = tree.reach(item.target);
        switch (item.kind) {
        case Kind::Folder:
            progress.folder = files::toText(item.source);
            if (item.existing.type != files::ItemType::Folder) {
                fs::create_directory(reached, error);
                const files::ItemFacts made = error ? files::ItemFacts{} : files::examine(reached);
                if (error || made.type != files::ItemType::Folder)
                    throw systemFailure("A folder could not be created in the new folder", files::toText(item.target),
                                        error ? error : std::make_error_code(std::errc::file_exists));
                tree.expect(item.target, files::identityOf(made.stamp));
            }
            copied[files::toText(item.source)] = {Kind::Folder, item.target, {}, {}};
            report();
            break;
        case Kind::File:
            copied[files::toText(item.source)] = copyFileItem(item, reached, firstCopies, onBytes);
            ++progress.filesDone;
            report();
            break;
        case Kind::Link: {
            folders::Record record{Kind::Link, item.target, {}, {}};
            record.stamp =
                writing(item, reached, [&] { return files::copySymlink(item.source, reached, &record.copy); });
            copied[files::toText(item.source)] = record;
            ++progress.filesDone;
            report();
            break;
        }
        }
    }
}

// Folder times and permissions last, deepest first: filling a folder changes
// its time, and a read-only folder could not have been filled.
void setFolderAttributes(const CopyPlan &plan, files::CheckedTree &tree)
{
    for (auto it = plan.items.rbegin(); it != plan.items.rend(); ++it) {
        if (it->kind == Kind::Folder) {
            const fs::path reached = tree.reach(it->target);
            writing(*it, reached, [&] { files::copyFolderAttributes(it->source, reached); });
        }
    }
}

// Writing a large copy to disk can take seconds: the observer keeps being
// told meanwhile, so the window goes on painting. A cancel now still means
// nothing gets deleted.
void flushCopies(const CopyPlan &plan, CopyProgress &progress, CopyObserver *observer)
{
    progress.phase = MovePhase::Flushing;
    bool cancelled = observer != nullptr && !observer->progress(progress);
    auto flushing = std::async(std::launch::async, [&plan] { files::flushVolume(plan.target); });
    while (flushing.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready)
        cancelled = (observer != nullptr && !observer->progress(progress)) || cancelled;
    flushing.get();
    if (cancelled)
        throw Cancelled("The copy was cancelled", plan.destination);
}

// Before the first look at the old folder (which starts the observer's
// clock), and again before the first change.
void preparing(CopyObserver *observer, const std::string &folder)
{
    if (observer == nullptr)
        return;
    CopyProgress progress;
    progress.phase = MovePhase::Preparing;
    progress.folder = folder;
    if (!observer->progress(progress))
        throw Cancelled("The move was cancelled", folder);
}

} // namespace

struct FileSystemObject::Impl {
    std::unique_ptr<CopyObserver> observer;
    folders::Copies copied;
};

FileSystemObject::FileSystemObject(std::unique_ptr<CopyObserver> observer) : impl_(std::make_unique<Impl>())
{
    impl_->observer = std::move(observer);
}

FileSystemObject::~FileSystemObject() = default;

void FileSystemObject::CopyFolder(const std::string &source, const std::string &destination, bool overwrite)
{
    CopyObserver *observer = impl_->observer.get();
    const FinishOnExit finish(observer);

    CopyPlan plan = folders::copyRequest(source, destination, overwrite);
    const auto looked = [observer, &plan] { preparing(observer, files::toText(plan.pattern.folder)); };
    looked();
    plan.items = folders::planItems(folders::matchingSubfolders(plan.pattern), plan.target, looked);
    folders::Pulse pulse(observer, MovePhase::Preparing, files::toText(plan.pattern.folder));
    folders::lookAtTargets(plan, pulse.ticks());
    folders::checkBeforeFirstWrite(plan, pulse.ticks());
    preparing(observer, files::toText(plan.pattern.folder));

    createNewFolder(plan);
    files::CheckedTree tree = folders::newTree(plan);
    CopyProgress progress = folders::totalsOf(plan.items);
    copyItems(plan, tree, progress, observer, impl_->copied);
    setFolderAttributes(plan, tree);
    flushCopies(plan, progress, observer);
}

void FileSystemObject::CheckDelete(const std::string &folderSpec, bool force) const
{
    CopyObserver *observer = impl_->observer.get();
    const FinishOnExit finish(observer);
    // Nothing is deleted yet, so this look can still be cancelled.
    folders::Pulse pulse(observer, MovePhase::Preparing, files::toText(folders::parsePattern(folderSpec).folder));
    folders::checkBeforeFirstDelete(folders::planDelete(folderSpec, impl_->copied, force, pulse.ticks()),
                                    pulse.ticks());
}

void FileSystemObject::DeleteFolder(const std::string &folderSpec, bool force)
{
    CopyObserver *observer = impl_->observer.get();
    FinishOnExit finish(observer);
    finish.lastOperation();
    // Once the notes file has moved there is no going back: no cancel here.
    CopyProgress looking;
    looking.phase = MovePhase::Deleting;
    looking.folder = files::toText(folders::parsePattern(folderSpec).folder);
    const auto looked = [observer, &looking] {
        if (observer != nullptr)
            observer->progress(looking);
    };
    looked();
    const folders::DeletePlan plan = folders::planDelete(folderSpec, impl_->copied, force, looked);
    folders::Pulse pulse(observer, MovePhase::Deleting, looking.folder);
    folders::checkBeforeFirstDelete(plan, pulse.ticks());

    files::CheckedTree tree =
        folders::oldTree(folders::parsePattern(folderSpec), files::identityOf(plan.origin.stamp), plan.items);
    folders::removeItems(plan.items, tree, impl_->copied, observer, looking.folder);
}

bool FileSystemObject::MoveFolder(const std::string &source, const std::string &destination)
{
    CopyObserver *observer = impl_->observer.get();
    FinishOnExit finish(observer);

    CopyPlan plan = folders::copyRequest(source, destination, true);
    if (!folders::onOneVolume(plan))
        return false;
    const auto looked = [observer, &plan] { preparing(observer, files::toText(plan.pattern.folder)); };
    looked();
    plan.items = folders::planItems(folders::matchingSubfolders(plan.pattern), plan.target, looked);
    folders::Pulse pulse(observer, MovePhase::Preparing, files::toText(plan.pattern.folder));
    folders::lookAtTargets(plan, pulse.ticks());
    if (!folders::movesByRenaming(plan))
        return false;
    // The copy's refusals apply as they are; of the delete's, the renames'
    // own checks take what a rename removes from each folder, and renameable()
    // has already kept out other volumes and locked items.
    plan.renaming = true;
    folders::checkBeforeFirstWrite(plan, pulse.ticks());
    const folders::RenamePlan renames = folders::planRenames(plan, pulse.ticks());
    folders::checkBeforeFirstRename(renames, pulse.ticks());
    preparing(observer, files::toText(plan.pattern.folder));

    files::CheckedTree oldTree = folders::oldTree(plan.pattern, plan.items);
    createNewFolder(plan);
    files::CheckedTree newTree = folders::newTree(plan);
    if (!folders::renameAll(renames, oldTree, newTree, observer))
        return false;
    folders::Pulse tidying(observer, MovePhase::Renaming, files::toText(plan.pattern.folder));
    folders::removeEmptied(renames, oldTree, tidying.ticks());
    folders::refuseLeftBehind(plan.pattern);
    finish.lastOperation();
    return true;
}

void FileSystemObject::MoveFile(const std::string &source, const std::string &destination)
{
    files::moveFile(source, destination);
}

bool FileSystemObject::LeadsToFolder(const std::string &path) const
{
    return files::examineFollowingLinks(files::toPath(path)).type == files::ItemType::Folder;
}

void FileSystemObject::CheckMoveFile(const std::string &source, const std::string &destination) const
{
    files::checkMoveFile(source, destination);
}

bool FileSystemObject::FileExists(const std::string &path) const
{
    const files::ItemType type = files::examine(files::toPath(path)).type;
    return type == files::ItemType::File || type == files::ItemType::Link;
}

std::string FileSystemObject::Describe(const std::string &source, const std::string &destination,
                                       const std::string &fileFrom, const std::string &fileTo,
                                       const SizeFormat &formatSize) const
{
    CopyObserver *observer = impl_->observer.get();
    FinishOnExit finish(observer);
    finish.lastOperation();
    folders::Pulse pulse(observer, MovePhase::Preparing, source);
    return folders::describeMove(source, destination, fileFrom, fileTo, formatSize, pulse.ticks());
}

} // namespace platform
