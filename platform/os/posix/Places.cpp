/*
 * Lists the folders to guard, each with a phrase that describes it: the user's home from the
 * environment and from the account database, then a fixed set of system folders.
 */
#include "platform/os/Places.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace platform::os {

std::vector<GuardedFolder> userAndSystemFolders()
{
    std::vector<GuardedFolder> folders;
    // HOME may be set elsewhere than the account's home: both are the user's.
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        folders.push_back({home, "your home folder"});
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    // A missing account also returns 0, but with `found` null. The strings of the entry lie in
    // `buffer`, which must outlive their use.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        folders.push_back({found->pw_dir, "your home folder"});
    constexpr std::array kSystem{"/usr", "/etc", "/bin", "/sbin", "/lib", "/boot", "/var", "/dev", "/proc", "/sys"};
    for (const char *system : kSystem)
        folders.push_back({system, "the system folder " + std::string(system)});
    return folders;
}

} // namespace platform::os
