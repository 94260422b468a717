/*
 * Builds PNG files for the validator's tests from parts: an IHDR from an ImageFormat, decoded
 * scanlines for any depth, colour type and interlace, zlib streams, and APNG control chunks.
 * scanlines works out each pass's size through kAdam7 and count_from, and samples_of gives the row
 * width in bytes. blank_scanlines feeds it to zlib_stream, and simple_png wraps the result between
 * IHDR and IEND through png_of. repeated_byte_stream writes a deflate stream bit by bit through
 * BitWriter, so its size does not depend on how much data it expands to.
 */
#include "png_builder.h"

#include <zlib.h>

namespace {

// Samples per pixel by PNG colour type: 2 is RGB, 4 grey with alpha, 6 RGBA. Grey (0), palette (3)
// and any unknown value count as one sample.
std::uint32_t samples_of(std::uint8_t colour)
{
    switch (colour) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// Adam7 written out on its own here, as the standard's table gives it.
struct Pass {
    // Start column and row of a pass, then the step between its columns and between its rows.
    std::uint32_t x0, y0, dx, dy;
};
const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Counts the positions start, start+step and so on that fall below size, rounding up. For example
// size 10, start 4, step 8 gives (10-4+7)/8 = 1. A start at or past size gives 0, which also keeps
// the unsigned subtraction from wrapping.
std::uint32_t count_from(std::uint32_t start, std::uint32_t step, std::uint32_t size)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

}  // namespace

Bytes ihdr_of(const ImageFormat& format, std::uint8_t compression, std::uint8_t filter)
{
    // Width and height go big-endian, then one byte each in IHDR's order, 13 bytes in all.
    Bytes data = be32(format.width) + be32(format.height);
    data += static_cast<char>(format.depth);
    data += static_cast<char>(format.colour);
    data += static_cast<char>(compression);
    data += static_cast<char>(filter);
    data += static_cast<char>(format.interlace);
    return data;
}

Bytes scanlines(const ImageFormat& format, const std::function<std::uint8_t(int, std::uint32_t, std::uint32_t)>& byte_at,
                std::uint8_t filter)
{
    Bytes out;
    // Any nonzero interlace value is taken as Adam7.
    const int passes = format.interlace ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        std::uint32_t width = format.width;
        std::uint32_t height = format.height;
        if (format.interlace) {
            width = count_from(kAdam7[pass].x0, kAdam7[pass].dx, format.width);
            height = count_from(kAdam7[pass].y0, kAdam7[pass].dy, format.height);
        }
        // PNG stores no rows for an empty pass, not even filter bytes. A 1x1 interlaced image
        // therefore has only pass 0: pass 1 starts at column 4, past width 1.
        if (width == 0 || height == 0)
            continue;
        // Bits are computed in 64 bits so a wide row cannot overflow, then rounded up to whole
        // bytes. Width 3 RGB at depth 16 gives 144 bits, so 18 bytes. Width 5 grey at depth 1
        // gives 5 bits, so 1 byte.
        const std::uint64_t bits = std::uint64_t{width} * samples_of(format.colour) * format.depth;
        const auto row_bytes = static_cast<std::uint32_t>((bits + 7) / 8);
        for (std::uint32_t row = 0; row < height; ++row) {
            out += static_cast<char>(filter);
            for (std::uint32_t i = 0; i < row_bytes; ++i)
                out += static_cast<char>(byte_at(pass, row, i));
        }
    }
    return out;
}

Bytes blank_scanlines(const ImageFormat& format)
{
    return scanlines(format, [](int, std::uint32_t, std::uint32_t) { return std::uint8_t{0}; });
}

Bytes zlib_stream(const Bytes& data, int level)
{
    // compressBound gives room for the worst case, and compress2 writes the length it used back
    // into size.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), level);
    // A copy of the size it has: a bomb's stream must not keep its data's room.
    return out.substr(0, size);
}

void BitWriter::put(std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i) {
        // Each bit of value goes in at position used, low bit first, and a full byte is flushed to
        // out. Bits still pending stay in bits until more arrive or align is called.
        bits |= ((value >> i) & 1u) << used;
        if (++used == 8) {
            out += static_cast<char>(bits);
            bits = 0;
            used = 0;
        }
    }
}

void BitWriter::put_code(std::uint32_t code, int length)
{
    // Deflate stores Huffman codes from their most significant bit, so the code is fed one bit at
    // a time in reverse order.
    for (int i = length - 1; i >= 0; --i)
        put((code >> i) & 1u, 1);
}

void BitWriter::put_literal(std::uint8_t byte)
{
    // Fixed codes: literals 0-143 are 0x30 + byte in 8 bits, 144-255 0x190 + (byte - 144) in 9.
    if (byte < 144)
        put_code(0x30u + byte, 8);
    else
        put_code(0x190u + (byte - 144u), 9);
}

void BitWriter::align()
{
    // Pads with zeros only when a byte is partly filled. With nothing pending it adds nothing.
    if (used > 0)
        put(0, 8 - used);
}

Bytes repeated_byte_stream(char byte, std::uint64_t count)
{
    BitWriter w;
    w.put(1, 1);  // the last block
    w.put(1, 2);  // fixed Huffman codes
    std::uint64_t left = count;
    // The one literal gives the distance-1 matches a byte to copy. With count 0 the block holds
    // only its end code.
    if (left > 0) {
        w.put_literal(static_cast<std::uint8_t>(byte));
        --left;
    }
    // For example, count 520 gives one literal, two 258-byte matches (516 bytes) and three
    // trailing literals.
    for (; left >= 258; left -= 258) {
        w.put_code(0xC5, 8);  // length 258 (symbol 285)
        w.put_code(0, 5);     // distance 1
    }
    for (; left > 0; --left)
        w.put_literal(static_cast<std::uint8_t>(byte));
    w.put_code(0, 7);  // end of block (symbol 256)
    w.align();
    // The Adler-32 of the bytes, a mebibyte at a time.
    const Bytes mebibyte(1 << 20, byte);
    uLong adler = adler32(0, nullptr, 0);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = count - done < mebibyte.size() ? count - done : mebibyte.size();
        adler = adler32(adler, reinterpret_cast<const Bytef*>(mebibyte.data()), static_cast<uInt>(n));
        done += n;
    }
    // Deflate data gets zlib's two-byte header in front and the Adler-32 of the uncompressed bytes
    // behind it, big-endian.
    return Bytes("\x78\x01", 2) + w.out + be32(static_cast<std::uint32_t>(adler));
}

std::string problem_list_text(const ProblemList& problems)
{
    // The first line carries the totals and the counts left out. Each shown problem then gets one
    // line with its code name, severity, optional chunk index and 4-byte type, optional offset,
    // and every value.
    std::string text = std::to_string(problems.errors) + " errors, " + std::to_string(problems.warnings) +
                       " warnings, left out " + std::to_string(problems.errors_left_out) + " and " +
                       std::to_string(problems.warnings_left_out) + "\n";
    for (const Problem& p : problems.shown) {
        text += std::string(problem_code_name(p.code)) + (p.severity == Severity::error ? " error" : " warning");
        if (p.at_chunk)
            text += " chunk " + std::to_string(p.chunk) + " " + Bytes(reinterpret_cast<const char*>(p.type), 4);
        if (p.has_offset)
            text += " at " + std::to_string(p.offset);
        for (const std::uint64_t value : p.values)
            text += " " + std::to_string(value);
        text += "\n";
    }
    return text;
}

Bytes png_of(const std::vector<Bytes>& chunks)
{
    // Not kSignature: fixtures are made before other files' constants may be.
    Bytes out("\x89PNG\r\n\x1a\n", 8);
    for (const Bytes& c : chunks)
        out += c;
    return out;
}

Bytes simple_png(const ImageFormat& format, const std::vector<Bytes>& before_idat)
{
    // IHDR comes first and before_idat follows it in order. A single IDAT of a blank image at the
    // default level comes next, and IEND ends the file.
    std::vector<Bytes> chunks = {chunk("IHDR", ihdr_of(format))};
    chunks.insert(chunks.end(), before_idat.begin(), before_idat.end());
    chunks.push_back(chunk("IDAT", zlib_stream(blank_scanlines(format))));
    chunks.push_back(chunk("IEND", ""));
    return png_of(chunks);
}

Bytes fctl_data(std::uint32_t sequence, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                std::uint32_t y, std::uint8_t dispose, std::uint8_t blend)
{
    // Five big-endian fields, 4 bytes of delay, then dispose and blend: 26 bytes.
    Bytes data = be32(sequence) + be32(width) + be32(height) + be32(x) + be32(y);
    data += Bytes("\x00\x01\x00\x0a", 4);  // a delay of 1/10 s
    data += static_cast<char>(dispose);
    data += static_cast<char>(blend);
    return data;
}

Bytes actl_data(std::uint32_t frames, std::uint32_t plays)
{
    return be32(frames) + be32(plays);
}

Bytes fdat(std::uint32_t sequence, const Bytes& data)
{
    // The sequence number goes before the frame data inside the chunk, so the chunk's length and
    // CRC cover both.
    return chunk("fdAT", be32(sequence) + data);
}
