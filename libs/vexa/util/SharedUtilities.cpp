#include <atomic>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>

#include "tessel/regex/NumericQueryFilter.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/util/SharedUtilities.h"

namespace vexa {

using namespace tessel;

String PointerToASCII(const void * pointer)
{
   uint64 bits = static_cast<uint64>(reinterpret_cast<uintptr_t>(pointer));
   char buf[17];
   for (uint32 i=0; i<8; i++)
   {
      const uint8 b = static_cast<uint8>(bits & 0xFF);
      buf[i*2]   = static_cast<char>('A' + (b & 0x0F));
      buf[i*2+1] = static_cast<char>('A' + (b >> 4));
      bits >>= 8;
   }
   buf[16] = '\0';
   return String(buf);
}

void * ASCIIToPointer(const String & text)
{
   if (text.Length() < 16) return nullptr;
   const char * s = text.Cstr();
   uint64 bits = 0;
   for (int32 i=7; i>=0; i--)
   {
      const char loc = s[i*2], hic = s[i*2+1];
      if ((loc < 'A')||(loc > 'P')||(hic < 'A')||(hic > 'P')) return nullptr;   // not a text PointerToASCII() wrote
      const uint8 lo = static_cast<uint8>(loc - 'A');
      const uint8 hi = static_cast<uint8>(hic - 'A');
      bits = (bits << 8) | static_cast<uint64>((hi << 4) | lo);
   }
   return reinterpret_cast<void *>(static_cast<uintptr_t>(bits));
}

namespace {

// The index where (s)'s trailing run of decimal digits starts (its length when there is none).
uint32 TrailingDigitsStart(const String & s)
{
   uint32 i = s.Length();
   while ((i > 0)&&(isdigit(static_cast<unsigned char>(s.Cstr()[i-1])))) i--;
   return i;
}

// The value of a run of digits, held at (limit) instead of overflowing.
uint64 DigitsValue(const char * digits, uint64 limit)
{
   uint64 v = 0;
   for (; isdigit(static_cast<unsigned char>(*digits)); digits++)
   {
      const uint64 d = static_cast<uint64>(*digits - '0');
      if (v > (limit-d)/10) return limit;
      v = v*10 + d;
   }
   return v;
}

} // anonymous namespace

String GetUniqueName(const String & name, uint32 minimumNumber)
{
   const String trimmed = name.Trim();
   const uint32 digitsAt = TrailingDigitsStart(trimmed);
   uint64 n = (digitsAt < trimmed.Length()) ? (DigitsValue(trimmed.Cstr()+digitsAt, ULLONG_MAX-1)+1) : 1;
   if (n < minimumNumber) n = minimumNumber;

   String ret = trimmed.Substring(0, digitsAt);
   if (!ret.EndsWith(" #")) ret += " #";
   char buf[32];
   snprintf(buf, sizeof(buf), "%llu", static_cast<unsigned long long>(n));
   return ret += buf;
}

String IncrementTextSuffix(const String & text, const char * suffixIfNone)
{
   const uint32 digitsAt = TrailingDigitsStart(text);
   if (digitsAt == text.Length()) return suffixIfNone ? text.Append(suffixIfNone) : text;

   const int64 n = static_cast<int64>(DigitsValue(text.Cstr()+digitsAt, LLONG_MAX-1))+1;
   char buf[32];
   snprintf(buf, sizeof(buf), "%lli", static_cast<long long>(n));
   return text.Substring(0, digitsAt) += buf;
}

String RemoveSubcueTypeStringSuffix(const String & title)
{
   if (!title.EndsWith(')')) return title;
   const char * s = title.Cstr();
   int32 i = static_cast<int32>(title.Length())-2;
   while ((i >= 0)&&((isdigit(static_cast<unsigned char>(s[i])))||(s[i] == ',')||(s[i] == '-')||(s[i] == '*'))) i--;
   return ((i >= 0)&&(s[i] == '(')) ? title.Substring(0, static_cast<uint32>(i)).Trim() : title;
}

namespace {

std::atomic<uint64> _profileStartMicros(0);
std::atomic<bool> _profilePrintingEnabled(false);

} // anonymous namespace

void ResetProfileTimer() {_profileStartMicros = GetRunTime64();}
void SetProfilePrintingEnabled(bool enabled) {_profilePrintingEnabled = enabled;}

void ProfilePrint(const char * format, ...)
{
   if (!_profilePrintingEnabled) return;
   printf("@ %llums: ", static_cast<unsigned long long>((GetRunTime64()-_profileStartMicros)/1000));
   va_list args;
   va_start(args, format);
   vprintf(format, args);
   va_end(args);
}

String CountsTableToString(const Hashtable<uint32, uint32> & counts)
{
   String ret;
   char buf[32];
   for (HashtableIterator<uint32, uint32> iter(counts, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      snprintf(buf, sizeof(buf), ",%u:%u", iter.GetKey(), iter.GetValue());
      ret += buf;
   }
   return ret;
}

void AddStringToCountsTable(const String & text, Hashtable<uint32, uint32> & counts)
{
   if (!text.StartsWith(',')) return;
   const char * p = text.Cstr();
   while (*p == ',')
   {
      p++;
      const char * colon = p;
      while ((*colon != '\0')&&(*colon != ',')&&(*colon != ':')) colon++;
      if (*colon == ':')
      {
         const uint32 key   = static_cast<uint32>(Atoull(p));
         const uint32 count = static_cast<uint32>(Atoull(colon+1));
         uint32 * entry = counts.GetOrPut(key, 0);
         if (entry) *entry += count;
      }
      p = colon;
      while ((*p != '\0')&&(*p != ',')) p++;
   }
}

int16 KGPPortToToken(uint16 port)
{
   switch(port)
   {
      case 0:  return CPT_MIDI;
      case 1:  return CPT_RS232;
      case 2:  return CPT_RS422;
      default: return CPT_UNKNOWN;
   }
}

uint16 TokenToKGPPort(int16 token)
{
   switch(token)
   {
      case CPT_MIDI:  return 0;
      case CPT_RS232: return 1;
      case CPT_RS422: return 2;
      default:        return 3;
   }
}

bool EQTypeHasGain(int32 type)
{
   switch(type)
   {
      case 3: case 4: case 6: case 7: case 11: case 12: case 13: return false;
      default: return true;
   }
}

String GetNodePathForTokenAndID(int16 token, int16 id)
{
   const char * folder = nullptr;
   switch(token)
   {
      case CPT_CUELIST:    folder = "cuelists"; break;
      case CPT_CUE:        folder = "cues";     break;
      case CPT_SUBCUE:     folder = "subcues";  break;
      case CPT_TRAJECTORY: folder = "traj";     break;
      case CPT_VOXFIELD:   folder = "maps";     break;
      default:             return String();
   }
   if (id < 0) return String();
   return String("default/%1/%2").Arg(folder).Arg(static_cast<int>(id));
}

const ConstQueryFilterRef & GetEnabledItemsOnlyQueryFilter()
{
   // Built once, thread-safely, at first use; every caller shares it
   static const ConstQueryFilterRef filter = []() {
      Int32QueryFilter * f = new Int32QueryFilter("o_per", QUERY_OP_EQUAL, 4, 0);
      f->SetMask(MASK_OP_AND, 4);
      f->SetAssumedDefault(-1);
      return ConstQueryFilterRef(f);
   }();
   return filter;
}

int64 TruncateToInt64(double d)
{
   if (d != d) return 0;
   if (d >= 9223372036854775807.0) return INT64_MAX;
   if (d <= -9223372036854775808.0) return INT64_MIN;
   return static_cast<int64>(d);
}

} // namespace vexa
