/*
 * Turns the user's CHUNK word into a ChunkChoice and looks that chunk up. A word of digits becomes
 * a number, a sign followed by digits is refused, and any other four bytes become a type.
 */
#include "cli/chunk_choice.h"

#include <cstring>

namespace {

bool all_digits(const char* text)
{
    // An empty word does not count as digits, so "" reaches the length test and is refused there.
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

}  // namespace

bool parse_chunk_choice(const char* text, ChunkChoice& choice)
{
    choice.text = text;
    if (all_digits(text)) {
        std::uint64_t value = 0;
        for (const char* c = text; *c != '\0'; ++c) {
            const auto digit = static_cast<std::uint64_t>(*c - '0');
            // The test runs before the multiply. For 18446744073709551616, the last digit 6 finds
            // value 1844674407370955161 above (2^64-1-6)/10 = 1844674407370955160, so the word is
            // refused; 18446744073709551615 just passes.
            if (value > (UINT64_MAX - digit) / 10)
                return false;
            value = value * 10 + digit;
        }
        choice.by_number = true;
        choice.number = value;
        return true;
    }
    // Words such as "+123" or "-999" are four bytes long and would otherwise be taken as a type.
    if ((text[0] == '+' || text[0] == '-') && all_digits(text + 1))
        return false;
    if (std::strlen(text) != 4)
        return false;
    choice.by_number = false;
    choice.number = 0;
    // Only four bytes are copied; `type` has no terminator.
    std::memcpy(choice.type, text, 4);
    return true;
}

FindResult find_chosen_chunk(const ChunkSource& source, const ChunkChoice& choice, WalkChunk& chunk)
{
    return choice.by_number ? find_chunk_by_number(source, choice.number, chunk)
                            : find_chunk_by_type(source, choice.type, chunk);
}
