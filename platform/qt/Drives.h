#pragma once

#include <string>
#include <vector>

namespace platform {

struct Drive {
    std::string id;    // the drive list's own notation: "c:" or a mount point
    std::string label; // what a person sees beside it
};

// The machine's drives: drive letters on Windows; elsewhere the mounted
// volumes a person would pick, "/" always among them.
std::vector<Drive> systemDrives();

} // namespace platform
