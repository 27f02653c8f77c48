#pragma once

#include <compare>
#include <string>

namespace platform {

// Where one value lives in the per-user settings store.
struct SettingKey {
    std::string application;
    std::string section;
    std::string key;

    // clang-tidy 14 takes the 0 of the comparisons this makes for a null pointer.
    friend auto operator<=>(const SettingKey &, const SettingKey &) = default; // NOLINT(modernize-use-nullptr)
};

} // namespace platform
