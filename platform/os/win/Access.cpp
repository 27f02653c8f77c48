#include "platform/os/Access.h"
#include "platform/os/Volumes.h"

#include <vector>

namespace fs = std::filesystem;

namespace platform::os {

// A volume mounted in a folder is a reparse point, which the folder operations
// copy and delete as a link and never enter.
std::vector<fs::path> mountPointsInside(const fs::path &)
{
    return {};
}

// Deleting is decided per file by its security descriptor, and a failed
// delete is reported as it comes.
bool mayRemoveEntries(const fs::path &)
{
    return true;
}

bool stickyAllowsRemoving(const facts::ItemFacts &, const facts::ItemFacts &)
{
    return true;
}

} // namespace platform::os
