#include "platform/facts/PathText.h"

#include "platform/facts/Failure.h"
#include "platform/os/HeldFolder.h"
#include "platform/os/posix/Posix.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::os::native {

namespace {

#ifdef O_PATH
constexpr int kFolderOnly = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderOnly = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Where an open folder can be named as a path that leads to it and nowhere
// else, whatever happens to its name meanwhile.
bool openFoldersHavePaths()
{
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

HeldFolder holdOpen(posix::FileDescriptor &fd, const fs::path &folder)
{
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw facts::systemFailure("A folder of the move could not be examined", facts::toText(folder), errno);
    return {fd.release(), facts::identityOf(posix::stampFrom(info))};
}

} // namespace

void closeFolder(FolderHandle handle)
{
    ::close(handle);
}

// O_DIRECTORY refuses a file with an error of its own.
std::optional<HeldFolder> openRoot(const fs::path &root)
{
    posix::FileDescriptor fd(::open(root.c_str(), kFolderOnly));
    if (fd.get() < 0)
        throw facts::systemFailure("A folder of the move could not be opened", facts::toText(root), errno);
    return holdOpen(fd, root);
}

// Opened from its open parent, so a rename above cannot redirect it.
std::optional<HeldFolder> openChild(const HeldFolder &parent, const fs::path &path)
{
    posix::FileDescriptor fd(::openat(parent.handle(), path.filename().c_str(), kFolderOnly | O_NOFOLLOW));
    if (fd.get() < 0 && (errno == ELOOP || errno == ENOTDIR))
        return std::nullopt;
    if (fd.get() < 0)
        throw facts::systemFailure("A folder of the move could not be opened", facts::toText(path), errno);
    return holdOpen(fd, path);
}

fs::path pathThrough(const HeldFolder &folder, const fs::path &item)
{
    if (!openFoldersHavePaths())
        return item;
    return fs::path("/proc/self/fd/" + std::to_string(folder.handle())) / item.filename();
}

} // namespace platform::os::native
