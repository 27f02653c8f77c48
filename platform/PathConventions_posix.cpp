/*
 * Works out the default module folder from the environment and hands it, with the mount points, to
 * the POSIX conventions.
 */
#include "PathConventions.h"

#include <cstdlib>

namespace platform {

std::string nativeDefaultModulePath()
{
    std::string data;
    // An unset, empty or relative value falls back to HOME, so "data/x" is ignored.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        data = xdg;
    } else {
        const char *home = std::getenv("HOME");
        data = std::string(home != nullptr ? home : "") + "/.local/share";
    }
    while (data.size() > 1 && data.back() == '/')
        data.pop_back();
    return data + "/Corvantheline/Modules/";
}

std::unique_ptr<PathConventions> makeNativeConventions(std::vector<std::string> mountPoints)
{
    return makePosixConventions(nativeDefaultModulePath(), std::move(mountPoints));
}

} // namespace platform
