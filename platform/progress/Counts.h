#pragma once

// What a move counts, said the same way in its details and in its progress:
// the files (links among them) and the folders under the moved subfolders,
// each subfolder among the folders, and the bytes of the files. The notes
// file is not among them: it is named on its own.

#include <cstdint>
#include <string>

namespace platform::progress {

struct MoveCounts {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uintmax_t bytes = 0;

    MoveCounts &operator+=(const MoveCounts &other)
    {
        files += other.files;
        folders += other.folders;
        bytes += other.bytes;
        return *this;
    }
};

// "1 file", "18,000 files".
std::string filesText(std::uint64_t files);
// "1 folder", "35 folders".
std::string foldersText(std::uint64_t folders);
// "18,000 files in 35 folders, 70.31 MiB".
std::string countsText(const MoveCounts &counts);

} // namespace platform::progress
