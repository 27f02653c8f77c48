#include "platform/os/Room.h"

#include <array>
#include <string>

#include <windows.h>

namespace platform::os {

Room roomAt(const std::filesystem::path &path, std::error_code &error)
{
    Room room;
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr) == 0) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return room;
    }
    error.clear();
    room.freeBytes = available.QuadPart;
    // The cluster size is told for the volume's root only. NTFS, FAT and
    // exFAT set no limit on entries a copy could meet before the room.
    std::array<wchar_t, MAX_PATH + 1> root{};
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())) != 0 &&
        GetDiskFreeSpaceW(root.data(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) != 0)
        room.unit = static_cast<std::uintmax_t>(sectorsPerCluster) * bytesPerSector;
    return room;
}

} // namespace platform::os
