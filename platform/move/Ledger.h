#pragma once

#include "Plan.h"

#include "platform/facts/Facts.h"

#include <filesystem>
#include <span>
#include <utility>
#include <vector>

namespace platform::move {

class SealedLedger;

// What one move copied: for each original, by its identity, the stamp the
// copy read and the copy it wrote; folders and the notes file alike. An
// original is deleted only while it, and its copy, are still as recorded.
class Ledger {
public:
    struct Copy {
        facts::FileStamp original;
        facts::Identity copy; // the file or link written; nothing for a folder
        Kind kind = Kind::File;
    };

    void record(Kind kind, const facts::FileStamp &original, facts::Identity copy);
    // The records, sorted for finding, once nothing more is copied: the
    // delete reads them.
    SealedLedger seal() &&;

private:
    std::vector<Copy> copies_;
    bool sorted_ = true; // by the original's identity
};

// The ledger once the copy is over. Several threads may find at once.
class SealedLedger {
public:
    SealedLedger() = default;

    // The records of `original`: one for each copy of it (a file with several
    // names may have been copied more than once). Empty when never copied.
    std::span<const Ledger::Copy> find(facts::Identity original) const;
    // Deleting one name of a file changes its change time: the records of its
    // other names take the time it has now, when nothing else changed.
    void acceptOwnDelete(const facts::FileStamp &now);

private:
    friend class Ledger;
    explicit SealedLedger(std::vector<Ledger::Copy> sorted) : copies_(std::move(sorted)) {}

    std::vector<Ledger::Copy> copies_; // sorted by the original's identity
};

// The one rule for a copy before its original goes: the item at `copy` is in
// place and is the very file (or link) this move wrote for the original at
// `source`, whose records are `records`; not only one of its size. Throws
// Failure.
void requireOwnCopy(const std::filesystem::path &source, Kind kind, std::span<const Ledger::Copy> records,
                    const std::filesystem::path &copy);

} // namespace platform::move
