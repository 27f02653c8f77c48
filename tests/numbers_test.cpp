// Numbers as the program writes them until it is given a locale: English
// digit grouping, one unit system (powers of 1024, KiB and MiB), and the
// right word for one.

#include "platform/facts/Numbers.h"
#include "platform/progress/Counts.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct SizeCase {
    std::uintmax_t bytes;
    const char *text;
};

class SizeTextTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTest, writesTheSizeInEnglish)
{
    EXPECT_EQ(platform::facts::sizeText(GetParam().bytes), GetParam().text);
}

// The unit changes at exactly 1024, so 1023 is still written in bytes, with its comma. From KiB on
// there are two rounded decimals: 296000000 / 1048576 is 282.2876, written 282.29, where cutting
// off would give 282.28. The ULL suffix keeps the shifts from overflowing an int.
INSTANTIATE_TEST_SUITE_P(Table, SizeTextTest,
                         ::testing::Values(SizeCase{0, "0 bytes"}, SizeCase{1, "1 byte"}, SizeCase{2, "2 bytes"},
                                           SizeCase{1023, "1,023 bytes"}, SizeCase{1024, "1.00 KiB"},
                                           SizeCase{1536, "1.50 KiB"}, SizeCase{296000000, "282.29 MiB"},
                                           SizeCase{5ULL << 30, "5.00 GiB"}, SizeCase{3ULL << 40, "3.00 TiB"}));

// One number with its three spellings: alone, as files and as folders.
struct CountCase {
    std::uint64_t n;
    const char *plain;
    const char *files;
    const char *folders;
};

class CountTextTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountTextTest, groupsThousandsAndSaysOneApart)
{
    const CountCase &c = GetParam();
    EXPECT_EQ(platform::facts::countText(c.n), c.plain);
    EXPECT_EQ(platform::progress::filesText(c.n), c.files);
    EXPECT_EQ(platform::progress::foldersText(c.n), c.folders);
}

// Only 1 takes the singular; 0 takes the plural. 999 is the last number without a comma, and
// 1234567 needs two.
INSTANTIATE_TEST_SUITE_P(Table, CountTextTest,
                         ::testing::Values(CountCase{0, "0", "0 files", "0 folders"},
                                           CountCase{1, "1", "1 file", "1 folder"},
                                           CountCase{999, "999", "999 files", "999 folders"},
                                           CountCase{18002, "18,002", "18,002 files", "18,002 folders"},
                                           CountCase{1234567, "1,234,567", "1,234,567 files", "1,234,567 folders"}));

TEST(CountsText, saysFilesInFoldersAndTheirSize)
{
    // The values are files, folders and bytes, in that order. 73728000 / 1048576 is 70.3125,
    // written as 70.31.
    EXPECT_EQ(platform::progress::countsText({18000, 35, 73728000}), "18,000 files in 35 folders, 70.31 MiB");
    // Both nouns have to turn singular, each by its own count.
    EXPECT_EQ(platform::progress::countsText({1, 1, 6}), "1 file in 1 folder, 6 bytes");
}

} // namespace
