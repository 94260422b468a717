// Message catalogues on Windows, where mingw-w64 ships no gettext: the
// Japanese catalogue (po/ja.po, compiled by msgfmt) is part of the program,
// and chosen when the user's interface language is Japanese.
#include "platform/messages.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

// The compiled catalogue, from the build (embedded_catalogue.cpp).
extern const unsigned char kJapaneseCatalogue[];
extern const std::size_t kJapaneseCatalogueSize;

namespace {

// The console's code page, in which the translations are shown.
constexpr UINT kConsoleCodePage = 932;

struct Entry {
    const char* english;      // msgid; for a plural, the singular
    std::string translation;  // msgstr in code page 932; for a plural, its first form
};

// Sorted by msgid, as msgfmt writes them; empty when English is spoken.
std::vector<Entry> g_entries;

std::uint32_t load_le32(const unsigned char* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::string to_console_code_page(const char* utf8, std::size_t length)
{
    if (length == 0)
        return "";
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(length), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(length), &wide[0], wide_length);
    const int n = WideCharToMultiByte(kConsoleCodePage, 0, wide.data(), wide_length, nullptr, 0,
                                      nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(kConsoleCodePage, 0, wide.data(), wide_length, &text[0], n, nullptr, nullptr);
    return text;
}

// Reads the .mo file's tables: a header of magic, revision, count and the
// offsets of the tables of originals and translations, each entry a length
// and an offset. Every offset is checked against the size before use.
bool load_catalogue(const unsigned char* mo, std::size_t size)
{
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
            text_length >= size - text_offset)
            return false;
        const char* id = reinterpret_cast<const char*>(mo + id_offset);
        const char* text = reinterpret_cast<const char*>(mo + text_offset);
        if (id[0] == '\0')
            continue;  // the header
        // A plural's forms are separated by zero bytes; Japanese has one form.
        g_entries.push_back(Entry{id, to_console_code_page(text, std::strlen(text))});
    }
    return true;
}

const Entry* find(const char* english)
{
    std::size_t low = 0;
    std::size_t high = g_entries.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = std::strcmp(g_entries[middle].english, english);
        if (order == 0)
            return &g_entries[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

}  // namespace

void init_messages(const char* /*domain*/)
{
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE &&
        !load_catalogue(kJapaneseCatalogue, kJapaneseCatalogueSize))
        g_entries.clear();
}

const char* translate(const char* english)
{
    const Entry* entry = find(english);
    return entry != nullptr ? entry->translation.c_str() : english;
}

const char* translate_plural(const char* singular, const char* plural, std::uint64_t n)
{
    const Entry* entry = find(singular);
    if (entry != nullptr)
        return entry->translation.c_str();
    return n == 1 ? singular : plural;
}
