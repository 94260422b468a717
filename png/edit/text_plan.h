// text's plan: --set, --set-file and --delete of text chunks, applied in the
// order given, decided for one file.
//
// A set replaces every chunk of its keyword by one where the first stood, in
// that chunk's form as far as the value and the options allow; a keyword the
// file lacks goes just before the first IDAT (IEND, or the end of the walk,
// when there is none), where readers that stop at the image data still see
// it, and so does a keyword whose first chunk stands after IEND, where no
// reader looks (a notice says so). A delete removes every chunk of its
// keyword, of any type, wherever it stands. A file that already holds
// exactly what the edits ask for does not change.
//
// The values are the caller's, held once for any number of files, with the
// forms new chunks take (Latin-1, compressed) made once when first needed.
#pragma once

#include "png/edit/edit_plan.h"
#include "png/held_bytes.h"
#include "png/text_chunk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A new value and the forms of it new chunks take.
struct TextValue {
    const std::uint8_t* utf8 = nullptr;  // held by the caller
    std::size_t size = 0;
    bool fits_latin1 = false;            // a tEXt or zTXt can hold it (fits_latin1_text)
    HeldBytes latin1;
    bool latin1_made = false;
    HeldBytes compressed[2];            // the zlib stream of the Latin-1 form [0] and of the UTF-8 form [1]
    bool compressed_made[2] = {false, false};
};

// Takes `size` bytes of valid UTF-8 at `utf8` (held by the caller) as the value.
void set_text_value(TextValue& value, const std::uint8_t* utf8, std::size_t size);

// What --compress, --itxt and --lang ask of the new chunks.
struct TextFormOptions {
    bool compress = false;
    bool itxt = false;
    bool has_language = false;
    std::string language;
};

// One keyword's edits, folded into what they leave.
struct TextEdit {
    std::string keyword;  // Latin-1, as files hold it (a valid keyword)
    std::string shown;    // as the caller names it in messages
    TextValue* value;     // null: every chunk of the keyword goes
    bool anchored;        // a set that takes the place of the keyword's first chunk
};

// Folds one edit into the edits so far, as applying them in order would
// leave the file: the last edit of a keyword decides, and a set that follows
// a delete of its keyword adds a new chunk rather than taking the place of
// the old ones.
void add_text_edit(std::vector<TextEdit>& edits, const std::string& keyword, const std::string& shown,
                   TextValue* value);

struct TextEditRun {
    std::vector<TextEdit> edits;
    TextFormOptions options;
    std::uint64_t limit = 0;  // a stored text is compared with a value up to this size (--max-size)
};

// The form of a set's new chunk: replacing a chunk (`original`, whose header
// parsed ok or not), its form in all that the options do not change and the
// value fits; a new keyword's tEXt (zTXt with --compress) when the value is
// Latin-1 and neither --itxt nor --lang is given, otherwise iTXt.
TextForm choose_text_form(const TextHeader* original, bool original_ok, const TextValue& value,
                          const TextFormOptions& options);

// Plans the edits for `file`. On chunk_too_long and out_of_memory,
// `failed_edit` says which edit.
PlanResult plan_text_edits(const ChunkSource& file, TextEditRun& run, EditPlan& plan, std::size_t& failed_edit);
