#ifndef VEXA_UTIL_CHECKSUMS_H
#define VEXA_UTIL_CHECKSUMS_H

// Message digests, the CRC-32 and text encodings of byte ranges. Each works
// on one whole range in one call; the CRC-32 alone can be carried across
// pieces. The digests come from the system's crypto library and the CRC-32
// from zlib, so they equal the standard tools' results byte for byte.

#include <cstddef>

#include "tessel/util/String.h"

namespace vexa {

enum {
   MD5_DIGEST_SIZE  = 16,
   SHA1_DIGEST_SIZE = 20
};

// Writes the 16-byte MD5 digest of (data) to (outDigest). (data) may be null
// when (numBytes) is 0.
void CalculateMD5Checksum(const tessel::uint8 * data, tessel::uint32 numBytes, tessel::uint8 * outDigest);

// Writes the 20-byte SHA-1 digest of (data) to (outDigest), its five words big-endian.
void CalculateSHA1Checksum(const tessel::uint8 * data, tessel::uint32 numBytes, tessel::uint8 * outDigest);

// Standard-alphabet Base64 of (data), padded with '=', without line breaks.
// Zero bytes give an empty string.
tessel::String Base64Encode(const tessel::uint8 * data, tessel::uint32 numBytes);

// Two lower-case hex digits per byte, no separators.
tessel::String HexEncode(const tessel::uint8 * data, tessel::uint32 numBytes);

// The CRC-32 of IEEE 802.3 over (data), continuing from (crc): pass 0 first,
// then each result into the next call to process a range in pieces.
tessel::uint32 vexa_us_crc32(tessel::uint32 crc, const void * data, size_t numBytes);

} // namespace vexa

#endif
