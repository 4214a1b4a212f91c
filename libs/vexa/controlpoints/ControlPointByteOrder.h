#ifndef VEXA_CONTROLPOINTS_CONTROLPOINTBYTEORDER_H
#define VEXA_CONTROLPOINTS_CONTROLPOINTBYTEORDER_H

// Unaligned little-endian loads and stores for the flat forms of addresses,
// values and sets, which are little-endian whatever the host.

#include "tessel/util/TesselSupport.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa {

inline tessel::uint16 ReadLittleEndianUint16(const tessel::uint8 * p)
{
   return static_cast<tessel::uint16>(p[0] | (p[1] << 8));
}

inline void WriteLittleEndianUint16(tessel::uint8 * p, tessel::uint16 v)
{
   p[0] = static_cast<tessel::uint8>(v);
   p[1] = static_cast<tessel::uint8>(v >> 8);
}

inline tessel::uint32 ReadLittleEndianUint32(const tessel::uint8 * p)
{
   return static_cast<tessel::uint32>(p[0]) | (static_cast<tessel::uint32>(p[1]) << 8) | (static_cast<tessel::uint32>(p[2]) << 16) | (static_cast<tessel::uint32>(p[3]) << 24);
}

inline void WriteLittleEndianUint32(tessel::uint8 * p, tessel::uint32 v)
{
   p[0] = static_cast<tessel::uint8>(v);
   p[1] = static_cast<tessel::uint8>(v >> 8);
   p[2] = static_cast<tessel::uint8>(v >> 16);
   p[3] = static_cast<tessel::uint8>(v >> 24);
}

inline tessel::uint64 ReadLittleEndianUint64(const tessel::uint8 * p)
{
   return static_cast<tessel::uint64>(ReadLittleEndianUint32(p)) | (static_cast<tessel::uint64>(ReadLittleEndianUint32(p + 4)) << 32);
}

inline void WriteLittleEndianUint64(tessel::uint8 * p, tessel::uint64 v)
{
   WriteLittleEndianUint32(p, static_cast<tessel::uint32>(v));
   WriteLittleEndianUint32(p + 4, static_cast<tessel::uint32>(v >> 32));
}

inline tessel::int16 ReadLittleEndianInt16(const tessel::uint8 * p) {return static_cast<tessel::int16>(ReadLittleEndianUint16(p));}
inline void WriteLittleEndianInt16(tessel::uint8 * p, tessel::int16 v) {WriteLittleEndianUint16(p, static_cast<tessel::uint16>(v));}
inline tessel::int32 ReadLittleEndianInt32(const tessel::uint8 * p) {return static_cast<tessel::int32>(ReadLittleEndianUint32(p));}
inline void WriteLittleEndianInt32(tessel::uint8 * p, tessel::int32 v) {WriteLittleEndianUint32(p, static_cast<tessel::uint32>(v));}
inline tessel::int64 ReadLittleEndianInt64(const tessel::uint8 * p) {return static_cast<tessel::int64>(ReadLittleEndianUint64(p));}
inline void WriteLittleEndianInt64(tessel::uint8 * p, tessel::int64 v) {WriteLittleEndianUint64(p, static_cast<tessel::uint64>(v));}

inline float ReadLittleEndianFloat(const tessel::uint8 * p)
{
   const tessel::uint32 bits = ReadLittleEndianUint32(p);
   float f;
   memcpy(&f, &bits, sizeof(f));
   return f;
}

inline void WriteLittleEndianFloat(tessel::uint8 * p, float f)
{
   tessel::uint32 bits;
   memcpy(&bits, &f, sizeof(bits));
   WriteLittleEndianUint32(p, bits);
}

// An address as 16 bytes: slot 0 first, each token little-endian.
inline void WriteFlatAddress(tessel::uint8 * p, const ControlPointAddress & a)
{
   for (tessel::uint32 i = 0; i < CPA_NUM_TOKENS; i++) WriteLittleEndianInt16(p + 2 * i, a.GetToken(i));
}

inline ControlPointAddress ReadFlatAddress(const tessel::uint8 * p)
{
   ControlPointAddress a;
   for (tessel::uint32 i = 0; i < CPA_NUM_TOKENS; i++) a.SetToken(i, ReadLittleEndianInt16(p + 2 * i));
   return a;
}

} // namespace vexa

#endif
