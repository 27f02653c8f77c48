#pragma once

// One move of the modules as asked for, and as read once before anything
// looks at the disk: every part of the move works from the read form.

#include <filesystem>
#include <string>

namespace platform::move {

// One move of the modules: the old folder's pattern ("C:\Old\*.*"), the new
// folder, and where the notes file is and goes.
struct MoveRequest {
    std::string pattern;
    std::string destination;
    std::string notesFrom;
    std::string notesTo;
};

// A folder and the wildcard after it: "C:\Old\" and "*.*".
struct Pattern {
    std::filesystem::path folder;
    std::string wildcard;
};

// `text` as a full folder path followed by a wildcard. Throws Failure.
Pattern parsePattern(const std::string &text);

// A move's request, checked and read: the texts as given, for messages, and
// the paths they name.
struct ResolvedMove {
    std::string text; // the pattern as given
    Pattern pattern;
    std::string folder;           // the old folder, as the window shows it
    std::string destination;      // the new folder as given
    std::filesystem::path target; // the new folder
    std::string notesFrom;
    std::string notesTo;
    std::filesystem::path notesFromPath;
    std::filesystem::path notesToPath;
};

// `request` checked: a folder pattern and a full path to move into. Throws
// Failure.
ResolvedMove resolve(const MoveRequest &request);

} // namespace platform::move
