#include "tessel/util/HashFunctions.h"

namespace tessel {

// Assembling the words from single bytes keeps the result independent of the
// host's byte order and of the data's alignment; compilers turn it into one
// load on little-endian hosts.
static inline uint32 ReadLittleEndian32(const uint8 * p)
{
   return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) | (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
}

static inline uint64 ReadLittleEndian64(const uint8 * p)
{
   return static_cast<uint64>(ReadLittleEndian32(p)) | (static_cast<uint64>(ReadLittleEndian32(p + 4)) << 32);
}

uint32 CalculateHashCode(const void * key, uint32 numBytes, uint32 seed)
{
   const uint32 m = 0x5BD1E995;
   const int r = 24;

   const uint8 * data = static_cast<const uint8 *>(key);
   uint32 h = seed ^ numBytes;
   uint32 len = numBytes;
   while (len >= 4)
   {
      uint32 k = ReadLittleEndian32(data);
      k *= m;
      k ^= k >> r;
      k *= m;
      h *= m;
      h ^= k;
      data += 4;
      len  -= 4;
   }

   switch (len)
   {
      case 3: h ^= static_cast<uint32>(data[2]) << 16; [[fallthrough]];
      case 2: h ^= static_cast<uint32>(data[1]) << 8;  [[fallthrough]];
      case 1: h ^= static_cast<uint32>(data[0]); h *= m; break;
      default: break;
   }

   h ^= h >> 13;
   h *= m;
   h ^= h >> 15;
   return h;
}

uint64 CalculateHashCode64(const void * key, uint32 numBytes, uint64 seed)
{
   const uint64 m = 0xC6A4A7935BD1E995ULL;
   const int r = 47;

   const uint8 * data = static_cast<const uint8 *>(key);
   uint64 h = seed ^ (static_cast<uint64>(numBytes) * m);
   uint32 len = numBytes;
   while (len >= 8)
   {
      uint64 k = ReadLittleEndian64(data);
      k *= m;
      k ^= k >> r;
      k *= m;
      h ^= k;
      h *= m;
      data += 8;
      len  -= 8;
   }

   switch (len)
   {
      case 7: h ^= static_cast<uint64>(data[6]) << 48; [[fallthrough]];
      case 6: h ^= static_cast<uint64>(data[5]) << 40; [[fallthrough]];
      case 5: h ^= static_cast<uint64>(data[4]) << 32; [[fallthrough]];
      case 4: h ^= static_cast<uint64>(data[3]) << 24; [[fallthrough]];
      case 3: h ^= static_cast<uint64>(data[2]) << 16; [[fallthrough]];
      case 2: h ^= static_cast<uint64>(data[1]) << 8;  [[fallthrough]];
      case 1: h ^= static_cast<uint64>(data[0]); h *= m; break;
      default: break;
   }

   h ^= h >> r;
   h *= m;
   h ^= h >> r;
   return h;
}

} // namespace tessel
