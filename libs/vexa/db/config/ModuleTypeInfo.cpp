#include "vexa/db/config/ModuleTypeInfo.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "tessel/util/String.h"
#include "tessel/util/StringTokenizer.h"

using namespace tessel;

namespace vexa {

static const ModuleTypeInfo _moduleTypes[] = {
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
static const uint32 NUM_MODULE_TYPES = sizeof(_moduleTypes) / sizeof(_moduleTypes[0]);

const ModuleTypeInfo * GetModuleTypeInfoByIndex(uint32 index)
{
   return (index < NUM_MODULE_TYPES) ? &_moduleTypes[index] : nullptr;
}

const ModuleTypeInfo * GetModuleTypeInfoByType(uint32 typeCode)
{
   for (uint32 i = 0; i < NUM_MODULE_TYPES; i++) if (_moduleTypes[i].typeCode == typeCode) return &_moduleTypes[i];
   return nullptr;
}

uint32 GetModuleTypeFromString(const String & text)
{
   if (strncasecmp(text.Cstr(), "MISC-", 5) == 0)
   {
      uint32 code = 0;
      uint32 byteIndex = 0;
      StringTokenizer tok(text.Cstr()+5, "--");  // every "-" separates, so "MISC-1--3" leaves byte 1 at 0
      const char * next;
      while ((byteIndex < 4) && ((next = tok.GetNextToken()) != nullptr)) code |= (((uint32) atol(next)) & 0xFF) << (8 * byteIndex++);
      return code;
   }
   if (strncasecmp(text.Cstr(), "brix-", 5) == 0) return GetModuleTypeFromString(text.Substring(5));
   if (text.IsEmpty()) return 0;

   for (uint32 pass = 0; pass < 4; pass++)
   {
      for (uint32 i = 0; i < NUM_MODULE_TYPES; i++)
      {
         const ModuleTypeInfo & row = _moduleTypes[i];
         const char * name = (pass == 0) ? row.modelName : (pass == 1) ? row.displayName : (pass == 2) ? row.shortName : row.abbreviation;
         if ((text.Length() <= strlen(name)) && (strncasecmp(name, text.Cstr(), text.Length()) == 0)) return row.typeCode;
      }
   }
   return 0;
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
   return (index < 7) ? names[index] : "???";
}

const char * GetPhyErrorString(uint32 index)
{
   static const char * const texts[] = {"Invalid Ethernet Speed/Duplex", "Invalid Ethernet Link", "Ethernet Receive Error"};
   return (index < 3) ? texts[index] : "???";
}

} // namespace vexa
