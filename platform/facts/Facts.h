#pragma once

// What one look at an item on disk tells: plain values, shared by every layer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::facts {

enum class ItemType : std::uint8_t { Missing, File, Folder, Link, Other };

// What shows that a file is still the one that was copied. The change time
// is set by the system on every write and every change of its times or
// attributes, and no program can set it back, so a rewrite that restores the
// size and the modification time still shows.
struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// Which item on disk a path names: device and inode, or volume serial and file
// ID. Two paths name the same item exactly when their identities are equal.
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const Identity &, const Identity &) = default;
    // clang-tidy 14 takes the 0 of the comparisons this makes for a null pointer.
    friend auto operator<=>(const Identity &, const Identity &) = default; // NOLINT(modernize-use-nullptr)
};

struct IdentityHash {
    std::size_t operator()(const Identity &identity) const noexcept
    {
        return std::hash<std::uint64_t>{}(identity.inode ^ (identity.device * 0x9E3779B97F4A7C15ULL));
    }
};

inline Identity identityOf(const FileStamp &stamp)
{
    return {stamp.device, stamp.inode};
}

// What one look at an item tells.
struct ItemFacts {
    ItemType type = ItemType::Missing;
    FileStamp stamp;
    // No write permission for its owner, the read-only attribute, or an
    // immutable/append-only flag: it may not be deleted without force.
    bool readOnly = false;
    // Its owner, and for a folder the sticky bit (only owners may delete
    // what it holds). POSIX only; 0 and false elsewhere.
    bool sticky = false;
    // Immutable or append-only: it may be neither renamed nor deleted, even
    // by root.
    bool locked = false;
    std::uint32_t owner = 0;
    std::uint64_t links = 1; // how many names the file has
    // The bytes the file takes on its volume, holes left out; the most there
    // is where the system does not tell.
    std::uintmax_t allocated = UINTMAX_MAX;

    bool exists() const { return type != ItemType::Missing; }
    Identity identity() const { return identityOf(stamp); }
};

struct FolderEntry {
    std::string name;
    ItemFacts facts; // Missing when it went between the listing and the look
};

} // namespace platform::facts
