#include "tessel/util/CallbackMechanism.h"

namespace tessel {

ICallbackSubscriber::ICallbackSubscriber(ICallbackMechanism * mechanism) : _mechanism(nullptr)
{
   SetMechanism(mechanism);
}

ICallbackSubscriber::~ICallbackSubscriber()
{
   SetMechanism(nullptr);
}

void ICallbackSubscriber::SetMechanism(ICallbackMechanism * mechanism)
{
   if (mechanism == _mechanism) return;
   if (_mechanism) _mechanism->UnregisterSubscriber(this);
   _mechanism = mechanism;
   if (_mechanism) _mechanism->RegisterSubscriber(this);
}

ICallbackMechanism::~ICallbackMechanism()
{
   for (HashtableIterator<ICallbackSubscriber *, Void, DefaultHashFunctor<ICallbackSubscriber *> > iter(_registeredSubscribers); iter.HasData(); iter++) iter.GetKey()->_mechanism = nullptr;
   _registeredSubscribers.Clear();
}

void ICallbackMechanism::RegisterSubscriber(ICallbackSubscriber * subscriber)
{
   // Put() logs a failure; the subscriber then stays unregistered and is never called.
   (void) _registeredSubscribers.PutWithDefault(subscriber);
}

void ICallbackMechanism::UnregisterSubscriber(ICallbackSubscriber * subscriber)
{
   (void) _registeredSubscribers.Remove(subscriber);
}

void ICallbackMechanism::RequestCallbackInDispatchThread(ICallbackSubscriber * subscriber, uint32 eventTypeBits, uint32 clearBits)
{
   if (eventTypeBits == 0) return;

   bool wasEmpty;
   {
      MutexGuard mg(_mutex);
      wasEmpty = _pendingTable.IsEmpty();
      uint32 * bits = _pendingTable.GetOrPut(subscriber, 0);
      if (bits == nullptr) return;
      *bits = (*bits & ~clearBits) | eventTypeBits;
   }
   if (wasEmpty) SignalDispatchThread();
}

void ICallbackMechanism::DispatchCallbacks()
{
   {
      MutexGuard mg(_mutex);
      _pendingTable.SwapContents(_dispatchTable);
   }

   for (HashtableIterator<ICallbackSubscriber *, uint32, DefaultHashFunctor<ICallbackSubscriber *> > iter(_dispatchTable); iter.HasData(); iter++)
   {
      ICallbackSubscriber * subscriber = iter.GetKey();
      if (_registeredSubscribers.ContainsKey(subscriber)) subscriber->DispatchCallbacks(iter.GetValue());
   }
   _dispatchTable.Clear();
}

} // namespace tessel
