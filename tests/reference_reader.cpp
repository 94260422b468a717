/*
 * Walks a PNG image's chunk frames independently of the program and turns that walk into the
 * program's listing text and a list --json line. read_reference fills a ReferenceImage.
 * reference_listing reads only its chunks. reference_json also reads the image bytes for each
 * stored CRC. without_values works on a JSON line alone and needs no image.
 */
#include "reference_reader.h"

#include <cstdio>

ReferenceImage read_reference(const Bytes& image)
{
    ReferenceImage ref;
    ref.png = image.size() >= 8 && image.compare(0, 8, kSignature) == 0;
    if (!ref.png)
        return ref;
    std::size_t pos = 8;
    // pos never passes the size, so this difference cannot wrap. A tail shorter than 12 bytes, the
    // frame of an empty chunk, ends the walk.
    while (image.size() - pos >= 12) {
        const auto* p = reinterpret_cast<const unsigned char*>(image.data() + pos);
        const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                     (std::uint32_t{p[2]} << 8) | p[3];
        // The sum is done in 64 bits so a length near 2^32 cannot wrap. For example, an IDAT at
        // byte 33 that claims 500 bytes but has 2 behind it stops the walk with stop 33.
        if (std::uint64_t{pos} + 12 + length > image.size())
            break;
        ref.chunks.push_back({pos, length, image.substr(pos + 4, 4)});
        pos += 12 + std::size_t{length};
    }
    ref.stop = pos;
    ref.insertion_point = pos;
    // Only the first IEND counts: chunks after it stay listed, and insertion goes in front of it.
    for (const ReferenceChunk& c : ref.chunks)
        if (c.type == "IEND") {
            ref.insertion_point = c.offset;
            break;
        }
    return ref;
}

std::string reference_listing(const ReferenceImage& image)
{
    std::string listing;
    for (std::size_t k = 0; k < image.chunks.size(); ++k) {
        const ReferenceChunk& c = image.chunks[k];
        char line[80];
        // %8u right-aligns the length in eight columns, as in "IHDR       13 byte".
        std::snprintf(line, sizeof line, "%zu : %s %8u byte\n", k, c.type.c_str(), c.length);
        listing += line;
    }
    return listing;
}

namespace {

// A JSON string of ASCII text, as names and types are in the tests.
std::string json_text(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte > 0x7E) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::uint32_t big_endian_at(const Bytes& image, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(image.data() + at);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::string reference_json(const Bytes& image, const ReferenceImage& ref, const std::string& name)
{
    std::string json = "{\"file\":" + json_text(name) + ",\"size\":" + std::to_string(image.size());
    if (!ref.png)
        return json + ",\"error\":\"not a PNG file\"}\n";
    json += ",\"chunks\":[";
    for (std::size_t k = 0; k < ref.chunks.size(); ++k) {
        const ReferenceChunk& c = ref.chunks[k];
        // The stored CRC follows the data. The computed one covers the type and data: 4 + length
        // bytes from offset + 4.
        const std::uint32_t stored = big_endian_at(image, c.offset + 8 + c.length);
        const bool right = stored == zlib_crc(image.substr(c.offset + 4, 4 + c.length));
        json += (k == 0 ? "{\"index\":" : ",{\"index\":") + std::to_string(k) +
                ",\"offset\":" + std::to_string(c.offset) + ",\"type\":" + json_text(c.type) +
                ",\"length\":" + std::to_string(c.length) + ",\"crc\":" + std::to_string(stored) +
                ",\"crc_ok\":" + (right ? "true}" : "false}");
    }
    return json + "],\"end\":" + std::to_string(ref.stop) + "}\n";
}

// Strings are skipped whole, so a '}' in a keyword does not end an object early.
std::string without_values(const std::string& line)
{
    static const std::string kValue = ",\"value\":{";
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = line.find(kValue, at)) != std::string::npos;) {
        out += line.substr(at, found - at);
        std::size_t i = found + kValue.size();
        for (bool in_string = false; i < line.size(); ++i) {
            // A backslash skips the byte after it, so an escaped quote does not end the string.
            if (in_string && line[i] == '\\')
                ++i;
            else if (line[i] == '"')
                in_string = !in_string;
            else if (!in_string && line[i] == '}')
                break;
        }
        at = i + 1;
    }
    // With no closing brace, i reaches the size and at is one past it; the clamp keeps substr in
    // range.
    return out + line.substr(at < line.size() ? at : line.size());
}
