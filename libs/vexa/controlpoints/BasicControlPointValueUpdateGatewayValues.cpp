// Values, relative changes, copies, value requests, events and the system
// time of the caching gateway.

#include "vexa/controlpoints/BasicControlPointValueUpdateGateway.h"

#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/MixerMessageCodes.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/controlpoints/RelativeChangeWalk.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/util/ControlPointSetAlgebra.h"
#include "vexa/util/SharedUtilities.h"

namespace vexa {

using namespace tessel;

namespace {

// Without a metering gateway the fake time is refreshed this often (microseconds).
constexpr uint64 FAKE_TIME_REFRESH_INTERVAL = 600000000;

const ControlPointAddress SYSTEM_TIME_BASE_ADDRESS(CPT_SYSTEM, CPT_TIMEBASE);

typedef Hashtable<ControlPointAddress, ControlPointValue> ValueTable;

constexpr uint32 NO_PAIR_LIMIT = 0xFFFFFFFF;

String MakeCompositeKey(const IControlPointValueSubscriber * subscriber, const String & key)
{
   return PointerToASCII(subscriber) + ":" + key;
}

} // namespace

const char * const BasicControlPointValueUpdateGateway :: FAKE_TIME_REQUEST_KEY = "___fake_time___";

// ---- Sets

status_t BasicControlPointValueUpdateGateway :: SetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator, uint32 flags)
{
   if (flags & VX_SET_FLAG_PASS_STRAIGHT_THROUGH) return _connected ? GetDownstreamGateway()->SetControlPointValues(addresses, values, originator, flags) : B_ERROR;

   BeginGatewayOperationBatch(nullptr);

   // Pairs whose record handles the set itself stay out of what goes downstream.
   ValueTable taken;
   (void) ForEachAddressValuePair(addresses, values, [&](const ControlPointAddress & a, const ControlPointValue & v) -> status_t
   {
      const CallbackRecordRef * r = _callbacksTable.Get(a);
      if ((r)&&(!(*r)->PassSetDownstream(v))) (void) taken.Put(a, v);
      return B_NO_ERROR;
   });

   status_t ret;
   if (taken.IsEmpty()) ret = _connected ? GetDownstreamGateway()->SetControlPointValues(addresses, values, originator, flags) : B_ERROR;
   else if (!_connected) ret = B_ERROR;
   else
   {
      ValueTable rest;
      ret = UnpackAddressValuePairs(addresses, values, rest, NO_PAIR_LIMIT);
      if (ret.IsOK())
      {
         for (HashtableIterator<ControlPointAddress, ControlPointValue> iter(taken, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) (void) rest.Remove(iter.GetKey());
         // Nothing goes downstream when the records took every pair.
         if (rest.HasItems()) ret = GetDownstreamGateway()->SetControlPointValues(TableAddressSet<ControlPointValue>(rest), TableValueSet<ControlPointAddress>(rest), originator, flags);
      }
   }

   if ((flags & VX_SET_FLAG_NO_LOCAL_UPDATE) == 0)
   {
      // A value the mixer never got must not show on screen: after a failed
      // set only the records that kept the set themselves change.
      if (ret.IsOK()) UpdateSubscribers(addresses, values, originator);
      else if (taken.HasItems()) UpdateSubscribers(TableAddressSet<ControlPointValue>(taken), TableValueSet<ControlPointAddress>(taken), originator);
   }

   EndGatewayOperationBatch(nullptr);
   return ret;
}

void BasicControlPointValueUpdateGateway :: UpdateSubscribers(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator)
{
   BeginGatewayOperationBatch(nullptr);
   if (originator) _localUpdateDepth++;

   (void) ForEachAddressValuePair(addresses, values, [&](const ControlPointAddress & a, const ControlPointValue & v) -> status_t
   {
      UpdateSubscribers(a, v, originator);
      return B_NO_ERROR;
   });

   if (originator) _localUpdateDepth--;
   if (_messageReceivedBatchDepth == 1) FlushBatchUpdateSubscribers();
   EndGatewayOperationBatch(nullptr);
}

void BasicControlPointValueUpdateGateway :: UpdateSubscribers(const ControlPointAddress & address, const ControlPointValue & value, IControlPointValueSubscriber * originator)
{
   CallbackRecordRef record;
   if ((_callbacksTable.Get(address, record).IsError())||(value == record->GetValue())) return;

   if (originator) _localUpdateDepth++;
   record->SetValue(value);
   record->CallbackRecordControlPointValueUpdated(originator, &_batchUpdateSubscribers, &_batchCompletedPending);
   if (originator) _localUpdateDepth--;
}

// ---- Relative changes

status_t BasicControlPointValueUpdateGateway :: AddControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber * originator)
{
   const status_t ret = _connected ? GetDownstreamGateway()->AddControlPointValues(addresses, deltas, minimums, maximums, originator) : B_ERROR;

   // The local result is only a prediction of what the mixer computes; a
   // change that never reached it is not predicted.
   if (ret.IsOK()) UpdateSubscribersRelative(addresses, deltas, minimums, maximums, originator);
   return ret;
}

void BasicControlPointValueUpdateGateway :: UpdateSubscribersRelative(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber * originator)
{
   BeginGatewayOperationBatch(nullptr);

   RelativeChangeWalk walk(addresses, deltas, minimums, maximums);
   while(walk.Next())
   {
      CallbackRecordRef record;
      if (_callbacksTable.Get(walk.GetAddress(), record).IsError()) continue;

      // Sent even when unchanged: the sender shows its prediction until the
      // server's values come back.
      record->SetValue(walk.Apply(record->GetValue()));
      record->CallbackRecordControlPointValueUpdated(originator, &_batchUpdateSubscribers, &_batchCompletedPending);
   }

   FullyFlushBatchUpdateSubscribersAndControlPointUpdates();
   EndGatewayOperationBatch(nullptr);
}

// ---- Values from downstream

void BasicControlPointValueUpdateGateway :: ControlPointsUpdated(const IControlPointAddressSet & addresses, const IControlPointValueSet & values)
{
   BeginGatewayOperationBatch(nullptr);

   (void) ForEachAddressValuePair(addresses, values, [&](const ControlPointAddress & a, const ControlPointValue & v) -> status_t
   {
      ControlPointUpdated(a, v);
      return B_NO_ERROR;
   });

   if ((!HasMeteringGateway())&&(GetRunTime64() - _lastFakeTimeQuery > FAKE_TIME_REFRESH_INTERVAL)) DoFakeTimeQuery();
   EndGatewayOperationBatch(nullptr);
}

void BasicControlPointValueUpdateGateway :: ControlPointUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   CallbackRecordRef record;
   if (_callbacksTable.Get(address, record).IsError()) return;

   // The server's first value after a (re)subscription is its current value:
   // it is always taken, since a change made elsewhere while the address was
   // unsubscribed would otherwise stay hidden behind the old cached value.
   record->SetResubscribed(false);
   record->SetValue(value);
   PutCallbackRecordIntoDirtyList(*record.GetObjectPointer());
}

const ControlPointValue * BasicControlPointValueUpdateGateway :: GetSubscribedLocalValue(const ControlPointAddress & address) const
{
   const CallbackRecordRef * r = _callbacksTable.Get(address);
   return r ? &(*r)->GetValue() : nullptr;
}

void BasicControlPointValueUpdateGateway :: ClearCachedValues(const IControlPointAddressSet & addresses)
{
   ControlPointAddressSetIterator iter;
   if (addresses.GetIterator(iter).IsError()) return;
   while(const ControlPointAddress * a = iter.GetNextAddress())
   {
      CallbackRecordRef * r = _callbacksTable.Get(*a);
      if (r) (*r)->SetValue(ControlPointValue());
   }
}

// ---- Copies

status_t BasicControlPointValueUpdateGateway :: CopyControlPointValues(const ControlPointAddressSetRef & source, const ControlPointAddressSetRef & destination)
{
   if ((_operationBatchDepth <= 0)||(source.GetObjectPointer() == nullptr)||(destination.GetObjectPointer() == nullptr)) return GetDownstreamGateway()->CopyControlPointValues(source, destination);

   // The held sets start as unions of our own, so that merging never extends
   // a caller's set in place.
   if (_pendingCopySource.GetObjectPointer() == nullptr) _pendingCopySource = GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(MULTI_ADDRESS_SET_TYPE_CODE));
   if (_pendingCopyDestination.GetObjectPointer() == nullptr) _pendingCopyDestination = GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(MULTI_ADDRESS_SET_TYPE_CODE));
   if ((_pendingCopySource.GetObjectPointer() == nullptr)||(_pendingCopyDestination.GetObjectPointer() == nullptr)) return B_ERROR;

   if (CombineAddressSets(_pendingCopySource, source).IsError()) return B_ERROR;
   return CombineAddressSets(_pendingCopyDestination, destination);
}

// ---- Value requests

status_t BasicControlPointValueUpdateGateway :: RequestControlPointValues(const String & key, const ControlPointAddressSetRef & addresses, uint32 flags, IControlPointValueSubscriber * subscriber)
{
   SubscriberTables * st = subscriber ? _subscribers.Get(subscriber) : nullptr;
   if ((!_connected)||(st == nullptr)||(addresses.GetObjectPointer() == nullptr)) return B_ERROR;

   ControlPointAddressSetIterator iter;
   if (addresses->GetIterator(iter).IsError()) return B_ERROR;

   const Ref<RequestsTable> requests(GetRequestsTable(*st, true));
   if ((requests.GetObjectPointer() == nullptr)||(requests->_keys.PutWithDefault(key).IsError())) return B_ERROR;

   const String compositeKey = MakeCompositeKey(subscriber, key);
   status_t ret;

   // Meter addresses are answered by the metering gateway, the rest (and the
   // system time base always) downstream.
   Ref<TableAddressSet<Void> > downstreamSet, meterSet;
   if (HasMeteringGateway())
   {
      downstreamSet.SetRef(new (std::nothrow) TableAddressSet<Void>);
      meterSet.SetRef(new (std::nothrow) TableAddressSet<Void>);
      if ((downstreamSet.GetObjectPointer() == nullptr)||(meterSet.GetObjectPointer() == nullptr)) ret = B_OUT_OF_MEMORY;
      if (ret.IsOK())
      {
         while(const ControlPointAddress * a = iter.GetNextAddress())
         {
            const bool timeBase = (a->GetToken(0) == CPT_SYSTEM)&&(a->GetToken(1) == CPT_TIMEBASE);
            TableAddressSet<Void> * target = ((!timeBase)&&(IsMulticastMeterAddress(*a))) ? meterSet.GetObjectPointer() : downstreamSet.GetObjectPointer();
            if (target->GetTable().PutWithDefault(*a).IsError()) {ret = B_OUT_OF_MEMORY; break;}
         }
      }
   }

   if (ret.IsOK())
   {
      if ((meterSet.GetObjectPointer())&&(meterSet->GetSize() > 0))
      {
         if (downstreamSet->GetSize() > 0) ret = GetDownstreamGateway()->RequestControlPointValues(compositeKey, ControlPointAddressSetRef(downstreamSet.GetObjectPointer()), flags, subscriber);
         if (ret.IsOK()) ret = GetMeteringGateway()->RequestControlPointValues(compositeKey, ControlPointAddressSetRef(meterSet.GetObjectPointer()), flags, subscriber);
         if (ret.IsError()) ret = B_ERROR;
      }
      else ret = GetDownstreamGateway()->RequestControlPointValues(compositeKey, addresses, flags, subscriber);
   }

   if (ret.IsError()) (void) requests->_keys.Remove(key);
   return ret;
}

status_t BasicControlPointValueUpdateGateway :: CancelControlPointValuesRequest(const String & key, IControlPointValueSubscriber * subscriber)
{
   SubscriberTables * st = subscriber ? _subscribers.Get(subscriber) : nullptr;
   RequestsTable * requests = st ? GetRequestsTable(*st, false) : nullptr;
   if ((requests == nullptr)||(requests->_keys.Remove(key).IsError())) return B_ERROR;

   if (_connected) (void) GetDownstreamGateway()->CancelControlPointValuesRequest(MakeCompositeKey(subscriber, key), subscriber);
   return B_NO_ERROR;
}

void BasicControlPointValueUpdateGateway :: ControlPointValuesRequestReturned(const String & key, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values)
{
   // Values received before the answer reach the subscribers before it.
   FlushDirtyListNow();

   if (key == FAKE_TIME_REQUEST_KEY)
   {
      FakeTimeAnswerReceived(addresses, values);
      return;
   }

   const int32 colon = key.IndexOf(':');
   if (colon < 0) return;

   IControlPointValueSubscriber * subscriber = static_cast<IControlPointValueSubscriber *>(ASCIIToPointer(key.Substring(0, colon)));
   SubscriberTables * st = subscriber ? _subscribers.Get(subscriber) : nullptr;
   RequestsTable * requests = st ? GetRequestsTable(*st, false) : nullptr;
   if (requests == nullptr) return;

   // A second answer to the same key (a request split between the server and
   // the metering gateway) finds the key gone and is dropped.
   const String subscriberKey = key.Substring(colon+1);
   if (requests->_keys.Remove(subscriberKey).IsOK()) subscriber->ControlPointValuesRequestResultsReturned(subscriberKey, addresses, values);
}

void BasicControlPointValueUpdateGateway :: ClearPendingControlPointValuesRequests(bool notify)
{
   for (HashtableIterator<IControlPointValueSubscriber *, SubscriberTables> iter(_subscribers); iter.HasData(); iter++)
   {
      const Ref<RequestsTable> requests = std::move(iter.GetValue().requests);
      iter.GetValue().requests.Reset();
      if ((notify)&&(requests.GetObjectPointer()))
      {
         IControlPointValueSubscriber * s = iter.GetKey();
         for (HashtableIterator<String, Void> k(requests->_keys, HTIT_FLAG_NOREGISTER); k.HasData(); k++) s->ControlPointValuesRequestResultsReturned(k.GetKey(), ControlPointAddressSetRef(), ControlPointValueSetRef());
      }
   }
}

// ---- Events

status_t BasicControlPointValueUpdateGateway :: AddEventSubscription(const String & pattern, IControlPointValueSubscriber * subscriber)
{
   SubscriberTables * st = subscriber ? _subscribers.Get(subscriber) : nullptr;
   const Ref<SubscribedEventsTable> own(st ? GetSubscribedEventsTable(*st, true) : nullptr);
   if (own.GetObjectPointer() == nullptr) return B_ERROR;

   int32 * ownCount = own->_counts.GetOrPut(pattern, 0);
   if (ownCount == nullptr) return B_ERROR;
   (*ownCount)++;

   bool addedMatcher = false;
   bool ok = true;
   if (!_eventMatchers.ContainsKey(pattern))
   {
      const StringMatcherRef matcher = GetStringMatcherFromPool(pattern, true);
      ok = (matcher.GetObjectPointer())&&(_eventMatchers.Put(pattern, matcher).IsOK());
      addedMatcher = ok;
   }

   bool hadSubscribers = false;
   SubscriberCounts * counts = nullptr;
   if (ok)
   {
      hadSubscribers = _eventSubscribers.ContainsKey(pattern);
      counts = _eventSubscribers.GetOrPut(pattern);
      ok = (counts)&&(counts->GetOrPut(subscriber, 0) != nullptr);
   }
   if (ok)
   {
      if ((hadSubscribers)||(!_connected)) (*counts->Get(subscriber))++;
      else if (GetDownstreamGateway()->AddEventSubscription(pattern, nullptr).IsOK()) (*_eventSubscribers.Get(pattern)->Get(subscriber))++;
      else ok = false;
   }
   if (ok) return B_NO_ERROR;

   // Take back everything this call did.
   SubscriberCounts * c = _eventSubscribers.Get(pattern);
   if (c)
   {
      const uint32 * n = c->Get(subscriber);
      if ((n)&&(*n == 0)) (void) c->Remove(subscriber);
      if (c->IsEmpty()) (void) _eventSubscribers.Remove(pattern);
   }
   int32 * oc = own->_counts.Get(pattern);
   if ((oc)&&(--(*oc) <= 0)) (void) own->_counts.Remove(pattern);
   if (addedMatcher) (void) _eventMatchers.Remove(pattern);
   return B_ERROR;
}

status_t BasicControlPointValueUpdateGateway :: RemoveEventSubscription(const String & pattern, IControlPointValueSubscriber * subscriber)
{
   SubscriberTables * st = subscriber ? _subscribers.Get(subscriber) : nullptr;
   SubscribedEventsTable * own = st ? GetSubscribedEventsTable(*st, false) : nullptr;
   int32 * ownCount = own ? own->_counts.Get(pattern) : nullptr;
   SubscriberCounts * counts = _eventSubscribers.Get(pattern);
   uint32 * count = counts ? counts->Get(subscriber) : nullptr;
   if ((ownCount == nullptr)||(count == nullptr)) return B_ERROR;

   if (--(*ownCount) <= 0) (void) own->_counts.Remove(pattern);
   if ((*count == 0)||(--(*count) == 0)) (void) counts->Remove(subscriber);
   if (counts->HasItems()) return B_NO_ERROR;

   (void) _eventSubscribers.Remove(pattern);
   (void) _eventMatchers.Remove(pattern);
   return _connected ? GetDownstreamGateway()->RemoveEventSubscription(pattern, nullptr) : B_NO_ERROR;
}

status_t BasicControlPointValueUpdateGateway :: RemoveAllEventSubscriptions(IControlPointValueSubscriber * subscriber)
{
   status_t ret;
   BeginGatewayOperationBatch(nullptr);
   if (subscriber)
   {
      SubscriberTables * st = _subscribers.Get(subscriber);
      if (st == nullptr) ret = B_ERROR;
      else
      {
         const Ref<SubscribedEventsTable> own(GetSubscribedEventsTable(*st, false));
         while((own.GetObjectPointer())&&(own->_counts.HasItems()))
         {
            const String pattern = *own->_counts.GetFirstKey();
            if (RemoveEventSubscription(pattern, subscriber).IsError()) {ret = B_ERROR; break;}
         }
      }
   }
   else
   {
      while(_eventSubscribers.HasItems())
      {
         const IControlPointValueSubscriber * const * first = _eventSubscribers.GetFirstValue()->GetFirstKey();
         if ((first == nullptr)||(RemoveAllEventSubscriptions(const_cast<IControlPointValueSubscriber *>(*first)).IsError())) {ret = B_ERROR; break;}
      }
   }
   EndGatewayOperationBatch(nullptr);
   return ret;
}

void BasicControlPointValueUpdateGateway :: EventsOccurred(const MessageRef & events)
{
   if (events.GetObjectPointer() == nullptr) return;

   const String * eventName;
   for (uint32 i=0; events->FindString("evn", i, &eventName).IsOK(); i++)
   {
      for (HashtableIterator<String, SubscriberCounts> iter(_eventSubscribers, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         const StringMatcherRef * m = _eventMatchers.Get(iter.GetKey());
         if ((m == nullptr)||(!(*m)->Match(eventName->Cstr()))) continue;
         for (HashtableIterator<IControlPointValueSubscriber *, uint32> s(iter.GetValue(), HTIT_FLAG_NOREGISTER); s.HasData(); s++) (void) _eventReceivers.Put(s.GetKey(), s.GetValue());
      }

      // The name is copied: a receiver may change the subscriptions it came from.
      const String name = *eventName;
      for (HashtableIterator<IControlPointValueSubscriber *, uint32> r(_eventReceivers); r.HasData(); r++)
      {
         if (_subscribers.ContainsKey(r.GetKey())) r.GetKey()->EventOccurred(name);
      }
      _eventReceivers.Clear();
   }
}

// ---- System time

void BasicControlPointValueUpdateGateway :: DoFakeTimeQuery()
{
   if (!_connected) return;

   static const ControlPointAddressSetRef _timeBaseSet(new SingleAddressSet(SYSTEM_TIME_BASE_ADDRESS));
   if (GetDownstreamGateway()->RequestControlPointValues(FAKE_TIME_REQUEST_KEY, _timeBaseSet, 0, nullptr).IsOK()) _lastFakeTimeQuery = GetRunTime64();
}

void BasicControlPointValueUpdateGateway :: ResetFakeTime()
{
   _lastFakeTimeQuery = 0;
   _fakeTime = INT64_MAX;
   _fakeTimeLocalBase = -1;
}

void BasicControlPointValueUpdateGateway :: FakeTimeAnswerReceived(const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values)
{
   if ((addresses.GetObjectPointer() == nullptr)||(values.GetObjectPointer() == nullptr)) return;

   ValueTable first;
   if ((UnpackAddressValuePairs(*addresses, *values, first, 1).IsError())||(first.IsEmpty())||(*first.GetFirstKey() != SYSTEM_TIME_BASE_ADDRESS)) return;

   _fakeTimeLocalBase = static_cast<int64>(GetRunTime64());
   _fakeTime = first.GetFirstValue()->GetValueInt64(INT64_MAX);
}

uint64 BasicControlPointValueUpdateGateway :: GetSystemTime() const
{
   if (HasMeteringGateway()) return _gateway->GetSystemTime();
   if (_fakeTime == INT64_MAX) return ProxyControlPointValueUpdateGateway::GetSystemTime();
   return static_cast<uint64>(_fakeTime + (static_cast<int64>(GetRunTime64()) - _fakeTimeLocalBase) * 1000);
}

// ---- As a subscriber of the metering gateway

void BasicControlPointValueUpdateGateway :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   CallbackRecordRef record;
   if ((_callbacksTable.Get(address, record).IsError())||(value == record->GetValue())) return;
   record->SetValue(value);
   record->CallbackRecordControlPointValueUpdated(nullptr, &_batchUpdateSubscribers, &_batchCompletedPending);
}

void BasicControlPointValueUpdateGateway :: ControlPointValueUpdateBatchCompleted()
{
   FlushDirtyListNow();
}

} // namespace vexa
