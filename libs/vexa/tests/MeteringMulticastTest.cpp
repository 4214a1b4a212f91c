#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "tessel/message/Message.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/UDPMulticastUpdateGateway.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "MeterPacketTestSender.h"
#include "MeterValueRecorder.h"
#include "PrivateNetwork.h"
#include "TestControlPointVocabulary.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

constexpr int16 C = -32700, D = -32650;
constexpr uint32 SYSTEM = 4242;
constexpr uint16 BASE_PORT = 31000;

// The sender: its own process, plain POSIX sockets, packets written byte by
// byte. It sends one packet per command byte read from (cmdFd).
int RunSender(int cmdFd)
{
   const int s = socket(AF_INET6, SOCK_DGRAM, 0);
   const unsigned int ifIndex = if_nametoindex("v0");
   if ((s < 0)||(ifIndex == 0)||(setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_IF, &ifIndex, sizeof(ifIndex)) != 0)) return 1;

   uint16_t seq[2] = {0, 0};
   char cmd;
   while(read(cmdFd, &cmd, 1) == 1)
   {
      TestPacket tp;
      tp.systemID = SYSTEM;
      tp.configID = 1;
      if (cmd == 'd')
      {
         tp.stream = 0; tp.period = 1000;
         tp.directory.push_back({C, D, 0, 0, 64, 1, 0, 22, 50});
         tp.directory.push_back({-32759, -32745, 0, 0, 32, 0, 0, 22, 1000});
      }
      else
      {
         tp.stream = 1; tp.period = 50; tp.clock = 1000000000ULL;
         std::vector<uint8_t> v(64, 60);           // -30 dB everywhere
         if (cmd == 'b') v[3] = 70;                // index 3 rises to -20 dB
         tp.chunks.push_back({C, D, 0, 0, v});
      }
      tp.seq = ++seq[tp.stream];

      struct sockaddr_in6 to = {};
      to.sin6_family = AF_INET6;
      to.sin6_port = htons((uint16_t) (((BASE_PORT + tp.stream) % 45536) + 20000));
      inet_pton(AF_INET6, "ff12::1234", &to.sin6_addr);
      to.sin6_addr.s6_addr[15] = (uint8_t) (0x34 + tp.stream);
      to.sin6_scope_id = ifIndex;
      const std::vector<uint8_t> bytes = tp.Bytes();
      if (sendto(s, bytes.data(), bytes.size(), 0, (struct sockaddr *) &to, sizeof(to)) != (ssize_t) bytes.size()) return 2;
   }
   return 0;
}

int RunReceiver(int cmdFd)
{
   TestControlPointVocabulary vocabulary;
   vocabulary.SetNumTokens(C, 3);
   VocabularyGuard guard(&vocabulary);

   FindAppropriateMulticastInterfaceIndices(Message(), true, false);
   if (GetMulticastInterfaceIndices().IsEmpty()) return 10;

   LoopMeteringSocketProvider provider;
   const IPAddressAndPort base(IPAddress(0x1234, 0xff12000000000000ULL), BASE_PORT);
   ControlPointValueUpdateGatewayRef gw = GetUDPMulticastMeteringReceptionGateway(false, base, SYSTEM, provider);
   UDPMulticastUpdateGateway * g = static_cast<UDPMulticastUpdateGateway *>(gw.GetObjectPointer());
   MeterValueRecorder r(g);

   const ListAddressSet wanted(ControlPointAddress(C, D, 3), ControlPointAddress(C, D, 7));
   if (g->AddMixerSubscription(wanted, &r).IsError()) return 11;
   if (provider.GetNumSocketObjects() != 1) return 12;   // stream 0, for the directory

   // Sends (cmd) until (done) holds, polling in between; false after 10 s.
   auto sendUntil = [&](char cmd, const std::function<bool()> & done) -> bool {
      const uint64 deadline = GetRunTime64() + 10000000;
      while(GetRunTime64() < deadline)
      {
         if ((cmd)&&(write(cmdFd, &cmd, 1) != 1)) return false;
         const uint64 until = GetRunTime64() + 100000;
         while(GetRunTime64() < until) {(void) provider.Poll(until); if (done()) return true;}
      }
      return false;
   };

   if (!sendUntil('d', [&]() {return (g->GetStreamChord(1) != nullptr);})) return 13;
   if (g->GetStreamChord(0) != nullptr) return 14;   // directory complete, nothing wanted there

   if (!sendUntil('a', [&]() {return r._updates.size() >= 2;})) return 15;
   if ((r._updates[0].first != 3)||(r._updates[0].second.GetValueFloat(0) != -30.0f)) return 16;
   if ((r._updates[1].first != 7)||(r._updates[1].second.GetValueFloat(0) != -30.0f)) return 17;

   // The same values again change nothing.
   for (int i = 0; i < 3; i++) {char c = 'a'; if (write(cmdFd, &c, 1) != 1) return 18;}
   const uint64 settle = GetRunTime64() + 200000;
   while(GetRunTime64() < settle) (void) provider.Poll(settle);
   if (r._updates.size() != 2) return 19;

   if (!sendUntil('b', [&]() {return r._updates.size() >= 3;})) return 20;
   if ((r._updates[2].first != 3)||(r._updates[2].second.GetValueFloat(0) != -20.0f)) return 21;

   // Silence: both values are blanked once, about a second after the last packet.
   const uint64 silentSince = GetRunTime64();
   if (!sendUntil(0, [&]() {return r._updates.size() >= 5;})) return 22;
   if (GetRunTime64() - silentSince < 800000) return 23;
   if ((r._updates[3].second.GetValueType() != VALUE_TYPE_UNSET)||(r._updates[4].second.GetValueType() != VALUE_TYPE_UNSET)) return 24;
   if (g->GetSystemTime() < 1000000000ULL) return 25;

   g->UnregisterSubscriber(&r);
   r.ClearGateway();
   FlushUnusedUDPMulticastMeteringReceptionGateways();
   return 0;
}

} // anonymous namespace

TEST(MeteringMulticast, AnotherProcessesPacketsAreJoinedDecodedDeliveredAndBlanked)
{
   const int result = RunInPrivateNetwork(VethPair("v0", "v1"), []() -> int {
      int fds[2];
      if (pipe(fds) != 0) return 30;
      const pid_t sender = fork();
      if (sender == 0) {close(fds[1]); _exit(RunSender(fds[0]));}
      close(fds[0]);
      const int ret = RunReceiver(fds[1]);
      close(fds[1]);
      int status = 0;
      if ((waitpid(sender, &status, 0) != sender)||(!WIFEXITED(status))) return 31;
      return (ret != 0) ? ret : WEXITSTATUS(status);
   });
   if (result == PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here";
   EXPECT_EQ(0, result);
}
