/*
 * Answers traits queries through a replacement lookup when one is set, passing it the path
 * unchanged; otherwise the native lookup gets the path's nearest existing folder.
 */
#include "platform/os/Look.h"
#include "platform/os/Native.h"
#include "platform/os/Volumes.h"

#include <atomic>

namespace platform::os {

namespace {

std::atomic<TraitsLookup> replacement{nullptr};

} // namespace

VolumeTraits traitsOf(const std::filesystem::path &path)
{
    if (const TraitsLookup lookup = replacement.load())
        return lookup(path);
    return native::volumeTraits(nearestExisting(path));
}

void replaceTraitsLookup(TraitsLookup lookup)
{
    replacement.store(lookup);
}

} // namespace platform::os
