// The chunk rules: the property bits of any type, the known types as the
// validator applies them, what follows from IHDR, and UTF-8 as iTXt and JSON
// take it.
#include "png/check/check_walk.h"
#include "png/chunk_rules.h"
#include "png/image_header.h"
#include "png/utf8.h"
#include "png_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

const std::uint8_t* bytes(const char* type)
{
    return reinterpret_cast<const std::uint8_t*>(type);
}

TEST(ChunkProperties, AreBitFiveOfEachByte)
{
    const struct {
        const char* type;
        bool ancillary, is_private, reserved, safe_to_copy, letters;
    } cases[] = {
        {"IHDR", false, false, false, false, true},
        {"tEXt", true, false, false, true, true},
        {"ruSt", true, true, false, true, true},
        {"prlV", true, true, true, false, true},
        // '@' (0x40) has bit 5 clear: critical, whatever a decoder makes of it.
        {"@abc", false, true, true, true, false},
        {"a@cD", true, false, true, false, false},
        // Bytes of 0x80 and more: their own bit 5 decides.
        {"\xa0\x80\xc0\xe0", true, false, false, true, false},
        {"abc1", true, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(is_ancillary(bytes(c.type)), c.ancillary);
        EXPECT_EQ(is_critical(bytes(c.type)), !c.ancillary);
        EXPECT_EQ(is_private(bytes(c.type)), c.is_private);
        EXPECT_EQ(has_reserved_bit(bytes(c.type)), c.reserved);
        EXPECT_EQ(is_safe_to_copy(bytes(c.type)), c.safe_to_copy);
        EXPECT_EQ(has_letter_bytes(bytes(c.type)), c.letters);
    }
}

TEST(KnownChunks, TheTableAgreesWithTheTypesItNames)
{
    std::set<std::string> seen;
    for (std::size_t i = 0; i < kKnownChunkCount; ++i) {
        const KnownChunk& k = kKnownChunks[i];
        SCOPED_TRACE(k.type);
        EXPECT_TRUE(seen.insert(k.type).second) << "listed twice";
        EXPECT_TRUE(has_letter_bytes(bytes(k.type)));
        EXPECT_EQ(k.critical, is_critical(bytes(k.type))) << "the table and the type's own bit agree";
        EXPECT_FALSE(has_reserved_bit(bytes(k.type)));
        EXPECT_EQ(find_known_chunk(bytes(k.type)), &k);
    }
    for (const char* unknown : {"ruSt", "iDOT", "IHDr", "zzzz"})
        EXPECT_EQ(find_known_chunk(bytes(unknown)), nullptr) << unknown;
}

// The validator's order, count and length problems for `file`, by code.
std::set<std::string> order_codes(const Bytes& file)
{
    Validator validator{};
    check_begin(validator, CheckSettings{1 << 20});
    check_datastream(validator, block_source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), 4096);
    std::set<std::string> codes;
    for (const Problem& p : validator.problems.shown)
        if (p.code == ProblemCode::chunk_after_idat || p.code == ProblemCode::chunk_repeated ||
            p.code == ProblemCode::length_invalid)
            codes.insert(problem_code_name(p.code));
    return codes;
}

// Where the standard lets each known ancillary type stand, how often and how
// long, as check finds it: a chunk after the image data, two of them, one
// byte more than its data. The table is read through what the validator does.
TEST(KnownChunks, WhereTheyStandHowOftenAndHowLongAsCheckFindsIt)
{
    const Bytes ihdr = chunk("IHDR", ihdr_of({}));
    const Bytes idat = chunk("IDAT", zlib_stream(blank_scanlines({})));
    const Bytes iend = chunk("IEND", "");
    const struct {
        const char* type;
        Bytes data;         // valid data of its type for a 1x1 RGB image
        bool after_idat;    // may stand after the image data
        bool twice;         // may appear more than once
        bool fixed_length;  // its length is fixed
    } cases[] = {
        {"cHRM", Bytes(32, '\0'), false, false, true},   {"gAMA", be32(45455), false, false, true},
        {"sRGB", Bytes(1, '\0'), false, false, true},    {"cICP", Bytes("\x01\x0d\0\x01", 4), false, false, true},
        {"mDCV", Bytes(24, '\0'), false, false, true},   {"cLLI", Bytes(8, '\0'), false, false, true},
        {"pHYs", Bytes(9, '\0'), false, false, true},    {"eXIf", Bytes("MM\0*", 4), false, false, false},
        {"tIME", Bytes("\x07\xea\x01\x01\0\0\0", 7), true, false, true},
        {"tEXt", Bytes("a\0b", 3), true, true, false},   {"zTXt", Bytes("a\0\0", 3) + zlib_stream("b"), true, true, false},
        {"iTXt", Bytes("a\0\0\0\0\0b", 7), true, true, false},
        {"sPLT", Bytes("p\0\x08", 3), false, true, false},
        {"oFFs", Bytes(9, '\0'), false, false, true},    {"sTER", Bytes(1, '\0'), false, false, true},
        {"gIFg", Bytes(4, '\0'), true, true, true},      {"dSIG", "sig", true, true, false},
        {"caBX", "c2pa", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const Bytes one = chunk(c.type, c.data);
        EXPECT_EQ(order_codes(png_of({ihdr, idat, one, iend})).count("chunk_after_idat"), c.after_idat ? 0u : 1u);
        // Two sPLT of one name are an error of their own: the second has another.
        const Bytes other = std::string(c.type) == "sPLT" ? chunk(c.type, Bytes("q\0\x08", 3)) : one;
        EXPECT_EQ(order_codes(png_of({ihdr, one, other, idat, iend})).count("chunk_repeated"), c.twice ? 0u : 1u);
        EXPECT_EQ(order_codes(png_of({ihdr, chunk(c.type, c.data + "x"), idat, iend})).count("length_invalid"),
                  c.fixed_length ? 1u : 0u);
    }
}

ImageHeader header(std::uint8_t colour, std::uint8_t depth, std::uint32_t width = 1,
                   std::uint32_t height = 1, std::uint8_t interlace = 0)
{
    return ImageHeader{width, height, depth, colour, 0, 0, interlace};
}

TEST(ImageHeaderRules, DepthsAndLengthsThatFollowFromIt)
{
    EXPECT_TRUE(bit_depth_allowed(kGreyscale, 16));
    EXPECT_FALSE(bit_depth_allowed(kIndexed, 16));
    EXPECT_FALSE(bit_depth_allowed(kTruecolour, 4));
    EXPECT_FALSE(bit_depth_allowed(5, 8));
    const struct {
        const char* type;
        std::uint8_t colour;
        std::uint32_t palette;
        bool allowed;
        std::uint32_t least, most;
    } cases[] = {
        {"sBIT", kGreyscale, 0, true, 1, 1},     {"sBIT", kIndexed, 4, true, 3, 3},
        {"sBIT", kTruecolourAlpha, 0, true, 4, 4}, {"bKGD", kIndexed, 4, true, 1, 1},
        {"bKGD", kGreyscaleAlpha, 0, true, 2, 2}, {"bKGD", kTruecolour, 0, true, 6, 6},
        {"tRNS", kGreyscale, 0, true, 2, 2},     {"tRNS", kIndexed, 16, true, 1, 16},
        {"tRNS", kTruecolourAlpha, 0, false, 0, 0}, {"hIST", kIndexed, 16, true, 32, 32},
        {"hIST", kTruecolour, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " colour " + std::to_string(c.colour));
        EXPECT_TRUE(length_depends_on_header(bytes(c.type)));
        const LengthRange range = dependent_length(bytes(c.type), header(c.colour, 8), c.palette);
        EXPECT_EQ(range.allowed, c.allowed);
        if (c.allowed) {
            EXPECT_EQ(range.least, c.least);
            EXPECT_EQ(range.most, c.most);
        }
    }
    EXPECT_FALSE(length_depends_on_header(bytes("pHYs")));
}

TEST(ImageHeaderRules, DecodedSizesPerRowAndPass)
{
    // 1-bit greyscale, 10 pixels: 2 bytes a row and its filter byte.
    EXPECT_EQ(decoded_image_size(header(kGreyscale, 1, 10, 3)), 9u);
    EXPECT_EQ(decoded_image_size(header(kTruecolourAlpha, 16, 2, 2)), 2u * (1 + 16));
    // Adam7 on 1x1: only the first pass has a pixel.
    EXPECT_EQ(decoded_image_size(header(kTruecolour, 8, 1, 1, 1)), 4u);
    // 8x8 RGB: passes of 1x1, 1x1, 2x1, 2x2, 4x2, 4x4, 8x4 pixels.
    const std::uint64_t rows = (1 + 3) + (1 + 3) + (1 + 6) + 2 * (1 + 6) + 2 * (1 + 12) + 4 * (1 + 12) +
                               4 * (1 + 24);
    EXPECT_EQ(decoded_image_size(header(kTruecolour, 8, 8, 8, 1)), rows);
    // Widths near 2^31 do not wrap.
    EXPECT_EQ(row_bytes(header(kTruecolourAlpha, 16), 0x7FFFFFFFu), 0x7FFFFFFFull * 8);
}

TEST(Utf8, ValidSequencesAndMaximalInvalidParts)
{
    const struct {
        const char* text;
        bool valid;
        std::size_t length;
    } cases[] = {
        {"a", true, 1},          {"\xc3\xa9", true, 2},     {"\xe6\x97\xa5", true, 3},
        {"\xf0\x9f\x98\x80", true, 4}, {"\xff", false, 1},  {"\x80", false, 1},
        {"\xe6\x97x", false, 2}, {"\xc0\xaf", false, 1},    {"\xe0\x80\x80", false, 1},
        {"\xed\xa0\x80", false, 1}, {"\xf4\x90\x80\x80", false, 1}, {"\xf0\x9f\x98", false, 3},
    };
    for (const auto& c : cases) {
        const Utf8Char got = read_utf8_char(bytes(c.text), std::strlen(c.text));
        EXPECT_EQ(got.valid, c.valid) << c.text;
        EXPECT_EQ(got.length, c.length) << c.text;
    }
    EXPECT_TRUE(is_valid_utf8(bytes("plain \xe6\x97\xa5\xe6\x9c\xac"), 13));
    EXPECT_FALSE(is_valid_utf8(bytes("cut \xe6\x97"), 6));
    std::uint8_t out[4];
    for (std::uint32_t code : {0x41u, 0xE9u, 0x65E5u, 0x1F600u}) {
        const std::size_t n = write_utf8_char(code, out);
        const Utf8Char back = read_utf8_char(out, n);
        EXPECT_TRUE(back.valid);
        EXPECT_EQ(back.code_point, code);
        // Fed a byte at a time, the stream ends with the same character.
        Utf8Stream stream;
        for (std::size_t i = 0; i < n; ++i)
            feed_utf8(stream, out + i, 1);
        EXPECT_TRUE(utf8_complete(stream));
        if (n > 1) {
            EXPECT_EQ(stream.code_point, code);
        }
    }
}

}  // namespace
