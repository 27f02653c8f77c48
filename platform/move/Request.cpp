#include "Request.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"

namespace fs = std::filesystem;

namespace platform::folders {

Pattern parsePattern(const std::string &text)
{
    if (text.empty())
        throw Failure("No folder was given to move from", text, "the path is empty");
    const fs::path path = files::toPath(text);
    if (!path.is_absolute())
        throw Failure("The folder to move from is not a full path", text, "a relative path");
    Pattern pattern{path.parent_path(), files::toText(path.filename())};
    if (pattern.wildcard.empty())
        throw Failure("No folders were named to move", text, "nothing follows the folder");
    return pattern;
}

ResolvedMove resolve(const MoveRequest &request)
{
    ResolvedMove resolved;
    resolved.text = request.pattern;
    resolved.pattern = parsePattern(request.pattern);
    resolved.folder = files::toText(resolved.pattern.folder);
    resolved.destination = request.destination;
    if (request.destination.empty())
        throw Failure("No folder was given to move to", request.destination, "the path is empty");
    resolved.target = files::toPath(request.destination);
    if (!resolved.target.is_absolute())
        throw Failure("The folder to move to is not a full path", request.destination, "a relative path");
    resolved.notesFrom = request.notesFrom;
    resolved.notesTo = request.notesTo;
    resolved.notesFromPath = files::toPath(request.notesFrom);
    resolved.notesToPath = files::toPath(request.notesTo);
    return resolved;
}

} // namespace platform::folders
