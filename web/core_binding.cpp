// The page's core: png/ compiled to WebAssembly, behind the few calls the
// page's worker makes (web/worker.js). The worker holds the File; the core
// reads it through read_file, a window of 1 MiB at a time, so memory stays
// small whatever the file's size, and hands what it finds to the worker
// through the js_ functions below, one call per chunk, problem or piece of
// text. Every PNG rule, and every message the command line shares with the
// page, comes from png/ and the message catalogue: the worker only passes
// things on.
//
// Messages are worded in both languages at once, English and Japanese from
// the catalogue of pngchunk-cli (po/ja.po), so the page can switch language
// without asking again.
#include "cli/messages.h"
#include "cli/problem_messages.h"
#include "cli/text/text_problems.h"
#include "png/check/check_walk.h"
#include "png/chunk_cursor.h"
#include "png/chunk_meaning.h"
#include "png/chunk_rules.h"
#include "png/chunk_walk.h"
#include "png/crc32.h"
#include "png/image_header.h"
#include "png/text_chunk.h"
#include "web/core_file.h"

#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

// What the worker provides. Offsets and lengths go as doubles: JavaScript's
// numbers hold every offset of a file up to 2^53 bytes exactly.
// clang-format off
EM_JS(void, js_chunk, (double index, double offset, const std::uint8_t* type, double length, double crc,
                       int crc_ok, int properties, const char* meaning), {
    Module.pngchunk.chunk(index, offset, type, length, crc, crc_ok, properties, meaning);
});
EM_JS(void, js_image_header, (double width, double height, int bit_depth, int colour_type, int compression,
                              int filter, int interlace), {
    Module.pngchunk.imageHeader(width, height, bit_depth, colour_type, compression, filter, interlace);
});
EM_JS(void, js_list_end, (int start, double stop, double size), {
    Module.pngchunk.listEnd(start, stop, size);
});
EM_JS(void, js_problem, (const char* code, int error, int at_chunk, double chunk, const std::uint8_t* type,
                         int has_offset, double offset), {
    Module.pngchunk.problem(code, error, at_chunk, chunk, type, has_offset, offset);
});
EM_JS(void, js_check_end, (int complete, int valid, int valid_strict, double errors, double warnings,
                           int animated, double frames, double plays), {
    Module.pngchunk.checkEnd(complete, valid, valid_strict, errors, warnings, animated, frames, plays);
});
EM_JS(void, js_text_start, (double chunk, int type, const char* keyword, int compressed, const char* language,
                            std::size_t language_length, const char* translated, std::size_t translated_length), {
    Module.pngchunk.textStart(chunk, type, keyword, compressed, language, language_length, translated,
                              translated_length);
});
EM_JS(void, js_text_piece, (const std::uint8_t* piece, std::size_t count), {
    Module.pngchunk.textPiece(piece, count);
});
EM_JS(void, js_text_end, (int decoded), {
    Module.pngchunk.textEnd(decoded);
});
// clang-format on

namespace {

// --- Listing ----------------------------------------------------------------------

int properties_of(const std::uint8_t type[4])
{
    return (is_ancillary(type) ? 1 : 0) | (is_private(type) ? 2 : 0) | (has_reserved_bit(type) ? 4 : 0) |
           (is_safe_to_copy(type) ? 8 : 0);
}

// Where the walk could not begin: the words pngchunk-cli's listing uses.
void send_start_failure(WalkStart start)
{
    send_text(words_failure, start == WalkStart::not_png ? N_("not a PNG file") : N_("could not be read"));
}

// --- Text chunks -----------------------------------------------------------------

struct TextDecoding {
    TextDecoder decoder;
    TextStatus status = TextStatus::more;  // the first answer that is not "more"
};

bool send_text_piece(void*, const std::uint8_t* piece, std::size_t count)
{
    js_text_piece(piece, count);
    return true;
}

// Decodes and sends the text of `chunk`, whose fields are `header`. False
// when the file could not be read.
bool send_text_of(const WalkChunk& chunk, const TextHeader& header, std::uint64_t limit)
{
    TextDecoding decoding;
    if (!begin_text_decode(decoding.decoder, header, limit, send_text_piece, nullptr)) {
        send_text(words_text, text_status_problem(TextStatus::no_memory));
        js_text_end(0);
        return true;
    }
    const std::uint64_t start = chunk.offset + kDataOffset + header.text_offset;
    const bool read = read_range(g_window, start, chunk.length - header.text_offset,
                                 [&decoding](const std::uint8_t* piece, std::size_t count) {
                                     decoding.status = feed_text_decode(decoding.decoder, piece, count);
                                     return decoding.status == TextStatus::more;
                                 });
    if (decoding.status == TextStatus::more && !read) {
        release_text_decode(decoding.decoder);
        return false;
    }
    if (decoding.status == TextStatus::more) {
        decoding.status = finish_text_decode(decoding.decoder);
    } else {
        release_text_decode(decoding.decoder);
    }
    if (decoding.status != TextStatus::done) {
        send_text(words_text, text_status_problem(decoding.status));
        js_text_end(0);
        return true;
    }
    js_text_end(1);
    return true;
}

}  // namespace

// --- The calls the worker makes ----------------------------------------------------

extern "C" {

// Once, before any other call. False when memory cannot be had.
EMSCRIPTEN_KEEPALIVE int pngchunk_start()
{
    init_messages("pngchunk-cli");
    g_window.bytes.reset(new (std::nothrow) std::uint8_t[kWindowSize]);
    g_window.file = worker_png;
    g_data_window.file = worker_data;
    return g_window.bytes != nullptr ? 1 : 0;
}

// The worker's current file has `size` bytes: what the next calls read.
EMSCRIPTEN_KEEPALIVE void pngchunk_open(double size)
{
    g_window.size = static_cast<std::uint64_t>(size);
    g_window.start = 0;
    g_window.filled = 0;
}

// The chunks, as pngchunk-cli lists them: every CRC checked, and where the
// walk stopped. The image header is sent when the first chunk is one.
EMSCRIPTEN_KEEPALIVE void pngchunk_list()
{
    ChunkWalk walk;
    const WalkStart start = start_walk(walk, window_source(g_window));
    if (start != WalkStart::png) {
        send_start_failure(start);
        js_list_end(static_cast<int>(start), 0, static_cast<double>(g_window.size));
        return;
    }
    WalkChunk chunk;
    MeaningContext context;
    bool read_failed = false;
    while (!read_failed && next_walk_chunk(walk, chunk)) {
        const std::uint64_t data = chunk.offset + kDataOffset;
        // What the chunk says, as list -v says it, from its first bytes.
        std::string meaning;
        if (chunk_has_meaning(chunk.type)) {
            const std::size_t held = chunk.length < kMeaningBytes ? chunk.length : kMeaningBytes;
            const std::uint8_t* bytes = window_bytes(g_window, data, held);
            if (bytes != nullptr || held == 0)
                meaning = meaning_text(read_chunk_meaning(chunk.type, bytes, held, chunk.length, context));
        }
        if (chunk.index == 0 && same_type(chunk.type, "IHDR") && chunk.length == kImageHeaderLength) {
            const std::uint8_t* fields = window_bytes(g_window, data, kImageHeaderLength);
            if (fields != nullptr) {
                const ImageHeader header = read_image_header(fields);
                js_image_header(header.width, header.height, header.bit_depth, header.colour_type,
                                header.compression, header.filter, header.interlace);
            }
        }
        std::uint32_t crc = crc32_update(0, chunk.type, kTypeSize);
        const bool read = read_range(g_window, data, chunk.length, [&crc](const std::uint8_t* piece, std::size_t count) {
            crc = crc32_update(crc, piece, count);
            return true;
        });
        const std::uint8_t* stored = read ? window_bytes(g_window, data + chunk.length, 4) : nullptr;
        if (stored == nullptr) {
            read_failed = true;
            break;
        }
        js_chunk(static_cast<double>(chunk.index), static_cast<double>(chunk.offset), chunk.type, chunk.length,
                 load_be32(stored), crc == load_be32(stored) ? 1 : 0, properties_of(chunk.type), meaning.c_str());
    }
    if (read_failed || walk.failed) {
        send_start_failure(WalkStart::read_failed);
        js_list_end(static_cast<int>(WalkStart::read_failed), static_cast<double>(walk.next),
                    static_cast<double>(g_window.size));
        return;
    }
    if (walk.next < g_window.size) {
        const std::uint64_t stop = walk.next;
        const std::uint64_t left = g_window.size - walk.next;
        send_words(words_list_end, [stop, left] {
            return fill_in(_("stopped at offset %s: %s bytes are in no chunk"),
                           {std::to_string(stop), std::to_string(left)});
        });
    }
    js_list_end(static_cast<int>(WalkStart::png), static_cast<double>(walk.next), static_cast<double>(g_window.size));
}

// check: every problem, as pngchunk-cli check finds it, with its message in
// both languages; then the verdicts with and without --strict. Compressed
// texts may inflate to at most `most_inflated` bytes (--max-size).
EMSCRIPTEN_KEEPALIVE void pngchunk_check(double most_inflated)
{
    std::unique_ptr<Validator> validator(new (std::nothrow) Validator());
    if (validator == nullptr) {
        js_check_end(0, 0, 0, 0, 0, 0, 0, 0);
        return;
    }
    CheckSettings settings;
    settings.most_inflated_text = static_cast<std::uint64_t>(most_inflated);
    check_begin(*validator, settings);
    if (!check_datastream(*validator, window_source(g_window), kWindowSize)) {
        add_problem(validator->problems, ProblemCode::input_read_failed, nullptr);
        check_abandon(*validator);
    }
    for (const Problem& problem : validator->problems.shown) {
        js_problem(problem_code_name(problem.code), problem.severity == Severity::error ? 1 : 0,
                   problem.at_chunk ? 1 : 0, static_cast<double>(problem.chunk), problem.type,
                   problem.has_offset ? 1 : 0, static_cast<double>(problem.offset));
        send_words(words_problem, [&problem] { return problem_message(problem); });
    }
    const ProblemList& problems = validator->problems;
    const AnimationCheck& animation = validator->animation;
    js_check_end(1, check_valid(*validator, false) ? 1 : 0, check_valid(*validator, true) ? 1 : 0,
                 static_cast<double>(problems.errors), static_cast<double>(problems.warnings),
                 animation.actl_seen ? 1 : 0, animation.frames_declared, animation.plays_declared);
}

// Every tEXt, zTXt and iTXt chunk: its fields, then its text in UTF-8, piece
// by piece, or why it cannot be read. At most `limit` bytes of each text
// are decoded (--max-size).
EMSCRIPTEN_KEEPALIVE void pngchunk_texts(double limit)
{
    ChunkWalk walk;
    const WalkStart start = start_walk(walk, window_source(g_window));
    if (start != WalkStart::png) {
        send_start_failure(start);
        return;
    }
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        const TextChunkType type = text_chunk_type(chunk.type);
        if (type == TextChunkType::none)
            continue;
        const std::size_t available = chunk.length < kWindowSize ? chunk.length : kWindowSize;
        const std::uint8_t* data = window_bytes(g_window, chunk.offset + kDataOffset, available);
        if (data == nullptr && available > 0) {
            send_start_failure(WalkStart::read_failed);
            return;
        }
        TextHeader header;
        const TextHeaderStatus status = parse_text_header(type, data, available, chunk.length, header);
        const std::string keyword =
            latin1_to_utf8(reinterpret_cast<const std::uint8_t*>(header.keyword.data()), header.keyword.size());
        js_text_start(static_cast<double>(chunk.index), static_cast<int>(type), keyword.c_str(),
                      header.compressed ? 1 : 0, header.language.data(), header.language.size(),
                      header.translated_keyword.data(), header.translated_keyword.size());
        const char* problem = header_problem(status, header.keyword_problem);
        if (problem != nullptr) {
            send_text(words_text, problem);
            js_text_end(0);
        } else if (!send_text_of(chunk, header, static_cast<std::uint64_t>(limit))) {
            send_start_failure(WalkStart::read_failed);
            return;
        }
    }
    if (walk.failed)
        send_start_failure(WalkStart::read_failed);
}

}  // extern "C"
