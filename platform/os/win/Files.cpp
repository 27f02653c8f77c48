#include "platform/facts/PathText.h"
#include "platform/os/Digest.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"
#include "platform/os/win/Win.h"

#include <optional>
#include <string>
#include <system_error>

#include <windows.h>

namespace fs = std::filesystem;

namespace platform::os {

using win::Handle;
using win::systemText;
using win::windowsError;
using win::windowsFailure;

namespace {

struct CopyContext {
    const std::function<bool(std::uintmax_t)> *onBytes;
    std::uintmax_t reported = 0;
};

DWORD CALLBACK copyProgress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                            HANDLE, HANDLE, LPVOID data)
{
    auto *context = static_cast<CopyContext *>(data);
    const auto done = static_cast<std::uintmax_t>(transferred.QuadPart);
    const std::uintmax_t delta = done - context->reported;
    context->reported = done;
    if (delta > 0 && *context->onBytes && !(*context->onBytes)(delta))
        return PROGRESS_CANCEL;
    return PROGRESS_CONTINUE;
}

} // namespace

// The system copy keeps times and attributes. Windows has no flush of a whole
// volume, so every copy is flushed on its own before it is put in place.
facts::FileStamp copyRegularFile(const fs::path &source, const fs::path &destination,
                                 const std::function<bool(std::uintmax_t)> &onBytes, facts::Identity *copied,
                                 std::uint64_t *digest)
{
    const facts::ItemFacts before = look(source);
    if (before.type != facts::ItemType::File)
        throw facts::Failure("Only ordinary files can be copied", facts::toText(source), "not a regular file");

    const bool replacing = look(destination).type != facts::ItemType::Missing;
    const fs::path written = replacing ? temporaryName(destination) : destination;
    CopyContext context{&onBytes};
    BOOL cancel = FALSE;
    if (!::CopyFileExW(systemText(source).c_str(), systemText(written).c_str(), copyProgress, &context, &cancel,
                       COPY_FILE_FAIL_IF_EXISTS)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(systemText(written).c_str());
        if (error == ERROR_REQUEST_ABORTED)
            throw facts::Cancelled("The copy was cancelled", facts::toText(source));
        throw windowsFailure("A file could not be copied", facts::toText(source), error);
    }
    // The system may report a file's bytes late or not at all (small files,
    // Wine): what it left out is counted once the file is copied. A cancel
    // asked for now is seen at the next file.
    if (before.stamp.size > context.reported && onBytes)
        (void)onBytes(before.stamp.size - context.reported);
    try {
        // The flush needs write access, which a read-only copy refuses even
        // to its owner: the attribute is set aside for it and put back.
        // Readers (a virus scanner looking at every new file) are let in.
        const DWORD attributes = ::GetFileAttributesW(systemText(written).c_str());
        const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (readOnly &&
             !::SetFileAttributesW(systemText(written).c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})))
            throw windowsFailure("A copy could not be examined", facts::toText(destination), ::GetLastError());
        {
            const Handle copy(::CreateFileW(systemText(written).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!copy.valid() || !::FlushFileBuffers(copy.get()))
                throw windowsFailure("A copy could not be written to disk", facts::toText(destination),
                                     ::GetLastError());
            BY_HANDLE_FILE_INFORMATION info{};
            if (copied != nullptr && !::GetFileInformationByHandle(copy.get(), &info))
                throw windowsFailure("A copy could not be examined", facts::toText(destination), ::GetLastError());
            if (copied != nullptr)
                *copied = win::identityFrom(info);
        }
        if (readOnly && !::SetFileAttributesW(systemText(written).c_str(), attributes))
            throw windowsFailure("The attributes of a copy could not be set", facts::toText(destination),
                                 ::GetLastError());
        if (look(written).stamp.size != before.stamp.size)
            throw facts::Failure("A file changed while it was copied", facts::toText(source), "its size changed");
        // The system copy hides the bytes: they are read back from the copy.
        if (digest != nullptr)
            *digest = digestOf(written);
        if (replacing && !::MoveFileExW(systemText(written).c_str(), systemText(destination).c_str(),
                                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw windowsFailure("A copy could not be put in place", facts::toText(destination), ::GetLastError());
    } catch (...) {
        ::SetFileAttributesW(systemText(written).c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(systemText(written).c_str());
        throw;
    }
    return before.stamp;
}

// A symbolic link is made anew by the system, with its target as written
// (relative or not) and its kind (to a file or to a folder); a junction is an
// empty folder given the source's own reparse buffer.
facts::FileStamp copySymlink(const fs::path &source, const fs::path &destination, facts::Identity *written)
{
    const facts::FileStamp stamp = look(source).stamp;
    DWORD error = 0;
    const std::optional<win::ReparsePoint> point = win::readReparsePoint(source, error);
    if (!point || (point->tag != IO_REPARSE_TAG_SYMLINK && point->tag != IO_REPARSE_TAG_MOUNT_POINT))
        throw windowsFailure("A link could not be read", facts::toText(source),
                             point ? ERROR_NOT_A_REPARSE_POINT : error);
    const DWORD attributes = ::GetFileAttributesW(systemText(source).c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const fs::path temporary = temporaryName(destination);
    const auto removeTemporary = [&] {
        if (folder)
            ::RemoveDirectoryW(systemText(temporary).c_str());
        else
            ::DeleteFileW(systemText(temporary).c_str());
    };
    if (point->tag == IO_REPARSE_TAG_SYMLINK) {
        const std::wstring target = win::linkTargetText(*point);
        const DWORD kind = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
        // Without the privilege to make links, Windows 10 in developer mode
        // still makes them when asked this way; older systems refuse the flag.
        if (!::CreateSymbolicLinkW(systemText(temporary).c_str(), target.c_str(),
                                   kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
            (::GetLastError() != ERROR_INVALID_PARAMETER ||
             !::CreateSymbolicLinkW(systemText(temporary).c_str(), target.c_str(), kind)))
            throw windowsFailure("A link could not be created in the new folder", facts::toText(destination),
                                 ::GetLastError());
    } else {
        if (!::CreateDirectoryW(systemText(temporary).c_str(), nullptr))
            throw windowsFailure("A link could not be created in the new folder", facts::toText(destination),
                                 ::GetLastError());
        bool made = false;
        DWORD failed = ERROR_SUCCESS;
        {
            const Handle junction(::CreateFileW(systemText(temporary).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            std::string data = point->data;
            DWORD returned = 0;
            made =
                junction.valid() && ::DeviceIoControl(junction.get(), FSCTL_SET_REPARSE_POINT, data.data(),
                                                      static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr);
            failed = made ? ERROR_SUCCESS : ::GetLastError();
        }
        if (!made) {
            removeTemporary();
            throw windowsFailure("A link could not be created in the new folder", facts::toText(destination), failed);
        }
    }
    if (written != nullptr)
        *written = facts::identityOf(look(temporary).stamp);
    // A file or a link to a file in the way is replaced, as a rename does.
    if (!::MoveFileExW(systemText(temporary).c_str(), systemText(destination).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD failed = ::GetLastError();
        removeTemporary();
        throw windowsFailure("A link could not be put in place", facts::toText(destination), failed);
    }
    return stamp;
}

void copyFolderAttributes(const fs::path &source, const fs::path &target)
{
    const DWORD attributes = ::GetFileAttributesW(systemText(source).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw windowsFailure("A folder could not be examined", facts::toText(source), ::GetLastError());
    const Handle from(::CreateFileW(systemText(source).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const Handle to(::CreateFileW(systemText(target).c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};
    if (!from.valid() || !to.valid() || !::GetFileTime(from.get(), &created, &accessed, &written) ||
        !::SetFileTime(to.get(), &created, &accessed, &written))
        throw windowsFailure("The time of a copied folder could not be set", facts::toText(target), ::GetLastError());
    // The attributes a copy by Windows keeps: the System attribute among them,
    // which makes a folder's desktop.ini count.
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD kept = attributes & kKept;
    if (!::SetFileAttributesW(systemText(target).c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL))
        throw windowsFailure("The attributes of a copied folder could not be set", facts::toText(target),
                             ::GetLastError());
}

// Each copy was flushed as it was written: Windows has no flush of a whole
// volume.
void makeDurable(const fs::path &) {}

namespace native {

std::error_code notFound()
{
    return windowsError(ERROR_FILE_NOT_FOUND);
}

// A link to a folder (a symbolic link or a junction) is removed as a folder:
// the link itself, never what it leads to.
std::error_code removeFile(const fs::path &path)
{
    const DWORD attributes = ::GetFileAttributesW(systemText(path).c_str());
    const bool folderLink = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!(folderLink ? ::RemoveDirectoryW(systemText(path).c_str()) : ::DeleteFileW(systemText(path).c_str())))
        return windowsError(::GetLastError());
    return {};
}

std::error_code hardLink(const fs::path &existing, const fs::path &name)
{
    if (!::CreateHardLinkW(systemText(name).c_str(), systemText(existing).c_str(), nullptr))
        return windowsError(::GetLastError());
    return {};
}

} // namespace native

// The standard library does not see reparse points here, so the look is our own.
facts::ItemType typeAt(const fs::path &path, std::string &whyMissing)
{
    const facts::ItemType type = look(path).type;
    if (type == facts::ItemType::Missing)
        whyMissing = "no such file";
    return type;
}

std::error_code addName(const fs::path &existing, const fs::path &name)
{
    if (::CreateHardLinkW(systemText(name).c_str(), systemText(existing).c_str(), nullptr))
        return {};
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS &&
        ::MoveFileExW(systemText(existing).c_str(), systemText(name).c_str(), 0))
        return {};
    return windowsError(error);
}

std::error_code removeFileItem(const fs::path &path)
{
    return native::removeFile(path);
}

std::error_code makeFolder(const fs::path &path)
{
    if (::CreateDirectoryW(systemText(path).c_str(), nullptr))
        return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && look(path, Links::Follow).type == facts::ItemType::Folder)
        return {};
    return windowsError(error);
}

std::tm localTime(std::time_t when)
{
    std::tm local{};
    ::localtime_s(&local, &when);
    return local;
}

} // namespace platform::os
