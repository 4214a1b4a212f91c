#ifndef TESSEL_TESTS_TRANSCEIVERTESTSUPPORT_H
#define TESSEL_TESTS_TRANSCEIVERTESTSUPPORT_H

// Shared helpers of the network-thread tests: a reflecting server that runs in
// a thread of its own on a loopback port, a bounded wait for the next event of
// a network thread, and a host-name resolver that answers test names without
// asking the system (no name server is ever queried).

#include <gtest/gtest.h>

#include <thread>

#include "tessel/reflector/DumbReflectSession.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/system/MessageTransceiverThread.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

// Ten seconds: reached only when something hangs.
inline constexpr uint64 TRANSCEIVER_TEST_WAIT_LIMIT = 10 * 1000000ULL;

// Makes sessions that send every message straight back to their own client
// (and on to the other clients).
class EchoSessionFactory : public ReflectSessionFactory
{
public:
   virtual AbstractReflectSessionRef CreateSession(const String &, const IPAddressAndPort &)
   {
      DumbReflectSession * s = new DumbReflectSession;
      s->SetForwardingFlags(DUMB_REFLECT_DEFAULT_FLAGS | DUMB_REFLECT_FLAG_REFLECT_TO_SELF);
      return AbstractReflectSessionRef(s);
   }
};

// A reflecting server on 127.0.0.1 (a port chosen by the system), running in
// its own thread until Stop() or destruction. Stop() closes every client
// connection.
class TestReflector
{
public:
   TestReflector()
   {
      _server.SetDoLogging(false);
      EXPECT_TRUE(_server.PutAcceptFactory(0, ReflectSessionFactoryRef(new EchoSessionFactory), loopbackAddressIPv4, &_port).IsOK());
      ConstSocketRef theirs;
      EXPECT_TRUE(CreateConnectedSocketPair(_trigger, theirs, false).IsOK());
      EXPECT_TRUE(_server.AddNewSession(AbstractReflectSessionRef(new StopOnByteSession), theirs).IsOK());
      _thread = std::thread([this] {(void) _server.ServerProcessLoop(); _server.Cleanup();});
   }

   ~TestReflector() {Stop();}

   void Stop()
   {
      if (!_thread.joinable()) return;
      (void) SendData(_trigger, "x", 1, false);
      _thread.join();
   }

   uint16 GetPort() const {return _port;}
   IPAddressAndPort GetAddress() const {return IPAddressAndPort(loopbackAddressIPv4, _port);}

private:
   // Ends its server when a byte arrives (from any thread).
   class StopOnByteSession : public AbstractReflectSession
   {
   public:
      virtual void MessageReceivedFromGateway(const MessageRef &, void *) {/* empty */}
      virtual int32 DoInput(AbstractGatewayMessageReceiver &, uint32)
      {
         char buf[16];
         const int32 r = ReceiveData(GetSessionReadSelectSocket(), buf, sizeof(buf), false);
         if (r != 0) EndServer();
         return (r > 0) ? r : 0;
      }
   };

   ReflectServer _server;
   uint16 _port = 0;
   ConstSocketRef _trigger;
   std::thread _thread;
};

// One event of a network thread, as GetNextEventFromInternalThread() gives it.
struct TransceiverEvent
{
   uint32 _code = 0;
   MessageRef _msg;
   String _from;
   uint32 _factoryID = 0;
   IPAddressAndPort _location;
};

// Reads the next event of (mtt), waiting on its owner wake-up socket until
// the deadline. False when none came in time.
inline bool NextTransceiverEvent(MessageTransceiverThread & mtt, TransceiverEvent & e, uint64 limit = TRANSCEIVER_TEST_WAIT_LIMIT)
{
   const uint64 deadline = GetRunTime64() + limit;
   while (true)
   {
      if (mtt.GetNextEventFromInternalThread(e._code, &e._msg, &e._from, &e._factoryID, &e._location).IsOK()) return true;
      if (GetRunTime64() >= deadline) return false;

      SocketMultiplexer mux;
      (void) mux.AddReadSocket(GetFileDescriptorOf(mtt.GetOwnerWakeupSocket()));
      const uint64 nextLook = GetRunTime64() + 50000;   // also looks again now and then, in case the socket went away
      (void) mux.WaitForEvents((nextLook < deadline) ? nextLook : deadline);
   }
}

// Reads events until one of (code) arrives; the codes passed over are
// appended to (optSkipped).
inline bool WaitForTransceiverEvent(MessageTransceiverThread & mtt, uint32 code, TransceiverEvent & e, std::vector<uint32> * optSkipped = nullptr)
{
   while (NextTransceiverEvent(mtt, e))
   {
      if (e._code == code) return true;
      if (optSkipped) optSkipped->push_back(e._code);
   }
   return false;
}

// The name that never resolves in these tests.
inline const char * UnresolvableTestHostName() {return "no-such-host.invalid";}

// While it exists, GetHostByName() answers UnresolvableTestHostName() with
// the invalid address at once, so that no name server is asked.
class UnresolvableNameGuard
{
public:
   UnresolvableNameGuard() : _resolver(new Resolver) {EXPECT_TRUE(PutHostNameResolver(_resolver, 100).IsOK());}
   ~UnresolvableNameGuard() {(void) RemoveHostNameResolver(_resolver);}

private:
   class Resolver : public IHostNameResolver
   {
   public:
      virtual status_t ResolveHostName(const char * name, bool, bool, IPAddress & result)
      {
         if (strcmp(name, UnresolvableTestHostName()) != 0) return B_DATA_NOT_FOUND;
         result = invalidAddress;
         return B_NO_ERROR;
      }
   };
   IHostNameResolverRef _resolver;
};

// A message with what-code 'tmsg' and an int32 field "n".
inline MessageRef MakeTransceiverTestMessage(int32 n)
{
   MessageRef msg = GetMessageFromPool(0x746D7367);
   EXPECT_TRUE(msg);
   if (msg) {EXPECT_TRUE(msg->AddInt32("n", n).IsOK());}
   return msg;
}

inline int32 TransceiverTestNumber(const MessageRef & msg)
{
   int32 n = -1;
   if (msg) (void) msg->FindInt32("n", 0, n);
   return n;
}

} // namespace tessel

#endif
