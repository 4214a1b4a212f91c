// One event-loop pass as the loop makes it: register every session's socket
// for reading, wait (one busy session has a byte pending, so the wait returns
// at once), ask each socket whether it is ready. Idle sessions: 10, 200 and
// 2,000, plus the busy one; the three back ends in the same run.
//
// The select back end cannot hold descriptors past 1023, so it skips the
// 2,000-session case (its refusal is the point of that row). The baseline
// BM_RawEpollWait is epoll_wait() alone on a kernel set built once: the
// floor of what any pass can cost.
#include <benchmark/benchmark.h>

#include <sys/epoll.h>
#include <unistd.h>

#include <vector>

#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"

using namespace tessel;

namespace {

// (numIdle) quiet sockets and one with a byte always pending.
struct Sessions
{
   bool Make(int numIdle)
   {
      for (int i = 0; i <= numIdle; i++)
      {
         ConstSocketRef a, b;
         if (CreateConnectedSocketPair(a, b, false).IsError()) return false;
         _watched.push_back(a);
         _peers.push_back(b);
      }
      return SendData(_peers.back(), "x", 1, false) == 1;   // the busy one
   }

   std::vector<ConstSocketRef> _watched;
   std::vector<ConstSocketRef> _peers;
};

} // namespace

static void BM_LoopPass(benchmark::State & state)
{
   const uint32 backEnd = static_cast<uint32>(state.range(0));
   const int numIdle = static_cast<int>(state.range(1));

   Sessions s;
   if (!s.Make(numIdle)) {state.SkipWithError("socket pairs"); return;}

   SocketMultiplexer m(backEnd);
   for (const ConstSocketRef & sock : s._watched)
   {
      if (m.AddReadSocket(GetFileDescriptorOf(sock)).IsError()) {state.SkipWithError("back end refuses these descriptors"); return;}
   }
   (void) m.WaitForEvents(0);

   for (auto _ : state)
   {
      for (const ConstSocketRef & sock : s._watched) (void) m.AddReadSocket(GetFileDescriptorOf(sock));
      if (m.WaitForEvents(GetRunTime64() + 1000000) != 1) {state.SkipWithError("expected exactly the busy session"); return;}
      int numReady = 0;
      for (const ConstSocketRef & sock : s._watched) numReady += m.IsReadReady(GetFileDescriptorOf(sock)) ? 1 : 0;
      benchmark::DoNotOptimize(numReady);
   }
   state.SetItemsProcessed(state.iterations() * (numIdle + 1));
}
BENCHMARK(BM_LoopPass)->ArgNames({"backend", "idle"})->ArgsProduct({{SOCKET_MULTIPLEXER_BACKEND_SELECT, SOCKET_MULTIPLEXER_BACKEND_POLL, SOCKET_MULTIPLEXER_BACKEND_EPOLL}, {10, 200, 2000}});

static void BM_RawEpollWait(benchmark::State & state)
{
   const int numIdle = static_cast<int>(state.range(0));
   Sessions s;
   if (!s.Make(numIdle)) {state.SkipWithError("socket pairs"); return;}

   const int epfd = epoll_create1(EPOLL_CLOEXEC);
   if (epfd < 0) {state.SkipWithError("epoll_create1"); return;}
   for (const ConstSocketRef & sock : s._watched)
   {
      struct epoll_event ev = {};
      ev.events = EPOLLIN;
      ev.data.fd = GetFileDescriptorOf(sock);
      (void) epoll_ctl(epfd, EPOLL_CTL_ADD, ev.data.fd, &ev);
   }
   std::vector<struct epoll_event> events(s._watched.size());
   for (auto _ : state) benchmark::DoNotOptimize(epoll_wait(epfd, events.data(), static_cast<int>(events.size()), 1000));
   (void) close(epfd);
   state.SetItemsProcessed(state.iterations() * (numIdle + 1));
}
BENCHMARK(BM_RawEpollWait)->ArgNames({"idle"})->Arg(10)->Arg(200)->Arg(2000);

BENCHMARK_MAIN();
