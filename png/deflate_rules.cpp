#include "png/deflate_rules.h"

#include <cstring>

namespace {

// A decoding table entry: the bits the symbol takes in the stream (its
// codeword and, for a length or a distance, its extra bits) in the low byte,
// what it is in the next four bits, the length of its codeword in the four
// above, and a value in the high half: the symbol for the code-length code,
// the start of the subtable for a subtable entry (whose low byte is then the
// subtable's index bits).
enum Kind : std::uint32_t { kLiteral, kLength, kEndOfBlock, kInvalid, kSubtable };

constexpr std::uint32_t entry(std::uint32_t bits, Kind kind, std::uint32_t value = 0)
{
    return bits | (static_cast<std::uint32_t>(kind) << 8) | (value << 16);
}

constexpr unsigned bits_of(std::uint32_t e) { return e & 0xFFu; }
constexpr Kind kind_of(std::uint32_t e) { return static_cast<Kind>((e >> 8) & 0xFu); }
constexpr unsigned codeword_of(std::uint32_t e) { return (e >> 12) & 0xFu; }
constexpr std::uint32_t value_of(std::uint32_t e) { return e >> 16; }

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kLiteralRoot = 10;
constexpr unsigned kDistanceRoot = 8;
constexpr unsigned kCodeLengthRoot = 7;

// Room for the largest table a complete code can need with these roots
// (zlib's enough: 1332 and 402), with a margin; a table that would not fit
// is refused, never written past.
constexpr unsigned kLiteralTableSize = 2048;
constexpr unsigned kDistanceTableSize = 1024;

constexpr unsigned kLiteralCodes = 288;   // in a fixed block; a header may name at most 286
constexpr unsigned kDistanceCodes = 32;   // in a fixed block; a header may name at most 30

const std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// What each symbol of a code decodes to, before its codeword's bits are added.
std::uint32_t literal_symbol(unsigned symbol)
{
    if (symbol < 256)
        return entry(0, kLiteral);
    if (symbol == 256)
        return entry(0, kEndOfBlock);
    if (symbol > 285)
        return entry(0, kInvalid);
    return entry(kLengthExtra[symbol - 257], kLength);
}

std::uint32_t distance_symbol(unsigned symbol)
{
    return symbol < 30 ? entry(kDistanceExtra[symbol], kLength) : entry(0, kInvalid);
}

std::uint32_t code_length_symbol(unsigned symbol)
{
    return entry(0, kLiteral, symbol);
}

// What a code's lengths make: a complete code, one codeword of one bit
// (the other codeword left invalid), no codeword at all, or an
// over-subscribed or otherwise incomplete code.
enum class Shape { complete, one_codeword, none, broken };

Shape shape_of(const std::uint8_t* lengths, unsigned count, unsigned counts[kMaxCodeLength + 1])
{
    for (unsigned length = 0; length <= kMaxCodeLength; ++length)
        counts[length] = 0;
    for (unsigned s = 0; s < count; ++s)
        ++counts[lengths[s]];
    int left = 1;
    unsigned longest = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        left = left * 2 - static_cast<int>(counts[length]);
        if (left < 0)
            return Shape::broken;
        if (counts[length] != 0)
            longest = length;
    }
    if (left == 0)
        return Shape::complete;
    if (longest == 0)
        return Shape::none;
    return longest == 1 ? Shape::one_codeword : Shape::broken;
}

// Which codes zlib takes: a code-length code only complete; a literal/length
// code also of one codeword; a distance code also of none (any distance is
// then invalid).
enum class Incomplete { refused, one_codeword, one_codeword_or_none };

bool taken(Shape shape, Incomplete incomplete)
{
    switch (shape) {
    case Shape::complete:
        return true;
    case Shape::one_codeword:
        return incomplete != Incomplete::refused;
    case Shape::none:
        return incomplete == Incomplete::one_codeword_or_none;
    case Shape::broken:
        break;
    }
    return false;
}

// The `length` (1 to 15) low bits of `code` in reverse order: swapped in
// halves, quarters and so on within 16 bits, then moved down.
unsigned reversed(unsigned code, unsigned length)
{
    code = ((code & 0x5555u) << 1) | ((code >> 1) & 0x5555u);
    code = ((code & 0x3333u) << 2) | ((code >> 2) & 0x3333u);
    code = ((code & 0x0F0Fu) << 4) | ((code >> 4) & 0x0F0Fu);
    code = ((code & 0x00FFu) << 8) | ((code >> 8) & 0x00FFu);
    return code >> (16 - length);
}

// Builds the decoding table of the canonical code whose lengths are
// `lengths[0..count)`, indexed by the next `root` bits of the stream (least
// significant first) with subtables for longer codewords. False where zlib
// refuses the code: over-subscribed, incomplete beyond what `incomplete`
// allows, or a table larger than `capacity` (which no complete code needs).
bool build_table(std::uint32_t* table, unsigned capacity, const std::uint8_t* lengths, unsigned count,
                 unsigned root, std::uint32_t (*symbol_entry)(unsigned), Incomplete incomplete)
{
    unsigned counts[kMaxCodeLength + 1];
    const Shape shape = shape_of(lengths, count, counts);
    if (!taken(shape, incomplete))
        return false;
    unsigned longest = kMaxCodeLength;
    while (longest > 0 && counts[longest] == 0)
        --longest;
    const unsigned size = 1u << root;
    const bool incomplete_code = shape != Shape::complete;
    if (incomplete_code)
        // Only an incomplete code leaves entries that no codeword covers.
        for (unsigned i = 0; i < size; ++i)
            table[i] = entry(1, kInvalid);
    counts[0] = 0;
    // The symbols in order of codeword length, then of value: the order in
    // which RFC 1951 hands out the codewords, from 0 up.
    unsigned first[kMaxCodeLength + 2] = {};
    for (unsigned length = 1; length <= kMaxCodeLength; ++length)
        first[length + 1] = first[length] + counts[length];
    std::uint16_t sorted[kLiteralCodes];
    for (unsigned s = 0; s < count; ++s)
        if (lengths[s] != 0)
            sorted[first[lengths[s]]++] = static_cast<std::uint16_t>(s);
    const unsigned coded = first[kMaxCodeLength];  // codewords in all (first[] moved one length on)
    // Codewords that share their first `root` bits come one after another,
    // each such group in one subtable.
    unsigned remaining[kMaxCodeLength + 1];
    for (unsigned length = 0; length <= kMaxCodeLength; ++length)
        remaining[length] = counts[length];
    unsigned used = size;
    unsigned open_prefix = size;  // none yet
    unsigned sub_start = 0;
    unsigned sub_bits = 0;
    unsigned code = 0;
    unsigned length = 0;
    for (unsigned k = 0; k < coded; ++k) {
        const unsigned symbol = sorted[k];
        const unsigned next_length = lengths[symbol];
        code <<= next_length - length;
        length = next_length;
        const unsigned reversed_code = reversed(code++, length);
        const std::uint32_t e = symbol_entry(symbol) + length + (length << 12);
        if (length <= root) {
            for (unsigned i = reversed_code; i < size; i += 1u << length)
                table[i] = e;
        } else {
            const unsigned prefix = reversed_code & (size - 1);
            if (prefix != open_prefix) {
                // Large enough for every codeword left that starts so, as
                // zlib sizes its subtables.
                sub_bits = length - root;
                int room = 1 << sub_bits;
                while (sub_bits + root < longest) {
                    room -= static_cast<int>(remaining[sub_bits + root]);
                    if (room <= 0)
                        break;
                    ++sub_bits;
                    room <<= 1;
                }
                if (used + (1u << sub_bits) > capacity)
                    return false;
                sub_start = used;
                used += 1u << sub_bits;
                if (incomplete_code)
                    for (unsigned i = 0; i < (1u << sub_bits); ++i)
                        table[sub_start + i] = entry(1, kInvalid);
                table[prefix] = entry(sub_bits, kSubtable, sub_start);
                open_prefix = prefix;
            }
            for (unsigned i = reversed_code >> root; i < (1u << sub_bits); i += 1u << (length - root))
                table[sub_start + i] = e;
        }
        --remaining[length];
    }
    return true;
}

// Only the number of bits each symbol takes matters here, not its value: an
// entry of the main literal/length table whose literal leaves room within
// the table's bits for the next codeword takes that one too, and the one
// after, up to a length or the end of the block. Most of a PNG stream is
// literals, walked so several at a time.
void merge_literals(std::uint32_t* table, unsigned root)
{
    const unsigned size = 1u << root;
    for (unsigned i = 0; i < size; ++i) {
        std::uint32_t e = table[i];
        unsigned used = codeword_of(e);
        while (kind_of(e) == kLiteral && used > 0 && used < root) {
            const std::uint32_t next = table[i >> used];
            const unsigned codeword = codeword_of(next);
            const Kind kind = kind_of(next);
            if (codeword == 0 || codeword > root - used || kind == kInvalid || kind == kSubtable)
                break;
            // The merged entry keeps the codeword length of what it decodes so far.
            used += codeword;
            e = entry(bits_of(e) + bits_of(next), kind) | (used << 12);
        }
        table[i] = e;
    }
}

// Reads the stream least significant bit first. Past its end it reads zeros,
// and counts them, so that no loop depends on the end of the input.
struct BitReader {
    const std::uint8_t* data;
    std::size_t count;
    std::size_t next;      // the next byte to load; may pass count
    std::uint64_t bits;
    unsigned held;         // bits in `bits`
};

// Near the end: a byte at a time, zeros past it.
__attribute__((noinline)) void refill_slowly(BitReader& r)
{
    while (r.held <= 56) {
        const std::uint64_t byte = r.next < r.count ? r.data[r.next] : 0;
        r.bits |= byte << r.held;
        ++r.next;
        r.held += 8;
    }
}

// The eight bytes at `p` as a number, the first the least significant: one
// load where the machine is little-endian, as every target of this build is.
inline std::uint64_t load_little_endian(const std::uint8_t* p)
{
    std::uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (unsigned i = 0; i < 8; ++i)
        word |= static_cast<std::uint64_t>(p[i]) << (8 * i);
#else
    std::memcpy(&word, p, sizeof word);
#endif
    return word;
}

// At least 56 bits held afterwards.
inline void refill(BitReader& r)
{
    if (r.next <= r.count && r.count - r.next >= 8) {
        r.bits |= load_little_endian(r.data + r.next) << r.held;
        r.next += (63 - r.held) >> 3;
        r.held |= 56;
        return;
    }
    refill_slowly(r);
}

std::uint32_t peek(const BitReader& r, unsigned n)
{
    return static_cast<std::uint32_t>(r.bits & ((std::uint64_t{1} << n) - 1));
}

void drop(BitReader& r, unsigned n)
{
    r.bits >>= n;
    r.held -= n;
}

std::uint32_t take(BitReader& r, unsigned n)
{
    const std::uint32_t value = peek(r, n);
    drop(r, n);
    return value;
}

// Bits of the input read so far, zeros past its end included.
std::uint64_t bits_read(const BitReader& r)
{
    return static_cast<std::uint64_t>(r.next) * 8 - r.held;
}

bool past_end(const BitReader& r)
{
    return bits_read(r) > static_cast<std::uint64_t>(r.count) * 8;
}

std::uint32_t lookup(const std::uint32_t* table, const BitReader& r, unsigned root)
{
    const std::uint32_t e = table[peek(r, root)];
    if (kind_of(e) != kSubtable)
        return e;
    return table[value_of(e) + ((r.bits >> root) & ((std::uint64_t{1} << bits_of(e)) - 1))];
}

struct Tables {
    std::uint32_t literals[kLiteralTableSize];
    std::uint32_t distances[kDistanceTableSize];
    std::uint32_t code_lengths[1u << kCodeLengthRoot];
};

// A dynamic block's header: its code lengths, read as zlib reads them, and
// its codes' tables when its symbols must be walked: `walk` false for the
// last block when its codes are complete, since every codeword of such codes
// is one zlib decodes, and where the stream ends libdeflate has found.
bool read_dynamic_codes(BitReader& r, Tables& tables, bool last, bool& walk)
{
    refill(r);
    const unsigned literals = take(r, 5) + 257;
    const unsigned distances = take(r, 5) + 1;
    const unsigned code_lengths = take(r, 4) + 4;
    if (literals > 286 || distances > 30)
        return false;
    static const std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::uint8_t lengths[kLiteralCodes + kDistanceCodes] = {};
    for (unsigned i = 0; i < code_lengths; ++i) {
        refill(r);
        lengths[kOrder[i]] = static_cast<std::uint8_t>(take(r, 3));
    }
    if (!build_table(tables.code_lengths, 1u << kCodeLengthRoot, lengths, 19, kCodeLengthRoot,
                     code_length_symbol, Incomplete::refused))
        return false;
    const unsigned total = literals + distances;
    for (unsigned i = 0; i < total;) {
        refill(r);
        if (past_end(r))
            return false;
        const std::uint32_t e = tables.code_lengths[peek(r, kCodeLengthRoot)];
        drop(r, bits_of(e));
        const std::uint32_t symbol = value_of(e);
        if (symbol < 16) {
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat = 0;
        if (symbol == 16) {
            if (i == 0)
                return false;
            value = lengths[i - 1];
            repeat = 3 + take(r, 2);
        } else if (symbol == 17) {
            repeat = 3 + take(r, 3);
        } else {
            repeat = 11 + take(r, 7);
        }
        if (repeat > total - i)
            return false;
        for (; repeat > 0; --repeat)
            lengths[i++] = value;
    }
    if (lengths[256] == 0)
        return false;  // no end of block
    unsigned counts[kMaxCodeLength + 1];
    const Shape literal_shape = shape_of(lengths, literals, counts);
    const Shape distance_shape = shape_of(lengths + literals, distances, counts);
    if (!taken(literal_shape, Incomplete::one_codeword) ||
        !taken(distance_shape, Incomplete::one_codeword_or_none))
        return false;
    walk = !last || literal_shape != Shape::complete || distance_shape != Shape::complete;
    if (!walk)
        return true;
    if (!build_table(tables.literals, kLiteralTableSize, lengths, literals, kLiteralRoot, literal_symbol,
                     Incomplete::one_codeword))
        return false;
    merge_literals(tables.literals, kLiteralRoot);
    return build_table(tables.distances, kDistanceTableSize, lengths + literals, distances, kDistanceRoot,
                       distance_symbol, Incomplete::one_codeword_or_none);
}

bool read_fixed_codes(Tables& tables)
{
    std::uint8_t lengths[kLiteralCodes + kDistanceCodes];
    for (unsigned i = 0; i < kLiteralCodes; ++i)
        lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    for (unsigned i = 0; i < kDistanceCodes; ++i)
        lengths[kLiteralCodes + i] = 5;
    if (!build_table(tables.literals, kLiteralTableSize, lengths, kLiteralCodes, kLiteralRoot, literal_symbol,
                     Incomplete::refused))
        return false;
    merge_literals(tables.literals, kLiteralRoot);
    return build_table(tables.distances, kDistanceTableSize, lengths + kLiteralCodes, kDistanceCodes,
                       kDistanceRoot, distance_symbol, Incomplete::refused);
}

// The symbols of a block up to its end: every literal/length and distance
// codeword valid. 48 bits cover the longest pair (15 + 5 + 15 + 13).
bool walk_symbols(BitReader& reader, const Tables& tables)
{
    // Walked on a copy, which the compiler can keep in registers; where the
    // walk ends only matters when it reached the block's end.
    BitReader r = reader;
    for (;;) {
        if (r.held < 48) {
            refill(r);
            if (past_end(r))
                return false;
        }
        const std::uint32_t e = lookup(tables.literals, r, kLiteralRoot);
        drop(r, bits_of(e));
        switch (kind_of(e)) {
        case kLiteral:
            continue;
        case kLength: {
            const std::uint32_t d = lookup(tables.distances, r, kDistanceRoot);
            if (kind_of(d) != kLength)
                return false;
            drop(r, bits_of(d));
            continue;
        }
        case kEndOfBlock:
            reader = r;
            return true;
        case kInvalid:
        case kSubtable:
            break;
        }
        return false;
    }
}

// A stored block, from the bit after its type: its lengths, then its bytes skipped.
bool skip_stored(BitReader& r)
{
    drop(r, r.held % 8);
    refill(r);
    const std::uint32_t length = take(r, 16);
    const std::uint32_t complement = take(r, 16);
    if (length != (~complement & 0xFFFFu))
        return false;
    // Back to whole bytes: what is held is not yet read.
    const std::uint64_t at = bits_read(r) / 8;
    if (at > r.count || r.count - at < length)
        return false;
    r.next = static_cast<std::size_t>(at) + length;
    r.bits = 0;
    r.held = 0;
    return true;
}

}  // namespace

bool deflate_keeps_zlib_rules(const std::uint8_t* data, std::size_t count)
{
    BitReader r = {data, count, 0, 0, 0};
    Tables tables;
    bool fixed_built = false;
    for (;;) {
        refill(r);
        const std::uint32_t last = take(r, 1);
        const std::uint32_t type = take(r, 2);
        if (type == 0) {
            if (!skip_stored(r))
                return false;
        } else if (type == 1) {
            // Runs of small fixed blocks are common at the end of a stream: build once.
            if (!fixed_built && !read_fixed_codes(tables))
                return false;
            fixed_built = true;
            if (!walk_symbols(r, tables))
                return false;
        } else if (type == 2) {
            fixed_built = false;
            bool walk = true;
            if (!read_dynamic_codes(r, tables, last != 0, walk))
                return false;
            if (!walk)
                return true;
            if (!walk_symbols(r, tables))
                return false;
        } else {
            return false;
        }
        if (past_end(r))
            return false;
        if (last != 0)
            return (bits_read(r) + 7) / 8 == count;
    }
}
