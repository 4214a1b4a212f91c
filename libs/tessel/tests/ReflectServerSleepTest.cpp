#include <gtest/gtest.h>

#include <sstream>

#include "ReflectTestSupport.h"

namespace tessel {
namespace {

// 127.0.0.2 stands in for a remote host: the server treats only the standard
// loopback address as this host, whose connections survive sleep.
const IPAddress remoteStandIn(0x7F000002);

const uint64 POLL = 5000;
const uint64 SHORT_RECONNECT_DELAY = 50000;

std::string ServerLine(const ReflectServer & server, const char * text)
{
   std::ostringstream s;
   s << "ReflectServer " << static_cast<const void *>(&server) << ":  " << text;
   return s.str();
}

TEST(ReflectServerSleep, SleepAndWakeOfAnIdleServerOnlyLog)
{
   LogCapture log;
   ReflectServer server;
   server.SetDoLogging(false);   // the sleep lines are written regardless
   server.ComputerSleepStarting();
   EXPECT_TRUE(server.IsComputerAboutToSleep());
   server.ComputerSleepEnded();
   EXPECT_FALSE(server.IsComputerAboutToSleep());

   EXPECT_EQ(log.Count(ServerLine(server, "This computer is about to go to sleep.")), 1u);
   EXPECT_EQ(log.Count(ServerLine(server, "This computer just woke up.")), 1u);
   EXPECT_EQ(log.Count("Disconnected"), 0u);
   EXPECT_EQ(log.Count("Auto-reconnected"), 0u);
}

TEST(ReflectServerSleep, SleepDropsRemoteConnectionsAndWakeBringsBackThoseMeantToReconnect)
{
   uint16 remotePort = 0, localPort = 0;
   const ConstSocketRef remoteListener = CreateAcceptingSocket(0, 20, &remotePort, remoteStandIn);
   if (!remoteListener) GTEST_SKIP() << "127.0.0.2 cannot be listened on here";
   const ConstSocketRef localListener = CreateAcceptingSocket(0, 20, &localPort, loopbackAddressIPv4);
   ASSERT_TRUE(localListener);

   LogCapture log;
   ScriptedServer server;
   Ref<RecordingSession> reconnecting(new RecordingSession);   // remote, with a reconnect delay: scheduled for wake
   Ref<RecordingSession> oneShot(new RecordingSession);        // remote, never reconnects: dropped for good
   Ref<RecordingSession> ending(new RecordingSession);         // remote with a delay, but already ending: not scheduled
   Ref<RecordingSession> local(new RecordingSession);          // standard loopback: left alone
   Ref<RecordingSession> accepted(new RecordingSession);       // remote peer, no connect destination: dropped
   ASSERT_TRUE(server.AddNewConnectSession(reconnecting, IPAddressAndPort(remoteStandIn, remotePort), SHORT_RECONNECT_DELAY).IsOK());
   ASSERT_TRUE(server.AddNewConnectSession(oneShot, IPAddressAndPort(remoteStandIn, remotePort)).IsOK());
   ASSERT_TRUE(server.AddNewConnectSession(ending, IPAddressAndPort(remoteStandIn, remotePort), SHORT_RECONNECT_DELAY).IsOK());
   ASSERT_TRUE(server.AddNewConnectSession(local, IPAddressAndPort(loopbackAddressIPv4, localPort), SHORT_RECONNECT_DELAY).IsOK());
   const ConstSocketRef toRemote = Connect(IPAddressAndPort(remoteStandIn, remotePort));
   ASSERT_TRUE(toRemote);
   ASSERT_TRUE(server.AddNewSession(accepted, toRemote).IsOK());

   uint64 sleptAt = 0;
   server.AddStage([&]() {return (reconnecting->IsConnected()) && (oneShot->IsConnected()) && (ending->IsConnected()) && (local->IsConnected());});
   server.AddStage([&]() {
      ending->EndSession();
      server.ComputerSleepStarting();
      sleptAt = GetRunTime64();
      EXPECT_FALSE(reconnecting->IsConnected());
      EXPECT_TRUE(reconnecting->IsThisSessionScheduledForPostSleepReconnect());
      EXPECT_FALSE(ending->IsThisSessionScheduledForPostSleepReconnect());
      EXPECT_TRUE(local->IsConnected());
      return true;
   });
   server.AddStage([&]() {
      // Long after its own reconnect delay, a session scheduled for wake stays down.
      if (GetRunTime64() < sleptAt + 4 * SHORT_RECONNECT_DELAY) return false;
      EXPECT_EQ(reconnecting->_numConnects, 1u);
      EXPECT_EQ(oneShot->_numDetaches, 1u);
      EXPECT_EQ(ending->_numDetaches, 1u);
      EXPECT_EQ(accepted->_numDetaches, 1u);
      EXPECT_EQ(local->_numCloses, 0u);
      server.ComputerSleepStarting();   // already asleep: nothing happens
      server.ComputerSleepEnded();
      server.ComputerSleepEnded();      // already awake: nothing happens
      return true;
   });
   server.AddStage([&]() {return reconnecting->_numConnects == 2;});
   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut()) << "stage " << server.GetStageIndex();
   EXPECT_FALSE(reconnecting->IsThisSessionScheduledForPostSleepReconnect());
   EXPECT_EQ(local->_numConnects, 1u);

   EXPECT_EQ(log.Count(ServerLine(server, "This computer is about to go to sleep.")), 1u);
   EXPECT_EQ(log.Count(ServerLine(server, "Disconnected 4 sessions to avoid moribund TCP streams while sleeping (1 sessions scheduled for auto-reconnect-on-wake).")), 1u);
   EXPECT_EQ(log.Count(ServerLine(server, "This computer just woke up.")), 1u);
   EXPECT_EQ(log.Count(ServerLine(server, "Auto-reconnected 1 sessions.")), 1u);
   server.Cleanup();
}

TEST(ReflectServerSleep, ConnectRequestedWhileAsleepConnectsAtWakeBeforeItsOwnTimer)
{
   uint16 port = 0;
   const ConstSocketRef listener = CreateAcceptingSocket(0, 20, &port, loopbackAddressIPv4);
   ASSERT_TRUE(listener);

   LogCapture log;
   ScriptedServer server;
   Ref<RecordingSession> s(new RecordingSession);
   const uint64 ownTimer = 60 * 1000000ULL;
   uint64 requestedAt = 0;
   server.AddStage([&]() {
      server.ComputerSleepStarting();
      EXPECT_TRUE(server.AddNewConnectSession(s, IPAddressAndPort(loopbackAddressIPv4, port), ownTimer).IsOK());
      requestedAt = GetRunTime64();
      return true;
   });
   server.AddStage([&]() {
      if (GetRunTime64() < requestedAt + 100000) return false;
      EXPECT_FALSE(s->IsConnected());
      EXPECT_TRUE(s->IsThisSessionScheduledForPostSleepReconnect());
      server.ComputerSleepEnded();
      return true;
   });
   server.AddStage([&]() {return s->IsConnected();});
   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut()) << "stage " << server.GetStageIndex();
   EXPECT_LT(GetRunTime64(), requestedAt + ownTimer);
   EXPECT_EQ(log.Count(ServerLine(server, "Auto-reconnected 1 sessions.")), 1u);
   EXPECT_EQ(log.Count("Disconnected"), 0u);
   server.Cleanup();
}

} // namespace
} // namespace tessel
