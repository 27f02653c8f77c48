/*
 * Stops a move whose old folder is, or contains, a folder that must not be emptied. It climbs from
 * each guarded folder towards the root and compares identities on disk with the old folder's, so
 * the path texts need not match.
 */
#include "Guarded.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/Look.h"

#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::move {

std::vector<fs::path> lineageOf(const fs::path &path)
{
    std::vector<fs::path> chain;
    std::error_code error;
    // A spelling that cannot be worked out comes back empty and is skipped. With /home a link to
    // /data/home, the path /home/a gives /home/a, /home, / and then /data/home/a, /data/home,
    // /data, /.
    for (const fs::path &start : {fs::absolute(path, error).lexically_normal(), fs::weakly_canonical(path, error)}) {
        if (start.empty())
            continue;
        for (fs::path at = start;; at = at.parent_path()) {
            chain.push_back(at);
            if (at == at.parent_path() || at.empty() || !at.has_relative_path())
                break;
        }
    }
    return chain;
}

namespace {

// The identities of `path` and every folder above it, the first `path`'s.
std::vector<facts::Identity> identitiesUpFrom(const fs::path &path)
{
    std::vector<facts::Identity> chain;
    for (const fs::path &at : lineageOf(path))
        if (const std::optional<facts::Identity> identity = os::identityAt(at))
            chain.push_back(*identity);
    return chain;
}

} // namespace

void refuseGuardedOrigin(const ResolvedMove &move, const std::vector<os::GuardedFolder> &guarded)
{
    const std::optional<facts::Identity> origin = os::identityAt(move.pattern.folder);
    if (!origin)
        return; // the move's own checks say the old folder is missing
    for (const os::GuardedFolder &folder : guarded) {
        const std::optional<facts::Identity> itself = folder.path.empty() ? std::nullopt : os::identityAt(folder.path);
        if (!itself)
            continue;
        for (const facts::Identity &above : identitiesUpFrom(folder.path)) {
            if (above != *origin)
                continue;
            // A match on the guarded folder's own identity means the old folder is that folder; a
            // match higher up means it holds it. With /home/a guarded, an old folder /home is
            // refused as holding it.
            const bool is = above == *itself;
            throw facts::Failure(is ? "The old folder is " + folder.what + ", so nothing was moved"
                                    : "The old folder holds " + folder.what + ", so nothing was moved",
                                 is ? move.folder : facts::toText(folder.path),
                                 is ? "it is not a module folder" : "inside the old folder");
        }
    }
}

} // namespace platform::move
