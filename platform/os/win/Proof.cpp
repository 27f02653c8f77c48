#include "platform/os/Digest.h"
#include "platform/os/Native.h"
#include "platform/os/Volumes.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/win/Win.h"

#include <array>
#include <string>
#include <vector>

#include <windows.h>

namespace fs = std::filesystem;

namespace platform::os {

using win::Handle;
using win::windowsFailure;

namespace native {

// FAT and exFAT number a file by the place of its entry, which a longer name
// or a defragmentation moves. ReFS needs 128 bits where the 64 this program
// keeps may repeat, and a network share passes on whatever its server gives,
// sometimes nothing: each is proven by contents instead.
VolumeTraits volumeTraits(const fs::path &path)
{
    std::array<wchar_t, MAX_PATH + 1> root{};
    std::array<wchar_t, MAX_PATH + 1> name{};
    if (!::GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())) ||
        !::GetVolumeInformationW(root.data(), nullptr, 0, nullptr, nullptr, nullptr, name.data(),
                                 static_cast<DWORD>(name.size())))
        return {"unknown", false, 2'000'000'000};
    const std::wstring kind(name.data());
    const std::string text = facts::toText(fs::path(kind));
    // A share's times are those of whatever disk its server keeps it on.
    if (::GetDriveTypeW(root.data()) == DRIVE_REMOTE)
        return {text, false, 2'000'000'000};
    if (kind == L"NTFS")
        return {text, true, 100};
    if (kind == L"exFAT")
        return {text, false, 10'000'000};
    return {text, false, 2'000'000'000};
}

} // namespace native

std::uint64_t digestOf(const fs::path &path)
{
    const Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        throw windowsFailure("A file could not be read back", facts::toText(path), ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        throw windowsFailure("A file could not be read back", facts::toText(path), ::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw facts::Failure("A file could not be read back", facts::toText(path), "not a regular file");
    Digest digest;
    std::vector<char> buffer(std::size_t{128} << 10);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            throw windowsFailure("A file could not be read back", facts::toText(path), ::GetLastError());
        if (got == 0)
            break;
        digest.add(buffer.data(), got);
    }
    return digest.value();
}

} // namespace platform::os
