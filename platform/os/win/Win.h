#pragma once

// What the Windows files of the OS layer (os/win/) give each other. Only they
// include this.

#include "platform/facts/Facts.h"
#include "platform/facts/Failure.h"

#include <cstdint>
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
