#pragma once

#include "Checks.h"
#include "Ledger.h"
#include "Renames.h"
#include "Request.h"
#include "Way.h"

#include "platform/Services.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::move {

// One move of the modules, from the look before the question to the last
// delete: it decides whether the folders are renamed or copied, takes the
// steps in their order, keeps the ledger of what was copied (the notes file's
// copy among it), keeps aside notes the moved ones would replace, holds the
// progress window until the move ends, and says how it ended.
class Move {
public:
    // What the move would do, as the confirmation's details say it, or why
    // it cannot be made.
    struct Preview {
        std::string details;
        std::string refusal; // for the user; "" when the move can be made
    };

    // How a run ended, and what the user is told of it.
    struct Result {
        // Changed: what the confirmation described no longer holds, so
        // nothing was done.
        enum class Ending { Completed, Busy, Cancelled, Changed, Failed };
        // How far a move that stopped got.
        enum class Reached {
            Nothing,      // refused before its first change
            PartRenamed,  // some folders renamed into the new folder, the rest not
            PartCopied,   // some copied; nothing deleted
            FoldersMoved, // every folder renamed; the notes file not moved
            Copied,       // every folder copied; nothing deleted
            PartDeleted,  // everything copied, the old notes deleted, the old folders in part
        };
        Ending ending = Ending::Completed;
        Reached reached = Reached::Nothing;
        std::string failure;       // what stopped it, for the user, when Failed or Changed
        std::string keptNotes;     // where notes already in the new folder were kept, or ""
        bool notesDeleted = false; // the old notes file went, though the move then stopped
    };

    Move(MoveRequest request, Services &services, MoveSupport &support);
    ~Move();
    Move(const Move &) = delete;
    Move &operator=(const Move &) = delete;

    // What the move would do, for the confirmation's details, or why it
    // cannot be made (a look that fails is a refusal too); nothing when the
    // user cancelled the look. Changes nothing. Only before the run.
    std::optional<Preview> describe();

    // The move, once confirmed: takes the turn of moves (Busy, having done
    // nothing, while another move has it), checks that the way and the notes
    // file the description told of still hold (Changed, having done nothing,
    // when not), then moves the folders (renamed, or
    // copied and on disk), the notes file "tlnotes.txt", deletes the old notes
    // and the old folders. Any failure ends the move and leaves what the
    // earlier steps did. Runs once: a second run throws std::logic_error.
    Result run();

private:
    // Where the run is; each step takes the move from one stage to the next.
    enum class Stage {
        Ready,           // described, or not yet: nothing moved
        Running,         // the turn is taken and the window told
        Renamed,         // the folders renamed into the new folder
        Copied,          // the folders copied; the notes file still in the old folder
        CopiedWithNotes, // the folders copied, the notes (a link to a folder) with them
        NotesMoved,      // renamed, the notes too: nothing is left to delete
        NotesCopied,     // copied, the notes too: the old ones are still to delete
        NotesDeleted,    // the old notes file went once the folder delete was checked
        Done,            // every step taken
        Ended,           // the window told the move ended
    };

    const ResolvedMove &resolved();
    void expect(bool inOrder) const;
    void refuseGuarded();
    void keepPromise();
    Result::Reached reached(const std::exception_ptr &failure) const;
    void moveFolders();
    void moveNotes();
    void deleteOldNotes();
    void deleteOldFolders();
    void end();

    MoveRequest request_;
    std::optional<ResolvedMove> resolved_;
    Services &services_;
    MoveSupport &support_;
    std::unique_ptr<progress::MoveObserver> observer_; // the window; goes when the move ends
    std::optional<Decision> decision_;
    CountedInside countedInside_; // for the progress of renames, as the details counted
    Ledger copies_;
    std::optional<DeletePlan> checkedDelete_; // the folder delete, checked before the notes go
    Stage stage_ = Stage::Ready;
    Way trying_ = Way::Copy; // the way the folders are being moved
    std::string keptNotes_;
};

// What the move `request` would do, as the confirmation's details say it;
// `observer` hears how the look goes, and that it finished, whichever way.
// Changes nothing. Throws Failure, or Cancelled when the observer cancels.
Move::Preview moveDetails(const MoveRequest &request, progress::MoveObserver &observer);

} // namespace platform::move
