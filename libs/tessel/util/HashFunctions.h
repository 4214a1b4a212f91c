#ifndef TESSEL_UTIL_HASHFUNCTIONS_H
#define TESSEL_UTIL_HASHFUNCTIONS_H

// The library's hash functions. Every key hash, string hash and checksum in
// the system goes through these two, always with seed 0, and the results must
// be the same on every host: input is read as little-endian bytes whatever the
// host's byte order or the alignment of the data.

#include "tessel/util/TesselSupport.h"

namespace tessel {

// 32-bit MurmurHash2 of numBytes bytes at key (which may be unaligned).
// A null key is allowed only with numBytes 0.
uint32 CalculateHashCode(const void * key, uint32 numBytes, uint32 seed = 0);

// 64-bit MurmurHash64A of numBytes bytes at key (which may be unaligned).
uint64 CalculateHashCode64(const void * key, uint32 numBytes, uint64 seed = 0);

namespace tessel_private {

// The word a little-endian read of these bytes gives.
inline uint32 LittleEndianWord32(uint32 w)
{
#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
   return __builtin_bswap32(w);
#else
   return w;
#endif
}

inline uint32 MurmurHash2Block(uint32 h, uint32 k)
{
   k *= 0x5BD1E995;
   k ^= k >> 24;
   k *= 0x5BD1E995;
   return (h * 0x5BD1E995) ^ k;
}

inline uint32 MurmurHash2Final(uint32 h)
{
   h ^= h >> 13;
   h *= 0x5BD1E995;
   return h ^ (h >> 15);
}

} // namespace tessel_private

// The 32-bit hash of a plain value's bytes as it is held in memory: 2 bytes
// for an int16, 4 for an int32, 8 for a pointer or an int64. The same result
// as CalculateHashCode() over those bytes; 4- and 8-byte values (most hash
// table keys) are hashed inline.
template <typename T> inline uint32 CalculatePODHashCode(const T & value, uint32 seed = 0)
{
   if constexpr ((sizeof(T) == 4) || (sizeof(T) == 8))
   {
      uint32 words[sizeof(T) / 4];
      memcpy(words, &value, sizeof(T));
      uint32 h = seed ^ static_cast<uint32>(sizeof(T));
      for (uint32 w : words) h = tessel_private::MurmurHash2Block(h, tessel_private::LittleEndianWord32(w));
      return tessel_private::MurmurHash2Final(h);
   }
   else return CalculateHashCode(&value, static_cast<uint32>(sizeof(value)), seed);
}

} // namespace tessel

#endif
