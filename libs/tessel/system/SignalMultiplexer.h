#ifndef TESSEL_SYSTEM_SIGNALMULTIPLEXER_H
#define TESSEL_SYSTEM_SIGNALMULTIPLEXER_H

// POSIX gives a process one handler per signal. The signal multiplexer lets any
// number of objects share the process's signals: each implements ISignalHandler,
// names the signals it wants and registers with the one SignalMultiplexer of the
// process, which installs a single signal function for the union of the wanted
// signals and passes every arrival on to each registered object.

#include "tessel/system/Mutex.h"
#include "tessel/util/Queue.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

// An object that wants to hear about signals. Register it with
// SignalMultiplexer::GetSignalMultiplexer().AddHandler() and remove it again
// (RemoveHandler()) before it is destroyed.
class ISignalHandler
{
public:
   ISignalHandler() {/* empty */}
   virtual ~ISignalHandler() {/* empty */}

   // Stores the (n)th signal this handler wants in (signalNumber) and returns
   // B_NO_ERROR, or returns an error (leaving (signalNumber) alone) when the list
   // has fewer than n+1 entries. The multiplexer asks n = 0, 1, 2 ... until the
   // first error. The default list is SIGINT, SIGTERM, SIGHUP.
   virtual status_t GetNthSignalNumber(uint32 n, int & signalNumber) const;

   // Called by the multiplexer in signal context, on whichever thread the
   // system chose, for each signal of this handler's list. Only
   // async-signal-safe work is allowed here (record the signal, write a byte
   // to a socket); the rest belongs in the handler's own event loop.
   virtual void SignalHandlerFunc(int signalNumber) = 0;
};

// The process-wide signal dispatcher; use the single instance returned by
// GetSignalMultiplexer(). Registration is locked and may happen from any
// thread; delivery reads the handler list without a lock, so handlers are to be
// added and removed at moments when no signal is expected (the event loop does
// it when its signal session attaches and detaches). A lock-free published
// snapshot of the list would lift that limit if it ever matters.
class SignalMultiplexer
{
public:
   SignalMultiplexer() {/* empty */}

   // Handlers are not restored at process exit; every one is removed before then.
   ~SignalMultiplexer() {/* empty */}

   SignalMultiplexer(const SignalMultiplexer &) = delete;
   SignalMultiplexer & operator=(const SignalMultiplexer &) = delete;

   // Registers (handler) (not owned; the same object may be added more than
   // once and then hears each signal once per registration) and installs the
   // signal function for any signal it adds to the wanted set. On failure the
   // handler is not registered and the signals of the other handlers stay as
   // they were: B_OUT_OF_MEMORY, or the system's text when a wanted signal
   // cannot be caught (SIGKILL, for example).
   status_t AddHandler(ISignalHandler * handler);

   // Unregisters the first registration of (handler) and returns signals no
   // longer wanted by anyone to their default disposition. An unknown handler
   // changes nothing.
   void RemoveHandler(ISignalHandler * handler);

   // Calls SignalHandlerFunc(signalNumber) on every registered handler in
   // registration order. Called by the process-wide signal function.
   void CallSignalHandlers(int signalNumber);

   // The single instance of the process, built before main() runs.
   static SignalMultiplexer & GetSignalMultiplexer() {return _signalMultiplexer;}

private:
   status_t UpdateSignalSets();
   status_t RegisterSignals();
   void UnregisterSignals();

   Mutex _mutex;
   Queue<ISignalHandler *> _handlers;  // registration order, not owned
   Queue<int> _currentSignalSet;        // ascending, no repeats: the installed signals

   static SignalMultiplexer _signalMultiplexer;
};

} // namespace tessel

#endif
