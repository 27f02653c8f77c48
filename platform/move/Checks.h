#pragma once

// The refusals of a folder copy, rename and delete. Each check throws Failure
// to refuse; a refusal before the first write, rename or delete leaves every
// folder as it was.

#include "Ledger.h"
#include "Plan.h"

#include "platform/facts/Failure.h"

#include <functional>
#include <span>

namespace platform::move {

// A move refused before it changed anything: nothing was written, renamed or
// deleted, and the user is told so.
class Refused : public facts::Failure {
public:
    using Failure::Failure;
    explicit Refused(const facts::Failure &failure) : Failure(failure) {}
};

// Runs `look`, whose failures come before the first change: each becomes a
// refusal. A cancel stays a cancel.
template <class Look>
auto refusing(const Look &look)
{
    try {
        return look();
    } catch (const facts::Cancelled &) {
        throw;
    } catch (const Refused &) {
        throw;
    } catch (const facts::Failure &failure) {
        throw Refused(failure);
    }
}

using WriteCheck = void (*)(const CopyPlan &);

// Everything that must hold before a copy writes its first item, and before
// the renames rename the first; in this order, the first refusal stops.
extern const std::span<const WriteCheck> kBeforeCopying;
extern const std::span<const WriteCheck> kBeforeRenaming;

// What a copy of `plan` takes on the new folder's volume, whose files take
// whole multiples of `unit` bytes (0 where not known): each file's bytes less
// its holes, which the copy keeps; a unit for each folder it makes; and an
// entry for each file, link and folder it makes.
struct Needed {
    std::uintmax_t bytes = 0;
    std::uintmax_t entries = 0;
};
Needed neededOn(const CopyPlan &plan, std::uintmax_t unit);

// Runs `checks` on `plan`; `tick` is called between them.
void checkBeforeFirstWrite(const CopyPlan &plan, std::span<const WriteCheck> checks,
                           const std::function<void()> &tick = {});

// One folder delete: the items under the matching subfolders as they are now,
// and what this move copied.
struct DeletePlan {
    facts::ItemFacts origin; // the old folder, which holds the matching subfolders
    Tree tree;
    SealedLedger copies;
    std::filesystem::path copiedTo; // the new folder, which holds the copies
    Proof proof;
};

// Every check, item by item, that must pass before a folder delete removes
// anything. `tick` is called for each item.
void checkBeforeFirstDelete(const DeletePlan &plan, const std::function<void()> &tick = {});

// Just before item `i` of the plan's tree is deleted, looked at through
// `reached`, the path its checked folder gives: it is still what was copied,
// and its copy in the new folder is still the one written. False when it went
// meanwhile (the notes file, when it leads to a folder, goes on its own), so
// there is nothing left to delete.
bool checkBeforeDeleting(const DeletePlan &plan, std::size_t i, const std::filesystem::path &reached);

// The records of the original at `source`, named `name` below the old
// folder, as it is `now`, by the proof's way of telling. Throws Failure when
// it was not copied.
std::span<const Ledger::Copy> recordsOf(const DeletePlan &plan, const std::filesystem::path &source,
                                        const std::string &name, const facts::ItemFacts &now, Kind kind);

// Where the proof is by contents, an original just before it goes, read at
// `reached` and named `source`, must hold the bytes its copy was written
// with, and still be that file once read: not one saved over it meanwhile.
// Throws Failure.
void requireSameContents(const DeletePlan &plan, const std::filesystem::path &reached,
                         const std::filesystem::path &source, const Ledger::Copy &record);

} // namespace platform::move
