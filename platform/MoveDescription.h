#pragma once

#include "FileSystemObject.h"

#include <string>

namespace platform::folders {

// What moving the subfolders matching `source` into `destination`, with the
// file `fileFrom` moved to `fileTo`, would do, as lines for the user: each
// subfolder with its files and size, the file, the total, the free space where
// the new folder goes, whether the move renames or copies, and everything in
// the new folder it would replace. Reads only. Throws Failure.
std::string describeMove(const std::string &source, const std::string &destination, const std::string &fileFrom,
                         const std::string &fileTo, const SizeFormat &formatSize);

} // namespace platform::folders
