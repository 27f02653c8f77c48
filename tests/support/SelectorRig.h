/*
 * Puts the selector logic together with fake controls and services, so that a test can drive it
 * without a real window or real drives. The chosen flavour decides the path rules, the default
 * folder and the drives on offer. A change made in the fake controls comes back to the logic
 * through two callbacks, and start() then brings the logic to the state in which a test begins.
 */
#pragma once

#include "CaseName.h"
#include "FakeControls.h"
#include "FakeServices.h"

#include "platform/PathConventions.h"
#include "selector/Selector.h"

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

inline constexpr const char *kWindowsDefault = "C:\\Program Files\\Corvantheline\\Modules\\";
inline constexpr const char *kPosixDefault = "/home/ann/.local/share/Corvantheline/Modules/";

enum class Flavour { Windows, Posix };

inline const platform::SettingKey &settingKey()
{
    return selector::kModuleSetting;
}

// A Selector wired to fake controls and services, under one platform's path
// conventions. On Windows the drives are c: d: e:, on POSIX the volumes
// "/", "/media/usb" and "/mnt/share".
struct SelectorRig {
    explicit SelectorRig(Flavour flavour)
        : conventions(flavour == Flavour::Windows
                          ? platform::makeWindowsConventions(kWindowsDefault)
                          : platform::makePosixConventions(kPosixDefault, {"/", "/media/usb", "/mnt/share"})),
          controls(*conventions), logic(controls, services, services, *conventions)
    {
        if (flavour == Flavour::Windows) {
            controls.drives = {"c:", "d:", "e:"};
            controls.shownDrive = "c:";
        } else {
            controls.drives = {"/", "/media/usb", "/mnt/share"};
            controls.shownDrive = "/";
        }
        // These hold the rig's address, so it must stay where it was built.
        controls.onDirectoryChange = [this] { logic.directoryChanged(); };
        controls.onDriveChange = [this] { logic.driveChanged(); };
    }

    void start()
    {
        logic.load();
        logic.activate();
    }

    // Members are built in this order: controls and logic take references to those above them.
    std::unique_ptr<platform::PathConventions> conventions;
    FakeServices services;
    FakeControls controls;
    selector::Selector logic;
};

} // namespace testing_support
