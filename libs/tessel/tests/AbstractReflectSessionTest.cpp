#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "ReflectTestSupport.h"
#include "tessel/iogateway/MessageIOGateway.h"

namespace tessel {

// Outside the anonymous namespace, so that its type name is plain.
class NamedPeerSession : public RecordingSession
{
public:
   virtual String GenerateHostName(const IPAddress &, const String &) const {return "pc1";}
};

namespace {

const uint64 POLL = 1000;

TEST(AbstractReflectSession, IdsAreUniqueAcrossThreadsAndPrintedInDecimal)
{
   Ref<RecordingSession> first(new RecordingSession), second(new RecordingSession);
   EXPECT_EQ(second->GetSessionIDNumber(), first->GetSessionIDNumber() + 1);
   EXPECT_EQ(std::string(second->GetSessionIDString().Cstr()), std::to_string(second->GetSessionIDNumber()));

   std::vector<uint32> ids[4];
   std::vector<std::thread> threads;
   for (int t = 0; t < 4; t++) threads.emplace_back([&ids, t]() {for (int i = 0; i < 200; i++) ids[t].push_back(Ref<RecordingSession>(new RecordingSession)->GetSessionIDNumber());});
   for (std::thread & t : threads) t.join();
   std::set<uint32> all;
   for (auto & v : ids) all.insert(v.begin(), v.end());
   EXPECT_EQ(all.size(), 800u);
}

TEST(AbstractReflectSession, DescriptionSaysWhetherTheSessionWasAcceptedOrConnectedOut)
{
   ScriptedServer server;
   Ref<TestSessionFactory<RecordingSession> > factory(new TestSessionFactory<RecordingSession>);
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, factory, TestLoopback(), &port).IsOK());

   // Outgoing and never connected: " to [", the destination's port and the generated name.
   Ref<NamedPeerSession> outgoing(new NamedPeerSession);
   ASSERT_TRUE(server.AddNewDormantConnectSession(outgoing, IPAddressAndPort(IPAddress(0x0A000007), 18002)).IsOK());
   EXPECT_EQ(std::string(outgoing->GetSessionDescriptionString().Cstr()), "NamedPeerSession " + std::string(outgoing->GetSessionIDString().Cstr()) + " to [pc1:18002]");

   Ref<RecordingSession> client(new RecordingSession);
   Ref<RecordingSession> accepted;
   server.AddStage([&]() {EXPECT_TRUE(server.AddNewConnectSession(client, IPAddressAndPort(TestLoopback(), port)).IsOK()); return true;});
   server.AddStage([&]() {if (factory->_made.empty()) return false; accepted.SetRef(factory->_made[0]); return true;});
   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   ASSERT_TRUE(accepted);

   // Accepted: " at [", the peer's name and the listening port.
   const std::string desc = accepted->GetSessionDescriptionString().Cstr();
   const std::string expectedStart = "RecordingSession " + std::string(accepted->GetSessionIDString().Cstr()) + " at [" + accepted->GetHostName().Cstr() + ":";
   EXPECT_EQ(desc, expectedStart + std::to_string(port) + "]");
   EXPECT_TRUE(accepted->GetHostName().HasChars());
   EXPECT_TRUE(accepted->IsExpendable());   // accepted and outgoing sessions are expendable unless told otherwise
   EXPECT_TRUE(client->IsExpendable());
   EXPECT_TRUE(accepted->WasConnected());
   server.Cleanup();
}

// Records what a session tells its policy.
class CountingPolicy : public AbstractSessionIOPolicy
{
public:
   virtual void PolicyHolderAdded(const PolicyHolder & h) {_added++; _lastInput = h.IsInput(); _lastSession = h.GetSession();}
   virtual void PolicyHolderRemoved(const PolicyHolder & h) {_removed++; _lastInput = h.IsInput(); _lastSession = h.GetSession();}
   virtual void BeginIO(uint64) {/* empty */}
   virtual bool OkayToTransfer(const PolicyHolder &) {return true;}
   virtual uint32 GetMaxTransferChunkSize(const PolicyHolder &) {return 0xFFFFFFFF;}
   virtual void BytesTransferred(const PolicyHolder &, uint32) {/* empty */}
   virtual void EndIO(uint64) {/* empty */}
   uint32 _added = 0, _removed = 0;
   bool _lastInput = false;
   AbstractReflectSession * _lastSession = nullptr;
};

TEST(AbstractReflectSession, PolicyChangesNotifyOnlyOnRealChanges)
{
   Ref<CountingPolicy> p(new CountingPolicy), q(new CountingPolicy);
   {
      Ref<RecordingSession> s(new RecordingSession);
      EXPECT_EQ(s->GetMaxInputChunk(), 0xFFFFFFFFu);

      s->SetInputPolicy(p);
      EXPECT_EQ(p->_added, 1u);
      EXPECT_TRUE(p->_lastInput);
      EXPECT_EQ(p->_lastSession, s.GetObjectPointer());
      EXPECT_EQ(s->GetMaxInputChunk(), 0u);   // the loop works it out each pass

      s->SetInputPolicy(p);                   // the same policy: nobody is told
      EXPECT_EQ(p->_added, 1u);
      EXPECT_EQ(p->_removed, 0u);

      s->SetInputPolicy(q);
      EXPECT_EQ(p->_removed, 1u);
      EXPECT_EQ(q->_added, 1u);

      s->SetInputPolicy(AbstractSessionIOPolicyRef());
      EXPECT_EQ(q->_removed, 1u);
      EXPECT_EQ(s->GetMaxInputChunk(), 0xFFFFFFFFu);

      s->SetOutputPolicy(p);
      EXPECT_FALSE(p->_lastInput);
      EXPECT_EQ(s->GetMaxOutputChunk(), 0u);
   }
   // A destroyed session lets go of its policies.
   EXPECT_EQ(p->_removed, 2u);
   EXPECT_FALSE(p->_lastInput);
}

TEST(AbstractReflectSession, WithoutAGatewayThereIsNothingToMove)
{
   Ref<RecordingSession> s(new RecordingSession);
   EXPECT_EQ(s->AddOutgoingMessage(MakeTestMessage(0, 0)), B_BAD_OBJECT);
   EXPECT_FALSE(s->HasBytesToOutput());
   EXPECT_FALSE(s->IsReadyForInput());
   EXPECT_EQ(s->DoOutput(100), 0);
   EXPECT_EQ(s->DoInput(*s, 100), 0);
   EXPECT_FALSE(s->GetDataIO());
   EXPECT_EQ(GetFileDescriptorOf(s->GetSessionReadSelectSocket()), -1);
   EXPECT_EQ(GetFileDescriptorOf(s->GetSessionWriteSelectSocket()), -1);
}

TEST(AbstractReflectSession, ReconnectKeepsTheGatewayButDropsItsQueue)
{
   uint16 port = 0;
   const ConstSocketRef listener = CreateAcceptingSocket(0, 5, &port, TestLoopback());
   ASSERT_TRUE(listener);

   ReflectServer server;
   Ref<RecordingSession> s(new RecordingSession);
   ASSERT_TRUE(server.AddNewConnectSession(s, IPAddressAndPort(TestLoopback(), port)).IsOK());
   const AbstractMessageIOGateway * gw = s->GetGateway().GetObjectPointer();
   ASSERT_NE(gw, nullptr);
   const DataIO * oldIO = s->GetDataIO().GetObjectPointer();
   ASSERT_TRUE(s->AddOutgoingMessage(MakeTestMessage(0, 0)).IsOK());

   ASSERT_TRUE(s->Reconnect().IsOK());
   EXPECT_EQ(s->GetGateway().GetObjectPointer(), gw);
   EXPECT_EQ(gw->GetOutgoingMessageQueue().GetNumItems(), 0u);
   EXPECT_TRUE(s->GetDataIO());
   EXPECT_NE(s->GetDataIO().GetObjectPointer(), oldIO);
   EXPECT_TRUE((s->IsConnectingAsync()) || (s->IsConnected()));

   // Without a destination and without a default socket there is nothing to connect.
   Ref<RecordingSession> local(new RecordingSession);
   ASSERT_TRUE(server.AddNewSession(local).IsOK());
   EXPECT_EQ(local->Reconnect(), B_IO_ERROR);
   server.Cleanup();
}

// Ends itself as soon as its client says anything.
class HangUpSession : public RecordingSession
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData) {RecordingSession::MessageReceivedFromGateway(msg, userData); EndSession();}
};

// Notes when its connection came and went.
class TimingClient : public RecordingSession
{
public:
   virtual void AsyncConnectCompleted() {RecordingSession::AsyncConnectCompleted(); _connectedAt.push_back(GetRunTime64());}
   virtual bool ClientConnectionClosed() {_closedAt.push_back(GetRunTime64()); return RecordingSession::ClientConnectionClosed();}
   std::vector<uint64> _connectedAt;
   std::vector<uint64> _closedAt;
};

TEST(AbstractReflectSession, LostConnectionEndsTheSessionOrReconnectsAfterTheDelay)
{
   struct Case {const char * what; uint64 delay; bool expectReconnect;};
   const Case cases[] = {
      {"no auto-reconnect", TIME_FOREVER, false},
      {"auto-reconnect after 50 ms", 50000, true},
   };
   for (const Case & c : cases)
   {
      LogCapture log;
      ScriptedServer server;
      uint16 port = 0;
      ASSERT_TRUE(server.PutAcceptFactory(0, ReflectSessionFactoryRef(new TestSessionFactory<HangUpSession>), TestLoopback(), &port).IsOK());
      Ref<TimingClient> client(new TimingClient);

      server.AddStage([&]() {EXPECT_TRUE(server.AddNewConnectSession(client, IPAddressAndPort(TestLoopback(), port), c.delay).IsOK()); return true;});
      server.AddStage([&]() {if (!client->IsConnected()) return false; EXPECT_TRUE(client->AddOutgoingMessage(MakeTestMessage(0, 0)).IsOK()); return true;});
      server.AddStage([&]() {return client->_numCloses > 0;});
      server.AddStage([&]() {return c.expectReconnect ? (client->_numConnects >= 2) : (client->_numDetaches > 0);});
      EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK()) << c.what;
      EXPECT_FALSE(server.TimedOut()) << c.what << ", stage " << server.GetStageIndex();

      const std::string desc = client->GetSessionDescriptionString().Cstr();
      if (c.expectReconnect)
      {
         ASSERT_EQ(client->_connectedAt.size(), 2u) << c.what;
         EXPECT_GE(client->_connectedAt[1], client->_closedAt[0] + c.delay) << c.what;
         EXPECT_TRUE(log.Contains(desc + ":  Connection severed, will auto-reconnect in 50mS")) << c.what;
         EXPECT_TRUE(log.Contains(desc + " is attempting to auto-reconnect...")) << c.what;
         EXPECT_EQ(client->_numDetaches, 0u) << c.what;
      }
      else
      {
         EXPECT_EQ(client->_numConnects, 1u) << c.what;
         EXPECT_FALSE(log.Contains("Connection severed")) << c.what;
      }
      server.Cleanup();
   }
}

TEST(AbstractReflectSession, PendingConnectPastItsLimitIsDisconnectedByItsPulse)
{
   LogCapture log;
   ScriptedServer server;
   Ref<RecordingSession> s(new RecordingSession);
   // Dormant: the destination is recorded, nothing is sent anywhere.
   ASSERT_TRUE(server.AddNewDormantConnectSession(s, IPAddressAndPort(IPAddress(0x0A000009), 9), TIME_FOREVER, 20000).IsOK());
   uint64 startedAt = 0;
   server.AddStage([&]() {startedAt = GetRunTime64(); s->SetConnectingAsync(true); return true;});
   server.AddStage([&]() {return s->_numDetaches > 0;});
   EXPECT_TRUE(server.Run(10 * 1000000ULL).IsOK());   // no polling: the pulse must wake the loop
   EXPECT_FALSE(server.TimedOut());
   EXPECT_EQ(s->_numCloses, 1u);
   EXPECT_GE(GetRunTime64(), startedAt + 20000);
   server.Cleanup();
}

// Records who broadcast to it.
class ListeningSession : public RecordingSession
{
public:
   virtual void MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef &, void * userData) {_from.push_back(&from); _userData = userData;}
   std::vector<AbstractReflectSession *> _from;
   void * _userData = nullptr;
};

class ListeningFactory : public DumbReflectSessionFactory
{
public:
   virtual void MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef &, void *) {_from.push_back(&from);}
   std::vector<AbstractReflectSession *> _from;
};

TEST(AbstractReflectSession, BroadcastsReachTheOthersAndTheSenderOnlyWhenAsked)
{
   ReflectServer server;
   Ref<ListeningSession> a(new ListeningSession), b(new ListeningSession), c(new ListeningSession);
   for (ListeningSession * s : {a.GetObjectPointer(), b.GetObjectPointer(), c.GetObjectPointer()}) ASSERT_TRUE(server.AddNewSession(AbstractReflectSessionRef(s)).IsOK());
   Ref<ListeningFactory> f(new ListeningFactory);
   ASSERT_TRUE(server.PutAcceptFactory(0, f, TestLoopback()).IsOK());

   int tag = 0;
   a->BroadcastToAllSessions(MakeTestMessage(0, 0), &tag, false);
   EXPECT_TRUE(a->_from.empty());
   EXPECT_EQ(b->_from, std::vector<AbstractReflectSession *>{a.GetObjectPointer()});
   EXPECT_EQ(c->_from, std::vector<AbstractReflectSession *>{a.GetObjectPointer()});
   EXPECT_EQ(b->_userData, &tag);

   a->BroadcastToAllSessions(MakeTestMessage(0, 1), nullptr, true);
   EXPECT_EQ(a->_from.size(), 1u);

   a->BroadcastToAllFactories(MakeTestMessage(0, 2));
   EXPECT_EQ(f->_from, std::vector<AbstractReflectSession *>{a.GetObjectPointer()});
   server.Cleanup();
}

TEST(AbstractReflectSession, DiagnosticListingsCountSessionsQueuesAndFactories)
{
   ReflectServer server;
   Ref<RecordingSession> a(new RecordingSession), b(new RecordingSession);
   a->SetGateway(AbstractMessageIOGatewayRef(new MessageIOGateway));
   ASSERT_TRUE(server.AddNewSession(a).IsOK());
   ASSERT_TRUE(server.AddNewSession(b).IsOK());
   const MessageRef msg = MakeTestMessage(1, 2);
   ASSERT_TRUE(a->AddOutgoingMessage(msg).IsOK());
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, ReflectSessionFactoryRef(new DumbReflectSessionFactory), TestLoopback(), &port).IsOK());

   testing::internal::CaptureStdout();
   a->PrintSessionsInfo();
   a->PrintFactoriesInfo();
   const std::string out = testing::internal::GetCapturedStdout();

   EXPECT_NE(out.find("There are 2 sessions attached, and 0 subscriber-tables cached:\n"), std::string::npos) << out;
   EXPECT_NE(out.find("  Session [" + std::string(a->GetSessionIDString().Cstr()) + "] (rfd=-1,wfd=-1) is [" + a->GetSessionDescriptionString().Cstr() + "]:  (1 outgoing Messages, " + std::to_string(msg->FlattenedSize()) + " Message-bytes, 0 nodes, 0 node-bytes, IsReadyForInput, HasBytesToOutput)\n"), std::string::npos) << out;
   EXPECT_NE(out.find(std::string(60, '-') + "\nTotals: 1 outgoing-messages, " + std::to_string(msg->FlattenedSize()) + " outgoing-message-bytes, 0 DataNodes, 0 DataNode-payload-bytes.\n"), std::string::npos) << out;
   EXPECT_NE(out.find("There are 1 factories attached:\n   DumbReflectSessionFactory ["), std::string::npos) << out;
   EXPECT_NE(out.find(":" + std::to_string(port) + "] (ReadyToAcceptSessions, id="), std::string::npos) << out;
   server.Cleanup();
}

} // namespace
} // namespace tessel
