// PNG files built piece by piece for the validator's tests: headers, image
// data of any format (interlaced or not, filtered as asked), compressed with
// zlib, an implementation independent of the program's, and APNG frames.
#pragma once

#include "png/check/check_problems.h"
#include "png_fixtures.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ImageFormat {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint8_t depth = 8;
    std::uint8_t colour = 2;  // RGB
    std::uint8_t interlace = 0;
};

// The 13 bytes of IHDR; `compression` and `filter` for the cases that break them.
Bytes ihdr_of(const ImageFormat& format, std::uint8_t compression = 0, std::uint8_t filter = 0);

// The decoded image data: each row of each pass as a filter byte and its
// bytes. `byte_at(pass, row, i)` gives byte i of a row (pass 0 without
// interlace); every row gets `filter`.
Bytes scanlines(const ImageFormat& format, const std::function<std::uint8_t(int, std::uint32_t, std::uint32_t)>& byte_at,
                std::uint8_t filter = 0);
// All pixel bytes zero, filter type 0.
Bytes blank_scanlines(const ImageFormat& format);

// A zlib stream of `data`.
Bytes zlib_stream(const Bytes& data, int level = 6);

// A zlib stream of `count` copies of `byte`, written directly (a literal and
// then matches of 258 bytes in a fixed-code block): a decompression bomb of
// any size, made in milliseconds.
Bytes repeated_byte_stream(char byte, std::uint64_t count);

// Deflate's bits, least significant first; Huffman codes go in from their
// most significant bit: streams crafted bit by bit.
struct BitWriter {
    Bytes out;
    std::uint32_t bits = 0;
    int used = 0;
    void put(std::uint32_t value, int count);
    void put_code(std::uint32_t code, int length);
    void put_literal(std::uint8_t byte);  // with the fixed codes
    void align();                         // zero bits up to the next byte
};

// Every field of every problem of the list, and its counts, one problem a
// line: two lists are the same findings when their texts are.
std::string problem_list_text(const ProblemList& problems);

// Signature and the chunks in order.
Bytes png_of(const std::vector<Bytes>& chunks);

// Signature, IHDR, IDAT of a blank image, IEND: a valid file of the format,
// with `extra` chunks before the IDAT.
Bytes simple_png(const ImageFormat& format, const std::vector<Bytes>& before_idat = {});

// The fcTL data: sequence number, size, offset, delay, dispose and blend.
Bytes fctl_data(std::uint32_t sequence, std::uint32_t width, std::uint32_t height, std::uint32_t x = 0,
                std::uint32_t y = 0, std::uint8_t dispose = 0, std::uint8_t blend = 0);
Bytes actl_data(std::uint32_t frames, std::uint32_t plays = 0);
// An fdAT chunk: sequence number, then `data`.
Bytes fdat(std::uint32_t sequence, const Bytes& data);
