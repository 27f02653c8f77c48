#pragma once

// A checksum of a file's bytes (64-bit XXH3): what proves a copy is the one a
// move wrote where the volume's file numbers cannot.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform::os {

class Digest {
public:
    Digest();
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;
    ~Digest();

    void add(const void *bytes, std::size_t size);
    std::uint64_t value() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The checksum of the regular file at `path`, read to its end without
// following a link, from the disk rather than the system's cache where it
// can. Throws Failure(`why`, ...) naming `path` when it is not a regular file
// or cannot be read.
std::uint64_t digestOf(const std::filesystem::path &path, const std::string &why = "A file could not be read back");

// The checksum of the file at `path` as digestOf() takes it, and whether the
// name still named that very file, unchanged, once it was read: a file saved
// over it meanwhile is another file.
struct HeldDigest {
    std::uint64_t digest = 0;
    bool stillNamed = false;
};
HeldDigest digestStillNamed(const std::filesystem::path &path, const std::string &why);

} // namespace platform::os
