#pragma once

// What each operating system (posix/Tree.cpp, win/Tree.cpp) gives the walk of
// a CheckedTree (CheckedTree.cpp): a folder opened and held, and which folder
// it is. Only the files under os/ include this.

#include "platform/facts/Facts.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace platform::os::native {

#ifdef _WIN32
using FolderHandle = void *; // a HANDLE, never null when open
inline constexpr FolderHandle kNoFolder = nullptr;
#else
using FolderHandle = int; // a file descriptor
inline constexpr FolderHandle kNoFolder = -1;
#endif

void closeFolder(FolderHandle handle);

// A folder held open, closed when it goes, and the identity it had when it
// was opened.
class HeldFolder {
public:
    HeldFolder(FolderHandle handle, facts::Identity identity) : handle_(handle), identity_(identity) {}
    HeldFolder(HeldFolder &&other) noexcept
        : handle_(std::exchange(other.handle_, kNoFolder)), identity_(other.identity_)
    {
    }
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;
    HeldFolder &operator=(HeldFolder &&) = delete;
    ~HeldFolder()
    {
        if (handle_ != kNoFolder)
            closeFolder(handle_);
    }
    FolderHandle handle() const { return handle_; }
    facts::Identity identity() const { return identity_; }

private:
    FolderHandle handle_;
    facts::Identity identity_;
};

// Opens the folder `root` as spelled, links followed. None when what it opens
// there is not a folder; throws Failure when it cannot open or examine it.
std::optional<HeldFolder> openRoot(const std::filesystem::path &root);

// Opens the folder `path`, directly inside the held folder `parent`, never
// following a link there. None when a link or a file stands there; throws
// Failure when it cannot be opened or examined.
std::optional<HeldFolder> openChild(const HeldFolder &parent, const std::filesystem::path &path);

// A path to `item`, which lies directly inside the held folder `folder`: one
// through the open folder itself where the system can name it, or else `item`.
std::filesystem::path pathThrough(const HeldFolder &folder, const std::filesystem::path &item);

} // namespace platform::os::native
