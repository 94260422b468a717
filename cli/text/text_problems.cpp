/*
 * Turns the status enums for a text chunk's fields, its keyword and its decoding into English
 * messages marked with N_(), so they are translated only where they are shown; a null result means
 * there is no problem. header_problem hands off to keyword_problem_text only when the fields
 * parsed ok, so a keyword problem is reported only when nothing earlier in the header failed.
 */
#include "cli/text/text_problems.h"

#include "cli/messages.h"

const char* keyword_problem_text(KeywordProblem problem)
{
    switch (problem) {
    case KeywordProblem::none:
        return nullptr;
    case KeywordProblem::empty:
        return N_("the keyword is empty");
    case KeywordProblem::too_long:
        return N_("the keyword is longer than 79 bytes");
    case KeywordProblem::not_printable:
        return N_("the keyword holds a character that is not printable Latin-1");
    case KeywordProblem::leading_space:
        return N_("the keyword starts with a space");
    case KeywordProblem::trailing_space:
        return N_("the keyword ends with a space");
    case KeywordProblem::double_space:
        return N_("the keyword holds two spaces in a row");
    }
    // Reached only for a value that no case names, such as one cast from an integer; it then reads
    // as no problem.
    return nullptr;
}

const char* header_problem(TextHeaderStatus status, KeywordProblem keyword_problem)
{
    switch (status) {
    case TextHeaderStatus::ok:
        return keyword_problem_text(keyword_problem);
    case TextHeaderStatus::incomplete:
        return N_("the fields in front of the text are longer than 1 MiB");
    case TextHeaderStatus::no_keyword_end:
        return N_("no NUL ends the keyword");
    case TextHeaderStatus::cut_short:
        return N_("the chunk ends inside the fields in front of the text");
    case TextHeaderStatus::bad_compression_flag:
        return N_("unknown compression flag");
    case TextHeaderStatus::bad_compression_method:
        return N_("unknown compression method");
    case TextHeaderStatus::bad_translated_keyword:
        return N_("the translated keyword is not valid UTF-8");
    }
    // A status that no case names gives null here, which read_entry takes as a chunk whose text
    // can be decoded.
    return nullptr;
}

const char* text_status_problem(TextStatus status)
{
    switch (status) {
    case TextStatus::bad_stream:
        return N_("the compressed text is damaged");
    case TextStatus::bad_checksum:
        return N_("the compressed text fails its checksum");
    case TextStatus::cut_short:
        return N_("the compressed text is cut short");
    case TextStatus::too_large:
        return N_("the text is larger than --max-size allows");
    case TextStatus::bad_utf8:
        return N_("the text is not valid UTF-8");
    case TextStatus::has_nul:
        return N_("the text holds a NUL byte, which no text chunk may hold");
    // Every other status falls here, more and done included. decode_text calls this only with a
    // status that stopped decoding, or with no_memory when the decoder could not start.
    default:
        return N_("out of memory");
    }
}
