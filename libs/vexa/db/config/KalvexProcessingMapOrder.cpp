#include "vexa/db/config/KalvexProcessingMapOrder.h"

#include <string.h>

#include "vexa/db/config/KalvexAVBChannel.h"

namespace vexa {

using namespace tessel;

static int Sign(int v) {return (v < 0) ? -1 : ((v > 0) ? 1 : 0);}

int CompareIOPointsByAVBChannel(const KalvexIOPoint * a, const KalvexIOPoint * b, const KalvexConfig & config)
{
   String sysA, modA, sysB, modB;
   uint32 catA, catB, chanA, chanB;
   if (ParseCanonicalAVBChannelName(a->GetChannel(), sysA, modA, catA, chanA).IsError()) return 0;
   if (ParseCanonicalAVBChannelName(b->GetChannel(), sysB, modB, catB, chanB).IsError()) return 0;

   const KalvexModule * mA = config.GetModuleBySystemNameAndModuleName(sysA, modA);
   const KalvexModule * mB = config.GetModuleBySystemNameAndModuleName(sysB, modB);
   const bool procA = (mA)&&((mA->GetModuleType() & 0xFF) == 1);
   const bool procB = (mB)&&((mB->GetModuleType() & 0xFF) == 1);
   if (procA != procB) return procA ? -1 : 1;

   const int bySystem = Sign(strcmp(sysA.Cstr(), sysB.Cstr()));  // strcmp compares the bytes as unsigned values
   if (bySystem != 0) return bySystem;
   const int byModule = Sign(strcmp(modA.Cstr(), modB.Cstr()));
   if (byModule != 0) return byModule;
   return (chanA < chanB) ? -1 : ((chanA > chanB) ? 1 : 0);
}

int CompareIOPointsByProcessorAndAVBChannel(const KalvexIOPoint * a, const KalvexIOPoint * b, const KalvexConfig & config)
{
   if ((a == nullptr)||(b == nullptr)) return (a == b) ? 0 : (a ? -1 : 1);
   const uint32 procA = a->GetProcessingLocation() >> 8, procB = b->GetProcessingLocation() >> 8;
   if (procA != procB) return (procA < procB) ? -1 : 1;
   return CompareIOPointsByAVBChannel(a, b, config);
}

} // namespace vexa
