#ifndef TESSEL_PLATFORM_QT_QSIGNALHANDLER_H
#define TESSEL_PLATFORM_QT_QSIGNALHANDLER_H

#include <QObject>

#include "tessel/system/ObjectCounter.h"
#include "tessel/system/SignalMultiplexer.h"
#include "tessel/util/Socket.h"

class QSocketNotifier;

namespace tessel {

// Turns Unix signals (SIGINT, SIGTERM and SIGHUP by default) into the Qt
// signal SignalReceived(), emitted in the owning (GUI) thread from its event
// loop, so a Qt program reacts to Ctrl-C or a terminate request with ordinary
// Qt code. The operating system's handler never touches Qt: it writes one
// byte per signal into a socket pair, and a socket notifier on the other end
// wakes the owning thread, which emits one Qt signal per byte. A burst of
// signals costs one notifier activation.
//
//    QSignalHandler handler;
//    QObject::connect(&handler, &QSignalHandler::SignalReceived, &app, &QCoreApplication::quit);
class QSignalHandler : public QObject, public ISignalHandler, private CountedObject<QSignalHandler>
{
   Q_OBJECT

public:
   // Registers with the process-wide signal multiplexer. Cannot fail: a
   // failed set-up is logged once and the object then never emits.
   explicit QSignalHandler(QObject * parent = nullptr, const char * name = nullptr);

   // Deregisters before closing the sockets; bytes still in them are dropped.
   virtual ~QSignalHandler();

   // Called by the multiplexer in signal-handler context for every caught
   // signal; sends one byte for a signal of this handler's set.
   virtual void SignalHandlerFunc(int sigNum) override;

signals:
   // One Unix signal was caught; (sigNum) is its number.
   void SignalReceived(int sigNum);

private slots:
   // The main-thread socket has bytes: emits one SignalReceived() per byte.
   void SocketDataReady();

private:
   ConstSocketRef _mainThreadSocket;   // read in the owning thread
   ConstSocketRef _handlerSocket;      // written in signal context
   QSocketNotifier * _notifier;        // a Qt child; null when set-up failed
};

} // namespace tessel

#endif
