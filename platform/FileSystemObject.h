#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Where a move is. The copy and the flush can be cancelled; once the first
// old item is deleted or renamed nothing can be undone, so they cannot.
enum class MovePhase { Preparing, Copying, Flushing, Deleting, Renaming };

struct CopyProgress {
    std::uint64_t filesDone = 0; // while deleting or renaming: items done
    std::uint64_t filesTotal = 0;
    std::uintmax_t bytesDone = 0;
    std::uintmax_t bytesTotal = 0;
    std::string folder; // the folder being worked on
    MovePhase phase = MovePhase::Copying;
};

// Told how a move goes, from its first look at the old folder to its end;
// told as well while the move's description is worked out.
class CopyObserver {
public:
    virtual ~CopyObserver() = default;
    // Returning false cancels the look, the copy or the flush; in the later
    // phases the answer is ignored.
    virtual bool progress(const CopyProgress &progress) = 0;
    // The move, or the description, has ended: completed, failed or
    // cancelled. A move may follow a description.
    virtual void finished() {}
    // How often a long look at the folders, which has no count to show,
    // reports while it goes on.
    virtual std::chrono::milliseconds pace() const { return std::chrono::milliseconds(20); }
};

// "1 byte", "12 bytes", "1.50 KiB", "282.29 MiB": a size written as the run
// time writes it in English, for text made without it.
std::string plainSize(std::uintmax_t bytes);

using SizeFormat = std::function<std::string(std::uintmax_t)>;

// Folder copy, delete and rename by wildcard, for one move of the modules.
//
// The object remembers what its copy took: its delete removes only items it
// copied, still unchanged, whose copies are in place, and checks every item
// before it removes the first. The old and the new folder are compared by file
// identity, so a folder is never copied into itself or into one of its own.
//
// One observer follows the whole move: a copy that succeeds leaves it open for
// the delete that follows; the delete, a completed rename, or any failure
// closes it.
class FileSystemObject {
public:
    explicit FileSystemObject(std::unique_ptr<CopyObserver> observer = nullptr);
    ~FileSystemObject();
    FileSystemObject(const FileSystemObject &) = delete;
    FileSystemObject &operator=(const FileSystemObject &) = delete;

    // `source` is a folder followed by a wildcard ("C:\Old\*.*"): each matching
    // subfolder is copied with its contents into `destination`, which is
    // created when missing. Throws Failure on anything it could not copy.
    void CopyFolder(const std::string &source, const std::string &destination, bool overwrite);

    // Deletes each subfolder matching `folderSpec` with its contents. Without
    // `force`, a read-only item fails the delete before anything is removed.
    void DeleteFolder(const std::string &folderSpec, bool force);

    // Throws the Failure that DeleteFolder would throw before its first
    // delete, and deletes nothing: a move asks before it deletes anything else.
    void CheckDelete(const std::string &folderSpec, bool force) const;

    // Moves each subfolder matching `source` into `destination` by renaming,
    // when both lie on one volume: a subfolder the new folder lacks is renamed
    // whole; one it has already is merged, its files replacing files of the
    // same name, and the emptied old folder removed. Every check of the copy
    // and of the delete passes before the first rename. Returns false, having
    // moved nothing, when the folders lie on different volumes (or an item
    // cannot be renamed there), so the move must copy. Throws Failure, naming
    // what was moved, when it stops part way; each item is then whole in one
    // of the two places.
    bool MoveFolder(const std::string &source, const std::string &destination);

    // Moves one file by renaming it within its volume, replacing a file of the
    // same name. Throws Failure.
    void MoveFile(const std::string &source, const std::string &destination);

    // Throws the Failure that MoveFile would throw before it renames
    // anything, and changes nothing.
    void CheckMoveFile(const std::string &source, const std::string &destination) const;

    // Whether `path` names a file (a link counts), without following a link.
    bool FileExists(const std::string &path) const;

    // Whether `path` leads to a folder, links followed: a link to a folder
    // matches a folder wildcard, so it moves with the folders.
    bool LeadsToFolder(const std::string &path) const;

    // What moving `source` into `destination`, with the file `fileFrom` moved to
    // `fileTo`, would do, as lines of text for the user. Changes nothing.
    // Throws Failure when it cannot tell, Cancelled when the observer cancels
    // the look; the observer is finished with either way. `formatSize` writes
    // each size.
    std::string Describe(const std::string &source, const std::string &destination, const std::string &fileFrom,
                         const std::string &fileTo, const SizeFormat &formatSize = plainSize) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether `name` matches the wildcard `pattern` (* and ?); "*.*" matches
// every name, with or without a dot.
bool wildcardMatch(const std::string &pattern, const std::string &name);

} // namespace platform
