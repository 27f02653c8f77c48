#pragma once

#include "SelectorRig.h"
#include "TempTree.h"

#include "platform/FileOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

// The path conventions of the system the tests run on.
inline constexpr Flavour kNativeFlavour =
    std::filesystem::path::preferred_separator == '\\' ? Flavour::Windows : Flavour::Posix;

// One move of the modules on real folders: a temporary folder holding the old
// module folder `origin` and the new folder `destination` (either may be
// pointed elsewhere before the program starts), the old folder's files as they
// were before the move, and the program under the system's own conventions.
class MoveFixture : public ::testing::Test {
protected:
    explicit MoveFixture(const std::string &originName = "old", const std::string &destinationName = "new")
        : origin(temp / originName), destination(temp / destinationName)
    {
    }

    // `path` the way the program writes a folder: UTF-8, separator at the end.
    static std::string folderText(const fs::path &path)
    {
        return platform::files::toText(path) + (kNativeFlavour == Flavour::Windows ? "\\" : "/");
    }

    void rememberOrigin() { before = snapshot(origin); }

    // Remembers the old folder, starts the program with it as the module
    // folder and types `typed` as the new folder, ready for Update.
    void startProgram(const std::string &typed)
    {
        rememberOrigin();
        const std::string folder = platform::files::toText(origin);
        rig.services.settings[settingKey()] = folderText(origin);
        rig.controls.folders = {folder};
        if (kNativeFlavour == Flavour::Windows) {
            rig.controls.drives = {"c:", "d:", "e:", "z:"};
            std::string drive = folder.substr(0, 2);
            std::transform(drive.begin(), drive.end(), drive.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            rig.controls.shownDrive = drive;
        }
        rig.start();
        rig.services.boxes.clear();
        rig.controls.txt = typed;
    }
    void startProgram() { startProgram(folderText(destination)); }

    // Update, answered Yes twice (move, and are you sure).
    void moveConfirmed()
    {
        rig.services.answers = {platform::Answer::Yes, platform::Answer::Yes};
        rig.logic.update();
    }

    const ShownBox &lastBox() const { return rig.services.boxes.back(); }

    TempDir temp;
    fs::path origin;
    fs::path destination;
    std::map<std::string, std::string> before;
    SelectorRig rig{kNativeFlavour};
};

} // namespace testing_support
