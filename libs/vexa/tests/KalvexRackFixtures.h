#ifndef VEXA_TESTS_KALVEXRACKFIXTURES_H
#define VEXA_TESTS_KALVEXRACKFIXTURES_H

// Module records for the configuration, processing-map and AVB tests.

#include <initializer_list>

#include "vexa/db/config/KalvexModule.h"

inline vexa::KalvexModule MakeRackModule(const char * name, tessel::uint32 type, tessel::int32 unit = -1, tessel::int32 txVLan = -1, std::initializer_list<tessel::int32> rx = {})
{
   vexa::KalvexModule m;
   m.SetName(name);
   m.SetModuleType((tessel::int32) type);
   m.SetUnitID(unit);
   m.SetTXVLanID(txVLan);
   for (tessel::int32 id : rx) (void) m.GetRXVLanIDs().AddTail(id);
   return m;
}

#endif
