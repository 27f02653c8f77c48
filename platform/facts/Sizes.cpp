/*
 * Divides a byte count by 1024 until it is below 1024 or the units run out, then prints it with
 * its unit.
 */
#include "Sizes.h"

#include <cstdio>
#include <iterator>

namespace platform::facts {

std::string plainSize(std::uintmax_t bytes)
{
    static constexpr const char *kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    // The singular needs its own case, as the table holds only "bytes".
    if (bytes == 1)
        return "1 byte";
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.2f %s", value, kUnits[unit]);
    return text;
}

} // namespace platform::facts
