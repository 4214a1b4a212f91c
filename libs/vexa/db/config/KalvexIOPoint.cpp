#include "vexa/db/config/KalvexIOPoint.h"

#include <string.h>
#include <strings.h>

#include "tessel/util/HashFunctions.h"
#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/config/KalvexAVBChannel.h"

namespace vexa {

using namespace tessel;

static const char * const KALVEX_IO_POINT_KEY_DATA     = "gio_d";
static const char * const KALVEX_IO_POINT_KEY_LOCATION = "gio_pl";
static const char * const KALVEX_IO_POINT_KEY_CHANNEL  = "gio_s";

static const char * const _longTypes[]  = {"", "Input", "Output", "Aux", "Listen"};
static const char * const _shortTypes[] = {"", "In", "Out", "Aux", "Listen"};

KalvexIOPoint :: KalvexIOPoint()
   : _ioType(KALVEX_IO_TYPE_NONE)
   , _logicalIndex(-1)
   , _side(0)
   , _processingLocation(0xFFFF)
{
   // empty
}

status_t KalvexIOPoint :: SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;
   if ((archive.AddInt32(KALVEX_IO_POINT_KEY_DATA, (int32) ((_ioType << 4) | (_side & 0x0F))).IsError())
     ||(archive.AddInt32(KALVEX_IO_POINT_KEY_DATA, _logicalIndex).IsError())) return B_ERROR;
   if ((_processingLocation != 0xFFFF)&&(archive.AddInt16(KALVEX_IO_POINT_KEY_LOCATION, (int16) _processingLocation).IsError())) return B_ERROR;
   return archive.AddString(KALVEX_IO_POINT_KEY_CHANNEL, _channel).IsError() ? B_ERROR : B_NO_ERROR;
}

status_t KalvexIOPoint :: SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   const uint32 typeAndSide = (uint32) FindRecordInt32(archive, KALVEX_IO_POINT_KEY_DATA, 0, 0);
   _ioType             = typeAndSide >> 4;
   _side               = (uint8) (typeAndSide & 0x0F);
   _logicalIndex       = FindRecordInt32(archive, KALVEX_IO_POINT_KEY_DATA, -1, 1);
   _channel            = FindRecordString(archive, KALVEX_IO_POINT_KEY_CHANNEL);
   _processingLocation = (uint16) FindRecordInt16(archive, KALVEX_IO_POINT_KEY_LOCATION, (int16) 0xFFFF);
   return B_NO_ERROR;
}

uint32 KalvexIOPoint :: CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + CalculateHashCode(_channel.Cstr(), _channel.Length(), 0) + _ioType + (uint32) _logicalIndex;
}

bool KalvexIOPoint :: IsEqualTo(const VexaDBObject & rhs) const
{
   const KalvexIOPoint * p = dynamic_cast<const KalvexIOPoint *>(&rhs);
   return (p)&&(VexaDBObject::IsEqualTo(rhs))&&(_channel == p->_channel)&&(_ioType == p->_ioType)&&(_side == p->_side)
       &&(_logicalIndex == p->_logicalIndex)&&(_processingLocation == p->_processingLocation);
}

String KalvexIOPoint :: ToString() const
{
   String ret = FormatRecordText("%1 %2: [%3] ProcLocation=[%4] DefaultLabel=[%5]",
      {GetIOTypeString(_ioType, _side, false), GetLogicalIndexString(_logicalIndex), SanitizeBrackets(_channel),
       ProcessingLocationToString(0, _processingLocation), SanitizeBrackets(GetName())});
   if (GetComment().HasChars()) ret += FormatRecordText(" [%1]", {SanitizeBrackets(GetComment())});
   const String permissions = GetPermissionsString();
   if (permissions.HasChars()) ret += FormatRecordText(" (%1)", {permissions});
   return ret;
}

String KalvexIOPoint :: ToReportString() const
{
   return VexaDBObject::ToReportString()
        + FormatRecordText("Channel:\t%1\n", {_channel})
        + FormatRecordText("Type:\t%1\n", {GetIOTypeString(_ioType, _side, false)})
        + FormatRecordText("Index:\t%1\n", {GetLogicalIndexString(_logicalIndex)})
        + FormatRecordText("Processor:\t%1\n", {ProcessingLocationToString(0, _processingLocation)});
}

String KalvexIOPoint :: GetLikeness() const
{
   return GetName() + "/" + _channel + "/" + GetIOTypeString(_ioType, _side, true) + "/" + ProcessingLocationToString(0, _processingLocation) + "/" + GetTypeAndLogicalIndexKey();
}

String KalvexIOPoint :: GetEffectiveModuleName() const
{
   String system, module;
   uint32 category, index;
   if (ParseCanonicalAVBChannelName(_channel, system, module, category, index).IsError()) return String();
   return system.HasChars() ? (system + "." + module) : module;
}

String KalvexIOPoint :: GetSuggestedDefaultLabel() const
{
   String system, module("Unknown");
   uint32 category = 0, index = 0;
   (void) ParseCanonicalAVBChannelName(_channel, system, module, category, index);  // a failed parse keeps what it left
   return GetSuggestedDefaultLabel(module, category, index);
}

String KalvexIOPoint :: GetTypeAndLogicalIndexKey() const
{
   return UnsignedText((_ioType << 20) | (uint32) _logicalIndex);
}

ControlPointAddress KalvexIOPoint :: GetControlPointAddressBase() const
{
   static const uint16 categoryTokens[] = {0x800A, 0x800B, 0x800C, 0x802A};  // Input, Output, Aux, Listen
   if ((_ioType < 1)||(_ioType > 4)) return ControlPointAddress();
   return ControlPointAddress((int16) categoryTokens[_ioType - 1], (int16) (_logicalIndex / 16));
}

String KalvexIOPoint :: GetIOTypeString(uint32 ioType, uint8 side, bool abbreviated)
{
   if (ioType > 4) return "???";
   String ret = abbreviated ? _shortTypes[ioType] : _longTypes[ioType];
   if (ioType == KALVEX_IO_TYPE_AUX)
   {
      static const char * const longSides[]  = {"-Mono", "-Left", "-Right"};
      static const char * const shortSides[] = {"-M", "-L", "-R"};
      ret += (side <= 2) ? (abbreviated ? shortSides[side] : longSides[side]) : (abbreviated ? "-?" : "-???");
   }
   return ret;
}

uint32 KalvexIOPoint :: GetIOTypeFromString(const String & text, uint8 & side)
{
   const int32 dash = text.IndexOf('-');
   const String part = (dash < 0) ? text : text.Substring(0, dash);

   int32 found = -1;
   for (uint32 pass = 0; (pass < 2)&&(found <= 0); pass++)
   {
      found = -1;
      for (uint32 t = 0; t <= 4; t++)
      {
         const String name = GetIOTypeString(t, 0, pass == 1);
         if ((part.Length() <= name.Length())&&(strncasecmp(part.Cstr(), name.Cstr(), part.Length()) == 0)) {found = (int32) t; break;}
      }
   }
   side = 0;
   if (found < 0) return KALVEX_IO_TYPE_NONE;
   if (found == KALVEX_IO_TYPE_AUX)
   {
      const int32 lastDash = text.LastIndexOf('-');
      const char c = text.Cstr()[(lastDash < 0) ? 0 : (lastDash + 1)];
      side = ((c == 'L')||(c == 'l')) ? 1 : (((c == 'R')||(c == 'r')) ? 2 : 0);
   }
   return (uint32) found;
}

String KalvexIOPoint :: GetLogicalIndexString(int32 logicalIndex)
{
   if (logicalIndex < 0) return String();
   String ret = SignedText((logicalIndex / 16) + 1);
   if ((logicalIndex % 16) != 0) ret += (char) ('a' + (logicalIndex % 16));
   return ret;
}

int32 KalvexIOPoint :: GetLogicalIndexFromString(const String & text)
{
   if (text.IsEmpty()) return -1;
   uint32 value = 0;
   for (const char * p = text.Cstr(); (*p >= '0')&&(*p <= '9')&&(value <= 576); p++) value = (value * 10) + (uint32)(*p - '0');
   value = (value < 1) ? 1 : ((value > 576) ? 576 : value);
   int32 sub = 0;
   for (const char * p = text.Cstr(); *p; p++)
   {
      if ((*p >= 'a')&&(*p <= 'p')) {sub = *p - 'a'; break;}
      if ((*p >= 'A')&&(*p <= 'P')) {sub = *p - 'A'; break;}
   }
   return (int32) ((value - 1) * 16) + sub;
}

String KalvexIOPoint :: ProcessingLocationToString(uint32 /*unused*/, uint16 location)
{
   return (location == 0xFFFF) ? String() : UnsignedText((uint32) (location >> 8) + 1);
}

uint16 KalvexIOPoint :: ProcessingLocationFromString(const String & text)
{
   const char * p = text.Cstr();
   while ((*p)&&((*p < '0')||(*p > '9'))) p++;
   if (*p == '\0') return 0xFFFF;
   uint32 n = 0;
   for (; (*p >= '0')&&(*p <= '9')&&(n <= 256); p++) n = (n * 10) + (uint32)(*p - '0');
   // Only processors 1 to 256 fit in the high byte: a larger number must not wrap onto another processor.
   return ((n < 1)||(n > 256)) ? 0xFFFF : (uint16) ((n - 1) << 8);
}

uint32 KalvexIOPoint :: GetIOCategoryForIOType(uint32 ioType)
{
   return (ioType == 0) ? KALVEX_IO_CATEGORY_NONE : ((ioType == 1) ? KALVEX_IO_CATEGORY_INPUT : KALVEX_IO_CATEGORY_OUTPUT);
}

String KalvexIOPoint :: GetIOCategoryString(uint32 category)
{
   switch(category)
   {
      case KALVEX_IO_CATEGORY_NONE:   return "None";
      case KALVEX_IO_CATEGORY_INPUT:  return "Input";
      case KALVEX_IO_CATEGORY_OUTPUT: return "Output";
      default:                        return "Unknown";
   }
}

uint32 KalvexIOPoint :: GetIOCategoryFromString(const String & text)
{
   const String s = text.ToLowerCase();
   if (s == "none")   return KALVEX_IO_CATEGORY_NONE;
   if (s == "input")  return KALVEX_IO_CATEGORY_INPUT;
   if (s == "output") return KALVEX_IO_CATEGORY_OUTPUT;
   return KALVEX_IO_CATEGORY_UNKNOWN;
}

String KalvexIOPoint :: GetSuggestedDefaultLabel(const String & moduleName, uint32 category, uint32 index)
{
   String name = moduleName;
   (void) name.Replace("-", "");
   name = name.Substring(0, 4).Trim();
   return name + ((category == KALVEX_IO_CATEGORY_INPUT) ? "-i" : "-o") + UnsignedText((uint64) index + 1);
}

status_t GetStandardIOTypeAndSide(uint32 kind, uint32 & ioType, uint8 & side)
{
   static const uint8 kinds[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {4, 0}};
   if (kind >= 7) return B_ERROR;
   ioType = kinds[kind][0];
   side   = kinds[kind][1];
   return B_NO_ERROR;
}

} // namespace vexa
