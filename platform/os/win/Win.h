#pragma once

// What the Windows files of the OS layer (os/win/) give each other. Only they
// include this.

#include "platform/facts/Facts.h"
#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <windows.h>

namespace platform::os::win {

inline std::error_code windowsError(DWORD error)
{
    return {static_cast<int>(error), std::system_category()};
}

inline facts::Failure windowsFailure(const std::string &message, const std::string &path, DWORD error)
{
    return facts::systemFailure(message, path, windowsError(error));
}

// Which item an open handle is: its volume serial number and file ID.
inline facts::Identity identityFrom(const BY_HANDLE_FILE_INFORMATION &info)
{
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// `path` as every call of the system is handed it: with the \\?\ prefix, so
// paths over 260 characters work. Used in the call's own expression.
inline std::wstring systemText(const std::filesystem::path &path)
{
    return facts::systemPath(path).native();
}

// What a reparse point holds: its tag, and for a symbolic link or a junction
// where it leads (the name the system substitutes and the one it shows) and
// the whole buffer as read, which recreates a junction as it was.
struct ReparsePoint {
    DWORD tag = 0;
    std::wstring substitute;
    std::wstring print;
    bool relative = false; // a symbolic link whose target is relative to its folder
    std::string data;
};

// The reparse point at `path` itself; none when there is none or it cannot
// be read (`error` tells why).
std::optional<ReparsePoint> readReparsePoint(const std::filesystem::path &path, DWORD &error);

// Where a symbolic link or junction leads, as the system follows it: relative
// text as it is, an absolute target as a path (C:\..., \\server\share\...).
std::wstring linkTargetText(const ReparsePoint &point);

// An open handle, closed when it goes.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (valid())
            ::CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

private:
    HANDLE handle_;
};

} // namespace platform::os::win
