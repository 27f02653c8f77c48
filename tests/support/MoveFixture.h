#pragma once

#include "SelectorRig.h"
#include "TempTree.h"

#include "platform/facts/PathText.h"
#include "platform/move/Notes.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
        return platform::facts::toText(path) + (kNativeFlavour == Flavour::Windows ? "\\" : "/");
    }

    void rememberOrigin() { before = snapshot(origin); }

    // Remembers the old folder, starts the program with it as the module
    // folder and types `typed` as the new folder, ready for Update.
    void startProgram(const std::string &typed)
    {
        rememberOrigin();
        const std::string folder = platform::facts::toText(origin);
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

    // Puts the new folder on another file system than the old one, so the
    // move copies and then deletes; skips the test where there is none.
    void placeNewFolderElsewhere()
    {
        elsewhere = otherFileSystemTemp();
        if (elsewhere == nullptr)
            GTEST_SKIP() << "no second file system here for the new folder, so the copy is not tested";
        destination = elsewhere->path() / "new";
    }

    TempDir temp;
    fs::path origin;
    fs::path destination;
    std::map<std::string, std::string> before;
    SelectorRig rig{kNativeFlavour};
    std::unique_ptr<TempDir> elsewhere; // the other file system, once placeNewFolderElsewhere found one
};

// A move whose new folder lies on another file system than the old one, so it
// copies and then deletes.
class CopyingMove : public MoveFixture {
protected:
    void SetUp() override { placeNewFolderElsewhere(); }
};

enum class Way { Rename, Copy };

inline Way wayOf(Way way)
{
    return way;
}
template <class Case>
Way wayOf(const Case &row)
{
    return row.way;
}

// A move run both ways: with the new folder beside the old one, on the same
// file system, so it renames; or on another file system, so it copies and
// then deletes. The parameter is the way itself, or a table's case with a
// `way` column (see eachBothWays).
template <class Case = Way>
class BothWays : public MoveFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        if (way() == Way::Copy)
            placeNewFolderElsewhere();
    }

    const Case &param() const { return this->GetParam(); }
    Way way() const { return wayOf(this->GetParam()); }
    bool renames() const { return way() == Way::Rename; }
    // Where new folders go: beside the old folder, or on the other file system.
    fs::path newPlace() const { return renames() ? temp.path() : elsewhere->path(); }
};

using MoveBothWays = BothWays<>;

inline std::string wayName(const ::testing::TestParamInfo<Way> &info)
{
    return info.param == Way::Rename ? "rename" : "copy";
}

// Names a table's case after its `name` and its way.
struct CaseAndWayName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &info) const
    {
        return std::string(info.param.name) + (wayOf(info.param) == Way::Rename ? "_rename" : "_copy");
    }
};

// A case of a table run both ways (see eachBothWays), with its way.
template <class Case>
struct EachWay : Case {
    Way way = Way::Rename;
};

// Each case of `cases` twice: once renaming, once copying.
template <class Case, class... More>
auto eachBothWays(const Case &first, const More &...more)
{
    std::vector<EachWay<Case>> rows;
    for (const Case &row : {first, more...})
        for (const Way way : {Way::Rename, Way::Copy})
            rows.push_back(EachWay<Case>{row, way});
    return ::testing::ValuesIn(rows);
}

// The same file, not a copy of it: what a rename leaves.
inline bool sameFile(const fs::path &path, const platform::facts::FileStamp &before)
{
    const platform::facts::ItemFacts now = platform::os::look(path);
    return now.stamp.device == before.device && now.stamp.inode == before.inode;
}

// The modules a user installed: a Bible, a commentary and the notes.
inline void installModules(const fs::path &origin)
{
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / "tlnotes.txt", "my notes");
}

// Modules of every kind: a Bible large enough for several progress reports,
// a dot folder, the notes, and a file at the top level that is no module and
// stays where it is.
inline void installEveryKindOfModule(const fs::path &origin)
{
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Bibles" / "web" / "web.mod", std::string(200000, 'w'));
    writeFile(origin / "Commentaries" / "mhc.mod", "commentary");
    writeFile(origin / ".hidden" / "state", "dot folders move too");
    writeFile(origin / "tlnotes.txt", "my notes");
    writeFile(origin / "readme.txt", "stays at the top level");
}

inline bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace testing_support
