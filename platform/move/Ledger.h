#pragma once

#include "Plan.h"

#include "platform/facts/Facts.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::move {

class SealedLedger;

// How one move tells that a copy is the one it wrote and an original the one
// it copied. Where a volume keeps its files' numbers, by number: a copy is
// the very file written, an original the very file read, with its size and
// times as they were. Where a volume makes numbers up (FAT, exFAT, most
// network folders), by name and contents: a copy is read back and must hold
// the bytes written, and an original must hold them too just before it goes,
// with its size and its time as far as the volume keeps it.
struct Proof {
    bool originalsNumbered = true;
    bool copiesNumbered = true;
    std::int64_t grainNs = 1; // the coarser of the two volumes' time steps

    bool byContents() const { return !originalsNumbered || !copiesNumbered; }
};

// The proof for a move from `oldFolder` to `newFolder`, from their volumes.
Proof proofFor(const std::filesystem::path &oldFolder, const std::filesystem::path &newFolder);

// What one move copied: for each original, by its identity and by its name
// below the old folder, the stamp the copy read, the copy it wrote and the
// checksum of the bytes written; folders and the notes file alike. An
// original is deleted only while it, and its copy, are still as recorded.
class Ledger {
public:
    struct Copy {
        facts::FileStamp original;
        facts::Identity copy; // the file or link written; nothing for a folder
        Kind kind = Kind::File;
        std::uint64_t digest = 0; // of a file's bytes, where the proof is by contents
        std::string name;         // below the old folder
    };

    // How this move proves its copies, decided once, before the first copy.
    void prove(const Proof &proof) { proof_ = proof; }
    const Proof &proof() const { return proof_; }

    void record(Kind kind, const facts::FileStamp &original, facts::Identity copy, std::uint64_t digest,
                std::string name);
    // The records, sorted for finding, once nothing more is copied: the
    // delete reads them.
    SealedLedger seal() &&;

private:
    std::vector<Copy> copies_;
    bool sorted_ = true; // by the original's identity
    Proof proof_;
};

// The ledger once the copy is over. Several threads may find at once.
class SealedLedger {
public:
    SealedLedger() = default;

    // The records of `original`: one for each copy of it (a file with several
    // names may have been copied more than once). Empty when never copied.
    std::span<const Ledger::Copy> find(facts::Identity original) const;
    // The record of the original named `name` below the old folder, where
    // numbers do not tell; empty when nothing of that name was copied.
    std::span<const Ledger::Copy> findName(const std::string &name) const;
    // Deleting one name of a file changes its change time: the records of its
    // other names take the time it has now, when nothing else changed.
    void acceptOwnDelete(const facts::FileStamp &now);
    const Proof &proof() const { return proof_; }

private:
    friend class Ledger;
    SealedLedger(std::vector<Ledger::Copy> sorted, const Proof &proof);

    std::vector<Ledger::Copy> copies_; // sorted by the original's identity
    Proof proof_;
    std::vector<std::uint32_t> byName_; // indexes into copies_, sorted by name
};

// Whether the copy is read back to its last byte, or only looked at.
enum class ReadBack : std::uint8_t { No, Yes };

// The one rule for a copy before its original goes: the item at `copy` is in
// place and is the very file (or link) this move wrote for the original at
// `source`, whose records are `records`; not only one of its size. Where the
// proof is by contents and `readBack` says so, its bytes are read back and
// must be those written. Throws Failure.
void requireOwnCopy(const std::filesystem::path &source, Kind kind, std::span<const Ledger::Copy> records,
                    const std::filesystem::path &copy, const Proof &proof = {}, ReadBack readBack = ReadBack::No);

// The one rule for an original, as it is `now`, against what was copied of
// it: where numbers tell, the very same stamp; elsewhere its size, and its
// time as far as the coarser volume keeps it.
bool unchangedSinceCopy(const Ledger::Copy &record, const facts::FileStamp &now, const Proof &proof);

} // namespace platform::move
