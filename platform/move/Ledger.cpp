#include "Ledger.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/Look.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace platform::move {

namespace {

bool byOriginal(const Ledger::Copy &a, const Ledger::Copy &b)
{
    return facts::identityOf(a.original) < facts::identityOf(b.original);
}

} // namespace

void Ledger::record(Kind kind, const facts::FileStamp &original, facts::Identity copy)
{
    const Copy entry{original, copy, kind};
    if (!copies_.empty() && byOriginal(entry, copies_.back()))
        sorted_ = false;
    copies_.push_back(entry);
}

SealedLedger Ledger::seal() &&
{
    if (!sorted_)
        std::stable_sort(copies_.begin(), copies_.end(), byOriginal);
    SealedLedger sealed(std::move(copies_));
    copies_.clear();
    sorted_ = true;
    return sealed;
}

std::span<const Ledger::Copy> SealedLedger::find(facts::Identity original) const
{
    const Ledger::Copy key{{0, 0, 0, original.device, original.inode}, {}, Kind::File};
    const auto [first, last] = std::equal_range(copies_.begin(), copies_.end(), key, byOriginal);
    return {copies_.data() + (first - copies_.begin()), static_cast<std::size_t>(last - first)};
}

void SealedLedger::acceptOwnDelete(const facts::FileStamp &now)
{
    const Ledger::Copy key{now, {}, Kind::File};
    const auto [first, last] = std::equal_range(copies_.begin(), copies_.end(), key, byOriginal);
    for (auto it = first; it != last; ++it) {
        facts::FileStamp expected = it->original;
        expected.changedNs = now.changedNs;
        if (expected == now)
            it->original = now;
    }
}

void requireOwnCopy(const std::filesystem::path &source, Kind kind, std::span<const Ledger::Copy> records,
                    const std::filesystem::path &copy)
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
        const std::optional<std::filesystem::path> led = os::linkTarget(copy);
        if (led && led == os::linkTarget(source))
            return;
    }
    if (std::none_of(records.begin(), records.end(),
                     [&](const Ledger::Copy &record) { return record.copy == now.identity(); }))
        throw facts::Failure("The copy of a file was replaced after it was written, so nothing more was deleted",
                             facts::toText(copy), "it is no longer the copy of " + facts::toText(source));
}

} // namespace platform::move
