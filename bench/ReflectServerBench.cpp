// Messages through a reflecting server on loopback. The server runs in a
// thread of its own, as in a daemon; the clients are plain gateways driven by
// one multiplexer in the benchmark thread.
//
// BM_ReflectThroughput/N: each of N clients sends a burst of messages per
// iteration and every client receives every message (the server's sessions
// reflect to their own client too, so one client is a meaningful case).
// "delivered" is messages handed to clients per second; "accepted" is
// messages taken in by the server per second.
//
// BM_ReflectPingLatency: one client sends a ping and waits for its echo;
// the median and the 99th percentile of the round trip are reported in
// microseconds.
//
// Both run with the server waiting through select (backend 0) and through
// epoll (backend 2, the default), in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ThreadedBenchServer.h"
#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/reflector/DumbReflectSession.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"

using namespace tessel;

namespace {

const uint64 WAIT_LIMIT = 10 * 1000000ULL;

// Reflecting sessions that also send each message back to their own client.
class SelfReflectFactory : public ReflectSessionFactory
{
public:
   virtual AbstractReflectSessionRef CreateSession(const String &, const IPAddressAndPort &)
   {
      DumbReflectSession * s = new DumbReflectSession;
      s->SetForwardingFlags(DUMB_REFLECT_FLAG_REFLECT_TO_SELF | DUMB_REFLECT_DEFAULT_FLAGS);
      _numMade++;
      return AbstractReflectSessionRef(s);
   }
   std::atomic<uint32> _numMade{0};
};

// The reflecting server and its thread.
class BenchServer : public bench_support::ThreadedBenchServer
{
public:
   explicit BenchServer(uint32 backEnd) : BenchServer(Ref<SelfReflectFactory>(new SelfReflectFactory), backEnd) {/* empty */}

   uint32 GetNumSessionsMade() const {return _factory->_numMade.load();}

private:
   BenchServer(const Ref<SelfReflectFactory> & factory, uint32 backEnd) : ThreadedBenchServer(factory, backEnd), _factory(factory) {/* empty */}

   Ref<SelfReflectFactory> _factory;
};

class CountingReceiver : public AbstractGatewayMessageReceiver
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef &, void *) {_count++;}
   uint64 _count = 0;
};

// One client connection: a non-blocking socket with its own gateway.
struct Client
{
   explicit Client(const ConstSocketRef & sock) : _gateway(new MessageIOGateway)
   {
      _gateway->SetDataIO(DataIORef(new TCPSocketDataIO(sock, false)));
      _fd = GetFileDescriptorOf(sock);
   }
   Ref<MessageIOGateway> _gateway;
   CountingReceiver _receiver;
   int _fd;
};

// Drives every client until each has received (target) messages in total.
bool PumpUntil(std::vector<std::unique_ptr<Client> > & clients, uint64 target)
{
   // A short-lived multiplexer per call, with the same primitive whatever the
   // default is, so that only the server's side differs between builds.
   SocketMultiplexer mux(SOCKET_MULTIPLEXER_BACKEND_SELECT);
   const uint64 deadline = GetRunTime64() + WAIT_LIMIT;
   while(true)
   {
      bool done = true;
      for (auto & c : clients) if (c->_receiver._count < target) {done = false; break;}
      if (done) return true;
      if (GetRunTime64() >= deadline) return false;

      for (auto & c : clients)
      {
         (void) mux.AddReadSocket(c->_fd);
         if (c->_gateway->HasBytesToOutput()) (void) mux.AddWriteSocket(c->_fd);
      }
      if (mux.WaitForEvents(deadline) < 0) return false;
      for (auto & c : clients)
      {
         if ((mux.IsWriteReady(c->_fd)) && (c->_gateway->DoOutput() < 0)) return false;
         if ((mux.IsReadReady(c->_fd)) && (c->_gateway->DoInput(c->_receiver) < 0)) return false;
      }
   }
}

// Connects (n) clients and waits until the server has attached them all.
bool ConnectClients(const BenchServer & server, uint32 n, std::vector<std::unique_ptr<Client> > & clients)
{
   const uint32 before = server.GetNumSessionsMade();
   for (uint32 i = 0; i < n; i++)
   {
      const ConstSocketRef sock = Connect(IPAddressAndPort(loopbackAddressIPv4, server.GetPort()));
      if (!sock) return false;
      (void) SetSocketNaglesAlgorithmEnabled(sock, false);
      clients.emplace_back(new Client(sock));
   }
   // The factory counts the sessions it made for us; wait (bounded) until all exist.
   for (uint32 i = 0; (i < 1000) && (server.GetNumSessionsMade() < before + n); i++) (void) Snooze64(1000);
   return server.GetNumSessionsMade() >= before + n;
}

MessageRef MakePayload()
{
   MessageRef msg = GetMessageFromPool(0x62656E63);   // 'benc'
   (void) msg->AddInt32("seq", 1);
   (void) msg->AddString("text", "a short cue name");
   return msg;
}

} // namespace

static void BM_ReflectThroughput(benchmark::State & state)
{
   const uint32 numClients = static_cast<uint32>(state.range(0));
   const uint32 burst = 10;
   BenchServer server(static_cast<uint32>(state.range(1)));
   std::vector<std::unique_ptr<Client> > clients;
   if (!ConnectClients(server, numClients, clients)) {state.SkipWithError("could not connect the clients"); return;}

   const MessageRef payload = MakePayload();
   uint64 target = 0;
   for (auto _ : state)
   {
      for (auto & c : clients) for (uint32 i = 0; i < burst; i++) (void) c->_gateway->AddOutgoingMessage(payload);
      target += static_cast<uint64>(numClients) * burst;   // each client receives every message
      if (!PumpUntil(clients, target)) {state.SkipWithError("messages did not arrive in time"); return;}
   }

   const double accepted = static_cast<double>(state.iterations()) * numClients * burst;
   state.counters["accepted"] = benchmark::Counter(accepted, benchmark::Counter::kIsRate);
   state.counters["delivered"] = benchmark::Counter(accepted * numClients, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReflectThroughput)->ArgNames({"clients", "backend"})->ArgsProduct({{1, 10, 100}, {SOCKET_MULTIPLEXER_BACKEND_SELECT, SOCKET_MULTIPLEXER_BACKEND_EPOLL}})->UseRealTime()->Unit(benchmark::kMicrosecond);

static void BM_ReflectPingLatency(benchmark::State & state)
{
   BenchServer server(static_cast<uint32>(state.range(0)));
   std::vector<std::unique_ptr<Client> > clients;
   if (!ConnectClients(server, 1, clients)) {state.SkipWithError("could not connect the client"); return;}

   const MessageRef ping = MakePayload();
   std::vector<double> roundTrips;
   uint64 target = 0;
   for (auto _ : state)
   {
      const uint64 start = GetRunTime64();
      (void) clients[0]->_gateway->AddOutgoingMessage(ping);
      if (!PumpUntil(clients, ++target)) {state.SkipWithError("the echo did not arrive in time"); return;}
      roundTrips.push_back(static_cast<double>(GetRunTime64() - start));
   }

   std::sort(roundTrips.begin(), roundTrips.end());
   if (roundTrips.empty()) return;
   state.counters["median_us"] = roundTrips[roundTrips.size() / 2];
   state.counters["p99_us"] = roundTrips[std::min(roundTrips.size() - 1, (roundTrips.size() * 99) / 100)];
}
BENCHMARK(BM_ReflectPingLatency)->ArgNames({"backend"})->Arg(SOCKET_MULTIPLEXER_BACKEND_SELECT)->Arg(SOCKET_MULTIPLEXER_BACKEND_EPOLL)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
