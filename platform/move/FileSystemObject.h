#pragma once

#include "platform/facts/Sizes.h"
#include "platform/progress/Progress.h"

#include <memory>
#include <string>

namespace platform {

namespace folders {
class Ledger;
}

// Folder copy, delete and rename by wildcard, for one move of the modules.
//
// The object keeps the ledger of what its copy took: its delete removes only
// items it copied, still unchanged, whose copies are in place, and checks
// every item before it removes the first. The old and the new folder are
// compared by file identity, so a folder is never copied into itself or into
// one of its own. It tells its observer how each operation goes; when the
// move has ended is for its owner to say.
class FileSystemObject {
public:
    explicit FileSystemObject(std::unique_ptr<CopyObserver> observer = nullptr);
    ~FileSystemObject();
    FileSystemObject(const FileSystemObject &) = delete;
    FileSystemObject &operator=(const FileSystemObject &) = delete;

    // `source` is a folder followed by a wildcard ("C:\Old\*.*"): each matching
    // subfolder is copied with its contents into `destination`, which is
    // created when missing, and the copies are on disk before this returns.
    // Throws Failure on anything it could not copy.
    void CopyFolder(const std::string &source, const std::string &destination, bool overwrite);

    // Deletes each subfolder matching `folderSpec` with its contents. Without
    // `force`, a read-only item fails the delete before anything is removed.
    // Uses the plan CheckDelete made, when it made one for `folderSpec`.
    void DeleteFolder(const std::string &folderSpec, bool force);

    // Throws the Failure that DeleteFolder would throw before its first
    // delete, and deletes nothing: a move asks before it deletes anything else.
    void CheckDelete(const std::string &folderSpec, bool force);

    // Moves each subfolder matching `source` into `destination` by renaming,
    // when both lie on one volume: a subfolder the new folder lacks is renamed
    // whole, without looking inside; one it has already is merged, its files
    // replacing files of the same name, and the emptied old folder removed.
    // Every check of the copy passes before the first rename. Returns false,
    // having moved nothing, when the folders lie on different volumes (or an
    // item cannot be renamed there), so the move must copy. Throws Failure,
    // naming what was moved, when it stops part way; each item is then whole
    // in one of the two places.
    bool MoveFolder(const std::string &source, const std::string &destination);

    // Moves one file by renaming it within its volume, replacing a file of the
    // same name. Throws Failure.
    void MoveFile(const std::string &source, const std::string &destination);

    // Whether `path` names a file (a link counts), without following a link.
    bool FileExists(const std::string &path) const;

    // Whether `path` leads to a folder, links followed: a link to a folder
    // matches a folder wildcard, so it moves with the folders.
    bool LeadsToFolder(const std::string &path) const;

    CopyObserver &observer();
    // What this object copied; the notes file is recorded here too.
    folders::Ledger &ledger();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
