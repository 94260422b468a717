// Refusals that every subcommand that changes a file shares, each lifted by
// --force.
#pragma once

#include <cstdint>

// True for the chunk of C2PA content credentials (caBX).
bool is_content_credentials(const std::uint8_t type[4]);

// Content credentials sign the file's bytes: any change to a file that holds
// them breaks their signature, and the image then reads as tampered with. An
// edit of such a file goes ahead with --force (`force`), or when it removes
// the credentials themselves (`removes_credentials`), which leaves nothing
// to break. True when the edit may go ahead; otherwise reports why on
// standard error, naming `file`, and the caller's status is kExitUsage, as for
// every refusal that --force lifts.
bool credentials_allow_edit(const char* file, bool holds_credentials, bool removes_credentials, bool force);
