#include "platform/os/Digest.h"
#include "platform/os/Look.h"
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
    if (!::GetVolumePathNameW(win::systemText(path).c_str(), root.data(), static_cast<DWORD>(root.size())) ||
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

namespace {

// Reads the file to its end past the system's cache, holding it against
// writers and renames meanwhile. `info` tells which file it was.
std::uint64_t digestHeld(const fs::path &path, const std::string &why, BY_HANDLE_FILE_INFORMATION &info)
{
    const Handle file(::CreateFileW(win::systemText(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_NO_BUFFERING, nullptr));
    if (!file.valid())
        throw windowsFailure(why, facts::toText(path), ::GetLastError());
    if (!::GetFileInformationByHandle(file.get(), &info))
        throw windowsFailure(why, facts::toText(path), ::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw facts::Failure(why, facts::toText(path), "not a regular file");
    Digest digest;
    // Unbuffered reads take whole sectors into memory aligned to them: a
    // fresh allocation of this size is aligned to a page.
    constexpr DWORD kChunk = DWORD{1} << 20;
    class Pages {
    public:
        explicit Pages(DWORD size) : memory_(::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
        Pages(const Pages &) = delete;
        Pages &operator=(const Pages &) = delete;
        ~Pages()
        {
            if (memory_ != nullptr)
                ::VirtualFree(memory_, 0, MEM_RELEASE);
        }
        void *get() const { return memory_; }

    private:
        void *memory_;
    };
    const Pages pages(kChunk);
    void *memory = pages.get();
    if (memory == nullptr)
        throw windowsFailure(why, facts::toText(path), ::GetLastError());
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), memory, kChunk, &got, nullptr))
            throw windowsFailure(why, facts::toText(path), ::GetLastError());
        if (got == 0)
            break;
        digest.add(memory, got);
    }
    return digest.value();
}

} // namespace

std::uint64_t digestOf(const fs::path &path, const std::string &why)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return digestHeld(path, why, info);
}

HeldDigest digestStillNamed(const fs::path &path, const std::string &why)
{
    BY_HANDLE_FILE_INFORMATION info{};
    const std::uint64_t digest = digestHeld(path, why, info);
    return {digest, look(path).identity() == win::identityFrom(info)};
}

} // namespace platform::os
