// The rules of the known chunks, asked through each of their paths: the
// validator reading a whole file, the judge the writers ask of a new chunk
// (png/check/chunk_check.h), insert's plan putting the chunk back where it
// stood, and the reader of text chunks the text subcommand decodes with. For
// one file, every disagreement among them, one line each: none is the answer.
#pragma once

#include "png_fixtures.h"

#include <cstdint>
#include <string>
#include <vector>

// The validator's errors about the contents of each known chunk against the
// judge's; for each text chunk, whether the validator finds an error against
// whether text decodes it; for each ancillary chunk that is not part of an
// animation, whether insert refuses it back in its place against the
// validator's errors in it. `cap` is --max-size.
std::vector<std::string> rule_disagreements(const Bytes& file, std::uint64_t cap = std::uint64_t{256} << 20);
