#include "FileSystemObject.h"

#include "Failure.h"
#include "FileOps.h"
#include "FolderChecks.h"
#include "FolderPlan.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// Tells the observer the copy has ended, however it ends.
class FinishOnExit {
public:
    explicit FinishOnExit(CopyObserver *observer) : observer_(observer) {}
    FinishOnExit(const FinishOnExit &) = delete;
    FinishOnExit &operator=(const FinishOnExit &) = delete;
    ~FinishOnExit()
    {
        if (observer_ != nullptr)
            observer_->finished();
    }

private:
    CopyObserver *observer_;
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

// A file's second and later names among the items become names of its first
// copy, as with cp -a; each is recorded with the stamp that copy read.
files::FileStamp copyFileItem(const Item &item, FirstCopies &firstCopies,
                              const std::function<bool(std::uintmax_t)> &onBytes)
{
    if (item.facts.links > 1) {
        const auto first = firstCopies.find(identityOf(item.facts.stamp));
        if (first != firstCopies.end() && files::addLink(first->second.target, item.target)) {
            if (!onBytes(item.facts.stamp.size))
                throw Cancelled("The copy was cancelled", files::toText(item.source));
            return first->second.stamp;
        }
    }
    const files::FileStamp stamp = files::copyRegularFile(item.source, item.target, onBytes, false);
    if (item.facts.links > 1)
        firstCopies.try_emplace(identityOf(stamp), folders::Record{Kind::File, item.target, stamp});
    return stamp;
}

// Each folder before its contents; every item is recorded in `copied` as soon
// as its copy is complete.
void copyItems(const CopyPlan &plan, CopyProgress &progress, CopyObserver *observer, folders::Copies &copied)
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
        switch (item.kind) {
        case Kind::Folder:
            progress.folder = files::toText(item.source);
            if (!fs::is_directory(fs::symlink_status(item.target, error))) {
                fs::create_directory(item.target, error);
                if (error)
                    throw systemFailure("A folder could not be created in the new folder", files::toText(item.target),
                                        error);
            }
            copied[files::toText(item.source)] = {Kind::Folder, item.target, {}};
            report();
            break;
        case Kind::File:
            copied[files::toText(item.source)] = {Kind::File, item.target, copyFileItem(item, firstCopies, onBytes)};
            ++progress.filesDone;
            report();
            break;
        case Kind::Link:
            copied[files::toText(item.source)] = {Kind::Link, item.target,
                                                  files::copySymlink(item.source, item.target)};
            ++progress.filesDone;
            report();
            break;
        }
    }
}

// Folder times and permissions last, deepest first: filling a folder changes
// its time, and a read-only folder could not have been filled.
void setFolderAttributes(const CopyPlan &plan)
{
    for (auto it = plan.items.rbegin(); it != plan.items.rend(); ++it) {
        if (it->kind == Kind::Folder)
            files::copyFolderAttributes(it->source, it->target);
    }
}

// Writing a large copy to disk can take seconds: the observer keeps being
// told meanwhile, so the window goes on painting. A cancel now still means
// nothing gets deleted.
void flushCopies(const CopyPlan &plan, CopyProgress &progress, CopyObserver *observer)
{
    progress.flushing = true;
    bool cancelled = false;
    auto flushing = std::async(std::launch::async, [&plan] { files::flushVolume(plan.target); });
    while (flushing.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready)
        cancelled = (observer != nullptr && !observer->progress(progress)) || cancelled;
    flushing.get();
    if (cancelled)
        throw Cancelled("The copy was cancelled", plan.destination);
}

// Deleting one name of a file changes the file's change time: its count of
// names drops. Its other names still unchanged otherwise are taken as they
// are now.
void acceptOwnDelete(const std::vector<const Item *> &otherNames, folders::Copies &copied)
{
    for (const Item *name : otherNames) {
        const auto record = copied.find(files::toText(name->source));
        if (record == copied.end())
            continue;
        const files::FileStamp now = files::stampOf(name->source);
        files::FileStamp expected = record->second.stamp;
        expected.changedNs = now.changedNs;
        if (now == expected)
            record->second.stamp = now;
    }
}

// Deepest first, so each folder is empty when its turn comes. What is deleted
// leaves `copied`.
void removeItems(const std::vector<Item> &items, folders::Copies &copied, CopyObserver *observer)
{
    std::unordered_map<files::Identity, std::vector<const Item *>, files::IdentityHash>
        names; // of files with more than one here
    for (const Item &item : items) {
        if (item.kind == Kind::File && item.facts.links > 1)
            names[identityOf(item.facts.stamp)].push_back(&item);
    }
    std::size_t removed = 0;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const Item &item = *it;
        if (observer != nullptr && ++removed % 64 == 0)
            observer->stillWorking();
        folders::checkBeforeDeleting(copied, item);
        std::error_code error;
        fs::remove(item.source, error);
        if (error)
            throw systemFailure(item.kind == Kind::Folder ? "A folder of the old folder could not be deleted"
                                                          : "A file of the old folder could not be deleted",
                                files::toText(item.source), error);
        copied.erase(files::toText(item.source));
        if (item.kind == Kind::File && item.facts.links > 1) {
            std::vector<const Item *> &sameFile = names[identityOf(item.facts.stamp)];
            sameFile.erase(std::remove(sameFile.begin(), sameFile.end(), &item), sameFile.end());
            acceptOwnDelete(sameFile, copied);
        }
    }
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
    plan.items = folders::planItems(folders::matchingSubfolders(plan.pattern), plan.target);
    folders::lookAtTargets(plan);
    folders::checkBeforeFirstWrite(plan);

    createNewFolder(plan);
    CopyProgress progress = folders::totalsOf(plan.items);
    copyItems(plan, progress, observer, impl_->copied);
    setFolderAttributes(plan);
    flushCopies(plan, progress, observer);
}

void FileSystemObject::CheckDelete(const std::string &folderSpec, bool force) const
{
    folders::checkBeforeFirstDelete(folders::planDelete(folderSpec, impl_->copied, force));
}

void FileSystemObject::DeleteFolder(const std::string &folderSpec, bool force)
{
    const folders::DeletePlan plan = folders::planDelete(folderSpec, impl_->copied, force);
    folders::checkBeforeFirstDelete(plan);

    removeItems(plan.items, impl_->copied, impl_->observer.get());
}

} // namespace platform
