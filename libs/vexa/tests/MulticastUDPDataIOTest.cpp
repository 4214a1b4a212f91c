#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/tests/ReflectTestSupport.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/mcast/MulticastUDPDataIO.h"
#include "vexa/mcast/WatchNetworkInterfacesSession.h"
#include "vexa/support/ModuleIdentity.h"
#include "ChildOutput.h"
#include "PrivateNetwork.h"
#include "SettingsHomeTest.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

#define SKIP_WITHOUT_PRIVATE_NETWORK(result) \
   if ((result) == PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here"

namespace {

uint16 BoundPort(const ConstSocketRef & s)
{
   struct sockaddr_in6 sa = {};
   socklen_t len = sizeof(sa);
   if (getsockname(GetFileDescriptorOf(s), (struct sockaddr *) &sa, &len) != 0) return 0;
   return ntohs(sa.sin6_port);
}

// Sets up the identity and chooses the interfaces of a private network.
void PrepareSystem(uint32 systemType)
{
   SetLocalSystemType(systemType);
   SetLocalSystemName("Demo");
   SetLocalPortKey(0);
   FindAppropriateMulticastInterfaceIndices(Message(), true, false);
}

} // anonymous namespace

TEST(MulticastUDPDataIO, ASendOnlySocketSitsOnAFreePortAndAimsAtTheBaseGroup)
{
   SetLocalSystemName("Demo");
   const ConstSocketRef s1 = CreateUDPSocket(), s2 = CreateUDPSocket();
   UDPSocketDataIORef a = CreateMulticastUDPDataIO(nullptr, s1, 17500, false, 0);
   UDPSocketDataIORef b = CreateMulticastUDPDataIO("same", s2, 17500, false, 17500);
   ASSERT_NE(nullptr, a.GetObjectPointer());
   ASSERT_NE(nullptr, b.GetObjectPointer());
   EXPECT_EQ(a->GetSendDestination(), b->GetSendDestination());
   EXPECT_EQ(43000, a->GetSendDestination().GetPort());   // the unset port key counts as overridden: 17500 + 25500
   EXPECT_NE(0, BoundPort(s1));
   EXPECT_NE(a->GetSendDestination().GetPort(), BoundPort(s1));

   const ConstSocketRef s3 = CreateUDPSocket();
   UDPSocketDataIORef c = CreateMulticastUDPDataIO("other", s3, 17500, false, 17600);
   ASSERT_NE(nullptr, c.GetObjectPointer());
   EXPECT_EQ(43100, c->GetSendDestination().GetPort());

   EXPECT_EQ(nullptr, CreateMulticastUDPDataIO("none", ConstSocketRef(), 17500, true, 0).GetObjectPointer());
}

TEST(MulticastUDPDataIO, SimulatedSystemsKeepTheirPacketsOnThisComputer)
{
   const int result = RunInPrivateNetwork(VethPair("v0", "v1"), []() -> int {
      PrepareSystem(SYSTEM_TYPE_VIRTUAL);
      const ConstSocketRef simulated = CreateUDPSocket();
      UDPSocketDataIORef dio = CreateMulticastUDPDataIO("sim", simulated, 17500, true, 0);
      if (dio.GetObjectPointer() == nullptr) return 1;
      if (BoundPort(simulated) != 17500) return 2;
      if (GetSocketMulticastTimeToLive(simulated) != 0) return 3;
      if (dio->GetSendDestination().GetIPAddress().GetInterfaceIndex() != if_nametoindex("v0")) return 4;

      SetLocalSystemType(SYSTEM_TYPE_ACTUAL);
      const ConstSocketRef real = CreateUDPSocket();
      if (CreateMulticastUDPDataIO("real", real, 17500, true, 0).GetObjectPointer() == nullptr) return 5;
      if (GetSocketMulticastTimeToLive(real) == 0) return 6;
      return 0;
   });
   SKIP_WITHOUT_PRIVATE_NETWORK(result);
   EXPECT_EQ(0, result);
}

// Two daemons of one system, each its own process, hear each other on the
// system's group and port.
TEST(MulticastUDPDataIO, TwoProcessesFindEachOther)
{
   const int result = RunInPrivateNetwork(VethPair("v0", "v1"), []() -> int {
      auto peer = []() -> int {
         PrepareSystem(SYSTEM_TYPE_ACTUAL);
         const ConstSocketRef sock = CreateUDPSocket();
         UDPSocketDataIORef dio = CreateMulticastUDPDataIO("peer", sock, 17500, true, 0);
         if (dio.GetObjectPointer() == nullptr) return 1;

         // Having heard the other, a peer goes on sending for a second:
         // the other may have joined the group after our last packet.
         const uint32 me = (uint32) getpid();
         bool heard = false;
         uint64 deadline = GetRunTime64() + 10000000;
         while(GetRunTime64() < deadline)
         {
            (void) dio->Write(&me, sizeof(me));
            SocketMultiplexer sm;
            (void) sm.AddReadSocket(GetFileDescriptorOf(sock));
            (void) sm.WaitForEvents(GetRunTime64() + 100000);
            uint32 other = 0;
            IPAddressAndPort from;
            while(dio->ReadFrom(&other, sizeof(other), from) == (int32) sizeof(other))
            {
               if ((other != me)&&(heard == false))
               {
                  heard = true;
                  deadline = GetRunTime64() + 1000000;
               }
            }
         }
         return heard ? 0 : 2;
      };

      return RunChildren({peer, peer});
   });
   SKIP_WITHOUT_PRIVATE_NETWORK(result);
   EXPECT_EQ(0, result);
}

namespace {

// Records each report after the base class has chosen the interfaces again.
class RecordingWatcher : public WatchNetworkInterfacesSession
{
public:
   virtual void NetworkInterfacesChanged(const Hashtable<String, Void> & names) override
   {
      WatchNetworkInterfacesSession::NetworkInterfacesChanged(names);
      for (HashtableIterator<String, Void> it(names); it.HasData(); it++) _names.insert(it.GetKey().Cstr());
      _numReports++;
   }
   std::set<std::string> _names;
   uint32 _numReports = 0;
};

} // anonymous namespace

TEST(WatchNetworkInterfacesSession, ALinkGoingDownAndUpChoosesTheInterfacesAgain)
{
   const int result = RunInPrivateNetwork(VethPair("v0", "v1"), []() -> int {
      PrepareSystem(SYSTEM_TYPE_ACTUAL);
      if (GetMulticastInterfaceIndices().Contains((int32) if_nametoindex("v1")) == false) return 1;
      (void) AddMulticastInterfaceExclusionPattern("v1");   // only a new search can drop v1

      ScriptedServer server;
      Ref<RecordingWatcher> watcher(new RecordingWatcher);
      watcher->SetReportDelay(50000);
      if (server.AddNewSession(watcher).IsError()) return 2;

      bool down = false;
      uint64 nextToggle = 0;
      server.AddStage([&]() {
         if ((watcher->_numReports > 0)&&(down == false)) return true;
         if (GetRunTime64() >= nextToggle)
         {
            // Repeated until the watcher thread, subscribing in the background, sees one.
            down = !down;
            if (system(down ? "ip link set v0 down" : "ip link set v0 up") != 0) return true;
            nextToggle = GetRunTime64() + 200000;
         }
         return false;
      });
      const status_t ret = server.Run(15 * 1000000ULL, 5000);
      const bool timedOut = server.TimedOut();
      server.Cleanup();
      if ((ret.IsError())||(timedOut)) return 3;
      if (watcher->_names.count("v0") == 0) return 4;
      if (GetMulticastInterfaceIndices().Contains((int32) if_nametoindex("v1"))) return 5;
      return 0;
   });
   SKIP_WITHOUT_PRIVATE_NETWORK(result);
   EXPECT_EQ(0, result);
}

namespace {

class WatcherFlags : public SettingsHomeTest
{
protected:
   // Constructs the first watcher of a fresh process; returns whether its
   // detection is on, with what it printed.
   bool FirstWatcherIsEnabled(std::string & printed)
   {
      int fds[2];
      EXPECT_EQ(0, pipe(fds));
      const pid_t pid = fork();
      if (pid == 0)
      {
         dup2(fds[1], 1);
         close(fds[0]);
         WatchNetworkInterfacesSession w;
         fflush(stdout);
         _exit(w.GetNotificationsEnabled() ? 1 : 0);
      }
      close(fds[1]);
      printed = ReadAllFrom(fds[0]);
      close(fds[0]);
      int status = 0;
      EXPECT_EQ(pid, waitpid(pid, &status, 0));
      return WIFEXITED(status)&&(WEXITSTATUS(status) == 1);
   }
};

} // anonymous namespace

TEST_F(WatcherFlags, DebugFlagsSwitchDetection)
{
   std::string printed;
   EXPECT_TRUE(FirstWatcherIsEnabled(printed));
   EXPECT_EQ("", printed);

   MakeSettingsFolder();
   WriteSettingsText("disable_detect_network_changes", "");
   EXPECT_FALSE(FirstWatcherIsEnabled(printed));
   EXPECT_EQ("Forcing network-change-detection disabled.\n", printed);

   WriteSettingsText("enable_detect_network_changes", "");
   EXPECT_TRUE(FirstWatcherIsEnabled(printed));
   EXPECT_EQ("Forcing network-change-detection enabled.\n", printed);
}
