#pragma once

#include <compare>
#include <string>

namespace platform {

// Where one value lives in the per-user settings store.
struct SettingKey {
    std::string application;
    std::string section;
    std::string key;

    friend auto operator<=>(const SettingKey &, const SettingKey &) = default;
};

} // namespace platform
