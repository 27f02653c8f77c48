#include "PathConventions.h"

namespace platform {

std::string nativeDefaultModulePath()
{
    return "C:\\Program Files\\Corvantheline\\Modules\\";
}

// Drive letters need no list of mount points; the POSIX side takes it by value to keep it.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::unique_ptr<PathConventions> makeNativeConventions(std::vector<std::string> /*mountPoints*/)
{
    return makeWindowsConventions(nativeDefaultModulePath());
}

} // namespace platform
