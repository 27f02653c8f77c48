#include "platform/facts/PathText.h"
#include "platform/os/Access.h"
#include "platform/os/CheckedTree.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"
#include "platform/os/posix/Posix.h"

#include <cerrno>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::files {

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

Identity identityOfOpen(int fd, const fs::path &folder)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw systemFailure("A folder of the move could not be examined", toText(folder), errno);
    return identityOf(posix::stampFrom(info));
}

} // namespace

struct CheckedTree::Impl {
    fs::path root;
    Identity rootIdentity;
    std::unordered_map<std::string, Identity> expected; // by the folder's path
    std::vector<std::pair<fs::path, int>> held;         // the root, then each folder inside the last, open

    Impl() = default;
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;
    ~Impl()
    {
        while (!held.empty())
            pop();
    }

    void pop()
    {
        ::close(held.back().second);
        held.pop_back();
    }

    // The open folder `folder`, from the root down, each folder checked.
    int hold(const fs::path &folder)
    {
        while (!held.empty() && !isWithin(folder, held.back().first))
            pop();
        if (held.empty()) {
            if (!isWithin(folder, root))
                refuseReplacedFolder(folder, "it is not inside " + toText(root));
            posix::FileDescriptor fd(::open(root.c_str(), kFolderOnly));
            if (fd.get() < 0)
                throw systemFailure("A folder of the move could not be opened", toText(root), errno);
            if (identityOfOpen(fd.get(), root) != rootIdentity)
                refuseReplacedFolder(root, "another folder stands there now");
            held.emplace_back(root, fd.get());
            fd.release();
        }
        for (const fs::path &name : folder.lexically_relative(held.back().first)) {
            if (name == ".")
                continue;
            const fs::path next = held.back().first / name;
            posix::FileDescriptor fd(::openat(held.back().second, name.c_str(), kFolderOnly | O_NOFOLLOW));
            if (fd.get() < 0 && (errno == ELOOP || errno == ENOTDIR))
                refuseReplacedFolder(next, "a link or a file stands there now");
            if (fd.get() < 0)
                throw systemFailure("A folder of the move could not be opened", toText(next), errno);
            const auto planned = expected.find(toText(next));
            if (planned == expected.end() || identityOfOpen(fd.get(), next) != planned->second)
                refuseReplacedFolder(next, "another folder stands there now");
            held.emplace_back(next, fd.get());
            fd.release();
        }
        return held.back().second;
    }
};

CheckedTree::CheckedTree(fs::path root, Identity identity) : impl_(std::make_unique<Impl>())
{
    // "C:\New\" holds "C:\New\Bibles", whose folder is "C:\New".
    impl_->root = root.has_filename() || !root.has_relative_path() ? std::move(root) : root.parent_path();
    impl_->rootIdentity = identity;
}

CheckedTree::CheckedTree(const CheckedTree &other) : impl_(std::make_unique<Impl>())
{
    impl_->root = other.impl_->root;
    impl_->rootIdentity = other.impl_->rootIdentity;
    impl_->expected = other.impl_->expected;
}

CheckedTree::~CheckedTree() = default;

void CheckedTree::expect(const fs::path &folder, Identity identity)
{
    impl_->expected[toText(folder)] = identity;
}

fs::path CheckedTree::reach(const fs::path &item)
{
    const int fd = impl_->hold(item.parent_path());
    if (!openFoldersHavePaths())
        return item;
    return fs::path("/proc/self/fd/" + std::to_string(fd)) / item.filename();
}

void CheckedTree::release(const fs::path &folder)
{
    while (!impl_->held.empty() && isWithin(impl_->held.back().first, folder))
        impl_->pop();
}

} // namespace platform::files
