/*
 * Tells which mounts lie inside a folder and whether the permissions of a folder let this process
 * remove its entries. Linux reads its mount list and its capabilities from the kernel; other
 * systems report no mounts and go by the root user alone. mayRemoveEntries covers the folder's
 * access rights and stickyAllowsRemoving the sticky bit, so neither answer is enough by itself.
 */
#include "platform/os/Access.h"
#include "platform/facts/PathText.h"
#include "platform/os/CheckedTree.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace fs = std::filesystem;

namespace platform::os {

namespace {

#ifdef __linux__
// Whether this process may delete what others own from sticky folders.
bool mayOverrideOwners()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of this call fills two 32-bit halves, so an array of one would be overrun.
    // CAP_FOWNER is in the first.
    std::array<__user_cap_data_struct, 2> capabilities{};
    if (::syscall(SYS_capget, &header, capabilities.data()) != 0)
        return ::geteuid() == 0;
    return (capabilities[0].effective & (1U << CAP_FOWNER)) != 0;
}

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and
// backslash as three octal digits after a backslash.
std::string unescapeMountPoint(const std::string &text)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
            // For example, "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            plain.push_back(
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

// Every mount point of this process's view, in full.
std::vector<fs::path> allMountPoints()
{
    std::vector<fs::path> points;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id;
        std::string parent;
        std::string device;
        std::string root; // within its own file system
        std::string point;
        // Splitting comes before unescaping, or a mount point with a space in it would be cut
        // short.
        if (fields >> id >> parent >> device >> root >> point)
            points.emplace_back(unescapeMountPoint(point));
    }
    return points;
}
#else
bool mayOverrideOwners()
{
    return ::geteuid() == 0;
}

std::vector<fs::path> allMountPoints()
{
    return {};
}
#endif

} // namespace

std::vector<fs::path> mountPointsInside(const fs::path &folder)
{
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    std::vector<fs::path> inside;
    if (error)
        return inside;
    for (const fs::path &point : allMountPoints()) {
        // Compared by text alone, without touching the mounts. With `real` as /a, the point /a/b
        // gives "b" and is kept, /a gives "." and /c gives "../c".
        const fs::path relative = point.lexically_relative(real);
        if (!relative.empty() && relative != "." && *relative.begin() != "..")
            inside.push_back(folder / relative);
    }
    return inside;
}

bool mayRemoveEntries(const fs::path &folder)
{
    // Removing an entry takes both write and search permission, tested here for the effective user
    // rather than the real one.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool stickyAllowsRemoving(const facts::ItemFacts &folder, const facts::ItemFacts &entry)
{
    const uid_t me = ::geteuid();
    return !folder.sticky || entry.owner == me || folder.owner == me || mayOverrideOwners();
}

std::optional<fs::path> heldOpenAt(const fs::path &)
{
    return std::nullopt;
}

} // namespace platform::os
