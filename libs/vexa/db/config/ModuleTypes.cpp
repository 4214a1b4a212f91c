#include <string.h>
#include <strings.h>

#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/settings/DebugFlags.h"

namespace vexa {

using namespace tessel;

namespace {

const ModuleTypeInfo _moduleTypes[] = {
   {0x701,     "Processor",           "KCU",     "Processor", "Proc",  "Kalvex Core Processor"},
   {0x1000801, "Zoru Dirodo-2",       "KMX-2",   "Matrix2",   "Mtrx",  "Kalvex Zoru Dirodo (for two KCUs)"},
   {0x2000801, "Zoru Dirodo-4",       "KMX-4",   "Matrix4",   "Mtrx",  "Kalvex Zoru Dirodo (for four KCUs)"},
   {0x901,     "Tapeloft",            "KTL",     "Tapeloft",  "TLRX",  "Tapeloft Recording and Playback"},
   {0x20202,   "Analog 24in",         "KIN-24",  "24In",      "Ana",   "24 Analog Inputs"},
   {0x30303,   "Analog 24out",        "KOUT-24", "24Out",     "Ana",   "24 Analog Outputs"},
   {0x30202,   "Analog 16in 8out",    "KIO-168", "16In8Out",  "Ana",   "16 Analog Inputs, 8 Analog Outputs"},
   {0x30302,   "Analog 8in 16out",    "KIO-816", "8In16Out",  "Ana",   "8 Analog Inputs, 16 Analog Outputs"},
   {0x40404,   "CobraNet 24in 24out", "KMIO-24", "CobraNet",  "CNet",  "24 CobraNet Inputs and Outputs"},
   {0x50505,   "AES 24in 24out",      "KDIG-24", "AES",       "AES",   "24 AES3 Inputs and Outputs"},
   {0x6,       "GPIO",                "KGP",     "GPIO",      "GPIO",  "General Purpose Input and Output"},
   {0xA01,     "Aurex",               "KAX",     "Aurex",     "Aurex", "Nimbral Aurex Processor"},
};

// Per card type: input ports, output ports, capability bits of each side.
struct CardInfo {uint32 inputs, outputs, inputBits, outputBits;};
const CardInfo _cards[] = {
   {0, 0, 0, 0},          // 0 empty slot
   {0, 0, 0, 0},          // 1 processor-class slot 1
   {8, 0, 0x0D, 0},       // 2 analog input card
   {0, 8, 0, 0x06},       // 3 analog output card
   {8, 8, 0x41, 0x42},    // 4 CobraNet card
   {8, 8, 0x81, 0x82},    // 5 AES3 card
   {0, 0, 0, 0},          // 6 general-purpose I/O
   {0, 0, 0, 0},          // 7 core processor
   {0, 0, 0, 0},          // 8 zoru dirodo
   {72, 0, 0x11, 0x12},   // 9 playback/record
   {16, 0, 0x21, 0x22},   // 10 room acoustics
};

bool UseModelNames()
{
   static const ConditionalFeature _modelNames(9712, true, ~((uint64)0));
   return _modelNames.IsEnabled();
}

// True when (text) is no longer than (name) and equals its beginning, ignoring case.
bool IsPrefixIgnoringCase(const String & text, const char * name)
{
   return (text.Length() <= strlen(name))&&(strncasecmp(text.Cstr(), name, text.Length()) == 0);
}

// The decimal number made by the digits at (text), saturated at 2^32 so a
// long run of digits cannot overflow; (end) is left after the last digit.
uint64 ReadDecimal(const char * text, const char ** end = nullptr)
{
   uint64 v = 0;
   while ((*text >= '0')&&(*text <= '9'))
   {
      if (v < 0x100000000ULL) v = (v * 10) + (uint64)(*text - '0');
      text++;
   }
   if (end) *end = text;
   return (v > 0x100000000ULL) ? 0x100000000ULL : v;
}

bool IsDigit(char c) {return (c >= '0')&&(c <= '9');}

} // anonymous namespace

const ModuleTypeInfo * GetModuleTypeInfoByIndex(uint32 index)
{
   return (index < TARRAYITEMS(_moduleTypes)) ? &_moduleTypes[index] : nullptr;
}

const ModuleTypeInfo * GetModuleTypeInfoByType(uint32 typeCode)
{
   for (const ModuleTypeInfo & info : _moduleTypes) if (info.typeCode == typeCode) return &info;
   return nullptr;
}

String GetModuleTypeString(uint32 typeCode, bool abbreviated)
{
   if (typeCode == 0) return String();
   const ModuleTypeInfo * info = GetModuleTypeInfoByType(typeCode);
   if (info) return abbreviated ? info->abbreviation : (UseModelNames() ? info->modelName : info->shortName);
   return String("MISC-%1-%2-%3-%4").Arg(typeCode & 0xFF).Arg((typeCode >> 8) & 0xFF).Arg((typeCode >> 16) & 0xFF).Arg((typeCode >> 24) & 0xFF);
}

uint32 GetModuleTypeFromString(const String & text)
{
   if (strncasecmp(text.Cstr(), "MISC-", 5) == 0)
   {
      uint32 code = 0;
      StringTokenizer tok(text.Cstr() + 5, "--");
      const char * t;
      for (uint32 i = 0; (i < 4)&&((t = tok.GetNextToken()) != nullptr); i++) code |= (((uint32) Atoull(t)) & 0xFF) << (8 * i);
      return code;
   }
   if (strncasecmp(text.Cstr(), "brix-", 5) == 0) return GetModuleTypeFromString(text.Substring(5));
   if (text.IsEmpty()) return 0;

   for (uint32 pass = 0; pass < 4; pass++)
   {
      for (const ModuleTypeInfo & info : _moduleTypes)
      {
         const char * name = (pass == 0) ? info.modelName : (pass == 1) ? info.displayName : (pass == 2) ? info.shortName : info.abbreviation;
         if (IsPrefixIgnoringCase(text, name)) return info.typeCode;
      }
   }
   return 0;
}

String GetModuleModeString(uint32 typeCode, uint32 mode)
{
   if (typeCode == 0x701) return (mode == 1) ? "Single" : ((mode == 2) ? "Multi" : "???");
   if (mode == 1) return (typeCode == 0x1000801) ? "Normal" : "None";
   return "???";
}

uint32 GetModuleModeFromString(uint32 typeCode, const String & text)
{
   if ((text.IsEmpty())||(strcasecmp(text.Cstr(), "None") == 0)) return 1;
   if ((typeCode == 0x1000801)&&(strncasecmp(text.Cstr(), "Normal", 6) == 0)) return 1;
   if (typeCode == 0x701)
   {
      if (strncasecmp(text.Cstr(), "Multi", 5) == 0) return 2;
      if (strncasecmp(text.Cstr(), "Single", 6) == 0) return 1;
   }
   return 0;
}

uint32 GetModuleNumIOPortsForCardType(uint8 cardType, uint32 portType)
{
   if (cardType >= TARRAYITEMS(_cards)) return 0;
   return (portType == 1) ? _cards[cardType].inputs : ((portType == 2) ? _cards[cardType].outputs : 0);
}

uint32 GetAVBCapabilityBitsForCardType(uint8 cardType, uint32 portType)
{
   if (cardType >= TARRAYITEMS(_cards)) return 0;
   return (portType == 1) ? _cards[cardType].inputBits : ((portType == 2) ? _cards[cardType].outputBits : 0);
}

uint32 GetModuleTypeNumIOPorts(uint32 typeCode, uint32 portType)
{
   uint32 sum = 0;
   for (uint32 slot = 0; slot < 3; slot++) sum += GetModuleNumIOPortsForCardType((uint8) ((typeCode >> (8 * slot)) & 0xFF), portType);
   return sum;
}

int32 GetStandbyUnitIDForModuleType(uint32 typeCode)
{
   switch(GetModuleClass(typeCode))
   {
      case 7:  return 4;
      case 8:  return 1;
      default: return -1;
   }
}

const char * GetPhyRoleName(uint32 index)
{
   static const char * const names[] = {"AVB 1", "AVB 2", "Matrix A", "Matrix B", "Matrix C", "Matrix D", "Matrix Backup"};
   return (index < TARRAYITEMS(names)) ? names[index] : "???";
}

const char * GetPhyErrorString(uint32 index)
{
   static const char * const texts[] = {"Invalid Ethernet Speed/Duplex", "Invalid Ethernet Link", "Ethernet Receive Error"};
   return (index < TARRAYITEMS(texts)) ? texts[index] : "???";
}

bool IsExternalModuleName(const String & moduleName)
{
   return moduleName.IndexOf('.') >= 0;
}

bool ModuleSupportsUnitID(uint32 typeCode, const String & moduleName)
{
   if (IsExternalModuleName(moduleName)) return false;
   const uint32 cls = GetModuleClass(typeCode);
   return ((cls >= 7)&&(cls <= 10))||((typeCode & 0xFF) == 6);
}

String GetModuleUnitIDString(uint32 typeCode, const String & moduleName, int32 unitID)
{
   const uint32 cls = GetModuleClass(typeCode);
   if ((IsExternalModuleName(moduleName))||(unitID < 0)||(((typeCode & 0xFF) != 6)&&((cls < 7)||(cls > 10)))) return String();
   const ModuleTypeInfo * info = GetModuleTypeInfoByType(typeCode);
   if (info == nullptr) return String();
   const String prefix = String(info->abbreviation).ToUpperCase();
   return (unitID == GetStandbyUnitIDForModuleType(typeCode)) ? (prefix + "-X") : String("%1-%2").Arg(prefix).Arg(unitID + 1);
}

int32 ParseModuleUnitIDString(uint32 typeCode, const String & moduleName, const String & text)
{
   if (IsExternalModuleName(moduleName)) return -1;
   const int32 standby = GetStandbyUnitIDForModuleType(typeCode);
   if ((standby >= 0)&&((text.EndsWithIgnoreCase("-x"))||(strcasecmp(text.Cstr(), "x") == 0))) return standby;

   uint32 start = text.Length();
   while ((start > 0)&&(IsDigit(text.Cstr()[start - 1]))) start--;
   if (start == text.Length()) return -1;
   const uint64 n = ReadDecimal(text.Cstr() + start);
   if (n == 0) return -1;
   return (n >= 100) ? 99 : (int32)(n - 1);
}

status_t GetModulePortLocation(uint32 moduleType, uint32 portType, uint32 index, uint32 & cardSlot, uint32 & portInSlot)
{
   cardSlot = portInSlot = 0;
   for (uint32 slot = 0; slot < 3; slot++)
   {
      const uint32 n = GetModuleNumIOPortsForCardType((uint8) ((moduleType >> (8 * slot)) & 0xFF), portType);
      if (index < n)
      {
         cardSlot   = slot;
         portInSlot = index;
         return B_NO_ERROR;
      }
      index -= n;
   }
   return B_ERROR;
}

bool ModuleSupportsFloatingHotSpares(uint32 /*moduleType*/)
{
   return false;
}

bool ModuleTypeCommunicatesOverAVB(uint32 moduleType)
{
   return GetModuleClass(moduleType) != 8;
}

bool ModuleTypeCommunicatesOverIP(uint32 moduleType)
{
   if ((moduleType & 0xFF) == 1) return true;
   const ConditionalFeature avbOnly(10311, true, ~((uint64)0));  // built on each call: a changed switch file counts at once
   return !avbOnly.IsEnabled();
}

bool ModuleTypeUsesExplicitRXVLanIDs(uint32 moduleType, const String & moduleName)
{
   if (IsExternalModuleName(moduleName)) return true;
   const uint32 card1 = moduleType & 0xFF;
   const uint32 cls   = GetModuleClass(moduleType);
   return (card1 == 6)||((card1 == 1)&&((cls == 9)||(cls == 10)));
}

int32 ParseModuleTXVLanIDString(const String & text)
{
   if (!IsDigit(text.Cstr()[0])) return -1;  // also the empty text
   const uint64 v = ReadDecimal(text.Cstr());
   return (v < 2) ? 2 : ((v > 255) ? 255 : (int32) v);
}

String GetModuleTXVLanIDString(int32 id, bool blankIfInvalid)
{
   if (((id < 2)||(id > 255))&&(blankIfInvalid)) return String();
   return String("%1").Arg(id);
}

Queue<int32> ParseModuleRXVLanIDsString(const String & text)
{
   Queue<int32> ret;
   StringTokenizer tok(text.Cstr(), ", \t\r\n");
   const char * t;
   while ((t = tok.GetNextToken()) != nullptr)
   {
      if (!IsDigit(*t)) continue;
      const uint64 v = ReadDecimal(t);
      (void) ret.AddTail((v == 0) ? 0 : ((v == 1) ? 2 : ((v >= 255) ? 255 : (int32) v)));
   }
   return ret;
}

String GetModuleRXVLanIDsString(const Queue<int32> & ids, bool blankIfInvalid)
{
   String ret;
   for (uint32 i = 0; i < ids.GetNumItems(); i++)
   {
      const int32 id = ids[i];
      if ((blankIfInvalid)&&(id != 0)&&((id < 2)||(id > 255))) continue;
      if (ret.HasChars()) ret += ',';
      ret += String("%1").Arg(id);
   }
   return ret;
}

uint16 ParseModuleAVBPortLocationString(const String & text)
{
   if (text.IsEmpty()) return 0xFFFF;
   int32 letter = -1;
   const char * digits = nullptr;
   for (const char * p = text.Cstr(); *p; p++)
   {
      if ((letter < 0)&&(*p >= 'a')&&(*p <= 'z')) letter = *p - 'a';
      if ((letter < 0)&&(*p >= 'A')&&(*p <= 'Z')) letter = *p - 'A';
      if ((digits == nullptr)&&(IsDigit(*p))) digits = p;
   }
   if (digits == nullptr) return (letter < 0) ? 0xFFFF : (uint16) (letter << 8);
   const uint64 port = ReadDecimal(digits);
   if (port == 0) return 0xFFFF;
   return (uint16) ((((letter < 0) ? 0 : letter) << 8) | (((port > 256) ? 256 : port) - 1));
}

String GetModuleAVBPortLocationString(uint16 location)
{
   if (location == 0xFFFF) return String();
   const uint32 high = location >> 8;
   const char letter = (high <= 25) ? (char)('a' + high) : ((high <= 30) ? 'z' : 'a');
   return String("%1%2").Arg(letter).Arg((uint32) (location & 0xFF) + 1);
}

} // namespace vexa
