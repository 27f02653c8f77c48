/*
 * Writes counts and sizes in one number style shared by the whole program. countText and sizeText
 * choose the words and units and ask the style held in chosen for the digits. setNumberStyle swaps
 * that pointer, and English stands there until it does.
 */
#include "Numbers.h"

#include <atomic>
#include <cstdio>
#include <iterator>

namespace platform::facts {

namespace {

class English : public NumberStyle {
public:
    std::string whole(std::uint64_t n) const override
    {
        std::string digits = std::to_string(n);
        // Commas go in from the right, so the positions still to come stay valid: 1234567 gets one
        // at 4, then one at 1.
        for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(static_cast<std::size_t>(at), 1, ',');
        return digits;
    }

    std::string fixed(double value, int decimals) const override
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return text;
    }
};

const English kEnglish;
// Read by the move's worker threads too.
std::atomic<const NumberStyle *> chosen{&kEnglish};

const NumberStyle &style()
{
    return *chosen.load(std::memory_order_acquire);
}

} // namespace

void setNumberStyle(const NumberStyle &style)
{
    // The release pairs with the acquire in style(): a thread that sees the new pointer also sees
    // the finished object. Only the address is kept.
    chosen.store(&style, std::memory_order_release);
}

std::string countText(std::uint64_t n)
{
    return style().whole(n);
}

std::string countText(std::uint64_t n, std::string_view one, std::string_view many)
{
    return countText(n) + ' ' + std::string(n == 1 ? one : many);
}

std::string sizeText(std::uintmax_t bytes)
{
    static constexpr const char *kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return countText(bytes, "byte", "bytes");
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    return style().fixed(value, 2) + ' ' + kUnits[unit];
}

} // namespace platform::facts
