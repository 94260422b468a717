// The chunks that start with a keyword: the text chunks, tEXt, zTXt and
// iTXt, and iCCP, whose keyword names its profile. One reader of the fields
// in front of the text and one set of rules for them (keywords, language
// tags, UTF-8), which the validator, the text subcommand and the writers all
// use; the text decoded to UTF-8 as it streams by; the fields of new chunks.
// Bytes in memory only: whoever reads the file hands them over in pieces of
// any size.
//
// In the file: tEXt is keyword, NUL, Latin-1 text; zTXt is keyword, NUL,
// compression method (0: zlib), zlib stream of Latin-1 text; iTXt is keyword,
// NUL, compression flag (0 or 1), compression method, language tag, NUL,
// translated keyword (UTF-8), NUL, UTF-8 text (a zlib stream of it when the
// flag is 1); iCCP is profile name (a keyword), NUL, compression method, zlib
// stream of the profile. Neither the keyword nor the text may hold a NUL.
#pragma once

#include "png/inflate.h"
#include "png/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>

// iCCP is read by the same rules, but it holds no text: text_chunk_type()
// never answers it, keyword_chunk_type() does.
enum class TextChunkType : std::uint8_t { none, tEXt, zTXt, iTXt, iCCP };

// Which text chunk `type` is (tEXt, zTXt or iTXt), or none.
TextChunkType text_chunk_type(const std::uint8_t type[4]);

// Which chunk that starts with a keyword `type` is (a text chunk or iCCP), or none.
TextChunkType keyword_chunk_type(const std::uint8_t type[4]);

// The four type bytes of a text chunk type (not none).
const std::uint8_t* text_chunk_type_bytes(TextChunkType type);

// --- Keywords ----------------------------------------------------------------

// A keyword has 1 to 79 bytes, each a printable Latin-1 character or a space.
constexpr std::size_t kLongestKeyword = 79;

enum class KeywordProblem : std::uint8_t {
    none,
    empty,
    too_long,         // more than 79 bytes
    not_printable,    // a byte outside 0x20-0x7E and 0xA1-0xFF (control codes, NBSP)
    leading_space,
    trailing_space,
    double_space,     // two spaces in a row
};

// What is wrong with the Latin-1 `keyword`, or none. `bad_byte`, when given,
// receives the byte that is not_printable.
KeywordProblem check_keyword(const std::uint8_t* keyword, std::size_t length,
                             std::uint8_t* bad_byte = nullptr);

// --- Language tags -------------------------------------------------------------

// The shape PNG gives an iTXt's language tag (RFC 3066, as BCP 47 keeps it):
// words of 1 to 8 ASCII letters or digits joined by hyphens, such as "ja",
// "en-US" or "x-klingon"; empty, the language is unspecified. Checked as it
// streams by, since nothing bounds the field's length.
struct LanguageTagShape {
    bool valid = true;
    std::uint8_t word = 0;  // characters of the word being read
    bool any = false;       // a byte came
};

void feed_language_tag(LanguageTagShape& shape, const std::uint8_t* bytes, std::size_t count);

// True for a tag of that shape; `allow_empty` for the field of a chunk, where
// empty means unspecified.
bool language_tag_complete(const LanguageTagShape& shape, bool allow_empty);

// A whole tag, not empty: what --lang must be.
bool is_language_tag(const char* tag, std::size_t length);

// --- The fields in front of the text, read as the data streams by -------------

// Where the reader stands, in the order of the fields.
enum class TextPart : std::uint8_t {
    keyword,
    method,              // zTXt and iCCP: the compression method
    flag,                // iTXt: the compression flag
    itxt_method,         // iTXt: the compression method
    language,            // iTXt: the language tag
    translated_keyword,  // iTXt: the translated keyword
    text,                // the fields are over: every further byte is the text (or its zlib stream)
    unreadable,          // the flag or the method is one no reader knows: the rest means nothing
};

struct TextFields {
    TextChunkType type;
    bool keep_fields;                // language tag and translated keyword kept, not only judged
    TextPart part;
    std::uint64_t taken;             // bytes of the data field taken so far
    std::uint8_t keyword[kLongestKeyword + 1];  // its first bytes, one more than a keyword may have
    std::uint64_t keyword_length;
    bool compressed;                 // zTXt and iCCP: always; iTXt: its flag
    std::uint8_t flag;               // iTXt: the compression flag as stored
    std::uint8_t method;             // the compression method as stored
    LanguageTagShape language_shape;
    std::string language;            // with keep_fields
    Utf8Stream translated_utf8;
    std::string translated_keyword;  // with keep_fields
};

// Prepares to read the fields of a chunk of `type` (not none).
void begin_text_fields(TextFields& fields, TextChunkType type, bool keep_fields);

// Takes bytes of the data field, in order, as long as the fields go on;
// returns how many it took (fewer than `count` once part is text or unreadable).
std::size_t take_text_fields(TextFields& fields, const std::uint8_t* bytes, std::size_t count);

// The rules over the fields, each answerable once its field is read
// (part past it). The keyword's:
KeywordProblem text_keyword_problem(const TextFields& fields, std::uint8_t* bad_byte = nullptr);
// An iTXt's language tag has PNG's shape (only a warning in a file).
bool text_language_allowed(const TextFields& fields);
// An iTXt's translated keyword is UTF-8.
bool text_translated_keyword_valid(const TextFields& fields);

// --- The fields in front of the text, from the first bytes of a chunk ---------

struct TextHeader {
    TextChunkType type = TextChunkType::none;
    std::string keyword;  // Latin-1, as stored: the bytes in front of the first NUL
                          // (at most 80 of them are kept, so a keyword too long
                          // never equals a valid one)
    KeywordProblem keyword_problem = KeywordProblem::none;
    bool compressed = false;         // zTXt: always; iTXt: its compression flag
    std::string language;            // iTXt: the language tag, as stored
    std::string translated_keyword;  // iTXt: as stored
    std::uint32_t text_offset = 0;   // in the data field: where the text (or its zlib stream) starts
};

enum class TextHeaderStatus : std::uint8_t {
    ok,
    incomplete,                 // the fields go on past the bytes given, which are not the whole data field
    no_keyword_end,             // the data field ends before a NUL ends the keyword
    cut_short,                  // the data field ends inside the other fields
    bad_compression_flag,       // iTXt: neither 0 nor 1
    bad_compression_method,     // a compressed text whose method is not 0 (zlib)
    bad_translated_keyword,     // iTXt: a translated keyword that is not valid UTF-8
};

// Reads the fields in front of the text from the first `available` bytes of
// a data field of `length` bytes (available <= length), with the reader
// above. A keyword that breaks the rules is kept in header.keyword_problem;
// the other fields are still read. A language tag of another shape is no
// failure: files have them, and readers take them.
TextHeaderStatus parse_text_header(TextChunkType type, const std::uint8_t* data, std::size_t available,
                                   std::uint64_t length, TextHeader& header);

// --- The text, decoded as it streams -----------------------------------------

enum class TextStatus : std::uint8_t {
    more,           // fed; the text goes on
    done,           // the text is whole (finish_text_decode only)
    bad_stream,     // the compressed text is not a valid zlib stream
    bad_checksum,   // it decompressed, but its Adler-32 is wrong
    cut_short,      // the data field ends before the compressed text does
    too_large,      // the text is longer than the limit
    bad_utf8,       // iTXt text that is not valid UTF-8
    sink_failed,    // the receiver refused a piece
    no_memory,
    has_nul,        // the text holds a zero byte, which no text may
};

// Receives the decoded UTF-8 text piece by piece; false stops the decoding.
// A null sink only checks that the text decodes.
using TextSink = bool (*)(void* context, const std::uint8_t* piece, std::size_t count);

struct TextDecoder {
    TextChunkType type;
    bool compressed;
    Inflater inflater;           // compressed text only
    bool stream_ended;           // the zlib stream is whole; later bytes are not text
    std::uint64_t limit;         // most bytes of text, in the chunk's own encoding
    std::uint64_t decoded;       // bytes of text so far, in the chunk's own encoding
    Utf8Stream utf8;             // iTXt: the text so far is UTF-8
    std::uint8_t partial[4];     // iTXt: the start of a character the next piece completes
    std::size_t partial_length;
    TextStatus failure;          // why the text stopped inside the inflater's output
    TextSink sink;
    void* context;
};

// Prepares to decode the text of a chunk with `header` (parsed ok). At most
// `limit` bytes of text are decoded, counted in the chunk's own encoding
// (Latin-1 or UTF-8) after decompression: a text of exactly `limit` bytes is
// whole, one byte more is too_large, and no more than that is ever produced.
// False when out of memory.
bool begin_text_decode(TextDecoder& decoder, const TextHeader& header, std::uint64_t limit, TextSink sink,
                       void* context);

// Feeds the next `count` bytes of the data field after header.text_offset.
// Returns more, or why the text cannot be decoded.
TextStatus feed_text_decode(TextDecoder& decoder, const std::uint8_t* bytes, std::size_t count);

// After the last byte of the data field: done, or why the text is not whole.
// Releases the decoder in either case.
TextStatus finish_text_decode(TextDecoder& decoder);

// Releases a decoder that is not finished (after a failure); any number of times.
void release_text_decode(TextDecoder& decoder);

// --- Latin-1 and UTF-8 ---------------------------------------------------------

// The Latin-1 `text` as UTF-8.
std::string latin1_to_utf8(const std::uint8_t* text, std::size_t length);

// The UTF-8 `text` as Latin-1, into `latin1`, which has room for `length`
// bytes (never more are needed); `latin1_length` is how many it took. False
// when the text is not valid UTF-8 or holds a character past U+00FF.
bool utf8_to_latin1(const std::uint8_t* text, std::size_t length, std::uint8_t* latin1,
                    std::size_t& latin1_length);

// True when every character of the valid UTF-8 `text` has its place in a
// tEXt or zTXt text: a line feed, or a printable Latin-1 character (U+0020 to
// U+007E, U+00A0 to U+00FF). Other control characters (a tab, a carriage
// return) have no defined meaning there, and a text with any of them, or
// with any character past U+00FF, goes to iTXt.
bool fits_latin1_text(const std::uint8_t* text, std::size_t length);

// --- What common readers take ----------------------------------------------------

// Pillow, and so the image generators and viewers built on it, refuses to
// open a file with a compressed text (zTXt, compressed iTXt) that inflates to
// more than 1 MiB, whatever the file's own limits, and one whose texts add up
// to more than 64 MiB of characters (Latin-1 bytes, or UTF-8 characters in
// iTXt). Uncompressed text is held to the total only. Exactly 1 MiB and
// exactly 64 MiB still open.
constexpr std::uint64_t kReadersInflatedTextLimit = std::uint64_t{1} << 20;
constexpr std::uint64_t kReadersTextTotalLimit = std::uint64_t{64} << 20;

// Whether common readers refuse a compressed text that inflates to `inflated` bytes.
bool readers_refuse_inflated_text(std::uint64_t inflated);

// Whether common readers refuse a file whose texts hold `characters` in all.
bool readers_refuse_text_total(std::uint64_t characters);

// The characters in `count` bytes of a text of `type`, as those readers count
// them: each byte of Latin-1, each character of UTF-8 (iTXt). Pieces may split
// a character anywhere: each is counted at its first byte.
std::uint64_t text_characters(TextChunkType type, const std::uint8_t* bytes, std::size_t count);

// --- New chunks ------------------------------------------------------------------

// What a text chunk is besides its keyword and text.
struct TextForm {
    TextChunkType type = TextChunkType::tEXt;
    bool compressed = false;  // zTXt: always
    std::string language;     // iTXt only
    std::string translated_keyword;

    bool operator==(const TextForm& other) const;
};

// The bytes of a new chunk's data field in front of its text: the keyword
// (Latin-1, checked by the caller), a NUL, and the fields of the form's type.
std::string text_fields(const std::string& keyword, const TextForm& form);
