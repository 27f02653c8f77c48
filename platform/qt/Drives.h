#pragma once

#include "platform/Drive.h"

#include <vector>

namespace platform {

// The machine's drives: drive letters on Windows; elsewhere the mounted
// volumes a person would pick, "/" always among them.
std::vector<Drive> systemDrives();

} // namespace platform
