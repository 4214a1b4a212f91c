#ifndef STAGORA_BENCH_THREADEDBENCHSERVER_H
#define STAGORA_BENCH_THREADEDBENCHSERVER_H

// A reflect server on a loopback port, run in a thread of its own as in a
// daemon, for benchmarks that drive it through real sockets. It ends when its
// owner goes: a byte on a socket pair stops the loop from inside.

#include <thread>

#include "tessel/reflector/AbstractReflectSession.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace bench_support {

class ThreadedBenchServer
{
public:
   explicit ThreadedBenchServer(const tessel::ReflectSessionFactoryRef & factory, tessel::uint32 backEnd = tessel::SOCKET_MULTIPLEXER_BACKEND_DEFAULT)
      : _server(backEnd)
   {
      _server.SetDoLogging(false);
      (void) _server.PutAcceptFactory(0, factory, tessel::loopbackAddressIPv4, &_port);
      tessel::ConstSocketRef theirs;
      (void) tessel::CreateConnectedSocketPair(_stop, theirs, false);
      (void) _server.AddNewSession(tessel::AbstractReflectSessionRef(new StopSession), theirs);
      _thread = std::thread([this]() {(void) _server.ServerProcessLoop(); _server.Cleanup();});
   }

   ~ThreadedBenchServer()
   {
      (void) tessel::SendData(_stop, "x", 1, false);
      _thread.join();
   }

   tessel::uint16 GetPort() const {return _port;}

private:
   // Ends its server when a byte arrives on its socket pair.
   class StopSession : public tessel::AbstractReflectSession
   {
   public:
      virtual void MessageReceivedFromGateway(const tessel::MessageRef &, void *) {/* empty */}
      virtual tessel::int32 DoInput(tessel::AbstractGatewayMessageReceiver &, tessel::uint32)
      {
         char buf[8];
         if (tessel::ReceiveData(GetSessionReadSelectSocket(), buf, sizeof(buf), false) != 0) EndServer();
         return 0;
      }
   };

   tessel::ReflectServer _server;
   tessel::ConstSocketRef _stop;
   tessel::uint16 _port = 0;
   std::thread _thread;
};

} // namespace bench_support

#endif
