#include "platform/message_catalogue.h"

#include <cstdint>
#include <cstring>

namespace {

std::uint32_t load_le32(const unsigned char* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

}  // namespace

// A header of magic, revision, count and the offsets of the tables of
// originals and translations, each entry a length and an offset.
bool read_catalogue(const unsigned char* mo, std::size_t size, std::vector<CatalogueText>& texts)
{
    texts.clear();
    if (size < 20 || load_le32(mo) != 0x950412DEu)
        return false;
    const std::uint32_t count = load_le32(mo + 8);
    const std::uint32_t originals = load_le32(mo + 12);
    const std::uint32_t translations = load_le32(mo + 16);
    if (originals > size || translations > size || count > (size - originals) / 8 ||
        count > (size - translations) / 8)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t id_length = load_le32(mo + originals + 8 * i);
        const std::uint32_t id_offset = load_le32(mo + originals + 8 * i + 4);
        const std::uint32_t text_length = load_le32(mo + translations + 8 * i);
        const std::uint32_t text_offset = load_le32(mo + translations + 8 * i + 4);
        // Each string is followed by a zero byte, inside the file.
        if (id_offset >= size || id_length >= size - id_offset || text_offset >= size ||
            text_length >= size - text_offset || mo[id_offset + id_length] != 0 ||
            mo[text_offset + text_length] != 0) {
            texts.clear();
            return false;
        }
        const char* id = reinterpret_cast<const char*>(mo + id_offset);
        if (id[0] == '\0')
            continue;  // the header
        // A plural's forms are separated by zero bytes: the first is taken.
        texts.push_back(CatalogueText{id, reinterpret_cast<const char*>(mo + text_offset)});
    }
    return true;
}

std::size_t find_catalogue_text(const std::vector<CatalogueText>& texts, const char* english)
{
    std::size_t low = 0;
    std::size_t high = texts.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = std::strcmp(texts[middle].english, english);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return texts.size();
}
