#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// How paths look on one platform: the separator, what a root is, what the drive
// of a path is, and where the companion keeps its modules by default. The logic
// treats paths as text and asks this object whenever the platform matters, so
// the same logic serves drive-letter paths and POSIX paths alike.
class PathConventions {
public:
    virtual ~PathConventions() = default;

    virtual char separator() const = 0;
    virtual bool isSeparator(char c) const = 0;

    // Length of a root path ("C:\" or "/"): folders longer than this get a
    // trailing separator when shown as the chosen folder.
    virtual std::size_t rootLength() const = 0;

    // The part of `path` that names its drive, in a form the drive list accepts.
    virtual std::string drivePrefix(const std::string &path) const = 0;

    // Whether `text` names a drive only (as the drive list reports it), rather
    // than a folder: the directory list then shows the last folder it showed
    // there.
    virtual bool isBareDrive(const std::string &text) const = 0;

    // A key under which two spellings of the same drive compare equal.
    virtual std::string driveKey(const std::string &text) const = 0;

    virtual std::string defaultModulePath() const = 0;

    // The name of the system's file manager, for advice to copy by hand.
    virtual std::string fileManager() const = 0;

    // `folder` and `name` joined by exactly one separator.
    std::string join(const std::string &folder, const std::string &name) const;
};

// Drive letters, backslashes, roots such as C:\ .
std::unique_ptr<PathConventions> makeWindowsConventions(std::string defaultModulePath);

// "/" and mounted volumes as drives. `mountPoints` lists the volumes that count
// as drives; "/" is always one of them.
std::unique_ptr<PathConventions> makePosixConventions(std::string defaultModulePath,
                                                      std::vector<std::string> mountPoints);

// The conventions of the platform this program was built for, with the
// platform's default module folder. `mountPoints` is used where drives are
// mounted volumes.
std::unique_ptr<PathConventions> makeNativeConventions(std::vector<std::string> mountPoints);

// The file manager of the desktop named by `desktops` (as in
// XDG_CURRENT_DESKTOP, "ubuntu:GNOME"), or a plain name for any other.
std::string fileManagerOf(const std::string &desktops);

// Where the companion keeps its modules unless told otherwise.
std::string nativeDefaultModulePath();

} // namespace platform
