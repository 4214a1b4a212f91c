#ifndef TESSEL_UTIL_CALLBACKMECHANISM_H
#define TESSEL_UTIL_CALLBACKMECHANISM_H

// How worker threads get a function run in another thread (the dispatch
// thread): a subscriber asks its mechanism for a callback with some event
// bits; the mechanism merges the requests per subscriber, wakes the dispatch
// thread once, and the dispatch thread runs every pending callback. A burst of
// requests before the next dispatch costs one wake-up.

#include "tessel/system/Mutex.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

class ICallbackMechanism;

// An object that wants to be called back in a mechanism's dispatch thread.
// Attaching and detaching are not locked: they happen in the dispatch thread,
// or before it runs.
class ICallbackSubscriber
{
public:
   // Attaches to (mechanism) when one is given.
   explicit ICallbackSubscriber(ICallbackMechanism * mechanism = nullptr);

   // Detaches from the mechanism, so no callback reaches a destroyed subscriber.
   virtual ~ICallbackSubscriber();

   ICallbackSubscriber(const ICallbackSubscriber &) = delete;
   ICallbackSubscriber & operator=(const ICallbackSubscriber &) = delete;

   // Called in the dispatch thread with the bits merged from every request
   // since the last dispatch.
   virtual void DispatchCallbacks(uint32 eventTypeBits) = 0;

   // Leaves the current mechanism's set of subscribers and joins that of
   // (mechanism) (null: none). Setting the same mechanism again does nothing.
   void SetMechanism(ICallbackMechanism * mechanism);

   // The mechanism attached to, or null.
   ICallbackMechanism * GetMechanism() const {return _mechanism;}

private:
   friend class ICallbackMechanism;

   ICallbackMechanism * _mechanism;
};

// The base of the callback mechanisms; each concrete one decides how the
// dispatch thread is woken (SignalDispatchThread()).
class ICallbackMechanism
{
public:
   ICallbackMechanism() {/* empty */}

   // Detaches every subscriber still attached, so none keeps a dangling pointer.
   virtual ~ICallbackMechanism();

   ICallbackMechanism(const ICallbackMechanism &) = delete;
   ICallbackMechanism & operator=(const ICallbackMechanism &) = delete;

   // Asks for (subscriber)'s DispatchCallbacks() to run in the dispatch thread;
   // may be called from any thread. Its pending bits become (old bits without
   // (clearBits)) | (eventTypeBits); the first request after a dispatch wakes
   // the dispatch thread, later ones only merge. Bits 0 do nothing. A request
   // that cannot be stored (out of memory) is dropped.
   void RequestCallbackInDispatchThread(ICallbackSubscriber * subscriber, uint32 eventTypeBits, uint32 clearBits = 0);

   // Called in the dispatch thread once it was woken: runs the callbacks of
   // every subscriber with pending bits that is still attached, in the order
   // of their first request, without holding the lock (a callback may request
   // further callbacks, which go to the next dispatch).
   virtual void DispatchCallbacks();

protected:
   // Called (outside the lock) by the first request after a dispatch: must
   // make the dispatch thread call DispatchCallbacks() soon.
   virtual void SignalDispatchThread() = 0;

private:
   friend class ICallbackSubscriber;

   // Called by the subscriber when it attaches or detaches.
   void RegisterSubscriber(ICallbackSubscriber * subscriber);
   void UnregisterSubscriber(ICallbackSubscriber * subscriber);

   Hashtable<ICallbackSubscriber *, Void> _registeredSubscribers;   // dispatch thread only
   Hashtable<ICallbackSubscriber *, uint32> _dispatchTable;         // dispatch thread only
   Mutex _mutex;
   Hashtable<ICallbackSubscriber *, uint32> _pendingTable;          // under _mutex
};

} // namespace tessel

#endif
