#pragma once

// How a move tells the window where it is, and hears a Cancel.

#include <chrono>
#include <cstdint>
#include <string>

namespace platform::progress {

// Where a move is. The look, the copy and the flush can be cancelled; once
// the first old item is deleted or renamed nothing can be undone, so they
// cannot.
enum class MovePhase { Preparing, Copying, Flushing, Deleting, Renaming };

// How far the phase has got, in the counts of Counts.h: files and folders
// copied, deleted, or moved by renaming (a folder renamed whole moves what it
// holds). A total of nothing counts nothing yet.
struct MoveProgress {
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::uintmax_t bytesDone = 0;
    std::uintmax_t bytesTotal = 0;
    std::string folder; // the folder being worked on
    MovePhase phase = MovePhase::Copying;
    std::uint64_t foldersDone = 0;
    std::uint64_t foldersTotal = 0;
};

// Told how a move goes, from its first look at the old folder to its end;
// told as well while the move's description is worked out. Always called
// from the thread that started the move.
class MoveObserver {
public:
    MoveObserver() = default;
    MoveObserver(const MoveObserver &) = delete;
    MoveObserver &operator=(const MoveObserver &) = delete;
    virtual ~MoveObserver() = default;
    // Returning false cancels the look, the copy or the flush; in the later
    // phases the answer is ignored.
    virtual bool progress(const MoveProgress &progress) = 0;
    // The move, or the description, has ended: completed, failed or
    // cancelled. A move may follow a description.
    virtual void finished() {}
    // How often a long look at the folders, which has no count to show,
    // reports while it goes on.
    virtual std::chrono::milliseconds pace() const { return std::chrono::milliseconds(20); }
};

// For a move nobody watches.
class SilentObserver : public MoveObserver {
public:
    bool progress(const MoveProgress &) override { return true; }
};

} // namespace platform::progress
