// "Show Details" and the move read one decision: whether the move will be
// refused, and whether it renames or copies.

#include "support/Faults.h"
#include "support/MoveFixture.h"

#include "platform/move/FileSystemObject.h"
#include "platform/move/Move.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

using namespace testing_support;

namespace {

using MoveDecision = MoveFixture;

// The refusal, if any, then the details.
std::string detailsOf(const fs::path &origin, const fs::path &destination)
{
    platform::progress::SilentObserver quiet;
    const platform::move::Move::Preview preview =
        platform::move::moveDetails({(origin / "*.*").string(), destination.string(), (origin / "tlnotes.txt").string(),
                                     (destination / "tlnotes.txt").string()},
                                    quiet);
    return preview.refusal.empty() ? preview.details : "Refused: " + preview.refusal + "\n" + preview.details;
}

TEST_F(MoveDecision, theSameFolderIsRefusedFirstAndNothingIsReplaced)
{
    installModules(origin);
    const std::string details = detailsOf(origin, origin);
    EXPECT_EQ(details.rfind("Refused: ", 0), 0U) << details;
    EXPECT_FALSE(contains(details, "Replaced")) << details;
    EXPECT_FALSE(contains(details, "by renaming")) << details;
}

// The two folders on one device but under different mounts: the rename
// would fail, so the move copies, and the details say so.
TEST_F(MoveDecision, twoMountsOfOneDeviceCopyAndSaySo)
{
    installModules(origin);
    const fs::path root = temp / "bound";
    fs::create_directories(root);
    destination = root / "new";
    if (const std::string refused = privateMounts(); !refused.empty())
        GTEST_SKIP() << "no private mount here: " << refused;
    const ScopedMount bound(root.string(), root.string());
    if (!bound.mounted())
        GTEST_SKIP() << "bind mount refused";

    const std::string details = detailsOf(origin, destination);
    EXPECT_FALSE(contains(details, "by renaming")) << details;
    EXPECT_TRUE(contains(details, "How: by copying")) << details;
    startProgram();
    moveConfirmed();
    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
}

// A bind mount of the same device inside the new folder cannot take renames:
// the move copies into it from the start, and the details say so.
TEST_F(MoveDecision, aBindMountInsideTheNewFolderIsCopiedInto)
{
    installModules(origin);
    writeFile(origin / "Alpha" / "first.mod", "would be renamed first");
    fs::create_directories(destination / "Bibles");
    fs::create_directories(temp / "elsewhere");
    if (const std::string refused = privateMounts(); !refused.empty())
        GTEST_SKIP() << "no private mount here: " << refused;
    const ScopedMount bound((temp / "elsewhere").string(), (destination / "Bibles").string());
    if (!bound.mounted())
        GTEST_SKIP() << "bind mount refused";

    const std::string details = detailsOf(origin, destination);
    EXPECT_FALSE(contains(details, "by renaming")) << details;
    startProgram();
    moveConfirmed();
    EXPECT_EQ(lastBox().title, "Folder Copy") << lastBox().details;
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(destination / "Alpha" / "first.mod"), "would be renamed first");
}

struct ReadOnlyCase {
    const char *name;
    bool oldFolder; // else the new folder
};

class ReadOnlyMountTest : public MoveFixture, public ::testing::WithParamInterface<ReadOnlyCase> {};

// A folder mounted read-only is refused, with the reason, before anything
// moves; the details say so first.
TEST_P(ReadOnlyMountTest, isRefusedBeforeAnythingMoves)
{
    installModules(origin);
    fs::create_directories(destination);
    const fs::path folder = GetParam().oldFolder ? origin : destination;
    if (const std::string refused = privateMounts(); !refused.empty())
        GTEST_SKIP() << "no private mount here: " << refused;
    const ScopedMount bound(folder.string(), folder.string());
    if (!bound.mounted() || ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "read-only bind mount refused";

    const std::string details = detailsOf(origin, destination);
    EXPECT_EQ(details.rfind("Refused: ", 0), 0U) << details;
    EXPECT_TRUE(contains(details, "read-only")) << details;
    EXPECT_FALSE(contains(details, "How:")) << details;
    startProgram();
    moveConfirmed();
    EXPECT_EQ(lastBox().title, "MOVE ERROR");
    EXPECT_TRUE(contains(lastBox().details, "read-only")) << lastBox().details;
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_TRUE(fs::is_empty(destination));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyMountTest,
                         ::testing::Values(ReadOnlyCase{"oldFolder", true}, ReadOnlyCase{"newFolder", false}),
                         CaseName());

} // namespace
