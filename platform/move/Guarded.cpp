#include "Guarded.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/Look.h"

#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::move {

namespace {

// `path` and every folder above it, as the disk resolves them.
std::vector<facts::Identity> identitiesUpFrom(const fs::path &path)
{
    std::vector<facts::Identity> chain;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error || resolved.empty())
        return chain;
    for (fs::path at = resolved;; at = at.parent_path()) {
        if (const std::optional<facts::Identity> identity = os::identityAt(at))
            chain.push_back(*identity);
        if (at == at.parent_path() || !at.has_relative_path())
            break;
    }
    return chain;
}

} // namespace

void refuseGuardedOrigin(const ResolvedMove &move, const std::vector<os::GuardedFolder> &guarded)
{
    const std::optional<facts::Identity> origin = os::identityAt(move.pattern.folder);
    if (!origin)
        return; // the move's own checks say the old folder is missing
    for (const os::GuardedFolder &folder : guarded) {
        if (folder.path.empty() || !os::identityAt(folder.path))
            continue;
        const std::vector<facts::Identity> chain = identitiesUpFrom(folder.path);
        for (std::size_t i = 0; i < chain.size(); ++i) {
            if (chain[i] != *origin)
                continue;
            throw facts::Failure(i == 0 ? "The old folder is " + folder.what + ", so nothing was moved"
                                        : "The old folder holds " + folder.what + ", so nothing was moved",
                                 i == 0 ? move.folder : facts::toText(folder.path),
                                 i == 0 ? "it is not a module folder" : "inside the old folder");
        }
    }
}

} // namespace platform::move
