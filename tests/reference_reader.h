// A second, independent reading of the PNG chunk layout for the tests: what
// the program should list, extract and where it should insert, computed
// without the program's own walk, in 64-bit arithmetic.
#pragma once

#include "png_fixtures.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct ReferenceChunk {
    std::size_t offset;    // of its length field
    std::uint32_t length;  // of its data
    Bytes type;            // four bytes
};

struct ReferenceImage {
    bool png = false;
    std::vector<ReferenceChunk> chunks;  // every whole chunk from the signature on
    std::size_t stop = 0;                // first byte no whole chunk covers
    std::size_t insertion_point = 0;     // first IEND chunk, or stop
};

ReferenceImage read_reference(const Bytes& image);

// The listing as the program prints it, in UTF-8 with LF line ends.
std::string reference_listing(const ReferenceImage& image);

// The line pngchunk-cli's list --json gives for the same reading of `image`,
// named `name` (ASCII).
std::string reference_json(const Bytes& image, const ReferenceImage& ref, const std::string& name);

// A list --json line without the "value" objects of its chunks: what a
// chunk means is judged by cli_set_test and chunk_meaning_test; the walk,
// the members reference_json gives, is judged against the reference.
std::string without_values(const std::string& line);
