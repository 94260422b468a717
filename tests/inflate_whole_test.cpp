// The whole-stream inflater (libdeflate, checked against zlib's rules)
// beside the streaming one (zlib): on a set of crafted streams, every edge
// of the format and every leniency of libdeflate, it answers only where zlib
// finds the stream valid, with the same bytes and the same end; and the
// validator finds exactly the same problems, in the same places and order,
// whether it may use it or not, however the stream is split into chunks.
#include "png/check/check_walk.h"
#include "png/inflate.h"
#include "png_builder.h"

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// --- Streams crafted bit by bit ---------------------------------------------

struct Code {
    std::uint32_t code;
    int length;
};

// The canonical codes of RFC 1951 for the lengths.
std::vector<Code> canonical(const std::vector<std::uint8_t>& lengths)
{
    // Tallies how many symbols have each length; every length must be 0 to 15, or the index runs
    // past counts.
    int counts[16] = {};
    for (std::uint8_t length : lengths)
        ++counts[length];
    // Symbols of length 0 have no codeword, so they must not push up the first code of length 1.
    counts[0] = 0;
    std::uint32_t next[16] = {};
    // First code of each length, from the counts of the one shorter: for the lengths {2, 1, 3, 3},
    // next[1] is 0, next[2] is (0 + 1) << 1 = 2 and next[3] is (2 + 1) << 1 = 6.
    for (int length = 1, code = 0; length < 16; ++length) {
        code = (code + counts[length - 1]) << 1;
        next[length] = static_cast<std::uint32_t>(code);
    }
    std::vector<Code> codes(lengths.size(), Code{0, 0});
    // Equal lengths take consecutive codes in symbol order, so {2, 1, 3, 3} gives 10, 0, 110 and
    // 111. Nothing checks that the lengths form a valid code, and the incomplete and
    // over-subscribed cases below depend on that.
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0)
            codes[s] = Code{next[lengths[s]]++, lengths[s]};
    return codes;
}

// What a block's data holds: a literal/length symbol, a distance symbol, or
// bits as they are (extra bits, or a codeword no symbol has).
struct Op {
    char kind;  // 'l', 'd', 'b'
    std::uint32_t value;
    int bits;   // 'b' only
};
// A raw op carries its own bit count; the two symbol kinds take theirs from whichever code the
// writer is given.
Op sym(std::uint32_t s) { return {'l', s, 0}; }
Op dist(std::uint32_t s) { return {'d', s, 0}; }
Op raw(std::uint32_t value, int bits) { return {'b', value, bits}; }

// The code-length code most blocks here use: 4-bit codes for the lengths 0
// to 12 and the three repeat symbols, a complete code.
std::vector<std::uint8_t> plain_precode()
{
    // Thirteen lengths plus three repeat symbols make sixteen 4-bit codewords, filling the space
    // exactly. The lengths 13 to 15 get no codeword, so a literal/length length above 12 can only
    // be sent with a different precode.
    std::vector<std::uint8_t> lengths(19, 0);
    for (int s = 0; s <= 12; ++s)
        lengths[static_cast<std::size_t>(s)] = 4;
    lengths[16] = lengths[17] = lengths[18] = 4;
    return lengths;
}

// The defaults give a final block with the plain precode whose lengths are sent one symbol each.
struct Dynamic {
    unsigned literals = 257;             // as the header says (HLIT + 257)
    unsigned distances = 1;              // (HDIST + 1)
    std::vector<std::uint8_t> lengths;   // the literal/length then distance code lengths
    std::vector<Op> body;
    std::vector<std::uint8_t> precode = plain_precode();
    std::vector<Op> header;              // the code-length symbols, when not each length as itself ('l' and 'b')
    bool last = true;
};

Dynamic dynamic(unsigned literals, unsigned distances, const std::vector<std::uint8_t>& lengths,
                const std::vector<Op>& body)
{
    Dynamic block;
    block.literals = literals;
    block.distances = distances;
    block.lengths = lengths;
    block.body = body;
    return block;
}

// Writes each op with the code of its kind. A 'b' op is written with put and a symbol with
// put_code.
void put_ops(BitWriter& w, const std::vector<Op>& ops, const std::vector<Code>& literal_codes,
             const std::vector<Code>& distance_codes)
{
    for (const Op& op : ops) {
        if (op.kind == 'b') {
            w.put(op.value, op.bits);
            continue;
        }
        const std::vector<Code>& codes = op.kind == 'l' ? literal_codes : distance_codes;
        // A symbol past the end of its code is written as a zero-length code, and so is a symbol
        // whose length is 0. Either way it puts nothing, so a stream can use a symbol that has no
        // codeword.
        const Code c = op.value < codes.size() ? codes[op.value] : Code{0, 0};
        w.put_code(c.code, c.length);
    }
}

void put_dynamic(BitWriter& w, const Dynamic& block)
{
    // The last-block bit comes first, then the block type, 2 for a dynamic block.
    w.put(block.last ? 1 : 0, 1);
    w.put(2, 2);
    // literals must be at least 257 and distances at least 1. Each count goes out in 5 bits, so
    // literals can be at most 288 and distances at most 32.
    w.put(block.literals - 257, 5);
    w.put(block.distances - 1, 5);
    // 15 + 4 = 19, so every code-length code length is sent, including the zeros.
    w.put(15, 4);  // all 19 code-length code lengths
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // The loop walks kOrder and not the symbols, so block.precode stays indexed by symbol for
    // canonical() below.
    for (int s : kOrder)
        w.put(block.precode[static_cast<std::size_t>(s)], 3);
    const std::vector<Code> precode = canonical(block.precode);
    // With no header ops, each length is sent as the precode symbol of the same value, so every
    // length needs a codeword in the precode.
    if (block.header.empty()) {
        for (std::uint8_t length : block.lengths)
            w.put_code(precode[length].code, precode[length].length);
    } else {
        put_ops(w, block.header, precode, precode);
    }
    // The body's codes always come from block.lengths, split at literals, even when the header ops
    // describe other lengths. lengths must hold at least literals entries.
    const std::vector<std::uint8_t> literal_lengths(block.lengths.begin(), block.lengths.begin() + block.literals);
    const std::vector<std::uint8_t> distance_lengths(block.lengths.begin() + block.literals, block.lengths.end());
    put_ops(w, block.body, canonical(literal_lengths), canonical(distance_lengths));
}

// Fixed codes for any literal/length symbol, 286 and 287 included, and
// 5-bit distance codes, 30 and 31 included.
void put_fixed(BitWriter& w, const std::vector<Op>& ops, bool last = true)
{
    w.put(last ? 1 : 0, 1);
    w.put(1, 2);
    for (const Op& op : ops) {
        // Distance symbols go out as their own 5-bit value. A literal is 0x30 + value in 8 bits
        // ('a', 97, gives 0x91), 144 to 255 take 9 bits, 256 to 279 take 7 bits, and 280 up is
        // 0xC0 + value - 280 in 8 bits (286 gives 0xC6).
        if (op.kind == 'b')
            w.put(op.value, op.bits);
        else if (op.kind == 'd')
            w.put_code(op.value, 5);
        else if (op.value < 144)
            w.put_code(0x30 + op.value, 8);
        else if (op.value < 256)
            w.put_code(0x190 + op.value - 144, 9);
        else if (op.value < 280)
            w.put_code(op.value - 256, 7);
        else
            w.put_code(0xC0 + op.value - 280, 8);
    }
}

Bytes zlib_of(BitWriter& w, const Bytes& decoded)
{
    // Pads the last partial byte so the checksum starts on a byte boundary.
    w.align();
    // The checksum is over decoded, the caller's account of what the stream inflates to. A wrong
    // decoded gives a wrong Adler-32 rather than a wrong body.
    const uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(decoded.data()),
                                static_cast<uInt>(decoded.size()));
    // The two-byte header is prepended and the Adler-32 is appended in big-endian order.
    return Bytes("\x78\x01", 2) + w.out + be32(static_cast<std::uint32_t>(adler));
}

// Literal/length lengths for a complete code over the symbols 0 to 257: 8
// bits for 0 to 253, 9 for 254 to 257 ('a' is 97, the end of block 256, a
// length of 3 is 257).
std::vector<std::uint8_t> literal_lengths_to_257()
{
    // 254 codes of 8 bits take 254/256 of the space and 4 of 9 bits take 4/512 = 2/256, which adds
    // up to exactly 1.
    std::vector<std::uint8_t> lengths(258, 8);
    for (int s = 254; s <= 257; ++s)
        lengths[static_cast<std::size_t>(s)] = 9;
    return lengths;
}

Dynamic with_distances(const std::vector<std::uint8_t>& distance_lengths, const std::vector<Op>& body)
{
    // 258 literal/length codes (HLIT 1) so that the length symbol 257 exists; the distance lengths
    // go after them in one vector.
    Dynamic block = dynamic(258, static_cast<unsigned>(distance_lengths.size()), literal_lengths_to_257(), body);
    block.lengths.insert(block.lengths.end(), distance_lengths.begin(), distance_lengths.end());
    return block;
}

Bytes dynamic_stream(const Dynamic& block, const Bytes& decoded)
{
    BitWriter w;
    put_dynamic(w, block);
    return zlib_of(w, decoded);
}

Bytes fixed_stream(const std::vector<Op>& ops, const Bytes& decoded)
{
    BitWriter w;
    put_fixed(w, ops);
    return zlib_of(w, decoded);
}

// Returns bytes and not a writer, so a caller that follows it with another block puts them in a
// fresh writer's out. The stored block ends on a byte boundary, so that writer can simply go on.
Bytes stored_block(const Bytes& data, bool last)
{
    BitWriter w;
    w.put(last ? 1 : 0, 1);
    w.put(0, 2);
    // A stored block's lengths start at the next byte boundary after its 3 header bits.
    w.align();
    const auto n = static_cast<std::uint32_t>(data.size());
    w.put(n, 16);
    // NLEN must be the ones' complement of LEN in 16 bits; the "lengths disagree" case breaks
    // exactly that.
    w.put(~n & 0xFFFFu, 16);
    return w.out + data;
}

struct Edge {
    const char* name;
    Bytes stream;
    bool valid;         // zlib inflates it to its end, the Adler-32 right
    bool lenient = false;  // libdeflate alone would pass it
};

std::vector<Edge> edge_streams()
{
    const Bytes text = "The quick brown fox jumps over the lazy dog, again and again and again.";
    const Bytes deflated = zlib_stream(text + text + text, 9);
    // Cases marked valid must inflate under zlib, and the test below checks that label first. Each
    // case's decoded text has to match what its ops produce, or the Adler-32 breaks it.
    std::vector<Edge> edges = {
        {"zlib's own stream", deflated, true},
        {"an empty stream", fixed_stream({sym(256)}, ""), true},
        {"a stored block",
         [] {
             BitWriter w;
             w.out = stored_block("hello", true);
             return zlib_of(w, "hello");
         }(),
         true},
        {"a stored block then a fixed one",
         [] {
             // "hel" is stored in a non-final block, then "lo" comes in a final fixed block, with
             // the checksum over all of "hello".
             BitWriter w;
             w.out = stored_block("hel", false);
             put_fixed(w, {sym('l'), sym('o'), sym(256)});
             return zlib_of(w, "hello");
         }(),
         true},
        {"a length back to the first byte", fixed_stream({sym('a'), sym(257), dist(0), sym(256)}, "aaaa"), true},
        {"one distance code, its codeword used",
         dynamic_stream(with_distances({1}, {sym('a'), sym(257), raw(0, 1), sym(256)}), "aaaa"), true},
        {"no distance code, none used", dynamic_stream(with_distances({0}, {sym('a'), sym(256)}), "a"), true},
        {"only the end of block, in one bit",
         [] {
             // 256 zeros then a length of 1 for 256 gives the end of block a 1-bit code on its
             // own, codeword 0, which raw(0, 1) writes.
             Dynamic block = dynamic(257, 1, std::vector<std::uint8_t>(256, 0), {raw(0, 1)});
             block.lengths.push_back(1);  // 256
             block.lengths.push_back(1);  // one distance code
             return dynamic_stream(block, "");
         }(),
         true},
        {"bytes after the stream", deflated + "xyz", true},
        {"a second stream after the first", deflated + deflated, true},
        // Broken, and zlib and libdeflate both say so.
        {"a wrong Adler-32", deflated.substr(0, deflated.size() - 1) + static_cast<char>(deflated.back() ^ 1), false},
        {"cut in the Adler-32", deflated.substr(0, deflated.size() - 2), false},
        {"cut in the data", deflated.substr(0, deflated.size() / 2), false},
        {"a preset dictionary", Bytes("\x78\x20", 2) + deflated.substr(2), false},
        {"block type 3", Bytes("\x78\x01\x07\0\0\0\0", 7), false},
        {"a stored block's lengths disagree", Bytes("\x78\x01\x01\x05\x00\xfb\xffhello", 12), false},
        {"a distance before the first byte", fixed_stream({sym('a'), sym(257), dist(1), sym(256)}, "aaaa"), false},
        {"an incomplete code-length code",
         [] {
             // Sixteen 4-bit codewords fill the space. Making one of them 5 bits leaves 1/32
             // unused.
             Dynamic block = with_distances({1}, {sym('a'), sym(256)});
             block.precode[12] = 5;  // one 4-bit codeword made 5 bits: room left
             return dynamic_stream(block, "a");
         }(),
         false},
        {"an over-subscribed code-length code",
         [] {
             Dynamic block = with_distances({1}, {sym('a'), sym(256)});
             // A seventeenth 4-bit codeword needs 17/16 of the space.
             block.precode[13] = 4;
             return dynamic_stream(block, "a");
         }(),
         false},
        {"an incomplete literal/length code",
         [] {
             Dynamic block = with_distances({1}, {sym('a'), sym(256)});
             // With 253 codes of 8 bits and 5 of 9 bits, 253/256 + 5/512 = 511/512, so 1/512 is
             // unused.
             block.lengths[0] = 9;
             return dynamic_stream(block, "a");
         }(),
         false},
        {"an over-subscribed literal/length code",
         [] {
             Dynamic block = with_distances({1}, {sym('a'), sym(256)});
             // One 7-bit code, 253 of 8 bits and 4 of 9 bits use 2/256 + 253/256 + 2/256 =
             // 257/256.
             block.lengths[0] = 7;
             return dynamic_stream(block, "a");
         }(),
         false},
        {"an incomplete distance code", dynamic_stream(with_distances({2, 2, 2}, {sym('a'), sym(256)}), "a"), false},
        {"an over-subscribed distance code", dynamic_stream(with_distances({1, 1, 1}, {sym('a'), sym(256)}), "a"),
         false},
        {"no end-of-block code",
         [] {
             Dynamic block = with_distances({1}, {sym('a'), sym(256)});
             // Moving a code from 256 to 255 keeps the code complete, with 255 codes of 8 bits and
             // 2 of 9 bits, but gives the end of block no codeword, so sym(256) puts nothing.
             block.lengths[256] = 0;
             block.lengths[255] = 8;
             return dynamic_stream(block, "a");
         }(),
         false},
        {"a repeat with nothing before it",
         [] {
             Dynamic block = with_distances({1}, {sym('a'), sym(256)});
             // The first code-length symbol is a repeat (16, with 2 extra bits of 0), with no
             // earlier length to repeat.
             block.header = {sym(16), raw(0, 2)};
             return dynamic_stream(block, "a");
         }(),
         false},
        {"no distance code, a distance used",
         dynamic_stream(with_distances({0}, {sym('a'), sym(257), sym(256)}), "aaaa"), false},
        // Broken, but libdeflate inflates it: the rules of deflate_rules.h.
        // (Each with the Adler-32 of what libdeflate makes of it: 286 and 287
        // as lengths of 258, 30 as a distance of 24577 or more.)
        {"the literal/length code 286 in a fixed block",
         fixed_stream({sym('a'), sym(286), dist(0), sym(256)}, Bytes(259, 'a')), false, true},
        {"the literal/length code 287 in a fixed block",
         fixed_stream({sym('a'), sym(287), dist(0), sym(256)}, Bytes(259, 'a')), false, true},
        {"the distance code 30 in a fixed block",
         [] {
             // 200 literals, then 200 copies of length 258 at distance 1, make 51800 bytes of
             // history. That is enough for libdeflate's reading of distance code 30, with 13 zero
             // extra bits, to reach inside the output.
             std::vector<Op> ops(200, sym('a'));
             for (int i = 0; i < 200; ++i) {
                 ops.push_back(sym(285));
                 ops.push_back(dist(0));
             }
             ops.push_back(sym(257));
             ops.push_back(dist(30));
             ops.push_back(raw(0, 13));
             ops.push_back(sym(256));
             return fixed_stream(ops, Bytes(200 + 200 * 258 + 3, 'a'));
         }(),
         false, true},
        {"287 literal/length codes in a header",
         [] {
             // The 225 + 62 lengths are the 287 literal/length codes (225/256 + 62/512 = 1). The
             // two trailing 1s are a complete 2-symbol distance code. 'a' falls among the 8-bit
             // codes and 256 among the 9-bit ones.
             std::vector<std::uint8_t> lengths(225, 8);  // 225 / 256 + 62 / 512: complete
             lengths.insert(lengths.end(), 62, 9);
             lengths.push_back(1);
             lengths.push_back(1);
             return dynamic_stream(dynamic(287, 2, lengths, {sym('a'), sym(256)}), "a");
         }(),
         false, true},
        {"32 distance codes in a header",
         dynamic_stream(with_distances(std::vector<std::uint8_t>(32, 5), {sym('a'), sym(256)}), "a"), false, true},
        {"a run of lengths past the last code",
         [] {
             // The header sends each length but the last as itself. Then one repeat of the
             // previous length, the first distance length 1, gives three more 1s: the last
             // distance code plus two past the end of both codes.
             Dynamic block = with_distances({1, 1}, {sym('a'), sym(256)});
             block.header.clear();
             for (std::size_t i = 0; i + 1 < block.lengths.size(); ++i)
                 block.header.push_back(sym(block.lengths[i]));
             block.header.push_back(sym(16));  // three more ones: two past the end
             block.header.push_back(raw(0, 2));
             return dynamic_stream(block, "a");
         }(),
         false, true},
        {"one distance code, the unused codeword",
         dynamic_stream(with_distances({1}, {sym('a'), sym(257), raw(1, 1), sym(256)}), "aaaa"), false, true},
        {"only the end of block, the unused codeword",
         [] {
             // Same one-code block as above, but the body sends codeword 1, which no symbol has.
             Dynamic block = dynamic(257, 1, std::vector<std::uint8_t>(256, 0), {raw(1, 1)});
             block.lengths.push_back(1);
             block.lengths.push_back(1);
             return dynamic_stream(block, "");
         }(),
         false, true},
    };
    return edges;
}

// --- Inflating both ways -------------------------------------------------------

constexpr std::uint64_t kRoom = 1 << 20;

struct Inflated {
    InflateStatus status = InflateStatus::more;
    Bytes output;
    std::size_t consumed = 0;
};

bool append_piece(void* context, const std::uint8_t* piece, std::size_t count)
{
    static_cast<Bytes*>(context)->append(reinterpret_cast<const char*>(piece), count);
    return true;
}

// All the input goes to the streaming inflater in one feed, capped at kRoom bytes of output.
Inflated streamed(const Bytes& stream)
{
    Inflated r;
    Inflater inflater;
    EXPECT_TRUE(inflate_begin(inflater, kRoom, append_piece, &r.output));
    r.status = inflate_feed(inflater, reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), r.consumed);
    inflate_end(inflater);
    return r;
}

Inflated whole(const Bytes& stream)
{
    Inflated r;
    // The output buffer is kRoom bytes, so a stream that inflates to more than that cannot come
    // back done.
    std::vector<std::uint8_t> output(kRoom);
    std::size_t produced = 0;
    r.status = inflate_whole(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), output.data(),
                             output.size(), r.consumed, produced);
    // Output is kept only on done, so a failed run compares as empty.
    if (r.status == InflateStatus::done)
        r.output.assign(reinterpret_cast<const char*>(output.data()), produced);
    return r;
}

TEST(InflateWhole, AnswersOnlyWhereZlibFindsTheStreamValid)
{
    for (const Edge& edge : edge_streams()) {
        SCOPED_TRACE(edge.name);
        const Inflated by_zlib = streamed(edge.stream);
        // Confirms each case's valid label against zlib before trusting it for the comparisons.
        EXPECT_EQ(by_zlib.status == InflateStatus::done, edge.valid);
        const Inflated by_whole = whole(edge.stream);
        if (edge.valid) {
            // On valid streams the whole-stream inflater must give the same bytes and stop at the
            // same byte as zlib, which matters for the cases with bytes or a second stream after
            // the end.
            EXPECT_EQ(by_whole.status, InflateStatus::done) << "a valid stream is inflated whole";
            EXPECT_EQ(by_whole.output, by_zlib.output);
            EXPECT_EQ(by_whole.consumed, by_zlib.consumed);
        } else {
            // On an invalid stream any status but done is accepted.
            EXPECT_NE(by_whole.status, InflateStatus::done);
        }
    }
}

TEST(InflateWhole, LeavesLibdeflatesLeniencesToZlib)
{
    // libdeflate alone passes these; zlib, libpng and the browsers do not.
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::vector<std::uint8_t> output(kRoom);
    // Counts the lenient cases seen, so an empty selection fails the test at the end rather than
    // passing silently.
    int lenient = 0;
    for (const Edge& edge : edge_streams()) {
        if (!edge.lenient)
            continue;
        SCOPED_TRACE(edge.name);
        ++lenient;
        std::size_t consumed = 0;
        std::size_t produced = 0;
        // Calls libdeflate directly, outside inflate_whole, to show each lenient case really
        // passes there.
        EXPECT_EQ(libdeflate_zlib_decompress_ex(decompressor, edge.stream.data(), edge.stream.size(), output.data(),
                                                output.size(), &consumed, &produced),
                  LIBDEFLATE_SUCCESS)
            << "libdeflate alone takes it (else the case tests nothing)";
        // Both inflaters must call these streams broken, not merely unfinished or too large.
        EXPECT_EQ(streamed(edge.stream).status, InflateStatus::bad_stream);
        EXPECT_EQ(whole(edge.stream).status, InflateStatus::bad_stream);
    }
    libdeflate_free_decompressor(decompressor);
    EXPECT_GT(lenient, 0);
}

TEST(InflateWhole, ATooSmallRoomIsNoVerdict)
{
    const Bytes data(1000, 'x');
    const Bytes stream = zlib_stream(data);
    std::vector<std::uint8_t> output(data.size());
    std::size_t consumed = 0;
    std::size_t produced = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    // One byte too little room gives too_large, a result about the buffer, not a verdict that the
    // stream is bad.
    EXPECT_EQ(inflate_whole(bytes, stream.size(), output.data(), data.size() - 1, consumed, produced),
              InflateStatus::too_large);
    EXPECT_EQ(inflate_whole(bytes, stream.size(), output.data(), data.size(), consumed, produced),
              InflateStatus::done);
    EXPECT_EQ(produced, data.size());
}

// --- The validator both ways ---------------------------------------------------

std::string checked(const Bytes& file, bool whole_streams, std::size_t piece = 1 << 20)
{
    // set_inflate_whole_enabled sets state for the whole process. It is set back to enabled
    // afterwards, whatever it was before, so the later tests see it on.
    set_inflate_whole_enabled(whole_streams);
    Validator validator{};
    check_begin(validator, CheckSettings{std::uint64_t{1} << 20});
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    // piece is the read size handed to check_datastream; the default of 1 MiB takes each file here
    // in one read.
    EXPECT_TRUE(check_datastream(validator, block_source(data, file.size()), piece));
    set_inflate_whole_enabled(true);
    // The comparison is on the report text, so it covers the problems, their places and their
    // order.
    return problem_list_text(validator.problems);
}

void expect_same_either_way(const Bytes& file)
{
    // The same file is checked with the whole-stream inflater allowed and then with only the
    // streaming one.
    EXPECT_EQ(checked(file, true), checked(file, false));
}

// A grey image as wide as the stream's output, less its filter byte.
Bytes ihdr_for(std::size_t decoded)
{
    // Width is the decoded size less one for the filter byte, in one row of 8-bit grey: "aaaa"
    // gives width 3. An output of 0 or 1 byte still gets width 1, so the data may fall short of
    // the image, and both paths must report that alike.
    return chunk("IHDR", ihdr_of(ImageFormat{decoded > 1 ? static_cast<std::uint32_t>(decoded - 1) : 1, 1, 8, 0, 0}));
}

TEST(InflateWhole, TheValidatorFindsTheSameEitherWayHoweverTheStreamIsSplit)
{
    for (const Edge& edge : edge_streams()) {
        SCOPED_TRACE(edge.name);
        // The image size is taken from zlib's output, so valid streams fit their IHDR exactly.
        const Bytes header = ihdr_for(streamed(edge.stream).output.size());
        const Bytes end = chunk("IEND", "");
        const Bytes& s = edge.stream;
        expect_same_either_way(png_of({header, chunk("IDAT", s), end}));
        // In two IDAT chunks, split at every byte.
        for (std::size_t at = 1; at < s.size(); ++at)
            expect_same_either_way(png_of({header, chunk("IDAT", s.substr(0, at)), chunk("IDAT", s.substr(at)), end}));
        // A chunk per byte; and the stream as a compressed text.
        std::vector<Bytes> bytewise = {header};
        for (char c : s)
            bytewise.push_back(chunk("IDAT", Bytes(1, c)));
        bytewise.push_back(end);
        expect_same_either_way(png_of(bytewise));
        // The zTXt data is the keyword "Comment", its null separator and compression method 0,
        // then the same stream, so a text's stream is checked both ways too.
        expect_same_either_way(png_of({header, chunk("zTXt", Bytes("Comment\0\0", 9) + s), chunk("IDAT", s), end}));
    }
}

TEST(InflateWhole, ProblemsOfOtherChunksKeepTheirPlaceAmongTheStreams)
{
    // Four IDAT chunks; the stream broken in one of them, the CRC of one
    // broken: the streaming check reports each where it meets it.
    const Bytes raw = scanlines(ImageFormat{64, 16, 8, 0, 0}, [](int, std::uint32_t row, std::uint32_t i) {
        return static_cast<std::uint8_t>(row * 13 + i * i);
    });
    const Bytes stream = zlib_stream(raw);
    const std::size_t quarter = stream.size() / 4;
    // All 16 pairs are tried: the stream is broken in each quarter, and the CRC is broken in each
    // of the four IDAT chunks.
    for (std::size_t broken = 0; broken < 4; ++broken)
        for (std::size_t crc = 0; crc < 4; ++crc) {
            Bytes s = stream;
            // One byte is flipped in the middle of the chunk numbered broken.
            s[broken * quarter + quarter / 2] = static_cast<char>(s[broken * quarter + quarter / 2] ^ 0x5A);
            std::vector<Bytes> chunks = {chunk("IHDR", ihdr_of(ImageFormat{64, 16, 8, 0, 0}))};
            for (std::size_t i = 0; i < 4; ++i) {
                Bytes c = chunk("IDAT", s.substr(i * quarter, i == 3 ? Bytes::npos : quarter));
                // The CRC is broken by flipping its last byte, the last byte of the chunk.
                if (i == crc)
                    c.back() = static_cast<char>(c.back() ^ 1);
                chunks.push_back(c);
            }
            chunks.push_back(chunk("IEND", ""));
            SCOPED_TRACE("stream broken in chunk " + std::to_string(broken) + ", CRC in " + std::to_string(crc));
            expect_same_either_way(png_of(chunks));
        }
    // More problems than a report shows: a CRC error in each of 150 one-byte
    // IDAT chunks, the stream broken in the 50th; and a bad filter type in
    // a stream spread over chunks.
    Bytes s = stream.substr(0, 150);
    s[49] = static_cast<char>(s[49] ^ 0x5A);
    std::vector<Bytes> chunks = {chunk("IHDR", ihdr_of(ImageFormat{64, 16, 8, 0, 0}))};
    for (char c : s) {
        Bytes one = chunk("IDAT", Bytes(1, c));
        one.back() = static_cast<char>(one.back() ^ 1);
        chunks.push_back(one);
    }
    chunks.push_back(chunk("IEND", ""));
    expect_same_either_way(png_of(chunks));
    Bytes bad_filter = raw;
    // With rows of 64 + 1 bytes, 65 * 9 is the filter byte of the tenth row, and 9 is not a filter
    // type.
    bad_filter[65 * 9] = 9;
    const Bytes bad = zlib_stream(bad_filter);
    // The stream with the bad filter is split in two, so the bad byte may reach the check from
    // either chunk.
    expect_same_either_way(png_of({chunk("IHDR", ihdr_of(ImageFormat{64, 16, 8, 0, 0})),
                                   chunk("IDAT", bad.substr(0, bad.size() / 2)),
                                   chunk("IDAT", bad.substr(bad.size() / 2)), chunk("IEND", "")}));
}

TEST(InflateWhole, ImageDataPastTheGatheringBoundIsStreamedFromWhereItBegan)
{
    // Over 2 MiB compressed for a 3 MiB image: gathered, then streamed.
    const ImageFormat format{1024, 1024, 8, 2, 0};
    std::uint32_t seed = 7;
    // A linear congruential sequence gives bytes that compress poorly, so level 1 stays above 2
    // MiB for 3 MiB of RGB.
    const Bytes raw = scanlines(format, [&](int, std::uint32_t, std::uint32_t) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 24);
    });
    Bytes stream = zlib_stream(raw, 1);
    ASSERT_GT(stream.size(), std::size_t{2} << 20);
    const Bytes header = chunk("IHDR", ihdr_of(format));
    const Bytes end = chunk("IEND", "");
    std::vector<Bytes> chunks = {header};
    // The stream goes into IDAT chunks of 256 KiB.
    for (std::size_t at = 0; at < stream.size(); at += 1 << 18)
        chunks.push_back(chunk("IDAT", stream.substr(at, 1 << 18)));
    chunks.push_back(end);
    expect_same_either_way(png_of(chunks));
    EXPECT_EQ(checked(png_of(chunks), true), "0 errors, 0 warnings, left out 0 and 0\n");
    // Broken in its first chunk, found only once the gathering stops.
    stream[1000] = static_cast<char>(stream[1000] ^ 0xFF);
    // chunks[0] is IHDR, so only the first IDAT chunk is rebuilt from the changed stream.
    chunks[1] = chunk("IDAT", stream.substr(0, 1 << 18));
    expect_same_either_way(png_of(chunks));
}

}  // namespace
