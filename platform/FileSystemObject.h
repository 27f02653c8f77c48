#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct CopyProgress {
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::uintmax_t bytesDone = 0;
    std::uintmax_t bytesTotal = 0;
    std::string folder;    // the folder being copied
    bool flushing = false; // all is copied; the copies are being written to disk
};

// Told how a folder copy goes. Returning false from progress() cancels it.
class CopyObserver {
public:
    virtual ~CopyObserver() = default;
    virtual bool progress(const CopyProgress &progress) = 0;
    virtual void finished() {}
    // Called now and then during a long delete, which cannot be cancelled.
    virtual void stillWorking() {}
};

// Folder copy and delete by wildcard, for one move of the modules.
//
// The object remembers what its copy took: its delete removes only items it
// copied, still unchanged, whose copies are in place, and checks every item
// before it removes the first. The old and the new folder are compared by file
// identity, so a folder is never copied into itself or into one of its own.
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether `name` matches the wildcard `pattern` (* and ?); "*.*" matches
// every name, with or without a dot.
bool wildcardMatch(const std::string &pattern, const std::string &name);

} // namespace platform
