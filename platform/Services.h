#pragma once

#include "FileSystemObject.h"

#include <memory>
#include <string>

namespace platform {

// Message box styles and answers, in the platform's classic numbering.
namespace box {
inline constexpr int OkOnly = 0;
inline constexpr int YesNo = 4;
inline constexpr int Critical = 16;
inline constexpr int Question = 32;
inline constexpr int Information = 64;
inline constexpr int DefaultButton2 = 256;

inline constexpr int Ok = 1;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace box

inline constexpr const char *kApplicationTitle = "Path Selector";

// What the logic takes from the run time. Every operation throws Failure when
// it cannot do what it was asked.
class Services {
public:
    virtual ~Services() = default;

    // Modal; returns the answer. An empty title shows the application title.
    // `details` is extra text the user can open (the failing path and reason).
    virtual int messageBox(const std::string &text, int style, const std::string &title = {},
                           const std::string &details = {}) = 0;

    virtual std::string readSetting(const std::string &application, const std::string &section,
                                    const std::string &key, const std::string &defaultValue) = 0;
    virtual void saveSetting(const std::string &application, const std::string &section, const std::string &key,
                             const std::string &value) = 0;

    virtual void copyFile(const std::string &source, const std::string &destination) = 0;
    virtual void deleteFile(const std::string &path) = 0;
    // Before `incoming` is copied over `path`: keeps what `path` holds, when
    // it differs, under a new name of its own beside it. Returns that name, or
    // "" when there was nothing to keep.
    virtual std::string keepAside(const std::string &path, const std::string &incoming) = 0;

    // Queues keystrokes ("{F1}") for the active window and returns at once.
    virtual void sendKeys(const std::string &keys) = 0;
    virtual void endProgram() = 0;

    // Opens the program's help at a help context number.
    virtual void showHelp(int context) = 0;

    // A fresh folder copy/delete object for one move.
    virtual std::unique_ptr<FileSystemObject> createFileSystemObject() = 0;
};

} // namespace platform
