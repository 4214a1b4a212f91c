#ifndef VEXA_DB_CONFIG_MODULETYPES_H
#define VEXA_DB_CONFIG_MODULETYPES_H

// The twelve known module types and the texts of type codes and module modes.
//
// A module type code holds one card type per byte, least significant first:
// bytes 0-2 are the card types in slots 1-3 and byte 3 is a variant byte (the
// zoru dirodo types use 1 and 2). Byte 1 names the class of the processing
// modules (7 core processor, 8 zoru dirodo, 9 playback/record, 10 room
// acoustics), whose byte 0 is 1. Codes without a table row are printed and
// parsed in the form "MISC-b0-b1-b2-b3".

#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace vexa {

enum {
   MODULE_TYPE_KCU   = 0x701,      // core processor, the default type everywhere
   MODULE_TYPE_KTL   = 0x901,      // playback/record
   MODULE_TYPE_KAX   = 0xA01,      // room acoustics
   MODULE_TYPE_KGP   = 0x6,        // general-purpose I/O
   MODULE_TYPE_KMX_2 = 0x1000801,
   MODULE_TYPE_KMX_4 = 0x2000801,
};

// One row of the module-type table.
struct ModuleTypeInfo
{
   tessel::uint32 typeCode;
   const char * displayName;
   const char * modelName;
   const char * shortName;
   const char * abbreviation;
   const char * description;
};

// The row at (index), or null from index 12 on: callers enumerate the types
// by increasing the index until null.
const ModuleTypeInfo * GetModuleTypeInfoByIndex(tessel::uint32 index);

// The first row of (typeCode), or null.
const ModuleTypeInfo * GetModuleTypeInfoByType(tessel::uint32 typeCode);

// "" for 0; for a known type its abbreviation when (abbreviated), otherwise
// its model name (its short name when conditional feature 9712 is switched
// off); "MISC-b0-b1-b2-b3" for any other code.
tessel::String GetModuleTypeString(tessel::uint32 typeCode, bool abbreviated);

// The type code named by (text): the "MISC-" form, "brix-" followed by a
// name, or the beginning (ignoring case) of a model name, display name, short
// name or abbreviation, tried in that order over the whole table. 0 when none.
tessel::uint32 GetModuleTypeFromString(const tessel::String & text);

// The mode's name for the type: "Single"/"Multi" for the core processor,
// "Normal" (zoru dirodo-2) or "None" for mode 1 of the others; "???" otherwise.
tessel::String GetModuleModeString(tessel::uint32 typeCode, tessel::uint32 mode);

// The mode code of (text) for the type; 0 when the type has no such mode.
tessel::uint32 GetModuleModeFromString(tessel::uint32 typeCode, const tessel::String & text);

// Ports of one card of (cardType) on side (portType) (1 input, 2 output).
tessel::uint32 GetModuleNumIOPortsForCardType(tessel::uint8 cardType, tessel::uint32 portType);

// AVB capability bits of one card of (cardType) on side (portType).
tessel::uint32 GetAVBCapabilityBitsForCardType(tessel::uint8 cardType, tessel::uint32 portType);

// Ports of a whole module of (typeCode) on side (portType): the sum over the
// cards in slots 1 to 3.
tessel::uint32 GetModuleTypeNumIOPorts(tessel::uint32 typeCode, tessel::uint32 portType);

// 4 for core processors, 1 for zoru dirodos, -1 for every other type.
tessel::int32 GetStandbyUnitIDForModuleType(tessel::uint32 typeCode);

// The module class (byte 1 of the type code).
inline tessel::uint32 GetModuleClass(tessel::uint32 typeCode) {return (typeCode >> 8) & 0xFF;}

// Names of the Ethernet PHY roles and error kinds that modules report in
// their "phyerr" status bits (bit 3 x role + kind): "???" beyond the tables.
const char * GetPhyRoleName(tessel::uint32 index);
const char * GetPhyErrorString(tessel::uint32 index);

// ---- Unit IDs

// False for an external module name (one holding a dot); otherwise true for
// the processing classes 7 to 10 and the general-purpose I/O type.
bool ModuleSupportsUnitID(tessel::uint32 typeCode, const tessel::String & moduleName);

// "PROC-1", "PROC-X" (the standby unit), "MTRX-X"...; empty for external
// modules, types without unit IDs or a table row, and negative unit IDs.
tessel::String GetModuleUnitIDString(tessel::uint32 typeCode, const tessel::String & moduleName, tessel::int32 unitID);

// The unit ID a typed text names: the standby ID for "x" or "...-x" where
// the type has one; else the trailing number minus 1 (at most 99); -1 for
// an external module or a text without a usable trailing number.
tessel::int32 ParseModuleUnitIDString(tessel::uint32 typeCode, const tessel::String & moduleName, const tessel::String & text);

// ---- Card ports, VLAN IDs and module-network port locations

// True when (moduleName) names a module of another system (it holds a dot).
bool IsExternalModuleName(const tessel::String & moduleName);

// Where channel (index) of side (portType) lies on the module's cards:
// (cardSlot) 0 to 2 and (portInSlot). "Error" (both outputs 0) when the
// index lies beyond the module's ports of that side.
tessel::status_t GetModulePortLocation(tessel::uint32 moduleType, tessel::uint32 portType, tessel::uint32 index, tessel::uint32 & cardSlot, tessel::uint32 & portInSlot);

// Always false: no module type has floating hot spares.
bool ModuleSupportsFloatingHotSpares(tessel::uint32 moduleType);

// True for every type but the core matrices (class 8).
bool ModuleTypeCommunicatesOverAVB(tessel::uint32 moduleType);

// True for the processing classes (card type 1 in slot 1); for the others
// only while conditional feature 10311 is switched off (read on every call).
bool ModuleTypeCommunicatesOverIP(tessel::uint32 moduleType);

// True when the module's receive VLANs are set by hand: external modules,
// general-purpose I/O, playback/record and room acoustics.
bool ModuleTypeUsesExplicitRXVLanIDs(tessel::uint32 moduleType, const tessel::String & moduleName);

// A typed TX VLAN ID: -1 unless the text starts with a digit, else its
// leading number clamped to 2 to 255.
tessel::int32 ParseModuleTXVLanIDString(const tessel::String & text);

// The ID's decimal text; empty for IDs outside 2 to 255 when (blankIfInvalid).
tessel::String GetModuleTXVLanIDString(tessel::int32 id, bool blankIfInvalid);

// The IDs of a list typed with commas or blanks: 0 stays 0, 1 becomes 2,
// 255 and more become 255; tokens not starting with a digit are skipped.
tessel::Queue<tessel::int32> ParseModuleRXVLanIDsString(const tessel::String & text);

// The IDs joined by ","; with (blankIfInvalid) IDs that are neither 0 nor 2
// to 255 are left out.
tessel::String GetModuleRXVLanIDsString(const tessel::Queue<tessel::int32> & ids, bool blankIfInvalid);

// A typed port location ("b4"): high byte the letter's index, low byte the
// port number minus 1 (port clamped to 256); 0xFFFF for none.
tessel::uint16 ParseModuleAVBPortLocationString(const tessel::String & text);

// "b4" for 0x0103; empty for 0xFFFF.
tessel::String GetModuleAVBPortLocationString(tessel::uint16 location);

} // namespace vexa

#endif
