#pragma once

#include "Ledger.h"

#include "platform/progress/Progress.h"

#include <filesystem>
#include <memory>
#include <string>

namespace platform::move {

// Folder copy and delete by wildcard, as the scripting object the program is
// modelled on names them.
//
// The object keeps the ledger of what its copy took: its delete removes only
// items it copied, still unchanged, whose copies are in place, and checks
// every item before it removes the first. The old and the new folder are
// compared by file identity, so a folder is never copied into itself or into
// one of its own. It tells its observer how each operation goes.
class FileSystemObject {
public:
    explicit FileSystemObject(std::unique_ptr<progress::MoveObserver> observer = nullptr);
    ~FileSystemObject();
    FileSystemObject(const FileSystemObject &) = delete;
    FileSystemObject &operator=(const FileSystemObject &) = delete;

    // `source` is a folder followed by a wildcard ("C:\Old\*.*"): each matching
    // subfolder is copied with its contents into `destination`, which is
    // created when missing, and the copies are on disk before this returns.
    // Files of the same name are always replaced: `overwrite` false is
    // refused. Throws Failure on anything it could not copy.
    void CopyFolder(const std::string &source, const std::string &destination, bool overwrite);

    // Deletes each subfolder matching `folderSpec` with its contents, all of
    // it copied by this object; a read-only item fails the delete before
    // anything is removed, so `force` true is refused. The delete takes the
    // ledger: a later delete finds nothing copied. Throws Failure.
    void DeleteFolder(const std::string &folderSpec, bool force);

private:
    std::unique_ptr<progress::MoveObserver> observer_;
    Ledger copies_;
    std::filesystem::path copiedTo_; // the new folder of the last folder copy
};

} // namespace platform::move
