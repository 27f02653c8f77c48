#pragma once

#include "SelectorRig.h"
#include "TempTree.h"

#include "platform/FileOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>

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

enum class Way { Rename, Copy };

// A move whose new folder lies beside the old one, on the same file system, so
// the move renames; or on another file system, so it copies and then deletes.
class MoveBothWays : public MoveFixture, public ::testing::WithParamInterface<Way> {
protected:
    void SetUp() override
    {
        if (GetParam() == Way::Copy) {
            if (elsewhere == nullptr)
                GTEST_SKIP() << "no second file system here for the new folder, so the copy is not tested";
            destination = elsewhere->path() / "new";
        }
    }

    // Where new folders go: beside the old folder, or on the other file system.
    fs::path newPlace() const { return GetParam() == Way::Copy ? elsewhere->path() : temp.path(); }
    bool renames() const { return GetParam() == Way::Rename; }

    std::unique_ptr<TempDir> elsewhere = otherFileSystemTemp();
};

// A move whose new folder lies on another file system than the old one, so it
// copies and then deletes; skipped where there is no second file system.
class CopyingMove : public MoveFixture {
protected:
    void SetUp() override
    {
        if (elsewhere == nullptr)
            GTEST_SKIP() << "no second file system here for the new folder, so the copy is not tested";
        destination = elsewhere->path() / "new";
    }

    std::unique_ptr<TempDir> elsewhere = otherFileSystemTemp();
};

inline std::string wayName(const ::testing::TestParamInfo<Way> &info)
{
    return info.param == Way::Rename ? "rename" : "copy";
}

// A table of cases, each run both ways: with the new folder beside the old
// one, so the move renames, and on another file system, so it copies.
template <class Case>
class EitherWay : public MoveFixture, public ::testing::WithParamInterface<std::tuple<Case, Way>> {
protected:
    void SetUp() override
    {
        if (way() != Way::Copy)
            return;
        elsewhere = otherFileSystemTemp();
        if (elsewhere == nullptr)
            GTEST_SKIP() << "no second file system here for the new folder, so the copy is not tested";
        destination = elsewhere->path() / "new";
    }

    const Case &param() const { return std::get<0>(this->GetParam()); }
    Way way() const { return std::get<1>(this->GetParam()); }

    std::unique_ptr<TempDir> elsewhere;
};

// Names a case of EitherWay after its case's `name` and the way.
struct CaseAndWayName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<std::tuple<Case, Way>> &info) const
    {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Way::Rename ? "_rename" : "_copy");
    }
};

// Each case of `cases`, both ways.
template <class... Case>
auto eachBothWays(const Case &...cases)
{
    return ::testing::Combine(::testing::Values(cases...), ::testing::Values(Way::Rename, Way::Copy));
}

// The same file, not a copy of it: what a rename leaves.
inline bool sameFile(const fs::path &path, const platform::files::FileStamp &before)
{
    const platform::files::ItemFacts now = platform::files::examine(path);
    return now.stamp.device == before.device && now.stamp.inode == before.inode;
}

// The modules a user installed: a Bible, a commentary and the notes.
inline void installModules(const fs::path &origin)
{
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / "tlnotes.txt", "my notes");
}

inline bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace testing_support
