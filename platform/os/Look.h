#pragma once

// Looking at what is on disk. One verb, look(), whose second argument says
// whether a link at the end of the path is followed; the rest are built on it.

#include "platform/facts/Facts.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::os {

enum class Links { Keep, Follow };

// Looks at `path` itself, or with Links::Follow at what it leads to (the old
// folder may be reached through a link). A missing item is no failure;
// anything else that stops the look is.
facts::ItemFacts look(const std::filesystem::path &path, Links links = Links::Keep);

// The type of the item at `path` itself, as copyFile and deleteFile see it:
// Missing, with the reason in `whyMissing`, when there is nothing to work on.
facts::ItemType typeAt(const std::filesystem::path &path, std::string &whyMissing);

// `when` in the user's time zone.
std::tm localTime(std::time_t when);

// Everything directly inside `folder`, each looked at as look() does, in
// the order the system lists it. Throws Failure when the folder cannot be
// read, or cannot be read to the end: a listing cut short must never pass for
// the whole folder. `named` is how the message names it ("The old folder").
std::vector<facts::FolderEntry> lookInside(const std::filesystem::path &folder, const std::string &named);

// Names of the folders directly inside `folder`. Throws FolderFailure, which
// says which, when the folder does not exist, is not a folder, or cannot be
// read to the end.
std::vector<std::string> listSubfolders(const std::string &folder);

// Throws FolderFailure unless `folder` leads to a folder: missing, something
// else, or a path that cannot be looked at.
void requireFolder(const std::filesystem::path &folder, const std::string &named);

// The identity of what `path` leads to, links followed; none when it cannot
// be looked at.
std::optional<facts::Identity> identityAt(const std::filesystem::path &path);

// Where the symbolic link (or, on Windows, the junction) at `link` leads, as
// it was written: a relative target stays relative. None when it is no link
// or cannot be read.
std::optional<std::filesystem::path> linkTarget(const std::filesystem::path &link);

// Stamp of the item at `path` itself (links not followed). Throws Failure
// when it is missing.
facts::FileStamp stampOf(const std::filesystem::path &path);

// `path` itself and, when it is a link, every item its links lead to, hop by
// hop, to the item at the end. What cannot be looked at ends the list.
std::vector<facts::Identity> identitiesLedTo(const std::filesystem::path &path);

// Whether two paths name the same file or folder, links followed: compared by
// identity on disk (device and inode, or volume and file ID), never by text.
// Paths that cannot be looked at are not the same.
bool sameItem(const std::filesystem::path &a, const std::filesystem::path &b);

// `path`, or the nearest folder above it that exists: where a folder yet to
// be created will go.
std::filesystem::path nearestExisting(const std::filesystem::path &path);

// Whether `a` and `b` are both files (links not followed) with the same bytes.
bool sameContents(const std::filesystem::path &a, const std::filesystem::path &b);

} // namespace platform::os
