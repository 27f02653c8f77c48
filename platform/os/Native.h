#pragma once

// What the files of each operating system (posix/, win/) and the shared file
// operations (the files directly in os/) give each other. Only the files under os/ include
// this.

#include "platform/facts/Facts.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace platform::files {

// A hidden name beside `destination` for a copy that is not complete yet.
std::filesystem::path temporaryName(const std::filesystem::path &destination);

namespace native {

// One look at `path`, following a link at its end or not.
ItemFacts look(const std::filesystem::path &path, bool followLinks);

// Everything directly inside `folder`, as the system lists it. Throws Failure
// as lookInside() does.
std::vector<std::filesystem::directory_entry> listEntries(const std::filesystem::path &folder,
                                                          const std::string &named);

// The system's error for an item that is not there.
std::error_code notFound();

// The type of the item at `path` itself, as copyFile and deleteFile see it:
// Missing, with the reason in `whyMissing`, when there is nothing to work on.
ItemType lookUp(const std::filesystem::path &path, std::string &whyMissing);

// Removes the file or link at `path`; the system's error when it cannot.
std::error_code removeFile(const std::filesystem::path &path);

// Gives the file or link `existing` the name `name` as well (a hard link), or
// where the file system has no hard links moves it there; never replaces
// anything at `name`. The system's error when it cannot.
std::error_code addName(const std::filesystem::path &existing, const std::filesystem::path &name);

// `when` in the user's time zone.
std::tm localTime(std::time_t when);

} // namespace native

} // namespace platform::files
