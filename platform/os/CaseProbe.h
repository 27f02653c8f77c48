#pragma once

// Asking a folder's file system whether it tells names apart that differ only
// in case. Each question makes a probe folder of its own in that folder,
// named `.pathsel-case-` and eight letters or digits, holding one empty folder,
// and removes just those two again. A probe a killed run left behind is
// removed at the next question there.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::os {

// Whether `name` has the form of a probe's name, this program's or the one
// earlier versions made (`.case.partial-` and eight letters or digits).
bool isCaseProbeName(std::string_view name);

// Removes from `folder` each probe a killed run left: a folder (not a link)
// with a probe's name holding at most one empty folder and nothing else.
// Anything else, whatever its name, stays. Failures leave it as it is.
void removeLeftCaseProbes(const std::filesystem::path &folder);

// Whether the file system holding the folder `folder` takes a name and its
// upper-case spelling for one name, asked with one probe; none when it cannot
// be asked there (no right to write, say). Removes left probes first.
std::optional<bool> ignoresCase(const std::filesystem::path &folder);

// Whether that file system takes the names `a` and `b` for one name, asked
// with one probe. Throws Failure when it cannot find out.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool sameNameThere(const std::filesystem::path &folder, const std::string &a, const std::string &b);

} // namespace platform::os
