// Builds the processing map of the largest rack the module types allow:
// four active core processors (and the standby), each fed by three 24-input
// modules (8 receivers and 72 slots are a processor's limit) and feeding
// three 24-output modules (outputs, aux sends and listens), a four-processor matrix, playback and
// room-acoustics units, general-purpose I/O, 200 buses and 92 aux sends.

#include <benchmark/benchmark.h>

#include "tessel/syslog/SysLog.h"
#include "vexa/db/config/KalvexProcessingMap.h"
#include "vexa/support/ModuleIdentity.h"

using namespace tessel;
using namespace vexa;

namespace {

KalvexModule Module(const String & name, uint32 type, int32 unit, int32 txVLan)
{
   KalvexModule m;
   m.SetName(name);
   m.SetModuleType((int32) type);
   m.SetUnitID(unit);
   m.SetTXVLanID(txVLan);
   return m;
}

void AddPoint(KalvexConfig & c, uint32 type, int32 channel, const String & location, int32 processor, uint8 side = 0)
{
   KalvexIOPoint p;
   p.SetIOType(type);
   p.SetLogicalIndex(channel * 16);
   p.SetChannel(location);
   p.SetProcessingLocation((uint16) (processor << 8));
   p.SetSide(side);
   (void) c.PutIOPoint(p);
}

const KalvexConfig & LargestConfig()
{
   static KalvexConfig c;
   if (c.GetModules().HasItems()) return c;
   SetLocalSystemName("Bench");
   c.SetNumBuses(200);
   for (int32 u = 0; u <= 4; u++) (void) c.PutModule(Module(String("KCU-%1").Arg(u), MODULE_TYPE_KCU, u, 2 + u));
   (void) c.PutModule(Module("KMX", MODULE_TYPE_KMX_4, 0, -1));
   int32 vlan = 20, inputs = 0, outputs = 0, auxes = 0, listens = 0;
   for (int32 proc = 0; proc < 4; proc++)
   {
      for (int32 m = 0; m < 3; m++)
      {
         const String in = String("IN-%1-%2").Arg(proc).Arg(m);
         (void) c.PutModule(Module(in, 0x20202, -1, vlan++));
         for (int32 ch = 1; ch <= 24; ch++) AddPoint(c, 1, inputs++, String("%1.Input-%2").Arg(in).Arg(ch), proc);

         const String out = String("OUT-%1-%2").Arg(proc).Arg(m);
         (void) c.PutModule(Module(out, 0x30303, -1, vlan++));
         for (int32 ch = 1; ch <= 24; ch++)
         {
            const String location = String("%1.Output-%2").Arg(out).Arg(ch);
            if (m < 2) AddPoint(c, 2, outputs++, location, proc);
            else if ((proc == 3)&&(ch > 20)) AddPoint(c, 4, listens++, location, proc);  // the four listen channels
            else AddPoint(c, 3, auxes++, location, proc, (uint8) (ch % 3));
         }
      }
   }
   KalvexModule tl = Module("KTL-0", MODULE_TYPE_KTL, 0, vlan++);
   (void) tl.GetRXVLanIDs().AddTail(20);
   (void) tl.GetRXVLanIDs().AddTail(22);
   (void) c.PutModule(tl);
   KalvexModule ax = Module("KAX-0", MODULE_TYPE_KAX, 0, vlan++);
   (void) ax.GetRXVLanIDs().AddTail(24);
   (void) c.PutModule(ax);
   KalvexModule gp = Module("KGP-0", MODULE_TYPE_KGP, 0, vlan++);
   (void) gp.GetRXVLanIDs().AddTail(2);
   (void) c.PutModule(gp);
   return c;
}

void BM_ProcessingMapOfLargestRack(benchmark::State & state)
{
   SetConsoleLogLevel(TESSEL_LOG_NONE);
   const KalvexConfig & c = LargestConfig();
   const ConfigRef index = c.CreateExternalConfig();
   KalvexProcessingMap map;
   if (map.SetFromConfig(*index.GetObjectPointer(), c, true).IsError()) {state.SkipWithError("the reference rack does not build"); return;}
   for (auto _ : state)
   {
      const status_t ret = map.SetFromConfig(*index.GetObjectPointer(), c, true);
      benchmark::DoNotOptimize(ret);
   }
   state.counters["channels"] = map.GetChannelLocations().GetNumItems();
}
BENCHMARK(BM_ProcessingMapOfLargestRack)->Unit(benchmark::kMicrosecond);

// The same, including the derivation of the index configuration, as validation does it.
void BM_ProcessingMapFromSystemConfig(benchmark::State & state)
{
   SetConsoleLogLevel(TESSEL_LOG_NONE);
   const KalvexConfig & c = LargestConfig();
   KalvexProcessingMap map;
   for (auto _ : state)
   {
      const status_t ret = map.SetFromConfig(c, true);
      benchmark::DoNotOptimize(ret);
   }
}
BENCHMARK(BM_ProcessingMapFromSystemConfig)->Unit(benchmark::kMicrosecond);

} // anonymous namespace

BENCHMARK_MAIN();
