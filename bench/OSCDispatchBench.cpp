// OSC packets parsed and dispatched per second by the receive queue, against
// liblo parsing and dispatching the same packets in the same run.
//
// The address space holds 64 methods "/ch/<n>/gain"; each packet is one
// message with a float argument, addressed literally ("/ch/17/gain", one
// method) or by a pattern ("/ch/1?/gain", ten methods). "Dispatch" hands each
// method the raw argument bytes, as the receive queue does; "DispatchDecode"
// also decodes the arguments into a typed value list in the method, closer to
// what liblo's handlers receive. liblo is loaded at run time; without it the
// ratio counter "x_liblo" (our time per packet over liblo's) reads 0.
// "allocs_per_packet" counts calls of global operator new.

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "vexa/osc/OSCCommandParser.h"
#include "vexa/osc/OSCPacketWriter.h"
#include "vexa/osc/OSCReceiveQueue.h"

using namespace tessel;
using namespace vexa;
using bench_support::GetNumHeapAllocations;

namespace {

typedef std::chrono::steady_clock Clock;

const int NUM_METHODS = 64;

uint64 _calls = 0;

void CountCall(OSCGenericFunction, void *, int32, const void *, const OSCClientKey &, const String &) {_calls++;}

void DecodeCall(OSCGenericFunction, void * context, int32 numArgBytes, const void * args, const OSCClientKey &, const String &)
{
   // The methods get the bytes after the address; put a dummy address in front to decode them.
   std::vector<uint8> & scratch = *static_cast<std::vector<uint8> *>(context);
   scratch.resize(4 + static_cast<size_t>(numArgBytes));
   memcpy(scratch.data() + 4, args, static_cast<size_t>(numArgBytes));
   const ListValueSetRef values = ParseOSCArgs(scratch.data(), static_cast<uint32>(scratch.size()));
   if (values) _calls += values->GetValues().GetNumItems();
}

std::vector<uint8> MakePacket(const char * address)
{
   std::vector<char> area(256);
   OSCbuf b;
   OSC_initBuffer(&b, static_cast<int32>(area.size()), area.data());
   (void) OSC_writeAddressAndTypes(&b, address, ",f");
   (void) OSC_writeFloatArg(&b, 0.5f);
   return std::vector<uint8>(area.data(), area.data() + OSC_packetSize(&b));
}

// The liblo entry points used, loaded at run time.
typedef void (*LoErrorHandler)(int, const char *, const char *);
typedef int (*LoMethodHandler)(const char *, const char *, void **, int, void *, void *);
typedef void * (*LoServerNewFn)(const char *, LoErrorHandler);
typedef void * (*LoServerAddMethodFn)(void *, const char *, const char *, LoMethodHandler, void *);
typedef int (*LoServerDispatchDataFn)(void *, void *, size_t);
typedef void (*LoServerFreeFn)(void *);

void LoIgnoreError(int, const char *, const char *) {/* empty */}
int LoCountCall(const char *, const char *, void **, int argc, void *, void *) {_calls += static_cast<uint64>(argc); return 1;}

class LibloServer
{
public:
   LibloServer() : _lib(dlopen("liblo.so.7", RTLD_NOW | RTLD_LOCAL)), _server(nullptr), _dispatch(nullptr), _free(nullptr)
   {
      if (_lib == nullptr) return;
      const LoServerNewFn serverNew = reinterpret_cast<LoServerNewFn>(dlsym(_lib, "lo_server_new"));
      const LoServerAddMethodFn addMethod = reinterpret_cast<LoServerAddMethodFn>(dlsym(_lib, "lo_server_add_method"));
      _dispatch = reinterpret_cast<LoServerDispatchDataFn>(dlsym(_lib, "lo_server_dispatch_data"));
      _free = reinterpret_cast<LoServerFreeFn>(dlsym(_lib, "lo_server_free"));
      if ((serverNew == nullptr) || (addMethod == nullptr) || (_dispatch == nullptr) || (_free == nullptr)) return;
      _server = serverNew(nullptr, LoIgnoreError);
      if (_server == nullptr) return;
      for (int i = 0; i < NUM_METHODS; i++) (void) addMethod(_server, ("/ch/" + std::to_string(i) + "/gain").c_str(), nullptr, LoCountCall, nullptr);
   }

   ~LibloServer()
   {
      if (_server) _free(_server);
      if (_lib) dlclose(_lib);
   }

   bool IsReady() const {return _server != nullptr;}

   // liblo may change the buffer it is given, so it gets a fresh copy each time.
   void Dispatch(const std::vector<uint8> & packet, std::vector<uint8> & scratch)
   {
      scratch = packet;
      (void) _dispatch(_server, scratch.data(), scratch.size());
   }

   // Nanoseconds per packet over a run of about 50 ms; 0 without liblo.
   double NanosPerPacket(const std::vector<uint8> & packet)
   {
      if (IsReady() == false) return 0.0;
      std::vector<uint8> scratch;
      uint64 count = 0;
      const Clock::time_point start = Clock::now();
      Clock::time_point now;
      do
      {
         for (int i = 0; i < 256; i++) Dispatch(packet, scratch);
         count += 256;
         now = Clock::now();
      }
      while (now - start < std::chrono::milliseconds(50));
      return std::chrono::duration<double, std::nano>(now - start).count() / static_cast<double>(count);
   }

private:
   void * _lib;
   void * _server;
   LoServerDispatchDataFn _dispatch;
   LoServerFreeFn _free;
};

void RunOurs(benchmark::State & state, const char * address, OSCMethodCallback callback)
{
   std::vector<uint8> scratch;
   OSCContainer container;
   for (int i = 0; i < NUM_METHODS; i++) (void) container.AddMethod(OSCMethodRef(new OSCMethod(callback, &scratch, ("ch/" + std::to_string(i) + "/gain").c_str(), "")));
   OSCReceiveState * rs = AllocateOSCReceiveState();
   const std::vector<uint8> bytes = MakePacket(address);
   OSCPacketBufferRef packet = OSCAllocPacketBuffer(0);
   (void) packet->SetData(bytes.data(), static_cast<uint32>(bytes.size()));

   LibloServer liblo;
   const double libloNanos = liblo.NanosPerPacket(bytes);

   OSCAcceptPacket(rs, container, packet);   // warm the pools
   _calls = 0;
   const uint64 allocsBefore = GetNumHeapAllocations();
   const Clock::time_point start = Clock::now();
   for (auto _ : state) OSCAcceptPacket(rs, container, packet);
   const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
   const double iterations = static_cast<double>(state.iterations());

   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
   state.counters["calls_per_packet"] = static_cast<double>(_calls) / iterations;
   state.counters["allocs_per_packet"] = static_cast<double>(GetNumHeapAllocations() - allocsBefore) / iterations;
   state.counters["x_liblo"] = (libloNanos > 0.0) ? ((elapsed / iterations) / libloNanos) : 0.0;
   FreeOSCReceiveState(rs);
}

void RunLiblo(benchmark::State & state, const char * address)
{
   LibloServer liblo;
   if (liblo.IsReady() == false) {state.SkipWithError("liblo (liblo7) is not installed"); return;}
   const std::vector<uint8> bytes = MakePacket(address);
   std::vector<uint8> scratch;
   _calls = 0;
   for (auto _ : state) liblo.Dispatch(bytes, scratch);
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
   state.counters["calls_per_packet"] = static_cast<double>(_calls) / static_cast<double>(state.iterations());
}

const char * const LITERAL = "/ch/17/gain";
const char * const WILDCARD = "/ch/1?/gain";

} // namespace

static void BM_OSCDispatchLiteral(benchmark::State & state)        {RunOurs(state, LITERAL, CountCall);}
static void BM_OSCDispatchWildcard(benchmark::State & state)       {RunOurs(state, WILDCARD, CountCall);}
static void BM_OSCDispatchDecodeLiteral(benchmark::State & state)  {RunOurs(state, LITERAL, DecodeCall);}
static void BM_OSCDispatchDecodeWildcard(benchmark::State & state) {RunOurs(state, WILDCARD, DecodeCall);}
static void BM_LibloDispatchLiteral(benchmark::State & state)      {RunLiblo(state, LITERAL);}
static void BM_LibloDispatchWildcard(benchmark::State & state)     {RunLiblo(state, WILDCARD);}

BENCHMARK(BM_OSCDispatchLiteral);
BENCHMARK(BM_OSCDispatchWildcard);
BENCHMARK(BM_OSCDispatchDecodeLiteral);
BENCHMARK(BM_OSCDispatchDecodeWildcard);
BENCHMARK(BM_LibloDispatchLiteral);
BENCHMARK(BM_LibloDispatchWildcard);

BENCHMARK_MAIN();
