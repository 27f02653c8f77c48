#include "FileSystemObject.h"

#include "Checks.h"
#include "Ledger.h"
#include "Notes.h"
#include "Plan.h"
#include "Removal.h"
#include "Renames.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"
#include "platform/progress/Pulse.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace platform {

namespace {

using folders::CopyPlan;
using folders::Item;
using folders::Kind;
using folders::Ledger;
using folders::Tree;

void createNewFolder(const CopyPlan &plan)
{
    std::error_code error;
    fs::create_directories(plan.target, error);
    if (error || !fs::is_directory(plan.target))
        throw systemFailure("The new folder could not be created", plan.destination,
                            error ? error : std::make_error_code(std::errc::not_a_directory));
}

// Runs `write`, which writes the item planned at `target` at `reached`, its
// place through its checked folder; a failure there names the item as planned.
template <class Write>
auto writing(const fs::path &target, const fs::path &reached, const Write &write)
{
    try {
        return write();
    } catch (const Cancelled &) {
        throw;
    } catch (const Failure &failure) {
        if (failure.path() != files::toText(reached))
            throw;
        throw Failure(failure.what(), files::toText(target), failure.reason());
    }
}

// The first copy of each file with more names among the items: its target
// and the copy written, by the original's identity.
using FirstCopies = std::unordered_map<files::Identity, std::pair<fs::path, files::Identity>, files::IdentityHash>;

// Copies item `i`; a file's second and later names among the items become
// names of its first copy, as with cp -a. Records it in `copies`.
void copyItem(const Tree &tree, std::size_t i, const fs::path &reached, FirstCopies &firstCopies, Ledger &copies,
              const std::function<bool(std::uintmax_t)> &onBytes)
{
    const Item &item = tree.items[i];
    const fs::path target = tree.target(i);
    if (item.kind == Kind::Link) {
        files::Identity written;
        const files::FileStamp stamp =
            writing(target, reached, [&] { return files::copySymlink(tree.source(i), reached, &written); });
        copies.record(Kind::Link, stamp, written);
        return;
    }
    if (item.facts.links > 1) {
        const auto first = firstCopies.find(item.facts.identity());
        if (first != firstCopies.end() &&
            writing(target, reached, [&] { return files::addLink(first->second.first, reached); })) {
            if (!onBytes(item.facts.stamp.size))
                throw Cancelled("The copy was cancelled", files::toText(tree.source(i)));
            copies.record(Kind::File, item.facts.stamp, first->second.second);
            return;
        }
    }
    files::Identity written;
    const files::FileStamp stamp =
        writing(target, reached, [&] { return files::copyRegularFile(tree.source(i), reached, onBytes, &written); });
    copies.record(Kind::File, stamp, written);
    if (item.facts.links > 1)
        firstCopies.try_emplace(files::identityOf(stamp), target, written);
}

// Each folder before its contents; every item is recorded in `copies` as soon
// as its copy is complete.
void copyItems(const CopyPlan &plan, files::CheckedTree &checked, CopyProgress &progress, CopyObserver &observer,
               Ledger &copies)
{
    const Tree &tree = plan.tree;
    const auto report = [&] {
        if (!observer.progress(progress))
            throw Cancelled("The copy was cancelled", progress.folder);
    };
    const auto onBytes = [&](std::uintmax_t bytes) {
        progress.bytesDone += bytes;
        return observer.progress(progress);
    };

    std::error_code error;
    FirstCopies firstCopies;
    for (std::size_t i = 0; i < tree.items.size(); ++i) {
        const Item &item = tree.items[i];
        const fs::path target = tree.target(i);
        const fs::path reached = checked.reach(target);
        if (item.kind == Kind::Folder) {
            progress.folder = files::toText(tree.source(i));
            if (item.existing != files::ItemType::Folder) {
                fs::create_directory(reached, error);
                const files::ItemFacts made = error ? files::ItemFacts{} : files::look(reached);
                if (error || made.type != files::ItemType::Folder)
                    throw systemFailure("A folder could not be created in the new folder", files::toText(target),
                                        error ? error : std::make_error_code(std::errc::file_exists));
                checked.expect(target, made.identity());
            }
            copies.record(Kind::Folder, item.facts.stamp, {});
        } else {
            copyItem(tree, i, reached, firstCopies, copies, onBytes);
            ++progress.filesDone;
        }
        report();
    }
    copies.seal();
}

// Folder times and permissions last, deepest first: filling a folder changes
// its time, and a read-only folder could not have been filled.
void setFolderAttributes(const CopyPlan &plan, files::CheckedTree &checked)
{
    const Tree &tree = plan.tree;
    for (std::size_t i = tree.items.size(); i-- > 0;) {
        if (tree.items[i].kind == Kind::Folder) {
            const fs::path target = tree.target(i);
            const fs::path reached = checked.reach(target);
            writing(target, reached, [&] { files::copyFolderAttributes(tree.source(i), reached); });
        }
    }
}

// Writing a large copy to disk can take seconds: the observer keeps being
// told meanwhile, so the window goes on painting. A cancel now still means
// nothing gets deleted.
void makeCopiesDurable(const CopyPlan &plan, CopyProgress &progress, CopyObserver &observer)
{
    progress.phase = MovePhase::Flushing;
    bool cancelled = !observer.progress(progress);
    auto flushing = std::async(std::launch::async, [&plan] { files::makeDurable(plan.target); });
    while (flushing.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready)
        cancelled = !observer.progress(progress) || cancelled;
    flushing.get();
    if (cancelled)
        throw Cancelled("The copy was cancelled", plan.destination);
}

// Before the first look at the old folder (which starts the observer's
// clock), and again before the first change.
void preparing(CopyObserver &observer, const std::string &folder)
{
    CopyProgress progress;
    progress.phase = MovePhase::Preparing;
    progress.folder = folder;
    if (!observer.progress(progress))
        throw Cancelled("The move was cancelled", folder);
}

} // namespace

struct FileSystemObject::Impl {
    std::unique_ptr<CopyObserver> observer;
    Ledger copies;
    fs::path copiedTo; // the new folder of the last folder copy
    // The delete CheckDelete planned and checked, for DeleteFolder.
    std::string checkedSpec;
    std::optional<folders::DeletePlan> checked;
};

FileSystemObject::FileSystemObject(std::unique_ptr<CopyObserver> observer) : impl_(std::make_unique<Impl>())
{
    impl_->observer = observer ? std::move(observer) : std::make_unique<SilentObserver>();
}

FileSystemObject::~FileSystemObject() = default;

CopyObserver &FileSystemObject::observer()
{
    return *impl_->observer;
}

Ledger &FileSystemObject::ledger()
{
    return impl_->copies;
}

void FileSystemObject::CopyFolder(const std::string &source, const std::string &destination, bool overwrite)
{
    CopyObserver &observer = *impl_->observer;
    CopyPlan plan = folders::copyRequest(source, destination, overwrite);
    const std::string folder = files::toText(plan.pattern.folder);
    preparing(observer, folder);
    Pulse pulse(observer, MovePhase::Preparing, folder);
    folders::planItems(plan, folders::Depth::Whole, pulse.ticks());
    folders::checkBeforeFirstWrite(plan, folders::kBeforeCopying, pulse.ticks());
    preparing(observer, folder);

    createNewFolder(plan);
    files::CheckedTree tree = folders::newTree(plan);
    CopyProgress progress = folders::totalsOf(plan.tree);
    impl_->copiedTo = plan.target;
    copyItems(plan, tree, progress, observer, impl_->copies);
    setFolderAttributes(plan, tree);
    makeCopiesDurable(plan, progress, observer);
}

void FileSystemObject::CheckDelete(const std::string &folderSpec, bool force)
{
    CopyObserver &observer = *impl_->observer;
    impl_->checked.reset();
    const folders::Pattern pattern = folders::parsePattern(folderSpec);
    // Nothing is deleted yet, so this look can still be cancelled.
    Pulse pulse(observer, MovePhase::Preparing, files::toText(pattern.folder));
    folders::DeletePlan plan{files::look(pattern.folder, files::Links::Follow),
                             folders::planDelete(pattern, pulse.ticks()), impl_->copies, impl_->copiedTo, force};
    folders::checkBeforeFirstDelete(plan, pulse.ticks());
    impl_->checkedSpec = folderSpec;
    impl_->checked.emplace(std::move(plan));
}

void FileSystemObject::DeleteFolder(const std::string &folderSpec, bool force)
{
    CopyObserver &observer = *impl_->observer;
    const folders::Pattern pattern = folders::parsePattern(folderSpec);
    const std::string folder = files::toText(pattern.folder);
    // Once the notes file has moved there is no going back: no cancel here.
    CopyProgress looking;
    looking.phase = MovePhase::Deleting;
    looking.folder = folder;
    observer.progress(looking);
    if (!impl_->checked || impl_->checkedSpec != folderSpec || impl_->checked->force != force) {
        Pulse pulse(observer, MovePhase::Deleting, folder);
        folders::DeletePlan plan{files::look(pattern.folder, files::Links::Follow),
                                 folders::planDelete(pattern, pulse.ticks()), impl_->copies, impl_->copiedTo, force};
        folders::checkBeforeFirstDelete(plan, pulse.ticks());
        impl_->checked.emplace(std::move(plan));
    }
    const folders::DeletePlan plan = std::move(*impl_->checked);
    impl_->checked.reset();
    files::CheckedTree tree = folders::oldTree(plan.tree, plan.origin.identity());
    folders::removeItems(plan, tree, impl_->copies, observer, folder);
}

bool FileSystemObject::MoveFolder(const std::string &source, const std::string &destination)
{
    CopyObserver &observer = *impl_->observer;
    CopyPlan plan = folders::copyRequest(source, destination, true);
    if (!folders::onOneVolume(plan))
        return false;
    const std::string folder = files::toText(plan.pattern.folder);
    preparing(observer, folder);
    Pulse pulse(observer, MovePhase::Preparing, folder);
    folders::planItems(plan, folders::Depth::Merges, pulse.ticks());
    if (!folders::movesByRenaming(plan))
        return false;
    folders::checkBeforeFirstWrite(plan, folders::kBeforeRenaming, pulse.ticks());
    const folders::RenamePlan renames = folders::planRenames(plan);
    folders::checkBeforeFirstRename(renames, pulse.ticks());
    preparing(observer, folder);

    files::CheckedTree oldTree = folders::oldTree(plan.tree);
    createNewFolder(plan);
    files::CheckedTree newTree = folders::newTree(plan);
    if (!folders::renameAll(renames, oldTree, newTree, observer))
        return false;
    Pulse tidying(observer, MovePhase::Renaming, folder);
    folders::removeEmptied(renames, oldTree, tidying.ticks());
    folders::refuseLeftBehind(plan.pattern);
    return true;
}

void FileSystemObject::MoveFile(const std::string &source, const std::string &destination)
{
    folders::moveNotes(source, destination);
}

bool FileSystemObject::LeadsToFolder(const std::string &path) const
{
    return files::look(files::toPath(path), files::Links::Follow).type == files::ItemType::Folder;
}

bool FileSystemObject::FileExists(const std::string &path) const
{
    const files::ItemType type = files::look(files::toPath(path)).type;
    return type == files::ItemType::File || type == files::ItemType::Link;
}

} // namespace platform
