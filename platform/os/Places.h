#pragma once

// Folders of the user and of the system that a move must never empty.

#include <filesystem>
#include <string>
#include <vector>

namespace platform::os {

// A folder the move keeps its hands off, and what it is, for the user
// ("your home folder").
struct GuardedFolder {
    std::filesystem::path path;
    std::string what;
};

// The user's home folder (on Windows the user profile) and the system's own
// folders: on Linux /usr, /etc and their kind, on Windows the Windows folder
// and Program Files. Those that cannot be found are left out.
std::vector<GuardedFolder> userAndSystemFolders();

} // namespace platform::os
