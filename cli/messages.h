// Marks a text of pngchunk-cli for translation (xgettext looks for these).
#pragma once

#include "platform/messages.h"

// The text in the user's language.
#define _(text) translate(text)
// The text as it is, where it is kept in a table; translated where it is shown.
#define N_(text) text
// The form of a text for the number `n` (singular or plural in English).
#define P_(singular, plural, n) translate_plural(singular, plural, n)
