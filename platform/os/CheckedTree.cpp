/*
 * Walks a tree from its root down to the folder of an item, keeping each folder on the way open
 * and comparing it with the identity planned for it. The plan comes first, through the constructor
 * for the root and expect() for the folders below. reach() then opens what the held chain still
 * lacks and gives a path through its last folder, and release() closes the end of that chain. A
 * mismatch throws, and the folders opened so far stay held.
 */
#include "platform/os/CheckedTree.h"
#include "platform/facts/PathText.h"

#include "platform/facts/Failure.h"
#include "platform/os/HeldFolder.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace platform::os {

namespace {

[[noreturn]] void refuseReplacedFolder(const fs::path &folder, const std::string &reason)
{
    throw facts::Failure("A folder of the move was replaced while the move ran, so the move stopped there; nothing "
                         "was lost",
                         facts::toText(folder), reason);
}

} // namespace

struct CheckedTree::Impl {
    fs::path root;
    facts::Identity rootIdentity;
    bool numbered = true;
    std::unordered_map<std::string, facts::Identity> expected; // by the folder's path
    std::vector<std::pair<fs::path, native::HeldFolder>> held; // the root, then each folder inside the last

    Impl() = default;
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;
    // The deepest folder first, as release() lets them go.
    ~Impl()
    {
        while (!held.empty())
            held.pop_back();
    }

    // Holds `opened`, the folder at `folder`, which must be `identity`: none
    // when a link or a file stood there.
    void push(const fs::path &folder, std::optional<native::HeldFolder> opened,
              const std::optional<facts::Identity> &identity)
    {
        if (!opened)
            refuseReplacedFolder(folder, "a link or a file stands there now");
        // Where numbers can be relied on, a folder that expect() was not told of is refused just
        // like a swapped one, so each folder below the root needs its plan before reach() enters
        // it.
        if (numbered && (!identity || opened->identity() != *identity))
            refuseReplacedFolder(folder, "another folder stands there now");
        held.emplace_back(folder, std::move(*opened));
    }

    // The folder `folder`, held open from the root down, each folder checked.
    const native::HeldFolder &hold(const fs::path &folder)
    {
        // With /new, /new/a and /new/a/b held, asking for /new/c closes b and a and keeps /new
        // open; c is then opened from there.
        while (!held.empty() && !facts::isWithin(folder, held.back().first))
            held.pop_back();
        if (held.empty()) {
            if (!facts::isWithin(folder, root))
                refuseReplacedFolder(folder, "it is not inside " + facts::toText(root));
            push(root, native::openRoot(root), rootIdentity);
        }
        // The relative path is worked out once, from the deepest folder held, while the loop
        // lengthens the chain: from /new to /new/a/b it opens /new/a, then b inside it. A folder
        // already held gives a lone dot and opens nothing.
        for (const fs::path &name : folder.lexically_relative(held.back().first)) {
            if (name == ".")
                continue;
            const fs::path next = held.back().first / name;
            const auto planned = expected.find(facts::toText(next));
            push(next, native::openChild(held.back().second, next),
                 planned == expected.end() ? std::nullopt : std::optional<facts::Identity>(planned->second));
        }
        return held.back().second;
    }
};

CheckedTree::CheckedTree(fs::path root, facts::Identity identity, bool numbered) : impl_(std::make_unique<Impl>())
{
    impl_->numbered = numbered;
    // "C:\New\" holds "C:\New\Bibles", whose folder is "C:\New".
    impl_->root = root.has_filename() || !root.has_relative_path() ? std::move(root) : root.parent_path();
    impl_->rootIdentity = identity;
}

CheckedTree::CheckedTree(const CheckedTree &other) : impl_(std::make_unique<Impl>())
{
    impl_->root = other.impl_->root;
    impl_->rootIdentity = other.impl_->rootIdentity;
    impl_->numbered = other.impl_->numbered;
    impl_->expected = other.impl_->expected;
}

CheckedTree::~CheckedTree() = default;

void CheckedTree::expect(const fs::path &folder, facts::Identity identity)
{
    impl_->expected[facts::toText(folder)] = identity;
}

fs::path CheckedTree::reach(const fs::path &item)
{
    // The path may lead through the open folder, so it is to be used before another reach() or a
    // release() closes that folder.
    return native::pathThrough(impl_->hold(item.parent_path()), item);
}

void CheckedTree::release(const fs::path &folder)
{
    while (!impl_->held.empty() && facts::isWithin(impl_->held.back().first, folder))
        impl_->held.pop_back();
}

} // namespace platform::os
