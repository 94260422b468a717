// The core's files and words: the worker's files read a window at a time
// through read_file, and messages sent in English and Japanese, from the
// catalogue of pngchunk-cli (po/ja.po) built into the core.
#include "web/core_file.h"

#include "cli/messages.h"
#include "platform/message_catalogue.h"

#include <emscripten.h>

#include <vector>

// The compiled Japanese catalogue, from the build (embedded_catalogue.cpp).
extern const unsigned char kJapaneseCatalogue[];
extern const std::size_t kJapaneseCatalogueSize;

// Offsets and lengths go as doubles: JavaScript's numbers hold every offset
// of a file up to 2^53 bytes exactly.
// clang-format off
EM_JS(double, read_file, (int which, double offset, double count, std::uint8_t* into), {
    return Module.pngchunk.read(which, offset, count, into);
});
EM_JS(void, js_words, (int what, const char* english, const char* japanese), {
    Module.pngchunk.words(what, english, japanese);
});
// clang-format on

namespace {

std::vector<CatalogueText> g_catalogue;
bool g_japanese = false;

}  // namespace

// --- Words -----------------------------------------------------------------------

void word_in_japanese(bool japanese)
{
    g_japanese = japanese;
}

bool has_japanese()
{
    return !g_catalogue.empty();
}

void send_word_pair(WordsFor what, const std::string& english, const std::string& japanese)
{
    js_words(what, english.c_str(), japanese.c_str());
}

void send_text(WordsFor what, const char* english)
{
    send_words(what, [english] { return std::string(translate(english)); });
}

// --- The catalogue behind _() in the shared messages ---------------------------------

void init_messages(const char*)
{
    read_catalogue(kJapaneseCatalogue, kJapaneseCatalogueSize, g_catalogue);
}

const char* translate(const char* english)
{
    if (!g_japanese)
        return english;
    const std::size_t at = find_catalogue_text(g_catalogue, english);
    return at < g_catalogue.size() ? g_catalogue[at].translation : english;
}

const char* translate_plural(const char* singular, const char* plural, std::uint64_t n)
{
    const char* english = n == 1 ? singular : plural;
    if (!g_japanese)
        return english;
    const std::size_t at = find_catalogue_text(g_catalogue, singular);
    return at < g_catalogue.size() ? g_catalogue[at].translation : english;
}

// --- Reading the files -------------------------------------------------------------

FileWindow g_window;
FileWindow g_data_window;

bool refill(FileWindow& window, std::uint64_t offset, std::size_t most)
{
    window.start = offset;
    window.filled = 0;
    if (offset > window.size)
        return false;
    const std::uint64_t left = window.size - offset;
    const std::size_t want = left < most ? static_cast<std::size_t>(left) : most;
    const double got = read_file(window.file, static_cast<double>(offset), static_cast<double>(want), window.bytes.get());
    if (got < 0 || got > static_cast<double>(want))
        return false;
    window.filled = static_cast<std::size_t>(got);
    return true;
}

const std::uint8_t* window_bytes(FileWindow& window, std::uint64_t offset, std::size_t count)
{
    const bool inside = offset >= window.start && offset - window.start <= window.filled &&
                        window.filled - (offset - window.start) >= count;
    // A walk that skips the chunks' data asks for a few bytes at each
    // header: reading a whole window there would read every byte of the file.
    const std::size_t most = count > kHeaderWindow ? count : kHeaderWindow;
    if (!inside && (count > kWindowSize || !refill(window, offset, most) || window.filled < count))
        return nullptr;
    return window.bytes.get() + (offset - window.start);
}

namespace {

const std::uint8_t* source_bytes(const ChunkSource& source, std::uint64_t offset, std::size_t count)
{
    return window_bytes(*static_cast<FileWindow*>(source.reader), offset, count);
}

}  // namespace

ChunkSource window_source(FileWindow& window)
{
    return ChunkSource{source_bytes, nullptr, &window, window.size, kWindowSize};
}

