#include "vexa/osc/OSCHumanReadableText.h"

#include <cstdarg>
#include <cstdio>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/Diagnostics.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/osc/OSCByteOrder.h"
#include "vexa/osc/OSCPaddedString.h"
#include "vexa/support/StatusTextParser.h"

using namespace tessel;

namespace vexa {

namespace {

const char * const ERROR_TEXT = "(Error Parsing OSC Data)";

void AppendF(String & s, const char * fmt, ...) __attribute__((format(printf, 2, 3)));

void AppendF(String & s, const char * fmt, ...)
{
   char buf[256];
   va_list args;
   va_start(args, fmt);
   (void) vsnprintf(buf, sizeof(buf), fmt, args);
   va_end(args);
   s += buf;
}

String AddressText(const uint8 * p)
{
   ControlPointAddress a;
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++) a.SetToken(i, static_cast<int16>(ReadOSCUint16(p + (2 * i))));
   const uint8 numTokens = GetAddressInfo(a).GetNumTokens();
   if (numTokens != 0) return a.ToUserFriendly(numTokens).ToString(true, nullptr);
   return a.ToString((static_cast<uint16>(a.GetToken(0)) & 0x8000) != 0, nullptr);
}

String Listing(const uint8 * data, uint32 numBytes, uint32 indent, uint32 depth);

// The text of one message's arguments, appended to (ret). False when an
// argument runs past the end (the caller then gives the error text).
bool ListArguments(const uint8 * data, uint32 numBytes, const char * tags, uint64 pos, const String & prefix, uint32 indent, uint32 depth, String & ret)
{
   for (uint32 argIndex = 0; tags[argIndex] != '\0'; argIndex++)
   {
      const char tag = tags[argIndex];
      const uint64 left = (pos <= numBytes) ? (numBytes - pos) : 0;
      const uint8 * p = data + ((pos <= numBytes) ? pos : numBytes);
      ret += prefix;
      AppendF(ret, "  Arg #%u: ", argIndex);
      switch (tag)
      {
         case 'i': case 'f': case 'c': case 'r': case 'm':
         {
            if (left < 4) return false;
            const uint32 v = ReadOSCUint32(p);
            switch (tag)
            {
               case 'i': AppendF(ret, "Int32 = %i (0x%x)\n", static_cast<int32>(v), v); break;
               case 'f': AppendF(ret, "Float = %f\n", static_cast<double>(ReadOSCFloat(p))); break;
               case 'c':
               {
                  const uint8 c = static_cast<uint8>(v);
                  AppendF(ret, "Char = %0x (%c)\n", c, ((c >= 0x20) && (c <= 0x7E)) ? static_cast<char>(c) : '?');
               }
               break;
               case 'r': AppendF(ret, "Color = R%u G%u B%u A%u\n", p[0], p[1], p[2], p[3]); break;
               default:  AppendF(ret, "MIDI = PortID:%u Status:%u Data1:%u Data2:%u\n", p[0], p[1], p[2], p[3]); break;
            }
            pos += 4;
         }
         break;

         case 'h': case 'q': case 't': case 'd': case 'P':
         {
            if (left < 8) return false;
            const uint64 v = ReadOSCUint64(p);
            switch (tag)
            {
               case 'h': case 'q': AppendF(ret, "%s = %lli\n", "Int64", static_cast<long long>(v)); break;
               case 't': AppendF(ret, "%s = %lli\n", "OSCTimeTag", static_cast<long long>(v)); break;
               case 'd':
               {
                  double d;
                  memcpy(&d, &v, sizeof(d));
                  AppendF(ret, "Double = %f\n", d);
               }
               break;
               default: AppendF(ret, "Point = (%f,%f)\n", static_cast<double>(ReadOSCFloat(p)), static_cast<double>(ReadOSCFloat(p + 4))); break;
            }
            pos += 8;
         }
         break;

         case 's':
         {
            const char * s = reinterpret_cast<const char *>(p);
            const char * after = OSCGetPointerAfterEndOfString(s, s + left);
            if (after == nullptr) return false;
            ret += "String = [";
            ret += s;
            ret += "]\n";
            pos += static_cast<uint64>(after - s);
         }
         break;

         case 'b':
         {
            if (left < 4) return false;
            const uint64 count = ReadOSCUint32(p);
            if (((count + 3) & ~static_cast<uint64>(3)) > left - 4) return false;
            ret += "Blob = (";
            ret += HexBytesToString(p + 4, static_cast<uint32>(count));
            ret += ")\n";
            pos += 4 + ((count + 3) & ~static_cast<uint64>(3));
         }
         break;

         case 'A':
            if (left < 16) return false;
            ret += "Address = (";
            ret += AddressText(p);
            ret += ")\n";
            pos += 16;
         break;

         case 'T': ret += "Boolean = True\n";      break;
         case 'F': ret += "Boolean = False\n";     break;
         case 'N': ret += "Nil Argument\n";        break;
         case 'I': ret += "Infinitum Arguments\n"; break;

         case 'M': case 'C': case 'V':
         {
            if (left < 4) return false;
            const uint64 count = ReadOSCUint32(p);
            if (count > left - 4) return false;
            if (tag == 'V')
            {
               ret += "VList =\n";
               ret += Listing(p + 4, static_cast<uint32>(count), indent + 3, depth + 1);
            }
            else
            {
               AppendF(ret, "%s =\n", (tag == 'M') ? "Message" : "Config");
               Message msg;
               if (msg.Unflatten(p + 4, static_cast<uint32>(count)).IsOK()) ret += msg.ToString(1, static_cast<int>(indent));
                                                                       else ret += "Error unflattening Message!\n";
            }
            pos += 4 + ((count + 3) & ~static_cast<uint64>(3));
         }
         break;

         default:
            AppendF(ret, "Error, unknown argument type [%c]!\n", tag);
         return true;
      }
   }
   return true;
}

String Listing(const uint8 * data, uint32 numBytes, uint32 indent, uint32 depth)
{
   if (numBytes == 0) return String();
   if (depth > OSC_MAX_LISTING_DEPTH) return ERROR_TEXT;

   const String prefix = String().Pad(indent);
   if ((numBytes >= 16) && (memcmp(data, "#bundle", 8) == 0))
   {
      String ret = prefix + "Begin OSC Bundle\n";
      uint32 pos = 16;
      while (numBytes - pos >= 4)
      {
         const uint32 size = ReadOSCUint32(data + pos);
         if (size > numBytes - pos - 4) return ERROR_TEXT;
         ret += Listing(data + pos + 4, size, indent + 3, depth + 1);
         pos += 4 + size;
      }
      return ret;
   }

   const char * begin = reinterpret_cast<const char *>(data);
   const char * end = begin + numBytes;
   const char * tags = OSCGetPointerAfterEndOfString(begin, end);
   if (tags == nullptr) return ERROR_TEXT;

   String ret = prefix + "Method   = [" + begin + "]\n" + prefix + "Argtypes = [" + String(tags, static_cast<uint32>(end - tags)) + "]\n";
   if ((tags == end) || (*tags != ',')) return ERROR_TEXT;
   const char * args = OSCGetPointerAfterEndOfString(tags, end);
   if (args == nullptr) return ERROR_TEXT;

   return ListArguments(data, numBytes, tags + 1, static_cast<uint64>(args - begin), prefix, indent, depth, ret) ? ret : String(ERROR_TEXT);
}

} // namespace

String GetHumanReadableTextForOSCMessage(const uint8 * data, uint32 numBytes, uint32 indent) {return Listing(data, numBytes, indent, 0);}

String GenerateSystemStatusIndicatorText(const Message & status, int * optWorstSeverity)
{
   String ret;
   for (MessageFieldNameIterator fieldIter(status, B_ANY_TYPE, HTIT_FLAG_NOREGISTER); fieldIter.HasData(); fieldIter++)
   {
      const String & moduleName = fieldIter.GetFieldName();
      MessageRef report;
      for (uint32 i = 0; status.FindMessage(moduleName, i, report).IsOK(); i++)
      {
         const char * moduleTypeText = "";
         (void) report->FindString(STATUS_KEY_MODULETYPE, 0, moduleTypeText);
         const uint32 moduleType = GetModuleTypeFromString(moduleTypeText);

         int32 severity = TESSEL_LOG_INFO;
         (void) report->FindInt32("sev", 0, severity);

         for (MessageFieldNameIterator iter(*report, B_STRING_TYPE, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
         {
            const String & fieldName = iter.GetFieldName();
            const char * value = "";
            (void) report->FindString(fieldName, 0, value);

            const String shownName  = GetUserVisibleParameterName(fieldName).ToMixedCase();
            const String shownValue = GetUserVisibleParameterValue(fieldName, value, moduleType);
            if ((optWorstSeverity) && (severity < *optWorstSeverity)) *optWorstSeverity = severity;

            if (ret.HasChars()) ret += "\n";
            if (shownName.HasChars()) ret += String("(%1) %2: %3 is %4").Arg(GetLogLevelKeyword(severity)).Arg(moduleName).Arg(shownName).Arg(shownValue);
                                 else ret += String("(%1) %2: %3").Arg(GetLogLevelKeyword(severity)).Arg(moduleName).Arg(shownValue);
         }
      }
   }
   return ret;
}

} // namespace vexa
