// What a replacement keeps of the file it replaces beyond its mode and owner:
// the extended attributes, its access control list among them.
#pragma once

// Gives the new file `to` the extended attributes of the file `from` that it
// replaces: its access control list, which must be kept, and the others
// where the file system and the user's rights allow (security labels,
// trusted.* and such may be refused). A list the new file inherited from its
// folder's default goes when the replaced file had none. False when the
// access control list cannot be made the replaced file's: the new file would
// then be open to other users than the old one was.
bool copy_extended_attributes(int from, int to);
