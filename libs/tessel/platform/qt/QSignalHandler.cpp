#include "tessel/platform/qt/QSignalHandler.h"

#include <errno.h>

#include <QSocketNotifier>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

QSignalHandler::QSignalHandler(QObject * parent, const char * name) : QObject(parent), _notifier(nullptr)
{
   if (name) setObjectName(QString::fromLatin1(name));

   status_t ret = CreateConnectedSocketPair(_mainThreadSocket, _handlerSocket, false);
   if (ret.IsOK()) ret = SignalMultiplexer::GetSignalMultiplexer().AddHandler(this);
   if (ret.IsError())
   {
      // Inert from here on: the object never emits.
      LogTime(TESSEL_LOG_CRITICALERROR, "QSignalHandler %p could not register with the SignalMultiplexer! [%s]\n", static_cast<void *>(this), ret.GetDescription());
      return;
   }

   _notifier = new QSocketNotifier(GetFileDescriptorOf(_mainThreadSocket), QSocketNotifier::Read, this);
   connect(_notifier, SIGNAL(activated(int)), this, SLOT(SocketDataReady()));
}

QSignalHandler::~QSignalHandler()
{
   if (_notifier) _notifier->setEnabled(false);

   // Deregistered before the sockets close, so no signal handler writes to a closed socket.
   SignalMultiplexer::GetSignalMultiplexer().RemoveHandler(this);
   _handlerSocket.Reset();
   _mainThreadSocket.Reset();
}

void QSignalHandler::SignalHandlerFunc(int sigNum)
{
   // Signal context: no allocation, no lock, no Qt; errno is left as it was found.
   const int savedErrno = errno;
   int n;
   for (uint32 i = 0; GetNthSignalNumber(i, n).IsOK(); i++)
   {
      if (n == sigNum)
      {
         const uint8 byte = static_cast<uint8>(sigNum);
         (void) SendData(_handlerSocket, &byte, 1, false);   // a full socket drops the signal
         break;
      }
   }
   errno = savedErrno;
}

void QSignalHandler::SocketDataReady()
{
   int8 buf[64];
   int32 numRead;
   while ((numRead = ReceiveData(_mainThreadSocket, buf, sizeof(buf), false)) > 0)
   {
      for (int32 i = 0; i < numRead; i++) emit SignalReceived(static_cast<int>(buf[i]));
   }
}

} // namespace tessel
