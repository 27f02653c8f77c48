/*
 * Copies files, links and folder attributes on Windows, with smaller operations beside them for
 * deleting, naming and typing items. A file goes through the system copy, a flush, a size check
 * and an optional digest, and only then takes the place of an existing destination; a link always
 * starts under a temporary name. A failure on the way removes what was written. The copying
 * functions throw on failure, while deleting and naming hand back an error code for the caller to
 * judge.
 */
#include "platform/facts/PathText.h"
#include "platform/os/Digest.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"
#include "platform/os/win/Win.h"

#include <system_error>

#include <windows.h>

namespace fs = std::filesystem;

namespace platform::os {

using win::Handle;
using win::windowsError;
using win::windowsFailure;

namespace {

// Carries state between the calls of copyProgress during one system copy. `onBytes` is borrowed
// from the caller of copyRegularFile and must outlive that copy; `reported` is the total already
// passed on.
struct CopyContext {
    const std::function<bool(std::uintmax_t)> *onBytes;
    std::uintmax_t reported = 0;
};

// The system tells the running total, while `onBytes` wants what is new: totals of 1000 and then
// 2500 bytes are passed on as 1000 and 1500. Calls that bring no new bytes are not passed on.
DWORD CALLBACK copyProgress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                            HANDLE, HANDLE, LPVOID data)
{
    auto *context = static_cast<CopyContext *>(data);
    const auto done = static_cast<std::uintmax_t>(transferred.QuadPart);
    const std::uintmax_t delta = done - context->reported;
    context->reported = done;
    // An empty function means nobody is listening, so the copy goes on. A false answer stops it:
    // CopyFileExW then fails with ERROR_REQUEST_ABORTED, which copyRegularFile turns into
    // Cancelled.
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

    // An existing destination keeps its old contents until the new copy is complete, hence the
    // temporary name. With nothing there, the copy is written straight under its final name and
    // needs no rename.
    const bool replacing = look(destination).type != facts::ItemType::Missing;
    const fs::path written = replacing ? temporaryName(destination) : destination;
    CopyContext context{&onBytes};
    BOOL cancel = FALSE;
    if (!::CopyFileExW(source.c_str(), written.c_str(), copyProgress, &context, &cancel, COPY_FILE_FAIL_IF_EXISTS)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(written.c_str());
        if (error == ERROR_REQUEST_ABORTED)
            throw facts::Cancelled("The copy was cancelled", facts::toText(source));
        throw windowsFailure("A file could not be copied", facts::toText(source), error);
    }
    // The system may report a file's bytes late or not at all (small files,
    // Wine): what it left out is counted once the file is copied. A cancel
    // asked for now is seen at the next file.
    if (before.stamp.size > context.reported && onBytes)
        (void)onBytes(before.stamp.size - context.reported);
    // From here on the copy exists in full, so any exception, including one from look or digestOf,
    // must pass the cleanup below before it leaves.
    try {
        {
            // Opened without sharing, so this inner block has to end before digestOf reads the
            // copy or the rename moves it: either would be refused while the handle is open.
            const Handle copy(::CreateFileW(written.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
            if (copy.valid() && !::FlushFileBuffers(copy.get()))
                throw windowsFailure("A copy could not be written to disk", facts::toText(destination),
                                     ::GetLastError());
            BY_HANDLE_FILE_INFORMATION info{};
            if (copied != nullptr && (!copy.valid() || !::GetFileInformationByHandle(copy.get(), &info)))
                throw windowsFailure("A copy could not be examined", facts::toText(destination), ::GetLastError());
            if (copied != nullptr)
                *copied = win::identityFrom(info);
        }
        if (look(written).stamp.size != before.stamp.size)
            throw facts::Failure("A file changed while it was copied", facts::toText(source), "its size changed");
        // The system copy hides the bytes: they are read back from the copy.
        if (digest != nullptr)
            *digest = digestOf(written);
        // Write-through makes the call return only once the move has reached the disk. The
        // attributes are reset in the cleanup below because the system copy takes over a read-only
        // mark, which would make DeleteFileW fail.
        if (replacing &&
            !::MoveFileExW(written.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw windowsFailure("A copy could not be put in place", facts::toText(destination), ::GetLastError());
    } catch (...) {
        ::SetFileAttributesW(written.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(written.c_str());
        throw;
    }
    // This is the source's stamp from before the copy began, not the stamp of the new file.
    return before.stamp;
}

// The link is made under a temporary name and renamed, so a link already at the destination is
// replaced in one step. The returned stamp belongs to the source; `written` receives the identity
// of the new link, taken before the rename.
facts::FileStamp copySymlink(const fs::path &source, const fs::path &destination, facts::Identity *written)
{
    const facts::FileStamp stamp = look(source).stamp;
    const fs::path temporary = temporaryName(destination);
    std::error_code error;
    fs::copy_symlink(source, temporary, error);
    if (error)
        throw facts::systemFailure("A link could not be created in the new folder", facts::toText(destination), error);
    if (written != nullptr)
        *written = facts::identityOf(look(temporary).stamp);
    fs::rename(temporary, destination, error);
    if (error) {
        fs::remove(temporary);
        throw facts::systemFailure("A link could not be put in place", facts::toText(destination), error);
    }
    return stamp;
}

// Call this after the folder is filled: adding entries would move the write time again. Opening a
// folder at all needs FILE_FLAG_BACKUP_SEMANTICS.
void copyFolderAttributes(const fs::path &source, const fs::path &target)
{
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw windowsFailure("A folder could not be examined", facts::toText(source), ::GetLastError());
    const Handle from(::CreateFileW(source.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const Handle to(::CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};
    if (!from.valid() || !to.valid() || !::GetFileTime(from.get(), &created, &accessed, &written) ||
        !::SetFileTime(to.get(), &created, &accessed, &written))
        throw windowsFailure("The time of a copied folder could not be set", facts::toText(target), ::GetLastError());
    // Only these two marks are carried over. A hidden, read-only folder reads as 0x13, of which
    // 0x3 is set on the target.
    if (!::SetFileAttributesW(target.c_str(), attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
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

// A read-only file is refused with an error, since its attribute is not cleared first.
std::error_code removeFile(const fs::path &path)
{
    if (!::DeleteFileW(path.c_str()))
        return windowsError(::GetLastError());
    return {};
}

} // namespace native

// The standard library does not see reparse points here, so the look is our own.
facts::ItemType typeAt(const fs::path &path, std::string &whyMissing)
{
    // `whyMissing` is written only for a missing item and otherwise keeps what it held.
    const facts::ItemType type = look(path).type;
    if (type == facts::ItemType::Missing)
        whyMissing = "no such file";
    return type;
}

// A hard link fails if `name` is taken. Where links cannot be made, as on FAT, a plain rename
// without replacing is tried, so after success `existing` may be gone. If both fail, the link's
// error is returned.
std::error_code addName(const fs::path &existing, const fs::path &name)
{
    if (::CreateHardLinkW(name.c_str(), existing.c_str(), nullptr))
        return {};
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS && ::MoveFileExW(existing.c_str(), name.c_str(), 0))
        return {};
    return windowsError(error);
}

std::tm localTime(std::time_t when)
{
    // A buffer of its own keeps threads from overwriting each other's result, as std::localtime's
    // shared one would allow.
    std::tm local{};
    ::localtime_s(&local, &when);
    return local;
}

} // namespace platform::os
