#ifndef VEXA_DB_CONFIG_MODULETYPEINFO_H
#define VEXA_DB_CONFIG_MODULETYPEINFO_H

// The static table of the twelve known module types, and the free functions
// that turn module type codes into texts and back. A type code packs the
// module class into bits 8-15 (7 core processor, 8 zoru dirodo, 9
// playback/record, 10 room-acoustics), marks processing modules with 1 and the
// general-purpose I/O module with 6 in bits 0-7, and gives a zoru dirodo's
// size in bits 24-31.

#include "tessel/util/TesselSupport.h"

namespace tessel {class String;}

namespace vexa {

enum {
   MODULE_TYPE_KCU   = 0x701,      // core processor, the default type everywhere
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

// Row (index) of the table, or null for index 12 and above.
const ModuleTypeInfo * GetModuleTypeInfoByIndex(tessel::uint32 index);

// The first row whose type code equals (typeCode), or null.
const ModuleTypeInfo * GetModuleTypeInfoByType(tessel::uint32 typeCode);

// The type code named by (text): "MISC-a-b-c-d" packs up to four bytes,
// a "brix-" prefix is skipped, and otherwise the first row whose model name,
// then display name, then short name, then abbreviation begins with the text
// (ignoring case) gives the code. 0 when nothing matches or the text is empty.
tessel::uint32 GetModuleTypeFromString(const tessel::String & text);

// 4 for core processors, 1 for zoru dirodos, -1 for every other type.
tessel::int32 GetStandbyUnitIDForModuleType(tessel::uint32 typeCode);

// The module class (bits 8-15 of the type code).
inline tessel::uint32 GetModuleClass(tessel::uint32 typeCode) {return (typeCode >> 8) & 0xFF;}

// Names of the Ethernet PHY roles and error kinds that modules report in
// their "phyerr" status bits (bit 3 x role + kind): "???" beyond the tables.
const char * GetPhyRoleName(tessel::uint32 index);
const char * GetPhyErrorString(tessel::uint32 index);

} // namespace vexa

#endif
