#pragma once

#include "FileSystemObject.h"

#include <functional>
#include <string>

namespace platform::folders {

// What moving the subfolders matching `source` into `destination`, with the
// file `fileFrom` moved to `fileTo`, would do, as lines for the user: each
// subfolder with its files and size, the file, the total, the free space where
// the new folder goes, whether the move renames or copies, and everything in
// the new folder it would replace. Reads only. Throws Failure. `tick` is
// called often through the look, which can take seconds on a large tree.
std::string describeMove(const std::string &source, const std::string &destination, const std::string &fileFrom,
                         const std::string &fileTo, const SizeFormat &formatSize,
                         const std::function<void()> &tick = {});

} // namespace platform::folders
