#pragma once

// What the POSIX files of the OS layer (os/posix/) give each other. Only they
// include this.

#include "platform/facts/Facts.h"

#include <filesystem>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform::os::posix {

// An open file descriptor, closed when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void assign(int fd)
    {
        reset();
        fd_ = fd;
    }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

facts::FileStamp stampFrom(const struct stat &info);

// What carries the extended attributes being copied.
enum class Holder { File, Folder, Link };

// Gives `to` the extended attributes of `from`, POSIX ACLs among them: of two
// open files, or of two items by their paths with links not followed (a
// folder, or a link itself). `source` and `destination` name them in messages.
void copyAttributes(int from, int to, Holder holder, const std::filesystem::path &source,
                    const std::filesystem::path &destination);
void copyAttributes(const std::filesystem::path &from, const std::filesystem::path &to, Holder holder,
                    const std::filesystem::path &source, const std::filesystem::path &destination);

// The owner and group of the original, where this user may give them: an
// ordinary user keeps at least the group when it is one of theirs, as with
// cp -a. `fd` is an open file, or -1 for the item at `path` itself.
void keepOwner(int fd, const std::filesystem::path &path, uid_t owner, gid_t group,
               const std::filesystem::path &destination);

} // namespace platform::os::posix
