#include "platform/console_io.h"

#include "platform/standard_streams.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// True after a formatted read that stopped inside a line: the rest of that
// line, its line end included, has not been read yet.
bool g_answer_line_open = false;

// A write to standard output failed, or it was closed when the program started.
bool g_output_failed = false;

bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// Skips white space; returns the first other byte (still unread) or EOF.
int skip_space()
{
    int c = std::getc(stdin);
    while (c != EOF && is_space(c))
        c = std::getc(stdin);
    if (c != EOF)
        std::ungetc(c, stdin);
    return c;
}

}  // namespace

void write_line(const char* text)
{
    std::fputs(text, stdout);
    std::fputs(line_end(), stdout);
}

void write_prompt(const char* text)
{
    std::fputs(text, stdout);
}

void write_bytes(const char* bytes, std::size_t count)
{
    std::fwrite(bytes, 1, count, stdout);
}

void write_error_line(const char* text)
{
    flush_output();
    std::fputs(text, stderr);
    std::fputs(line_end(), stderr);
    std::fflush(stderr);
}

bool flush_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || standard_output_was_closed())
        g_output_failed = true;
    return !g_output_failed;
}

bool output_failed()
{
    return g_output_failed;
}

bool read_number(std::int32_t& value)
{
    if (!flush_output() || skip_space() == EOF)
        return false;
    g_answer_line_open = true;
    int c = std::getc(stdin);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(stdin);
    }
    if (!is_digit(c)) {
        if (c != EOF)
            std::ungetc(c, stdin);
        return false;
    }
    // Accumulate as a magnitude that stops growing past the range, so any
    // number of digits is read without overflow.
    const std::int64_t limit = negative ? -std::int64_t{INT32_MIN} : std::int64_t{INT32_MAX};
    std::int64_t magnitude = 0;
    while (is_digit(c)) {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (c - '0');
        c = std::getc(stdin);
    }
    if (c != EOF)
        std::ungetc(c, stdin);
    if (magnitude > limit)
        magnitude = limit;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

bool read_word(char* field, std::size_t capacity)
{
    if (!flush_output() || capacity == 0 || skip_space() == EOF)
        return false;
    g_answer_line_open = true;
    std::size_t stored = 0;
    int c = std::getc(stdin);
    while (c != EOF && !is_space(c) && stored + 1 < capacity) {
        field[stored++] = static_cast<char>(c);
        c = std::getc(stdin);
    }
    // The byte that ended the word (white space or one too many) stays unread.
    if (c != EOF)
        std::ungetc(c, stdin);
    field[stored] = '\0';
    return true;
}

bool discard_answer_line()
{
    if (!g_answer_line_open)
        return true;
    g_answer_line_open = false;
    int c = 0;
    do
        c = std::getc(stdin);
    while (c != EOF && c != '\n');
    return c != EOF;
}

bool read_path_line(char* text, std::size_t capacity, bool& too_long)
{
    too_long = false;
    if (!flush_output() || capacity == 0)
        return false;
    if (!discard_answer_line() || skip_space() == EOF)
        return false;
    // length counts the bytes of the line, stopping once it is known not to fit.
    std::size_t length = 0;
    auto append = [&](char byte) {
        if (length + 1 < capacity)
            text[length] = byte;
        if (length < capacity)
            ++length;
    };
    bool pending_cr = false;  // a CR is dropped only when the LF follows it
    int c = 0;
    for (c = std::getc(stdin); c != EOF && c != '\n'; c = std::getc(stdin)) {
        if (pending_cr)
            append('\r');
        pending_cr = c == '\r';
        if (!pending_cr)
            append(static_cast<char>(c));
    }
    if (pending_cr && c == EOF)
        append('\r');
    too_long = length >= capacity;
    text[too_long ? 0 : length] = '\0';
    return true;
}
