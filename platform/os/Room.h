#pragma once

// The room left on a volume, as a copy will use it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace platform::os {

struct Room {
    std::uintmax_t freeBytes = 0; // what an unprivileged writer may still use
    std::uintmax_t unit = 0;      // the smallest part of the volume a file takes (block, cluster); 0 if not told
    // How many more files and folders can be made there; none where the
    // volume sets no such limit, or does not tell it.
    std::optional<std::uintmax_t> freeEntries;
};

// The room on the volume holding `path`, links followed. The system's error
// in `error` when it does not tell.
Room roomAt(const std::filesystem::path &path, std::error_code &error);

} // namespace platform::os
