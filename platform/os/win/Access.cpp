#include "platform/os/Access.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"
#include "platform/os/win/Win.h"

#include <optional>
#include <vector>

#include <windows.h>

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

// Asking to delete, with every kind of sharing offered, is refused only when
// someone else's open denies deleting: then a rename of the item, or of a
// folder holding it, fails too. Nothing is deleted: the handle only asks.
std::optional<fs::path> heldOpenAt(const fs::path &item)
{
    {
        const win::Handle handle(::CreateFileW(win::systemText(item).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                               nullptr));
        const DWORD error = handle.valid() ? ERROR_SUCCESS : ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return item;
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
    }
    // Closed first: the listing's own open would meet it. Other refusals (no
    // right to delete, say) are the rename's own to report; what the item is
    // decides whether to look inside.
    if (look(item).type != facts::ItemType::Folder)
        return std::nullopt;
    for (const native::ListedEntry &entry : native::listEntries(item, "A folder to move"))
        if (std::optional<fs::path> held = heldOpenAt(entry.path))
            return held;
    return std::nullopt;
}

} // namespace platform::os
