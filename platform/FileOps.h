#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace platform::files {

// Paths are UTF-8 text everywhere in the program; these convert at the edge of
// the file system (on Windows the narrow std::filesystem conversions would
// use the ANSI code page instead).
std::filesystem::path toPath(const std::string &text);
std::string toText(const std::filesystem::path &path);

// `path` as an absolute, normalised folder path without a trailing separator
// (a root keeps its own). Purely textual: nothing is read from disk.
std::string folderForm(const std::string &path);

// Names of the folders directly inside `folder`. Throws Failure when the folder
// does not exist, is not a folder, or cannot be read to the end.
std::vector<std::string> listSubfolders(const std::string &folder);

// A letter of a name as the file system compares it: Windows ignores case.
char foldCase(char c);

// Copies one file (a symbolic link as a link) to `destination`, replacing it
// only through a temporary file renamed over it, and keeping times and
// permission bits. The copy is flushed to disk before this returns.
void copyFile(const std::string &source, const std::string &destination);

// Deletes one file. Fails when it does not exist or cannot be deleted.
void deleteFile(const std::string &path);

// Moves one file (a link as a link) to `destination` on the same volume by
// renaming it, replacing a file of the same name there in the same step.
// Fails when it does not exist or cannot be renamed there.
void moveFile(const std::string &source, const std::string &destination);

// --- Shared with the folder operations -------------------------------------

struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

enum class ItemType { Missing, File, Folder, Link, Other };

// What one look at an item (links not followed) tells.
struct ItemFacts {
    ItemType type = ItemType::Missing;
    FileStamp stamp;
    // No write permission for its owner, the read-only attribute, or an
    // immutable/append-only flag: it may not be deleted without force.
    bool readOnly = false;
    // Immutable or append-only: it may be neither renamed nor deleted, even
    // by root.
    bool locked = false;
};

// Throws Failure unless `folder` is a folder; `named` is how the message names
// it ("The old folder").
void requireFolder(const std::filesystem::path &folder, const std::string &named);

// Everything directly inside `folder`, in the order the system lists it.
// Throws Failure when the folder cannot be read, or cannot be read to the end:
// a listing cut short must never pass for the whole folder.
std::vector<std::filesystem::directory_entry> listEntries(const std::filesystem::path &folder,
                                                         const std::string &named);

// Looks at `path` itself. A missing item is no failure; anything else that
// stops the look is.
ItemFacts examine(const std::filesystem::path &path);

struct FolderEntry {
    std::string name;
    ItemFacts facts; // Missing when it went between the listing and the look
};

// Everything directly inside `folder`, each looked at as examine() does, in
// the order the system lists it. Throws Failure as listEntries() does.
std::vector<FolderEntry> examineEntries(const std::filesystem::path &folder, const std::string &named);

// Stamp of the file at `path` itself (links not followed). Throws Failure.
FileStamp stampOf(const std::filesystem::path &path);

// Copies the regular file `source` onto `destination` through a temporary
// file. `onBytes(n)` is told of every chunk written; when it returns false the
// copy stops, the temporary file is removed and Cancelled is thrown. Returns the
// stamp of the source as it was read.
FileStamp copyRegularFile(const std::filesystem::path &source, const std::filesystem::path &destination,
                          const std::function<bool(std::uintmax_t)> &onBytes, bool flush);

// Recreates the symbolic link `source` at `destination` (never followed).
void copySymlink(const std::filesystem::path &source, const std::filesystem::path &destination);

// Gives the folder `target` the permission bits (or attributes) and times of
// the folder `source`.
void copyFolderAttributes(const std::filesystem::path &source, const std::filesystem::path &target);

// Whether two paths name the same file or folder, links followed: compared by
// identity on disk (device and inode, or volume and file ID), never by text.
// Paths that cannot be looked at are not the same.
bool sameItem(const std::filesystem::path &a, const std::filesystem::path &b);

// Flushes everything written to the volume holding `path`.
void flushVolume(const std::filesystem::path &path);

// --- Renaming within one volume --------------------------------------------

// The volume `path` lies on (its device, or the volume serial number), links
// followed; 0 when it cannot be looked at.
std::uint64_t volumeOf(const std::filesystem::path &path);

// Renames `source` (a link as itself) to `destination`, never copying. With
// `replace` a file or link at `destination` is replaced in the same step;
// without it anything there fails the rename. Returns the system's error.
std::error_code renameItem(const std::filesystem::path &source, const std::filesystem::path &destination,
                           bool replace);

// Whether a rename failed only because its two ends lie on different volumes.
bool isOtherVolume(const std::error_code &error);

// Whether this process may add and remove entries in the folder `folder`.
bool mayChangeFolder(const std::filesystem::path &folder);

// Whether this process may write `path` itself: a folder renamed into another
// folder rewrites its own link to its parent.
bool mayWrite(const std::filesystem::path &path);

} // namespace platform::files
