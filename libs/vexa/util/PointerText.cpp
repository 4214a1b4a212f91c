#include "vexa/util/PointerText.h"

#include <cstdint>

namespace vexa {

using namespace tessel;

namespace {
constexpr uint32 POINTER_TEXT_LENGTH = 16;
}

String PointerToASCII(const void * p)
{
   uint64 v = static_cast<uint64>(reinterpret_cast<uintptr_t>(p));
   char buf[POINTER_TEXT_LENGTH+1];
   for (uint32 i=0; i<POINTER_TEXT_LENGTH; i+=2)
   {
      buf[i]   = static_cast<char>('A' + (v & 0x0F));
      buf[i+1] = static_cast<char>('A' + ((v >> 4) & 0x0F));
      v >>= 8;
   }
   buf[POINTER_TEXT_LENGTH] = 0;
   return String(buf);
}

void * ASCIIToPointer(const String & text)
{
   if (text.Length() < POINTER_TEXT_LENGTH) return nullptr;

   const char * s = text.Cstr();
   uint64 v = 0;
   for (int32 i=POINTER_TEXT_LENGTH-2; i>=0; i-=2)
   {
      const char lo = s[i], hi = s[i+1];
      if ((lo < 'A')||(lo > 'P')||(hi < 'A')||(hi > 'P')) return nullptr;
      v = (v << 8) | (static_cast<uint64>(hi - 'A') << 4) | static_cast<uint64>(lo - 'A');
   }
   return reinterpret_cast<void *>(static_cast<uintptr_t>(v));
}

} // namespace vexa
