#pragma once

// Each code point's simple upper-case mapping, as sorted runs: the code points
// first, first + step, ... last map to themselves plus `delta`.

#include <array>
#include <cstdint>

namespace platform::facts {

struct UpperRun {
    std::uint32_t first;
    std::uint32_t last;
    std::uint8_t step;
    std::int32_t delta;
};

extern const std::array<UpperRun, 194> kUpperRuns;

} // namespace platform::facts
