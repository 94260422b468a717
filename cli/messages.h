// Marks a text of pngchunk-cli for translation (xgettext looks for these),
// and fills the values into a translated text. The web page words its
// shared messages with these too.
#pragma once

#include "platform/messages.h"

#include <initializer_list>
#include <string>

// The text in the user's language.
#define _(text) translate(text)
// The text as it is, where it is kept in a table; translated where it is shown.
#define N_(text) text
// The form of a text for the number `n` (singular or plural in English).
#define P_(singular, plural, n) translate_plural(singular, plural, n)

// `format` with each "%s" replaced by the next of `values`, in order. The
// translations keep the order of the values.
std::string fill_in(const char* format, std::initializer_list<std::string> values);

// "TEXT: DETAIL", the way messages name what they are about.
std::string with_detail(const char* text, const std::string& detail);
