#ifndef TESSEL_UTIL_SOCKETCALLBACKMECHANISM_H
#define TESSEL_UTIL_SOCKETCALLBACKMECHANISM_H

#include "tessel/util/CallbackMechanism.h"
#include "tessel/util/Socket.h"

namespace tessel {

// A callback mechanism that wakes the dispatch thread by writing one byte into
// a connected socket pair. The dispatch thread registers
// GetDispatchThreadSocket() for reading with its multiplexer and calls
// DispatchCallbacks() when it becomes ready.
class SocketCallbackMechanism : public ICallbackMechanism
{
public:
   // Makes the non-blocking socket pair. A failure is logged; the object is
   // then still usable but never wakes anyone.
   SocketCallbackMechanism();

   // Closes both sockets.
   virtual ~SocketCallbackMechanism();

   // Drains the wake-up bytes (up to 128 at a time), then runs the pending callbacks.
   virtual void DispatchCallbacks() override;

   // The socket the dispatch thread watches for readability.
   const ConstSocketRef & GetDispatchThreadSocket() const {return _dispatchThreadSock;}

protected:
   // Sends one wake-up byte; a failure (full buffer included) is logged.
   virtual void SignalDispatchThread() override;

private:
   ConstSocketRef _dispatchThreadSock;
   ConstSocketRef _notifySock;
};

} // namespace tessel

#endif
