#pragma once

#include "FileSystemObject.h"
#include "Way.h"

#include "platform/Services.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

// One move of the modules, from the look before the question to the last
// delete: it decides once whether the folders are renamed or copied, takes
// the steps in their order, keeps the ledger of what was copied (the notes
// file's copy among it), keeps aside notes the moved ones would replace,
// holds the progress window until the move ends, and remembers what to tell
// the user.
//
// Each step throws Failure (Cancelled where the user cancelled) and leaves
// what the earlier ones did; any failure ends the move.
class Move {
public:
    Move(folders::MoveRequest request, Services &services, MoveSupport &support);
    ~Move();
    Move(const Move &) = delete;
    Move &operator=(const Move &) = delete;

    // What the move would do, for the confirmation's details, or why that
    // could not be worked out; nothing when the user cancelled the look.
    // Changes nothing.
    std::optional<std::string> describe();

    // The folders: renamed into the new folder, or copied there and on disk.
    void copyFolders();
    // The notes file: renamed, or copied with the run time's file copy; notes
    // already in the new folder that differ are first kept aside.
    void copyNotes();
    // The old notes file, once every check of the folder delete has passed
    // and it is still what was copied; nothing left to do after a rename.
    void deleteNotes();
    // The old folders, each item still what was copied; ends the move.
    void deleteFolders();

    // Where notes that were already in the new folder were kept, or "".
    const std::string &keptNotes() const { return keptNotes_; }
    bool notesDeleted() const { return notesDeleted_; }

    // The move has ended, whichever way: the progress window goes.
    void finish();

private:
    template <class Step>
    void step(const Step &work);
    void decide();

    folders::MoveRequest request_;
    Services &services_;
    MoveSupport &support_;
    std::unique_ptr<FileSystemObject> folders_; // gone, with its records, once the move ends
    std::optional<folders::Decision> decision_;
    bool renamed_ = false;
    bool notesAreAFolder_ = false;
    bool notesDeleted_ = false;
    bool started_ = false;
    bool finished_ = false;
    std::string keptNotes_;
};

// What the move `request` would do, as the confirmation's details say it;
// `observer` hears how the look goes, and that it finished, whichever way.
// Changes nothing. Throws Failure, or Cancelled when the observer cancels.
std::string describeMove(const folders::MoveRequest &request, CopyObserver &observer,
                         const SizeFormat &formatSize = plainSize);

} // namespace platform
