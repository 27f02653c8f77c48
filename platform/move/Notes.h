#pragma once

// The notes file: moved by renaming, or kept aside where the moved notes
// would replace other notes.

#include <ctime>
#include <filesystem>
#include <string>

namespace platform::move {

// Before `incoming` is copied or moved over `path`: when `path` holds anything but a
// file with the contents of `incoming`, copies it beside it under a name that
// nothing has yet, "NAME (kept YYYY-MM-DD HH-MM-SS).EXT" at the local time
// `when` (then " (2)", " (3)"... after it), and returns that name; else
// returns "". A file kept so before with the same contents is not copied
// again: its name is returned. `path` is left as it is.
std::string keepAside(const std::string &path, const std::string &incoming, std::time_t when);

// Throws the Failure that moveNotes would throw before it renames anything:
// the notes are missing or a folder, a folder stands where they go, either
// folder may not be changed, or they are (or lead to) the file they would
// replace.
void checkMoveNotes(const std::string &source, const std::string &destination);

// Moves one file (a link as a link) to `destination` on the same volume by
// renaming it, replacing a file of the same name there in the same step.
// Fails, having changed nothing, where checkMoveNotes refuses or the rename
// fails.
void moveNotes(const std::string &source, const std::string &destination);

// Whether `path` names a file (a link counts), without following a link.
bool fileOrLinkAt(const std::filesystem::path &path);

// Whether `path` leads to a folder, links followed: a link to a folder
// matches a folder wildcard, so it moves with the folders.
bool leadsToFolder(const std::filesystem::path &path);

} // namespace platform::move
