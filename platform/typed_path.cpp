#include "platform/typed_path.h"

#include <cstring>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Appends to a zero-terminated text of `capacity` bytes; `length` counts what
// is stored. False once a byte does not fit beside the terminator.
struct TextOut {
    char* text;
    std::size_t capacity;
    std::size_t length;
};

bool append(TextOut& out, const char* bytes, std::size_t count)
{
    if (count >= out.capacity - out.length)  // room for the bytes and the terminator
        return false;
    std::memcpy(out.text + out.length, bytes, count);
    out.length += count;
    out.text[out.length] = '\0';
    return true;
}

// The length of `typed` without its trailing blanks. A blank right after an
// odd run of backslashes is escaped and stays.
std::size_t length_without_trailing_blanks(const char* typed)
{
    std::size_t end = std::strlen(typed);
    while (end > 0 && is_blank(typed[end - 1])) {
        std::size_t backslashes = 0;
        while (backslashes < end - 1 && typed[end - 2 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 1)
            break;
        --end;
    }
    return end;
}

}  // namespace

bool unquote_typed_path(const char* typed, const char* home, char* out, std::size_t capacity)
{
    if (capacity == 0)
        return false;
    TextOut text = {out, capacity, 0};
    out[0] = '\0';
    const std::size_t end = length_without_trailing_blanks(typed);

    const char first = end > 0 ? typed[0] : '\0';
    if (end >= 2 && (first == '\'' || first == '"') && typed[end - 1] == first) {
        if (append(text, typed + 1, end - 2))
            return true;
        out[0] = '\0';
        return false;
    }

    std::size_t at = 0;
    const bool has_home = home != nullptr && home[0] != '\0';
    if (has_home && first == '~' && (end == 1 || typed[1] == '/')) {
        if (!append(text, home, std::strlen(home))) {
            out[0] = '\0';
            return false;
        }
        at = 1;
    }
    for (; at < end; ++at) {
        if (typed[at] == '\\' && at + 1 < end)
            ++at;
        if (!append(text, typed + at, 1)) {
            out[0] = '\0';
            return false;
        }
    }
    return true;
}
