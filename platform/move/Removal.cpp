#include "Removal.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/Look.h"
#include "platform/os/Writing.h"
#include "platform/progress/Pulse.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace platform::move {

namespace {

// Removing a file mostly waits for the disk (freeing its blocks), not the
// processor, so a few removals at once overlap those waits: the benchmark's
// delete of many small files takes about a fifth of the time with four, and
// no less with more.
constexpr std::size_t kRemovers = 4;
constexpr auto kReportEvery = std::chrono::milliseconds(40);

// A folder that is not empty once everything planned in it went holds what
// another program put there during the move: it stays, and is named.
[[noreturn]] void refuseLeftInside(const fs::path &folder)
{
    std::string names;
    for (const facts::FolderEntry &entry : os::lookInside(folder, "A folder of the old folder")) {
        if (!names.empty())
            names += ", ";
        names += facts::toText(folder / facts::toPath(entry.name));
    }
    throw facts::Failure("Something was put in the old folder during the move and was left there; everything copied "
                         "was deleted",
                         names.empty() ? facts::toText(folder) : names, "not copied");
}

// One item, checked just before it goes, through the folder that holds it:
// the file checked is the file deleted.
void removeOne(const DeletePlan &plan, std::size_t i, os::CheckedTree &tree)
{
    const Item &item = plan.tree.items[i];
    const fs::path source = plan.tree.source(i);
    if (item.kind == Kind::Folder)
        tree.release(source);
    const fs::path reached = tree.reach(source);
    if (!checkBeforeDeleting(plan, i, reached))
        return;
    const std::error_code error =
        item.kind == Kind::Folder ? os::removeEmptyFolder(reached) : os::removeFileItem(reached);
    if (item.kind == Kind::Folder && os::isNotEmpty(error))
        refuseLeftInside(source);
    if (error)
        throw facts::systemFailure(item.kind == Kind::Folder ? "A folder of the old folder could not be deleted"
                                                             : "A file of the old folder could not be deleted",
                                   facts::toText(source), error);
}

// Files and links taken in turn by several threads; the first failure stops
// everyone and is kept.
class FileRemoval {
public:
    FileRemoval(const std::vector<std::uint32_t> &files, const DeletePlan &plan, const os::CheckedTree &tree)
        : files_(files), plan_(plan), tree_(tree)
    {
    }

    void run(progress::MoveObserver &observer, progress::MoveProgress &progress)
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
                progress.filesDone = done_;
                observer.progress(progress);
            }
            remover.get();
        }
        progress.filesDone = done_;
    }

    std::exception_ptr failure() const { return failure_; }

private:
    void work()
    {
        std::optional<os::CheckedTree> tree;
        for (std::size_t i = next_++; i < files_.size() && !stop_; i = next_++) {
            try {
                if (!tree)
                    tree.emplace(tree_); // each thread holds its own folders
                removeOne(plan_, files_[i], *tree);
                ++done_;
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock_);
                if (failure_ == nullptr)
                    failure_ = std::current_exception();
                stop_ = true;
            }
        }
    }

    const std::vector<std::uint32_t> &files_;
    const DeletePlan &plan_;
    const os::CheckedTree &tree_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> stop_{false};
    std::mutex failureLock_;
    std::exception_ptr failure_;
};

// Files with more than one name here, one at a time: deleting one name
// changes the others' change time, which the ledger takes as it is now before
// their turn.
void removeSharedFiles(const std::vector<std::uint32_t> &shared, DeletePlan &plan, os::CheckedTree &tree,
                       progress::MoveObserver &observer, progress::MoveProgress &progress)
{
    std::unordered_map<facts::Identity, std::vector<std::uint32_t>, facts::IdentityHash> names;
    for (const std::uint32_t i : shared)
        names[plan.tree.items[i].facts.identity()].push_back(i);
    for (const std::uint32_t i : shared) {
        removeOne(plan, i, tree);
        std::vector<std::uint32_t> &sameFile = names[plan.tree.items[i].facts.identity()];
        sameFile.erase(std::remove(sameFile.begin(), sameFile.end(), i), sameFile.end());
        if (!sameFile.empty()) {
            const facts::ItemFacts now = os::look(plan.tree.source(sameFile.front()));
            if (now.exists())
                plan.copies.acceptOwnDelete(now.stamp);
        }
        ++progress.filesDone;
        observer.progress(progress);
    }
}

// Removes the items of `plan`: the files and links by several threads at
// once, then the folders deepest first, so each is empty when its turn comes.
// The observer is told now and then, always from this thread. The first
// failure stops every thread and is thrown once they stop.
void removeItems(DeletePlan &plan, const os::CheckedTree &tree, progress::MoveObserver &observer,
                 const std::string &folder)
{
    std::vector<std::uint32_t> files;
    std::vector<std::uint32_t> shared;  // files with other names among the items
    std::vector<std::uint32_t> folders; // deepest first
    for (std::size_t i = plan.tree.items.size(); i-- > 0;) {
        const Item &item = plan.tree.items[i];
        const auto index = static_cast<std::uint32_t>(i);
        if (item.kind == Kind::Folder)
            folders.push_back(index);
        else if (plan.proof.originalsNumbered && item.facts.links > 1)
            shared.push_back(index);
        else
            files.push_back(index);
    }

    progress::MoveProgress progress;
    progress.phase = progress::MovePhase::Deleting;
    progress.filesTotal = files.size() + shared.size();
    progress.foldersTotal = folders.size();
    progress.folder = folder;
    observer.progress(progress);

    FileRemoval removal(files, plan, tree);
    removal.run(observer, progress);
    if (removal.failure() != nullptr)
        std::rethrow_exception(removal.failure());
    os::CheckedTree held(tree);
    removeSharedFiles(shared, plan, held, observer, progress);
    observer.progress(progress);

    for (const std::uint32_t i : folders) {
        removeOne(plan, i, held);
        ++progress.foldersDone;
        observer.progress(progress);
    }
}

} // namespace

DeletePlan checkDelete(const ResolvedMove &move, progress::MoveObserver &observer, SealedLedger copies,
                       progress::MovePhase phase)
{
    progress::Pulse pulse(observer, phase, move.folder);
    const Proof proof = copies.proof();
    DeletePlan plan{os::look(move.pattern.folder, os::Links::Follow), planDelete(move.pattern, pulse.ticks()),
                    std::move(copies), move.target, proof};
    checkBeforeFirstDelete(plan, pulse.ticks());
    return plan;
}

void announceDelete(progress::MoveObserver &observer, const std::string &folder)
{
    progress::MoveProgress deleting;
    deleting.phase = progress::MovePhase::Deleting;
    deleting.folder = folder;
    observer.progress(deleting);
}

void acceptOwnDelete(DeletePlan &plan, facts::Identity deleted)
{
    for (std::size_t i = 0; i < plan.tree.items.size(); ++i) {
        if (plan.tree.items[i].kind != Kind::File || plan.tree.items[i].facts.identity() != deleted)
            continue;
        const facts::ItemFacts now = os::look(plan.tree.source(i));
        if (now.exists())
            plan.copies.acceptOwnDelete(now.stamp);
        return;
    }
}

void deleteFolders(DeletePlan &plan, progress::MoveObserver &observer, const std::string &folder)
{
    const os::CheckedTree tree = oldTree(plan.tree, plan.origin.identity());
    removeItems(plan, tree, observer, folder);
}

} // namespace platform::move
