// The listing's line format, which must match the printf format it stands for.
#include "console/chunk_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each line is checked against snprintf for every pair of length and number, so a width or padding
// that differs from the printf format fails on the first pair it affects.
TEST(ChunkLine, MatchesThePrintfFormatForEveryWidth)
{
    const std::uint8_t type[4] = {'I', 'H', 'D', 'R'};
    // 99999999 exactly fills %8u's eight columns and 100000000 overflows them. 2147483648u and
    // 4294967295u lie past INT32_MAX, so a length printed as signed would fail here.
    const std::uint32_t lengths[] = {0,        1,        13,         9999999,   99999999,
                                     100000000, 2147483647, 2147483648u, 4294967295u};
    const std::int32_t numbers[] = {0, 9, 10, 12345, 2147483647};
    for (std::uint32_t length : lengths)
        for (std::int32_t number : numbers) {
            char want[64];
            // This is the line to match: the number unpadded, then the length right-aligned in
            // eight columns.
            std::snprintf(want, sizeof want, "%d : IHDR %8u byte\r\n", number, length);
            char line[kListingLineCapacity];
            const std::size_t n = format_chunk_line(line, number, type, length, "\r\n");
            EXPECT_EQ(std::string(line, n), want);
        }
}

TEST(ChunkLine, TypeEndsAtItsFirstZeroByte)
{
    // With the zero in the second byte, only 'a' is written. Then comes a space and %8u's seven
    // spaces before 5, which makes eight spaces between 'a' and '5'.
    const std::uint8_t type[4] = {'a', 0, 'c', 'd'};
    char line[kListingLineCapacity];
    const std::size_t n = format_chunk_line(line, 3, type, 5, "\n");
    EXPECT_EQ(std::string(line, n), "3 : a        5 byte\n");
}

}  // namespace
