/*
 * Writes JSON pieces into either the standard output's buffer or a std::string: escaped strings,
 * chunk types, base64, and the members naming a file. Each writer is a template over its output,
 * and the two put overloads pick where the bytes go, so each public append_ function is a one-line
 * wrapper. File names and system texts pass through name_in_utf8 first, which converts them to
 * UTF-8 and tells whether any byte had to be replaced.
 */
#include "cli/json.h"

#include "platform/system_text.h"
#include "png/utf8.h"

#include <cstring>
#include <string>

namespace {

// Every writer below works on either output: the standard output's buffer,
// or a string gathered apart.
void put(OutBuffer& out, const char* text, std::size_t count)
{
    append(out, text, count);
}

void put(std::string& out, const char* text, std::size_t count)
{
    out.append(text, count);
}

template <class Out>
void append_escape(Out& out, std::uint8_t byte)
{
    static const char kHex[] = "0123456789abcdef";
    const char text[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xFu]};
    put(out, text, sizeof text);
}

// The three UTF-8 bytes of U+FFFD, appended with an explicit length of 3.
const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The name in UTF-8, and whether every byte of it converted.
bool name_in_utf8(const char* name, std::string& utf8)
{
    const std::size_t length = std::strlen(name);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name);
    bool whole = true;
    std::size_t at = 0;
    while (at < length) {
        // When names are already UTF-8, each invalid sequence is skipped by its reported length
        // and replaced by a single U+FFFD.
        if (names_are_utf8()) {
            const Utf8Char c = read_utf8_char(bytes + at, length - at);
            utf8.append(c.valid ? name + at : kReplacement, c.valid ? c.length : 3);
            whole = whole && c.valid;
            at += c.length;
            continue;
        }
        char converted[8];
        std::size_t converted_length = 0;
        // In the code page path, `taken` bytes are consumed. A conversion with no output appends
        // U+FFFD and marks the name as not whole.
        const std::size_t taken = code_page_char_to_utf8(name + at, length - at, converted, converted_length);
        utf8.append(converted_length > 0 ? converted : kReplacement, converted_length > 0 ? converted_length : 3);
        whole = whole && converted_length > 0;
        at += taken;
    }
    return whole;
}

// The inside of a JSON string, without its quotes.
template <class Out>
void write_json_escaped(Out& out, const char* text, std::size_t length)
{
    // Plain bytes are gathered and written in one put. For the input ab" the run is 2 at the
    // quote, so "ab" goes out, then \".
    std::size_t run = 0;  // bytes that go out as they are, not yet appended
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        // Bytes from 0x80 up pass unchanged, so UTF-8 sequences survive even when a piece ends
        // inside one, since nothing here decodes them.
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            ++run;
            continue;
        }
        put(out, text + i - run, run);
        run = 0;
        if (byte == '"' || byte == '\\') {
            const char escaped[2] = {'\\', static_cast<char>(byte)};
            put(out, escaped, 2);
        } else if (byte == '\n') {
            put(out, "\\n", 2);
        } else if (byte == '\t') {
            put(out, "\\t", 2);
        } else if (byte == '\r') {
            put(out, "\\r", 2);
        } else {
            append_escape(out, byte);
        }
    }
    // This writes the bytes left after the last escape, or the whole text when nothing needed
    // escaping.
    put(out, text + length - run, run);
}

template <class Out>
void write_json_string(Out& out, const char* text, std::size_t length)
{
    put(out, "\"", 1);
    write_json_escaped(out, text, length);
    put(out, "\"", 1);
}

template <class Out>
void write_base64(Out& out, const std::uint8_t* bytes, std::size_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < length; i += 3) {
        // The last group may hold 1 or 2 bytes. "Ma" gives group 0x4D6100, which writes "TWE=":
        // the missing byte becomes padding.
        const std::size_t n = length - i < 3 ? length - i : 3;
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (n > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (n > 2 ? std::uint32_t{bytes[i + 2]} : 0);
        const char text[4] = {kAlphabet[(group >> 18) & 63], kAlphabet[(group >> 12) & 63],
                              n > 1 ? kAlphabet[(group >> 6) & 63] : '=', n > 2 ? kAlphabet[group & 63] : '='};
        put(out, text, 4);
    }
}

template <class Out>
void write_json_file_members(Out& out, const char* name)
{
    std::string utf8;
    const bool whole = name_in_utf8(name, utf8);
    put(out, "\"file\":", 7);
    write_json_string(out, utf8.data(), utf8.size());
    // "file_bytes" appears only when some byte was replaced, and then carries the name's raw
    // bytes, not the converted ones.
    if (!whole) {
        put(out, ",\"file_bytes\":\"", 15);
        write_base64(out, reinterpret_cast<const std::uint8_t*>(name), std::strlen(name));
        put(out, "\"", 1);
    }
}

template <class Out>
void write_json_type(Out& out, const std::uint8_t type[4])
{
    put(out, "\"", 1);
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = type[i];
        // Quote and backslash are printable, so they are tested before the printable range, which
        // would pass them through raw.
        if (byte == '"' || byte == '\\') {
            const char text[2] = {'\\', static_cast<char>(byte)};
            put(out, text, 2);
        } else if (byte >= 0x20 && byte <= 0x7E) {
            const char text = static_cast<char>(byte);
            put(out, &text, 1);
        } else {
            append_escape(out, byte);
        }
    }
    put(out, "\"", 1);
}

}  // namespace

void append_json_string(OutBuffer& out, const char* text, std::size_t length)
{
    write_json_string(out, text, length);
}

void append_json_string(OutBuffer& out, const char* text)
{
    write_json_string(out, text, std::strlen(text));
}

void append_json_escaped(OutBuffer& out, const char* text, std::size_t length)
{
    write_json_escaped(out, text, length);
}

void append_json_file_members(OutBuffer& out, const char* name)
{
    write_json_file_members(out, name);
}

void append_json_type(OutBuffer& out, const std::uint8_t type[4])
{
    write_json_type(out, type);
}

void append_base64(OutBuffer& out, const std::uint8_t* bytes, std::size_t length)
{
    write_base64(out, bytes, length);
}

void append_json_string(std::string& out, const char* text, std::size_t length)
{
    write_json_string(out, text, length);
}

void append_json_file_members(std::string& out, const char* name)
{
    write_json_file_members(out, name);
}

void append_json_type(std::string& out, const std::uint8_t type[4])
{
    write_json_type(out, type);
}

void append_json_system_string(std::string& out, const char* text)
{
    std::string utf8;
    // Whether the text converted whole is ignored: system texts get no raw-bytes member.
    name_in_utf8(text, utf8);
    write_json_string(out, utf8.data(), utf8.size());
}
