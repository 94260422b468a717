/*
 * Lets an edit go ahead, or refuses it, when the file holds content credentials, which are
 * recognized by the four bytes of their chunk type.
 */
#include "cli/edit_guards.h"

#include "cli/messages.h"
#include "cli/report.h"
#include "png/chunk_rules.h"

#include <cstring>

bool is_content_credentials(const std::uint8_t type[4])
{
    return std::memcmp(type, kContentCredentialsType, 4) == 0;
}

bool credentials_allow_edit(const char* file, bool holds_credentials, bool removes_credentials, bool force)
{
    // Only a file that keeps its credentials, with no --force, is refused.
    if (!holds_credentials || removes_credentials || force)
        return true;
    report_failure(input_name(file).c_str(),
                   _("holds content credentials (caBX), whose signature any change breaks; "
                     "--force changes it anyway"));
    return false;
}
