#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// How many bytes, for the user, in the locale's own numbers: "1 byte",
// "1,023 bytes", "1.00 KiB", "282.29 MiB". Every size the program shows is
// written this way.
QString sizeText(std::uintmax_t bytes);

} // namespace platform
