#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::facts {

// "1 byte", "12 bytes", "1.50 KiB", "282.29 MiB": a size written as the run
// time writes it in English, for text made without it.
std::string plainSize(std::uintmax_t bytes);

using SizeFormat = std::function<std::string(std::uintmax_t)>;

} // namespace platform::facts
