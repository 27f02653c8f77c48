#pragma once

#include <string>

namespace selector {

// The window's controls as the logic sees them. Setting a list's value raises
// its Change event synchronously, before the setter returns, and only when the
// value shown really changes. Setters throw platform::Failure when they cannot
// do what was asked.
class Controls {
public:
    virtual ~Controls() = default;

    // txt
    virtual std::string text() const = 0;
    virtual void setText(const std::string &text) = 0;

    // Dir1: the full path of the folder shown. Given a bare drive it shows a
    // folder of that drive. A folder it cannot show throws FolderFailure,
    // which says whether it is missing, not a folder or cannot be read.
    virtual std::string directoryPath() const = 0;
    virtual void setDirectoryPath(const std::string &path) = 0;

    // Drive1: the drive shown, in the list's own notation.
    virtual std::string drive() const = 0;
    virtual void setDrive(const std::string &drive) = 0;

    // L2
    virtual void setHint(const std::string &caption) = 0;
};

} // namespace selector
