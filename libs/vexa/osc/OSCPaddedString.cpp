#include "vexa/osc/OSCPaddedString.h"

using namespace tessel;

namespace vexa {

int32 OSCPaddedStrlen(const char * s) {return static_cast<int32>((strlen(s) + 4) & ~static_cast<size_t>(3));}

char * OSCPaddedStrcpy(char * dst, const char * src)
{
   const size_t length = strlen(src);
   const size_t padded = (length + 4) & ~static_cast<size_t>(3);
   memcpy(dst, src, length);
   memset(dst + length, 0, padded - length);
   return dst + padded;
}

const char * OSCGetPointerAfterEndOfString(const char * s, const char * end)
{
   if (s >= end) return nullptr;
   const char * zero = static_cast<const char *>(memchr(s, 0, static_cast<size_t>(end - s)));
   if (zero == nullptr) return nullptr;
   const size_t padded = (static_cast<size_t>(zero - s) + 4) & ~static_cast<size_t>(3);
   return (padded <= static_cast<size_t>(end - s)) ? (s + padded) : nullptr;
}

const char * OSCDataAfterAlignedString(const char * s, const char * end, const char ** optRetError)
{
   const char * zero = (s < end) ? static_cast<const char *>(memchr(s, 0, static_cast<size_t>(end - s))) : nullptr;
   if (zero == nullptr)
   {
      if (optRetError) *optRetError = "DataAfterAlignedString: Unreasonably long string";
      return nullptr;
   }
   const char * after = OSCGetPointerAfterEndOfString(s, end);
   if (after == nullptr)
   {
      if (optRetError) *optRetError = "Unreasonably long string";
      return nullptr;
   }
   for (const char * p = zero + 1; p < after; p++)
   {
      if (*p != '\0')
      {
         if (optRetError) *optRetError = "Incorrectly padded string.";
         return nullptr;
      }
   }
   return after;
}

bool OSCParseStringList(const char * results[], int32 * retNumStrings, int32 maxStrings, const char * data, int32 numBytes)
{
   const char * end = data + ((numBytes > 0) ? numBytes : 0);
   int32 count = 0;
   while (true)
   {
      if (data >= end)
      {
         *retNumStrings = count;
         return true;
      }
      if (count >= maxStrings) return false;
      const char * next = OSCDataAfterAlignedString(data, end);
      if (next == nullptr) return false;
      results[count++] = data;
      data = next;
   }
}

} // namespace vexa
