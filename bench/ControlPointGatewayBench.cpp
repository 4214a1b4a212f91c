// The fader road on the client: a widget's set through a complete gateway
// (cache, fan-out to the other widgets, coalescing, vxt4 message) onto a TCP
// loopback link and out of the far end's message decoder, with 1,000
// addresses subscribed. Each case runs the plain way of doing the same work
// in the same run: the set packed straight into a vxt4 command and sent on an
// identical link, without cache or fan-out. "x_plain" is the gateway's time
// over the plain time (1.0: no overhead); "allocs_per_set" and
// "plain_allocs_per_set" count heap allocations per set of the two paths.

#include <benchmark/benchmark.h>

#include <chrono>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "vexa/controlpoints/CompleteControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/MixerMessageCodes.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/util/ControlPointSetAlgebra.h"
#include "BenchSupport.h"

using namespace tessel;
using namespace vexa;

namespace {

typedef std::chrono::steady_clock Clock;

constexpr uint32 NUM_ADDRESSES = 1000;

ControlPointAddress AddressOf(uint32 i) {return ControlPointAddress(-32680, static_cast<int16>(i));}

class CountingReceiver : public AbstractGatewayMessageReceiver
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef &, void *) override {_count++;}
   uint64 _count = 0;
};

// One direction of a loopback link: a message writer and, at the far end, a reader.
class Link
{
public:
   bool Open()
   {
      uint16 port = 0;
      const ConstSocketRef listener = CreateAcceptingSocket(0, 5, &port, loopbackAddressIPv4);
      if (!listener) return false;
      const ConstSocketRef a = Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, nullptr, true, 5000000);
      const ConstSocketRef b = Accept(listener);
      if ((!a)||(!b)) return false;
      (void) SetSocketNaglesAlgorithmEnabled(a, false);
      _tx.SetDataIO(DataIORef(new TCPSocketDataIO(a, false)));
      _rx.SetDataIO(DataIORef(new TCPSocketDataIO(b, false)));
      return true;
   }

   status_t Send(const MessageRef & msg)
   {
      if (_tx.AddOutgoingMessage(msg).IsError()) return B_ERROR;
      while(_tx.HasBytesToOutput()) if (_tx.DoOutput() < 0) return B_ERROR;
      return B_NO_ERROR;
   }

   bool IsOutputEmpty() const {return !_tx.HasBytesToOutput();}

   // Waits until the far end has decoded (count) messages in all.
   bool WaitForMessages(uint64 count)
   {
      const int fd = GetFileDescriptorOf(_rx.GetDataIO()->GetReadSelectSocket());
      while(_got._count < count)
      {
         SocketMultiplexer sm;
         (void) sm.AddReadSocket(fd);
         if (sm.WaitForEvents(GetRunTime64() + 5000000) <= 0) return false;
         if (_rx.DoInput(_got) < 0) return false;
      }
      return true;
   }

   uint64 Received() const {return _got._count;}

private:
   MessageIOGateway _tx, _rx;
   CountingReceiver _got;
};

class LinkTransmitter : public INetworkTransmitter
{
public:
   explicit LinkTransmitter(Link & link) : _link(link) {/* empty */}
   virtual status_t SendMessageToNetwork(const MessageRef & msg, void *) override {return _link.Send(msg);}
   virtual bool IsOutputQueueEmpty(void *) const override {return _link.IsOutputEmpty();}
   virtual String GenerateUndoKeyForSet(uint32, const IControlPointAddressSet *, const IControlPointValueSet *, const IControlPointAddressSet *, const String &) override {return String();}
private:
   Link & _link;
};

class Widget : public IControlPointValueSubscriber
{
public:
   explicit Widget(IControlPointValueUpdateGateway * g) : IControlPointValueSubscriber(g, false) {/* empty */}
   virtual void ControlPointValueUpdated(const ControlPointAddress &, const ControlPointValue &) override {_updates++;}
   uint64 _updates = 0;
};

// Everything one case needs: a complete gateway on one link with 1,000
// addresses subscribed by a display widget, and a second link for the plain way.
struct Road
{
   Road() : transmitter(link), gateway(nullptr, nullptr, &transmitter, nullptr, 0xFFFFFFFF), display(&gateway), fader(&gateway) {/* empty */}

   bool Open()
   {
      if ((!link.Open())||(!plain.Open())) return false;
      gateway.ConnectedToNetwork(nullptr);
      ListAddressSet all;
      for (uint32 i = 0; i < NUM_ADDRESSES; i++) (void) all.GetAddresses().AddTail(AddressOf(i));
      if (gateway.AddMixerSubscription(all, &display).IsError()) return false;
      return link.WaitForMessages(link.Received() + 2);   // the subscription and the fake-time query
   }

   Link link, plain;
   LinkTransmitter transmitter;
   CompleteControlPointValueUpdateGateway gateway;
   Widget display, fader;
};

void BM_SetToWireLatency(benchmark::State & state)
{
   CompleteSetupSystem css;
   {
      Road road;
      if (!road.Open()) {state.SkipWithError("could not open the links"); return;}

      double gatewaySeconds = 0.0, plainSeconds = 0.0;
      uint64 allocs = 0, plainAllocs = 0, sets = 0;
      uint32 i = 0;
      for (auto _ : state)
      {
         const SingleAddressSet address(AddressOf(i % NUM_ADDRESSES));
         ControlPointValue level;
         level.SetValueFloat(static_cast<float>(i % 101) / 100.0f);
         const SingleValueSet value(level);
         i++;

         const uint64 a0 = bench_support::GetNumHeapAllocations();
         const Clock::time_point t0 = Clock::now();
         if (road.gateway.SetControlPointValues(address, value, &road.fader, 0).IsError()) {state.SkipWithError("set failed"); return;}
         road.gateway.GeneratePendingData();
         if (!road.link.WaitForMessages(road.link.Received() + 1)) {state.SkipWithError("nothing arrived"); return;}
         const Clock::time_point t1 = Clock::now();
         allocs += bench_support::GetNumHeapAllocations() - a0;
         sets++;

         const uint64 p0 = bench_support::GetNumHeapAllocations();
         {
            const MessageRef cmd = MakeSetsCommand(VXT_SET_VALUES, &address, &value, 0);
            if ((cmd.GetObjectPointer() == nullptr)||(road.plain.Send(cmd).IsError())||(!road.plain.WaitForMessages(road.plain.Received() + 1))) {state.SkipWithError("plain send failed"); return;}
         }
         const Clock::time_point t2 = Clock::now();
         plainAllocs += bench_support::GetNumHeapAllocations() - p0;

         const double g = std::chrono::duration<double>(t1 - t0).count();
         gatewaySeconds += g;
         plainSeconds += std::chrono::duration<double>(t2 - t1).count();
         state.SetIterationTime(g);
      }
      state.counters["x_plain"] = (plainSeconds > 0.0) ? (gatewaySeconds / plainSeconds) : 0.0;
      state.counters["allocs_per_set"] = sets ? static_cast<double>(allocs) / static_cast<double>(sets) : 0.0;
      state.counters["plain_allocs_per_set"] = sets ? static_cast<double>(plainAllocs) / static_cast<double>(sets) : 0.0;
      state.counters["display_updates"] = static_cast<double>(road.display._updates);
      road.gateway.GatewayShutdown();
   }
}

// A console sweep: 16 faders move together, each set coalesced with the
// others until the link is asked for its pending data once per round of 16.
// The plain way sends every set as its own command.
void BM_SetsPerSecond(benchmark::State & state)
{
   CompleteSetupSystem css;
   {
      Road road;
      if (!road.Open()) {state.SkipWithError("could not open the links"); return;}

      constexpr uint32 FADERS = 16, ROUNDS = 64;
      double gatewaySeconds = 0.0, plainSeconds = 0.0;
      uint32 step = 0;
      for (auto _ : state)
      {
         const Clock::time_point t0 = Clock::now();
         for (uint32 r = 0; r < ROUNDS; r++)
         {
            for (uint32 f = 0; f < FADERS; f++)
            {
               ControlPointValue level;
               level.SetValueFloat(static_cast<float>((step + f) % 101) / 100.0f);
               if (road.gateway.SetControlPointValues(SingleAddressSet(AddressOf(f * 7)), SingleValueSet(level), &road.fader, 0).IsError()) {state.SkipWithError("set failed"); return;}
            }
            step++;
            road.gateway.GeneratePendingData();
         }
         if (!road.link.WaitForMessages(road.link.Received() + ROUNDS)) {state.SkipWithError("nothing arrived"); return;}
         const Clock::time_point t1 = Clock::now();

         for (uint32 r = 0; r < ROUNDS; r++)
         {
            for (uint32 f = 0; f < FADERS; f++)
            {
               ControlPointValue level;
               level.SetValueFloat(static_cast<float>((step + f) % 101) / 100.0f);
               const SingleAddressSet address(AddressOf(f * 7));
               const SingleValueSet value(level);
               const MessageRef cmd = MakeSetsCommand(VXT_SET_VALUES, &address, &value, 0);
               if ((cmd.GetObjectPointer() == nullptr)||(road.plain.Send(cmd).IsError())) {state.SkipWithError("plain send failed"); return;}
            }
         }
         if (!road.plain.WaitForMessages(road.plain.Received() + ROUNDS * FADERS)) {state.SkipWithError("plain: nothing arrived"); return;}
         const Clock::time_point t2 = Clock::now();

         const double g = std::chrono::duration<double>(t1 - t0).count();
         gatewaySeconds += g;
         plainSeconds += std::chrono::duration<double>(t2 - t1).count();
         state.SetIterationTime(g);
      }
      state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ROUNDS * FADERS);
      state.counters["x_plain"] = (plainSeconds > 0.0) ? (gatewaySeconds / plainSeconds) : 0.0;
      road.gateway.GatewayShutdown();
   }
}

} // namespace

BENCHMARK(BM_SetToWireLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetsPerSecond)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
