// The rules of deflate (RFC 1951) that zlib's inflater enforces and
// libdeflate's does not. libdeflate is strict about the codes themselves
// (over-subscribed and incomplete codes are refused, as zlib refuses them) but
// lets through a few things no encoder writes, which zlib, and so libpng and
// the browsers, refuse:
// - more than 286 literal/length or 30 distance codes in a block's header;
// - a run of code lengths that goes past the last code;
// - in a block of fixed codes, the literal/length codes 286 and 287 and the
//   distance codes 30 and 31;
// - the second codeword of a code that has only one (zlib leaves it invalid,
//   libdeflate gives both to the one symbol);
// - a code-length code that has only one codeword.
// So a stream libdeflate inflates is walked once more, its codes decoded but
// nothing written, and passes only when it breaks none of these rules either.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the raw deflate data at `data` (the blocks alone, without the
// zlib header and Adler-32), of exactly `count` bytes from its first block to
// the byte that ends its last, keeps zlib's rules: its blocks, their headers
// and every code they use are ones zlib's inflater decodes. False when it
// breaks one, or does not end exactly at `count`. It does not repeat what
// libdeflate checks of the data (distances within the output so far, the
// lengths of stored blocks are compared all the same).
bool deflate_keeps_zlib_rules(const std::uint8_t* data, std::size_t count);
