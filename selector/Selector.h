#pragma once

#include "platform/SettingKey.h"

#include <string>

namespace platform {
class PathConventions;
class MoveSupport;
class Services;
} // namespace platform

namespace selector {

class Controls;

struct SelectorState {
    std::string ChosenPath;
    std::string OriginPath;
    bool OriginExists = false;
};

// Where the companion reads its module folder from.
inline const platform::SettingKey kModuleSetting{"Corvantheline", "Module_Path", "ModulePAth"};

inline constexpr int kHelpContext = 2000;

// The module-folder logic: every event of the window, working on the state
// through the controls and the run-time services.
class Selector {
public:
    Selector(Controls &controls, platform::Services &services, platform::MoveSupport &moves,
             const platform::PathConventions &conventions);

    // Window events.
    void load();
    void activate();
    void driveChanged();
    void directoryChanged();
    void update();
    void restoreDefault();

    // Moves the modules from OriginPath to ChosenPath, after asking.
    void CCcopy();

    const SelectorState &state() const { return state_; }

    static std::string startupNotice();

private:
    std::string hintText() const;

    Controls &controls_;
    platform::Services &services_;
    platform::MoveSupport &moves_;
    const platform::PathConventions &conventions_;
    SelectorState state_;
};

} // namespace selector
