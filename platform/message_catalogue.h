// A compiled message catalogue (gettext's .mo file, as msgfmt writes it) held
// in memory: the programs that carry their catalogue inside them (Windows,
// the web page) look their texts up in it.
#pragma once

#include <cstddef>
#include <vector>

struct CatalogueText {
    const char* english;      // msgid; for a plural, the singular
    const char* translation;  // msgstr, UTF-8; for a plural, its first form (Japanese has one)
};

// Reads the catalogue's texts, sorted by msgid as msgfmt writes them, each
// pointing into `mo`. Every offset is checked against the size before use.
// False, with `texts` empty, when the bytes are not such a catalogue.
bool read_catalogue(const unsigned char* mo, std::size_t size, std::vector<CatalogueText>& texts);

// The place of `english` in `texts`, or texts.size() when it has no translation.
std::size_t find_catalogue_text(const std::vector<CatalogueText>& texts, const char* english);
