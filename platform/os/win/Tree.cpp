#include "platform/facts/PathText.h"
#include "platform/os/CheckedTree.h"

#include "platform/os/Native.h"
#include "platform/os/win/Win.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <windows.h>

namespace fs = std::filesystem;

namespace platform::files {

using win::windowsFailure;

// Windows has no openat: a checked folder is held open without
// FILE_SHARE_DELETE, so no one can rename it, delete it or put a link in its
// place while the move works inside it, and the path keeps naming it.
struct CheckedTree::Impl {
    fs::path root;
    Identity rootIdentity;
    std::unordered_map<std::string, Identity> expected; // by the folder's path
    std::vector<std::pair<fs::path, HANDLE>> held;      // the root, then each folder inside the last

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
        ::CloseHandle(held.back().second);
        held.pop_back();
    }

    // Opens and holds `folder`, a link itself rather than what it leads to
    // unless `followLinks`, and checks it is `identity`.
    void open(const fs::path &folder, bool followLinks, const std::optional<Identity> &identity)
    {
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
        // Sharing binds only handles with more than attribute access.
        HANDLE handle = ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            throw windowsFailure("A folder of the move could not be opened", toText(folder), ::GetLastError());
        try {
            BY_HANDLE_FILE_INFORMATION info{};
            if (!::GetFileInformationByHandle(handle, &info))
                throw windowsFailure("A folder of the move could not be examined", toText(folder), ::GetLastError());
            if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0))
                refuseReplacedFolder(folder, "a link or a file stands there now");
            const Identity found = win::identityFrom(info);
            if (!identity || found != *identity)
                refuseReplacedFolder(folder, "another folder stands there now");
            held.emplace_back(folder, handle);
        } catch (...) {
            ::CloseHandle(handle);
            throw;
        }
    }

    void hold(const fs::path &folder)
    {
        while (!held.empty() && !isWithin(folder, held.back().first))
            pop();
        if (held.empty()) {
            if (!isWithin(folder, root))
                refuseReplacedFolder(folder, "it is not inside " + toText(root));
            open(root, true, rootIdentity);
        }
        for (const fs::path &name : folder.lexically_relative(held.back().first)) {
            if (name == ".")
                continue;
            const fs::path next = held.back().first / name;
            const auto planned = expected.find(toText(next));
            open(next, false, planned == expected.end() ? std::nullopt : std::optional<Identity>(planned->second));
        }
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
    impl_->hold(item.parent_path());
    return item;
}

void CheckedTree::release(const fs::path &folder)
{
    while (!impl_->held.empty() && isWithin(impl_->held.back().first, folder))
        impl_->pop();
}

} // namespace platform::files
