// Node-database fan-out over loopback, side by side with a Redis server doing
// the same work in the same run.
//
// BM_StorageFanout/subscribers:N/nodes:K/idle:I: one writer sets K nodes of
// 100-byte payloads per message (a burst of messages per iteration), and N
// subscribers of those nodes receive every change. Redis does the same with
// N SUBSCRIBE clients and K PUBLISHes of the same payload per message. With
// I idle connections open to each server. Subscribers of both only count the
// bytes they receive (every update has the same size). Counters: "ours" and "redis",
// updates delivered per second; "ratio" = ours / redis (higher is better).
//
// BM_SequentialConnects: 1,000 connections made one after another, each
// waiting until the server has accepted it (by a round trip); "ours_s" and
// "redis_s" are the seconds each took.
//
// Redis is started from the redis-server program on a free loopback port; a
// benchmark without it is skipped with a message.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ThreadedBenchServer.h"
#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/reflector/StorageReflectSession.h"
#include "tessel/util/NetworkUtilityFunctions.h"

extern char ** environ;

using namespace tessel;

namespace {

typedef std::chrono::steady_clock Clock;

const uint64 WAIT_LIMIT = 20 * 1000000ULL;
const uint32 PAYLOAD_SIZE = 100;
const uint32 MESSAGES_PER_BURST = 20;

// Our node database in a thread of its own, as in a daemon.
class OurServer : public bench_support::ThreadedBenchServer
{
public:
   OurServer() : ThreadedBenchServer(ReflectSessionFactoryRef(new StorageReflectSessionFactory)) {/* empty */}
};

// A redis-server child process on a free loopback port.
class RedisServer
{
public:
   RedisServer()
   {
      // A port the system just gave out and took back.
      {
         uint16 port = 0;
         const ConstSocketRef probe = CreateAcceptingSocket(0, 5, &port, loopbackAddressIPv4);
         if (!probe) return;
         _port = port;
      }
      const std::string portText = std::to_string(_port);
      const char * argv[] = {"redis-server", "--port", portText.c_str(), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
                             "--maxclients", "4000", "--loglevel", "warning", "--logfile", "/dev/null", nullptr};
      if (posix_spawnp(&_pid, "redis-server", nullptr, nullptr, const_cast<char * const *>(argv), environ) != 0) {_pid = -1; return;}

      // Ready once it answers a PING.
      const uint64 deadline = GetRunTime64() + WAIT_LIMIT;
      while (GetRunTime64() < deadline)
      {
         const ConstSocketRef s = Connect(IPAddressAndPort(loopbackAddressIPv4, _port), nullptr, nullptr, true, 200000);
         if ((s) && (SendData(s, "PING\r\n", 6, true) == 6))
         {
            char buf[16];
            if (ReceiveData(s, buf, sizeof(buf), true) > 0) {_ready = true; return;}
         }
         (void) Snooze64(20000);
      }
   }

   ~RedisServer()
   {
      if (_pid > 0)
      {
         (void) kill(_pid, SIGTERM);
         int status;
         (void) waitpid(_pid, &status, 0);
      }
   }

   bool IsReady() const {return _ready;}
   uint16 GetPort() const {return _port;}

private:
   pid_t _pid = -1;
   uint16 _port = 0;
   bool _ready = false;
};

class CountingReceiver : public AbstractGatewayMessageReceiver
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void *)
   {
      if ((!msg) || (msg->what != SRS_RESULT_NODE_DATA)) return;
      for (MessageFieldNameIterator it(*msg, B_MESSAGE_TYPE); it.HasData(); it++) _count += msg->GetNumValuesInName(it.GetFieldName());
   }
   uint64 _count = 0;
};

// One of our clients: a non-blocking socket with its own gateway.
struct OurClient
{
   explicit OurClient(const ConstSocketRef & sock) : _sock(sock), _gateway(new MessageIOGateway)
   {
      _gateway->SetDataIO(DataIORef(new TCPSocketDataIO(sock, false)));
   }
   ConstSocketRef _sock;
   Ref<MessageIOGateway> _gateway;
   CountingReceiver _receiver;
   uint64 _bytesIn = 0;   // what the gateway read, then (once timed) what was received raw
};

// One Redis client: a non-blocking socket, the bytes to send, and the count
// of whole published messages received (each one has the same size).
struct RedisClient
{
   ConstSocketRef _sock;
   std::string _out;
   size_t _outOffset = 0;
   uint64 _bytesIn = 0;
};

ConstSocketRef ConnectTo(uint16 port)
{
   const ConstSocketRef s = Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, nullptr, true, WAIT_LIMIT);
   if (s) (void) SetSocketNaglesAlgorithmEnabled(s, false);
   return s;
}

// Drives our clients until every subscriber has received (target) updates,
// decoding them; or, when (raw), until each has received (target) bytes, only
// counting them (as the Redis subscribers do).
bool PumpOurs(OurClient & writer, std::vector<std::unique_ptr<OurClient> > & subs, uint64 target, bool raw)
{
   std::vector<struct pollfd> fds(subs.size() + 1);
   char buf[64 * 1024];
   const uint64 deadline = GetRunTime64() + WAIT_LIMIT;
   while (true)
   {
      bool done = !writer._gateway->HasBytesToOutput();
      for (auto & c : subs) if ((raw ? c->_bytesIn : c->_receiver._count) < target) {done = false; break;}
      if (done) return true;
      if (GetRunTime64() >= deadline) return false;

      fds[0].fd = GetFileDescriptorOf(writer._sock);
      fds[0].events = POLLIN | (writer._gateway->HasBytesToOutput() ? POLLOUT : 0);
      for (size_t i = 0; i < subs.size(); i++) {fds[i + 1].fd = GetFileDescriptorOf(subs[i]->_sock); fds[i + 1].events = POLLIN;}
      if (poll(fds.data(), fds.size(), 1000) < 0) return false;

      if ((fds[0].revents & POLLOUT) && (writer._gateway->DoOutput() < 0)) return false;
      if ((fds[0].revents & POLLIN) && (writer._gateway->DoInput(writer._receiver) < 0)) return false;
      for (size_t i = 0; i < subs.size(); i++)
      {
         if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
         const int64 r = raw ? static_cast<int64>(recv(fds[i + 1].fd, buf, sizeof(buf), 0)) : subs[i]->_gateway->DoInput(subs[i]->_receiver);
         if ((r < 0) || ((raw) && (r == 0))) return false;
         subs[i]->_bytesIn += static_cast<uint64>(r);
      }
   }
}

// Drives the Redis clients until every subscriber has received (targetBytes).
bool PumpRedis(RedisClient & writer, std::vector<RedisClient> & subs, uint64 targetBytes)
{
   std::vector<struct pollfd> fds(subs.size() + 1);
   char buf[64 * 1024];
   const uint64 deadline = GetRunTime64() + WAIT_LIMIT;
   while (true)
   {
      bool done = (writer._outOffset >= writer._out.size());
      for (auto & c : subs) if (c._bytesIn < targetBytes) {done = false; break;}
      if (done) return true;
      if (GetRunTime64() >= deadline) return false;

      fds[0].fd = GetFileDescriptorOf(writer._sock);
      fds[0].events = POLLIN | ((writer._outOffset < writer._out.size()) ? POLLOUT : 0);
      for (size_t i = 0; i < subs.size(); i++) {fds[i + 1].fd = GetFileDescriptorOf(subs[i]._sock); fds[i + 1].events = POLLIN;}
      if (poll(fds.data(), fds.size(), 1000) < 0) return false;

      if (fds[0].revents & POLLOUT)
      {
         const ssize_t w = send(fds[0].fd, writer._out.data() + writer._outOffset, writer._out.size() - writer._outOffset, MSG_NOSIGNAL);
         if (w < 0) return false;
         writer._outOffset += static_cast<size_t>(w);
         if (writer._outOffset >= writer._out.size()) {writer._out.clear(); writer._outOffset = 0;}
      }
      if (fds[0].revents & POLLIN) (void) recv(fds[0].fd, buf, sizeof(buf), 0);   // PUBLISH replies
      for (size_t i = 0; i < subs.size(); i++)
      {
         if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
         const ssize_t r = recv(fds[i + 1].fd, buf, sizeof(buf), 0);
         if (r <= 0) return false;
         subs[i]._bytesIn += static_cast<uint64>(r);
      }
   }
}

// Blocks until (sock) has received exactly (numBytes) bytes, or the limit.
bool ReadExactly(const ConstSocketRef & sock, uint32 numBytes)
{
   char buf[4096];
   uint32 got = 0;
   const uint64 deadline = GetRunTime64() + WAIT_LIMIT;
   while ((got < numBytes) && (GetRunTime64() < deadline))
   {
      struct pollfd pfd = {GetFileDescriptorOf(sock), POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      const ssize_t r = recv(pfd.fd, buf, std::min<uint32>(sizeof(buf), numBytes - got), 0);
      if (r <= 0) return false;
      got += static_cast<uint32>(r);
   }
   return got == numBytes;
}

std::string Payload() {return std::string(PAYLOAD_SIZE, 'p');}

// Opens (n) connections to (port) that do nothing.
bool OpenIdle(uint16 port, uint32 n, std::vector<ConstSocketRef> & out)
{
   for (uint32 i = 0; i < n; i++)
   {
      const ConstSocketRef s = ConnectTo(port);
      if (!s) return false;
      out.push_back(s);
   }
   return true;
}

// Sets up our writer and subscribers and waits until a first change reaches
// every subscriber; (retUpdateSize) is the size of the frame that carried it.
bool SetUpOurs(uint16 port, uint32 numSubs, uint32 numNodes, std::unique_ptr<OurClient> & writer, std::vector<std::unique_ptr<OurClient> > & subs, MessageRef & setMsg, uint64 & retUpdateSize)
{
   writer.reset(new OurClient(ConnectTo(port)));
   if (!writer->_sock) return false;
   for (uint32 i = 0; i < numSubs; i++)
   {
      const ConstSocketRef s = ConnectTo(port);
      if (!s) return false;
      subs.emplace_back(new OurClient(s));
      MessageRef sub = GetMessageFromPool(SRS_COMMAND_SET_PARAMS);
      (void) sub->AddBool("SUBSCRIBE:fan/*", true);
      (void) subs.back()->_gateway->AddOutgoingMessage(sub);
      while (subs.back()->_gateway->HasBytesToOutput()) if (subs.back()->_gateway->DoOutput() < 0) return false;
   }
   // Every subscription is in place once a ping through each session has come back.
   for (auto & c : subs) if (c->_gateway->ExecuteSynchronousMessaging(&c->_receiver, WAIT_LIMIT).IsError()) return false;

   setMsg = GetMessageFromPool(SRS_COMMAND_SET_DATA);
   const std::string payload = Payload();
   for (uint32 n = 0; n < numNodes; n++)
   {
      MessageRef data = GetMessageFromPool(0x64617461);   // 'data'
      (void) data->AddData("p", B_RAW_TYPE, payload.data(), PAYLOAD_SIZE);
      (void) setMsg->AddMessage(("fan/n" + std::to_string(n)).c_str(), data);
   }
   (void) writer->_gateway->AddOutgoingMessage(setMsg);
   for (auto & c : subs) {c->_receiver._count = 0; c->_bytesIn = 0;}
   if (!PumpOurs(*writer, subs, numNodes, false)) return false;
   retUpdateSize = subs[0]->_bytesIn;
   for (auto & c : subs) if ((c->_bytesIn != retUpdateSize) || (c->_gateway->HasBufferedInput())) return false;
   for (auto & c : subs) c->_bytesIn = 0;
   return true;
}

bool SetUpRedis(uint16 port, uint32 numSubs, RedisClient & writer, std::vector<RedisClient> & subs)
{
   writer._sock = ConnectTo(port);
   if (!writer._sock) return false;
   static const char subscribe[] = "SUBSCRIBE fan\r\n";
   static const char confirm[] = "*3\r\n$9\r\nsubscribe\r\n$3\r\nfan\r\n:1\r\n";
   for (uint32 i = 0; i < numSubs; i++)
   {
      RedisClient c;
      c._sock = ConnectTo(port);
      if ((!c._sock) || (SendData(c._sock, subscribe, sizeof(subscribe) - 1, true) != sizeof(subscribe) - 1) || (!ReadExactly(c._sock, sizeof(confirm) - 1))) return false;
      (void) SetSocketBlockingEnabled(c._sock, false);
      subs.push_back(c);
   }
   (void) SetSocketBlockingEnabled(writer._sock, false);
   return true;
}

} // namespace

static void BM_StorageFanout(benchmark::State & state)
{
   const uint32 numSubs  = static_cast<uint32>(state.range(0));
   const uint32 numNodes = static_cast<uint32>(state.range(1));
   const uint32 numIdle  = static_cast<uint32>(state.range(2));

   RedisServer redis;
   if (!redis.IsReady()) {state.SkipWithError("redis-server could not be started (is it installed?)"); return;}
   OurServer ours;

   std::vector<ConstSocketRef> idle;
   if ((!OpenIdle(ours.GetPort(), numIdle, idle)) || (!OpenIdle(redis.GetPort(), numIdle, idle))) {state.SkipWithError("could not open the idle connections"); return;}

   std::unique_ptr<OurClient> writer;
   std::vector<std::unique_ptr<OurClient> > subs;
   MessageRef setMsg;
   uint64 ourUpdateSize = 0;
   if (!SetUpOurs(ours.GetPort(), numSubs, numNodes, writer, subs, setMsg, ourUpdateSize)) {state.SkipWithError("our subscribers did not get going"); return;}

   RedisClient redisWriter;
   std::vector<RedisClient> redisSubs;
   if (!SetUpRedis(redis.GetPort(), numSubs, redisWriter, redisSubs)) {state.SkipWithError("the Redis subscribers did not get going"); return;}
   const std::string publish = "*3\r\n$7\r\nPUBLISH\r\n$3\r\nfan\r\n$" + std::to_string(PAYLOAD_SIZE) + "\r\n" + Payload() + "\r\n";
   const uint64 deliveredSize = std::string("*3\r\n$7\r\nmessage\r\n$3\r\nfan\r\n$" + std::to_string(PAYLOAD_SIZE) + "\r\n").size() + PAYLOAD_SIZE + 2;

   uint64 ourTarget = 0, redisTarget = 0;
   double ourSeconds = 0.0, redisSeconds = 0.0;
   for (auto _ : state)
   {
      const Clock::time_point t0 = Clock::now();
      for (uint32 m = 0; m < MESSAGES_PER_BURST; m++) (void) writer->_gateway->AddOutgoingMessage(setMsg);
      ourTarget += static_cast<uint64>(MESSAGES_PER_BURST) * ourUpdateSize;   // one update per message set
      if (!PumpOurs(*writer, subs, ourTarget, true)) {state.SkipWithError("our updates did not arrive in time"); return;}
      const Clock::time_point t1 = Clock::now();

      // Redis: one write per message of ours, with (numNodes) PUBLISHes in it.
      for (uint32 m = 0; m < MESSAGES_PER_BURST * numNodes; m++) redisWriter._out += publish;
      redisTarget += static_cast<uint64>(MESSAGES_PER_BURST) * numNodes * deliveredSize;
      if (!PumpRedis(redisWriter, redisSubs, redisTarget)) {state.SkipWithError("the Redis messages did not arrive in time"); return;}
      const Clock::time_point t2 = Clock::now();

      ourSeconds   += std::chrono::duration<double>(t1 - t0).count();
      redisSeconds += std::chrono::duration<double>(t2 - t1).count();
   }

   const double delivered = static_cast<double>(state.iterations()) * MESSAGES_PER_BURST * numNodes * numSubs;
   state.counters["ours"]  = (ourSeconds > 0.0) ? (delivered / ourSeconds) : 0.0;
   state.counters["redis"] = (redisSeconds > 0.0) ? (delivered / redisSeconds) : 0.0;
   state.counters["ratio"] = (ourSeconds > 0.0) ? (redisSeconds / ourSeconds) : 0.0;
}
BENCHMARK(BM_StorageFanout)->ArgNames({"subscribers", "nodes", "idle"})
   ->Args({1, 1, 0})->Args({10, 1, 0})->Args({100, 1, 0})
   ->Args({1, 10, 0})->Args({10, 10, 0})->Args({100, 10, 0})
   ->Args({1, 1, 800})->Args({10, 1, 800})
   ->UseRealTime()->Unit(benchmark::kMillisecond);

// Connects, then waits for an answer, so the server has accepted and served it.
static bool ConnectAndRoundTrip(uint16 port, bool redis, std::vector<ConstSocketRef> & keep)
{
   const ConstSocketRef s = Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, nullptr, true, WAIT_LIMIT);
   if (!s) return false;
   keep.push_back(s);
   if (redis) return (SendData(s, "PING\r\n", 6, true) == 6) && (ReadExactly(s, 7));   // "+PONG\r\n"

   MessageIOGateway gw;
   gw.SetDataIO(DataIORef(new TCPSocketDataIO(s, false)));
   QueueGatewayMessageReceiver replies;
   return gw.ExecuteSynchronousMessaging(&replies, WAIT_LIMIT).IsOK();
}

static void BM_SequentialConnects(benchmark::State & state)
{
   const uint32 numConnects = static_cast<uint32>(state.range(0));
   double ourSeconds = 0.0, redisSeconds = 0.0;
   for (auto _ : state)
   {
      RedisServer redis;
      if (!redis.IsReady()) {state.SkipWithError("redis-server could not be started (is it installed?)"); return;}
      OurServer ours;
      std::vector<ConstSocketRef> keep;

      const Clock::time_point t0 = Clock::now();
      for (uint32 i = 0; i < numConnects; i++) if (!ConnectAndRoundTrip(ours.GetPort(), false, keep)) {state.SkipWithError("our server refused a connection"); return;}
      const Clock::time_point t1 = Clock::now();
      for (uint32 i = 0; i < numConnects; i++) if (!ConnectAndRoundTrip(redis.GetPort(), true, keep)) {state.SkipWithError("Redis refused a connection"); return;}
      const Clock::time_point t2 = Clock::now();

      ourSeconds   += std::chrono::duration<double>(t1 - t0).count();
      redisSeconds += std::chrono::duration<double>(t2 - t1).count();
   }
   state.counters["ours_s"]  = ourSeconds / static_cast<double>(state.iterations());
   state.counters["redis_s"] = redisSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SequentialConnects)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
