#include "Move.h"

#include "Copy.h"
#include "Description.h"
#include "Notes.h"
#include "Removal.h"
#include "Renames.h"

#include "platform/facts/Failure.h"
#include "platform/os/Look.h"
#include "platform/os/Memory.h"
#include "platform/progress/Aside.h"

#include <ctime>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

namespace platform::move {

namespace {

Kind kindOf(const facts::ItemFacts &facts)
{
    return facts.type == facts::ItemType::Link ? Kind::Link : Kind::File;
}

// The description of the move `request`, read into `resolved` unless it was
// already.
Description describeWatched(const MoveRequest &request, std::optional<ResolvedMove> &resolved,
                            progress::MoveObserver &observer, const facts::SizeFormat &formatSize)
{
    try {
        progress::MoveProgress shown;
        shown.phase = progress::MovePhase::Preparing;
        shown.folder = request.pattern;
        Description description;
        progress::runAside(observer, shown, [&](const std::function<void()> &tick) {
            if (!resolved)
                resolved = resolve(request);
            description = planDescription(*resolved, formatSize, tick);
        });
        observer.finished();
        return description;
    } catch (...) {
        observer.finished();
        throw;
    }
}

} // namespace

std::string moveDetails(const MoveRequest &request, progress::MoveObserver &observer,
                        const facts::SizeFormat &formatSize)
{
    std::optional<ResolvedMove> resolved;
    return describeWatched(request, resolved, observer, formatSize).text;
}

Move::Move(MoveRequest request, Services &services, MoveSupport &support)
    : request_(std::move(request)), services_(services), support_(support), observer_(support.watchMove())
{
    if (!observer_)
        observer_ = std::make_unique<progress::SilentObserver>();
}

Move::~Move()
{
    if (stage_ != Stage::Ended)
        os::returnFreedMemory();
}

const ResolvedMove &Move::resolved()
{
    if (!resolved_)
        resolved_ = resolve(request_);
    return *resolved_;
}

void Move::expect(bool inOrder) const
{
    if (!inOrder)
        throw std::logic_error("A step of the move was taken out of its order");
}

std::optional<std::string> Move::describe()
{
    expect(stage_ == Stage::Ready);
    try {
        Description description = describeWatched(request_, resolved_, *observer_,
                                                  [this](std::uintmax_t bytes) { return support_.formatSize(bytes); });
        decision_ = std::move(description.decision);
        return std::move(description.text);
    } catch (const facts::Cancelled &) {
        return std::nullopt;
    } catch (...) {
        return "What the move would do could not be worked out:\n" + facts::failureText(std::current_exception());
    }
}

Move::Result Move::run()
{
    expect(stage_ == Stage::Ready);
    Result result;
    // Held until the move has ended, whichever way.
    const std::unique_ptr<MoveLock> turn = support_.lockMove();
    if (turn == nullptr) {
        result.ending = Result::Ending::Busy;
        return result;
    }
    stage_ = Stage::Running;
    try {
        moveFolders();
        moveNotes();
        deleteOldNotes();
        deleteOldFolders();
    } catch (const facts::Cancelled &) {
        result.ending = Result::Ending::Cancelled;
    } catch (...) {
        result.ending = Result::Ending::Failed;
        result.failure = facts::failureText(std::current_exception());
    }
    result.keptNotes = keptNotes_;
    result.notesDeleted = stage_ == Stage::NotesDeleted;
    end();
    return result;
}

void Move::moveFolders()
{
    expect(stage_ == Stage::Running);
    const ResolvedMove &move = resolved();
    // A move the look found copying stays so; one found renaming is looked at
    // again, and may copy after all (moveByRenaming lists why).
    // Notes that could not follow a rename are refused before any folder
    // moves, whatever the run then finds.
    if (decision_ && decision_->way == Way::Rename && notesFollowByRenaming(move))
        checkMoveNotes(move.notesFrom, move.notesTo);
    if ((!decision_ || decision_->way == Way::Rename) && moveByRenaming(move, *observer_)) {
        stage_ = Stage::Renamed;
        return;
    }
    // Notes that lead to a folder travel with the folders, over the new
    // folder's own notes.
    const bool notesWithFolders = leadsToFolder(move.notesFromPath);
    if (notesWithFolders)
        keptNotes_ = keepAside(move.notesTo, move.notesFrom, std::time(nullptr));
    copyFolders(move, *observer_, copies_);
    stage_ = notesWithFolders ? Stage::CopiedWithNotes : Stage::Copied;
}

void Move::moveNotes()
{
    const ResolvedMove &move = resolved();
    // The new folder's own notes are kept only once the moved ones are about
    // to replace them: a move refused or stopped before leaves the new folder
    // as it was.
    if (stage_ == Stage::Renamed) {
        keptNotes_ = keepAside(move.notesTo, move.notesFrom, std::time(nullptr));
        move::moveNotes(move.notesFrom, move.notesTo);
        stage_ = Stage::NotesMoved;
        return;
    }
    expect(stage_ == Stage::Copied || stage_ == Stage::CopiedWithNotes);
    if (stage_ == Stage::Copied && fileOrLinkAt(move.notesFromPath))
        keptNotes_ = keepAside(move.notesTo, move.notesFrom, std::time(nullptr));
    const facts::ItemFacts before = os::look(move.notesFromPath);
    services_.copyFile(move.notesFrom, move.notesTo);
    // A change during the copy shows as a stamp that is not the one
    // recorded, and keeps the original.
    const facts::ItemFacts copy = os::look(move.notesToPath);
    copies_.record(kindOf(before), before.stamp, copy.identity());
    stage_ = Stage::NotesCopied;
}

void Move::deleteOldNotes()
{
    if (stage_ == Stage::NotesMoved)
        return;
    expect(stage_ == Stage::NotesCopied);
    const ResolvedMove &move = resolved();
    // Every refusal of the folder delete comes before the notes file goes;
    // nothing is deleted yet, so this look can still be cancelled.
    checkedDelete_.emplace(checkDelete(move, *observer_, std::move(copies_).seal(), progress::MovePhase::Preparing));
    // A file that went meanwhile is reported by the delete itself.
    if (const facts::ItemFacts now = os::look(move.notesFromPath); now.exists()) {
        const std::span<const Ledger::Copy> records = checkedDelete_->copies.find(now.identity());
        if (records.empty() || records.front().original != now.stamp)
            throw facts::Failure("A file changed after it was copied, so it was not deleted", move.notesFrom,
                                 "it no longer matches its copy");
        requireOwnCopy(move.notesFromPath, kindOf(now), records, move.notesToPath);
    }
    services_.deleteFile(move.notesFrom);
    stage_ = Stage::NotesDeleted;
}

void Move::deleteOldFolders()
{
    if (stage_ == Stage::NotesDeleted) {
        const ResolvedMove &move = resolved();
        // Once the notes file has moved there is no going back: no cancel here.
        announceDelete(*observer_, move.folder);
        deleteFolders(*checkedDelete_, *observer_, move.folder);
    } else {
        expect(stage_ == Stage::NotesMoved);
    }
    stage_ = Stage::Done;
}

void Move::end()
{
    observer_->finished();
    observer_.reset();
    checkedDelete_.reset();
    copies_ = {};
    stage_ = Stage::Ended;
    os::returnFreedMemory();
}

} // namespace platform::move
