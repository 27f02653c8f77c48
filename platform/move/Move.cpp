#include "Move.h"

#include "Checks.h"
#include "Copy.h"
#include "Description.h"
#include "Guarded.h"
#include "Notes.h"
#include "Removal.h"
#include "Renames.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/Digest.h"
#include "platform/os/Look.h"
#include "platform/os/Memory.h"
#include "platform/os/Places.h"
#include "platform/progress/Aside.h"
#include "platform/progress/Pulse.h"

#include <ctime>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

namespace platform::move {

namespace {

// The notes file's name in the move's ledger, below the old folder.
std::string notesName(const ResolvedMove &move)
{
    return facts::toText(move.notesFromPath.lexically_relative(move.pattern.folder));
}

Kind kindOf(const facts::ItemFacts &facts)
{
    return facts.type == facts::ItemType::Link ? Kind::Link : Kind::File;
}

// The description of the move `request`, read into `resolved` unless it was
// already.
Description describeWatched(const MoveRequest &request, std::optional<ResolvedMove> &resolved,
                            progress::MoveObserver &observer)
{
    try {
        progress::MoveProgress shown;
        shown.phase = progress::MovePhase::Preparing;
        shown.folder = request.pattern;
        Description description;
        progress::runAside(observer, shown, [&](const std::function<void()> &tick) {
            if (!resolved)
                resolved = resolve(request);
            description = planDescription(*resolved, tick);
        });
        observer.finished();
        return description;
    } catch (...) {
        observer.finished();
        throw;
    }
}

} // namespace

Move::Preview moveDetails(const MoveRequest &request, progress::MoveObserver &observer)
{
    std::optional<ResolvedMove> resolved;
    Description description = describeWatched(request, resolved, observer);
    return {std::move(description.text), std::move(description.refusal)};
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

void Move::refuseGuarded()
{
    std::vector<os::GuardedFolder> guarded = os::userAndSystemFolders();
    for (os::GuardedFolder &folder : support_.programFolders())
        guarded.push_back(std::move(folder));
    refuseGuardedOrigin(resolved(), guarded);
}

std::optional<Move::Preview> Move::describe()
{
    expect(stage_ == Stage::Ready);
    // A request that names no folder to move from, or one the user's own
    // things are in, is refused before any look.
    try {
        os::requireFolder(resolved().pattern.folder, "The old folder");
        refuseGuarded();
    } catch (const facts::Failure &) {
        return Preview{{}, facts::failureText(std::current_exception())};
    }
    try {
        Description description = describeWatched(request_, resolved_, *observer_);
        if (description.refusal.empty()) {
            decision_ = std::move(description.decision);
            countedInside_ = std::move(description.countedInside);
        }
        return Preview{std::move(description.text), std::move(description.refusal)};
    } catch (const facts::Cancelled &) {
        return std::nullopt;
    } catch (...) {
        // A folder the look could not read may still be renamed whole: the
        // user is asked, and told the look failed.
        return Preview{
            "What the move would do could not be worked out:\n" + facts::failureText(std::current_exception()), {}};
    }
}

// What the user agreed to must still hold at Yes: a notes file saved, or
// taken away, while the question was open changes whether the old folders
// are deleted; a folder locked or mounted meanwhile changes the way.
void Move::keepPromise()
{
    refusing([this] { refuseGuarded(); });
    if (!decision_)
        return; // nothing was described, so nothing was promised
    CopyPlan plan{resolved(), {}};
    progress::tellPreparing(*observer_, plan.move.folder);
    const Decision now = refusing([&] {
        progress::Pulse pulse(*observer_, progress::MovePhase::Preparing, plan.move.folder);
        planItems(plan, Depth::Merges, pulse.ticks());
        return decideWay(plan);
    });
    if (now.how != decision_->how)
        throw facts::Failure("The move would now go otherwise than the details said", resolved().folder, now.how);
}

Move::Result::Reached Move::reached(const std::exception_ptr &failure) const
{
    using Reached = Result::Reached;
    try {
        std::rethrow_exception(failure);
    } catch (const Refused &) {
        return Reached::Nothing;
    } catch (const RenamedAll &) {
        return Reached::FoldersMoved;
    } catch (...) {
    }
    switch (stage_) {
    case Stage::Ready:
        return Reached::Nothing;
    case Stage::Running:
        return trying_ == Way::Rename ? Reached::PartRenamed : Reached::PartCopied;
    case Stage::Renamed:
        return Reached::FoldersMoved;
    case Stage::Copied:
    case Stage::CopiedWithNotes:
    case Stage::NotesCopied:
        return Reached::Copied;
    case Stage::NotesMoved:
    case Stage::NotesDeleted:
    case Stage::Done:
    case Stage::Ended:
        break;
    }
    return Reached::PartDeleted;
}

Move::Result Move::run()
{
    expect(stage_ == Stage::Ready);
    Result result;
    // Held until the move has ended, whichever way.
    std::unique_ptr<MoveLock> turn;
    try {
        turn = support_.lockMove();
    } catch (...) {
        result.ending = Result::Ending::Failed;
        result.failure = facts::failureText(std::current_exception());
        end();
        return result;
    }
    if (turn == nullptr) {
        result.ending = Result::Ending::Busy;
        return result;
    }
    try {
        keepPromise();
    } catch (const facts::Cancelled &) {
        result.ending = Result::Ending::Cancelled;
        end();
        return result;
    } catch (const Refused &) {
        result.ending = Result::Ending::Failed;
        result.failure = facts::failureText(std::current_exception());
        end();
        return result;
    } catch (const facts::Failure &) {
        result.ending = Result::Ending::Changed;
        result.failure = facts::failureText(std::current_exception());
        end();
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
        result.reached = reached(std::current_exception());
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
        refusing([&] { checkMoveNotes(move.notesFrom, move.notesTo); });
    trying_ = Way::Rename;
    if ((!decision_ || decision_->way == Way::Rename) && moveByRenaming(move, *observer_, countedInside_)) {
        stage_ = Stage::Renamed;
        return;
    }
    trying_ = Way::Copy;
    // Notes that lead to a folder travel with the folders, over the new
    // folder's own notes.
    const bool notesWithFolders = leadsToFolder(move.notesFromPath);
    copyFolders(move, *observer_, copies_, [&] {
        if (notesWithFolders)
            keptNotes_ = keepAside(move.notesTo, move.notesFrom, std::time(nullptr));
    });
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
    // recorded, and keeps the original; where the proof is by contents, as
    // bytes that are not the copy's.
    const facts::ItemFacts copy = os::look(move.notesToPath);
    const bool summed = kindOf(before) == Kind::File && copies_.proof().byContents();
    copies_.record(kindOf(before), before.stamp, copy.identity(), summed ? os::digestOf(move.notesToPath) : 0,
                   notesName(move));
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
    const facts::ItemFacts now = os::look(move.notesFromPath);
    const DeletePlan &plan = *checkedDelete_;
    if (now.exists()) {
        const std::span<const Ledger::Copy> records =
            recordsOf(plan, move.notesFromPath, notesName(move), now, kindOf(now));
        if (!unchangedSinceCopy(records.front(), now.stamp, plan.proof))
            throw facts::Failure("A file changed after it was copied, so it was not deleted", move.notesFrom,
                                 "it no longer matches its copy");
        requireOwnCopy(move.notesFromPath, kindOf(now), records, move.notesToPath, plan.proof, ReadBack::Yes);
        requireSameContents(plan, move.notesFromPath, move.notesFromPath, records.front());
    }
    services_.deleteFile(move.notesFrom);
    stage_ = Stage::NotesDeleted;
    // Notes with another name among the modules: deleting this name changed
    // that one's change time, and nothing else of it.
    if (now.type == facts::ItemType::File && now.links > 1 && plan.proof.originalsNumbered)
        acceptOwnDelete(*checkedDelete_, now.identity());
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
