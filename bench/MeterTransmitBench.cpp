// Meter packets sent per second by the transmitter, against sending the same
// bytes with plain sendto() calls (ratio ours/plain, measured in the same
// run), and the heap allocations per packet in the steady state: every
// malloc, calloc and realloc of the process is counted, so the figure holds
// for the whole send path (packet header stamping, optional compression,
// the socket call).
//
// Destinations: the group of each stream on the interface-local scope, as
// the transmitter derives it when no interface has been chosen; a send the
// network refuses still costs the whole path up to the system call.

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/mcast/UDPPacketTransmitter.h"

namespace {
std::atomic<unsigned long long> _numAllocs(0);
}

#if defined(__SANITIZE_ADDRESS__)
# define METER_BENCH_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
# if __has_feature(address_sanitizer)
#  define METER_BENCH_COUNTS_ALLOCATIONS 0
# endif
#endif
#ifndef METER_BENCH_COUNTS_ALLOCATIONS
# define METER_BENCH_COUNTS_ALLOCATIONS 1
#endif

#if METER_BENCH_COUNTS_ALLOCATIONS
// The sanitizers own malloc in their builds; there the count is not taken.
extern "C" void * __libc_malloc(size_t);
extern "C" void * __libc_calloc(size_t, size_t);
extern "C" void * __libc_realloc(void *, size_t);
extern "C" void * malloc(size_t n) {_numAllocs.fetch_add(1, std::memory_order_relaxed); return __libc_malloc(n);}
extern "C" void * calloc(size_t a, size_t b) {_numAllocs.fetch_add(1, std::memory_order_relaxed); return __libc_calloc(a, b);}
extern "C" void * realloc(void * p, size_t n) {_numAllocs.fetch_add(1, std::memory_order_relaxed); return __libc_realloc(p, n);}
#endif

using namespace tessel;
using namespace vexa;

namespace {

constexpr int16 C = -32700, D = -32650;

// One stream of (numPackets) packets of level meters, ticked every time.
void BM_MeterTransmit(benchmark::State & state)
{
   const bool compressed = (state.range(1) != 0);
   UDPPacketTransmitter tx(50000);
   tx.SetCompressionEnabled(compressed);
   tx.SetMulticastTarget(IPAddressAndPort(IPAddress(0x1234, 0xff12000000000000ULL), 31000), 7);
   Queue<MeterDataFillRecord> recs;
   (void) tx.AddMeteringChunk(1, 1, C, D, 0, (uint32) (state.range(0) * 1356), 0, 1, recs, 1);
   (void) tx.FinishedAddingMeteringChunks();
   const Queue<ByteBufferRef> & packets = *tx.GetStreamPackets(1);

   // The plain way: one sendto() per packet to the same group and port.
   const int s = socket(AF_INET6, SOCK_DGRAM, 0);
   struct sockaddr_in6 to = {};
   to.sin6_family = AF_INET6;
   to.sin6_port = htons((uint16_t) (((31000 + 1) % 45536) + 20000));
   inet_pton(AF_INET6, "ff11::1235", &to.sin6_addr);

   uint64 now = 1;
   uint8 level = 0;
   for (int i = 0; i < 10; i++) tx.Tick(now++, 1);   // the steady state: buffers sized, sockets warm

   double oursSeconds = 0.0, plainSeconds = 0.0;
   const unsigned long long allocsBefore = _numAllocs.load();
   uint64 sent = 0;
   for (auto _ : state)
   {
      for (uint32 r = 0; r < recs.GetNumItems(); r++) memset(recs[r].ptr, level, recs[r].numItems);   // fresh values each tick
      level = (uint8) ((level + 1) & 0x7F);
      const auto t0 = std::chrono::steady_clock::now();
      tx.Tick(now++, 1);
      const auto t1 = std::chrono::steady_clock::now();
      for (uint32 i = 0; i < packets.GetNumItems(); i++) benchmark::DoNotOptimize(sendto(s, packets[i]->GetBuffer(), packets[i]->GetNumBytes(), MSG_DONTWAIT, (struct sockaddr *) &to, sizeof(to)));
      const auto t2 = std::chrono::steady_clock::now();
      oursSeconds  += std::chrono::duration<double>(t1 - t0).count();
      plainSeconds += std::chrono::duration<double>(t2 - t1).count();
      sent += packets.GetNumItems();
   }
   const unsigned long long allocs = _numAllocs.load() - allocsBefore;
   close(s);

   state.counters["packets_per_s"] = benchmark::Counter((double) sent, benchmark::Counter::kIsRate);
   state.counters["allocs_per_packet"] = (!METER_BENCH_COUNTS_ALLOCATIONS) ? -1.0 : (sent ? ((double) allocs / (double) sent) : 0.0);
   state.counters["ratio"] = (plainSeconds > 0.0) ? (oursSeconds / plainSeconds) : 0.0;
}
BENCHMARK(BM_MeterTransmit)->Args({1, 0})->Args({8, 0})->Args({8, 1});

} // anonymous namespace

BENCHMARK_MAIN();
