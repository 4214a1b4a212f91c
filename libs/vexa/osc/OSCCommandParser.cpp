#include "vexa/osc/OSCCommandParser.h"

#include <new>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/osc/OSCByteOrder.h"
#include "vexa/osc/OSCPaddedString.h"

using namespace tessel;

namespace vexa {

OSCCommandParser::OSCCommandParser(const String & prefixPattern, const char * const commandNames[], uint32 numCommandNames)
{
   (void) _prefixMatcher.SetPattern(prefixPattern, true, "/", 0xFFFFFFFF);
   if (_commands.EnsureSize(numCommandNames).IsOK())
   {
      for (uint32 i = 0; i < numCommandNames; i++) (void) _commands.Put(OSCCommandName(commandNames[i]), i);
   }
}

OSCCommandParser::~OSCCommandParser()
{
   // empty
}

status_t OSCCommandParser::ParseOSCCommand(const uint8 * data, uint32 numBytes, void * userData)
{
   if ((numBytes < 1) || (data[0] != '/')) return B_ERROR;
   const char * address = reinterpret_cast<const char *>(data);
   if (memchr(address + 1, 0, numBytes - 1) == nullptr) return B_ERROR;

   const char * secondSlash = strchr(address + 1, '/');
   if (secondSlash == nullptr) return B_ERROR;
   if (_prefixMatcher.Match(address) == false) return B_ERROR;

   const uint32 * index = _commands.Get(OSCCommandName(secondSlash + 1));
   if (index == nullptr) return B_ERROR;

   const ListValueSetRef args = ParseOSCArgs(data, numBytes);
   if (!args) return B_ERROR;

   return HandleOSCCommand(String(address + 1, static_cast<uint32>(secondSlash - (address + 1))), *index, args, userData);
}

namespace {

// Reads an argument that holds an int32 byte count and that many bytes;
// (retData) and (retCount) get them, (pos) moves past the padding. Refuses a
// negative count and a count or padding that runs past (end).
bool ReadSizedArg(const uint8 *& pos, const uint8 * end, const uint8 *& retData, uint32 & retCount)
{
   if (end - pos < 4) return false;
   const int32 count = static_cast<int32>(ReadOSCUint32(pos));
   if (count < 0) return false;
   const int64 padded = (static_cast<int64>(count) + 3) & ~static_cast<int64>(3);
   if (padded > (end - pos) - 4) return false;
   retData = pos + 4;
   retCount = static_cast<uint32>(count);
   pos += 4 + padded;
   return true;
}

ListValueSetRef ParseOSCArgsAux(const uint8 * data, uint32 numBytes, uint32 depth)
{
   if (depth > OSC_MAX_VLIST_DEPTH) return ListValueSetRef();

   const char * begin = reinterpret_cast<const char *>(data);
   const char * end   = begin + numBytes;
   const char * tags  = OSCGetPointerAfterEndOfString(begin, end);
   if ((tags == nullptr) || (tags >= end) || (*tags != ',')) return ListValueSetRef();
   const char * argsStart = OSCGetPointerAfterEndOfString(tags, end);
   if (argsStart == nullptr) return ListValueSetRef();

   ListValueSetRef ret;
   if (ret.SetFromBaseRef(GetDefaultValueSetFactory().GetEmptyControlPointValueSet(LIST_VALUE_SET_TYPE_CODE)).IsError()) return ListValueSetRef();
   if (!ret) return ListValueSetRef();
   Queue<ControlPointValue> & values = ret->GetValues();
   if (values.EnsureSize(static_cast<uint32>(strlen(tags + 1))).IsError()) return ListValueSetRef();

   const uint8 * pos = reinterpret_cast<const uint8 *>(argsStart);
   const uint8 * uend = reinterpret_cast<const uint8 *>(end);
   for (const char * tag = tags + 1; *tag != '\0'; tag++)
   {
      ControlPointValue v;
      switch (*tag)
      {
         case 'i': case 'f':
            if (uend - pos < 4) return ListValueSetRef();
            if (*tag == 'i') v.SetValueInt32(static_cast<int32>(ReadOSCUint32(pos)));
                        else v.SetValueFloat(ReadOSCFloat(pos));
            pos += 4;
         break;

         case 'h': case 't':
            if (uend - pos < 8) return ListValueSetRef();
            v.SetValueInt64(static_cast<int64>(ReadOSCUint64(pos)));
            pos += 8;
         break;

         case 'P':
            if (uend - pos < 8) return ListValueSetRef();
            v.SetValuePoint(Point(ReadOSCFloat(pos), ReadOSCFloat(pos + 4)));
            pos += 8;
         break;

         case 'A':
         {
            if (uend - pos < static_cast<ptrdiff_t>(2 * CPA_NUM_TOKENS)) return ListValueSetRef();
            ControlPointAddress a;
            for (uint32 i = 0; i < CPA_NUM_TOKENS; i++) a.SetToken(i, static_cast<int16>(ReadOSCUint16(pos + (2 * i))));
            v.SetValueAddress(a);
            pos += 2 * CPA_NUM_TOKENS;
         }
         break;

         case 's':
         {
            const char * s = reinterpret_cast<const char *>(pos);
            const char * after = OSCGetPointerAfterEndOfString(s, end);
            if (after == nullptr) return ListValueSetRef();
            v.SetValueString(s);
            pos = reinterpret_cast<const uint8 *>(after);
         }
         break;

         case 'T': v.SetValueBool(true);  break;
         case 'F': v.SetValueBool(false); break;
         case 'N': case 'I':              break;   // the empty value

         case 'b':
         {
            const uint8 * bytes;
            uint32 count;
            if (ReadSizedArg(pos, uend, bytes, count) == false) return ListValueSetRef();
            const ByteBufferRef buf = GetByteBufferFromPool(count, bytes);
            if (!buf) return ListValueSetRef();
            v.SetValueBytes(buf);
         }
         break;

         case 'M': case 'C':
         {
            const uint8 * bytes;
            uint32 count;
            if (ReadSizedArg(pos, uend, bytes, count) == false) return ListValueSetRef();
            const MessageRef msg = GetMessageFromPool(bytes, count);
            if (!msg) return ListValueSetRef();
            if (*tag == 'M') v.SetValueMessage(msg);
            else
            {
               Config * config = new (std::nothrow) Config;
               if (config == nullptr)
               {
                  TWARN_OUT_OF_MEMORY;
                  return ListValueSetRef();
               }
               const ConfigRef configRef(config);
               if (config->SetFromArchive(*msg).IsError()) return ListValueSetRef();
               v.SetValueConfig(configRef);
            }
         }
         break;

         case 'V':
         {
            const uint8 * bytes;
            uint32 count;
            if (ReadSizedArg(pos, uend, bytes, count) == false) return ListValueSetRef();
            const ListValueSetRef nested = ParseOSCArgsAux(bytes, count, depth + 1);
            if (!nested) return ListValueSetRef();
            v.SetValueVList(nested);
         }
         break;

         default:
            LogTime(TESSEL_LOG_ERROR, "ParseOSCArgs:  Unknown tag [%c] in OSC command [%s]\n", *tag, String(reinterpret_cast<const char *>(pos), static_cast<uint32>(uend - pos)).Cstr());
         return ListValueSetRef();
      }
      if (values.AddTail(std::move(v)) == nullptr) return ListValueSetRef();
   }
   return ret;
}

} // namespace

ListValueSetRef ParseOSCArgs(const uint8 * data, uint32 numBytes) {return ParseOSCArgsAux(data, numBytes, 0);}

String GetOSCArgTypesString(const ListValueSet & values, uint32 startIndex, bool withComma)
{
   const Queue<ControlPointValue> & q = values.GetValues();
   const uint32 num = (startIndex < q.GetNumItems()) ? (q.GetNumItems() - startIndex) : 0;
   String ret;
   if (ret.EnsureBufferSize(num + 2, false).IsError()) return "<error>";
   if (withComma) ret += ',';
   for (uint32 i = startIndex; i < q.GetNumItems(); i++)
   {
      const ControlPointValue & v = q[i];
      char c;
      switch (v.GetValueType())
      {
         case VALUE_TYPE_UNSET:   c = 'N';                                break;
         case VALUE_TYPE_BOOL:    c = v.GetValueBool(false) ? 'T' : 'F';  break;
         case VALUE_TYPE_FLOAT:   c = 'f';                                break;
         case VALUE_TYPE_INT32:   c = 'i';                                break;
         case VALUE_TYPE_STRING:  c = 's';                                break;
         case VALUE_TYPE_POINT:   c = 'P';                                break;
         case VALUE_TYPE_MESSAGE: c = 'M';                                break;
         case VALUE_TYPE_CONFIG:  c = 'C';                                break;
         case VALUE_TYPE_ADDRESS: c = 'A';                                break;
         case VALUE_TYPE_INT64:   c = 'h';                                break;
         case VALUE_TYPE_VLIST:   c = 'V';                                break;
         case VALUE_TYPE_BYTES:   c = 'b';                                break;
         default:                 c = '?';                                break;
      }
      ret += c;
   }
   return ret;
}

status_t ValidateOSCArgTypes(const char * pattern, const char * actual)
{
   if ((pattern[0] != ',') || (actual[0] != ',')) return B_ERROR;
   pattern++;
   actual++;

   if (HasRegexTokens(pattern))
   {
      StringMatcher matcher;
      if (matcher.SetPattern(String(pattern) + "*", true).IsError()) return B_ERROR;
      return matcher.Match(actual) ? B_NO_ERROR : B_ERROR;
   }

   const size_t n = strlen(pattern);
   return (strncmp(pattern, actual, n) == 0) ? B_NO_ERROR : B_ERROR;
}

} // namespace vexa
