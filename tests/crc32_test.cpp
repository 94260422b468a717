/*
 * Checks the CRC-32 routines against each other, against zlib's crc32 and against known check
 * values: crc32_compute, each path this processor offers through crc32_update_by, the bytewise
 * definition, and the running crc32_update fed in pieces. Every random buffer comes from an
 * mt19937 with a fixed seed, so each run checks the same bytes.
 */
#include "png/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::uint32_t zlib_crc32(const std::uint8_t* p, std::size_t n)
{
    // zlib's crc32 started from 0 is the reference value; the narrowing to uInt holds every length
    // used here, at most 2^22 + 37.
    return static_cast<std::uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

// Every path this processor has: the one crc32_compute takes and the narrower
// ones, each of which serves on some other processor.
std::vector<CrcPath> paths_here()
{
    std::vector<CrcPath> paths;
    // Widest first; a path enters the list only when crc32_has_path reports it, so on a processor
    // without carry-less multiply only the sliced path is tried.
    for (CrcPath path : {CrcPath::clmul512, CrcPath::clmul128, CrcPath::sliced})
        if (crc32_has_path(path))
            paths.push_back(path);
    return paths;
}

TEST(Crc32, KnownCheckValues)
{
    struct Case {
        const char* text;
        std::uint32_t want;
    };
    // "IEND" alone is the whole CRC of an empty IEND chunk, "123456789" is the standard check
    // string, and the empty text must leave the start value 0 unchanged.
    for (const Case& c : {Case{"IEND", 0xAE426082u}, Case{"123456789", 0xCBF43926u}, Case{"", 0u}}) {
        const auto length = static_cast<std::uint32_t>(std::strlen(c.text));
        EXPECT_EQ(crc32_compute(c.text, length), c.want) << c.text;
        for (CrcPath path : paths_here())
            EXPECT_EQ(crc32_update_by(path, 0, c.text, length), c.want) << c.text << " " << crc32_path_name(path);
        EXPECT_EQ(crc32_bytewise(c.text, length), c.want) << c.text;
    }
}

TEST(Crc32, TableIsTheStandardOne)
{
    std::uint32_t table[256];
    crc32_build_table(table);
    // Entry 128 equals the reflected polynomial: its single set bit reaches bit 0 on the eighth
    // shift, so exactly one XOR with the polynomial happens; entry 0 never XORs and stays 0.
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[128], 0xEDB88320u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
}

// Every length up to a few fold widths past each path's threshold, at every
// alignment within 16 bytes, so each path's head, body and tail are all met
// (the widest folds 256 bytes a step).
TEST(Crc32, FastPathsMatchTheDefinitionAtEveryLengthAndAlignment)
{
    std::mt19937 random(12345);
    // 16 spare bytes let the largest offset, 15, still hold the longest length, 1100: 15 + 1100 =
    // 1115 of 2064 bytes.
    std::vector<std::uint8_t> data(2048 + 16);
    for (auto& byte : data)
        byte = static_cast<std::uint8_t>(random());
    for (std::uint32_t offset = 0; offset < 16; ++offset) {
        for (std::uint32_t length = 0; length <= 1100; ++length) {
            const std::uint8_t* p = data.data() + offset;
            const std::uint32_t want = crc32_bytewise(p, length);
            // ASSERT rather than EXPECT, so a broken path stops at its first wrong length instead
            // of reporting thousands.
            ASSERT_EQ(crc32_compute(p, length), want) << "offset " << offset << " length " << length;
            for (CrcPath path : paths_here())
                ASSERT_EQ(crc32_update_by(path, 0, p, length), want)
                    << crc32_path_name(path) << " offset " << offset << " length " << length;
        }
    }
}

TEST(Crc32, LargeBuffersMatchZlib)
{
    std::mt19937 random(777);
    std::vector<std::uint8_t> data((std::size_t{1} << 22) + 37);
    for (auto& byte : data)
        byte = static_cast<std::uint8_t>(random());
    // The full buffer, one byte less, an exact 64 KiB and an odd prime length, so the bodies end
    // on and off the fold width.
    for (std::size_t length : {data.size(), data.size() - 1, std::size_t{65536}, std::size_t{1000003}}) {
        const auto n = static_cast<std::uint32_t>(length);
        const std::uint32_t want = zlib_crc32(data.data(), length);
        EXPECT_EQ(crc32_compute(data.data(), n), want) << length;
        for (CrcPath path : paths_here())
            EXPECT_EQ(crc32_update_by(path, 0, data.data(), length), want) << crc32_path_name(path) << " " << length;
        EXPECT_EQ(crc32_bytewise(data.data(), n), want) << length;
    }
}

TEST(Crc32, AllZeroAndAllOneBytes)
{
    for (std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
        const std::vector<std::uint8_t> data(5000, fill);
        const auto n = static_cast<std::uint32_t>(data.size());
        for (CrcPath path : paths_here())
            EXPECT_EQ(crc32_update_by(path, 0, data.data(), n), zlib_crc32(data.data(), data.size()))
                << crc32_path_name(path);
    }
}

}  // namespace

// A running CRC fed in pieces of uneven sizes (some below, some above each fast
// path's threshold, one empty) ends where one call over all the bytes ends.
TEST(Crc32Update, PiecesOfUnevenSizesGiveTheWholeCrc)
{
    std::mt19937 random(777);
    std::vector<std::uint8_t> data(300000);
    for (auto& byte : data)
        byte = static_cast<std::uint8_t>(random());
    const std::uint32_t whole = zlib_crc32(data.data(), data.size());
    EXPECT_EQ(crc32_update(0, data.data(), data.size()), whole);
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{63}, std::size_t{255},
                                   std::size_t{4097}, std::size_t{65537}}) {
        std::uint32_t crc = 0;
        std::size_t at = 0;
        // Piece sizes follow piece * 7 % 100003 + 1, e.g. from 3: 3, 22, 155, 1086, so small and
        // large pieces alternate; the last piece is cut to what is left.
        for (std::size_t piece = step; at < data.size(); piece = piece * 7 % 100003 + 1) {
            const std::size_t n = std::min(piece, data.size() - at);
            crc = crc32_update(crc, data.data() + at, n);
            // An empty update must return the running value unchanged.
            crc = crc32_update(crc, data.data() + at + n, 0);
            at += n;
        }
        EXPECT_EQ(crc, whole) << "first piece " << step;
    }
    EXPECT_EQ(crc32_update(0, "IEND", 4), 0xAE426082u);
    // Feeding the previous result back in continues the CRC: "1234" then "56789" ends at the check
    // value of "123456789".
    EXPECT_EQ(crc32_update(crc32_update(0, "1234", 4), "56789", 5), 0xCBF43926u);
}
