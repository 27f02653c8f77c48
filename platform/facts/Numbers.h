#pragma once

// Numbers as the user reads them, everywhere the program writes one: in the
// move's details, its progress and its messages. The digits and separators
// are the user's locale's; the words ("file", "KiB") are the program's own
// English.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::facts {

// How a locale writes digits: grouped whole numbers, and fixed decimals.
class NumberStyle {
public:
    NumberStyle() = default;
    NumberStyle(const NumberStyle &) = delete;
    NumberStyle &operator=(const NumberStyle &) = delete;
    virtual ~NumberStyle() = default;
    // 18002: "18,002" in English, "18.002" in German.
    virtual std::string whole(std::uint64_t n) const = 0;
    // 70.3125 to two places: "70.31" in English, "70,31" in German.
    virtual std::string fixed(double value, int decimals) const = 0;
};

// Every number from now on is written in `style`, which lives as long as the
// program; until then, in English ("18,002", "70.31").
void setNumberStyle(const NumberStyle &style);

// "18,002".
std::string countText(std::uint64_t n);
// "1 file", "18,002 files": `one` for exactly one, else `many`.
std::string countText(std::uint64_t n, std::string_view one, std::string_view many);
// "1 byte", "1,023 bytes", "1.50 KiB", "282.29 MiB": powers of 1024.
std::string sizeText(std::uintmax_t bytes);

} // namespace platform::facts
