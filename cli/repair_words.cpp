// repair's words, shared by pngchunk-cli and the page.
#include "cli/repair_words.h"

#include "cli/messages.h"
#include "png/chunk_type_text.h"

#include <cstdio>

namespace {

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// "0x" and eight upper-case hex digits: 10 characters and the terminator fit the 11 bytes. For
// example, 0x1A2B gives "0x00001A2B".
std::string hex32(std::uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

// The chunk form is used only when both the chunk index and its type are known; otherwise only the
// offset is told. For example, chunk 2 at offset 37 gives "chunk 2 TYPE at offset 37", with the
// type made printable.
std::string repair_location(const RepairItem& at)
{
    if (at.chunk != kNoChunk && at.has_type) {
        char type[5];
        make_printable_type_text(at.type, type);
        return fill_in(_("chunk %s %s at offset %s"), {number(at.chunk), type, number(at.offset)});
    }
    return fill_in(_("at offset %s"), {number(at.offset)});
}

std::string repair_message(const Repair& repair)
{
    const RepairItem& at = repair.at;
    switch (repair.code) {
    case RepairCode::crc_recomputed:
        return fill_in(_("CRC recomputed (stored %s, computed %s)"), {hex32(at.stored_crc), hex32(at.computed_crc)});
    case RepairCode::bad_crc_dropped:
        return fill_in(_("ancillary chunk with a bad CRC removed (stored %s, computed %s)"),
                       {hex32(at.stored_crc), hex32(at.computed_crc)});
    case RepairCode::after_iend_dropped:
        // P_ picks the form by count: 1 gives "1 byte after IEND dropped", 5 gives "5 bytes after
        // IEND dropped".
        return fill_in(P_("%s byte after IEND dropped", "%s bytes after IEND dropped", at.bytes), {number(at.bytes)});
    case RepairCode::partial_chunk_dropped:
        // No type means the trailing bytes do not form a chunk header, so no chunk can be named.
        if (!at.has_type)
            return fill_in(P_("the file ends in %s byte that forms no whole chunk: dropped",
                              "the file ends in %s bytes that form no whole chunk: dropped", at.bytes),
                           {number(at.bytes)});
        return fill_in(P_("the file ends inside this chunk: its %s byte dropped",
                          "the file ends inside this chunk: its %s bytes dropped", at.bytes),
                       {number(at.bytes)});
    case RepairCode::iend_appended:
        return _("IEND appended");
    }
    // Reached only for a code the switch does not name; the message is then empty.
    return "";
}

std::string unrepaired_message(const Unrepaired& unrepaired)
{
    switch (unrepaired.code) {
    case UnrepairedCode::signature_damaged:
        return _("the PNG signature is damaged or missing: not mended");
    case UnrepairedCode::no_ihdr:
        return _("the file does not start with a whole IHDR chunk: not mended");
    case UnrepairedCode::length_damaged:
        return _("the length does not fit the chunks around it: it is damaged, and where the chunk "
                 "ends is not guessed");
    }
    return "";
}

// The chunk index is kept only when the problem is at a chunk, and the type then counts as known.
// The offset is copied even when the problem has none; callers use has_offset to decide whether to
// show it.
RepairItem problem_item(const Problem& problem)
{
    RepairItem at = {};
    at.chunk = problem.at_chunk ? problem.chunk : kNoChunk;
    at.has_type = problem.at_chunk;
    for (int i = 0; i < 4; ++i)
        at.type[i] = problem.type[i];
    at.offset = problem.offset;
    return at;
}

std::string problem_location(const Problem& problem)
{
    // An empty location makes write_text print the message with no place before it.
    return problem.has_offset ? repair_location(problem_item(problem)) : std::string();
}
