#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "NetworkTestHelpers.h"
#include "ReflectTestSupport.h"
#include "tessel/dataio/ByteBufferDataIO.h"
#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/message/MessageTypeCodes.h"

namespace tessel {
namespace {

const uint64 POLL = 1000;   // wake the scripted loop every millisecond

// The number of sessions a server accepted (as opposed to its own outgoing ones).
uint32 CountAcceptedSessions(const ReflectServer & server)
{
   uint32 n = 0;
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(server.GetSessions()); iter.HasData(); iter++) if (iter.GetValue()->GetPort() != 0) n++;
   return n;
}

TEST(ReflectServer, SessionsAddedAndEndedWhileRunningAreDetachedAtTheNextPass)
{
   LogCapture log;
   ScriptedServer server;
   Ref<RecordingSession> s;
   String id;

   server.AddStage([&]() {
      s.SetRef(new RecordingSession);
      id = s->GetSessionIDString();
      EXPECT_TRUE(server.AddNewSession(s).IsOK());   // no socket and none by default: no I/O at all
      return true;
   });
   server.AddStage([&]() {
      EXPECT_EQ(server.GetSession(id), s);
      EXPECT_TRUE(s->IsFullyAttachedToServer());
      EXPECT_FALSE(s->GetGateway());
      s->EndSession();
      s->EndSession();   // ending twice is harmless
      // Ended, but still filed until the next pass begins.
      EXPECT_EQ(server.GetSession(id), s);
      EXPECT_EQ(s->_numDetaches, 0u);
      return true;
   });
   server.AddStage([&]() {return !server.GetSession(id);});

   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut());
   EXPECT_EQ(s->_numDetaches, 1u);
   EXPECT_EQ(s->GetOwner(), nullptr);
   EXPECT_TRUE(log.Contains("Closed RecordingSession " + std::string(id.Cstr()) + " to [_unknown_:0] (0 left)"));
   server.Cleanup();
   EXPECT_EQ(s->_numDetaches, 1u);   // a removed session is not detached again
}

TEST(ReflectServer, RefusedAttachmentLeavesTheSessionUnfiled)
{
   class RefusingSession : public RecordingSession
   {
   public:
      virtual status_t AttachedToServer() {RecordingSession::AttachedToServer(); return B_ACCESS_DENIED;}
   };

   LogCapture log;
   ReflectServer server;
   Ref<RefusingSession> s(new RefusingSession);
   EXPECT_EQ(server.AddNewSession(s), B_ACCESS_DENIED);
   EXPECT_EQ(server.GetSessions().GetNumItems(), 0u);
   EXPECT_EQ(server.GetSessionsByIDNumber().GetNumItems(), 0u);
   EXPECT_EQ(s->GetOwner(), nullptr);
   EXPECT_EQ(s->_numDetaches, 1u);
   EXPECT_TRUE(log.Contains("aborted startup [Access Denied] (0 left)"));

   EXPECT_EQ(server.AddNewSession(AbstractReflectSessionRef()), B_BAD_ARGUMENT);
   EXPECT_EQ(server.AttachNewSession(AbstractReflectSessionRef()), B_BAD_ARGUMENT);
}

// A session whose creation hooks can be made to fail.
class HookedSession : public RecordingSession
{
public:
   virtual AbstractMessageIOGatewayRef CreateGateway() {return _noGateway ? AbstractMessageIOGatewayRef() : RecordingSession::CreateGateway();}
   virtual DataIORef CreateDataIO(const ConstSocketRef & s) {return _noDataIO ? DataIORef() : RecordingSession::CreateDataIO(s);}
   bool _noGateway = false;
   bool _noDataIO = false;
};

TEST(ReflectServer, AddedSessionGetsStreamAndGatewayOnlyWhereItNeedsThem)
{
   ReflectServer server;
   ConstSocketRef mine, theirs;
   ASSERT_TRUE(CreateConnectedSocketPair(mine, theirs, false).IsOK());

   // On a socket: the default stream and gateway, and the stream's stall limit.
   Ref<HookedSession> plain(new HookedSession);
   ASSERT_TRUE(server.AddNewSession(plain, theirs).IsOK());
   ASSERT_TRUE(plain->GetGateway());
   EXPECT_NE(dynamic_cast<const MessageIOGateway *>(plain->GetGateway().GetObjectPointer()), nullptr);
   EXPECT_EQ(plain->GetSessionReadSelectSocket(), theirs);
   EXPECT_EQ(plain->GetOutputStallLimit(), plain->GetDataIO()->GetOutputStallLimit());
   EXPECT_EQ(std::string(plain->GetHostName().Cstr()), "_unknown_");   // a local socket has no peer address

   // A gateway that already has a stream keeps it; the socket goes unused.
   ConstSocketRef other1, other2;
   ASSERT_TRUE(CreateConnectedSocketPair(other1, other2, false).IsOK());
   Ref<HookedSession> ready(new HookedSession);
   ready->SetGateway(AbstractMessageIOGatewayRef(new MessageIOGateway));
   ready->GetGateway()->SetDataIO(DataIORef(new TCPSocketDataIO(other1, false)));
   const DataIO * ownIO = ready->GetDataIO().GetObjectPointer();
   ASSERT_TRUE(server.AddNewSession(ready, mine).IsOK());
   EXPECT_EQ(ready->GetDataIO().GetObjectPointer(), ownIO);
   EXPECT_EQ(ready->GetSessionReadSelectSocket(), other1);

   // Failing creation hooks: refused, unfiled, and no longer owned.
   struct Case {bool noGateway; bool noDataIO; const char * expected;};
   const Case cases[] = {{true, false, "CreateGateway() returned NULL"}, {false, true, "CreateDataIO() returned NULL"}};
   for (const Case & c : cases)
   {
      Ref<HookedSession> s(new HookedSession);
      s->_noGateway = c.noGateway;
      s->_noDataIO  = c.noDataIO;
      EXPECT_EQ(server.AddNewSession(s, other2), status_t(c.expected));
      EXPECT_EQ(s->GetOwner(), nullptr);
      EXPECT_EQ(s->_numAttaches, 0u);
      EXPECT_FALSE(server.GetSession(s->GetSessionIDString()));
   }
   server.Cleanup();
}

// Without TLS support the setting cannot be honoured; with it, key bytes that
// are no PEM cannot be used. Either way no connection goes ahead.
#ifdef TESSEL_ENABLE_SSL
static const status_t TLS_REFUSAL("SSL Error");
static const char * const TLS_OUTGOING_LINE = "AddNewSession:  Unable to use private key data, outgoing session aborted!  (Bad .pem data?) [SSL Error]";
static const char * const TLS_INCOMING_LINE = "Unable to use public key data, incoming session aborted!";   // the key serves as the certificate too
static const size_t TLS_OUTGOING_LINES = 0;
#else
static const status_t TLS_REFUSAL = B_UNIMPLEMENTED;
static const char * const TLS_OUTGOING_LINE = "ReflectServer::AddNewSession():  Can't call SetPrivateKey(), because TESSEL was compiled without -DTESSEL_ENABLE_SSL";
static const char * const TLS_INCOMING_LINE = "Can't call SetPrivateKey()";
static const size_t TLS_OUTGOING_LINES = 1;
#endif

TEST(ReflectServer, TLSSettingsThatCannotBeHonouredRefuseConnections)
{
   // Neither accepted nor outgoing connections may quietly go ahead in the clear.
   LogCapture log;
   ScriptedServer server;
   Ref<TestSessionFactory<RecordingSession> > factory(new TestSessionFactory<RecordingSession>);
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, factory, TestLoopback(), &port).IsOK());
   server.SetSSLPrivateKey(ConstByteBufferRef(GetByteBufferFromPool(16)));

   Ref<RecordingSession> outgoing(new RecordingSession);
   EXPECT_EQ(server.AddNewConnectSession(outgoing, IPAddressAndPort(TestLoopback(), port)), TLS_REFUSAL);
   EXPECT_EQ(outgoing->GetOwner(), nullptr);
   EXPECT_TRUE(log.Contains(TLS_OUTGOING_LINE));

   // Sessions without a connection are not affected.
   EXPECT_TRUE(server.AddNewSession(AbstractReflectSessionRef(new RecordingSession)).IsOK());

   // An accepted connection is closed at once.
   ConstSocketRef raw;
   char buf[8];
   server.AddStage([&]() {
      raw = Connect(IPAddressAndPort(TestLoopback(), port));
      EXPECT_TRUE(raw);
      EXPECT_TRUE(SetSocketBlockingEnabled(raw, false).IsOK());
      return true;
   });
   server.AddStage([&]() {return ReceiveData(raw, buf, sizeof(buf), false) < 0;});
   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut());
   EXPECT_EQ(CountAcceptedSessions(server), 0u);
   // The refused outgoing connect had reached our own port too: one line per refusal.
   EXPECT_GE(factory->_made.size(), 1u);
   EXPECT_EQ(log.Count(TLS_INCOMING_LINE), TLS_OUTGOING_LINES + factory->_made.size());
   server.Cleanup();
}

// Takes the first message itself, then hands its connection to a successor.
class ReplacingSession : public RecordingSession
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData)
   {
      RecordingSession::MessageReceivedFromGateway(msg, userData);
      if (!_successor)
      {
         _successor.SetRef(new RecordingSession);
         _replaceResult = ReplaceSession(_successor);
      }
   }
   Ref<RecordingSession> _successor;
   status_t _replaceResult = B_ERROR;
};

TEST(ReflectServer, ReplacedSessionHandsItsConnectionToTheSuccessor)
{
   ScriptedServer server;
   Ref<TestSessionFactory<ReplacingSession> > factory(new TestSessionFactory<ReplacingSession>);
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, factory, TestLoopback(), &port).IsOK());

   Ref<RecordingSession> client(new RecordingSession);
   Ref<ReplacingSession> original;
   server.AddStage([&]() {EXPECT_TRUE(server.AddNewConnectSession(client, IPAddressAndPort(TestLoopback(), port)).IsOK()); return true;});
   server.AddStage([&]() {
      if ((!client->IsConnected()) || (factory->_made.empty())) return false;
      original.SetRef(factory->_made[0]);
      EXPECT_TRUE(client->AddOutgoingMessage(MakeTestMessage(0, 0)).IsOK());
      return true;
   });
   server.AddStage([&]() {
      if ((!original->_successor) || (!original->_successor->IsFullyAttachedToServer())) return false;
      EXPECT_TRUE(original->_replaceResult.IsOK());
      EXPECT_TRUE(client->AddOutgoingMessage(MakeTestMessage(0, 1)).IsOK());
      EXPECT_TRUE(client->AddOutgoingMessage(MakeTestMessage(0, 2)).IsOK());
      return true;
   });
   server.AddStage([&]() {
      RecordingSession * successor = original->_successor.GetObjectPointer();
      if (successor->_received.size() < 2) return false;
      // The successor answers over the connection it took over.
      EXPECT_TRUE(successor->AddOutgoingMessage(MakeTestMessage(9, 0)).IsOK());
      return true;
   });
   server.AddStage([&]() {return client->_received.size() >= 1;});

   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut()) << "stage " << server.GetStageIndex();
   ASSERT_TRUE(original);
   RecordingSession * successor = original->_successor.GetObjectPointer();
   ASSERT_NE(successor, nullptr);
   EXPECT_EQ(original->_received.size(), 1u);
   ASSERT_EQ(successor->_received.size(), 2u);
   EXPECT_EQ(GetField(successor->_received[0], "seq"), 1);
   EXPECT_EQ(GetField(successor->_received[1], "seq"), 2);
   EXPECT_EQ(GetField(client->_received[0], "from"), 9);
   EXPECT_EQ(original->_numDetaches, 1u);           // the old session was ended...
   EXPECT_FALSE(original->GetGateway());            // ...without its connection
   EXPECT_EQ(successor->GetHostName(), original->GetHostName());
   EXPECT_EQ(successor->GetPort(), port);
   EXPECT_EQ(server.GetSession(original->GetSessionIDString()), AbstractReflectSessionRef());
   server.Cleanup();
}

TEST(ReflectServer, ClientSendingGarbageIsEndedWithoutDisturbingOthers)
{
   // Raw bytes a connecting peer might send instead of frames.
   struct Garbage {const char * what; std::string bytes;};
   const Garbage garbage[] = {
      {"a text protocol", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a plain header with a body that is no message", std::string("\x10\x00\x00\x00\x30\x63\x6E\x45", 8) + std::string(16, '\xEE')},
      {"an unknown encoding word", std::string("\x04\x00\x00\x00\x99\x63\x6E\x45\x00\x00\x00\x00", 12)},
   };
   const uint32 numGarbage = TARRAYITEMS(garbage);

   LogCapture log;
   ScriptedServer server;
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, ReflectSessionFactoryRef(new DumbReflectSessionFactory), TestLoopback(), &port).IsOK());

   Ref<RecordingSession> a(new RecordingSession), b(new RecordingSession);
   std::vector<ConstSocketRef> raws;
   server.AddStage([&]() {
      EXPECT_TRUE(server.AddNewConnectSession(a, IPAddressAndPort(TestLoopback(), port)).IsOK());
      EXPECT_TRUE(server.AddNewConnectSession(b, IPAddressAndPort(TestLoopback(), port)).IsOK());
      return true;
   });
   server.AddStage([&]() {
      if (CountAcceptedSessions(server) < 2) return false;
      for (const Garbage & g : garbage)
      {
         ConstSocketRef raw = Connect(IPAddressAndPort(TestLoopback(), port));
         EXPECT_TRUE(raw) << g.what;
         EXPECT_EQ(SendData(raw, g.bytes.data(), static_cast<uint32>(g.bytes.size()), true), static_cast<int32>(g.bytes.size())) << g.what;
         EXPECT_TRUE(SetSocketBlockingEnabled(raw, false).IsOK());   // the checks below must never wait
         raws.push_back(raw);
      }
      return true;
   });
   server.AddStage([&]() {return (log.Count("Closed DumbReflectSession") >= numGarbage) && (CountAcceptedSessions(server) == 2);});
   server.AddStage([&]() {EXPECT_TRUE(a->AddOutgoingMessage(MakeTestMessage(1, 0)).IsOK()); return true;});
   server.AddStage([&]() {return b->_received.size() >= 1;});

   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut()) << "stage " << server.GetStageIndex();
   EXPECT_EQ(b->_received.size(), 1u);
   EXPECT_EQ(a->_numCloses + b->_numCloses, 0u);
   EXPECT_TRUE(a->IsConnected());
   EXPECT_TRUE(b->IsConnected());
   for (const ConstSocketRef & raw : raws)
   {
      // The server closed the connection: the peer reads the end of the stream.
      char buf[64];
      EXPECT_EQ(ReceiveData(raw, buf, sizeof(buf), false), -1);
   }
   server.Cleanup();
}

// Wants a pulse at each of its times, in turn, and records when it got them.
class TimedSession : public AbstractReflectSession
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef &, void *) {/* empty */}
   virtual uint64 GetPulseTime(const PulseArgs & args)
   {
      const uint64 base = AbstractReflectSession::GetPulseTime(args);
      const uint64 mine = (_next < _times.size()) ? _times[_next] : TIME_FOREVER;
      return (mine < base) ? mine : base;
   }
   virtual void Pulse(const PulseArgs & args)
   {
      AbstractReflectSession::Pulse(args);
      _pulses.push_back({args.GetScheduledTime(), args.GetCallbackTime(), GetRunTime64()});
      _next++;
   }
   struct Record {uint64 scheduled; uint64 callback; uint64 actual;};
   std::vector<uint64> _times;
   size_t _next = 0;
   std::vector<Record> _pulses;
};

class TimedFactory : public DumbReflectSessionFactory
{
public:
   virtual uint64 GetPulseTime(const PulseArgs &) {return _pulsed ? TIME_FOREVER : _time;}
   virtual void Pulse(const PulseArgs & args) {_pulsed = true; _actual = GetRunTime64(); _callback = args.GetCallbackTime();}
   uint64 _time = TIME_FOREVER;
   bool _pulsed = false;
   uint64 _actual = 0;
   uint64 _callback = 0;
};

// A gateway that wants one pulse of its own.
class TimedGateway : public MessageIOGateway
{
public:
   virtual uint64 GetPulseTime(const PulseArgs &) {return _pulsed ? TIME_FOREVER : _time;}
   virtual void Pulse(const PulseArgs & args) {_pulsed = true; _callback = args.GetCallbackTime();}
   uint64 _time = TIME_FOREVER;
   bool _pulsed = false;
   uint64 _callback = 0;
};

// Ends itself with its own pulse, after everything else was due.
class TimedServer : public ReflectServer
{
public:
   virtual uint64 GetPulseTime(const PulseArgs &) {return _endAt;}
   virtual void Pulse(const PulseArgs &) {_actual = GetRunTime64(); EndServer();}
   uint64 _endAt = TIME_FOREVER;
   uint64 _actual = 0;
};

TEST(ReflectServer, PulsesFireAtTheirTimesWithoutAnyTraffic)
{
   TimedServer server;
   const uint64 start = GetRunTime64();
   Ref<TimedSession> session(new TimedSession);
   session->_times = {start + 20000, start + 40000, start + 60000};
   Ref<TimedFactory> factory(new TimedFactory);
   factory->_time = start + 30000;
   server._endAt = start + 80000;
   Ref<TimedGateway> gateway(new TimedGateway);
   gateway->_time = start + 50000;
   session->SetGateway(gateway);
   ASSERT_TRUE(server.AddNewSession(session).IsOK());
   ASSERT_TRUE(server.PutAcceptFactory(0, factory, TestLoopback()).IsOK());

   // Should the loop never wake up, a watchdog stops it after ten seconds.
   const ConstSocketRef trigger = AddEndServerTrigger(server);
   std::mutex m;
   std::condition_variable cv;
   bool done = false;
   std::thread watchdog([&]() {
      std::unique_lock<std::mutex> lock(m);
      if (!cv.wait_for(lock, std::chrono::seconds(10), [&]() {return done;})) (void) SendData(trigger, "x", 1, false);
   });

   EXPECT_TRUE(server.ServerProcessLoop().IsOK());
   {std::lock_guard<std::mutex> lock(m); done = true;}
   cv.notify_all();
   watchdog.join();

   ASSERT_EQ(session->_pulses.size(), 3u);
   for (size_t i = 0; i < 3; i++)
   {
      const TimedSession::Record & r = session->_pulses[i];
      EXPECT_EQ(r.scheduled, session->_times[i]);
      EXPECT_GE(r.callback, r.scheduled);
      EXPECT_GE(r.actual, r.scheduled);
      EXPECT_LT(r.actual, r.scheduled + 2000000) << "pulse " << i << " came far too late";
   }
   EXPECT_TRUE(factory->_pulsed);
   EXPECT_GE(factory->_callback, factory->_time);
   EXPECT_TRUE(gateway->_pulsed);
   EXPECT_GE(gateway->_callback, gateway->_time);
   EXPECT_GE(server._actual, server._endAt);
   EXPECT_GE(server.GetServerStartTime(), start);
   server.Cleanup();
}

TEST(ReflectServer, EndServerFromACallbackFinishesThePassAndReturnsSuccess)
{
   // The first session ends the server from its pulse; the second, due in the
   // same pass, must still be pulsed.
   class EndingSession : public TimedSession
   {
   public:
      virtual void Pulse(const PulseArgs & args) {TimedSession::Pulse(args); EndServer();}
   };
   ReflectServer server;
   const uint64 due = GetRunTime64();
   Ref<EndingSession> ender(new EndingSession);
   Ref<TimedSession> other(new TimedSession);
   ender->_times = {due};
   other->_times = {due};
   ASSERT_TRUE(server.AddNewSession(ender).IsOK());
   ASSERT_TRUE(server.AddNewSession(other).IsOK());
   EXPECT_TRUE(server.ServerProcessLoop().IsOK());
   EXPECT_EQ(ender->_pulses.size(), 1u);
   EXPECT_EQ(other->_pulses.size(), 1u);
   EXPECT_EQ(server.GetSessions().GetNumItems(), 2u);   // still attached until Cleanup()
   server.Cleanup();
   EXPECT_EQ(server.GetSessions().GetNumItems(), 0u);
   EXPECT_EQ(ender->GetOwner(), nullptr);
}

// Counts its attachment and detachment.
class TrackingFactory : public DumbReflectSessionFactory
{
public:
   virtual status_t AttachedToServer() {_numAttaches++; return DumbReflectSessionFactory::AttachedToServer();}
   virtual void AboutToDetachFromServer() {_numDetaches++; DumbReflectSessionFactory::AboutToDetachFromServer();}
   uint32 _numAttaches = 0;
   uint32 _numDetaches = 0;
};

TEST(ReflectServer, AcceptFactoriesArePutReplacedAndRemovedByPortAndAddress)
{
   ReflectServer server;
   Ref<TrackingFactory> f1(new TrackingFactory), f2(new TrackingFactory);

   uint16 port1 = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, f1, TestLoopback(), &port1).IsOK());
   EXPECT_NE(port1, 0);
   EXPECT_EQ(server.GetFactories().GetWithDefault(IPAddressAndPort(TestLoopback(), port1)), f1);
   EXPECT_EQ(f1->GetOwner(), &server);
   EXPECT_TRUE(f1->IsFullyAttachedToServer());
   EXPECT_FALSE(server.GetFactory(port1));   // bound to one interface, not to all

   // A null factory on the same port and address still removes the old one.
   EXPECT_EQ(server.PutAcceptFactory(port1, ReflectSessionFactoryRef(), TestLoopback()), B_BAD_ARGUMENT);
   EXPECT_EQ(server.GetFactories().GetNumItems(), 0u);
   EXPECT_EQ(f1->_numDetaches, 1u);
   EXPECT_EQ(f1->GetOwner(), nullptr);

   // One factory filed under two ports keeps its owner until the last goes.
   uint16 portA = 0, portB = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, f2, TestLoopback(), &portA).IsOK());
   ASSERT_TRUE(server.PutAcceptFactory(0, f2, TestLoopback(), &portB).IsOK());
   EXPECT_NE(portA, portB);
   EXPECT_TRUE(server.RemoveAcceptFactory(portA, TestLoopback()).IsOK());
   EXPECT_EQ(f2->GetOwner(), &server);
   EXPECT_EQ(server.RemoveAcceptFactory(portA, TestLoopback()), B_DATA_NOT_FOUND);

   // Port 0 removes every factory, whatever address is given.
   ASSERT_TRUE(server.PutAcceptFactory(0, f1, TestLoopback()).IsOK());
   EXPECT_TRUE(server.RemoveAcceptFactory(0, IPAddress(0x0A000001)).IsOK());
   EXPECT_EQ(server.GetFactories().GetNumItems(), 0u);
   EXPECT_EQ(f1->GetOwner(), nullptr);
   EXPECT_EQ(f2->GetOwner(), nullptr);
   EXPECT_TRUE(server.ClearLameDucks().IsOK());   // releases the removed factories
   EXPECT_EQ(f1->GetReferenceCount(), 1u);
   EXPECT_EQ(f2->GetReferenceCount(), 1u);
}

TEST(ReflectServer, RefusedConnectIsReportedAndRetriedAfterTheDelay)
{
   // A port nobody listens on any more.
   uint16 deadPort = 0;
   {
      const ConstSocketRef s = CreateAcceptingSocket(0, 1, &deadPort, TestLoopback());
      ASSERT_TRUE(s);
   }

   LogCapture log;
   ScriptedServer server;
   Ref<RecordingSession> s(new RecordingSession);
   server.AddStage([&]() {
      // The refusal does not fail the call: it shows as a broken connection.
      EXPECT_TRUE(server.AddNewConnectSession(s, IPAddressAndPort(TestLoopback(), deadPort), 20000).IsOK());
      return true;
   });
   server.AddStage([&]() {return s->_numCloses >= 3;});
   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut());
   EXPECT_EQ(s->_numConnects, 0u);
   EXPECT_EQ(s->_numDetaches, 0u);   // with a reconnect delay the session stays
   EXPECT_GE(log.Count("Connection for RecordingSession " + std::string(s->GetSessionIDString().Cstr())), 3u);
   server.Cleanup();
}

// A session that must send much more than its peer will ever read.
class FloodingSession : public RecordingSession
{
public:
   virtual DataIORef CreateDataIO(const ConstSocketRef & socket)
   {
      (void) SetSocketSendBufferSize(socket, 4096);
      TCPSocketDataIO * dio = new TCPSocketDataIO(socket, false);
      dio->SetOutputStallLimit(100000);
      return DataIORef(dio);
   }
   virtual status_t AttachedToServer()
   {
      TRETURN_ON_ERROR(RecordingSession::AttachedToServer());
      static const uint8 chunk[64 * 1024] = {0};
      for (int i = 0; i < 64; i++)
      {
         MessageRef msg = GetMessageFromPool(1);
         TRETURN_ON_ERROR(msg->AddData("bulk", B_RAW_TYPE, chunk, sizeof(chunk)));
         TRETURN_ON_ERROR(AddOutgoingMessage(msg));
      }
      return B_NO_ERROR;
   }
};

TEST(ReflectServer, OutputStallDisconnectsTheStuckSessionOnly)
{
   LogCapture log;
   ScriptedServer server;
   Ref<TestSessionFactory<FloodingSession> > factory(new TestSessionFactory<FloodingSession>);
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, factory, TestLoopback(), &port).IsOK());

   ConstSocketRef deaf;   // connects, never reads
   Ref<RecordingSession> bystander(new RecordingSession);
   ASSERT_TRUE(server.AddNewSession(bystander).IsOK());
   server.AddStage([&]() {
      deaf = Connect(IPAddressAndPort(TestLoopback(), port));
      EXPECT_TRUE(deaf);
      (void) SetSocketReceiveBufferSize(deaf, 4096);
      return true;
   });
   server.AddStage([&]() {return log.Contains("timed out (output stall, no data movement for 0 seconds)") && (CountAcceptedSessions(server) == 0);});
   EXPECT_TRUE(server.Run(20 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut()) << "stage " << server.GetStageIndex();
   EXPECT_EQ(bystander->_numDetaches, 0u);
   server.Cleanup();
}

TEST(ReflectServer, OutputStallIsOverOnlyPastTheLimit)
{
   struct Case {uint64 stuckFor; uint64 limit; bool over;};
   const Case cases[] = {
      {180000000, 180000000, false},   // exactly the limit: stays
      {180000001, 180000000, true},    // one microsecond more: gone
      {0, 0, false},
      {1, 0, true},
      {0xFFFFFFFFFFFFFFFEULL, TIME_FOREVER, false},   // no limit
   };
   const uint64 start = 5000000;
   for (const Case & c : cases) EXPECT_EQ(ReflectServer::IsOutputStallOver(start, start + c.stuckFor, c.limit), c.over) << c.stuckFor << " of " << c.limit;
}

// The lines a loop writes when it starts, at debug level.
TEST(ReflectServer, StartUpLinesNameTheListeningPortsAndInterfaces)
{
   struct LevelGuard {
      int _old = GetConsoleLogLevel();
      LevelGuard() {(void) SetConsoleLogLevel(TESSEL_LOG_DEBUG);}
      ~LevelGuard() {(void) SetConsoleLogLevel(_old);}
   } levelGuard;

   struct Case {const char * what; std::vector<IPAddress> interfaces; const char * lineAfterPort;};
   const Case cases[] = {
      {"no factory", {}, nullptr},
      {"IPv4 loopback", {loopbackAddressIPv4}, "on network interface ::127.0.0.1"},   // the address as IPv6 text
      {"IPv6 loopback", {loopbackAddressIPv6}, "on network interface ::1"},
   };
   for (const Case & c : cases)
   {
      LogCapture log;
      ScriptedServer server;
      std::vector<uint16> ports;
      for (const IPAddress & ip : c.interfaces)
      {
         uint16 port = 0;
         ASSERT_TRUE(server.PutAcceptFactory(0, ReflectSessionFactoryRef(new TrackingFactory), ip, &port).IsOK()) << c.what;
         ports.push_back(port);
      }
      server.AddStage([]() {return true;});
      EXPECT_TRUE(server.Run(10 * 1000000ULL).IsOK()) << c.what;

      EXPECT_EQ(log.Count("Server is not listening on any ports."), ports.empty() ? 1u : 0u) << c.what;
      for (uint16 port : ports) EXPECT_EQ(log.Count("TESSEL is listening on port " + std::to_string(port) + " " + c.lineAfterPort), 1u) << c.what;
      server.Cleanup();
   }
}

// Lets each session move at most a few bytes per pass, and checks that the
// loop drives it in the order it promises.
class TricklePolicy : public AbstractSessionIOPolicy
{
public:
   virtual void PolicyHolderAdded(const PolicyHolder & h) {_added++; EXPECT_TRUE(h.IsInput());}
   virtual void PolicyHolderRemoved(const PolicyHolder &) {_removed++;}
   virtual void BeginIO(uint64) {EXPECT_FALSE(_inPass); _inPass = true; _begins++; _okayed = 0;}
   virtual bool OkayToTransfer(const PolicyHolder & h) {EXPECT_TRUE(_inPass); EXPECT_NE(h.GetSession(), nullptr); _okayed++; return true;}
   virtual uint32 GetMaxTransferChunkSize(const PolicyHolder &) {EXPECT_GT(_okayed, 0u); return 3;}
   virtual void BytesTransferred(const PolicyHolder &, uint32 n) {EXPECT_LE(n, 3u); _transferred += n;}
   virtual void EndIO(uint64) {EXPECT_TRUE(_inPass); _inPass = false; _ends++;}

   bool _inPass = false;
   uint32 _added = 0, _removed = 0, _begins = 0, _ends = 0, _okayed = 0;
   uint64 _transferred = 0;
};

class PolicedSession : public RecordingSession
{
public:
   virtual status_t AttachedToServer() {SetInputPolicy(_policy); return RecordingSession::AttachedToServer();}
   AbstractSessionIOPolicyRef _policy;
};

class PolicedFactory : public ReflectSessionFactory
{
public:
   virtual AbstractReflectSessionRef CreateSession(const String &, const IPAddressAndPort &)
   {
      PolicedSession * s = new PolicedSession;
      s->_policy = _policy;
      _session.SetRef(s);
      return _session;
   }
   AbstractSessionIOPolicyRef _policy;
   Ref<PolicedSession> _session;
};

TEST(ReflectServer, InputPolicyRationsEveryReadAndBracketsEachPass)
{
   ScriptedServer server;
   Ref<TricklePolicy> policy(new TricklePolicy);
   Ref<PolicedFactory> factory(new PolicedFactory);
   factory->_policy = policy;
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, factory, TestLoopback(), &port).IsOK());

   Ref<RecordingSession> client(new RecordingSession);
   uint64 sentBytes = 0;
   server.AddStage([&]() {EXPECT_TRUE(server.AddNewConnectSession(client, IPAddressAndPort(TestLoopback(), port)).IsOK()); return true;});
   server.AddStage([&]() {
      if ((!client->IsConnected()) || (!factory->_session)) return false;
      for (int32 i = 0; i < 3; i++)
      {
         MessageRef msg = MakeTestMessage(0, i);
         sentBytes += 8 + msg->FlattenedSize();
         EXPECT_TRUE(client->AddOutgoingMessage(msg).IsOK());
      }
      return true;
   });
   server.AddStage([&]() {return factory->_session->_received.size() == 3;});
   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut()) << "stage " << server.GetStageIndex();

   EXPECT_EQ(policy->_added, 1u);
   EXPECT_EQ(policy->_transferred, sentBytes);
   EXPECT_GE(policy->_begins, sentBytes / 3);   // at most 3 bytes per pass
   EXPECT_EQ(policy->_begins, policy->_ends);
   for (int32 i = 0; i < 3; i++) EXPECT_EQ(GetField(factory->_session->_received[i], "seq"), i);

   factory->_session.Reset();
   server.Cleanup();
   EXPECT_EQ(policy->_removed, 1u);   // the destroyed session let go of its policy
}

// Sessions that log, in one shared list, which of them got each message.
class LoggingSession : public AbstractReflectSession
{
public:
   LoggingSession(std::vector<uint32> & log, uint32 id) : _log(log), _id(id) {}
   virtual void MessageReceivedFromGateway(const MessageRef &, void *) {_log.push_back(_id);}
   std::vector<uint32> & _log;
   const uint32 _id;
};

class LoggingFactory : public ReflectSessionFactory
{
public:
   virtual AbstractReflectSessionRef CreateSession(const String &, const IPAddressAndPort &) {return AbstractReflectSessionRef(new LoggingSession(_log, _numMade++));}
   std::vector<uint32> _log;
   uint32 _numMade = 0;
};

TEST(ReflectServer, FloodingClientDoesNotDelayOthersPastItsBudget)
{
   ScriptedServer server;
   server.SetMaxBytesPerSessionPass(4096);
   Ref<LoggingFactory> factory(new LoggingFactory);
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, factory, TestLoopback(), &port).IsOK());

   // Frames of about a kilobyte; the flooder's are all waiting in the
   // server's socket before the quiet client's one message arrives.
   MessageIOGateway framer;
   std::vector<uint8> flood;
   for (int32 i = 0; i < 150; i++)
   {
      MessageRef msg = MakeTestMessage(0, i);
      ASSERT_TRUE(msg->AddString("pad", std::string(1000, 'x').c_str()).IsOK());
      ASSERT_TRUE(framer.AddOutgoingMessage(msg).IsOK());
   }
   {
      ByteBufferRef wire = GetByteBufferFromPool(0);
      framer.SetDataIO(DataIORef(new ByteBufferDataIO(wire)));
      while (framer.HasBytesToOutput()) ASSERT_GT(framer.DoOutput(), 0);
      flood.assign(wire->GetBuffer(), wire->GetBuffer() + wire->GetNumBytes());
   }
   std::vector<uint8> quiet;
   {
      ByteBufferRef wire = GetByteBufferFromPool(0);
      MessageIOGateway q;
      q.SetDataIO(DataIORef(new ByteBufferDataIO(wire)));
      ASSERT_TRUE(q.AddOutgoingMessage(MakeTestMessage(1, 0)).IsOK());
      while (q.HasBytesToOutput()) ASSERT_GT(q.DoOutput(), 0);
      quiet.assign(wire->GetBuffer(), wire->GetBuffer() + wire->GetNumBytes());
   }

   ConstSocketRef flooder, quietClient;
   uint32 floodSent = 0;
   server.AddStage([&]() {flooder = Connect(IPAddressAndPort(TestLoopback(), port)); EXPECT_TRUE(flooder); return true;});
   server.AddStage([&]() {return factory->_numMade == 1;});   // the flooder's session is number 0
   server.AddStage([&]() {quietClient = Connect(IPAddressAndPort(TestLoopback(), port)); EXPECT_TRUE(quietClient); return true;});
   server.AddStage([&]() {return factory->_numMade == 2;});
   server.AddStage([&]() {
      // Only what the sockets take now: the loop does not read during a stage.
      EXPECT_TRUE(SetSocketBlockingEnabled(flooder, false).IsOK());
      while (floodSent < flood.size())
      {
         const int32 r = SendData(flooder, flood.data() + floodSent, static_cast<uint32>(flood.size() - floodSent), false);
         EXPECT_GE(r, 0);
         if (r <= 0) break;
         floodSent += r;
      }
      EXPECT_EQ(SendData(quietClient, quiet.data(), static_cast<uint32>(quiet.size()), true), static_cast<int32>(quiet.size()));
      return true;
   });
   server.AddStage([&]() {return std::find(factory->_log.begin(), factory->_log.end(), 1u) != factory->_log.end();});
   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut()) << "stage " << server.GetStageIndex();

   // Everything sent was waiting at once, yet the quiet message came after
   // at most one pass's budget of the flood (plus one frame it cut into).
   ASSERT_GT(floodSent, 20u * 1024u);
   const size_t floodBefore = std::find(factory->_log.begin(), factory->_log.end(), 1u) - factory->_log.begin();
   EXPECT_LE(floodBefore, 6u);
   server.Cleanup();
}

TEST(ReflectServer, BoggedSessionsAreEndedOnlyWhenExpendableAndOverTheLimit)
{
   // One message whose flattened size is exactly the limit.
   const uint32 limit = 5 * 1024 * 1024;
   MessageRef empty = GetMessageFromPool(1);
   ASSERT_TRUE(empty->AddData("bulk", B_RAW_TYPE, "", 1).IsOK());
   const uint32 overhead = empty->FlattenedSize() - 1;
   std::vector<uint8> data(limit - overhead, 0);
   MessageRef big = GetMessageFromPool(1);
   ASSERT_TRUE(big->AddData("bulk", B_RAW_TYPE, data.data(), static_cast<uint32>(data.size())).IsOK());
   ASSERT_EQ(big->FlattenedSize(), limit);

   ReflectServer server;
   Ref<RecordingSession> expendable(new RecordingSession), precious(new RecordingSession);
   expendable->SetExpendable(true);
   for (RecordingSession * s : {expendable.GetObjectPointer(), precious.GetObjectPointer()})
   {
      s->SetGateway(AbstractMessageIOGatewayRef(new MessageIOGateway));
      ASSERT_TRUE(server.AddNewSession(AbstractReflectSessionRef(s)).IsOK());
      ASSERT_TRUE(s->AddOutgoingMessage(big).IsOK());
   }
   EXPECT_FALSE(precious->IsExpendable());   // a session added without a connection is not made expendable
   EXPECT_EQ(server.DumpBoggedSessions(), 0u);   // exactly at the limit: stays

   for (RecordingSession * s : {expendable.GetObjectPointer(), precious.GetObjectPointer()}) ASSERT_TRUE(s->AddOutgoingMessage(empty).IsOK());
   EXPECT_EQ(server.DumpBoggedSessions(), 1u);
   EXPECT_TRUE(server.ClearLameDucks().IsOK());
   EXPECT_EQ(expendable->_numDetaches, 1u);
   EXPECT_EQ(precious->_numDetaches, 0u);
   server.Cleanup();
}

class GatewayInAnUnnamedNamespace : public MessageIOGateway {};

TEST(ReflectServer, QueueWithoutASocketIsReportedAgainOnlyAfterAHundredMore)
{
   LogCapture log;
   ScriptedServer server;
   Ref<RecordingSession> s(new RecordingSession);
   s->SetGateway(AbstractMessageIOGatewayRef(new GatewayInAnUnnamedNamespace));   // queues, but has nowhere to write
   ASSERT_TRUE(server.AddNewSession(s).IsOK());
   const std::string warning = "Session [" + std::string(s->GetSessionDescriptionString().Cstr()) + "] has ";

   auto queue = [&](uint32 n) {for (uint32 i = 0; i < n; i++) EXPECT_TRUE(s->AddOutgoingMessage(MakeTestMessage(0, 0)).IsOK());};
   uint32 passAt = 0;
   auto passed = [&]() {return server.GetNumPasses() > passAt;};   // one whole pass since the last step
   struct Step {uint32 warningsBefore; uint32 toQueue;};
   const Step steps[] = {{0, 101}, {1, 100}, {1, 1}, {2, 0}};   // 101 warns; 201 does not; 202 does
   for (const Step & step : steps)
   {
      server.AddStage([&, step]() {
         if (!passed()) return false;
         EXPECT_EQ(log.Count(warning), step.warningsBefore);
         queue(step.toQueue);
         passAt = server.GetNumPasses();
         return true;
      });
   }
   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut());
   EXPECT_TRUE(log.Contains(warning + "202 Messages in its outgoing-Message-Queue, but no writeable socket (gw=[GatewayInAnUnnamedNamespace] dio=[(null)] sock=(nil)).  Possible resource leak?"));
   server.Cleanup();
}

// With 1,100 descriptors open every socket of the test is past what select()
// can hold: the accept socket, the accepted sessions, the outgoing ones.
TEST(ReflectServer, SessionsOnDescriptorsPast1023AreServed)
{
   DescriptorFiller filler;
   ASSERT_TRUE(filler.Fill(1100));

   ReflectServer reflector;
   uint16 port = 0;
   ASSERT_TRUE(reflector.PutAcceptFactory(0, ReflectSessionFactoryRef(new TestSessionFactory<DumbReflectSession>), TestLoopback(), &port).IsOK());
   const ConstSocketRef stopReflector = AddEndServerTrigger(reflector);
   std::thread reflectorThread([&]() {(void) reflector.ServerProcessLoop(); reflector.Cleanup();});

   ScriptedServer clients;
   Ref<RecordingSession> a(new RecordingSession), b(new RecordingSession);
   clients.AddStage([&]() {
      for (RecordingSession * c : {a.GetObjectPointer(), b.GetObjectPointer()}) EXPECT_TRUE(clients.AddNewConnectSession(AbstractReflectSessionRef(c), IPAddressAndPort(TestLoopback(), port)).IsOK());
      return true;
   });
   clients.AddStage([&]() {return (a->IsConnected()) && (b->IsConnected());});
   // Connected here does not yet mean accepted there: (a) says it again
   // every 100 ms until (b)'s session is in place to hear it.
   uint64 lastSentAt = 0;
   clients.AddStage([&]() {
      EXPECT_GE(GetFileDescriptorOf(a->GetSessionReadSelectSocket()), 1100);
      if (b->_received.size() > 0) return true;
      if (GetRunTime64() > lastSentAt + 100000)
      {
         EXPECT_TRUE(a->AddOutgoingMessage(MakeTestMessage(1, 7)).IsOK());
         lastSentAt = GetRunTime64();
      }
      return false;
   });
   EXPECT_TRUE(clients.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(clients.TimedOut()) << "stage " << clients.GetStageIndex();
   if (b->_received.size() > 0) {EXPECT_EQ(GetField(b->_received[0], "seq"), 7);}
   clients.Cleanup();

   EXPECT_EQ(SendData(stopReflector, "x", 1, false), 1);
   reflectorThread.join();
}

// A loop that waits with select() cannot watch such descriptors: the session
// is ended with one line naming it instead of being kept and never served,
// and so is a listening factory.
TEST(ReflectServer, SessionsItCannotWatchAreEndedWithOneLine)
{
   LogCapture log;
   DescriptorFiller filler;
   ASSERT_TRUE(filler.Fill(1100));

   class SelectServer : public ScriptedServer
   {
   public:
      SelectServer() : ScriptedServer(SOCKET_MULTIPLEXER_BACKEND_SELECT) {/* empty */}
   };
   SelectServer server;
   ConstSocketRef mine, theirs;
   ASSERT_TRUE(CreateConnectedSocketPair(mine, theirs, false).IsOK());
   Ref<RecordingSession> s(new RecordingSession);
   ASSERT_TRUE(server.AddNewSession(s, theirs).IsOK());
   Ref<TrackingFactory> f(new TrackingFactory);
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, f, TestLoopback(), &port).IsOK());

   server.AddStage([&]() {return (s->_numDetaches == 1) && (f->_numDetaches == 1);});
   server.AddStage([&]() {return server.GetNumPasses() > 5;});   // and nothing more is logged
   EXPECT_TRUE(server.Run(10 * 1000000ULL, POLL).IsOK());
   EXPECT_FALSE(server.TimedOut()) << "stage " << server.GetStageIndex();
   const std::string line = "Ending session " + std::string(s->GetSessionDescriptionString().Cstr()) + ": its socket (descriptor " + std::to_string(GetFileDescriptorOf(theirs)) + ") cannot be watched for reading";
   EXPECT_EQ(log.Count(line), 1u);
   EXPECT_EQ(log.Count("Ending session"), 1u);
   EXPECT_EQ(log.Count("Removing factory TrackingFactory for port " + std::to_string(port) + ": its accept socket"), 1u);
   EXPECT_EQ(server.GetFactories().GetNumItems(), 0u);
   server.Cleanup();
}

TEST(ReflectServer, FailedReadyToRunStopsTheLoopBeforeItRuns)
{
   class UnwillingServer : public ReflectServer
   {
   public:
      virtual status_t ReadyToRun() {return B_ACCESS_DENIED;}
      virtual void LoopPassBegins() {_numPasses++;}
      uint32 _numPasses = 0;
   };
   LogCapture log;
   UnwillingServer server;
   Ref<RecordingSession> s(new RecordingSession);
   ASSERT_TRUE(server.AddNewSession(s).IsOK());
   EXPECT_EQ(server.ServerProcessLoop(), B_ACCESS_DENIED);
   EXPECT_EQ(server._numPasses, 0u);
   EXPECT_TRUE(log.Contains("Server:  ReadyToRun() failed [Access Denied], aborting."));
   EXPECT_EQ(s->GetOwner(), &server);   // still attached until Cleanup()
   server.Cleanup();
   EXPECT_EQ(s->_numDetaches, 1u);
}

TEST(ReflectServer, CleanupDetachesEverySessionAndFactoryOnce)
{
   ReflectServer server;
   Ref<RecordingSession> a(new RecordingSession), b(new RecordingSession);
   Ref<TrackingFactory> f(new TrackingFactory);
   ASSERT_TRUE(server.AddNewSession(a).IsOK());
   ASSERT_TRUE(server.AddNewSession(b).IsOK());
   ASSERT_TRUE(server.PutAcceptFactory(0, f, TestLoopback()).IsOK());
   server.Cleanup();
   EXPECT_EQ(a->_numDetaches, 1u);
   EXPECT_EQ(b->_numDetaches, 1u);
   EXPECT_EQ(f->_numDetaches, 1u);
   EXPECT_EQ(a->GetReferenceCount(), 1u);   // the server let go of everything
   EXPECT_EQ(f->GetReferenceCount(), 1u);
   EXPECT_EQ(server.GetSessions().GetNumItems() + server.GetFactories().GetNumItems(), 0u);
}

} // namespace
} // namespace tessel
