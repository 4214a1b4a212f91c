#include <string.h>
#include <strings.h>

#include "tessel/util/MiscUtilityFunctions.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/settings/DebugFlags.h"

namespace vexa {

using namespace tessel;

namespace {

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

} // anonymous namespace

String GetModuleTypeString(uint32 typeCode, bool abbreviated)
{
   if (typeCode == 0) return String();
   const ModuleTypeInfo * info = GetModuleTypeInfoByType(typeCode);
   if (info) return abbreviated ? info->abbreviation : (UseModelNames() ? info->modelName : info->shortName);
   return String("MISC-%1-%2-%3-%4").Arg(typeCode & 0xFF).Arg((typeCode >> 8) & 0xFF).Arg((typeCode >> 16) & 0xFF).Arg((typeCode >> 24) & 0xFF);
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

} // namespace vexa
