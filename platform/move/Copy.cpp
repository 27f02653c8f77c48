#include "Copy.h"

#include "Checks.h"
#include "Plan.h"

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
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace platform::move {

namespace {

// Runs `write`, which writes the item planned at `target` at `reached`, its
// place through its checked folder; a failure there names the item as planned.
template <class Write>
auto writing(const fs::path &target, const fs::path &reached, const Write &write)
{
    try {
        return write();
    } catch (const facts::Cancelled &) {
        throw;
    } catch (const facts::Failure &failure) {
        if (failure.path() != facts::toText(reached))
            throw;
        throw facts::Failure(failure.what(), facts::toText(target), failure.reason());
    }
}

// The first copy of each file with more names among the items, by the
// original's identity.
struct FirstCopy {
    fs::path target;
    facts::Identity written;
    std::uint64_t digest = 0;
};
using FirstCopies = std::unordered_map<facts::Identity, FirstCopy, facts::IdentityHash>;

// Copies item `i`; a file's second and later names among the items become
// names of its first copy, as with cp -a, where numbers tell which names are
// one file. Records it in `copies`, with the checksum of its bytes where the
// proof is by contents.
void copyItem(const Tree &tree, std::size_t i, const fs::path &reached, const Proof &proof, FirstCopies &firstCopies,
              Ledger &copies, const std::function<bool(std::uintmax_t)> &onBytes)
{
    const Item &item = tree.items[i];
    const fs::path target = tree.target(i);
    std::string name = facts::toText(tree.relative(i));
    if (item.kind == Kind::Link) {
        facts::Identity written;
        const facts::FileStamp stamp =
            writing(target, reached, [&] { return os::copySymlink(tree.source(i), reached, &written); });
        copies.record(Kind::Link, stamp, written, 0, std::move(name));
        return;
    }
    const bool sharedFile = proof.originalsNumbered && item.facts.links > 1;
    if (sharedFile) {
        const auto first = firstCopies.find(item.facts.identity());
        if (first != firstCopies.end() &&
            writing(target, reached, [&] { return os::addLink(first->second.target, reached); })) {
            if (!onBytes(item.facts.stamp.size))
                throw facts::Cancelled("The copy was cancelled", facts::toText(tree.source(i)));
            copies.record(Kind::File, item.facts.stamp, first->second.written, first->second.digest, std::move(name));
            return;
        }
    }
    facts::Identity written;
    std::uint64_t digest = 0;
    std::uint64_t *summed = proof.byContents() ? &digest : nullptr;
    const facts::FileStamp stamp = writing(
        target, reached, [&] { return os::copyRegularFile(tree.source(i), reached, onBytes, &written, summed); });
    copies.record(Kind::File, stamp, written, digest, std::move(name));
    if (sharedFile)
        firstCopies.try_emplace(facts::identityOf(stamp), FirstCopy{target, written, digest});
}

// Each folder before its contents; every item is recorded in `copies` as soon
// as its copy is complete.
void copyItems(const CopyPlan &plan, const Proof &proof, os::CheckedTree &checked, progress::MoveProgress &progress,
               progress::MoveObserver &observer, Ledger &copies)
{
    const Tree &tree = plan.tree;
    const auto report = [&] {
        if (!observer.progress(progress))
            throw facts::Cancelled("The copy was cancelled", progress.folder);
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
            progress.folder = facts::toText(tree.source(i));
            if (item.existing != facts::ItemType::Folder) {
                error = os::makeFolder(reached);
                const facts::ItemFacts made = error ? facts::ItemFacts{} : os::look(reached);
                if (error || made.type != facts::ItemType::Folder)
                    throw facts::systemFailure("A folder could not be created in the new folder", facts::toText(target),
                                               error ? error : std::make_error_code(std::errc::file_exists));
                checked.expect(target, made.identity());
            }
            copies.record(Kind::Folder, item.facts.stamp, {}, 0, facts::toText(tree.relative(i)));
            ++progress.foldersDone;
        } else {
            copyItem(tree, i, reached, proof, firstCopies, copies, onBytes);
            ++progress.filesDone;
        }
        report();
    }
}

// Folder times and permissions last, deepest first: filling a folder changes
// its time, and a read-only folder could not have been filled.
void setFolderAttributes(const CopyPlan &plan, os::CheckedTree &checked)
{
    const Tree &tree = plan.tree;
    for (std::size_t i = tree.items.size(); i-- > 0;) {
        if (tree.items[i].kind == Kind::Folder) {
            const fs::path target = tree.target(i);
            const fs::path reached = checked.reach(target);
            writing(target, reached, [&] { os::copyFolderAttributes(tree.source(i), reached); });
        }
    }
}

// Writing a large copy to disk can take seconds: the observer keeps being
// told meanwhile, so the window goes on painting. A cancel now still means
// nothing gets deleted.
void makeCopiesDurable(const CopyPlan &plan, progress::MoveProgress &progress, progress::MoveObserver &observer)
{
    progress.phase = progress::MovePhase::Flushing;
    bool cancelled = !observer.progress(progress);
    auto flushing = std::async(std::launch::async, [&plan] { os::makeDurable(plan.move.target); });
    while (flushing.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready)
        cancelled = !observer.progress(progress) || cancelled;
    flushing.get();
    if (cancelled)
        throw facts::Cancelled("The copy was cancelled", plan.move.destination);
}

} // namespace

void copyFolders(const ResolvedMove &move, progress::MoveObserver &observer, Ledger &copies,
                 const std::function<void()> &beforeFirstWrite)
{
    CopyPlan plan{move, {}};
    progress::tellPreparing(observer, move.folder);
    progress::Pulse pulse(observer, progress::MovePhase::Preparing, move.folder);
    refusing([&] {
        planItems(plan, Depth::Whole, pulse.ticks());
        checkBeforeFirstWrite(plan, kBeforeCopying, pulse.ticks());
    });
    progress::tellPreparing(observer, move.folder);

    refusing([&] { createNewFolder(plan); });
    copies.prove(proofFor(move.pattern.folder, move.target));
    os::CheckedTree tree = refusing([&] { return newTree(plan); });
    if (beforeFirstWrite)
        beforeFirstWrite();
    progress::MoveProgress progress = totalsOf(plan.tree);
    progress.folder = move.folder;
    // The totals before the first item: the bar starts from nothing.
    if (!observer.progress(progress))
        throw facts::Cancelled("The copy was cancelled", move.folder);
    copyItems(plan, copies.proof(), tree, progress, observer, copies);
    setFolderAttributes(plan, tree);
    makeCopiesDurable(plan, progress, observer);
}

} // namespace platform::move
