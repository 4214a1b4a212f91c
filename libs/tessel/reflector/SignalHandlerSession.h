#ifndef TESSEL_REFLECTOR_SIGNALHANDLERSESSION_H
#define TESSEL_REFLECTOR_SIGNALHANDLERSESSION_H

#include "tessel/reflector/AbstractReflectSession.h"
#include "tessel/system/SignalMultiplexer.h"

namespace tessel {

// Ends its server's event loop cleanly when the process is interrupted,
// terminated or hung up (SIGINT, SIGTERM, SIGHUP). A daemon's main loop adds
// one by itself when signal catching is switched on ("catchsignals"); loops on
// other threads never do.
//
// The session has no network connection: it holds both ends of a local socket
// pair. In signal context it only sets a flag and writes the signal's number
// as one byte to one end; the loop sees the other end become readable and,
// on its own thread, calls SignalReceived(), which ends the server. Nothing
// in signal context allocates, logs or locks.
class SignalHandlerSession : public AbstractReflectSession, public ISignalHandler, private CountedObject<SignalHandlerSession>
{
public:
   SignalHandlerSession();
   virtual ~SignalHandlerSession();

   // Registers with the process's SignalMultiplexer, which installs the
   // handlers; its error, if any, refuses the attachment.
   virtual status_t AttachedToServer();

   // Unregisters from the SignalMultiplexer.
   virtual void AboutToDetachFromServer();

   // Drains the socket and calls SignalReceived() once per byte, in order.
   // Both arguments are ignored. -1 when the socket reports an error.
   virtual int32 DoInput(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes);

   // A connected pair of non-blocking local sockets: keeps one end for the
   // signal handler and returns the other as the session's socket. A null
   // socket when the pair cannot be made.
   virtual ConstSocketRef CreateDefaultSocket();

   // No messages are expected; does nothing.
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData);

   // Called in signal context. While attached, for a signal this handler
   // lists: sets the process-wide caught flag and writes the signal number to
   // the socket.
   virtual void SignalHandlerFunc(int sigNum);

   // Called on the loop thread for each signal that arrived: logs at critical
   // level and ends the server. Override to react otherwise.
   virtual void SignalReceived(int sigNum);

private:
   ConstSocketRef _signalSocket;   // the sending end, used in signal context
};

typedef Ref<SignalHandlerSession> SignalHandlerSessionRef;

// True once a SignalHandlerSession has caught a signal; never cleared. Lets a
// daemon tell, after its loop returned, whether a signal ended it.
bool WasSignalCaught();

} // namespace tessel

#endif
