#ifndef VEXA_OSC_OSCBYTEORDER_H
#define VEXA_OSC_OSCBYTEORDER_H

// Unaligned big-endian loads and stores for the OSC wire format, whose numbers
// are big-endian whatever the host. Packets arrive at any alignment, so every
// access goes byte by byte (the compiler turns these into single moves).

#include "tessel/util/TesselSupport.h"

namespace vexa {

inline tessel::uint16 ReadOSCUint16(const tessel::uint8 * p) {return static_cast<tessel::uint16>((p[0] << 8) | p[1]);}

inline void WriteOSCUint16(tessel::uint8 * p, tessel::uint16 v)
{
   p[0] = static_cast<tessel::uint8>(v >> 8);
   p[1] = static_cast<tessel::uint8>(v);
}

inline tessel::uint32 ReadOSCUint32(const tessel::uint8 * p)
{
   return (static_cast<tessel::uint32>(p[0]) << 24) | (static_cast<tessel::uint32>(p[1]) << 16) | (static_cast<tessel::uint32>(p[2]) << 8) | static_cast<tessel::uint32>(p[3]);
}

inline void WriteOSCUint32(tessel::uint8 * p, tessel::uint32 v)
{
   p[0] = static_cast<tessel::uint8>(v >> 24);
   p[1] = static_cast<tessel::uint8>(v >> 16);
   p[2] = static_cast<tessel::uint8>(v >> 8);
   p[3] = static_cast<tessel::uint8>(v);
}

inline tessel::uint64 ReadOSCUint64(const tessel::uint8 * p) {return (static_cast<tessel::uint64>(ReadOSCUint32(p)) << 32) | ReadOSCUint32(p + 4);}

inline void WriteOSCUint64(tessel::uint8 * p, tessel::uint64 v)
{
   WriteOSCUint32(p, static_cast<tessel::uint32>(v >> 32));
   WriteOSCUint32(p + 4, static_cast<tessel::uint32>(v));
}

inline float ReadOSCFloat(const tessel::uint8 * p)
{
   const tessel::uint32 bits = ReadOSCUint32(p);
   float f;
   memcpy(&f, &bits, sizeof(f));
   return f;
}

inline void WriteOSCFloat(tessel::uint8 * p, float f)
{
   tessel::uint32 bits;
   memcpy(&bits, &f, sizeof(bits));
   WriteOSCUint32(p, bits);
}

// The same for the char pointers the packet writer works with.
inline tessel::uint32 ReadOSCUint32(const char * p) {return ReadOSCUint32(reinterpret_cast<const tessel::uint8 *>(p));}
inline void WriteOSCUint32(char * p, tessel::uint32 v) {WriteOSCUint32(reinterpret_cast<tessel::uint8 *>(p), v);}

} // namespace vexa

#endif
