// One event-loop pass: register every session's socket, wait (here nothing is
// pending, so the wait returns at once), ask each socket whether it is ready.
// Compares the back ends as the number of sockets grows; the epoll back end
// pays two epoll_ctl() calls per socket per pass, select and poll none.
#include <benchmark/benchmark.h>

#include <vector>

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"

using namespace tessel;

static void BM_MultiplexerPass(benchmark::State & state)
{
   const uint32 backEnd = static_cast<uint32>(state.range(0));
   const int numPairs = static_cast<int>(state.range(1));

   std::vector<ConstSocketRef> sockets;
   for (int i = 0; i < numPairs; i++)
   {
      ConstSocketRef a, b;
      if (CreateConnectedSocketPair(a, b, false).IsError()) {state.SkipWithError("socket pair"); return;}
      sockets.push_back(a);
      sockets.push_back(b);
   }

   SocketMultiplexer m(backEnd);
   for (auto _ : state)
   {
      for (size_t i = 0; i < sockets.size(); i += 2) (void) m.AddReadSocket(GetFileDescriptorOf(sockets[i]));
      benchmark::DoNotOptimize(m.WaitForEvents(0));
      int numReady = 0;
      for (size_t i = 0; i < sockets.size(); i += 2) numReady += m.IsReadReady(GetFileDescriptorOf(sockets[i])) ? 1 : 0;
      benchmark::DoNotOptimize(numReady);
   }
   state.SetItemsProcessed(state.iterations() * numPairs);
}
BENCHMARK(BM_MultiplexerPass)->ArgsProduct({{SOCKET_MULTIPLEXER_BACKEND_SELECT, SOCKET_MULTIPLEXER_BACKEND_POLL, SOCKET_MULTIPLEXER_BACKEND_EPOLL}, {1, 16, 200}});

BENCHMARK_MAIN();
