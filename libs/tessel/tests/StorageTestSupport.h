#ifndef TESSEL_TESTS_STORAGETESTSUPPORT_H
#define TESSEL_TESTS_STORAGETESTSUPPORT_H

// Shared helpers of the node-database tests: sessions attached to a server
// that never runs its loop (their replies stay in their gateways' outgoing
// queues, where the test reads them), message builders, and for the tests
// over real connections a server running in a thread of its own plus a
// blocking-with-deadline client.

#include <gtest/gtest.h>
#include <poll.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/reflector/StorageReflectSession.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {
namespace storage_test {

// A message with what-code (what).
inline MessageRef Cmd(uint32 what)
{
   MessageRef m = GetMessageFromPool(what);
   EXPECT_TRUE(m);
   return m;
}

// A payload holding the int32 "v".
inline MessageRef Val(int32 v)
{
   MessageRef m = GetMessageFromPool(0x76616c75);  // 'valu'
   EXPECT_TRUE(m);
   if (m) {EXPECT_TRUE(m->AddInt32("v", v).IsOK());}
   return m;
}

// The "v" of a payload, -1 when it has none.
inline int32 ValueOf(const ConstMessageRef & m)
{
   int32 v = -1;
   if (m) (void) m->FindInt32("v", 0, v);
   return v;
}

// A set-data command storing each (path, value) pair.
inline MessageRef SetCmd(const std::vector<std::pair<std::string, int32> > & items)
{
   MessageRef m = Cmd(SRS_COMMAND_SET_DATA);
   for (const auto & item : items) {EXPECT_TRUE(m->AddMessage(item.first.c_str(), Val(item.second)).IsOK());}
   return m;
}

// A command with the given "!SnKy" strings.
inline MessageRef KeysCmd(uint32 what, const std::vector<std::string> & keys)
{
   MessageRef m = Cmd(what);
   for (const std::string & k : keys) {EXPECT_TRUE(m->AddString(SRS_NAME_KEYS, k.c_str()).IsOK());}
   return m;
}

// The field names of a message, in order.
inline std::vector<std::string> FieldNames(const Message & m, uint32 typeCode = B_ANY_TYPE)
{
   std::vector<std::string> ret;
   for (MessageFieldNameIterator iter(m, typeCode); iter.HasData(); iter++) ret.push_back(iter.GetFieldName().Cstr());
   return ret;
}

// The "v" values stored under (field) of an update message, in order.
inline std::vector<int32> ValuesIn(const Message & m, const char * field)
{
   std::vector<int32> ret;
   MessageRef v;
   for (uint32 i = 0; m.FindMessage(field, i, v).IsOK(); i++) ret.push_back(ValueOf(v));
   return ret;
}

// The strings of a field, in order.
inline std::vector<std::string> StringsIn(const Message & m, const char * field)
{
   std::vector<std::string> ret;
   const String * s;
   for (uint32 i = 0; m.FindString(field, i, &s).IsOK(); i++) ret.push_back(s->Cstr());
   return ret;
}

// A storage session whose replies stay in its gateway's outgoing queue (the
// gateway has no stream, so nothing is ever written) and whose host name the
// test chooses.
class TestStorageSession : public StorageReflectSession
{
public:
   explicit TestStorageSession(const char * host) : _host(host) {SetGateway(AbstractMessageIOGatewayRef(new MessageIOGateway));}

   virtual String GenerateHostName(const IPAddress &, const String &) const override {return _host;}

   // Delivers (msg) as if it had come from the client.
   void Send(const MessageRef & msg) {CallMessageReceivedFromGateway(msg, nullptr);}

   Queue<MessageRef> & Outgoing() {return GetGateway()->GetOutgoingMessageQueue();}

   // Takes every queued reply, oldest first.
   std::vector<MessageRef> Take()
   {
      std::vector<MessageRef> ret;
      Queue<MessageRef> & q = Outgoing();
      while (q.HasItems())
      {
         ret.push_back(q.Head());
         (void) q.RemoveHead();
      }
      return ret;
   }

   // Takes the queued replies with what-code (what).
   std::vector<MessageRef> Take(uint32 what)
   {
      std::vector<MessageRef> ret;
      for (const MessageRef & m : Take()) if (m->what == what) ret.push_back(m);
      return ret;
   }

   // The own full path of this session's node plus "/" + (rel).
   std::string PathOf(const std::string & rel) const {return std::string(GetSessionRootPath().Cstr()) + "/" + rel;}

   // The node at (rel) below the home node, or null.
   DataNodeRef Node(const std::string & rel) const {return GetSessionNode() ? GetSessionNode()->GetDescendantAux(rel.c_str()) : DataNodeRef();}

   using StorageReflectSession::Cleanup;

private:
   String _host;
};

// A server whose loop never runs: sessions are attached, fed commands and
// read back synchronously, so every step of a protocol exchange is visible.
class StorageFixture : public ::testing::Test
{
protected:
   virtual void TearDown() override {_server.Cleanup();}

   TestStorageSession * AddSession(const char * host = "hostA")
   {
      TestStorageSession * s = new TestStorageSession(host);
      const AbstractReflectSessionRef ref(s);
      EXPECT_TRUE(_server.AddNewSession(ref).IsOK());
      (void) s->Take();
      return s;
   }

   // Detaches (s) the way the server does when it ends a session.
   void RemoveSession(TestStorageSession * s)
   {
      const AbstractReflectSessionRef keep(s);
      _server.EndSession(s);
      (void) _server.ClearLameDucks();
   }

   Message & CentralState() {return _server.GetCentralState();}

   ReflectServer _server;
};

// Runs a ReflectServer with a StorageReflectSessionFactory on a loopback
// port in a thread of its own, until Stop().
class StorageServerThread
{
public:
   // (configure), when given, adjusts the server's settings before it starts.
   explicit StorageServerThread(uint32 maxIncomingMessageSize = 0xFFFFFFFF, int32 nodeLimit = -1, const std::function<void(ReflectServer &)> & configure = nullptr)
   {
      StorageReflectSessionFactory * f = new StorageReflectSessionFactory;
      f->SetMaxIncomingMessageSize(maxIncomingMessageSize);
      if (nodeLimit >= 0) {EXPECT_TRUE(_server.GetCentralState().AddInt32(SRS_NAME_MAX_NODES_PER_SESSION, nodeLimit).IsOK());}
      _server.SetDoLogging(false);
      if (configure) configure(_server);
      EXPECT_TRUE(_server.PutAcceptFactory(0, ReflectSessionFactoryRef(f), loopbackAddressIPv4, &_port).IsOK());

      ConstSocketRef theirs;
      EXPECT_TRUE(CreateConnectedSocketPair(_stopSocket, theirs, false).IsOK());
      EXPECT_TRUE(_server.AddNewSession(AbstractReflectSessionRef(new StopOnByteSession), theirs).IsOK());
      _thread = std::thread([this]() {_result = _server.ServerProcessLoop(); _server.Cleanup();});
   }

   ~StorageServerThread() {Stop();}

   void Stop()
   {
      if (!_thread.joinable()) return;
      const char c = 'x';
      (void) SendData(_stopSocket, &c, 1, true);
      _thread.join();
   }

   uint16 GetPort() const {return _port;}
   status_t GetResult() const {return _result;}

private:
   // Ends its server when any byte (or the other end closing) arrives.
   class StopOnByteSession : public AbstractReflectSession
   {
   public:
      virtual void MessageReceivedFromGateway(const MessageRef &, void *) override {/* empty */}
      virtual int32 DoInput(AbstractGatewayMessageReceiver &, uint32) override
      {
         char buf[16];
         const int32 r = ReceiveData(GetSessionReadSelectSocket(), buf, sizeof(buf), false);
         if (r != 0) EndServer();
         return (r > 0) ? r : 0;
      }
   };

   ReflectServer _server;
   uint16 _port = 0;
   ConstSocketRef _stopSocket;
   status_t _result;
   std::thread _thread;
};

// A client connection to a StorageServerThread. Every wait has a deadline.
class TestClient
{
public:
   // (receiveBufferSize), when not 0, shrinks the socket's receive buffer, so
   // that a client that stops reading soon leaves the server's output queued.
   explicit TestClient(uint16 port, uint32 receiveBufferSize = 0) : _gateway(new MessageIOGateway)
   {
      _socket = Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, nullptr, true, 5 * 1000000ULL);
      EXPECT_TRUE(GetFileDescriptorOf(_socket) >= 0);
      if (receiveBufferSize > 0) {EXPECT_TRUE(SetSocketReceiveBufferSize(_socket, receiveBufferSize).IsOK());}
      EXPECT_TRUE(SetSocketBlockingEnabled(_socket, false).IsOK());
      _gateway->SetDataIO(DataIORef(new TCPSocketDataIO(_socket, false)));
   }

   bool IsConnected() const {return GetFileDescriptorOf(_socket) >= 0;}

   // Queues (msg) and writes everything queued, within the time limit.
   ::testing::AssertionResult Send(const MessageRef & msg, uint64 timeoutMicros = 10 * 1000000ULL)
   {
      if (_gateway->AddOutgoingMessage(msg).IsError()) return ::testing::AssertionFailure() << "cannot queue";
      const uint64 deadline = GetRunTime64() + timeoutMicros;
      while (_gateway->HasBytesToOutput())
      {
         if (_gateway->DoOutput() < 0) return ::testing::AssertionFailure() << "connection broken while sending";
         if ((_gateway->HasBytesToOutput()) && (!WaitFor(POLLOUT, deadline))) return ::testing::AssertionFailure() << "timed out sending";
      }
      return ::testing::AssertionSuccess();
   }

   // Reads until (done) holds for the messages received so far (all of them
   // since the last Take()), the connection ends, or the time limit passes.
   template <typename Pred> bool ReceiveUntil(Pred done, uint64 timeoutMicros = 10 * 1000000ULL)
   {
      const uint64 deadline = GetRunTime64() + timeoutMicros;
      while (!done(_received))
      {
         if (!WaitFor(POLLIN, deadline)) return false;
         QueueGatewayMessageReceiver receiver;
         if (_gateway->DoInput(receiver) < 0) {_closed = true; return done(_received);}
         for (uint32 i = 0; i < receiver.GetMessages().GetNumItems(); i++) _received.push_back(receiver.GetMessages()[i]);
      }
      return true;
   }

   // Sends an echo request and reads until its answer arrives: everything the
   // server queued for this client before it handled the echo has arrived
   // then. Returns the messages received before the echo (and takes them).
   std::vector<MessageRef> Sync()
   {
      const int32 tag = ++_syncTag;
      MessageRef echo = Cmd(SRS_COMMAND_ECHO);
      EXPECT_TRUE(echo->AddInt32("sync", tag).IsOK());
      EXPECT_TRUE(Send(echo));
      const auto isMine = [tag](const MessageRef & m) {int32 t; return (m->what == SRS_RESULT_ECHO) && (m->FindInt32("sync", 0, t).IsOK()) && (t == tag);};
      EXPECT_TRUE(ReceiveUntil([&](const std::vector<MessageRef> & msgs) {for (const MessageRef & m : msgs) if (isMine(m)) return true; return false;}));

      std::vector<MessageRef> before, after;
      bool seen = false;
      for (const MessageRef & m : _received)
      {
         if ((!seen) && (isMine(m))) {seen = true; continue;}
         (seen ? after : before).push_back(m);
      }
      _received = after;
      return before;
   }

   // Waits until the server closes the connection.
   bool WaitForClose(uint64 timeoutMicros = 10 * 1000000ULL)
   {
      return ReceiveUntil([this](const std::vector<MessageRef> &) {return _closed;}, timeoutMicros);
   }

   bool IsClosed() const {return _closed;}

private:
   bool WaitFor(short events, uint64 deadline)
   {
      const uint64 now = GetRunTime64();
      if (now >= deadline) return false;
      struct pollfd pfd;
      pfd.fd = GetFileDescriptorOf(_socket);
      pfd.events = events;
      pfd.revents = 0;
      const int ms = static_cast<int>(((deadline - now) / 1000) + 1);
      return poll(&pfd, 1, ms) > 0;
   }

   ConstSocketRef _socket;
   Ref<MessageIOGateway> _gateway;
   std::vector<MessageRef> _received;
   int32 _syncTag = 0;
   bool _closed = false;
};

} // namespace storage_test
} // namespace tessel

#endif
