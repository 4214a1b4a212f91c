#include "tessel/reflector/SignalHandlerSession.h"

#include <atomic>
#include <cerrno>
#include <sys/socket.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

namespace {

// Written in signal context, so it must be lock-free.
std::atomic<bool> _signalCaught(false);
static_assert(std::atomic<bool>::is_always_lock_free, "the signal-caught flag must be usable in signal context");

} // namespace

bool WasSignalCaught()
{
   return _signalCaught.load();
}

SignalHandlerSession::SignalHandlerSession()
{
   // empty
}

SignalHandlerSession::~SignalHandlerSession()
{
   // empty
}

ConstSocketRef SignalHandlerSession::CreateDefaultSocket()
{
   ConstSocketRef mine, theirs;
   if (CreateConnectedSocketPair(mine, theirs, false).IsError()) return ConstSocketRef();

   _signalSocket = mine;
   return theirs;
}

status_t SignalHandlerSession::AttachedToServer()
{
   TRETURN_ON_ERROR(AbstractReflectSession::AttachedToServer());
   return SignalMultiplexer::GetSignalMultiplexer().AddHandler(this);
}

void SignalHandlerSession::AboutToDetachFromServer()
{
   SignalMultiplexer::GetSignalMultiplexer().RemoveHandler(this);
   AbstractReflectSession::AboutToDetachFromServer();
}

void SignalHandlerSession::MessageReceivedFromGateway(const MessageRef &, void *)
{
   // empty
}

void SignalHandlerSession::SignalHandlerFunc(int sigNum)
{
   if (GetOwner() == nullptr) return;

   int n;
   for (uint32 i = 0; GetNthSignalNumber(i, n).IsOK(); i++)
   {
      if (n == sigNum)
      {
         _signalCaught.store(true);

         // send() is async-signal-safe; the SendData() wrapper is not promised to be.
         const int savedErrno = errno;
         const char c = static_cast<char>(sigNum);
         const int fd = GetFileDescriptorOf(_signalSocket);
         if (fd >= 0) (void) send(fd, &c, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
         errno = savedErrno;
         return;
      }
   }
}

int32 SignalHandlerSession::DoInput(AbstractGatewayMessageReceiver &, uint32)
{
   const ConstSocketRef & sock = GetSessionReadSelectSocket();

   int32 total = 0;
   int32 r;
   do {
      int8 buf[64];
      r = ReceiveData(sock, buf, sizeof(buf), false);
      for (int32 i = 0; i < r; i++) SignalReceived(buf[i]);
      if (r > 0) total += r;
   }
   while (r > 0);

   return (r < 0) ? -1 : total;
}

void SignalHandlerSession::SignalReceived(int sigNum)
{
   LogTime(TESSEL_LOG_CRITICALERROR, "Signal %i received, ending event loop!\n", sigNum);
   EndServer();
}

} // namespace tessel
