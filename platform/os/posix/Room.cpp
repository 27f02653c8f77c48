#include "platform/os/Room.h"

#include <cerrno>
#include <system_error>

#include <sys/statvfs.h>

namespace platform::os {

Room roomAt(const std::filesystem::path &path, std::error_code &error)
{
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        error.assign(errno, std::generic_category());
        return {};
    }
    // A volume that tells no size at all (fusefat, say) cannot tell its room.
    if (info.f_blocks == 0) {
        error = std::make_error_code(std::errc::not_supported);
        return {};
    }
    error.clear();
    Room room;
    const std::uintmax_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    room.freeBytes = static_cast<std::uintmax_t>(info.f_bavail) * unit;
    room.unit = unit;
    // A volume that makes its entries as it needs them (btrfs, say) tells 0 of them.
    if (info.f_files != 0)
        room.freeEntries = static_cast<std::uintmax_t>(info.f_favail);
    return room;
}

} // namespace platform::os
