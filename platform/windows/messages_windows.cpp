// Message catalogues on Windows, where mingw-w64 ships no gettext: the
// Japanese catalogue (po/ja.po, compiled by msgfmt) is part of the program,
// and chosen when the user's interface language is Japanese.
#include "platform/messages.h"

#include "platform/message_catalogue.h"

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

// Sorted by msgid, as msgfmt writes them; empty when English is spoken.
std::vector<CatalogueText> g_texts;
// Each text's translation in code page 932, in the same order.
std::vector<std::string> g_translations;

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

const char* find(const char* english)
{
    const std::size_t at = find_catalogue_text(g_texts, english);
    return at < g_translations.size() ? g_translations[at].c_str() : nullptr;
}

}  // namespace

void init_messages(const char* /*domain*/)
{
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_JAPANESE ||
        !read_catalogue(kJapaneseCatalogue, kJapaneseCatalogueSize, g_texts))
        return;
    for (const CatalogueText& text : g_texts)
        g_translations.push_back(to_console_code_page(text.translation, std::strlen(text.translation)));
}

const char* translate(const char* english)
{
    const char* translation = find(english);
    return translation != nullptr ? translation : english;
}

const char* translate_plural(const char* singular, const char* plural, std::uint64_t n)
{
    const char* translation = find(singular);
    if (translation != nullptr)
        return translation;
    return n == 1 ? singular : plural;
}
