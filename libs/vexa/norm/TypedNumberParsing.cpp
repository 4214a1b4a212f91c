#include "vexa/norm/TypedNumberParsing.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vexa {

using namespace tessel;

bool ParseTypedFloat(const char * text, float & ret)
{
   if (text == nullptr) return false;
   char * end = nullptr;
   const double d = strtod(text, &end);
   if ((end == text) || (std::isfinite(d) == false)) return false;
   if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return false;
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
