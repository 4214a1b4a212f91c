#ifndef TESSEL_MESSAGE_MESSAGEBYTEORDER_H
#define TESSEL_MESSAGE_MESSAGEBYTEORDER_H

// Unaligned little-endian loads and stores for the flattened form of Messages,
// which is little-endian whatever the host. On a little-endian host each one
// compiles to a plain (unaligned) move.

#include "tessel/util/Point.h"
#include "tessel/util/Rect.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {
namespace tessel_message_imp {

#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
static constexpr bool MESSAGE_HOST_IS_BIG_ENDIAN = true;
#else
static constexpr bool MESSAGE_HOST_IS_BIG_ENDIAN = false;
#endif

// Copies (count) items of (itemSize) bytes each from (src) to (dst), turning
// host order into little-endian order or back (the same operation both ways).
inline void CopyLittleEndianItems(void * dst, const void * src, uint32 count, uint32 itemSize)
{
   if ((MESSAGE_HOST_IS_BIG_ENDIAN == false) || (itemSize == 1)) {if (count > 0) memcpy(dst, src, static_cast<size_t>(count) * itemSize); return;}

   uint8 * d = static_cast<uint8 *>(dst);
   const uint8 * s = static_cast<const uint8 *>(src);
   for (uint32 i = 0; i < count; i++, d += itemSize, s += itemSize) for (uint32 j = 0; j < itemSize; j++) d[j] = s[itemSize - 1 - j];
}

inline uint32 ReadLittleEndianUint32(const uint8 * p)
{
   return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) | (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
}

inline void WriteLittleEndianUint32(uint8 * p, uint32 v)
{
   p[0] = static_cast<uint8>(v);
   p[1] = static_cast<uint8>(v >> 8);
   p[2] = static_cast<uint8>(v >> 16);
   p[3] = static_cast<uint8>(v >> 24);
}

inline float ReadLittleEndianFloat(const uint8 * p)
{
   const uint32 bits = ReadLittleEndianUint32(p);
   float f;
   memcpy(&f, &bits, sizeof(f));
   return f;
}

inline void WriteLittleEndianFloat(uint8 * p, float f)
{
   uint32 bits;
   memcpy(&bits, &f, sizeof(bits));
   WriteLittleEndianUint32(p, bits);
}

// A Point as flattened: x, then y (8 bytes).
inline void WriteFlatItem(uint8 * out, const Point & p)
{
   WriteLittleEndianFloat(out,     p.x());
   WriteLittleEndianFloat(out + 4, p.y());
}

inline void ReadFlatItem(const uint8 * in, Point & p)
{
   p.Set(ReadLittleEndianFloat(in), ReadLittleEndianFloat(in + 4));
}

// A Rect as flattened: left, top, right, bottom (16 bytes).
inline void WriteFlatItem(uint8 * out, const Rect & r)
{
   WriteLittleEndianFloat(out,      r.left());
   WriteLittleEndianFloat(out + 4,  r.top());
   WriteLittleEndianFloat(out + 8,  r.right());
   WriteLittleEndianFloat(out + 12, r.bottom());
}

inline void ReadFlatItem(const uint8 * in, Rect & r)
{
   r.Set(ReadLittleEndianFloat(in), ReadLittleEndianFloat(in + 4), ReadLittleEndianFloat(in + 8), ReadLittleEndianFloat(in + 12));
}

} // namespace tessel_message_imp
} // namespace tessel

#endif
