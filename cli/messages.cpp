/*
 * Builds shown messages: fill_in puts the values in place of each "%s" in order, and with_detail
 * joins a text and its detail with ": ".
 */
#include "cli/messages.h"

std::string fill_in(const char* format, std::initializer_list<std::string> values)
{
    std::string text;
    auto value = values.begin();
    for (const char* c = format; *c != '\0'; ++c) {
        // Once the values run out, a further "%s" is copied as it stands. Values left over are
        // dropped.
        if (c[0] == '%' && c[1] == 's' && value != values.end()) {
            text += *value++;
            ++c;
        } else {
            text += *c;
        }
    }
    return text;
}

std::string with_detail(const char* text, const std::string& detail)
{
    return std::string(text) + ": " + detail;
}
