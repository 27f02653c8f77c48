// The checked tree a move reaches its folders through, on every system (the
// windows preset runs it under Wine): a planned folder is reached, and one
// that is no longer the folder planned there stops the walk.

#include "support/TempTree.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/CheckedTree.h"
#include "platform/os/Look.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

using namespace testing_support;

namespace {

namespace facts = platform::facts;
namespace os = platform::os;
using facts::toText;

// A tree holding tree/a/b/x, with a and b planned.
struct PlannedTree {
    TempDir temp;
    fs::path root = temp / "tree";
    fs::path item = root / "a" / "b" / "x";

    PlannedTree()
    {
        fs::create_directories(item.parent_path());
        writeFile(item, "x");
    }

    os::CheckedTree plan() const
    {
        os::CheckedTree tree(root, identity(root));
        tree.expect(root / "a", identity(root / "a"));
        tree.expect(root / "a" / "b", identity(root / "a" / "b"));
        return tree;
    }

    static facts::Identity identity(const fs::path &path)
    {
        const std::optional<facts::Identity> found = os::identityAt(path);
        if (!found)
            throw std::runtime_error("cannot look at " + path.string());
        return *found;
    }
};

// The failure of `tree.reach(item)`, or none.
std::optional<platform::facts::Failure> refusalOf(os::CheckedTree &tree, const fs::path &item)
{
    try {
        tree.reach(item);
    } catch (const platform::facts::Failure &failure) {
        return failure;
    }
    return std::nullopt;
}

TEST(CheckedTree, reachesAPlannedItemAndSoDoesACopyOfThePlan)
{
    const PlannedTree planned;
    os::CheckedTree tree = planned.plan();
    os::CheckedTree copy(tree);
    for (os::CheckedTree *each : {&tree, &copy}) {
        const fs::path reached = each->reach(planned.item);
        EXPECT_EQ(os::identityAt(reached), os::identityAt(planned.item)) << toText(reached);
        EXPECT_EQ(readFile(reached), "x");
    }
}

// What stands where a folder was planned, made before the walk reaches it.
struct Swap {
    const char *name;
    void (*make)(const fs::path &root);
    const char *folder; // inside the tree's folder; empty for the tree's own
    const char *reason;
};

void anotherFolder(const fs::path &root)
{
    fs::rename(root / "a", root / "a-old");
    fs::create_directories(root / "a" / "b");
}

void aFile(const fs::path &root)
{
    fs::rename(root / "a", root / "a-old");
    writeFile(root / "a", "not a folder");
}

void anotherTree(const fs::path &root)
{
    fs::rename(root, root.string() + "-old");
    fs::create_directories(root / "a" / "b");
}

TEST(CheckedTree, refusesAFolderThatIsNoLongerTheOnePlanned)
{
    for (const Swap &swap : {Swap{"another folder", anotherFolder, "a", "another folder stands there now"},
                             Swap{"a file", aFile, "a", "a link or a file stands there now"},
                             Swap{"another tree", anotherTree, "", "another folder stands there now"}}) {
        const PlannedTree planned;
        os::CheckedTree tree = planned.plan();
        swap.make(planned.root);
        const std::optional<platform::facts::Failure> refusal = refusalOf(tree, planned.item);
        ASSERT_TRUE(refusal) << swap.name;
        const fs::path folder = *swap.folder == '\0' ? planned.root : planned.root / swap.folder;
        EXPECT_EQ(refusal->path(), toText(folder)) << swap.name;
        EXPECT_EQ(refusal->reason(), swap.reason) << swap.name;
    }
}

TEST(CheckedTree, refusesALinkWhereAFolderWasPlanned)
{
    const PlannedTree planned;
    os::CheckedTree tree = planned.plan();
    fs::rename(planned.root / "a", planned.root / "a-old");
    std::error_code noLink; // Windows may refuse an ordinary user a link
    fs::create_directory_symlink(planned.root / "a-old", planned.root / "a", noLink);
    if (noLink)
        GTEST_SKIP() << "no link to a folder here: " << noLink.message();
    const std::optional<platform::facts::Failure> refusal = refusalOf(tree, planned.item);
    ASSERT_TRUE(refusal) << "the link led to the very folder planned";
    EXPECT_EQ(refusal->path(), toText(planned.root / "a"));
    EXPECT_EQ(refusal->reason(), "a link or a file stands there now");
}

TEST(CheckedTree, refusesAFolderNotPlannedAndAnItemOutsideTheTree)
{
    const PlannedTree planned;
    os::CheckedTree tree = planned.plan();
    fs::create_directories(planned.root / "c");
    std::optional<platform::facts::Failure> refusal = refusalOf(tree, planned.root / "c" / "x");
    ASSERT_TRUE(refusal) << "a folder the plan does not know";
    EXPECT_EQ(refusal->path(), toText(planned.root / "c"));
    EXPECT_EQ(refusal->reason(), "another folder stands there now");

    refusal = refusalOf(tree, planned.temp / "x");
    ASSERT_TRUE(refusal) << "an item outside the tree";
    EXPECT_EQ(refusal->path(), toText(planned.temp.path()));
}

// A folder let go is checked again the next time it is reached: it may be
// replaced meanwhile (Windows lets no one replace it while it is held).
TEST(CheckedTree, checksAReleasedFolderAgainWhenItIsReachedAgain)
{
    const PlannedTree planned;
    os::CheckedTree tree = planned.plan();
    ASSERT_FALSE(refusalOf(tree, planned.item));
    tree.release(planned.root / "a");
    aFile(planned.root);
    const std::optional<platform::facts::Failure> refusal = refusalOf(tree, planned.item);
    ASSERT_TRUE(refusal) << "the folder was reached as it was held before";
    EXPECT_EQ(refusal->path(), toText(planned.root / "a"));
    EXPECT_EQ(refusal->reason(), "a link or a file stands there now");
}

} // namespace
