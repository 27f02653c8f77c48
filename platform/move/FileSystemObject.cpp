/*
 * Turns two wildcard calls into the move's own copy and delete steps. CopyFolder fills the ledger
 * and notes the target; DeleteFolder hands both to the check that runs before anything is deleted,
 * so it has records to go by only after a copy on the same object.
 */
#include "FileSystemObject.h"

#include "Checks.h"
#include "Copy.h"
#include "Removal.h"
#include "Request.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"

#include <utility>

namespace platform::move {

FileSystemObject::FileSystemObject(std::unique_ptr<progress::MoveObserver> observer)
    : observer_(observer ? std::move(observer) : std::make_unique<progress::SilentObserver>())
{
}

FileSystemObject::~FileSystemObject() = default;

void FileSystemObject::CopyFolder(const std::string &source, const std::string &destination, bool overwrite)
{
    if (!overwrite)
        throw facts::Failure("A folder copy that keeps files of the same name is not supported", destination,
                             "overwrite is false");
    const ResolvedMove move = resolve({source, destination, {}, {}});
    // Set before the copy starts, so it names the target even when copyFolders throws partway with
    // some items already recorded.
    copiedTo_ = move.target;
    copyFolders(move, *observer_, copies_);
}

void FileSystemObject::DeleteFolder(const std::string &folderSpec, bool force)
{
    if (force)
        throw facts::Failure("A forced folder delete is not supported", folderSpec, "force is true");
    ResolvedMove move;
    move.text = folderSpec;
    move.pattern = parsePattern(folderSpec);
    move.folder = facts::toText(move.pattern.folder);
    move.target = copiedTo_;
    // Once the notes file has moved there is no going back: no cancel here.
    announceDelete(*observer_, move.folder);
    // Sealing empties copies_ before checkDelete decides, so a retry after a refusal finds no
    // records.
    DeletePlan plan = checkDelete(move, *observer_, std::move(copies_).seal(), progress::MovePhase::Deleting);
    deleteFolders(plan, *observer_, move.folder);
}

} // namespace platform::move
