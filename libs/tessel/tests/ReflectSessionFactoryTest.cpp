#include <gtest/gtest.h>

#include "ReflectTestSupport.h"

namespace tessel {
namespace {

const uint64 POLL = 1000;

// A factory whose readiness and attachment outcome the test sets.
class SwitchableFactory : public DumbReflectSessionFactory
{
public:
   virtual bool IsReadyToAcceptSessions() const {return _ready;}
   virtual status_t AttachedToServer() {_numAttaches++; _ownerSeen = GetOwner(); return _attachResult;}
   virtual void AboutToDetachFromServer() {_numDetaches++; DumbReflectSessionFactory::AboutToDetachFromServer();}
   virtual AbstractReflectSessionRef CreateSession(const String & a, const IPAddressAndPort & f) {_numCreated++; return DumbReflectSessionFactory::CreateSession(a, f);}
   virtual void MessageReceivedFromFactory(ReflectSessionFactory & from, const MessageRef &, void *) {_fromFactories.push_back(&from);}

   bool _ready = true;
   status_t _attachResult;
   uint32 _numAttaches = 0, _numDetaches = 0, _numCreated = 0;
   ReflectServer * _ownerSeen = nullptr;
   std::vector<ReflectSessionFactory *> _fromFactories;
};

class TestProxyFactory : public ProxySessionFactory
{
public:
   explicit TestProxyFactory(const ReflectSessionFactoryRef & slave) : ProxySessionFactory(slave) {/* empty */}
   virtual AbstractReflectSessionRef CreateSession(const String & a, const IPAddressAndPort & f) {return GetSlaveFactory() ? GetSlaveFactory()->CreateSession(a, f) : AbstractReflectSessionRef();}
};

TEST(ReflectSessionFactory, FactoryIdsCountApartFromSessionIds)
{
   DumbReflectSessionFactory f1;
   Ref<RecordingSession> s1(new RecordingSession);
   DumbReflectSessionFactory f2;
   Ref<RecordingSession> s2(new RecordingSession);
   EXPECT_EQ(f2.GetFactoryID(), f1.GetFactoryID() + 1);
   EXPECT_EQ(s2->GetSessionIDNumber(), s1->GetSessionIDNumber() + 1);
}

TEST(ReflectSessionFactory, ProxyIsReadyAsItsSlaveAndCarriesItThroughAttachment)
{
   Ref<SwitchableFactory> slave(new SwitchableFactory);
   EXPECT_TRUE(TestProxyFactory(ReflectSessionFactoryRef()).IsReadyToAcceptSessions());
   TestProxyFactory proxyOfSlave(slave);
   slave->_ready = false;
   EXPECT_FALSE(proxyOfSlave.IsReadyToAcceptSessions());
   slave->_ready = true;
   EXPECT_TRUE(proxyOfSlave.IsReadyToAcceptSessions());

   ReflectServer server;
   Ref<TestProxyFactory> proxy(new TestProxyFactory(slave));
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, proxy, TestLoopback(), &port).IsOK());
   EXPECT_EQ(slave->_ownerSeen, &server);
   EXPECT_EQ(slave->GetOwner(), &server);
   EXPECT_TRUE(slave->IsFullyAttachedToServer());
   EXPECT_EQ(server.GetFactories().GetNumItems(), 1u);   // the slave is never filed itself

   EXPECT_TRUE(server.RemoveAcceptFactory(port, TestLoopback()).IsOK());
   EXPECT_EQ(slave->_numDetaches, 1u);
   EXPECT_EQ(slave->GetOwner(), nullptr);
   EXPECT_FALSE(slave->IsFullyAttachedToServer());

   // A slave that refuses makes the proxy refuse with its error.
   slave->_attachResult = B_ACCESS_DENIED;
   EXPECT_EQ(server.PutAcceptFactory(0, proxy, TestLoopback()), B_ACCESS_DENIED);
   EXPECT_EQ(slave->GetOwner(), nullptr);
   EXPECT_EQ(server.GetFactories().GetNumItems(), 0u);
   server.Cleanup();
}

TEST(ReflectSessionFactory, FactoryThatIsNotReadyLeavesConnectionsWaiting)
{
   ScriptedServer server;
   Ref<SwitchableFactory> factory(new SwitchableFactory);
   factory->_ready = false;
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, factory, TestLoopback(), &port).IsOK());

   Ref<RecordingSession> client(new RecordingSession);
   uint32 passesWhileConnected = 0;
   server.AddStage([&]() {EXPECT_TRUE(server.AddNewConnectSession(client, IPAddressAndPort(TestLoopback(), port)).IsOK()); return true;});
   server.AddStage([&]() {return (client->IsConnected()) && (++passesWhileConnected > 20);});   // the kernel took it; we did not
   server.AddStage([&]() {EXPECT_EQ(factory->_numCreated, 0u); factory->_ready = true; return true;});
   server.AddStage([&]() {return factory->_numCreated == 1;});
   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut()) << "stage " << server.GetStageIndex();
   server.Cleanup();
}

TEST(ReflectSessionFactory, FactoryBroadcastsReachSessionsAndOtherFactories)
{
   class ListeningSession : public RecordingSession
   {
   public:
      virtual void MessageReceivedFromFactory(ReflectSessionFactory & from, const MessageRef &, void * userData) {_from.push_back(&from); _userData = userData;}
      std::vector<ReflectSessionFactory *> _from;
      void * _userData = nullptr;
   };

   ReflectServer server;
   Ref<ListeningSession> s(new ListeningSession);
   ASSERT_TRUE(server.AddNewSession(s).IsOK());
   Ref<SwitchableFactory> f1(new SwitchableFactory), f2(new SwitchableFactory);
   ASSERT_TRUE(server.PutAcceptFactory(0, f1, TestLoopback()).IsOK());
   ASSERT_TRUE(server.PutAcceptFactory(0, f2, TestLoopback()).IsOK());

   int tag = 0;
   f1->BroadcastToAllSessions(MakeTestMessage(0, 0), &tag);
   EXPECT_EQ(s->_from, std::vector<ReflectSessionFactory *>{f1.GetObjectPointer()});
   EXPECT_EQ(s->_userData, &tag);

   f1->BroadcastToAllFactories(MakeTestMessage(0, 1), nullptr, false);
   EXPECT_TRUE(f1->_fromFactories.empty());
   EXPECT_EQ(f2->_fromFactories.size(), 1u);
   f1->BroadcastToAllFactories(MakeTestMessage(0, 2), nullptr, true);
   EXPECT_EQ(f1->_fromFactories.size(), 1u);
   EXPECT_EQ(f2->_fromFactories.size(), 2u);
   server.Cleanup();
}

} // namespace
} // namespace tessel
