// Sizes as the program writes them where the run time does not: one unit
// system (powers of 1024, KiB and MiB) and the right number for "byte".

#include "platform/facts/Sizes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct SizeCase {
    std::uintmax_t bytes;
    const char *text;
};

class PlainSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PlainSizeTest, writesTheSizeAsTheRunTimeDoesInEnglish)
{
    EXPECT_EQ(platform::facts::plainSize(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, PlainSizeTest,
                         ::testing::Values(SizeCase{0, "0 bytes"}, SizeCase{1, "1 byte"}, SizeCase{2, "2 bytes"},
                                           SizeCase{1023, "1023 bytes"}, SizeCase{1024, "1.00 KiB"},
                                           SizeCase{1536, "1.50 KiB"}, SizeCase{296000000, "282.29 MiB"},
                                           SizeCase{5ULL << 30, "5.00 GiB"}, SizeCase{3ULL << 40, "3.00 TiB"}));

} // namespace
