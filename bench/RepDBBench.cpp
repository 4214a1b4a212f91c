// Transactions per second applied by a replicated database's senior: each
// request is applied by the subclass, stored (plain and compressed), logged,
// trimmed to the byte budget and broadcast to two juniors.

#include <benchmark/benchmark.h>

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
   virtual status_t UpdateJuniorDatabase(const String &, uint32 &, const ConstMessageRef &, uint32, const String &, uint32) override {return B_UNIMPLEMENTED;}
   virtual status_t SetLocalDatabaseFromMessage(const String &, uint32 &, const MessageRef &, bool) override {return B_UNIMPLEMENTED;}
   virtual status_t SaveLocalDatabaseToMessage(const String &, MessageRef &) const override {return B_UNIMPLEMENTED;}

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

} // namespace

BENCHMARK(SeniorUpdates)->Arg(0x456E6330)->Arg(0x456E6333);

BENCHMARK_MAIN();
