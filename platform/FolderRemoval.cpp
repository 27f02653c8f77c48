#include "FolderRemoval.h"

#include "Failure.h"
#include "FolderChecks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;

namespace platform::folders {

namespace {

// Removing a file mostly waits for the disk (freeing its blocks), not the
// processor, so a few removals at once overlap those waits: the benchmark's
// delete of many small files takes about a fifth of the time with four, and
// no less with more.
constexpr std::size_t kRemovers = 4;
constexpr auto kReportEvery = std::chrono::milliseconds(40);

void removeOne(const Copies &copied, const Item &item, files::CheckedTree &tree)
{
    checkBeforeDeleting(copied, item);
    if (item.kind == Kind::Folder)
        tree.release(item.source);
    const fs::path reached = tree.reach(item.source);
    std::error_code error;
    if (item.kind == Kind::Folder)
        error = files::removeEmptyFolder(reached);
    else
        fs::remove(reached, error);
    if (error)
        throw systemFailure(item.kind == Kind::Folder ? "A folder of the old folder could not be deleted"
                                                      : "A file of the old folder could not be deleted",
                            files::toText(item.source), error);
}

// Files and links taken in turn by several threads. `removed[i]` is set for
// each that went; the first failure stops everyone and is kept.
class FileRemoval {
public:
    FileRemoval(const std::vector<const Item *> &files, const files::CheckedTree &tree, const Copies &copied)
        : files_(files), tree_(tree), copied_(copied), removed_(files.size(), 0)
    {
    }

    void run(CopyObserver *observer, CopyProgress &progress)
    {
        std::vector<std::future<void>> removers;
        for (std::size_t i = 0; i < kRemovers && i < files_.size(); ++i) {
            try {
                removers.push_back(std::async(std::launch::async, [this] { work(); }));
            } catch (const std::system_error &) {
                break; // no more threads: those started, or this one, do it all
            }
        }
        if (removers.empty())
            work();
        for (std::future<void> &remover : removers) {
            while (remover.wait_for(kReportEvery) != std::future_status::ready) {
                if (observer != nullptr) {
                    progress.filesDone = done_;
                    observer->progress(progress);
                }
            }
            remover.get();
        }
        progress.filesDone = done_;
    }

    bool removed(std::size_t i) const { return removed_[i] != 0; }
    std::exception_ptr failure() const { return failure_; }

private:
    void work()
    {
        std::optional<files::CheckedTree> tree;
        for (std::size_t i = next_++; i < files_.size() && !stop_; i = next_++) {
            try {
                if (!tree)
                    tree.emplace(tree_); // each thread holds its own folders
                removeOne(copied_, *files_[i], *tree);
                removed_[i] = 1;
                ++done_;
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock_);
                if (failure_ == nullptr)
                    failure_ = std::current_exception();
                stop_ = true;
            }
        }
    }

    const std::vector<const Item *> &files_;
    const files::CheckedTree &tree_;
    const Copies &copied_;
    std::vector<char> removed_; // one per file, each written by one thread
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> stop_{false};
    std::mutex failureLock_;
    std::exception_ptr failure_;
};

// Deleting one name of a file changes the file's change time: its count of
// names drops. Its other names still unchanged otherwise are taken as they
// are now.
void acceptOwnDelete(const std::vector<const Item *> &otherNames, Copies &copied)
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

// Files with more than one name here, one at a time: each delete changes the
// others' stamps, which are taken as they are now before their turn.
void removeSharedFiles(const std::vector<const Item *> &shared, files::CheckedTree &tree, Copies &copied,
                       CopyObserver *observer, CopyProgress &progress)
{
    std::unordered_map<files::Identity, std::vector<const Item *>, files::IdentityHash> names;
    for (const Item *item : shared)
        names[files::identityOf(item->facts.stamp)].push_back(item);
    for (const Item *item : shared) {
        removeOne(copied, *item, tree);
        copied.erase(files::toText(item->source));
        std::vector<const Item *> &sameFile = names[files::identityOf(item->facts.stamp)];
        sameFile.erase(std::remove(sameFile.begin(), sameFile.end(), item), sameFile.end());
        acceptOwnDelete(sameFile, copied);
        ++progress.filesDone;
        if (observer != nullptr)
            observer->progress(progress);
    }
}

} // namespace

void removeItems(const std::vector<Item> &items, const files::CheckedTree &tree, Copies &copied, CopyObserver *observer,
                 const std::string &folder)
{
    std::vector<const Item *> files;
    std::vector<const Item *> shared;  // files with other names among the items
    std::vector<const Item *> folders; // deepest first
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->kind == Kind::Folder)
            folders.push_back(&*it);
        else if (it->facts.links > 1)
            shared.push_back(&*it);
        else
            files.push_back(&*it);
    }

    CopyProgress progress;
    progress.phase = MovePhase::Deleting;
    progress.filesTotal = items.size();
    progress.folder = folder;
    const auto report = [&] {
        if (observer != nullptr)
            observer->progress(progress);
    };
    report();

    FileRemoval removal(files, tree, copied);
    removal.run(observer, progress);
    for (std::size_t i = 0; i < files.size(); ++i)
        if (removal.removed(i))
            copied.erase(files::toText(files[i]->source));
    if (removal.failure() != nullptr)
        std::rethrow_exception(removal.failure());
    files::CheckedTree held(tree);
    removeSharedFiles(shared, held, copied, observer, progress);
    report();

    for (const Item *item : folders) {
        removeOne(copied, *item, held);
        copied.erase(files::toText(item->source));
        ++progress.filesDone;
        report();
    }
}

} // namespace platform::folders
