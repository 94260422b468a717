// What a known chunk says (png/chunk_meaning.h): a table of chunks and their
// text, chunks whose data breaks their rules saying nothing, the context IHDR
// and PLTE give, and the first bytes alone for a long chunk.
#include "png/chunk_meaning.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bytes are written most significant first, the order PNG fields use, so 11811 (0x2E23) becomes 00
// 00 2E 23.
std::string be32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Builds the 13 bytes of IHDR data: width, height, depth and colour type, then compression and
// filter method left at zero, with interlace last.
std::string header(std::uint32_t w, std::uint32_t h, int depth, int colour, int interlace = 0)
{
    return be32(w) + be32(h) + std::string{static_cast<char>(depth), static_cast<char>(colour), 0, 0,
                                           static_cast<char>(interlace)};
}

// At most kMeaningBytes of the data are handed over, while the full size is passed separately. A
// chunk is then judged the way a reader sees it, from its first bytes and its declared length.
std::string said(const char* type, const std::string& data, MeaningContext& context)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    // held is the smaller of the data size and kMeaningBytes. A short chunk is passed whole.
    const std::size_t held = data.size() < kMeaningBytes ? data.size() : kMeaningBytes;
    return meaning_text(read_chunk_meaning(reinterpret_cast<const std::uint8_t*>(type), bytes, held, data.size(),
                                           context));
}

// IHDR, and PLTE if palette_entries is nonzero, are run through read_chunk_meaning so that the
// context records them as a file's earlier chunks would. The PLTE is palette_entries × 3 zero
// bytes, three to an entry.
MeaningContext context_of(const std::string& ihdr, std::uint32_t palette_entries = 0)
{
    MeaningContext context;
    said("IHDR", ihdr, context);
    if (palette_entries != 0)
        said("PLTE", std::string(palette_entries * 3, '\0'), context);
    return context;
}

TEST(ChunkMeaning, TellsWhatEachKnownChunkSays)
{
    // The indexed header is 4-bit, so its palette holds at most 2^4 = 16 entries. A 51-byte PLTE
    // (17 entries) therefore says nothing, while 48 bytes (16 entries) does.
    const std::string rgb = header(640, 480, 8, 2);
    const std::string indexed = header(16, 16, 4, 3);
    // A 16-bit grey image takes a two-byte bKGD, so FF FF reads as 65535.
    const std::string grey16 = header(1, 1, 16, 0);
    // The expected numbers are scaled values. gAMA and cHRM are hundred-thousandths (45455 →
    // 0.45455). cLLI is ten-thousandths of cd/m2 (10000000 → 1000). oFFs reads 0xFFFFFFF6 as
    // signed, giving -10. pHYs shows fewer places than dots_per_inch_text: 11811 shows as 300 here
    // but as 299.9994 there.
    const struct {
        const char* type;
        std::string data;
        std::string ihdr;  // of the file around it; empty: none
        // This is the number of PLTE entries context_of feeds in before the chunk. At 16, bKGD
        // index 0x10 and a 17-byte tRNS both fall past the palette.
        std::uint32_t palette;
        const char* text;  // "" where it says nothing
    } cases[] = {
        {"IHDR", header(640, 480, 8, 6), "", 0, "640 x 480, 8-bit RGBA"},
        {"IHDR", header(1, 2, 1, 0, 1), "", 0, "1 x 2, 1-bit grey, interlaced"},
        {"IHDR", header(1, 1, 16, 4), "", 0, "1 x 1, 16-bit grey+alpha"},
        {"IHDR", header(1, 1, 3, 0), "", 0, ""},   // no such bit depth for grey
        {"IHDR", header(0, 1, 8, 2), "", 0, ""},   // no width
        {"IHDR", header(1, 1, 8, 2, 2), "", 0, ""},  // no such interlace method
        {"PLTE", std::string(48, '\0'), indexed, 0, "16 entries"},
        {"PLTE", std::string(51, '\0'), indexed, 0, ""},  // 17 entries at 4 bits
        {"PLTE", std::string(4, '\0'), rgb, 0, ""},       // not a whole number of entries
        {"pHYs", be32(11811) + be32(11811) + "\1", rgb, 0, "300 x 300 dpi"},
        {"pHYs", be32(2835) + be32(5906) + "\1", rgb, 0, "72 x 150 dpi"},
        {"pHYs", be32(3000) + be32(3000) + "\1", rgb, 0, "76.2 x 76.2 dpi"},
        {"pHYs", be32(3) + be32(2) + std::string(1, '\0'), rgb, 0, "aspect 3:2"},
        {"pHYs", be32(1) + be32(1) + "\2", rgb, 0, ""},  // no such unit
        {"pHYs", be32(1) + be32(1), rgb, 0, ""},          // 8 bytes
        {"gAMA", be32(45455), rgb, 0, "gamma 0.45455"},
        {"gAMA", be32(100000), rgb, 0, "gamma 1"},
        {"gAMA", be32(0), rgb, 0, ""},
        {"sRGB", "\1", rgb, 0, "relative"},
        {"sRGB", "\4", rgb, 0, ""},
        {"cHRM", be32(31270) + be32(32900) + be32(64000) + be32(33000) + be32(30000) + be32(60000) + be32(15000) + be32(6000),
         rgb, 0, "white 0.3127 0.329, red 0.64 0.33, green 0.3 0.6, blue 0.15 0.06"},
        {"cICP", std::string("\x09\x10\x00\x01", 4), rgb, 0, "primaries 9, transfer 16, matrix 0, full range"},
        {"cICP", std::string("\x01\x0d\x01\x01", 4), rgb, 0, ""},  // PNG is RGB: matrix 0
        {"cLLI", be32(10000000) + be32(4000000), rgb, 0, "max 1000 cd/m2, frame average 400 cd/m2"},
        {"tIME", std::string("\x07\xea\x0c\x0e\x13\x28\x00", 7), rgb, 0, "2026-12-14T19:40:00Z"},
        {"tIME", std::string("\x07\xea\x0d\x0e\x13\x28\x00", 7), rgb, 0, ""},  // month 13
        {"sBIT", "\5\6\5", rgb, 0, "bits 5 6 5"},
        {"sBIT", "\5\6\11", rgb, 0, ""},  // 9 bits of an 8-bit sample
        {"sBIT", "\5\6\5", "", 0, ""},    // no IHDR in front of it
        {"bKGD", std::string("\0\xff\0\x80\0\0", 6), rgb, 0, "rgb 255 128 0"},
        {"bKGD", std::string("\xff\xff", 2), grey16, 0, "grey 65535"},
        {"bKGD", "\3", indexed, 16, "index 3"},
        {"bKGD", "\x10", indexed, 16, ""},  // past the palette
        {"tRNS", std::string(5, '\0'), indexed, 16, "5 alpha values"},
        {"tRNS", std::string(17, '\0'), indexed, 16, ""},
        {"tRNS", std::string("\0\1\0\2\0\3", 6), rgb, 0, "rgb 1 2 3"},
        {"tRNS", std::string("\0\1", 2), header(1, 1, 8, 6), 0, ""},  // RGBA has no tRNS
        {"hIST", std::string(32, '\0'), indexed, 16, "16 entries"},
        {"oFFs", be32(10) + be32(0xFFFFFFF6u) + std::string(1, '\0'), rgb, 0, "offset 10, -10 px"},
        {"sTER", "\1", rgb, 0, "diverging-fuse"},
        {"acTL", be32(3) + be32(0), rgb, 0, "3 frames, plays forever"},
        {"acTL", be32(1) + be32(2), rgb, 0, "1 frame, plays 2 times"},
        {"acTL", be32(0) + be32(0), rgb, 0, ""},
        {"fcTL", be32(0) + be32(10) + be32(20) + be32(1) + be32(2) + std::string("\0\1\0\x0a\1\1", 6), rgb, 0,
         "seq 0, 10 x 20 at 1,2, delay 1/10 s, dispose background, blend over"},
        {"fcTL", be32(0) + be32(10) + be32(20) + be32(1) + be32(2) + std::string("\0\1\0\x0a\3\1", 6), rgb, 0, ""},
        {"fdAT", be32(7) + "zz", rgb, 0, "seq 7"},
        {"eXIf", std::string("MM\0*\0\0\0\x08", 8) + std::string(100, '\0'), rgb, 0, "108 bytes, big-endian"},
        {"eXIf", std::string("Exif\0\0", 6), rgb, 0, ""},
        {"tEXt", std::string("Title\0A cat", 11), rgb, 0, "Title"},
        {"tEXt", std::string("Caf\xe9\0x", 6), rgb, 0, "Caf\xc3\xa9"},
        {"tEXt", std::string(" Title\0A cat", 12), rgb, 0, ""},  // a leading space
        {"zTXt", std::string("Comment\0\0x\x9c", 11), rgb, 0, "Comment, compressed"},
        {"iTXt", std::string("Title\0\0\0ja\0\xe9\xa1\x8c\0text", 18), rgb, 0, "Title [ja]"},
        {"iTXt", std::string("Title\0\2\0\0\0", 10), rgb, 0, ""},  // no such compression flag
        {"iCCP", std::string("sRGB IEC61966-2.1\0\0x", 20), rgb, 0, "sRGB IEC61966-2.1"},
        {"sPLT", std::string("pal\0\x08", 5) + std::string(12, '\0'), rgb, 0, "pal, 8-bit, 2 entries"},
        {"sPLT", std::string("pal\0\x08", 5) + std::string(11, '\0'), rgb, 0, ""},
        {"IDAT", "x", rgb, 0, ""},
        {"ruSt", "x", rgb, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " -> " + c.text);
        // A fresh context is built for each case, so no case sees another's IHDR or PLTE. An empty
        // ihdr leaves the default context, which is why sBIT without one says nothing.
        MeaningContext context = c.ihdr.empty() ? MeaningContext{} : context_of(c.ihdr, c.palette);
        EXPECT_EQ(said(c.type, c.data, context), c.text);
    }
}

// A long chunk is described from its first bytes: a keyword in front of megabytes of text.
TEST(ChunkMeaning, NeedsOnlyTheFirstBytes)
{
    // The keyword "parameters" and its NUL are followed by 5u << 20 = 5242880 bytes of 'x'.
    std::string data = std::string("parameters\0", 11) + std::string(5u << 20, 'x');
    MeaningContext context;
    // Only kMeaningBytes are handed over, while data.size() reports the whole chunk. The keyword
    // must therefore come from the first bytes alone.
    const ChunkMeaning meaning = read_chunk_meaning(reinterpret_cast<const std::uint8_t*>("tEXt"),
                                                    reinterpret_cast<const std::uint8_t*>(data.data()),
                                                    kMeaningBytes, data.size(), context);
    EXPECT_EQ(meaning_text(meaning), "parameters");
    // An iTXt whose translated keyword runs past the bytes handed over: its keyword still.
    std::string itxt = std::string("Title\0\0\0en\0", 11) + std::string(2000, 'y') + std::string("\0z", 2);
    // The language tag ends inside the held bytes, but the field after it does not. The text falls
    // back to the bare keyword instead of the "Title [ja]" form that complete fields give in the
    // table.
    const ChunkMeaning long_fields = read_chunk_meaning(reinterpret_cast<const std::uint8_t*>("iTXt"),
                                                        reinterpret_cast<const std::uint8_t*>(itxt.data()),
                                                        kMeaningBytes, itxt.size(), context);
    EXPECT_EQ(meaning_text(long_fields), "Title");
    // More bytes than the field has are refused, not read.
    EXPECT_EQ(read_chunk_meaning(reinterpret_cast<const std::uint8_t*>("gAMA"),
                                 reinterpret_cast<const std::uint8_t*>("\0\0\0\1\0"), 5, 4, context)
                  .kind,
              MeaningKind::none);
}

TEST(ChunkMeaning, WritesNumbersExactly)
{
    // The value is divided by 10^digits and trailing zeros are dropped: 45455 with 5 digits is
    // 0.45455, and 100000 is exactly 1.
    EXPECT_EQ(fixed_point_text(45455, 5), "0.45455");
    EXPECT_EQ(fixed_point_text(100000, 5), "1");
    EXPECT_EQ(fixed_point_text(5, 5), "0.00005");
    EXPECT_EQ(fixed_point_text(0, 4), "0");
    // Dots per metre times 0.0254 gives inches: 11811 × 0.0254 = 299.9994. 0xFFFFFFFF × 0.0254 =
    // 109092169.293.
    EXPECT_EQ(dots_per_inch_text(11811), "299.9994");
    EXPECT_EQ(dots_per_inch_text(0xFFFFFFFFu), "109092169.293");  // no overflow past 2^32
}

}  // namespace
