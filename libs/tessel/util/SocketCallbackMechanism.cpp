#include "tessel/util/SocketCallbackMechanism.h"

#include <cerrno>
#include <sys/socket.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

SocketCallbackMechanism::SocketCallbackMechanism()
{
   const status_t ret = CreateConnectedSocketPair(_dispatchThreadSock, _notifySock, false);
   if (ret.IsError()) LogTime(TESSEL_LOG_ERROR, "SocketCallbackMechanism:  Unable to create notify-socket-pair! [%s]\n", ret.GetDescription());
}

SocketCallbackMechanism::~SocketCallbackMechanism()
{
   _notifySock.Reset();
   _dispatchThreadSock.Reset();
}

void SocketCallbackMechanism::SignalDispatchThread()
{
   const char wakeByte = 0x6A;
   errno = 0;
   ssize_t numSent;
   do {numSent = send(GetFileDescriptorOf(_notifySock), &wakeByte, 1, MSG_NOSIGNAL);} while ((numSent < 0) && (errno == EINTR));
   if (numSent != 1)
   {
      const status_t err = (errno != 0) ? B_ERRNO : B_NO_ERROR;
      LogTime(TESSEL_LOG_ERROR, "SocketCallbackMechanism::SignalDispatchThread():  Unable to send notification byte! [%s]\n", err.GetDescription());
   }
}

void SocketCallbackMechanism::DispatchCallbacks()
{
   char junk[128];
   ssize_t numRead;
   do {numRead = recv(GetFileDescriptorOf(_dispatchThreadSock), junk, sizeof(junk), 0);} while ((numRead < 0) && (errno == EINTR));
   ICallbackMechanism::DispatchCallbacks();
}

} // namespace tessel
