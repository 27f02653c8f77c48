#pragma once

// Paths are UTF-8 text everywhere in the program; these convert at the edge of
// the file system (on Windows the narrow std::filesystem conversions would
// use the ANSI code page instead).

#include <filesystem>
#include <string>

namespace platform::facts {

std::filesystem::path toPath(const std::string &text);
std::string toText(const std::filesystem::path &path);

// `path` as the file system calls are handed it. On Windows an absolute path
// gets the \\?\ prefix (\\?\UNC\ for a share), normalised as the prefix
// wants, so no path is cut at 260 characters; elsewhere it is `path` itself.
// Only for handing to the system: messages show `path`.
std::filesystem::path systemPath(const std::filesystem::path &path);

// `path` as an absolute, normalised folder path without a trailing separator
// (a root keeps its own). Purely textual: nothing is read from disk.
std::string folderForm(const std::string &path);

// A letter of a name as the file system compares it: Windows ignores case.
char foldCase(char c);

// Whether `item` is `folder` or lies inside it, by the text of the paths.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool isWithin(const std::filesystem::path &item, const std::filesystem::path &folder);

} // namespace platform::facts
