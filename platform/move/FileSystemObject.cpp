#include "FileSystemObject.h"

#include "Checks.h"
#include "Copy.h"
#include "Removal.h"
#include "Request.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"

#include <utility>

namespace platform {

FileSystemObject::FileSystemObject(std::unique_ptr<MoveObserver> observer)
    : observer_(observer ? std::move(observer) : std::make_unique<SilentObserver>())
{
}

FileSystemObject::~FileSystemObject() = default;

void FileSystemObject::CopyFolder(const std::string &source, const std::string &destination, bool overwrite)
{
    if (!overwrite)
        throw Failure("A folder copy that keeps files of the same name is not supported", destination,
                      "overwrite is false");
    const folders::ResolvedMove move = folders::resolve({source, destination, {}, {}});
    copiedTo_ = move.target;
    folders::copyFolders(move, *observer_, copies_);
}

void FileSystemObject::DeleteFolder(const std::string &folderSpec, bool force)
{
    if (force)
        throw Failure("A forced folder delete is not supported", folderSpec, "force is true");
    folders::ResolvedMove move;
    move.text = folderSpec;
    move.pattern = folders::parsePattern(folderSpec);
    move.folder = files::toText(move.pattern.folder);
    move.target = copiedTo_;
    // Once the notes file has moved there is no going back: no cancel here.
    folders::announceDelete(*observer_, move.folder);
    folders::DeletePlan plan = folders::checkDelete(move, *observer_, std::move(copies_).seal(), MovePhase::Deleting);
    folders::deleteFolders(plan, *observer_, move.folder);
}

} // namespace platform
