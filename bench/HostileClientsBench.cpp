// A node database server under a mix of well-behaved and hostile clients.
//
// The server (a ReflectServer with the storage session factory) runs in a
// child process, so its resident size can be read on its own. Well-behaved
// clients each set their own node, read it back and send an echo about once
// a second; the round trip to the echo is timed and every value read back is
// checked against the one written. After a baseline phase, hostile clients
// join for a while and then leave, and the good clients go on:
//   - garbage: random bytes;
//   - a frame header claiming 2 GB, then a byte a second;
//   - a byte a second from the first byte on (slow loris);
//   - subscribers to every node that never read;
//   - 16 MB messages: one long string, 100,000 fields, 127-deep nesting;
//   - connect-disconnect storms.
// Counters: p99 of the good round trips before, during and after (ms) and
// their ratios to the one before; server RSS before, at its peak during and
// after (MB); good round trips done, values read back wrong or missing
// ("lost"), good clients cut off.
//
// limits:1 runs the server with its default limits, limits:0 with every
// limit of the defences turned off (the server as it was), in the same run.
// The short form (the default) uses 300 good and 40 hostile clients for
// 4 + 6 + 4 seconds. The long form:
//   HOSTILE_BENCH_LONG=1 bench_HostileClientsBench
// uses 900 good and 100 hostile clients for 20 s + 5 min + 60 s;
// HOSTILE_BENCH_CLIENTS and HOSTILE_BENCH_SECONDS (see GetPlan()) and
// HOSTILE_BENCH_KINDS (see RunHostile()) vary it.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/reflector/StorageReflectSession.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"

using namespace tessel;

namespace {

struct Plan
{
   int numGood;
   int numHostile;
   uint64 baseMicros, hostileMicros, afterMicros;
};

Plan GetPlan()
{
   const char * longForm = getenv("HOSTILE_BENCH_LONG");
   Plan p = ((longForm) && (strcmp(longForm, "0") != 0)) ? Plan{900, 100, 20 * 1000000ULL, 300 * 1000000ULL, 60 * 1000000ULL} : Plan{300, 40, 4 * 1000000ULL, 6 * 1000000ULL, 4 * 1000000ULL};

   // HOSTILE_BENCH_CLIENTS="good,hostile" and HOSTILE_BENCH_SECONDS="before,during,after" change either.
   const char * clients = getenv("HOSTILE_BENCH_CLIENTS");
   if (clients) (void) sscanf(clients, "%d,%d", &p.numGood, &p.numHostile);
   const char * seconds = getenv("HOSTILE_BENCH_SECONDS");
   unsigned b, d, a;
   if ((seconds) && (sscanf(seconds, "%u,%u,%u", &b, &d, &a) == 3)) {p.baseMicros = b * 1000000ULL; p.hostileMicros = d * 1000000ULL; p.afterMicros = a * 1000000ULL;}
   return p;
}

void RaiseDescriptorLimit()
{
   struct rlimit rl;
   if ((getrlimit(RLIMIT_NOFILE, &rl) == 0) && (rl.rlim_cur < rl.rlim_max))
   {
      rl.rlim_cur = rl.rlim_max;
      (void) setrlimit(RLIMIT_NOFILE, &rl);
   }
}

// Runs the server in a child; returns its pid and port (0 on failure).
pid_t StartServer(bool limits, uint16 & retPort)
{
   int fds[2];
   if (pipe(fds) != 0) return -1;
   const pid_t pid = fork();
   if (pid == 0)
   {
      close(fds[0]);
      (void) SetConsoleLogLevel(TESSEL_LOG_NONE);
      ReflectServer server;
      server.SetDoLogging(false);
      if (!limits)
      {
         server.SetDefaultMaxIncomingMessageSize(0xFFFFFFFF);
         server.SetDefaultMaxIncomingMessageFields(0xFFFFFFFF);
         server.SetDefaultMaxIncomingMessageDepth(0xFFFFFFFF);
         server.SetDefaultMaxOutputQueueBytes(0xFFFFFFFF);
         server.SetDefaultIncompleteFrameTimeLimit(TIME_FOREVER);
         server.SetMaxMessagesPerSessionPass(0xFFFFFFFF);
         server.SetMaxTimePerSessionPass(TIME_FOREVER);
         server.SetMemoryReleaseInterval(TIME_FOREVER);
      }
      uint16 port = 0;
      if (server.PutAcceptFactory(0, ReflectSessionFactoryRef(new StorageReflectSessionFactory), loopbackAddressIPv4, &port).IsError()) _exit(1);
      (void) !write(fds[1], &port, sizeof(port));
      close(fds[1]);
      (void) server.ServerProcessLoop();
      _exit(0);
   }
   close(fds[1]);
   retPort = 0;
   if ((pid < 0) || (read(fds[0], &retPort, sizeof(retPort)) != (ssize_t) sizeof(retPort))) retPort = 0;
   close(fds[0]);
   return pid;
}

double ResidentMB(pid_t pid)
{
   char path[64];
   snprintf(path, sizeof(path), "/proc/%d/status", (int) pid);
   FILE * f = fopen(path, "r");
   if (f == nullptr) return 0.0;
   char line[256];
   double ret = 0.0;
   while (fgets(line, sizeof(line), f))
   {
      unsigned long kb;
      if (sscanf(line, "VmRSS: %lu kB", &kb) == 1) {ret = kb / 1024.0; break;}
   }
   fclose(f);
   return ret;
}

// The frame the message gateway sends for (msg).
std::string Frame(const Message & msg)
{
   const uint32 size = msg.FlattenedSize();
   std::string f(8 + size, '\0');
   const uint32 enc = MESSAGE_STREAM_ENCODING_PLAIN;
   for (int i = 0; i < 4; i++) {f[i] = (char) (size >> (8 * i)); f[4 + i] = (char) (enc >> (8 * i));}
   msg.Flatten(reinterpret_cast<uint8 *>(&f[8]));
   return f;
}

int ConnectTo(uint16 port, int receiveBufferSize = 0)
{
   const int fd = socket(AF_INET, SOCK_STREAM, 0);
   if (fd < 0) return -1;
   if (receiveBufferSize > 0) (void) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof(receiveBufferSize));
   struct sockaddr_in sa;
   memset(&sa, 0, sizeof(sa));
   sa.sin_family = AF_INET;
   sa.sin_port = htons(port);
   sa.sin_addr.s_addr = htonl(0x7F000001);
   if (connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof(sa)) != 0) {close(fd); return -1;}
   (void) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
   return fd;
}

// One well-behaved client.
struct GoodClient
{
   String node;   // its own node, read back through reflect-to-self
   ConstSocketRef sock;
   MessageIOGateway gw;
   uint64 nextAt = 0;
   uint64 sentAt = 0;
   int32 value = 0;
   bool awaiting = false;
   bool gotValue = false;
   bool dead = false;
};

enum {PHASE_BASE, PHASE_HOSTILE, PHASE_AFTER, NUM_PHASES};

struct Results
{
   std::vector<uint64> rtts[NUM_PHASES];
   uint64 lost = 0;
   uint64 cut = 0;
   uint64 done = 0;
};

// The hostile kinds, taken in turn by the hostile connections.
enum {H_GARBAGE, H_CLAIM, H_SLOW, H_NONREADER, H_LONGSTRING, H_FIELDS, H_NESTING, H_STORM, NUM_HOSTILE_KINDS};

struct HostileConn
{
   int kind;
   int fd = -1;
   uint64 nextAt = 0;
   std::string pending;   // bytes still to send
   size_t sent = 0;
};

void RunHostile(uint16 port, int numHostile, std::atomic<bool> & stop)
{
   std::string bigString, bigFields, bigNesting;
   {
      Message m(SRS_COMMAND_SET_DATA);
      MessageRef payload = GetMessageFromPool(1);
      (void) payload->AddString("s", String(std::string(16 * 1024 * 1024, 's').c_str()));
      (void) m.AddMessage("big", payload);
      bigString = Frame(m);
   }
   {
      Message m(SRS_COMMAND_SET_DATA);
      MessageRef payload = GetMessageFromPool(1);
      for (int i = 0; i < 100000; i++) (void) payload->AddInt32(String("field%1").Arg(i), i);
      (void) payload->AddData("fill", B_RAW_TYPE, nullptr, 16 * 1024 * 1024 - payload->FlattenedSize());
      (void) m.AddMessage("many", payload);
      bigFields = Frame(m);
   }
   {
      MessageRef inner = GetMessageFromPool(1);
      (void) inner->AddData("fill", B_RAW_TYPE, nullptr, 16 * 1024 * 1024);
      for (int i = 0; i < 125; i++)
      {
         MessageRef outer = GetMessageFromPool(1);
         (void) outer->AddMessage("in", inner);
         inner = outer;
      }
      Message m(SRS_COMMAND_SET_DATA);
      (void) m.AddMessage("deep", inner);
      bigNesting = Frame(m);
   }
   std::string subscribe;
   {
      Message m(SRS_COMMAND_SET_PARAMS);
      (void) m.AddBool("SUBSCRIBE:/*/*/*", true);
      subscribe = Frame(m);
   }
   std::string claimHeader(8, '\0');
   {
      const uint32 size = 0x7FFFFFFF, enc = MESSAGE_STREAM_ENCODING_PLAIN;
      for (int i = 0; i < 4; i++) {claimHeader[i] = (char) (size >> (8 * i)); claimHeader[4 + i] = (char) (enc >> (8 * i));}
   }

   std::vector<HostileConn> conns(numHostile);
   // HOSTILE_BENCH_KINDS, a bit mask of the kinds above in their order,
   // picks some of them only (to see what each costs).
   const char * kindsText = getenv("HOSTILE_BENCH_KINDS");
   const uint32 kinds = kindsText ? (uint32) strtoul(kindsText, nullptr, 0) : ((1u << NUM_HOSTILE_KINDS) - 1);
   std::vector<int> chosen;
   for (int k = 0; k < NUM_HOSTILE_KINDS; k++) if (kinds & (1u << k)) chosen.push_back(k);
   if (chosen.empty()) return;
   for (int i = 0; i < numHostile; i++) conns[i].kind = chosen[i % chosen.size()];
   srand(1234);

   while (!stop)
   {
      const uint64 now = GetRunTime64();
      for (HostileConn & c : conns)
      {
         if ((c.fd < 0) && (now >= c.nextAt))
         {
            if (c.kind == H_STORM)
            {
               for (int i = 0; i < 20; i++) {const int fd = ConnectTo(port); if (fd >= 0) close(fd);}
               c.nextAt = now + 100000;
               continue;
            }
            c.fd = ConnectTo(port, (c.kind == H_NONREADER) ? 4096 : 0);
            c.sent = 0;
            c.pending.clear();
            switch (c.kind)
            {
               case H_GARBAGE:    for (int i = 0; i < 4096; i++) c.pending += (char) rand(); break;
               case H_CLAIM:      c.pending = claimHeader; break;
               case H_NONREADER:  c.pending = subscribe; break;
               case H_LONGSTRING: c.pending = bigString; break;
               case H_FIELDS:     c.pending = bigFields; break;
               case H_NESTING:    c.pending = bigNesting; break;
               default:           break;
            }
            c.nextAt = now + 1000000;
         }
         if (c.fd < 0) continue;

         // A byte a second for the tricklers, once their opening is out.
         if (((c.kind == H_SLOW) || (c.kind == H_CLAIM)) && (c.sent >= c.pending.size()) && (now >= c.nextAt))
         {
            c.pending += 'x';
            c.nextAt = now + 1000000;
         }
         // A big message that went through whole is sent again a second later.
         if (((c.kind == H_LONGSTRING) || (c.kind == H_FIELDS) || (c.kind == H_NESTING)) && (c.sent >= c.pending.size()) && (now >= c.nextAt))
         {
            c.sent = 0;
            c.nextAt = now + 1000000;
         }

         bool closed = false;
         while (c.sent < c.pending.size())
         {
            const ssize_t w = send(c.fd, c.pending.data() + c.sent, c.pending.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) c.sent += (size_t) w;
            else {if ((errno != EAGAIN) && (errno != EWOULDBLOCK)) closed = true; break;}
         }

         // Everyone but the non-readers drains what the server says, to see it hang up.
         struct pollfd pfd = {c.fd, (short) ((c.kind == H_NONREADER) ? POLLRDHUP : (POLLIN | POLLRDHUP)), 0};
         if ((!closed) && (poll(&pfd, 1, 0) > 0))
         {
            if (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) closed = true;
            else
            {
               char buf[16384];
               const ssize_t r = recv(c.fd, buf, sizeof(buf), MSG_DONTWAIT);
               if ((r == 0) || ((r < 0) && (errno != EAGAIN))) closed = true;
            }
         }
         if (closed)
         {
            close(c.fd);
            c.fd = -1;
            c.nextAt = now + 200000;
         }
      }
      (void) poll(nullptr, 0, 10);
   }
   for (HostileConn & c : conns) if (c.fd >= 0) close(c.fd);
}

void RunGoodClients(std::vector<std::unique_ptr<GoodClient> > & clients, uint64 until, int phase, Results & res)
{
   std::vector<struct pollfd> pfds(clients.size());
   while (true)
   {
      const uint64 now = GetRunTime64();
      if (now >= until) break;
      for (size_t i = 0; i < clients.size(); i++)
      {
         GoodClient & c = *clients[i];
         if ((!c.dead) && (!c.awaiting) && (now >= c.nextAt))
         {
            c.value++;
            MessageRef set = GetMessageFromPool(SRS_COMMAND_SET_DATA);
            MessageRef val = GetMessageFromPool(1);
            (void) val->AddInt32("v", c.value);
            (void) set->AddMessage(c.node, val);
            MessageRef get = GetMessageFromPool(SRS_COMMAND_GET_DATA);
            (void) get->AddString(SRS_NAME_KEYS, c.node);
            MessageRef echo = GetMessageFromPool(SRS_COMMAND_ECHO);
            (void) c.gw.AddOutgoingMessage(set);
            (void) c.gw.AddOutgoingMessage(get);
            (void) c.gw.AddOutgoingMessage(echo);
            c.sentAt = now;
            c.awaiting = true;
            c.gotValue = false;
         }
         if ((!c.dead) && (c.gw.HasBytesToOutput()) && (c.gw.DoOutput() < 0)) {c.dead = true; res.cut++;}
         pfds[i].fd = c.dead ? -1 : GetFileDescriptorOf(c.sock);
         pfds[i].events = (short) (POLLIN | (c.gw.HasBytesToOutput() ? POLLOUT : 0));
         pfds[i].revents = 0;
      }
      if (poll(pfds.data(), pfds.size(), 5) <= 0) continue;

      const uint64 t = GetRunTime64();
      for (size_t i = 0; i < clients.size(); i++)
      {
         if ((pfds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
         GoodClient & c = *clients[i];
         QueueGatewayMessageReceiver r;
         if (c.gw.DoInput(r) < 0) {c.dead = true; res.cut++; continue;}
         for (uint32 j = 0; j < r.GetMessages().GetNumItems(); j++)
         {
            const MessageRef & m = r.GetMessages()[j];
            if (m->what == SRS_RESULT_NODE_DATA)
            {
               MessageFieldNameIterator it(*m, B_MESSAGE_TYPE);
               MessageRef v;
               int32 got = -1;
               if ((it.HasData()) && (m->FindMessage(it.GetFieldName(), 0, v).IsOK())) (void) v->FindInt32("v", 0, got);
               if (got == c.value) c.gotValue = true;
            }
            else if ((m->what == SRS_RESULT_ECHO) && (c.awaiting))
            {
               res.rtts[phase].push_back(t - c.sentAt);
               res.done++;
               if (!c.gotValue) res.lost++;
               c.awaiting = false;
               c.nextAt = c.sentAt + 900000 + (uint64) (rand() % 200000);   // about once a second, not in step with the others
            }
         }
      }
   }
}

double P99Millis(std::vector<uint64> & v)
{
   if (v.empty()) return 0.0;
   std::sort(v.begin(), v.end());
   return v[std::min(v.size() - 1, (size_t) (v.size() * 0.99))] / 1000.0;
}

void BM_HostileMix(benchmark::State & state)
{
   RaiseDescriptorLimit();
   const bool limits = (state.range(0) != 0);
   const Plan plan = GetPlan();

   for (auto _ : state)
   {
      uint16 port = 0;
      const pid_t pid = StartServer(limits, port);
      if ((pid <= 0) || (port == 0)) {state.SkipWithError("server did not start"); return;}

      std::vector<std::unique_ptr<GoodClient> > clients;
      for (int i = 0; i < plan.numGood; i++)
      {
         std::unique_ptr<GoodClient> c(new GoodClient);
         const int fd = ConnectTo(port);
         if (fd < 0) {state.SkipWithError("connect failed"); kill(pid, SIGKILL); (void) waitpid(pid, nullptr, 0); return;}
         c->sock = GetConstSocketRefFromPool(fd);
         c->gw.SetDataIO(DataIORef(new TCPSocketDataIO(c->sock, false)));
         c->node = String("n%1").Arg(i);
         MessageRef self = GetMessageFromPool(SRS_COMMAND_SET_PARAMS);
         (void) self->AddBool(SRS_NAME_REFLECT_TO_SELF, true);
         (void) c->gw.AddOutgoingMessage(self);
         c->nextAt = GetRunTime64() + (uint64) (rand() % 1000000);
         clients.push_back(std::move(c));
      }

      Results res;
      RunGoodClients(clients, GetRunTime64() + plan.baseMicros, PHASE_BASE, res);
      const double rssBase = ResidentMB(pid);

      std::atomic<bool> stop(false);
      std::thread hostile([&] {RunHostile(port, plan.numHostile, stop);});
      double rssPeak = rssBase;
      const uint64 hostileEnd = GetRunTime64() + plan.hostileMicros;
      while (GetRunTime64() < hostileEnd)
      {
         RunGoodClients(clients, std::min(hostileEnd, GetRunTime64() + 250000), PHASE_HOSTILE, res);
         rssPeak = std::max(rssPeak, ResidentMB(pid));
      }
      stop = true;
      hostile.join();

      RunGoodClients(clients, GetRunTime64() + plan.afterMicros, PHASE_AFTER, res);
      const double rssAfter = ResidentMB(pid);

      clients.clear();
      kill(pid, SIGKILL);
      (void) waitpid(pid, nullptr, 0);

      const double p99Base = P99Millis(res.rtts[PHASE_BASE]);
      const double p99During = P99Millis(res.rtts[PHASE_HOSTILE]);
      const double p99After = P99Millis(res.rtts[PHASE_AFTER]);
      state.counters["p99_base_ms"] = p99Base;
      state.counters["p99_during_ms"] = p99During;
      state.counters["p99_after_ms"] = p99After;
      state.counters["ratio_during"] = (p99Base > 0) ? p99During / p99Base : 0.0;
      state.counters["ratio_after"] = (p99Base > 0) ? p99After / p99Base : 0.0;
      state.counters["rss_base_MB"] = rssBase;
      state.counters["rss_peak_MB"] = rssPeak;
      state.counters["rss_after_MB"] = rssAfter;
      state.counters["round_trips"] = (double) res.done;
      state.counters["lost"] = (double) res.lost;
      state.counters["good_cut_off"] = (double) res.cut;
   }
}

BENCHMARK(BM_HostileMix)->ArgNames({"limits"})->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
