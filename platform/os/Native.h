#pragma once

// What the files of each operating system (posix/, win/) and the shared file
// operations (the files directly in os/) give each other. Only the files under os/ include
// this.

#include "platform/facts/Facts.h"
#include "platform/os/Volumes.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace platform::os {

// A hidden name beside `destination` for a copy that is not complete yet.
std::filesystem::path temporaryName(const std::filesystem::path &destination);

namespace native {

// One look at `path`, following a link at its end or not.
facts::ItemFacts look(const std::filesystem::path &path, bool followLinks);

// Everything directly inside `folder`, as the system lists it. Throws Failure
// as lookInside() does.
std::vector<std::filesystem::directory_entry> listEntries(const std::filesystem::path &folder,
                                                          const std::string &named);

// What the system tells of the volume holding the existing `path`.
VolumeTraits volumeTraits(const std::filesystem::path &path);

// The system's error for an item that is not there.
std::error_code notFound();

// Removes the file or link at `path`; the system's error when it cannot.
std::error_code removeFile(const std::filesystem::path &path);

} // namespace native

} // namespace platform::os
