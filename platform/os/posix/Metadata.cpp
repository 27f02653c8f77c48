#include "platform/os/posix/Posix.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace fs = std::filesystem;

namespace platform::os::posix {

#ifdef __linux__
namespace {

// The extended attributes of an open file, or of an item by its path with
// links not followed (a folder, or a link itself).
class Attributes {
public:
    explicit Attributes(int fd) : fd_(fd) {}
    explicit Attributes(fs::path path) : path_(std::move(path)) {}
    ssize_t list(char *names, std::size_t size) const
    {
        return fd_ >= 0 ? ::flistxattr(fd_, names, size) : ::llistxattr(path_.c_str(), names, size);
    }
    ssize_t get(const char *name, void *value, std::size_t size) const
    {
        return fd_ >= 0 ? ::fgetxattr(fd_, name, value, size) : ::lgetxattr(path_.c_str(), name, value, size);
    }
    int set(const char *name, const void *value, std::size_t size) const
    {
        return fd_ >= 0 ? ::fsetxattr(fd_, name, value, size, 0) : ::lsetxattr(path_.c_str(), name, value, size, 0);
    }
    int remove(const char *name) const
    {
        return fd_ >= 0 ? ::fremovexattr(fd_, name) : ::lremovexattr(path_.c_str(), name);
    }

private:
    int fd_ = -1;
    fs::path path_;
};

// Reads a list or a value whose size may change between asking and reading.
// False, with errno set, when it cannot.
template <class Read>
bool readAll(std::vector<char> &into, const Read &read)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return false;
        into.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : read(into.data(), into.size());
        if (got >= 0) {
            into.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    errno = ERANGE;
    return false;
}

constexpr const char *kAccessAcl = "system.posix_acl_access";

constexpr const char *kDefaultAcl = "system.posix_acl_default";

// Whether a copy may go without an attribute it could not be given, as with
// cp -a: the new file system holds no such attributes, or only a privileged
// user may set them (security.*, trusted.*, and any on a link).
bool mayGoWithout(std::string_view name, int error, Holder holder)
{
    if (error == EOPNOTSUPP) // ENOTSUP too, on Linux
        return true;
    if (error != EPERM && error != EACCES)
        return false;
    return holder == Holder::Link || name.starts_with("security.") || name.starts_with("trusted.");
}

void copyBetween(const Attributes &from, const Attributes &to, Holder holder, const fs::path &source,
                 const fs::path &destination)
{
    std::vector<char> names;
    if (!readAll(names, [&from](char *list, std::size_t size) { return from.list(list, size); })) {
        if (errno != EOPNOTSUPP)
            throw facts::systemFailure("The extended attributes of an item could not be read", facts::toText(source),
                                       errno);
        names.clear();
    }
    bool accessAcl = false;
    bool defaultAcl = false;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at, ::strnlen(names.data() + at, names.size() - at));
        at += name.size() + 1;
        if (!readAll(value, [&](char *data, std::size_t size) { return from.get(name.c_str(), data, size); })) {
            if (errno == ENODATA)
                continue; // removed since it was listed
            throw facts::systemFailure("The extended attributes of an item could not be read", facts::toText(source),
                                       errno);
        }
        if (to.set(name.c_str(), value.data(), value.size()) != 0 && !mayGoWithout(name, errno, holder))
            throw facts::systemFailure("The extended attributes of a copy could not be set", facts::toText(destination),
                                       errno);
        accessAcl = accessAcl || name == kAccessAcl;
        defaultAcl = defaultAcl || name == kDefaultAcl;
    }
    // A new item takes its ACLs from the folder it is made in; the original's
    // replace them, and where it has none, they go.
    if (!accessAcl && holder != Holder::Link)
        to.remove(kAccessAcl);
    if (!defaultAcl && holder == Holder::Folder)
        to.remove(kDefaultAcl);
}

} // namespace

void copyAttributes(int from, int to, Holder holder, const fs::path &source, const fs::path &destination)
{
    copyBetween(Attributes(from), Attributes(to), holder, source, destination);
}

void copyAttributes(const fs::path &from, const fs::path &to, Holder holder, const fs::path &source,
                    const fs::path &destination)
{
    copyBetween(Attributes(from), Attributes(to), holder, source, destination);
}
#else
// Extended attributes are kept on Linux only.
void copyAttributes(int, int, Holder, const fs::path &, const fs::path &) {}

void copyAttributes(const fs::path &, const fs::path &, Holder, const fs::path &, const fs::path &) {}
#endif

void keepOwner(int fd, const fs::path &path, uid_t owner, gid_t group, const fs::path &destination)
{
    const auto change = [&](uid_t newOwner, gid_t newGroup) {
        return fd >= 0 ? ::fchown(fd, newOwner, newGroup) : ::lchown(path.c_str(), newOwner, newGroup);
    };
    // A file system that keeps no owners (FAT through FUSE) says so.
    if (change(owner, group) == 0 || errno == ENOSYS)
        return;
    if (errno == EPERM || errno == EINVAL) {
        if (change(static_cast<uid_t>(-1), group) == 0 || errno == EPERM || errno == EINVAL)
            return;
    }
    throw facts::systemFailure("The owner of a copy could not be set", facts::toText(destination), errno);
}

} // namespace platform::os::posix
