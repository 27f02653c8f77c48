#pragma once

#include "SettingKey.h"

#include "platform/os/Places.h"
#include "platform/progress/Progress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What a message box shows and how it was answered.
enum class Icon { None, Information, Question, Critical };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

struct BoxStyle {
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    Answer defaultButton = Answer::Ok; // the button Enter presses

    friend bool operator==(const BoxStyle &, const BoxStyle &) = default;
};

// The two kinds of box the program shows.
constexpr BoxStyle okBox(Icon icon = Icon::None)
{
    return {icon, Buttons::Ok, Answer::Ok};
}
constexpr BoxStyle yesNoBox(Icon icon, Answer defaultButton)
{
    return {icon, Buttons::YesNo, defaultButton};
}

inline constexpr const char *kApplicationTitle = "Path Selector";

// One move's turn: while it lives no other move of this user can start.
class MoveLock {
public:
    virtual ~MoveLock() = default;
};

// What the logic takes from the run time. Every operation throws Failure when
// it cannot do what it was asked.
class Services {
public:
    virtual ~Services() = default;

    // Modal; returns the answer. An empty title shows the application title.
    // `details` is extra text the user can open (the failing path and reason).
    virtual Answer messageBox(const std::string &text, BoxStyle style, const std::string &title = {},
                              const std::string &details = {}) = 0;

    virtual std::string readSetting(const SettingKey &setting, const std::string &defaultValue) = 0;
    virtual void saveSetting(const SettingKey &setting, const std::string &value) = 0;

    // One file, a link as a link; fails when the source does not exist or the
    // copy cannot be made.
    virtual void copyFile(const std::string &source, const std::string &destination) = 0;
    // Fails when the file does not exist or cannot be deleted.
    virtual void deleteFile(const std::string &path) = 0;

    // Queues keystrokes ("{F1}") for the active window and returns at once.
    virtual void sendKeys(const std::string &keys) = 0;
    virtual void endProgram() = 0;

    // Opens the program's help at a help context number.
    virtual void showHelp(int context) = 0;
};

// What a move takes from the platform beside the run-time services.
class MoveSupport {
public:
    virtual ~MoveSupport() = default;

    // What follows one move and its look before the question: a progress
    // window, which shows itself once the move has taken a while.
    virtual std::unique_ptr<progress::MoveObserver> watchMove() = 0;

    // The turn of one move, across every program of this user; nullptr while
    // another move has it. A program killed mid-move does not keep it.
    virtual std::unique_ptr<MoveLock> lockMove() = 0;

    // This program's own folders, which no move may empty: the folder of the
    // settings file, where there is one, and the folder of the locks.
    virtual std::vector<os::GuardedFolder> programFolders() = 0;
};

} // namespace platform
