/*
 * Tests the PNG chunk walkers: a cursor stepping over an image held in memory, and a streamed walk
 * that gets bytes from a source one request at a time. One table of cases drives both walkers.
 * Each case is checked for the chunks listed (offset, type, length) and for the offset where the
 * walk stops. Further tests cover the insertion point, reaching a chunk by number, the 64-bit fit
 * rule, and building a chunk frame with its CRC.
 */
#include "png/chunk_builder.h"
#include "png/chunk_cursor.h"
#include "png/chunk_walk.h"
#include "png/cursor_searches.h"

#include "png_fixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// One chunk as a walk reports it. The equality operator and operator<< let EXPECT_EQ compare whole
// vectors and print any mismatch.
struct Listed {
    std::uint32_t offset;
    std::string type;
    std::uint32_t length;
    bool operator==(const Listed& o) const
    {
        return offset == o.offset && type == o.type && length == o.length;
    }
};

std::ostream& operator<<(std::ostream& os, const Listed& l)
{
    return os << "{" << l.offset << ", " << l.type << ", " << l.length << "}";
}

// The image in a heap block of exactly its size, so that any read past the end
// is a heap overflow that the sanitizer build reports.
struct Image {
    std::unique_ptr<std::uint8_t[]> bytes;
    ChunkCursor cursor;
    // An empty image still gets a one-byte block while its cursor length stays zero, so the cursor
    // always points at real storage.
    explicit Image(const Bytes& content)
        : bytes(new std::uint8_t[content.size() + (content.empty() ? 1 : 0)])
    {
        std::copy(content.begin(), content.end(), bytes.get());
        cursor = {bytes.get(), bytes.get(), static_cast<std::uint32_t>(content.size())};
    }
    std::uint32_t offset() const { return static_cast<std::uint32_t>(cursor.pos - cursor.base); }
};

// Rewinds to the start of the image first, so it can be called more than once. After each
// successful step, pos is at the chunk's length field, e.g. offset 8 for the first chunk. The
// cursor is left where the walk stopped.
std::vector<Listed> walk(Image& image)
{
    std::vector<Listed> listed;
    image.cursor.pos = image.cursor.base;
    while (next_chunk(image.cursor)) {
        const auto* type = reinterpret_cast<const char*>(image.cursor.pos + kTypeOffset);
        listed.push_back({image.offset(), std::string(type, 4), chunk_length(image.cursor)});
    }
    return listed;
}

struct WalkCase {
    const char* name;
    Bytes image;
    bool signature;
    std::vector<Listed> chunks;
    std::uint32_t stop;  // offset where the walk ends
};

std::vector<WalkCase> walk_cases()
{
    // A frame is 12 bytes (length, type, CRC), so this chunk is 12 + 13 = 25 bytes and the next
    // chunk starts at 8 + 25 = 33.
    const Bytes ihdr = chunk("IHDR", ihdr_data());   // 25 bytes
    const Bytes iend = chunk("IEND", "");            // 12 bytes
    const Bytes png = common_png();
    const auto png_size = static_cast<std::uint32_t>(png.size());
    // The common PNG is the signature, IHDR, one IDAT and IEND, so the IDAT data is whatever is
    // left after 8, 25, IEND's 12 and IDAT's own 12-byte frame. IEND then starts at 33 + 12 +
    // idat_length.
    const auto idat_length = png_size - 8 - 25 - 12 - 12;
    const std::vector<Listed> common = {
        {8, "IHDR", 13}, {33, "IDAT", idat_length}, {45 + idat_length, "IEND", 0}};
    // A chunk is listed only when its 12 + length bytes all remain. For "length one too large", 14
    // + 12 = 26 bytes are needed but only 25 are present, so nothing is listed and the walk stops
    // at 8. Without a signature the walk stops at 0. Chunks after IEND are still listed: tEXt at
    // 45 holds 3 bytes, so the walk stops at 45 + 12 + 3 = 60.
    return {
        {"signature only", kSignature, true, {}, 8},
        {"empty file", "", false, {}, 0},
        {"seven signature bytes", kSignature.substr(0, 7), false, {}, 0},
        {"common PNG", png, true, common, png_size},
        {"one byte after signature", kSignature + "x", true, {}, 8},
        {"eleven bytes after signature", kSignature + Bytes(11, 'x'), true, {}, 8},
        {"chunk ending exactly at the end", kSignature + ihdr, true, {{8, "IHDR", 13}}, 33},
        {"length one too large", kSignature + chunk_with_length(14, "IHDR", ihdr_data()), true,
         {}, 8},
        {"overrunning chunk after a good one",
         kSignature + ihdr + chunk_with_length(100, "IDAT", "abc"), true, {{8, "IHDR", 13}}, 33},
        {"length FFFFFFF4", kSignature + ihdr + chunk_with_length(0xFFFFFFF4u, "IDAT", ""), true,
         {{8, "IHDR", 13}}, 33},
        {"length FFFFFFFF", kSignature + ihdr + chunk_with_length(0xFFFFFFFFu, "IDAT", ""), true,
         {{8, "IHDR", 13}}, 33},
        {"length 80000000", kSignature + chunk_with_length(0x80000000u, "IDAT", "ab"), true, {},
         8},
        {"trailing bytes after IEND", png + "abcdefghijk", true, common, png_size},
        {"chunks after IEND", kSignature + ihdr + iend + chunk("tEXt", Bytes("a\0b", 3)), true,
         {{8, "IHDR", 13}, {33, "IEND", 0}, {45, "tEXt", 3}}, 60},
        {"zero-length chunk with exactly 12 bytes left", kSignature + iend, true,
         {{8, "IEND", 0}}, 20},
        {"zero-length chunk one byte short", kSignature + iend.substr(0, 11), true, {}, 8},
    };
}

TEST(ChunkWalk, ListsChunksThatFitAndStopsWhereNoneFits)
{
    for (const WalkCase& c : walk_cases()) {
        SCOPED_TRACE(c.name);
        Image image(c.image);
        EXPECT_EQ(has_png_signature(image.cursor), c.signature);
        EXPECT_EQ(walk(image), c.chunks);
        EXPECT_EQ(image.offset(), c.stop);
        // A further step after the end neither moves nor reads past the image.
        EXPECT_FALSE(next_chunk(image.cursor));
        EXPECT_EQ(image.offset(), c.stop);
    }
}

// A source like a file read through a buffer: each request copies the bytes
// into a small window of its own, refilled at every request, so the walk can
// use nothing but what it asked for.
struct WindowSource {
    // The whole image, while the window bounds a single request to 8 bytes.
    const Bytes* file;
    std::uint8_t window[8];
};

const std::uint8_t* window_bytes_at(const ChunkSource& source, std::uint64_t offset, std::size_t count)
{
    auto* w = static_cast<WindowSource*>(source.reader);
    // The offset is checked against the size before size - offset is computed, so the subtraction
    // cannot wrap. For example, with a 20-byte file, offset 15 and count 8, the request fails
    // because 8 > 5.
    if (count > sizeof w->window || offset > w->file->size() || count > w->file->size() - offset)
        return nullptr;
    // Each request overwrites the window, so bytes kept from an earlier request are not preserved.
    std::copy_n(w->file->data() + offset, count, w->window);
    return w->window;
}

TEST(ChunkWalk, AFileReadPieceByPieceWalksAsTheBlockDoes)
{
    for (const WalkCase& c : walk_cases()) {
        SCOPED_TRACE(c.name);
        WindowSource window = {&c.image, {}};
        const ChunkSource source = {window_bytes_at, nullptr, &window, c.image.size(), 8};
        ChunkWalk walk;
        EXPECT_EQ(start_walk(walk, source) == WalkStart::png, c.signature);
        std::vector<Listed> listed;
        WalkChunk chunk;
        // Indices must run 0, 1, 2… in step with the listed chunks.
        while (c.signature && next_walk_chunk(walk, chunk)) {
            EXPECT_EQ(chunk.index, listed.size());
            listed.push_back({static_cast<std::uint32_t>(chunk.offset),
                              std::string(reinterpret_cast<const char*>(chunk.type), 4), chunk.length});
        }
        EXPECT_EQ(listed, c.chunks);
        if (c.signature) {
            EXPECT_EQ(walk.next, c.stop);
        }
        // Since any request over 8 bytes or past the end returns null, failed staying false shows
        // the walk never asked for either.
        EXPECT_FALSE(walk.failed);
    }
}

TEST(ChunkWalk, ASourceThatFailsEndsTheWalkAsFailed)
{
    const Bytes png = common_png();
    // Refuses every request, so even the signature read fails.
    const ChunkSource failing = {[](const ChunkSource&, std::uint64_t, std::size_t) -> const std::uint8_t* {
                                     return nullptr;
                                 },
                                 nullptr, nullptr, png.size(), 8};
    ChunkWalk walk;
    EXPECT_EQ(start_walk(walk, failing), WalkStart::read_failed);
    WalkChunk chunk;
    EXPECT_FALSE(next_walk_chunk(walk, chunk));
    EXPECT_TRUE(walk.failed);
}

TEST(ChunkWalk, AnyChangedSignatureByteIsRefused)
{
    for (std::size_t i = 0; i < kSignature.size(); ++i) {
        Bytes png = common_png();
        // XOR with 0x20 changes one bit of one signature byte per pass.
        png[i] = static_cast<char>(png[i] ^ 0x20);
        Image image(png);
        EXPECT_FALSE(has_png_signature(image.cursor)) << "byte " << i;
        EXPECT_FALSE(next_chunk(image.cursor));
        // Without a signature the cursor takes no step and stays at offset 0.
        EXPECT_EQ(image.offset(), 0u);
    }
}

TEST(ChunkWalk, LengthFieldIsBigEndian)
{
    // 0x0102 is 258 data bytes. Reading the length little-endian would give 0x0201, which does not
    // fit in the image and would fail the step.
    Image image(kSignature + chunk("abcd", Bytes(0x0102, 'x')));
    ASSERT_TRUE(next_chunk(image.cursor));
    EXPECT_EQ(chunk_length(image.cursor), 0x0102u);
}

struct InsertionCase {
    const char* name;
    Bytes image;
    std::uint32_t point;
};

TEST(InsertionPoint, FirstIendReachedOrWhereTheWalkStopped)
{
    const Bytes ihdr = chunk("IHDR", ihdr_data());
    const Bytes iend = chunk("IEND", "");
    const Bytes png = common_png();
    // IEND is the last 12 bytes of the common PNG, so insertion goes right before it.
    const auto before_iend = static_cast<std::uint32_t>(png.size() - 12);
    const std::vector<InsertionCase> cases = {
        {"common PNG", png, before_iend},
        {"data after IEND", png + chunk("tEXt", "x") + "abc", before_iend},
        {"two IEND chunks: the first", kSignature + ihdr + iend + iend, 33},
        {"no IEND, image ends after the last chunk", kSignature + ihdr, 33},
        {"no IEND, trailing bytes", kSignature + ihdr + "abcde", 33},
        {"chunks stop fitting part-way", kSignature + ihdr + chunk_with_length(99, "IDAT", "x") + iend,
         33},
        {"IEND whose length runs past the end",
         kSignature + ihdr + chunk_with_length(50, "IEND", ""), 33},
        {"signature only", kSignature, 8},
    };
    // The point is the start of the first IEND reached, or the offset where chunks stop fitting
    // when no IEND is reached.
    for (const InsertionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(c.image);
        walk_to_insertion_point(image.cursor);
        EXPECT_EQ(image.offset(), c.point);
    }
}

TEST(ChunkByNumber, ReachesListedChunksOnly)
{
    // The tEXt after IEND is still a listed chunk, making four in all.
    Image image(common_png() + chunk("tEXt", "after"));
    const std::vector<Listed> listed = walk(image);
    ASSERT_EQ(listed.size(), 4u);
    for (std::int32_t n = 0; n < 4; ++n) {
        // Numbers count from 0 in walk order, and each must land on the offset walk() recorded.
        ASSERT_TRUE(walk_to_chunk(image.cursor, n));
        EXPECT_EQ(image.offset(), listed[static_cast<std::size_t>(n)].offset);
    }
    // Negative values and values past the last chunk are refused, including the int32 extremes.
    for (std::int32_t n : {4, 5, -1, INT32_MIN, INT32_MAX})
        EXPECT_FALSE(walk_to_chunk(image.cursor, n)) << n;
}

}  // namespace

// The fit rule on 64-bit remainders, as the streamed walk over large files uses it.
TEST(ChunkFitsIn, LengthAgainstWhatRemains)
{
    // A chunk fits when remaining ≥ 12 + length. With length 5 that needs 17, and with 6 it needs
    // 18 > 17.
    const std::uint64_t k4G = std::uint64_t{1} << 32;
    EXPECT_FALSE(chunk_fits_in(0, 11));
    EXPECT_TRUE(chunk_fits_in(0, 12));
    EXPECT_TRUE(chunk_fits_in(5, 17));
    EXPECT_FALSE(chunk_fits_in(6, 17));
    // 0xFFFFFFFF + 12 is 2^32 + 11, which only holds without 32-bit overflow.
    EXPECT_TRUE(chunk_fits_in(0xFFFFFFFFu, k4G + 11));
    EXPECT_FALSE(chunk_fits_in(0xFFFFFFFFu, k4G + 10));
    EXPECT_TRUE(chunk_fits_in(0xFFFFFFFFu, UINT64_MAX));
}

// A frame and the data it frames make the whole chunk, CRC from zlib.
TEST(ChunkFrame, HeaderAndCrcAroundDataThatStandsElsewhere)
{
    const Bytes big(70000, 'x');  // long enough for the CRC's fast paths
    // The type with a NUL and a 0xFF byte checks that the type is taken as four raw bytes, not as
    // a C string.
    for (const auto& [type, data] : {std::pair<Bytes, Bytes>{"ruSt", "hello"}, {"abCd", ""},
                                     {Bytes("a\0\xff", 3) + "Z", big}}) {
        SCOPED_TRACE(type);
        ChunkFrame frame;
        // Empty data is passed as a null pointer with length 0.
        frame_chunk(frame, data.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(data.data()),
                    static_cast<std::uint32_t>(data.size()),
                    reinterpret_cast<const std::uint8_t*>(type.data()));
        const Bytes header(reinterpret_cast<const char*>(frame.header), sizeof frame.header);
        const Bytes crc(reinterpret_cast<const char*>(frame.crc), sizeof frame.crc);
        // The header, the data and the CRC laid end to end must equal chunk() byte for byte.
        EXPECT_EQ(header + data + crc, chunk(type, data));
    }
}
