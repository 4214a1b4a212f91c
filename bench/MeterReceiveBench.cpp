// Meter reception: datagrams through the receiver (header check, sequence
// rule, batch parse) into the metering gateway, which decodes the subscribed
// indices and tells a subscriber of changed values. Every packet changes
// every value, so each one costs a full delivery. Reports packets and values
// per second, heap allocations per packet (the steady state must make none),
// and the ratio against a plain loop that decodes the same bytes into an
// array of floats.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <chrono>
#include <vector>

#include "BenchSupport.h"
#include "vexa/controlpoints/UDPMulticastUpdateGateway.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/tests/TestControlPointVocabulary.h"

using namespace tessel;
using namespace vexa;

namespace {

constexpr int16 C = -32700, D = -32650;
constexpr uint32 NUM_VALUES = 512;

class NoSocket : public IMulticastUDPSocketObject {};

class NoSockets : public IMulticastUDPSocketProvider
{
public:
   virtual MulticastUDPSocketObjectRef CreateUDPSocketObject(IUDPPacketReceiver *, const IPAddressAndPort &, uint32, uint8) override {return MulticastUDPSocketObjectRef(new NoSocket);}
};

class Counter : public IControlPointValueSubscriber
{
public:
   explicit Counter(IControlPointValueUpdateGateway * g) : IControlPointValueSubscriber(g, false) {/* empty */}
   virtual void ControlPointValueUpdated(const ControlPointAddress &, const ControlPointValue & v) override {_count++; _sum += v.GetValueFloat(0);}
   uint64 _count = 0;
   float _sum = 0;
};

ByteBufferRef MakePacket(uint8 stream, bool directory, uint8 fill)
{
   std::vector<uint8> p(22, 0);
   p[0] = 'G'; p[1] = 'M'; p[6] = 1; p[7] = stream; p[9] = 1; p[12] = 50;
   auto put16 = [&p](uint16 v) {p.push_back((uint8) v); p.push_back((uint8) (v >> 8));};
   if (directory)
   {
      put16(0x8009); put16(0x8017); put16(0); put16(0); put16(16);
      put16((uint16) C); put16((uint16) D); put16(0); put16(0); put16(NUM_VALUES); p.push_back(1); p.push_back(0); put16(22); put16(50);
   }
   else
   {
      put16((uint16) C); put16((uint16) D); put16(0); put16(0); put16(NUM_VALUES);
      for (uint32 i = 0; i < NUM_VALUES; i++) p.push_back((uint8) (fill + (i % 7)));
   }
   return GetByteBufferFromPool((uint32) p.size(), p.data());
}

void BM_MeterReceive(benchmark::State & state)
{
   vexa_test::TestControlPointVocabulary vocabulary;
   vocabulary.SetNumTokens(C, 3);
   vexa_test::VocabularyGuard guard(&vocabulary);

   NoSockets provider;
   Ref<UDPMulticastUpdateGateway> g(new UDPMulticastUpdateGateway(false, IPAddressAndPort(IPAddress(1, 0xff12000000000000ULL), 30000), 0, provider));
   Counter sub(g.GetObjectPointer());
   std::vector<ControlPointAddress> addrs;
   for (uint32 i = 0; i < NUM_VALUES; i++) addrs.push_back(ControlPointAddress(C, D, (int16) i));
   (void) g->AddMixerSubscription(ListAddressSet(addrs.data(), (uint32) addrs.size()), &sub);

   ReceivedMeterData d;
   d.sender = IPAddressAndPort(IPAddress(1), 9000);
   d.expiryTime = ~((uint64) 0);
   d.data = MakePacket(0, true, 0);
   g->BeginUDPPacketReceivedBatch(); g->MulticastUDPPacketReceived(d); g->EndUDPPacketReceivedBatch(nullptr);

   ByteBufferRef packets[2] = {MakePacket(1, false, 10), MakePacket(1, false, 40)};
   uint16 seq = 0;
   auto sendOne = [&]() {
      ByteBuffer * b = packets[seq & 1].GetObjectPointer();
      seq++;
      b->GetBuffer()[10] = (uint8) seq; b->GetBuffer()[11] = (uint8) (seq >> 8);
      d.data = packets[(seq - 1) & 1];
      d.sequenceNumber = seq;
      g->BeginUDPPacketReceivedBatch();
      g->MulticastUDPPacketReceived(d);
      g->EndUDPPacketReceivedBatch(nullptr);
   };
   for (int i = 0; i < 100; i++) sendOne();   // reach the steady state

   // The plain way: decode the same bytes into an array.
   std::vector<float> plain(NUM_VALUES);
   const auto p0 = std::chrono::steady_clock::now();
   const uint32 plainRounds = 20000;
   for (uint32 r = 0; r < plainRounds; r++)
   {
      const uint8 * v = packets[r & 1]->GetBuffer() + 32;
      for (uint32 i = 0; i < NUM_VALUES; i++) plain[i] = ((float) (v[i] & 0x7F)) - 90.0f;
      benchmark::DoNotOptimize(plain.data());
   }
   const double plainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count() / plainRounds;

   const uint64 allocsBefore = bench_support::GetNumHeapAllocations();
   const uint64 valuesBefore = sub._count;
   uint64 packetsDone = 0;
   const auto t0 = std::chrono::steady_clock::now();
   for (auto _ : state) {sendOne(); packetsDone++;}
   const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
   const uint64 allocs = bench_support::GetNumHeapAllocations() - allocsBefore;

   state.counters["packets_per_s"] = benchmark::Counter((double) packetsDone, benchmark::Counter::kIsRate);
   state.counters["values_per_s"]  = benchmark::Counter((double) (sub._count - valuesBefore), benchmark::Counter::kIsRate);
   state.counters["allocs_per_packet"] = packetsDone ? ((double) allocs / (double) packetsDone) : 0.0;
   state.counters["x_plain"] = ((plainSeconds > 0.0)&&(packetsDone > 0)) ? ((seconds / packetsDone) / plainSeconds) : 0.0;
   benchmark::DoNotOptimize(sub._sum);

   g->UnregisterSubscriber(&sub);
   sub.ClearGateway();
}
BENCHMARK(BM_MeterReceive);

void BM_MeterParseCompressed(benchmark::State & state)
{
   // The parser alone on a compressed full-size packet: the inflation buffer
   // is reused, so only the first parse allocates.
   class Sink : public IUDPPacketChunkTarget
   {
   public:
      virtual void UDPPacketChunkParsed(const UDPChunkInfo & info, const uint8 *) override {_n += info.numBytes;}
      virtual void UDPPacketChunkLocated(const UDPChunkInfo &, const UDPChunkLocation &) override {/* empty */}
      uint64 _n = 0;
   } sink;
   ByteBufferRef plain = MakePacket(1, false, 3);
   std::vector<uint8> z(plain->GetBuffer(), plain->GetBuffer() + 22);
   z[0] = 'Z';
   std::vector<uint8> packed(2048);
   uLongf packedLen = packed.size();
   (void) compress2(packed.data(), &packedLen, plain->GetBuffer() + 22, plain->GetNumBytes() - 22, 3);
   z.insert(z.end(), packed.begin(), packed.begin() + packedLen);

   UDPPacketParser parser;
   (void) parser.ParsePacket(z.data(), (uint32) z.size(), sink, false);
   const uint64 allocsBefore = bench_support::GetNumHeapAllocations();
   uint64 n = 0;
   for (auto _ : state) {(void) parser.ParsePacket(z.data(), (uint32) z.size(), sink, false); n++;}
   state.counters["packets_per_s"] = benchmark::Counter((double) n, benchmark::Counter::kIsRate);
   state.counters["allocs_per_packet"] = n ? ((double) (bench_support::GetNumHeapAllocations() - allocsBefore) / (double) n) : 0.0;
   benchmark::DoNotOptimize(sink._n);
}
BENCHMARK(BM_MeterParseCompressed);

} // anonymous namespace

BENCHMARK_MAIN();
