// Transactions per second applied by a replicated database's senior (each
// request applied by the subclass, stored plain or compressed, logged,
// trimmed to the byte budget and broadcast to two juniors) and by a junior
// (each broadcast taken into the log and applied with its checksum checks),
// and the time a junior 10,000 transactions behind needs to catch up, by
// resends or by a complete copy. The junior figures carry "ratio": the time
// against applying the same 10,000 changes straight to a hash table.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/repdb/RepDBPeer.h"
#include "vexa/tests/RepDBTestTransport.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

// Content: int32 values by key; the checksum is the sum of key * value.
class BenchPeer : public RepDBPeer
{
public:
   explicit BenchPeer(IDBNetworkInterface & t) : RepDBPeer("kbenchd", t, true) {/* empty */}

   virtual status_t AboutToAttachToSystem() override {return B_NO_ERROR;}
   virtual uint32 CalculateChecksum(const String &) const override
   {
      uint32 sum = 0;
      for (auto i = _values.GetIterator(); i.HasData(); i++) sum += (uint32) (i.GetKey() * i.GetValue());
      return sum;
   }
   virtual void PrintDatabase(const String &, const String &) const override {}
   virtual void ResetLocalDatabase(const String &, uint32 & retChecksum) override {_values.Clear(); retChecksum = 0;}
   virtual status_t UpdateSeniorDatabase(const String &, uint32 & checksum, const MessageRef & request, MessageRef & retDo, MessageRef & retUndo, uint32, const String &, uint32, String &) override
   {
      int32 key, value;
      if ((request->FindInt32("k", 0, key).IsError()) || (request->FindInt32("v", 0, value).IsError())) return B_BAD_DATA;
      const int32 old = _values.GetWithDefault(key);
      (void) retDo->AddInt32("k", key);
      (void) retDo->AddInt32("v", value);
      (void) retUndo->AddInt32("k", key);
      (void) retUndo->AddInt32("v", old);
      checksum += (uint32) (key * value) - (uint32) (key * old);
      return _values.Put(key, value);
   }
   virtual status_t UpdateJuniorDatabase(const String &, uint32 & checksum, const ConstMessageRef & m, uint32, const String &, uint32) override {return Apply(checksum, *m);}
   virtual status_t SetLocalDatabaseFromMessage(const String &, uint32 & retChecksum, const MessageRef & m, bool) override
   {
      _values.Clear();
      retChecksum = 0;
      int32 k, v;
      for (uint32 i = 0; (m->FindInt32("k", i, k).IsOK()) && (m->FindInt32("v", i, v).IsOK()); i++) {(void) _values.Put(k, v); retChecksum += (uint32) (k * v);}
      return B_NO_ERROR;
   }
   virtual status_t SaveLocalDatabaseToMessage(const String &, MessageRef & m) const override
   {
      for (auto i = _values.GetIterator(); i.HasData(); i++) {(void) m->AddInt32("k", i.GetKey()); (void) m->AddInt32("v", i.GetValue());}
      return B_NO_ERROR;
   }

   status_t Apply(uint32 & checksum, const Message & m)
   {
      int32 key, value;
      if ((m.FindInt32("k", 0, key).IsError()) || (m.FindInt32("v", 0, value).IsError())) return B_BAD_DATA;
      checksum += (uint32) (key * value) - (uint32) (key * _values.GetWithDefault(key));
      return _values.Put(key, value);
   }

   Hashtable<int32, int32> _values;
};

void SeniorUpdates(benchmark::State & state)
{
   RepDBTestHub hub;
   RepDBTestTransport t1(hub, 100, "m100", "h"), t2(hub, 200, "m200", "h"), t3(hub, 300, "m300", "h");
   hub.Add(&t1); hub.Add(&t2); hub.Add(&t3);
   SetTestIdentity(100, "m100");
   BenchPeer senior(t1);
   t1._peer = &senior;
   (void) senior.PutDatabase("", 1048576, (uint32) state.range(0));
   for (uint32 id : {100u, 200u, 300u}) senior.PeerOnlineStatusChanged(id, true, "m", 0, 0x801);
   (void) senior.AttachToSystemCompleted();
   RepDBPeer::Database & db = *senior.GetDatabase("");

   MessageRef payload = GetMessageFromPool(1);
   (void) payload->AddInt32("k", 0);
   (void) payload->AddInt32("v", 0);
   int32 i = 0;
   for (auto _ : state)
   {
      (void) payload->ReplaceInt32(false, "k", 0, i % 1000);
      (void) payload->ReplaceInt32(false, "v", 0, i++);
      if (db.HandleSeniorInjectionRequest(payload, String(), String(), 200, (uint32) i, 0).IsError()) state.SkipWithError("update failed");
      if (hub._queue.size() > 1000) hub._queue.clear();   // the juniors' side is not measured here
   }
   state.counters["tx/s"] = benchmark::Counter((double) state.iterations(), benchmark::Counter::kIsRate);
}

const int JUNIOR_BEHIND = 10000;

// A senior with JUNIOR_BEHIND transactions in its log and a junior that saw
// none of them.
struct CatchUp
{
   CatchUp() : t1(hub, 100, "m100", "h"), t2(hub, 200, "m200", "h")
   {
      hub.Add(&t1);
      hub.Add(&t2);
      SetTestIdentity(100, "m100");
      senior.reset(new BenchPeer(t1));
      t1._peer = senior.get();
      (void) senior->PutDatabase("", 64 * 1024 * 1024, REPDB_ENCODING_PLAIN);
      senior->PeerOnlineStatusChanged(100, true, "m100", 0, 0x801);
      (void) senior->AttachToSystemCompleted();
      MessageRef payload = GetMessageFromPool(1);
      (void) payload->AddInt32("k", 0);
      (void) payload->AddInt32("v", 0);
      RepDBPeer::Database & db = *senior->GetDatabase("");
      for (int32 i = 0; i < JUNIOR_BEHIND; i++)
      {
         (void) payload->ReplaceInt32(false, "k", 0, i % 1000);
         (void) payload->ReplaceInt32(false, "v", 0, i);
         (void) db.HandleSeniorInjectionRequest(payload, String(), String(), 100, (uint32) i, 0);
         MessageRef doMsg = GetMessageFromPool(1);
         (void) doMsg->AddInt32("k", i % 1000);
         (void) doMsg->AddInt32("v", i);
         plainChanges.push_back(doMsg);
      }
      for (const RepDBTestHub::Packet & p : hub._queue) if (p.msg->what == REPDB_COMMAND_UPDATE_BROADCAST) broadcasts.push_back(p.msg);
      hub._queue.clear();
   }

   // A fresh junior that knows peer 100 as its senior; peer 100 learns of it.
   void NewJunior()
   {
      junior.reset();
      t2._peer = nullptr;
      SetTestIdentity(200, "m200");
      junior.reset(new BenchPeer(t2));
      t2._peer = junior.get();
      (void) junior->PutDatabase("", 64 * 1024 * 1024, REPDB_ENCODING_PLAIN);
      for (uint32 id : {100u, 200u}) junior->PeerOnlineStatusChanged(id, true, "m", 0, 0x801);
      senior->PeerOnlineStatusChanged(200, true, "m200", 0, 0x801);
      (void) junior->AttachToSystemCompleted();
   }

   // Pulses both until the junior has the senior's state.
   void Settle()
   {
      uint64 now = GetRunTime64();
      for (int round = 0; (round < 1000) && (junior->GetCurrentDatabaseStateID("") != (uint64) JUNIOR_BEHIND); round++)
      {
         now += 250000;
         senior->Pulse(PulseNode::PulseArgs(now, now));
         junior->Pulse(PulseNode::PulseArgs(now, now));
         hub.Pump();
      }
   }

   double PlainSeconds()
   {
      const auto t0 = std::chrono::steady_clock::now();
      Hashtable<int32, int32> plain;
      for (const MessageRef & m : plainChanges)
      {
         int32 k, v;
         if ((m->FindInt32("k", 0, k).IsOK()) && (m->FindInt32("v", 0, v).IsOK())) (void) plain.Put(k, v);
      }
      benchmark::DoNotOptimize(plain.GetNumItems());
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
   }

   RepDBTestHub hub;
   RepDBTestTransport t1, t2;
   std::unique_ptr<BenchPeer> senior, junior;
   std::vector<MessageRef> broadcasts, plainChanges;
};

// Runs (work) on a fresh junior in each iteration and reports "ratio": its
// time against the plain application of the same changes. (work) returns
// false when the junior did not reach the senior's state.
template <class Work> void TimeJunior(benchmark::State & state, CatchUp & c, Work work)
{
   double ours = 0.0, plain = 0.0;
   for (auto _ : state)
   {
      state.PauseTiming();
      c.NewJunior();
      state.ResumeTiming();
      const auto t0 = std::chrono::steady_clock::now();
      const bool reached = work();
      ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (!reached) state.SkipWithError("the junior did not reach the senior's state");
      state.PauseTiming();
      plain += c.PlainSeconds();
      c.hub._queue.clear();
      state.ResumeTiming();
   }
   state.counters["ratio"] = (plain > 0.0) ? (ours / plain) : 0.0;
}

// The junior's steady state: each broadcast arrives in order and is applied.
void JuniorApplies(benchmark::State & state)
{
   CatchUp c;
   TimeJunior(state, c, [&c]() {
      for (const MessageRef & m : c.broadcasts) c.junior->MessageReceivedFromPeer(100, m);
      return c.junior->GetCurrentDatabaseStateID("") == (uint64) JUNIOR_BEHIND;
   });
   state.counters["tx/s"] = benchmark::Counter((double) state.iterations() * JUNIOR_BEHIND, benchmark::Counter::kIsRate);
}

// A junior JUNIOR_BEHIND transactions behind learns the senior's state from
// one state broadcast and catches up: by resends (range 0) or by a complete
// copy (range 1). The time per iteration is the catch-up time.
void JuniorCatchUp(benchmark::State & state)
{
   CatchUp c;
   const bool fullCopy = (state.range(0) == 1);
   TimeJunior(state, c, [&c, fullCopy]() {
      if (fullCopy) (void) c.junior->ForceResyncToSeniorPeer("");
      c.Settle();
      return c.junior->GetCurrentDatabaseStateID("") == (uint64) JUNIOR_BEHIND;
   });
}

} // namespace

BENCHMARK(SeniorUpdates)->Arg(0x456E6330)->Arg(0x456E6333);
BENCHMARK(JuniorApplies)->Unit(benchmark::kMillisecond);
BENCHMARK(JuniorCatchUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
