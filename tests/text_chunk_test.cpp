// The text chunks' format: keywords, the fields in front of the text, the
// text decoded in pieces of every size, the cap on its size, and the fields
// of new chunks read back.
#include "png/text_chunk.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Lets the tests pass std::string contents to the chunk functions, which take unsigned bytes.
const std::uint8_t* bytes_of(const Bytes& bytes)
{
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

Bytes deflated(const Bytes& data)
{
    // compressBound gives the worst-case output size; compress2 then writes a zlib stream at level
    // 9 and sets size to its real length, to which out is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, bytes_of(data), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

const char* status_name(TextStatus status)
{
    // The table is indexed by the status's numeric value, so the names must keep the enum's
    // declaration order. The tests compare these names with EXPECT_STREQ, so that a failure prints
    // a word rather than a number.
    static const char* const kNames[] = {"more",      "done",     "bad_stream",  "bad_checksum", "cut_short",
                                         "too_large", "bad_utf8", "sink_failed", "no_memory", "has_nul"};
    return kNames[static_cast<int>(status)];
}

// --- Keywords ---------------------------------------------------------------

TEST(TextChunk, KeywordRules)
{
    struct Case {
        Bytes keyword;
        KeywordProblem problem;
    };
    // Taken together, these cases show that a keyword has 1 to 79 bytes. Bytes 0xA1 to 0xFF count
    // as printable, while tab, 0x7F, 0xA0 and the C1 range do not. A lone blank is reported as
    // leading_space, so the leading check wins over the trailing one.
    const Case cases[] = {
        {"Title", KeywordProblem::none},
        {"Creation Time", KeywordProblem::none},
        {"Caf\xE9", KeywordProblem::none},            // Latin-1 letters are printable
        {"\xA1\xFF", KeywordProblem::none},            // the ends of the upper range
        {Bytes(79, 'k'), KeywordProblem::none},
        {Bytes(80, 'k'), KeywordProblem::too_long},
        {"", KeywordProblem::empty},
        {"a\tb", KeywordProblem::not_printable},
        {"a\x7F", KeywordProblem::not_printable},
        {"no\xA0" "break", KeywordProblem::not_printable},  // the no-break space is not allowed
        {"c1\x85", KeywordProblem::not_printable},
        {" lead", KeywordProblem::leading_space},
        {"trail ", KeywordProblem::trailing_space},
        {"two  spaces", KeywordProblem::double_space},
        {" ", KeywordProblem::leading_space},
    };
    // The keyword is streamed into the failure message, so the failing case can be found.
    for (const Case& c : cases)
        EXPECT_EQ(check_keyword(bytes_of(c.keyword), c.keyword.size()), c.problem) << c.keyword;
}

// --- The fields in front of the text ------------------------------------------

TEST(TextChunk, HeaderFields)
{
    struct Case {
        const char* name;
        TextChunkType type;
        Bytes data;
        TextHeaderStatus status;
        Bytes keyword;
        bool compressed;
        Bytes language;
        Bytes translated;
        std::uint32_t text_offset;
        KeywordProblem problem = KeywordProblem::none;
    };
    using T = TextChunkType;
    using S = TextHeaderStatus;
    // The keyword "Title" with its terminating NUL, six bytes, which most cases start with.
    const Bytes i = Bytes("Title\0", 6);
    // text_offset counts the field bytes before the text. For example, in iTXt with all fields it
    // is 6 for "Title" and its NUL, plus 2 flag bytes, plus 3 for "ja" and its NUL, plus 4 for the
    // three-byte translated keyword and its NUL, which makes 15. zTXt adds only the method byte,
    // giving 7.
    const Case cases[] = {
        {"tEXt", T::tEXt, Bytes("Title\0Sunset", 12), S::ok, "Title", false, "", "", 6},
        {"tEXt, empty text", T::tEXt, i, S::ok, "Title", false, "", "", 6},
        {"tEXt, a NUL in the text stays text", T::tEXt, Bytes("k\0a\0b", 5), S::ok, "k", false, "", "", 2},
        {"tEXt without a NUL", T::tEXt, "Title", S::no_keyword_end, "Title", false, "", "", 0},
        {"a keyword of 79 bytes", T::tEXt, Bytes(79, 'k') + Bytes("\0v", 2), S::ok, Bytes(79, 'k'), false, "", "",
         80},
        // Too long, but a keyword all the same: its first 80 bytes are kept,
        // so that it never equals a valid one.
        {"80 bytes before the NUL", T::tEXt, Bytes(80, 'k') + Bytes("\0v", 2), S::ok, Bytes(80, 'k'), false, "",
         "", 81, KeywordProblem::too_long},
        {"no NUL in 200 bytes", T::tEXt, Bytes(200, 'k'), S::no_keyword_end, Bytes(80, 'k'), false, "", "", 0},
        {"an empty keyword", T::tEXt, Bytes("\0text", 5), S::ok, "", false, "", "", 1, KeywordProblem::empty},
        {"a bad keyword, the rest still read", T::iTXt, Bytes(" k\0\1\0en\0K\0t", 11), S::ok, " k", true, "en",
         "K", 10, KeywordProblem::leading_space},
        {"zTXt", T::zTXt, i + Bytes("\0\x78\x9c", 3), S::ok, "Title", true, "", "", 7},
        {"zTXt with method 1", T::zTXt, i + "\1", S::bad_compression_method, "Title", true, "", "", 0},
        {"zTXt without its method byte", T::zTXt, i, S::cut_short, "Title", true, "", "", 0},
        {"iTXt, all fields", T::iTXt, i + Bytes("\0\0ja\0\xE9\xA1\x8C\0text", 13), S::ok, "Title", false, "ja",
         "\xE9\xA1\x8C", 15},
        {"iTXt compressed, empty fields", T::iTXt, i + Bytes("\1\0\0\0", 4), S::ok, "Title", true, "", "", 10},
        {"iTXt uncompressed: its method is ignored", T::iTXt, i + Bytes("\0\7\0\0", 4), S::ok, "Title", false, "",
         "", 10},
        {"iTXt compressed with method 7", T::iTXt, i + Bytes("\1\7\0\0", 4), S::bad_compression_method, "Title",
         true, "", "", 0},
        {"iTXt flag 2", T::iTXt, i + Bytes("\2\0\0\0", 4), S::bad_compression_flag, "Title", false, "", "", 0},
        {"iTXt without a language end", T::iTXt, i + Bytes("\0\0en", 4), S::cut_short, "Title", false, "", "", 0},
        {"iTXt without a translated keyword end", T::iTXt, i + Bytes("\0\0en\0Tt", 7), S::cut_short, "Title", false,
         "en", "", 0},
        {"iTXt without its flag bytes", T::iTXt, i + Bytes("\0", 1), S::cut_short, "Title", false, "", "", 0},
        // Another shape of language tag is only a warning in a file: the text is read.
        {"iTXt language with a control byte", T::iTXt, i + Bytes("\0\0e\x1b\0\0", 6), S::ok, "Title", false,
         "e\x1b", "", 12},
        {"iTXt translated keyword not UTF-8", T::iTXt, i + Bytes("\0\0\0\xE9\0", 5), S::bad_translated_keyword,
         "Title", false, "", "\xE9", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextHeader header;
        // The first length is the bytes at hand and the second is the whole data field; here they
        // are the same.
        const TextHeaderStatus status = parse_text_header(c.type, bytes_of(c.data), c.data.size(), c.data.size(), header);
        EXPECT_EQ(static_cast<int>(status), static_cast<int>(c.status));
        EXPECT_EQ(header.keyword, c.keyword);
        EXPECT_EQ(header.keyword_problem, c.problem);
        EXPECT_EQ(header.compressed, c.compressed);
        EXPECT_EQ(header.language, c.language);
        EXPECT_EQ(header.translated_keyword, c.translated);
        if (status == S::ok) {
            EXPECT_EQ(header.text_offset, c.text_offset);
        }

        // Fewer bytes than the data field holds: the same answer once the
        // fields fit, "incomplete" before.
        for (std::size_t available = 0; available < c.data.size(); ++available) {
            TextHeader part;
            // The total is given as 100 bytes more than the data, so running out of bytes can only
            // mean that more is coming. A case that is cut_short when whole must therefore give
            // incomplete for every prefix, and any other answer fails.
            const TextHeaderStatus got =
                parse_text_header(c.type, bytes_of(c.data), available, c.data.size() + 100, part);
            if (got != S::incomplete) {
                EXPECT_EQ(static_cast<int>(got), static_cast<int>(status == S::cut_short ? S::incomplete : status))
                    << "first " << available << " bytes";
                // The keyword is compared only when the prefix reached the same verdict; an
                // earlier stop may hold a partial keyword.
                if (got == status) {
                    EXPECT_EQ(part.keyword, header.keyword);
                }
            }
        }
    }
}

// --- The text, decoded ----------------------------------------------------------

struct Decoded {
    // While status is still more, the decode never finished; the helper also returns that status
    // when setup fails.
    TextStatus status;
    Bytes text;
};

bool append_text(void* context, const std::uint8_t* piece, std::size_t count)
{
    // Returning true tells the decoder to go on.
    static_cast<Bytes*>(context)->append(reinterpret_cast<const char*>(piece), count);
    return true;
}

// Decodes the text of a chunk of `type` whose data field is `data`, fed in
// pieces of `piece` bytes; with `check_only`, through no sink at all.
Decoded decode(TextChunkType type, const Bytes& data, std::size_t piece, std::uint64_t limit = UINT64_MAX,
               bool check_only = false)
{
    // Starts as more, so a failed header or setup returns a status that no case expects.
    Decoded result{TextStatus::more, ""};
    TextHeader header;
    if (parse_text_header(type, bytes_of(data), data.size(), data.size(), header) != TextHeaderStatus::ok) {
        ADD_FAILURE() << "header not ok";
        return result;
    }
    TextDecoder decoder;
    // With check_only the sink is null, so result.text stays empty and only the status is tested.
    if (!begin_text_decode(decoder, header, limit, check_only ? nullptr : append_text, &result.text)) {
        ADD_FAILURE() << "no memory";
        return result;
    }
    // The loop stops as soon as a piece settles the answer, and the last piece may be short. For
    // example, 10 text bytes in pieces of 3 go as 3, 3, 3 and 1.
    for (std::size_t at = header.text_offset; at < data.size() && result.status == TextStatus::more; at += piece) {
        const std::size_t n = std::min(piece, data.size() - at);
        result.status = feed_text_decode(decoder, bytes_of(data) + at, n);
    }
    // Each decoder is ended exactly once: by finish_text_decode if the input ran out with the
    // answer still open, and otherwise by release_text_decode.
    if (result.status == TextStatus::more)
        result.status = finish_text_decode(decoder);
    else
        release_text_decode(decoder);
    return result;
}

TEST(TextChunk, Latin1TextComesOutAsUtf8)
{
    Bytes latin1;
    Bytes utf8;
    // Byte 0 is left out because no text chunk may hold a NUL.
    for (int byte = 1; byte < 256; ++byte) {
        latin1 += static_cast<char>(byte);
        if (byte < 0x80) {
            utf8 += static_cast<char>(byte);
        } else {
            // A byte of 0x80 or more takes two UTF-8 bytes. For example, 0xE9 gives 0xC0|3 = 0xC3
            // and 0x80|0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    const Bytes text_data = Bytes("k\0", 2) + latin1;
    // zTXt puts the method byte 0 between the keyword's NUL and the zlib stream; tEXt has the text
    // right after the NUL.
    const Bytes compressed_data = Bytes("k\0\0", 3) + deflated(latin1);
    // A piece of 100000 is larger than the data, so that run feeds everything in one call.
    for (std::size_t piece : {1, 2, 3, 7, 255, 100000}) {
        SCOPED_TRACE(piece);
        const Decoded text = decode(TextChunkType::tEXt, text_data, piece);
        EXPECT_STREQ(status_name(text.status), "done");
        EXPECT_EQ(text.text, utf8);
        const Decoded compressed = decode(TextChunkType::zTXt, compressed_data, piece);
        EXPECT_STREQ(status_name(compressed.status), "done");
        EXPECT_EQ(compressed.text, utf8);
    }
    EXPECT_EQ(latin1_to_utf8(bytes_of(latin1), latin1.size()), utf8);
    // Sized at the UTF-8 length, which is an upper bound, because each Latin-1 byte takes at least
    // one UTF-8 byte.
    std::vector<std::uint8_t> back(utf8.size());
    std::size_t back_length = 0;
    EXPECT_TRUE(utf8_to_latin1(bytes_of(utf8), utf8.size(), back.data(), back_length));
    EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(back_length)), latin1);
}

TEST(TextChunk, InternationalTextIsCheckedAcrossEverySplit)
{
    struct Case {
        const char* name;
        Bytes text;
        const char* status;
    };
    const Case cases[] = {
        {"ASCII", "plain", "done"},
        {"two, three and four bytes", "\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "done"},
        // Valid UTF-8, but no text chunk may hold a zero byte.
        {"a NUL", Bytes("a\0b", 3), "has_nul"},
        {"a lone continuation byte", "ab\x80", "bad_utf8"},
        {"a character cut at the end", "ab\xE6\x97", "bad_utf8"},
        {"a lead byte followed by ASCII", "\xE6x\x97", "bad_utf8"},
        {"an overlong form", "\xC0\xAF", "bad_utf8"},
        {"a surrogate", "\xED\xA0\x80", "bad_utf8"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "bad_utf8"},
        {"Latin-1 bytes", "Caf\xE9", "bad_utf8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // iTXt fields: keyword "k" with its NUL, compression flag, method, an empty language and
        // an empty translated keyword, each ended by NUL, so the text starts at offset 6. The
        // compressed form sets the flag to 1.
        const Bytes plain = Bytes("k\0\0\0\0\0", 6) + c.text;
        const Bytes compressed = Bytes("k\0\1\0\0\0", 6) + deflated(c.text);
        // Piece sizes run from 1 to one past the text's length, so every boundary inside a
        // multibyte character falls between two pieces at least once.
        for (std::size_t piece = 1; piece <= c.text.size() + 1; ++piece) {
            const Decoded p = decode(TextChunkType::iTXt, plain, piece);
            EXPECT_STREQ(status_name(p.status), c.status) << "pieces of " << piece;
            if (p.status == TextStatus::done) {
                EXPECT_EQ(p.text, c.text);
            }
            const Decoded z = decode(TextChunkType::iTXt, compressed, piece);
            EXPECT_STREQ(status_name(z.status), c.status) << "compressed, pieces of " << piece;
            // The sink-less run must reach the same verdict as the run that collects the text.
            const Decoded checked = decode(TextChunkType::iTXt, plain, piece, UINT64_MAX, true);
            EXPECT_STREQ(status_name(checked.status), c.status) << "checked only, pieces of " << piece;
            if (z.status == TextStatus::done) {
                EXPECT_EQ(z.text, c.text);
            }
        }
    }
}

// A text of exactly the limit is whole; one byte more is refused, and no
// more than the limit ever reaches the sink, whatever the stream holds.
TEST(TextChunk, TheLimitIsExact)
{
    const Bytes text(100000, 'x');
    const Bytes plain = Bytes("k\0", 2) + text;
    const Bytes compressed = Bytes("k\0\0", 3) + deflated(text);
    for (const auto& [type, data] : {std::pair{TextChunkType::tEXt, plain}, std::pair{TextChunkType::zTXt, compressed}}) {
        // With the limit equal to the text's length the decode is done; at one less it must be
        // too_large, with or without a sink.
        const Decoded at_limit = decode(type, data, 4096, text.size());
        EXPECT_STREQ(status_name(at_limit.status), "done");
        EXPECT_EQ(at_limit.text.size(), text.size());
        const Decoded over = decode(type, data, 4096, text.size() - 1);
        EXPECT_STREQ(status_name(over.status), "too_large");
        EXPECT_STREQ(status_name(decode(type, data, 4096, text.size() - 1, true).status), "too_large");
        // Whatever the decoder buffered, the sink never receives more than the limit.
        EXPECT_LE(over.text.size(), text.size() - 1);
    }
}

// 64 MiB of one letter in about 64 KiB: stopped at the limit without producing the rest.
TEST(TextChunk, ABombStopsAtTheLimit)
{
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const Bytes letters(1 << 20, 'a');
    Bytes stream;
    std::vector<unsigned char> out(1 << 16);
    // Sixty-four passes of 1 MiB each, with Z_FINISH on the last one only, give one stream of 64
    // MiB of 'a'.
    for (int i = 0; i < 64; ++i) {
        z.next_in = const_cast<Bytef*>(bytes_of(letters));
        z.avail_in = static_cast<uInt>(letters.size());
        // When the output buffer comes back completely full, more output may be pending, so the
        // loop drains until some room is left.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, i == 63 ? Z_FINISH : Z_NO_FLUSH);
            stream.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // Under 128 KiB, so the stream expands more than 500 times.
    ASSERT_LT(stream.size(), std::size_t{1} << 17);
    struct Counter {
        std::uint64_t bytes = 0;
        static bool add(void* context, const std::uint8_t*, std::size_t count)
        {
            static_cast<Counter*>(context)->bytes += count;
            return true;
        }
    } counter;
    // Keyword "bomb" with its NUL, then method byte 0, make the zTXt fields.
    const Bytes data = Bytes("bomb\0\0", 6) + stream;
    TextHeader header;
    ASSERT_EQ(parse_text_header(TextChunkType::zTXt, bytes_of(data), data.size(), data.size(), header),
              TextHeaderStatus::ok);
    TextDecoder decoder;
    // A 1 MiB limit and a sink that only counts bytes, so the test never holds the expanded text.
    ASSERT_TRUE(begin_text_decode(decoder, header, 1 << 20, Counter::add, &counter));
    // The whole stream goes in one call, so the decoder itself must stop producing at the limit.
    const TextStatus status = feed_text_decode(decoder, bytes_of(data) + header.text_offset,
                                               data.size() - header.text_offset);
    // too_large ends the decode, so the decoder is released rather than finished.
    release_text_decode(decoder);
    EXPECT_STREQ(status_name(status), "too_large");
    EXPECT_LE(counter.bytes, std::uint64_t{1} << 20);
}

TEST(TextChunk, BrokenCompressedText)
{
    const Bytes stream = deflated("a text long enough to be damaged in its middle, a text long enough");
    Bytes flipped = stream;
    // XOR with 0x55 changes four bits of a byte in the middle of the compressed data.
    flipped[stream.size() / 2] = static_cast<char>(flipped[stream.size() / 2] ^ 0x55);
    Bytes bad_check = stream;
    // The last byte belongs to the Adler-32 trailer, so flipping its low bit leaves the deflate
    // data intact and only the checksum wrong.
    bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
    struct Case {
        const char* name;
        Bytes stream;
        const char* status;
    };
    // Cutting 5 bytes removes the 4-byte checksum and at least one byte before it. The empty
    // stream and the cut one give cut_short, bytes that do not start a zlib stream give
    // bad_stream, and decoding ends at the stream's end, so trailing bytes are ignored.
    const Case cases[] = {
        {"cut short", stream.substr(0, stream.size() - 5), "cut_short"},
        {"no stream at all", "", "cut_short"},
        {"not zlib", "hello", "bad_stream"},
        {"a wrong Adler-32", bad_check, "bad_checksum"},
        {"bytes after the stream are no part of the text", stream + "junk", "done"},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {1, 5, 1000}) {
            const Decoded d = decode(TextChunkType::zTXt, Bytes("k\0\0", 3) + c.stream, piece);
            EXPECT_STREQ(status_name(d.status), c.status) << c.name << ", pieces of " << piece;
        }
    }
    // A flipped byte in the middle: the stream or its checksum is wrong, never "done".
    const Decoded d = decode(TextChunkType::zTXt, Bytes("k\0\0", 3) + flipped, 7);
    EXPECT_NE(d.status, TextStatus::done);
}

// Every truncation and every flipped byte of small chunks: the fields read
// the same whole and byte by byte, the text decodes to the same answer and
// the same bytes whole and a byte at a time, and nothing reads outside the
// bytes given (each is held in a block of its own size, which the sanitizer
// build watches).
TEST(TextChunk, DamagedChunksReadTheSameHoweverTheyArrive)
{
    // Three chunks: a compressed iTXt with language and translated keyword, a zTXt holding Latin-1
    // text, and a short tEXt.
    const Bytes chunks[] = {
        Bytes("Title\0\1\0ja\0\xE3\x82\xBF\0", 14) + deflated("\xE6\x97\xA5\xE6\x9C\xAC text"),
        Bytes("Comment\0\0", 9) + deflated("Caf\xE9"),
        Bytes("k\0v", 3),
    };
    const TextChunkType types[] = {TextChunkType::iTXt, TextChunkType::zTXt, TextChunkType::tEXt};
    for (int which = 0; which < 3; ++which) {
        const Bytes& good = chunks[which];
        std::vector<Bytes> damaged;
        // Every prefix shorter than the whole chunk, the empty one included.
        for (std::size_t n = 0; n < good.size(); ++n)
            damaged.push_back(good.substr(0, n));
        // Every single-bit flip, eight per byte.
        for (std::size_t at = 0; at < good.size(); ++at)
            for (int bit = 0; bit < 8; ++bit) {
                Bytes copy = good;
                copy[at] = static_cast<char>(copy[at] ^ (1 << bit));
                damaged.push_back(copy);
            }
        for (const Bytes& data : damaged) {
            SCOPED_TRACE(testing::PrintToString(data));
            // A vector of exactly the data's size, so a read past the end is caught. The empty
            // case passes a null pointer with length 0.
            std::vector<std::uint8_t> block(data.begin(), data.end());
            const std::uint8_t* p = block.empty() ? nullptr : block.data();
            TextHeader header;
            const TextHeaderStatus status = parse_text_header(types[which], p, block.size(), block.size(), header);
            TextFields fields;
            begin_text_fields(fields, types[which], true);
            for (std::size_t at = 0; at < block.size(); ++at)
                take_text_fields(fields, p + at, 1);
            // The incremental reader must reach the text exactly when the one-shot parse says ok
            // or bad_translated_keyword, so the latter still locates where the text starts.
            EXPECT_EQ(fields.part == TextPart::text,
                      status == TextHeaderStatus::ok || status == TextHeaderStatus::bad_translated_keyword);
            if (status != TextHeaderStatus::ok)
                continue;
            // taken counts the field bytes consumed, which must equal text_offset.
            EXPECT_EQ(fields.taken, header.text_offset);
            // A byte at a time from the block, then whole.
            Bytes out;
            TextDecoder decoder;
            ASSERT_TRUE(begin_text_decode(decoder, header, 1 << 20, append_text, &out));
            TextStatus bytewise = TextStatus::more;
            for (std::size_t at = header.text_offset; at < block.size() && bytewise == TextStatus::more; ++at)
                bytewise = feed_text_decode(decoder, block.data() + at, 1);
            if (bytewise == TextStatus::more)
                bytewise = finish_text_decode(decoder);
            else
                release_text_decode(decoder);
            // A piece size larger than the data feeds it whole, for comparison with the
            // byte-at-a-time run.
            const Decoded whole = decode(types[which], data, data.size() + 1);
            EXPECT_STREQ(status_name(bytewise), status_name(whole.status));
            if (whole.status == TextStatus::done) {
                EXPECT_EQ(out, whole.text);
            }
        }
    }
}

// --- Latin-1 texts, language tags, new chunks -------------------------------------

TEST(TextChunk, WhichTextsFitLatin1)
{
    struct Case {
        Bytes utf8;
        bool fits;
    };
    // Text that fits Latin-1 may hold newline and the no-break space. Tab, carriage return, DEL,
    // the C1 range, code points above U+00FF and input that is not UTF-8 do not fit.
    const Case cases[] = {
        {"plain ASCII", true},
        {"two\nlines", true},
        {"Caf\xC3\xA9 \xC2\xA0\xC3\xBF", true},  // é, no-break space, ÿ
        {"", true},
        {"tab\there", false},
        {"crlf\r\n", false},
        {"del\x7F", false},
        {"c1 \xC2\x85", false},                 // U+0085
        {"\xC4\x80", false},                     // U+0100
        {"\xE6\x97\xA5\xE6\x9C\xAC", false},     // Japanese
        {"\xE9", false},                         // not UTF-8 at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(fits_latin1_text(bytes_of(c.utf8), c.utf8.size()), c.fits) << c.utf8;
    std::uint8_t latin1[2];
    std::size_t latin1_length = 0;
    // Both calls are refused: U+0100 has no Latin-1 form, and a lone 0xE9 is not UTF-8.
    EXPECT_FALSE(utf8_to_latin1(bytes_of(Bytes("\xC4\x80")), 2, latin1, latin1_length));
    EXPECT_FALSE(utf8_to_latin1(bytes_of(Bytes("\xE9")), 1, latin1, latin1_length));
}

TEST(TextChunk, LanguageTags)
{
    // These cases show pieces of one to eight characters joined by single hyphens. Empty pieces, a
    // ninth character, underscores, blanks and non-ASCII bytes are refused.
    for (const char* good : {"ja", "en-US", "x-klingon", "zh-Hant-TW", "abcdefgh", "i-default"})
        EXPECT_TRUE(is_language_tag(good, std::strlen(good))) << good;
    for (const char* bad : {"", "-", "en-", "-en", "en--US", "abcdefghi", "en_US", "ja JP", "\xE6\x97\xA5"})
        EXPECT_FALSE(is_language_tag(bad, std::strlen(bad))) << bad;
}

TEST(TextChunk, NewFieldsReadBack)
{
    // text keeps TextForm's defaults; the others set type, compression and the iTXt fields.
    TextForm text;
    TextForm compressed;
    compressed.type = TextChunkType::zTXt;
    compressed.compressed = true;
    TextForm international;
    international.type = TextChunkType::iTXt;
    international.language = "ja";
    international.translated_keyword = "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB";
    TextForm international_compressed;
    international_compressed.type = TextChunkType::iTXt;
    international_compressed.compressed = true;
    for (const TextForm& form : {text, compressed, international, international_compressed}) {
        // "rest" follows the fields, so text_offset must point exactly at it.
        const Bytes fields = text_fields("Title", form) + "rest";
        TextHeader header;
        ASSERT_EQ(parse_text_header(form.type, bytes_of(fields), fields.size(), fields.size(), header),
                  TextHeaderStatus::ok);
        EXPECT_EQ(header.keyword, "Title");
        EXPECT_EQ(header.compressed, form.compressed);
        EXPECT_EQ(header.language, form.language);
        EXPECT_EQ(header.translated_keyword, form.translated_keyword);
        EXPECT_EQ(fields.substr(header.text_offset), "rest");
    }
    // A type turned into its four bytes and back must come out unchanged.
    EXPECT_EQ(text_chunk_type(text_chunk_type_bytes(TextChunkType::zTXt)), TextChunkType::zTXt);
    // "tEXT" differs from a known type only in letter case and is not recognized.
    EXPECT_EQ(text_chunk_type(reinterpret_cast<const std::uint8_t*>("tEXT")), TextChunkType::none);
}

}  // namespace
