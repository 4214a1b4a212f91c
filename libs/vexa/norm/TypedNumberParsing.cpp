#include "vexa/norm/TypedNumberParsing.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vexa {

using namespace tessel;

static bool IsDecimalDigit(char c) {return (c >= '0') && (c <= '9');}

bool ParseTypedDouble(const char * text, double & ret)
{
   if (text == nullptr) return false;
   const char * p = text;
   while ((*p == ' ') || (*p == '\t') || (*p == '\r') || (*p == '\n') || (*p == '\f') || (*p == '\v')) p++;
   const char * start = p;
   if ((*p == '+') || (*p == '-')) p++;

   bool sawDigit = false;
   while (IsDecimalDigit(*p)) {p++; sawDigit = true;}
   if (*p == '.')
   {
      p++;
      while (IsDecimalDigit(*p)) {p++; sawDigit = true;}
   }
   if (sawDigit == false) return false;

   if ((*p == 'e') || (*p == 'E'))
   {
      const char * e = p + 1;
      if ((*e == '+') || (*e == '-')) e++;
      if (IsDecimalDigit(*e))
      {
         while (IsDecimalDigit(*e)) e++;
         p = e;
      }
   }

   // Copy the number alone, so that strtod() cannot read beyond it.
   char buf[128];
   const size_t len = static_cast<size_t>(p - start);
   if (len >= sizeof(buf)) return false;  // no typed value needs that many digits
   memcpy(buf, start, len);
   buf[len] = '\0';
   const double d = strtod(buf, nullptr);
   if (std::isfinite(d) == false) return false;
   ret = d;
   return true;
}

bool ParseTypedFloat(const char * text, float & ret)
{
   double d;
   if ((ParseTypedDouble(text, d) == false) || (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))) return false;
   ret = static_cast<float>(d);
   return true;
}

bool ParseTypedInt64(const char * text, int64 & ret)
{
   if (text == nullptr) return false;
   char * end = nullptr;
   errno = 0;
   const long long v = strtoll(text, &end, 10);  // saturates on overflow
   if (end == text) return false;
   ret = static_cast<int64>(v);
   return true;
}

bool ParseTypedInt32(const char * text, int32 & ret)
{
   int64 v;
   if (ParseTypedInt64(text, v) == false) return false;
   if (v > std::numeric_limits<int32>::max()) v = std::numeric_limits<int32>::max();
   if (v < std::numeric_limits<int32>::min()) v = std::numeric_limits<int32>::min();
   ret = static_cast<int32>(v);
   return true;
}

} // namespace vexa
