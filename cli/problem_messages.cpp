/*
 * Turns a Problem found by check into one line of text in the user's language. kMessages holds one
 * format per ProblemCode, at the enum's position. The static_assert keeps the table's length equal
 * to kProblemCodeCount. problem_message first handles the codes whose values need another form:
 * hex for a CRC or a keyword byte, a size saturated past 2^64, a row inside an interlace pass, or
 * a length with a range. Every other code, and any code whose special case does not apply, fills
 * its table format with the problem's values as decimal numbers.
 */
#include "cli/problem_messages.h"

#include "cli/messages.h"

#include <cstdint>
#include <cstdio>

namespace {

// Each code's message, in the order of ProblemCode; "%s" stands for the
// problem's values in order. Where a code has two forms, the second is
// chosen in problem_message.
const char* const kMessages[] = {
    // The input.
    N_("no such file"),
    N_("permission denied"),
    N_("is a folder (-r checks the PNG files under it)"),
    N_("in use by another program"),
    N_("closed when the program started"),
    N_("could not be copied into the temporary folder"),
    N_("could not be read"),
    N_("not enough memory to check it"),
    // The signature.
    N_("not a PNG file: the signature is wrong"),
    N_("the file ends inside the PNG signature, after %s bytes"),
    N_("the signature's CR LF became LF: the file went through a text conversion"),
    N_("the signature's LF became CR LF: the file went through a text conversion"),
    N_("the signature's first byte lost its high bit: the file went through a 7-bit channel"),
    // Chunk framing.
    N_("length %s is over 2147483647"),
    N_("length %s runs past the end of the file (%s bytes left)"),
    N_("the file ends inside a chunk header (%s of its 8 bytes)"),
    N_("CRC mismatch: stored %s, computed %s"),
    N_("the type is not four ASCII letters"),
    N_("unknown critical chunk: decoders must refuse the image"),
    N_("private chunk, not part of PNG"),
    N_("unknown public chunk, not registered"),
    N_("the reserved bit is set (third letter lowercase)"),
    // Order and counts.
    N_("the first chunk must be IHDR"),
    N_("may appear only once"),
    N_("must come before PLTE"),
    N_("must come before the first IDAT"),
    N_("must come after PLTE"),
    N_("must come after the first IDAT"),
    N_("IDAT chunks must follow one another without other chunks between them"),
    N_("no IDAT chunk"),
    N_("no IEND chunk"),
    N_("%s bytes after IEND"),
    N_("an indexed image needs a PLTE before its IDAT"),
    N_("a greyscale image has no palette (colour type %s)"),
    N_("needs a PLTE before it"),
    N_("not allowed with colour type %s"),
    N_("sRGB and iCCP together: decoders use sRGB"),
    // Contents of the known chunks.
    N_("length %s, must be %s"),
    N_("width %s: must be 1 to 2147483647"),
    N_("height %s: must be 1 to 2147483647"),
    N_("bit depth %s is not allowed with colour type %s"),
    N_("colour type %s: must be 0, 2, 3, 4 or 6"),
    N_("compression method %s: must be 0"),
    N_("filter method %s: must be 0"),
    N_("interlace method %s: must be 0 or 1"),
    N_("length %s: a palette has 1 to 256 entries of 3 bytes"),
    N_("%s palette entries: the bit depth allows %s"),
    N_("value %s is over 2147483647"),
    N_("sample value %s is over %s, the most the bit depth allows"),
    N_("background palette index %s is past the %s palette entries"),
    N_("significant bits %s: must be 1 to %s"),
    N_("rendering intent %s: must be 0 to 3"),
    N_("gamma 0: decoders ignore it"),
    N_("unit %s: must be 0 or 1"),
    N_("date and time %s-%s-%s %s:%s:%s out of range"),
    N_("matrix coefficients %s: must be 0 (RGB)"),
    N_("full-range flag %s: must be 0 or 1"),
    N_("Exif data must start with a TIFF header (MM or II)"),
    N_("unit %s: must be 0 or 1"),
    N_("not a unit (1 or 2) and two positive ASCII numbers separated by a zero byte"),
    N_("mode %s: must be 0 or 1"),
    N_("equation type or parameter count not valid"),
    N_("sample depth %s: must be 8 or 16"),
    N_("%s bytes of entries: not a whole number of %s-byte entries"),
    N_("keyword of %s bytes: must be 1 to 79"),
    N_("keyword with byte %s: only printable Latin-1 is allowed"),
    N_("keyword with a leading, trailing or double space"),
    N_("ends before its fields do: a zero byte or a field is missing"),
    N_("the text contains a zero byte"),
    N_("compression flag %s: must be 0 or 1"),
    N_("the language tag is not words of 1 to 8 letters or digits joined by hyphens"),
    N_("the translated keyword is not UTF-8"),
    N_("the text is not UTF-8"),
    N_("the compressed data is not a valid deflate stream"),
    N_("the compressed data's Adler-32 checksum is wrong"),
    N_("the chunk ends before its compressed stream does"),
    N_("the compressed data inflates to more than %s bytes (--max-size)"),
    N_("%s bytes after the end of the compressed stream"),
    N_("the ICC profile gives its size as %s bytes but holds %s"),
    N_("chunk %s has the same palette name: each sPLT needs its own"),
    N_("the text inflates to %s bytes, past the 1 MiB that common readers such as Pillow inflate: they "
       "refuse to open the file (strip, or text --delete KEYWORD, removes it)"),
    N_("the texts hold %s characters in all, past the 64 MiB that common readers such as Pillow take: "
       "they refuse to open the file (strip, or text --delete KEYWORD, removes them)"),
    // zlib headers.
    N_("zlib header: method %s, must be 8 (deflate)"),
    N_("zlib header: a window of %s bytes, at most 32768"),
    N_("zlib header: the check bits are wrong"),
    N_("zlib header: a preset dictionary, which PNG does not allow"),
    // The image data.
    N_("the image data is not a valid deflate stream"),
    N_("the image data's Adler-32 checksum is wrong"),
    N_("the image data ends after %s of %s bytes: its zlib stream is unfinished"),
    N_("the image data decodes to more than %s bytes, the size the image's dimensions give"),
    N_("the image data decodes to %s bytes, the image's dimensions give %s"),
    N_("%s bytes after the end of the image data's zlib stream"),
    N_("filter type %s in row %s"),
    N_("pixel with palette index %s past the %s palette entries, in row %s"),
    N_("rows of %s bytes: palette indexes not checked (rows over 4 MiB)"),
    // Animation.
    N_("animation chunk without an acTL chunk"),
    N_("acTL gives 0 frames"),
    N_("acTL gives %s frames, the file has %s"),
    N_("sequence number %s, expected %s"),
    N_("frame of %s x %s pixels: width and height must be 1 to 2147483647"),
    N_("frame at %s,%s of %s x %s pixels lies outside the %s x %s canvas"),
    N_("frame at %s,%s of %s x %s pixels: the frame of the IDAT must be the whole canvas"),
    N_("dispose operation %s: must be 0 to 2"),
    N_("blend operation %s: must be 0 or 1"),
    N_("no frame data follows this fcTL"),
    N_("fdAT without an fcTL of its own before it"),
    // More problems than shown.
    N_("%s more errors and %s more warnings not shown"),
};

// The table is read by position, so a ProblemCode added without a message, or a message without a
// code, stops the build here instead of reading past the end. The order of the entries must still
// follow the enum, which this count cannot check.
static_assert(sizeof kMessages / sizeof kMessages[0] == kProblemCodeCount, "every problem code has its message");

// Plain decimal with no grouping: 2147483648 is written as 2147483648.
std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// Eight hex digits with leading zeros, the way CRCs are shown: 0x1A2B gives 0x00001A2B.
std::string hex32(std::uint64_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Only the low byte is shown, as two hex digits: 0x1E9 gives 0xE9.
std::string hex8(std::uint64_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value & 0xFFu));
    return text;
}

// All six values are turned into decimal text whether the format uses none of them or several.
// Each %s in the format takes the next value in turn, so a format can only use a leading run of
// the values.
std::string with_values(const char* format, const Problem& problem)
{
    const std::uint64_t* v = problem.values;
    return fill_in(format, {number(v[0]), number(v[1]), number(v[2]), number(v[3]), number(v[4]), number(v[5])});
}

}  // namespace

// A case that returns supplies its own wording. A case that breaks, or a code with no case, falls
// through to the table format filled with decimal values.
std::string problem_message(const Problem& problem)
{
    const std::uint64_t* v = problem.values;
    switch (problem.code) {
    // Both CRCs are shown in hex rather than decimal: values 0x12345678 and 0x9ABCDEF0 give
    // "stored 0x12345678, computed 0x9ABCDEF0".
    case ProblemCode::crc_mismatch:
        return fill_in(_("CRC mismatch: stored %s, computed %s"), {hex32(v[0]), hex32(v[1])});
    case ProblemCode::keyword_character_invalid:
        // Only v[0] is used, as one hex byte, so the offending keyword byte reads the same
        // whatever its Latin-1 meaning.
        return fill_in(_("keyword with byte %s: only printable Latin-1 is allowed"), {hex8(v[0])});
    case ProblemCode::ihdr_not_first:
        // Without a chunk to point at, a missing IHDR can only mean that nothing follows the
        // signature. The message says that instead of naming a first chunk.
        if (!problem.at_chunk)
            return _("no chunks: the file ends after its signature");
        break;
    case ProblemCode::length_invalid:
        // v[0] is the length, and v[1] and v[2] are the least and most allowed. Equal bounds keep
        // the table's "must be N" form: 13 with bounds 13 and 13 gives "length 13, must be 13".
        if (v[1] == v[2])
            break;
        // A top bound of 0x7FFFFFFF is the largest length a chunk may have, so only the lower
        // bound is worth saying: 5 with bounds 6 and 0x7FFFFFFF gives "length 5, must be at least
        // 6".
        if (v[2] == 0x7FFFFFFFu)
            return fill_in(_("length %s, must be at least %s"), {number(v[0]), number(v[1])});
        // Any other range is given whole: 5 with bounds 6 and 9 gives "length 5, must be 6 to 9".
        return fill_in(_("length %s, must be %s to %s"), {number(v[0]), number(v[1]), number(v[2])});
    // The size the dimensions give, saturated where it passes 2^64 (the
    // largest 16-bit RGBA images): said so, not shown as a number.
    case ProblemCode::image_data_too_short:
        // UINT64_MAX in v[1] marks the saturated size, so only v[0] is filled in.
        if (v[1] == UINT64_MAX)
            return fill_in(_("the image data decodes to %s bytes, the image's dimensions give more than 2^64"),
                           {number(v[0])});
        break;
    case ProblemCode::image_data_truncated:
        // The same saturation marker as above, here for the total size the unfinished stream fell
        // short of.
        if (v[1] == UINT64_MAX)
            return fill_in(_("the image data ends after %s bytes of more than 2^64: its zlib stream is unfinished"),
                           {number(v[0])});
        break;
    case ProblemCode::filter_type_invalid:
        // A nonzero third value is the interlace pass, so the row is counted within that pass: 5,
        // 3 and 2 give "filter type 5 in row 3 of pass 2". A value of 0 means no pass, and the
        // shorter table form is used.
        if (v[2] != 0)
            return fill_in(_("filter type %s in row %s of pass %s"), {number(v[0]), number(v[1]), number(v[2])});
        break;
    case ProblemCode::palette_index_invalid:
        // The same rule with the pass in v[3], after the index, the entry count and the row.
        if (v[3] != 0)
            return fill_in(_("pixel with palette index %s past the %s palette entries, in row %s of pass %s"),
                           {number(v[0]), number(v[1]), number(v[2]), number(v[3])});
        break;
    default:
        break;
    }
    // The format is translated only when the message is built, so the words follow the language in
    // effect at the time of the call.
    return with_values(_(kMessages[static_cast<std::size_t>(problem.code)]), problem);
}
