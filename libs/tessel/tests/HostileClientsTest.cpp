// The server's defences against clients that send too much, too slowly,
// nonsense, or never read: the limits of a gateway at their boundaries, the
// server's defaults reaching accepted sessions, and a crowd of hostile
// clients beside well-behaved ones.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/system/ObjectCounter.h"
#include "GatewayTestSupport.h"
#include "ReflectTestSupport.h"
#include "StorageTestSupport.h"

namespace tessel {
namespace {

using namespace storage_test;
using tessel_test::FrameHeader;
using tessel_test::HeapInUse;
using tessel_test::PlainFrameOf;

// Waits (up to a generous limit) until (cond) holds; true when it did.
template <typename Cond> bool WaitUntil(Cond cond, uint64 timeoutMicros = 20 * 1000000ULL)
{
   const uint64 deadline = GetRunTime64() + timeoutMicros;
   while (!cond())
   {
      if (GetRunTime64() >= deadline) return false;
      (void) poll(nullptr, 0, 5);
   }
   return true;
}

// A payload of about (padBytes) bytes holding the int32 "v".
MessageRef BigVal(int32 v, uint32 padBytes)
{
   MessageRef m = Val(v);
   EXPECT_TRUE(m->AddData("pad", B_RAW_TYPE, nullptr, padBytes).IsOK());
   return m;
}

// An echo command whose flattened size is exactly (size) bytes.
MessageRef EchoOfSize(uint32 size)
{
   Message probe(SRS_COMMAND_ECHO);
   EXPECT_TRUE(probe.AddData("pad", B_RAW_TYPE, nullptr, 1).IsOK());
   const uint32 base = probe.FlattenedSize() - 1;
   EXPECT_LT(base, size);
   MessageRef m = Cmd(SRS_COMMAND_ECHO);
   EXPECT_TRUE(m->AddData("pad", B_RAW_TYPE, nullptr, size - base).IsOK());
   EXPECT_EQ(size, m->FlattenedSize());
   return m;
}

// A message of (numFields) int32 fields.
MessageRef WithFields(uint32 numFields)
{
   MessageRef m = Cmd(SRS_COMMAND_ECHO);
   for (uint32 i = 0; i < numFields; i++) EXPECT_TRUE(m->AddInt32(String("f%1").Arg(i), (int32) i).IsOK());
   return m;
}

// A message whose Messages nest (levels) deep, the outermost included.
MessageRef NestedLevels(uint32 levels)
{
   MessageRef m = GetMessageFromPool(1);
   for (uint32 i = 1; i < levels; i++)
   {
      MessageRef outer = GetMessageFromPool(1);
      EXPECT_TRUE(outer->AddMessage("in", m).IsOK());
      m = outer;
   }
   m->what = SRS_COMMAND_ECHO;
   return m;
}

// A plain TCP connection that sends raw bytes and notices when the server
// closes it.
class RawClient
{
public:
   explicit RawClient(uint16 port) : _socket(Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, nullptr, true, 5 * 1000000ULL))
   {
      EXPECT_TRUE(GetFileDescriptorOf(_socket) >= 0);
   }

   // False once the server has closed the connection.
   bool Send(const void * bytes, uint32 numBytes) {return SendData(_socket, bytes, numBytes, true) == static_cast<int32>(numBytes);}
   bool Send(const std::string & bytes) {return Send(bytes.data(), (uint32) bytes.size());}
   bool Send(const std::vector<uint8> & bytes) {return Send(bytes.data(), (uint32) bytes.size());}

   // True once the server has closed the connection (whatever it sent first
   // is read and dropped); waits up to (timeoutMicros).
   bool WaitForClose(uint64 timeoutMicros = 20 * 1000000ULL)
   {
      const uint64 deadline = GetRunTime64() + timeoutMicros;
      while (true)
      {
         if (IsClosedNow()) return true;
         const uint64 now = GetRunTime64();
         if (now >= deadline) return false;
         struct pollfd pfd = {GetFileDescriptorOf(_socket), POLLIN, 0};
         (void) poll(&pfd, 1, static_cast<int>((deadline - now) / 1000) + 1);
      }
   }

   // Reads what is there without waiting; true when the connection has ended.
   bool IsClosedNow()
   {
      char buf[4096];
      while (true)
      {
         const ssize_t r = recv(GetFileDescriptorOf(_socket), buf, sizeof(buf), MSG_DONTWAIT);
         if (r > 0) continue;
         if (r == 0) return true;
         return (errno != EAGAIN) && (errno != EWOULDBLOCK) && (errno != EINTR);
      }
   }

private:
   ConstSocketRef _socket;
};

// A plain frame header claiming (bodySize) bytes, as text to send.
std::string HeaderText(uint32 bodySize)
{
   const std::vector<uint8> h = FrameHeader(bodySize);
   return std::string(h.begin(), h.end());
}

// Two gateways over a socket pair: what one sends the other decodes.
struct GatewayPair
{
   GatewayPair()
   {
      ConstSocketRef a, b;
      EXPECT_TRUE(CreateConnectedSocketPair(a, b, false).IsOK());
      sender.SetDataIO(DataIORef(new TCPSocketDataIO(a, false)));
      receiver.SetDataIO(DataIORef(new TCPSocketDataIO(b, false)));
   }

   // Sends (msg) whole, then lets the receiver decode what has come; returns
   // how many messages arrived, -1 when the receiver broke the connection.
   int Pass(const MessageRef & msg)
   {
      EXPECT_TRUE(sender.AddOutgoingMessage(msg).IsOK());
      while (sender.HasBytesToOutput()) EXPECT_GE(sender.DoOutput(), 0);
      return Drain();
   }

   int Drain()
   {
      QueueGatewayMessageReceiver r;
      while (receiver.DoInput(r) > 0) {/* empty */}
      return receiver.IsHosed() ? -1 : (int) r.GetMessages().GetNumItems();
   }

   MessageIOGateway sender, receiver;
};

TEST(GatewayLimits, FieldAndNestingCapsHoldAtTheirBoundary)
{
   // A message costs one plus one per field; its nesting counts itself.
   struct Case {const char * what; MessageRef msg; bool isFields; uint32 limit; bool taken;};
   const Case cases[] = {
      {"fields at the limit",   WithFields(99),     true,  100, true},
      {"one field over",        WithFields(100),    true,  100, false},
      {"nested message fields", NestedLevels(50),   true,  99,  true},    // 50 messages, 49 fields
      {"nested one over",       NestedLevels(50),   true,  98,  false},
      {"depth at the limit",    NestedLevels(32),   false, 32,  true},
      {"one level deeper",      NestedLevels(33),   false, 32,  false},
   };
   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.what);
      GatewayPair p;
      if (c.isFields) p.receiver.SetMaxIncomingMessageFields(c.limit);
                 else p.receiver.SetMaxIncomingMessageDepth(c.limit);
      EXPECT_EQ(c.taken ? 1 : -1, p.Pass(c.msg));
   }

   // The caps are for the peer's messages only: this thread decodes as before.
   MessageRef deep = NestedLevels(100);
   ByteBufferRef flat = GetByteBufferFromPool(deep->FlattenedSize());
   deep->Flatten(flat->GetBuffer());
   Message copy;
   EXPECT_TRUE(copy.Unflatten(flat->GetBuffer(), flat->GetNumBytes()).IsOK());
}

TEST(GatewayLimits, OutgoingQueueAtItsLimitIsKeptAndOneByteMoreIsRefused)
{
   // A queue is only measured once it has backed up; here, by the number of
   // messages waiting.
   MessageIOGateway gw;
   const MessageRef a = BigVal(1, 1000), b = BigVal(2, 2000), one = GetMessageFromPool(7);
   uint32 limit = a->FlattenedSize() + b->FlattenedSize();
   for (uint32 i = 0; i < AbstractMessageIOGateway::OUTGOING_QUEUE_COUNTING_THRESHOLD; i++)
   {
      const MessageRef filler = GetMessageFromPool(1);
      limit += filler->FlattenedSize();
      ASSERT_TRUE(gw.AddOutgoingMessage(filler).IsOK());
   }
   gw.SetMaxOutgoingQueueBytes(limit);

   EXPECT_TRUE(gw.AddOutgoingMessage(a).IsOK());
   EXPECT_TRUE(gw.AddOutgoingMessage(b).IsOK());
   EXPECT_FALSE(gw.IsOutgoingQueueOverLimit());
   EXPECT_EQ(B_OUTGOING_QUEUE_LIMIT, gw.AddOutgoingMessage(one));
   EXPECT_TRUE(gw.IsOutgoingQueueOverLimit());
   EXPECT_EQ(AbstractMessageIOGateway::OUTGOING_QUEUE_COUNTING_THRESHOLD + 2, gw.GetOutgoingMessageQueue().GetNumItems());
   EXPECT_EQ(B_OUTGOING_QUEUE_LIMIT, gw.AddOutgoingMessage(GetMessageFromPool(8)));   // once over, it stays refused

   // Messages taken off the queue by others do not count for ever.
   MessageIOGateway gw2;
   gw2.SetMaxOutgoingQueueBytes(limit);
   for (uint32 i = 0; i < gw.GetOutgoingMessageQueue().GetNumItems(); i++) ASSERT_TRUE(gw2.AddOutgoingMessage(gw.GetOutgoingMessageQueue()[i]).IsOK());
   MessageRef taken;
   EXPECT_TRUE(gw2.GetOutgoingMessageQueue().RemoveTail(taken).IsOK());
   EXPECT_TRUE(gw2.AddOutgoingMessage(taken).IsOK());
   EXPECT_FALSE(gw2.IsOutgoingQueueOverLimit());

   // A gateway whose peer keeps up never measures its queue: a short queue
   // of any size is taken.
   MessageIOGateway gw3;
   gw3.SetMaxOutgoingQueueBytes(100);
   EXPECT_TRUE(gw3.AddOutgoingMessage(BigVal(3, 5000)).IsOK());
   EXPECT_FALSE(gw3.IsOutgoingQueueOverLimit());
}

TEST(GatewayLimits, IncompleteFramesAndPerCallMessageBudget)
{
   GatewayPair p;
   const std::vector<uint8> frame = PlainFrameOf(*MakeTestMessage(1, 2));

   // Three bytes of a header: the frame is noted as incomplete, then complete.
   EXPECT_EQ(0u, p.receiver.GetIncompleteInputSince());
   const DataIORef & out = p.sender.GetDataIO();
   ASSERT_EQ(3, out->Write(frame.data(), 3));
   EXPECT_EQ(0, p.Drain());
   const uint64 since = p.receiver.GetIncompleteInputSince();
   EXPECT_NE(0u, since);
   ASSERT_EQ((int32) frame.size() - 3, out->Write(frame.data() + 3, (uint32) frame.size() - 3));
   EXPECT_EQ(1, p.Drain());
   EXPECT_EQ(0u, p.receiver.GetIncompleteInputSince());

   // Ten messages waiting, three decoded per call.
   p.receiver.SetMaxIncomingMessagesPerCall(3);
   for (int i = 0; i < 10; i++) ASSERT_TRUE(p.sender.AddOutgoingMessage(MakeTestMessage(1, i)).IsOK());
   while (p.sender.HasBytesToOutput()) ASSERT_GE(p.sender.DoOutput(), 0);
   std::vector<uint32> perCall;
   for (int call = 0; call < 10; call++)
   {
      QueueGatewayMessageReceiver r;
      ASSERT_GE(p.receiver.DoInput(r), 0);
      if (r.GetMessages().IsEmpty()) break;
      perCall.push_back(r.GetMessages().GetNumItems());
   }
   EXPECT_EQ((std::vector<uint32>{3, 3, 3, 1}), perCall);
}

// An ended session's long backlog is let go of a slice per pass, not all at
// once while every other client waits.
TEST(HostileClients, AnEndedSessionsBacklogIsReleasedOverSeveralPasses)
{
   class Counted : public RefCountable
   {
   public:
      explicit Counted(uint32 & released) : _released(released) {/* empty */}
      virtual ~Counted() {_released++;}
   private:
      uint32 & _released;
   };

   const uint32 numQueued = 20000;
   uint32 released = 0;
   std::vector<uint32> seen;
   ScriptedServer server;
   server.AddStage([&]() {
      Ref<RecordingSession> s(new RecordingSession);
      EXPECT_TRUE(server.AddNewSession(s).IsOK());
      s->SetGateway(AbstractMessageIOGatewayRef(new MessageIOGateway));   // it has no stream: nothing is ever written
      for (uint32 i = 0; i < numQueued; i++)
      {
         MessageRef m = GetMessageFromPool(1);
         EXPECT_TRUE(m->AddTag("c", Ref<RefCountable>(new Counted(released))).IsOK());
         EXPECT_TRUE(s->AddOutgoingMessage(m).IsOK());
      }
      s->EndSession();
      return true;
   });
   // Stages that return false are called again at the next pass.
   bool waited = false;
   server.AddStage([&]() {seen.push_back(released); return true;});   // the session is gone, its backlog not yet
   server.AddStage([&]() {if (!waited) {waited = true; return false;} seen.push_back(released); return true;});
   server.AddStage([&]() {return released == numQueued;});
   ASSERT_TRUE(server.Run(20 * 1000000ULL, 1000).IsOK());
   EXPECT_FALSE(server.TimedOut());
   ASSERT_EQ(2u, seen.size());
   EXPECT_EQ(0u, seen[0]);
   EXPECT_LT(0u, seen[1]);
   EXPECT_GT(numQueued, seen[1]);
   server.Cleanup();
}

// Under a storm of connects a pass stops accepting once its accept time is
// spent (but always takes one), and the rest wait in the listen queue for
// the following passes; with no time limit one pass takes them all.
TEST(HostileClients, AcceptTimePerPassSpreadsAcceptsOverPasses)
{
   const uint32 numClients = 4;
   for (const uint64 budget : {(uint64) 0, TIME_FOREVER})
   {
      SCOPED_TRACE(budget);
      ScriptedServer server;
      server.SetDoLogging(false);
      server.SetMaxAcceptTimePerPass(budget);
      uint16 port = 0;
      ASSERT_TRUE(server.PutAcceptFactory(0, ReflectSessionFactoryRef(new StorageReflectSessionFactory), loopbackAddressIPv4, &port).IsOK());

      std::vector<ConstSocketRef> clients;   // all waiting in the listen queue before the loop runs
      for (uint32 i = 0; i < numClients; i++)
      {
         clients.push_back(Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, nullptr, true, 5 * 1000000ULL));
         ASSERT_TRUE(clients.back());
      }

      std::vector<uint32> counts;   // sessions at the start of each pass
      server.AddStage([&]() {counts.push_back(server.GetSessions().GetNumItems()); return counts.back() >= numClients;});
      ASSERT_TRUE(server.Run(20 * 1000000ULL, 1000).IsOK());
      EXPECT_FALSE(server.TimedOut());

      uint32 biggestStep = 0;
      for (size_t i = 1; i < counts.size(); i++) biggestStep = std::max(biggestStep, counts[i] - counts[i - 1]);
      if (budget == 0) {EXPECT_EQ(1u, biggestStep);}
                  else {EXPECT_EQ(numClients, biggestStep);}
      EXPECT_EQ(numClients, counts.back());
      server.Cleanup();
   }
}

// The server's defaults reach accepted sessions, and what a factory chose
// wins over them.
TEST(HostileClients, ServerDefaultsApplyUnlessTheFactorySetsALimit)
{
   const uint32 limit = 64 * 1024;
   const auto configure = [](ReflectServer & rs) {rs.SetDefaultMaxIncomingMessageSize(limit); rs.SetDefaultMaxIncomingMessageFields(1000);};
   struct Case {const char * what; uint32 factoryLimit; MessageRef msg; bool taken;};
   const Case cases[] = {
      {"at the default size",          0xFFFFFFFF, EchoOfSize(limit),      true},
      {"one byte over the default",    0xFFFFFFFF, EchoOfSize(limit + 1),  false},
      {"the factory allows more",      2 * limit,  EchoOfSize(limit + 1),  true},
      {"past the default field cap",   0xFFFFFFFF, WithFields(2000),       false},
   };
   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.what);
      StorageServerThread server(c.factoryLimit, -1, configure);
      TestClient client(server.GetPort());
      ASSERT_TRUE(client.Send(c.msg));
      if (c.taken)
      {
         EXPECT_EQ(1u, client.Sync().size());   // the echo of the message, then the sync's own
      }
      else EXPECT_TRUE(client.WaitForClose());
      server.Stop();
      EXPECT_TRUE(server.GetResult().IsOK());
   }
}

// Clients that stall, trickle or send nonsense are cut off; a client that
// merely pauses between messages is not, and others keep being served.
TEST(HostileClients, SlowAndGarbageSendersAreCutOffWhileOthersAreServed)
{
   LogCapture log;
   StorageServerThread server(0xFFFFFFFF, -1, [](ReflectServer & rs) {
      rs.SetDefaultIncompleteFrameTimeLimit(300 * 1000);
      rs.SetDefaultMaxIncomingMessageSize(64 * 1024);
   });
   TestClient good(server.GetPort()), pausing(server.GetPort());
   ASSERT_TRUE(good.Send(SetCmd({{"g", 1}})));
   EXPECT_TRUE(good.Sync().empty());

   // (pausing) sends one message now and the next only after the trickler
   // below has been cut off, which takes longer than the limit.
   ASSERT_TRUE(pausing.Send(SetCmd({{"p", 1}})));
   EXPECT_TRUE(pausing.Sync().empty());

   RawClient garbage(server.GetPort()), claims2GB(server.GetPort()), badBody(server.GetPort()), trickler(server.GetPort());
   ASSERT_TRUE(garbage.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
   ASSERT_TRUE(claims2GB.Send(HeaderText(0x7FFFFFFF) + "x"));
   ASSERT_TRUE(badBody.Send(HeaderText(16) + std::string(16, '\x55')));
   EXPECT_TRUE(garbage.WaitForClose());
   EXPECT_TRUE(claims2GB.WaitForClose());
   EXPECT_TRUE(badBody.WaitForClose());

   // A frame sent a byte at a time, far slower than the limit allows.
   const std::string frame = HeaderText(64) + std::string(64, 'z');
   bool closedWhileTrickling = false;
   for (size_t i = 0; (i < frame.size()) && (!closedWhileTrickling); i++)
   {
      if (!trickler.Send(frame.substr(i, 1))) closedWhileTrickling = true;
      else if (trickler.WaitForClose(100 * 1000)) closedWhileTrickling = true;
   }
   EXPECT_TRUE(closedWhileTrickling);
   EXPECT_TRUE(log.Contains("is still incomplete"));

   // Pausing between whole messages is not slowness.
   ASSERT_TRUE(pausing.Send(SetCmd({{"p", 2}})));
   EXPECT_TRUE(pausing.Sync().empty());
   EXPECT_FALSE(pausing.IsClosed());

   ASSERT_TRUE(pausing.Send(KeysCmd(SRS_COMMAND_GET_DATA, {"g"})));
   const std::vector<MessageRef> got = pausing.Sync();
   ASSERT_EQ(1u, got.size());
   const std::vector<std::string> names = FieldNames(*got[0]);
   ASSERT_EQ(1u, names.size());
   EXPECT_EQ((std::vector<int32>{1}), ValuesIn(*got[0], names[0].c_str()));

   server.Stop();
   EXPECT_TRUE(server.GetResult().IsOK());
}

// A subscriber that stops reading is ended once its queue passes the limit,
// with one warning naming it; the other subscriber and the data stay whole.
TEST(HostileClients, NonReadingSubscriberIsEndedAndOthersKeepTheirSubscriptions)
{
   LogCapture log;
   StorageServerThread server(0xFFFFFFFF, -1, [](ReflectServer & rs) {rs.SetDefaultMaxOutputQueueBytes(1024 * 1024);});
   TestClient writer(server.GetPort()), reader(server.GetPort()), lazy(server.GetPort(), 4096);

   for (TestClient * c : {&reader, &lazy})
   {
      MessageRef sub = Cmd(SRS_COMMAND_SET_PARAMS);
      ASSERT_TRUE(sub->AddBool("SUBSCRIBE:/*/*/big/*", true).IsOK());
      ASSERT_TRUE(c->Send(sub));
      EXPECT_TRUE(c->Sync().empty());
   }

   // From here on (lazy) reads nothing.
   const int numSets = 150, perSet = 4;
   uint32 updatesSeen = 0;
   for (int s = 0; s < numSets; s++)
   {
      MessageRef set = Cmd(SRS_COMMAND_SET_DATA);
      for (int i = 0; i < perSet; i++) ASSERT_TRUE(set->AddMessage(String("big/n%1").Arg(i), BigVal(s, 16 * 1024)).IsOK());
      ASSERT_TRUE(writer.Send(set));
      if ((s % 5) == 4)   // (reader) falls behind by 320 KB at most
      {
         EXPECT_TRUE(writer.Sync().empty());
         for (const MessageRef & m : reader.Sync()) updatesSeen += m->GetNumNames();
      }
   }
   EXPECT_TRUE(writer.Sync().empty());
   for (const MessageRef & m : reader.Sync()) updatesSeen += m->GetNumNames();

   EXPECT_TRUE(WaitUntil([&log] {return log.Contains("outgoing queue went past its limit");}));
   EXPECT_EQ(1u, log.Count("outgoing queue went past its limit"));
   EXPECT_TRUE(lazy.WaitForClose());

   // Every change reached the reader (updates to one node may be merged, so
   // the last values are what counts), and the data reads back whole.
   EXPECT_LE((uint32) perSet, updatesSeen);
   ASSERT_TRUE(reader.Send(KeysCmd(SRS_COMMAND_GET_DATA, {"/*/*/big/*"})));
   const std::vector<MessageRef> got = reader.Sync();
   ASSERT_EQ(1u, got.size());
   ASSERT_EQ((uint32) perSet, got[0]->GetNumNames());
   for (const std::string & name : FieldNames(*got[0])) EXPECT_EQ((std::vector<int32>{numSets - 1}), ValuesIn(*got[0], name.c_str()));
   EXPECT_FALSE(reader.IsClosed());

   server.Stop();
   EXPECT_TRUE(server.GetResult().IsOK());
}

// A short form of the load test: well-behaved clients keep their round trips
// going and lose nothing while every kind of hostile client comes and goes,
// and the memory the hostile ones cost is given back after they leave. (The
// long form with figures is the HostileClients benchmark.)
TEST(HostileClients, CrowdOfHostileClientsLeavesGoodClientsServed)
{
   LogCapture log;
   StorageServerThread server(0xFFFFFFFF, -1, [](ReflectServer & rs) {
      rs.SetDefaultIncompleteFrameTimeLimit(500 * 1000);
      rs.SetDefaultMaxOutputQueueBytes(512 * 1024);
   });
   const uint16 port = server.GetPort();
   const uint32 sessionsBefore = ObjectCounter<AbstractReflectSession>::GetCounter().GetCount();

   // Good clients: each sets its own node and reads it back, over and over.
   const int numGood = 6, roundTrips = 25;
   std::atomic<int> goodFailures(0), goodDone(0);
   std::atomic<bool> hostileDone(false);
   uint64 heapBaseline = 0;
   std::vector<std::thread> goodThreads;
   {
      for (int g = 0; g < numGood; g++) goodThreads.emplace_back([&, g] {
         TestClient c(port);
         MessageRef self = Cmd(SRS_COMMAND_SET_PARAMS);   // its own nodes are read back too
         EXPECT_TRUE(self->AddBool(SRS_NAME_REFLECT_TO_SELF, true).IsOK());
         EXPECT_TRUE(c.Send(self));
         const std::string mine = "mine" + std::to_string(g);
         for (int i = 0; (i < roundTrips) || (!hostileDone); i++)
         {
            const int32 v = i;
            if ((!c.Send(SetCmd({{mine, v}}))) || (!c.Send(KeysCmd(SRS_COMMAND_GET_DATA, {mine})))) {goodFailures++; break;}
            const std::vector<MessageRef> got = c.Sync();
            bool ok = (got.size() == 1);
            if (ok)
            {
               const std::vector<std::string> names = FieldNames(*got[0]);
               ok = (names.size() == 1) && (ValuesIn(*got[0], names[0].c_str()) == std::vector<int32>{v});
            }
            if (!ok) {goodFailures++; break;}
         }
         goodDone++;
      });
   }
   ASSERT_TRUE(WaitUntil([&] {return ObjectCounter<AbstractReflectSession>::GetCounter().GetCount() >= sessionsBefore + numGood;}));
   heapBaseline = HeapInUse();

   {
      // A bulk writer feeds the subscribers that never read.
      TestClient bulk(port), lazy1(port, 4096), lazy2(port, 4096);
      for (TestClient * c : {&lazy1, &lazy2})
      {
         MessageRef sub = Cmd(SRS_COMMAND_SET_PARAMS);
         ASSERT_TRUE(sub->AddBool("SUBSCRIBE:/*/*/*", true).IsOK());
         ASSERT_TRUE(c->Send(sub));
         (void) c->Sync();   // the current values, then nothing more is read
      }

      RawClient garbage1(port), garbage2(port), claim1(port), claim2(port), slow1(port), slow2(port);
      ASSERT_TRUE(garbage1.Send(std::string(200, '\xAB')));
      ASSERT_TRUE(garbage2.Send("\x01\x02\x03\x04garbage-garbage"));
      ASSERT_TRUE(claim1.Send(HeaderText(0x7FFFFFFF) + "a"));
      ASSERT_TRUE(claim2.Send(HeaderText(0x7FFFFF00) + "b"));
      ASSERT_TRUE(slow1.Send(HeaderText(100).substr(0, 5)));
      ASSERT_TRUE(slow2.Send(HeaderText(100) + "c"));

      // Big messages past each default: a long string, many fields, deep nesting.
      TestClient longString(port), manyFields(port), deepNest(port);
      (void) longString.Send(EchoOfSize(ReflectServer::DEFAULT_MAX_INCOMING_MESSAGE_SIZE + 1));
      (void) manyFields.Send(WithFields(ReflectServer::DEFAULT_MAX_INCOMING_MESSAGE_FIELDS + 10));
      (void) deepNest.Send(NestedLevels(127));

      // A storm of connections that open and close at once.
      for (int i = 0; i < 50; i++) RawClient storm(port);

      for (int s = 0; s < 240; s++)
      {
         ASSERT_TRUE(bulk.Send(SetCmd({{"bulk", s}})));
         MessageRef set = Cmd(SRS_COMMAND_SET_DATA);
         ASSERT_TRUE(set->AddMessage("bulkpad", BigVal(s, 32 * 1024)).IsOK());
         ASSERT_TRUE(bulk.Send(set));
      }
      EXPECT_TRUE(bulk.Sync().empty());

      for (RawClient * r : {&garbage1, &garbage2, &claim1, &claim2, &slow1, &slow2}) EXPECT_TRUE(r->WaitForClose());
      for (TestClient * c : {&longString, &manyFields, &deepNest, &lazy1, &lazy2}) EXPECT_TRUE(c->WaitForClose());
      EXPECT_FALSE(bulk.IsClosed());
   }
   hostileDone = true;
   for (std::thread & t : goodThreads) t.join();
   EXPECT_EQ(0, goodFailures.load());
   EXPECT_EQ(numGood, goodDone.load());

   // Everything the hostile clients made is released: only the server's own
   // stop session and nothing else is left once the good clients have gone.
   EXPECT_TRUE(WaitUntil([&] {return ObjectCounter<AbstractReflectSession>::GetCounter().GetCount() <= sessionsBefore;}));
   EXPECT_LE(HeapInUse(), 2 * heapBaseline + 4 * 1024 * 1024);
   EXPECT_EQ(2u, log.Count("outgoing queue went past its limit"));

   server.Stop();
   EXPECT_TRUE(server.GetResult().IsOK());
}

} // namespace
} // namespace tessel
