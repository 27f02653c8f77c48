/*
 * Reads the texts of a move request into paths, refusing empty or relative ones before any other
 * work is done with them. resolve runs parsePattern first, so a bad pattern is reported ahead of a
 * bad destination.
 */
#include "Request.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"

namespace fs = std::filesystem;

namespace platform::move {

Pattern parsePattern(const std::string &text)
{
    if (text.empty())
        throw facts::Failure("No folder was given to move from", text, "the path is empty");
    const fs::path path = facts::toPath(text);
    if (!path.is_absolute())
        throw facts::Failure("The folder to move from is not a full path", text, "a relative path");
    Pattern pattern{path.parent_path(), facts::toText(path.filename())};
    if (pattern.wildcard.empty())
        throw facts::Failure("No folders were named to move", text, "nothing follows the folder");
    return pattern;
}

ResolvedMove resolve(const MoveRequest &request)
{
    ResolvedMove resolved;
    resolved.text = request.pattern;
    resolved.pattern = parsePattern(request.pattern);
    resolved.folder = facts::toText(resolved.pattern.folder);
    resolved.destination = request.destination;
    if (request.destination.empty())
        throw facts::Failure("No folder was given to move to", request.destination, "the path is empty");
    resolved.target = facts::toPath(request.destination);
    if (!resolved.target.is_absolute())
        throw facts::Failure("The folder to move to is not a full path", request.destination, "a relative path");
    // The notes paths are taken as given: unlike the two folders, they are not tested for being
    // empty or relative.
    resolved.notesFrom = request.notesFrom;
    resolved.notesTo = request.notesTo;
    resolved.notesFromPath = facts::toPath(request.notesFrom);
    resolved.notesToPath = facts::toPath(request.notesTo);
    return resolved;
}

} // namespace platform::move
