#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "ReflectTestSupport.h"
#include "tessel/iogateway/MessageIOGateway.h"

namespace tessel {
namespace {

// A reflecting session that says when it is attached, for the other thread.
class CountedDumbSession : public DumbReflectSession
{
public:
   explicit CountedDumbSession(std::atomic<uint32> * counter) : _counter(counter) {/* empty */}
   virtual status_t AttachedToServer()
   {
      TRETURN_ON_ERROR(DumbReflectSession::AttachedToServer());
      (*_counter)++;
      return B_NO_ERROR;
   }
   virtual void AboutToDetachFromServer() {(*_counter)--; DumbReflectSession::AboutToDetachFromServer();}

private:
   std::atomic<uint32> * _counter;
};

class CountedDumbSessionFactory : public ReflectSessionFactory
{
public:
   explicit CountedDumbSessionFactory(std::atomic<uint32> * counter) : _counter(counter) {/* empty */}
   virtual AbstractReflectSessionRef CreateSession(const String &, const IPAddressAndPort &) {return AbstractReflectSessionRef(new CountedDumbSession(_counter));}

private:
   std::atomic<uint32> * _counter;
};

// A client that checks, per sender, that messages arrive in sending order.
class OrderCheckingClient : public RecordingSession
{
public:
   OrderCheckingClient(int32 index) : _index(index) {/* empty */}

   virtual void MessageReceivedFromGateway(const MessageRef & msg, void *)
   {
      const int32 from = GetField(msg, "from");
      const int32 seq  = GetField(msg, "seq");
      if ((from == _index) || (seq != _nextSeq[from])) _numOutOfOrder++;
      _nextSeq[from] = seq + 1;
      _numReceived++;
   }

   int32 _index;
   std::map<int32, int32> _nextSeq;
   uint32 _numReceived = 0;
   uint32 _numOutOfOrder = 0;
};

TEST(DumbReflectSession, ReflectingServerServesTwoHundredClientsAndKeepsEachSendersOrder)
{
   const uint32 numClients = 200;
   const int32 numMessagesEach = 5;

   // The reflecting server runs in a thread of its own, as in a daemon.
   std::atomic<uint32> attached(0);
   ReflectServer reflector;
   uint16 port = 0;
   ASSERT_TRUE(reflector.PutAcceptFactory(0, ReflectSessionFactoryRef(new CountedDumbSessionFactory(&attached)), TestLoopback(), &port).IsOK());
   const ConstSocketRef stopReflector = AddEndServerTrigger(reflector);
   status_t reflectorResult = B_ERROR;
   std::thread reflectorThread([&]() {reflectorResult = reflector.ServerProcessLoop(); reflector.Cleanup();});

   // The clients are outgoing sessions of a second server in this thread.
   ScriptedServer clients;
   std::vector<OrderCheckingClient *> cs;
   uint32 numConnected = 0;

   // Connect in small batches, so the listening backlog never overflows.
   clients.AddStage([&]() {
      while ((cs.size() < numClients) && (cs.size() < attached.load() + 10))
      {
         OrderCheckingClient * c = new OrderCheckingClient(static_cast<int32>(cs.size()));
         EXPECT_TRUE(clients.AddNewConnectSession(AbstractReflectSessionRef(c), IPAddressAndPort(TestLoopback(), port)).IsOK());
         cs.push_back(c);
      }
      return (cs.size() == numClients) && (attached.load() == numClients);
   });

   // Everyone is attached: every client sends its messages at once.
   clients.AddStage([&]() {
      for (OrderCheckingClient * c : cs)
      {
         if (c->IsConnected()) numConnected++;
         for (int32 seq = 0; seq < numMessagesEach; seq++) EXPECT_TRUE(c->AddOutgoingMessage(MakeTestMessage(c->_index, seq)).IsOK());
      }
      return true;
   });

   clients.AddStage([&]() {
      for (OrderCheckingClient * c : cs) if (c->_numReceived < (numClients - 1) * numMessagesEach) return false;
      return true;
   });

   // About two hundred thousand deliveries: with the sanitizers on a loaded
   // machine this takes tens of seconds, so the limit only catches a hang.
   EXPECT_TRUE(clients.Run(200 * 1000000ULL, 2000).IsOK());
   EXPECT_FALSE(clients.TimedOut()) << "stage " << clients.GetStageIndex() << ", " << attached.load() << " attached";
   EXPECT_EQ(numConnected, numClients);
   for (OrderCheckingClient * c : cs)
   {
      EXPECT_EQ(c->_numReceived, (numClients - 1) * numMessagesEach) << "client " << c->_index;
      EXPECT_EQ(c->_numOutOfOrder, 0u) << "client " << c->_index;
      EXPECT_EQ(c->_nextSeq.size(), numClients - 1) << "client " << c->_index;
   }
   clients.Cleanup();

   EXPECT_EQ(SendData(stopReflector, "x", 1, false), 1);
   reflectorThread.join();
   EXPECT_TRUE(reflectorResult.IsOK());
   EXPECT_EQ(attached.load(), 0u);
}

// A neighbour that records what the forwarding hands it.
class NeighbourSpy : public DumbReflectSession
{
public:
   virtual void MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef & msg, void * userData)
   {
      _userData.push_back(userData);
      DumbReflectSession::MessageReceivedFromSession(from, msg, userData);
   }
   std::vector<void *> _userData;
};

TEST(DumbReflectSession, ForwardingFlagsDecideWhoReceives)
{
   struct Case {const char * what; uint32 senderFlags; uint32 neighbourFlags; uint32 senderGets; uint32 neighbourGets;};
   const Case cases[] = {
      {"defaults: to neighbours, not to self",                DUMB_REFLECT_DEFAULT_FLAGS, DUMB_REFLECT_DEFAULT_FLAGS, 0, 1},
      {"gateway-to-neighbours cleared: nothing forwarded",     DUMB_REFLECT_FLAG_NEIGHBORS_TO_GATEWAY | DUMB_REFLECT_FLAG_REFLECT_TO_SELF, DUMB_REFLECT_DEFAULT_FLAGS, 0, 0},
      {"reflect to self without neighbours-to-gateway",        DUMB_REFLECT_FLAG_REFLECT_TO_SELF | DUMB_REFLECT_FLAG_GATEWAY_TO_NEIGHBORS, DUMB_REFLECT_DEFAULT_FLAGS, 1, 1},
      {"neighbour with neighbours-to-gateway cleared",         DUMB_REFLECT_DEFAULT_FLAGS, DUMB_REFLECT_FLAG_GATEWAY_TO_NEIGHBORS, 0, 0},
   };
   for (const Case & c : cases)
   {
      ReflectServer server;
      Ref<DumbReflectSession> sender(new DumbReflectSession);
      Ref<NeighbourSpy> neighbour(new NeighbourSpy);
      sender->SetForwardingFlags(c.senderFlags);
      neighbour->SetForwardingFlags(c.neighbourFlags);
      // Gateways without a stream: whatever is forwarded stays in their queues.
      sender->SetGateway(AbstractMessageIOGatewayRef(new MessageIOGateway));
      neighbour->SetGateway(AbstractMessageIOGatewayRef(new MessageIOGateway));
      ASSERT_TRUE(server.AddNewSession(sender).IsOK());
      ASSERT_TRUE(server.AddNewSession(neighbour).IsOK());

      int userDataTag = 7;
      sender->MessageReceivedFromGateway(MakeTestMessage(1, 0), &userDataTag);
      EXPECT_EQ(sender->GetGateway()->GetOutgoingMessageQueue().GetNumItems(), c.senderGets) << c.what;
      EXPECT_EQ(neighbour->GetGateway()->GetOutgoingMessageQueue().GetNumItems(), c.neighbourGets) << c.what;
      for (void * ud : neighbour->_userData) EXPECT_EQ(ud, nullptr) << c.what;   // the gateway's user data is not passed on
      server.Cleanup();
   }
}

TEST(DumbReflectSession, FactoryMakesAReflectingSessionWithDefaultFlags)
{
   DumbReflectSessionFactory factory;
   AbstractReflectSessionRef s = factory.CreateSession("10.0.0.5", IPAddressAndPort());
   DumbReflectSession * dumb = dynamic_cast<DumbReflectSession *>(s.GetObjectPointer());
   ASSERT_NE(dumb, nullptr);
   EXPECT_EQ(dumb->GetForwardingFlags(), 6u);
}

} // namespace
} // namespace tessel
