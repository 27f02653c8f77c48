/*
 * Answers questions about paths and drives for two families of systems behind one interface, so
 * callers need not know which rules apply. The answers come from the text alone and from what was
 * given at construction, without looking at the disk. On the POSIX side a mount point plays the
 * part of a drive letter, and paths are matched against the given list. The file manager's name
 * there depends on the desktop named in the environment.
 */
#include "PathConventions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform {

// Adds a separator only where none ends the folder, so a root is not doubled: "/" and "old" give
// "/old".
std::string PathConventions::join(const std::string &folder, const std::string &name) const
{
    if (!folder.empty() && isSeparator(folder.back()))
        return folder + name;
    return folder + separator() + name;
}

namespace {

class WindowsConventions final : public PathConventions {
public:
    explicit WindowsConventions(std::string defaultPath) : defaultPath_(std::move(defaultPath)) {}

    char separator() const override { return '\\'; }
    bool isSeparator(char c) const override { return c == '\\' || c == '/'; }
    std::size_t rootLength() const override { return 3; }

    std::string drivePrefix(const std::string &path) const override
    {
        // Takes everything through the character after the colon: "C:\Old" gives "C:\". A bare
        // "C:" is returned whole, because substr stops at the end. Without a colon the first
        // character is the prefix, and an empty path gives an empty one.
        const auto colon = path.find(':');
        const std::size_t length = colon == std::string::npos ? 1 : colon + 2;
        return path.substr(0, length);
    }

    bool isBareDrive(const std::string &text) const override
    {
        // "C:" passes and "C:\" does not. The cast is needed because isalpha is undefined for
        // negative char values.
        return text.size() == 2 && std::isalpha(static_cast<unsigned char>(text[0])) != 0 && text[1] == ':';
    }

    std::string driveKey(const std::string &text) const override
    {
        if (text.empty())
            return {};
        // Only the letter counts, in upper case, so "c:\old" and "C:" share the key "C".
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
    }

    std::string defaultModulePath() const override { return defaultPath_; }
    std::string fileManager() const override { return "Windows Explorer"; }

private:
    std::string defaultPath_;
};

class PosixConventions final : public PathConventions {
public:
    PosixConventions(std::string defaultPath, std::vector<std::string> mountPoints)
        : defaultPath_(std::move(defaultPath)), mountPoints_(std::move(mountPoints))
    {
    }

    char separator() const override { return '/'; }
    bool isSeparator(char c) const override { return c == '/'; }
    std::size_t rootLength() const override { return 1; }

    // The longest mount point that contains the path on whole components.
    std::string drivePrefix(const std::string &path) const override
    {
        // The fallback for a path that lies under no listed mount point.
        std::string best = "/";
        for (const std::string &mount : mountPoints_) {
            // Trailing slashes go first, because `contains` expects the slash right after the
            // mount's text.
            const std::string key = driveKey(mount);
            // With "/media" and "/media/usb" listed, "/media/usb/x" gives "/media/usb" in whatever
            // order they stand, since only a longer match replaces the best so far.
            if (key.size() > best.size() && contains(key, path))
                best = key;
        }
        return best;
    }

    bool isBareDrive(const std::string &text) const override
    {
        // The text must equal an entry as listed; the root counts even when the list lacks it.
        return std::find(mountPoints_.begin(), mountPoints_.end(), text) != mountPoints_.end() || text == "/";
    }

    std::string driveKey(const std::string &text) const override
    {
        std::string key = text;
        // Stops at one character so that "/" keeps its only slash, while "/media/usb//" becomes
        // "/media/usb".
        while (key.size() > 1 && key.back() == '/')
            key.pop_back();
        return key;
    }

    std::string defaultModulePath() const override { return defaultPath_; }
    std::string fileManager() const override
    {
        const char *desktops = std::getenv("XDG_CURRENT_DESKTOP");
        // An unset variable gives a null pointer, from which a std::string must not be built.
        return fileManagerOf(desktops != nullptr ? desktops : "");
    }

private:
    static bool contains(const std::string &mount, const std::string &path)
    {
        if (mount == "/")
            return !path.empty() && path.front() == '/';
        // The character after the mount's text must be a slash or the end, so "/media/usb" does
        // not contain "/media/usb2". A path shorter than the mount already fails the comparison,
        // which keeps the index in range.
        return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
    }

    std::string defaultPath_;
    std::vector<std::string> mountPoints_;
};

} // namespace

// Goes through the colon-separated names in order and takes the first one known, so "ubuntu:GNOME"
// skips "ubuntu" and gives the Files app. Names must match exactly, including case.
std::string fileManagerOf(const std::string &desktops)
{
    struct Known {
        const char *desktop;
        const char *manager;
    };
    static constexpr Known kKnown[] = {
        {"GNOME", "the Files app"}, {"Unity", "the Files app"},  {"KDE", "Dolphin"},           {"XFCE", "Thunar"},
        {"MATE", "Caja"},           {"Cinnamon", "Nemo"},        {"X-Cinnamon", "Nemo"},       {"LXQt", "PCManFM-Qt"},
        {"LXDE", "PCManFM"},        {"Budgie", "the Files app"}, {"Pantheon", "the Files app"}};
    std::size_t start = 0;
    while (start <= desktops.size()) {
        // When no colon is left, find returns npos, which min turns into the end of the text.
        // `start` then becomes one past the size and the loop ends.
        const std::size_t end = std::min(desktops.find(':', start), desktops.size());
        const std::string desktop = desktops.substr(start, end - start);
        for (const Known &known : kKnown)
            if (desktop == known.desktop)
                return known.manager;
        start = end + 1;
    }
    return "your file manager";
}

std::unique_ptr<PathConventions> makeWindowsConventions(std::string defaultModulePath)
{
    return std::make_unique<WindowsConventions>(std::move(defaultModulePath));
}

// The mount points are fixed at this call, so a volume mounted later is unknown to the object.
std::unique_ptr<PathConventions> makePosixConventions(std::string defaultModulePath,
                                                      std::vector<std::string> mountPoints)
{
    return std::make_unique<PosixConventions>(std::move(defaultModulePath), std::move(mountPoints));
}

} // namespace platform
