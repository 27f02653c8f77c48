#pragma once

#include <string>
#include <vector>

namespace platform {

// One drive a person can pick.
struct Drive {
    std::string id;    // the drive list's own notation: "c:" or a mount point
    std::string label; // what a person sees beside it
};

// The ids of `drives`: on POSIX the mount points the path conventions count as
// drives.
inline std::vector<std::string> driveIds(const std::vector<Drive> &drives)
{
    std::vector<std::string> ids;
    ids.reserve(drives.size());
    for (const Drive &drive : drives)
        ids.push_back(drive.id);
    return ids;
}

} // namespace platform
