#include "Move.h"

#include "Description.h"
#include "Ledger.h"
#include "Notes.h"
#include "Plan.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/Look.h"
#include "platform/os/Memory.h"
#include "platform/progress/Aside.h"
#include "platform/progress/Pulse.h"

#include <ctime>
#include <exception>
#include <utility>

namespace platform {

namespace {

folders::Kind kindOf(const files::ItemFacts &facts)
{
    return facts.type == files::ItemType::Link ? folders::Kind::Link : folders::Kind::File;
}

} // namespace

Move::Move(folders::MoveRequest request, Services &services, MoveSupport &support)
    : request_(std::move(request)), services_(services), support_(support),
      folders_(std::make_unique<FileSystemObject>(support.watchMove()))
{
}

Move::~Move()
{
    finish();
}

void Move::finish()
{
    if (finished_)
        return;
    finished_ = true;
    // The look before the question has told the window already.
    if (started_)
        folders_->observer().finished();
    folders_.reset();
    files::returnFreedMemory();
}

template <class Step>
void Move::step(const Step &work)
{
    try {
        work();
    } catch (...) {
        finish();
        throw;
    }
}

namespace {

folders::Description describeWatched(const folders::MoveRequest &request, CopyObserver &observer,
                                     const SizeFormat &formatSize)
{
    try {
        CopyProgress shown;
        shown.phase = MovePhase::Preparing;
        shown.folder = request.pattern;
        folders::Description description;
        runAside(observer, shown, [&](const std::function<void()> &tick) {
            description = folders::describeMove(request, formatSize, tick);
        });
        observer.finished();
        return description;
    } catch (...) {
        observer.finished();
        throw;
    }
}

} // namespace

std::string describeMove(const folders::MoveRequest &request, CopyObserver &observer, const SizeFormat &formatSize)
{
    return describeWatched(request, observer, formatSize).text;
}

std::optional<std::string> Move::describe()
{
    try {
        folders::Description description = describeWatched(
            request_, folders_->observer(), [this](std::uintmax_t bytes) { return support_.formatSize(bytes); });
        decision_ = std::move(description.decision);
        return std::move(description.text);
    } catch (const Cancelled &) {
        return std::nullopt;
    } catch (...) {
        return "What the move would do could not be worked out:\n" + platform::describe(std::current_exception());
    }
}

void Move::decide()
{
    if (decision_)
        return;
    folders::CopyPlan plan = folders::copyRequest(request_.pattern, request_.destination, true);
    Pulse pulse(folders_->observer(), MovePhase::Preparing, request_.pattern);
    folders::planItems(plan, folders::Depth::Merges, pulse.ticks());
    decision_ = folders::decideWay(request_, plan);
}

void Move::copyFolders()
{
    started_ = true;
    step([this] {
        decide();
        // Notes that became a link to a folder while the question was open
        // move with the folders, which only the copy keeps from replacing the
        // new folder's own.
        if (decision_->way == folders::Way::Rename && folders::notesFollowByRenaming(request_)) {
            // Notes that could not follow are refused before any folder moves.
            folders::checkMoveNotes(request_.notesFrom, request_.notesTo);
            // False when the first rename finds the two folders on different
            // volumes after all: then they are copied.
            renamed_ = folders_->MoveFolder(request_.pattern, request_.destination);
            if (renamed_)
                return;
        }
        // Notes that lead to a folder travel with the folders, over the new
        // folder's own notes.
        notesAreAFolder_ = folders_->LeadsToFolder(request_.notesFrom);
        if (notesAreAFolder_)
            keptNotes_ = folders::keepAside(request_.notesTo, request_.notesFrom, std::time(nullptr));
        folders_->CopyFolder(request_.pattern, request_.destination, true);
    });
}

void Move::copyNotes()
{
    step([this] {
        // The new folder's own notes are kept only once the moved ones are
        // about to replace them: a move refused or stopped before leaves the
        // new folder as it was.
        if (renamed_) {
            keptNotes_ = folders::keepAside(request_.notesTo, request_.notesFrom, std::time(nullptr));
            folders_->MoveFile(request_.notesFrom, request_.notesTo);
            return;
        }
        if (!notesAreAFolder_ && folders_->FileExists(request_.notesFrom))
            keptNotes_ = folders::keepAside(request_.notesTo, request_.notesFrom, std::time(nullptr));
        const files::ItemFacts before = files::look(files::toPath(request_.notesFrom));
        services_.copyFile(request_.notesFrom, request_.notesTo);
        // A change during the copy shows as a stamp that is not the one
        // recorded, and keeps the original.
        const files::ItemFacts copy = files::look(files::toPath(request_.notesTo));
        folders_->ledger().record(kindOf(before), before.stamp, copy.identity());
    });
}

void Move::deleteNotes()
{
    step([this] {
        if (renamed_)
            return;
        // Every refusal of the folder delete comes before the notes file goes.
        folders_->CheckDelete(request_.pattern, false);
        // A file that went meanwhile is reported by the delete itself.
        if (const files::ItemFacts now = files::look(files::toPath(request_.notesFrom)); now.exists()) {
            const std::span<const folders::Ledger::Copy> records = folders_->ledger().find(now.identity());
            if (records.empty() || records.front().original != now.stamp)
                throw Failure("A file changed after it was copied, so it was not deleted", request_.notesFrom,
                              "it no longer matches its copy");
            folders::requireOwnCopy(files::toPath(request_.notesFrom), kindOf(now), records,
                                    files::toPath(request_.notesTo));
        }
        services_.deleteFile(request_.notesFrom);
        notesDeleted_ = true;
    });
}

void Move::deleteFolders()
{
    step([this] {
        if (!renamed_)
            folders_->DeleteFolder(request_.pattern, false);
    });
    finish();
}

} // namespace platform
