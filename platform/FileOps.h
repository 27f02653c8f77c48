#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

// Throws Failure when `destination` exists and is the very file `source` is
// (a hard link) or leads to through links: copying would replace the only
// content with itself, or with a link to itself. Called before the first write.
void refuseReplacingItself(const std::string &source, const std::string &destination);

// What shows that a file is still the one that was copied. The change time
// is set by the system on every write and every change of its times or
// attributes, and no program can set it back, so a rewrite that restores the
// size and the modification time still shows.
struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// Copies one file (a symbolic link as a link) to `destination`, replacing it
// only through a temporary file renamed over it, and keeping times and
// permission bits. The copy is flushed to disk before this returns. Returns
// the stamp of the source as the copy read it.
FileStamp copyFile(const std::string &source, const std::string &destination);

// Deletes one file. Fails when it does not exist or cannot be deleted.
void deleteFile(const std::string &path);

// Moves one file (a link as a link) to `destination` on the same volume by
// renaming it, replacing a file of the same name there in the same step.
// Fails, having changed nothing, when it does not exist, when it is or leads
// to the file it would replace, or when it cannot be renamed there.
void moveFile(const std::string &source, const std::string &destination);

// Throws the Failure that moveFile would throw before it renames anything.
void checkMoveFile(const std::string &source, const std::string &destination);

// Whether `a` and `b` are both files (links not followed) with the same bytes.
bool sameContents(const std::filesystem::path &a, const std::filesystem::path &b);

// Before `incoming` is copied or moved over `path`: when `path` holds anything but a
// file with the contents of `incoming`, copies it beside it under a name that
// nothing has yet, "NAME (kept YYYY-MM-DD HH-MM-SS).EXT" at the local time
// `when` (then " (2)", " (3)"... after it), and returns that name; else
// returns "". A file kept so before with the same contents is not copied
// again: its name is returned. `path` is left as it is.
std::string keepAside(const std::string &path, const std::string &incoming, std::time_t when);

// The run time's copy and delete of single files. A file this object copied
// is deleted only while it is still what its copy holds: changed since, the
// delete fails and both are kept. Files it never copied are deleted as asked.
class CopiedFiles {
public:
    void copyFile(const std::string &source, const std::string &destination);
    void deleteFile(const std::string &path);

private:
    std::map<std::string, FileStamp> copied_; // by the source's full path
};

// --- Shared with the folder operations -------------------------------------

enum class ItemType { Missing, File, Folder, Link, Other };

// What one look at an item (links not followed) tells.
struct ItemFacts {
    ItemType type = ItemType::Missing;
    FileStamp stamp;
    // No write permission for its owner, the read-only attribute, or an
    // immutable/append-only flag: it may not be deleted without force.
    bool readOnly = false;
    std::uint64_t links = 1; // how many names the file has
    // Its owner, and for a folder the sticky bit (only owners may delete
    // what it holds). POSIX only; 0 and false elsewhere.
    std::uint32_t owner = 0;
    bool sticky = false;
    // Immutable or append-only: it may be neither renamed nor deleted, even
    // by root.
    bool locked = false;
};

// Which item on disk a path names: device and inode, or volume serial and file
// ID. Two paths name the same item exactly when their identities are equal.
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const Identity &, const Identity &) = default;
};

struct IdentityHash {
    std::size_t operator()(const Identity &identity) const noexcept
    {
        return std::hash<std::uint64_t>{}(identity.inode ^ (identity.device * 0x9E3779B97F4A7C15ULL));
    }
};

inline Identity identityOf(const FileStamp &stamp)
{
    return {stamp.device, stamp.inode};
}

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

// Looks at what `path` leads to, links followed (the old folder may be reached
// through one).
ItemFacts examineFollowingLinks(const std::filesystem::path &path);

// The identity of what `path` leads to, links followed; none when it cannot
// be looked at.
std::optional<Identity> identityAt(const std::filesystem::path &path);

// `path` itself and, when it is a link, every item its links lead to, hop by
// hop, to the item at the end. What cannot be looked at ends the list.
std::vector<Identity> identitiesLedTo(const std::filesystem::path &path);

// Where another file system (or a bind mount of one) is mounted strictly
// inside `folder`, spelled from `folder`, as the system lists its mounts.
// Empty where the system keeps no such list.
std::vector<std::filesystem::path> mountPointsInside(const std::filesystem::path &folder);

// Whether this process may delete entries of the folder `folder`: it may write
// and search it, as the system decides (ACLs and privileges included).
bool mayRemoveEntries(const std::filesystem::path &folder);

// Whether the sticky bit of `folder` still lets this process delete `entry`
// from it: only the entry's owner, the folder's owner or a privileged process
// may.
bool stickyAllowsRemoving(const ItemFacts &folder, const ItemFacts &entry);

// Throws Failure(`refusal`, ...) naming the folder or the entry unless this
// process may take the item `entry` out of `folder` or replace it there (or
// put one there, where nothing is, or `entry` is empty): write and search
// permission on the folder, and its sticky rule.
void requireMayChange(const std::filesystem::path &folder, const std::filesystem::path &entry,
                      const std::string &refusal);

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
// file, with its permissions, times, holes and, where they can be kept, its
// owner and extended attributes (ACLs among them). `onBytes(n)` is told of
// every chunk written; when it returns false the copy stops, the temporary
// file is removed and Cancelled is thrown. Returns the stamp of the source as
// it was read, taken before the first byte was. `written`, when given, is told
// which file the copy is.
FileStamp copyRegularFile(const std::filesystem::path &source, const std::filesystem::path &destination,
                          const std::function<bool(std::uintmax_t)> &onBytes, bool flush, Identity *written = nullptr);

// Recreates the symbolic link `source` at `destination` (never followed),
// with its owner and times where they can be kept. Returns the stamp of the
// link as it was read; `written`, when given, is told which link the copy is.
FileStamp copySymlink(const std::filesystem::path &source, const std::filesystem::path &destination,
                      Identity *written = nullptr);

// Makes `destination` one more name of the file `copy` (a hard link),
// replacing what is there only by a rename. False, with nothing changed, when
// that cannot be done there (a file system without hard links, say): the
// caller copies instead.
bool addLink(const std::filesystem::path &copy, const std::filesystem::path &destination);

// Gives the folder `target` the permission bits (or attributes), times, and
// where they can be kept the owner and extended attributes, of the folder
// `source`.
void copyFolderAttributes(const std::filesystem::path &source, const std::filesystem::path &target);

// Whether two paths name the same file or folder, links followed: compared by
// identity on disk (device and inode, or volume and file ID), never by text.
// Paths that cannot be looked at are not the same.
bool sameItem(const std::filesystem::path &a, const std::filesystem::path &b);

// Whether the file system holding the folder `folder` takes the names `a`
// and `b` for one name (it ignores case, say). Finds out by making a folder
// there holding `a` and looking for `b`, and removes it again. Throws Failure
// when it cannot find out.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool sameNameThere(const std::filesystem::path &folder, const std::string &a, const std::string &b);

// Flushes everything written to the volume holding `path`.
void flushVolume(const std::filesystem::path &path);

// --- Folders that must stay the ones planned --------------------------------

// A tree the move changes (the old folder or the new one), whose folders are
// reached only from the root down, each opened without following a link and
// found to be the very folder the move planned there. A folder swapped for a
// link, or for another folder, stops the move with a Failure naming it
// instead of redirecting what the move writes, renames or deletes.
class CheckedTree {
public:
    // `root` is reached as spelled (links followed) and must be `identity`.
    CheckedTree(std::filesystem::path root, Identity identity);
    // The same tree and plan, holding no folder yet: one for each thread.
    CheckedTree(const CheckedTree &other);
    CheckedTree &operator=(const CheckedTree &) = delete;
    ~CheckedTree();

    // The folder `folder`, inside the root, must be `identity`.
    void expect(const std::filesystem::path &folder, Identity identity);

    // A path to `item` through its folder as checked: on Linux the open folder
    // itself, so nothing can come between the check and the use; elsewhere
    // `item` as it stands, its folders held open so they cannot be renamed
    // or deleted meanwhile. Throws Failure.
    std::filesystem::path reach(const std::filesystem::path &item);

    // Lets go of `folder` and what is held below it, before it is removed.
    void release(const std::filesystem::path &folder);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// --- Renaming within one volume --------------------------------------------

// The volume `path` lies on (its device, or the volume serial number), links
// followed; 0 when it cannot be looked at.
std::uint64_t volumeOf(const std::filesystem::path &path);

// Which mount of its volume `path` lies under, links followed: two mounts of
// one volume (a bind mount, say) differ here, and no rename crosses them. 0
// where the system does not tell.
std::uint64_t mountOf(const std::filesystem::path &path);

// Whether `path` lies on a volume mounted read-only, links followed.
bool onReadOnlyVolume(const std::filesystem::path &path);

// Renames `source` (a link as itself) to `destination`, never copying. With
// `replace` a file or link at `destination` is replaced in the same step;
// without it anything there fails the rename. Returns the system's error.
std::error_code renameItem(const std::filesystem::path &source, const std::filesystem::path &destination, bool replace);

// Removes the folder `path` only if it is an empty folder: never a file or a
// link that took its place. Returns the system's error.
std::error_code removeEmptyFolder(const std::filesystem::path &path);

// Whether a folder could not be removed because something is in it.
bool isNotEmpty(const std::error_code &error);

// Whether a rename failed only because its two ends lie on different volumes.
bool isOtherVolume(const std::error_code &error);

// Whether this process may write `path` itself: a folder renamed into another
// folder rewrites its own link to its parent.
bool mayWrite(const std::filesystem::path &path);

} // namespace platform::files
