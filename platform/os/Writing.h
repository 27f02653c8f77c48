#pragma once

// Writing, renaming and removing single items. None of these decides whether
// it should: the move's checks do that before.

#include "platform/facts/Facts.h"

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace platform::os {

// Copies the regular file `source` onto `destination` through a temporary
// file, with its permissions, times, holes and, where they can be kept, its
// owner and extended attributes (ACLs among them). `onBytes(n)` is told of
// every chunk written; when it returns false the copy stops, the temporary
// file is removed and Cancelled is thrown. Returns the stamp of the source as
// it was read, taken before the first byte was. `written`, when given, is told
// which file the copy is, and `digest` the checksum of the bytes it holds.
// The copy is surely on disk only after makeDurable().
facts::FileStamp copyRegularFile(const std::filesystem::path &source, const std::filesystem::path &destination,
                                 const std::function<bool(std::uintmax_t)> &onBytes, facts::Identity *written = nullptr,
                                 std::uint64_t *digest = nullptr);

// Recreates the symbolic link `source` at `destination` (never followed),
// with its owner and times where they can be kept. Returns the stamp of the
// link as it was read; `written`, when given, is told which link the copy is.
facts::FileStamp copySymlink(const std::filesystem::path &source, const std::filesystem::path &destination,
                             facts::Identity *written = nullptr);

// Makes `destination` one more name of the file `copy` (a hard link),
// replacing what is there only by a rename. False, with nothing changed, when
// that cannot be done there (a file system without hard links, say): the
// caller copies instead.
bool addLink(const std::filesystem::path &copy, const std::filesystem::path &destination);

// Gives the file or link `existing` the name `name` as well (a hard link), or
// where the file system has no hard links moves it there; never replaces
// anything at `name`. The system's error when it cannot.
std::error_code addName(const std::filesystem::path &existing, const std::filesystem::path &name);

// Gives the folder `target` the permission bits (or attributes), times, and
// where they can be kept the owner and extended attributes, of the folder
// `source`.
void copyFolderAttributes(const std::filesystem::path &source, const std::filesystem::path &target);

// The run time's copy of one file (a symbolic link as a link) to
// `destination`, replacing it only through a temporary file renamed over it,
// keeping times and permission bits, and on disk before this returns. Fails
// when the source is missing or special, or when `destination` is the very
// file `source` is or leads to. Returns the stamp of the source as read.
facts::FileStamp copyFile(const std::string &source, const std::string &destination);

// The one rule against replacing a file with itself: throws Failure when what
// stands at `destination` is `source` itself (a hard link) or an item its
// links lead to, so writing or renaming it there would leave only itself, or
// a link to itself.
void refuseReplacingItself(const std::string &source, const std::string &destination);

// The run time's delete of one file. Fails when it does not exist or cannot
// be deleted.
void deleteFile(const std::string &path);

// Renames `source` (a link as itself) to `destination`, never copying. With
// `replace` a file or link at `destination` is replaced in the same step;
// without it anything there fails the rename. Returns the system's error.
std::error_code renameItem(const std::filesystem::path &source, const std::filesystem::path &destination, bool replace);

// Removes the folder `path` only if it is an empty folder: never a file or a
// link that took its place. Returns the system's error.
std::error_code removeEmptyFolder(const std::filesystem::path &path);

// Removes the file or link at `path`. Returns the system's error.
std::error_code removeFileItem(const std::filesystem::path &path);

// Whether a folder could not be removed because something is in it.
bool isNotEmpty(const std::error_code &error);

// Whether a rename failed only because its two ends lie on different volumes.
bool isOtherVolume(const std::error_code &error);

} // namespace platform::os
