#include "reference_reader.h"

#include <cstdio>

ReferenceImage read_reference(const Bytes& image)
{
    ReferenceImage ref;
    ref.png = image.size() >= 8 && image.compare(0, 8, kSignature) == 0;
    if (!ref.png)
        return ref;
    std::size_t pos = 8;
    while (image.size() - pos >= 12) {
        const auto* p = reinterpret_cast<const unsigned char*>(image.data() + pos);
        const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                     (std::uint32_t{p[2]} << 8) | p[3];
        if (std::uint64_t{pos} + 12 + length > image.size())
            break;
        ref.chunks.push_back({pos, length, image.substr(pos + 4, 4)});
        pos += 12 + std::size_t{length};
    }
    ref.stop = pos;
    ref.insertion_point = pos;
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
        std::snprintf(line, sizeof line, "%zu : %s %8u byte\n", k, c.type.c_str(), c.length);
        listing += line;
    }
    return listing;
}
