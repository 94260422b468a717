// Message catalogues: pngchunk-cli's texts in the user's language.
//
// The texts are written in English in the source and marked for translation
// (cli/messages.h); po/ holds one catalogue per language in gettext's form.
// Linux: glibc's gettext chooses the catalogue by the usual variables
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) and converts it to the terminal's
// character set; the catalogues are looked for beside the program first (a
// build tree's locale/, an installation's ../share/locale), then where they
// were installed. Windows: the Japanese catalogue is compiled into the
// program and chosen when the user's interface language is Japanese; its
// texts are then code page 932, as the console expects.
#pragma once

#include <cstdint>

// Chooses the catalogue for `domain`; call once, before any text is shown
// and before any thread starts.
void init_messages(const char* domain);

// `english` in the chosen language, or as it is where no translation exists.
const char* translate(const char* english);

// The form for `n` of a text with a singular and a plural.
const char* translate_plural(const char* singular, const char* plural, std::uint64_t n);
