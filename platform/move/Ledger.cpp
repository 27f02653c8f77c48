/*
 * Ties each original to its copy and judges whether both are still as recorded. Records are
 * appended while copying, then sealed into a list sorted by the original's identity, with a second
 * index by name, and both are searched by halving. The proof taken from the two volumes decides
 * whether file numbers settle a match, or contents, sizes and times.
 */
#include "Ledger.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/Digest.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

namespace platform::move {

namespace {

bool byOriginal(const Ledger::Copy &a, const Ledger::Copy &b)
{
    return facts::identityOf(a.original) < facts::identityOf(b.original);
}

// The gap must be under one grain, and a grain below 1 counts as 1 so that equal times still
// match. With a grain of 2 s, times 1.9 s apart agree and times 2 s apart do not.
bool withinGrain(std::int64_t a, std::int64_t b, std::int64_t grainNs)
{
    return (a > b ? a - b : b - a) < std::max<std::int64_t>(grainNs, 1);
}

[[noreturn]] void refuseReplacedCopy(const std::filesystem::path &copy, const std::string &reason)
{
    throw facts::Failure("The copy of a file was replaced after it was written, so nothing more was deleted",
                         facts::toText(copy), reason);
}

} // namespace

Proof proofFor(const std::filesystem::path &oldFolder, const std::filesystem::path &newFolder)
{
    const os::VolumeTraits from = os::traitsOf(oldFolder);
    const os::VolumeTraits to = os::traitsOf(newFolder);
    return {from.stableNumbers, to.stableNumbers, std::max(from.timeGrainNs, to.timeGrainNs)};
}

void Ledger::record(Kind kind, const facts::FileStamp &original, facts::Identity copy, std::uint64_t digest,
                    std::string name)
{
    Copy entry{original, copy, kind, digest, std::move(name)};
    // Comparing with the last record is enough to notice a break in the order; records that arrive
    // in order spare seal the sort.
    if (!copies_.empty() && byOriginal(entry, copies_.back()))
        sorted_ = false;
    copies_.push_back(std::move(entry));
}

SealedLedger Ledger::seal() &&
{
    if (!sorted_)
        std::stable_sort(copies_.begin(), copies_.end(), byOriginal);
    SealedLedger sealed(std::move(copies_), proof_);
    // Leaves the ledger empty and ready to record again; proof_ stays as it was.
    copies_.clear();
    sorted_ = true;
    return sealed;
}

// byName_ takes its size from copies_, since `sorted` has been moved from by then; this relies on
// copies_ being declared first.
SealedLedger::SealedLedger(std::vector<Ledger::Copy> sorted, const Proof &proof)
    : copies_(std::move(sorted)), proof_(proof), byName_(copies_.size())
{
    // Sorting indexes leaves copies_ in identity order, which find needs. Names "b", "a" give the
    // index 1, 0.
    std::iota(byName_.begin(), byName_.end(), 0U);
    std::stable_sort(byName_.begin(), byName_.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return copies_[a].name < copies_[b].name; });
}

std::span<const Ledger::Copy> SealedLedger::find(facts::Identity original) const
{
    // byOriginal looks at the identity alone, so the other values in the key are filler.
    const Ledger::Copy key{{0, 0, 0, original.device, original.inode}, {}, Kind::File, 0, {}};
    const auto [first, last] = std::equal_range(copies_.begin(), copies_.end(), key, byOriginal);
    return {copies_.data() + (first - copies_.begin()), static_cast<std::size_t>(last - first)};
}

std::span<const Ledger::Copy> SealedLedger::findName(const std::string &name) const
{
    const auto found =
        std::lower_bound(byName_.begin(), byName_.end(), name,
                         [this](std::uint32_t i, const std::string &key) { return copies_[i].name < key; });
    if (found == byName_.end() || copies_[*found].name != name)
        return {};
    // One record at most: those sharing a name need not be neighbours in copies_. The stable sort
    // makes it the first in identity order.
    return {&copies_[*found], 1};
}

void SealedLedger::acceptOwnDelete(const facts::FileStamp &now)
{
    const Ledger::Copy key{now, {}, Kind::File, 0, {}};
    const auto [first, last] = std::equal_range(copies_.begin(), copies_.end(), key, byOriginal);
    for (auto it = first; it != last; ++it) {
        // The recorded stamp, given the new change time, must equal `now`. Any other difference
        // leaves the record as it was, so the file still counts as changed. The identity stays the
        // same, and with it the sort order.
        facts::FileStamp expected = it->original;
        expected.changedNs = now.changedNs;
        if (expected == now)
            it->original = now;
    }
}

void requireOwnCopy(const std::filesystem::path &source, Kind kind, std::span<const Ledger::Copy> records,
                    const std::filesystem::path &copy, const Proof &proof, ReadBack readBack)
{
    const facts::ItemFacts now = os::look(copy);
    const bool inPlace = kind == Kind::File ? now.type == facts::ItemType::File && !records.empty() &&
                                                  now.stamp.size == records.front().original.size
                                            : now.type == facts::ItemType::Link;
    if (!inPlace)
        throw facts::Failure("The copy of a file is missing or incomplete", facts::toText(copy),
                             "the copy does not match the original");
    // A link holds only where it leads, which a later copy of it (the notes
    // file, say) keeps.
    if (kind == Kind::Link) {
        // A matching target passes whatever the link's number; one that differs or cannot be read
        // goes on to the number check.
        const std::optional<std::filesystem::path> led = os::linkTarget(copy);
        if (led && led == os::linkTarget(source))
            return;
    }
    if (proof.copiesNumbered) {
        // Any of the records may match, as a file with several names can have several copies. An
        // empty list is refused.
        if (std::none_of(records.begin(), records.end(),
                         [&](const Ledger::Copy &record) { return record.copy == now.identity(); }))
            refuseReplacedCopy(copy, "it is no longer the copy of " + facts::toText(source));
        return;
    }
    // Without numbers a link has no evidence left but its target, which has just failed to match.
    // Past this point the item is a file, and the first check made sure it has a record.
    if (kind == Kind::Link)
        refuseReplacedCopy(copy, "it no longer leads where " + facts::toText(source) + " does");
    // Its time tells nothing here: such a volume may keep it coarser than
    // it showed it while the copy was in memory, or clamp it to its dates.
    if (readBack == ReadBack::Yes && os::digestOf(copy) != records.front().digest)
        refuseReplacedCopy(copy, "its contents differ from the copy written");
}

bool unchangedSinceCopy(const Ledger::Copy &record, const facts::FileStamp &now, const Proof &proof)
{
    if (proof.originalsNumbered)
        return now == record.original;
    // The number and change time are ignored here. With a grain of 2 s, the same size and a time 1
    // s later pass; one byte more fails.
    return now.size == record.original.size && withinGrain(now.modifiedNs, record.original.modifiedNs, proof.grainNs);
}

} // namespace platform::move
