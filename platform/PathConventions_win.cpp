#include "PathConventions.h"

namespace platform {

std::string nativeDefaultModulePath()
{
    return "C:\\Program Files\\Corvantheline\\Modules\\";
}

std::unique_ptr<PathConventions> makeNativeConventions(std::vector<std::string> /*mountPoints*/)
{
    return makeWindowsConventions(nativeDefaultModulePath());
}

} // namespace platform
