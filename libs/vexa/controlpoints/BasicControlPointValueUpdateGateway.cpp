#include "vexa/controlpoints/BasicControlPointValueUpdateGateway.h"

#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/controlpoints/UDPMulticastUpdateGateway.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"

namespace vexa {

using namespace tessel;

namespace {

// Bit 0 of an address's metadata flags: its values come in meter packets.
constexpr uint32 ADDRESS_INFO_FLAG_METER = 0x01;

typedef Hashtable<ControlPointAddress, Void> AddressTable;

} // namespace

BasicControlPointValueUpdateGateway :: BasicControlPointValueUpdateGateway(const IAccessPolicyProvider * provider, const ControlPointValueUpdateGatewayRef & downstream, IAutomationUpdateGateway * automationGateway)
   : ProxyControlPointValueUpdateGateway(downstream, B_ERROR)
   , IControlPointValueSubscriber(nullptr, false)
   , IAutomationSubscriber(automationGateway)
   , _messageReceivedBatchDepth(0)
   , _operationBatchDepth(0)
   , _enabled(true)
   , _proxyConnected(downstream.GetObjectPointer() ? downstream->IsConnected() : false)
   , _connected(false)
   , _multicastMetersDisabled(false)
   , _synthesize(true)
   , _localUpdateDepth(0)
   , _accessPolicyProvider(provider)
   , _timeBasedRecordCount(0)
   , _fakeTime(INT64_MAX)
   , _fakeTimeLocalBase(-1)
   , _lastFakeTimeQuery(0)
{
   // empty
}

BasicControlPointValueUpdateGateway :: ~BasicControlPointValueUpdateGateway()
{
   ClearPendingControlPointValuesRequests(false);
   if (_gateway)
   {
      DetachMeteringGateway();
      FlushUnusedUDPMulticastMeteringReceptionGateways();
   }
   _pendingCopySource.Reset();
   _pendingCopyDestination.Reset();
   _scheduledSubscriptions.Clear();

   // A subscriber still registered here must not call back into a destroyed
   // gateway from its own destructor.
   for (HashtableIterator<IControlPointValueSubscriber *, SubscriberTables> iter(_subscribers, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      IControlPointValueSubscriber * s = iter.GetKey();
      if (s->GetGateway() == static_cast<IControlPointValueUpdateGateway *>(this)) s->ClearGateway();
   }

   _dirtyList.Forget();
   ClearCallbacksTable(_releasedCallbacksTable);
   ClearCallbacksTable(_callbacksTable);
}

IControlPointValueUpdateGateway * BasicControlPointValueUpdateGateway :: GetMeteringGateway() const {return _gateway ? _gateway : GetDummyMixerGateway();}
bool BasicControlPointValueUpdateGateway :: HasMeteringGateway() const {return (_gateway != nullptr)&&(_gateway != GetDummyMixerGateway());}
IControlPointValueUpdateGateway * BasicControlPointValueUpdateGateway :: GetDownstreamGateway() const {return _proxy.GetObjectPointer() ? _proxy.GetObjectPointer() : GetDummyMixerGateway();}

bool BasicControlPointValueUpdateGateway :: IsMeterAddress(const ControlPointAddress & address) const
{
   return (GetAddressInfo(address).GetFlags() & ADDRESS_INFO_FLAG_METER) != 0;
}

bool BasicControlPointValueUpdateGateway :: IsMulticastMeterAddress(const ControlPointAddress & address) const
{
   return (HasMeteringGateway())&&(!_multicastMetersDisabled)&&(IsMeterAddress(address));
}

static bool IsUsableMeteringSource(const IPAddressAndPort & source)
{
   return (source.GetIPAddress() != invalidAddress)&&(source.GetPort() != 0);
}

bool BasicControlPointValueUpdateGateway :: HasUsableMulticastSource() const
{
   return IsUsableMeteringSource(GetUDPMulticastMeteringSource());
}

// ---- Multicast metering source

const UDPPacketReceiver * BasicControlPointValueUpdateGateway :: GetMeteringReceiver() const
{
   return dynamic_cast<const UDPPacketReceiver *>(_gateway);
}

IPAddressAndPort BasicControlPointValueUpdateGateway :: GetUDPMulticastMeteringSource() const
{
   const UDPPacketReceiver * r = GetMeteringReceiver();
   return r ? r->GetBaseGroup() : IPAddressAndPort();
}

uint32 BasicControlPointValueUpdateGateway :: GetUDPMulticastSystemKey() const
{
   const UDPPacketReceiver * r = GetMeteringReceiver();
   return r ? r->GetSystemKey() : 0;
}

status_t BasicControlPointValueUpdateGateway :: GetLastUDPPacketReceiveTime(uint64 & retTime) const
{
   const UDPMulticastUpdateGateway * g = dynamic_cast<const UDPMulticastUpdateGateway *>(_gateway);
   if (g == nullptr) return B_ERROR;
   retTime = g->GetLastSystemClockTime();
   return B_NO_ERROR;
}

void BasicControlPointValueUpdateGateway :: AdjustNumberOfTimeBasedCallbackRecords(int delta)
{
   _timeBasedRecordCount += delta;
   UpdateFastSystemClockRequired();
}

void BasicControlPointValueUpdateGateway :: UpdateFastSystemClockRequired()
{
   UDPMulticastUpdateGateway * g = dynamic_cast<UDPMulticastUpdateGateway *>(_gateway);
   if (g) g->SetSubscriberFastSystemClockUpdatesRequired(this, _timeBasedRecordCount > 0);
}

void BasicControlPointValueUpdateGateway :: DetachMeteringGateway()
{
   IControlPointValueUpdateGateway * metering = _gateway;
   _gateway = nullptr;
   if (metering) metering->UnregisterSubscriber(this);
   _meteringGatewayRef.Reset();
}

void BasicControlPointValueUpdateGateway :: SetUDPMulticastMeteringSource(const IPAddressAndPort & source, bool disable, uint32 systemKey, IMulticastUDPSocketProvider & socketProvider)
{
   if ((source == GetUDPMulticastMeteringSource())&&(systemKey == GetUDPMulticastSystemKey())&&(disable == _multicastMetersDisabled)) return;

   // Meter subscriptions exist only while connected; the connection update
   // puts them wherever the source then says.
   const bool wasUsable = (!_multicastMetersDisabled)&&(HasUsableMulticastSource());
   if (wasUsable) SetControlsToBlank(true);
   if (_connected) (void) SendAddRemovePoints(wasUsable ? GetMeteringGateway() : GetDownstreamGateway(), false, true);

   const bool usable = IsUsableMeteringSource(source);
   if (usable)
   {
      const ControlPointValueUpdateGatewayRef g = GetUDPMulticastMeteringReceptionGateway(false, source, systemKey, socketProvider);
      if (g.GetObjectPointer() != _gateway)
      {
         DetachMeteringGateway();
         if (g.GetObjectPointer())
         {
            _meteringGatewayRef = g;
            _gateway = g.GetObjectPointer();
            _gateway->RegisterSubscriber(this, true);
         }
      }
      UpdateFastSystemClockRequired();
      ResetFakeTime();
   }
   else
   {
      DetachMeteringGateway();
      FlushUnusedUDPMulticastMeteringReceptionGateways();
   }

   _multicastMetersDisabled = disable;

   const bool nowUsable = (!disable)&&(usable)&&(HasUsableMulticastSource());
   if (nowUsable) SetControlsToBlank(true);
   if (_connected) (void) SendAddRemovePoints(nowUsable ? GetMeteringGateway() : GetDownstreamGateway(), true, true);

   FlushUnusedUDPMulticastMeteringReceptionGateways();
   if (!usable) DoFakeTimeQuery();
}

// ---- Registry and access policies

void BasicControlPointValueUpdateGateway :: RegisterSubscriber(IControlPointValueSubscriber * subscriber, bool batchNotifications)
{
   if (subscriber == nullptr) return;
   if ((!_subscribers.ContainsKey(subscriber))&&(_subscribers.Put(subscriber, SubscriberTables()).IsError())) return;

   if (batchNotifications) (void) _batchUpdateSubscribers.PutWithDefault(subscriber);
   else
   {
      (void) _batchUpdateSubscribers.Remove(subscriber);
      (void) _batchCompletedPending.Remove(subscriber);
   }
}

bool BasicControlPointValueUpdateGateway :: IsRegisteredSubscriber(const IControlPointValueSubscriber * subscriber) const
{
   return _subscribers.ContainsKey(const_cast<IControlPointValueSubscriber *>(subscriber));
}

void BasicControlPointValueUpdateGateway :: UnregisterSubscriber(IControlPointValueSubscriber * subscriber)
{
   if ((subscriber == nullptr)||(!_subscribers.ContainsKey(subscriber))) return;

   (void) RemoveAllMixerSubscriptions(subscriber);
   (void) RemoveAllEventSubscriptions(subscriber);
   (void) _batchUpdateSubscribers.Remove(subscriber);
   (void) _batchCompletedPending.Remove(subscriber);
   (void) _subscribers.Remove(subscriber);
}

bool BasicControlPointValueUpdateGateway :: IsAccessAllowed(int right, const ControlPointAddress * address) const
{
   return _accessPolicyProvider ? _accessPolicyProvider->IsAccessAllowed(right, address) : true;
}

void BasicControlPointValueUpdateGateway :: CallAccessPoliciesChangedOnAllSubscribers()
{
   for (HashtableIterator<IControlPointValueSubscriber *, SubscriberTables> iter(_subscribers); iter.HasData(); iter++) iter.GetKey()->AccessPoliciesChanged();
}

void BasicControlPointValueUpdateGateway :: TellSubscribersMixerGatewayConnectionStateChanged()
{
   BeginGatewayOperationBatch(nullptr);
   for (HashtableIterator<IControlPointValueSubscriber *, SubscriberTables> iter(_subscribers); iter.HasData(); iter++) iter.GetKey()->MixerGatewayConnectionStateChanged();
   EndGatewayOperationBatch(nullptr);
}

BasicControlPointValueUpdateGateway::RequestsTable * BasicControlPointValueUpdateGateway :: GetRequestsTable(SubscriberTables & st, bool create)
{
   if ((st.requests.GetObjectPointer() == nullptr)&&(create))
   {
      RequestsTable * t = new (std::nothrow) RequestsTable;
      if (t == nullptr) {TWARN_OUT_OF_MEMORY; return nullptr;}
      st.requests.SetRef(t);
   }
   return st.requests.GetObjectPointer();
}

BasicControlPointValueUpdateGateway::SubscribedCPsTable * BasicControlPointValueUpdateGateway :: GetSubscribedPointsTable(SubscriberTables & st, bool create)
{
   if ((st.subscribedPoints.GetObjectPointer() == nullptr)&&(create))
   {
      SubscribedCPsTable * t = new (std::nothrow) SubscribedCPsTable;
      if (t == nullptr) {TWARN_OUT_OF_MEMORY; return nullptr;}
      st.subscribedPoints.SetRef(t);
   }
   return st.subscribedPoints.GetObjectPointer();
}

BasicControlPointValueUpdateGateway::SubscribedEventsTable * BasicControlPointValueUpdateGateway :: GetSubscribedEventsTable(SubscriberTables & st, bool create)
{
   if ((st.subscribedEvents.GetObjectPointer() == nullptr)&&(create))
   {
      SubscribedEventsTable * t = new (std::nothrow) SubscribedEventsTable;
      if (t == nullptr) {TWARN_OUT_OF_MEMORY; return nullptr;}
      st.subscribedEvents.SetRef(t);
   }
   return st.subscribedEvents.GetObjectPointer();
}

// ---- Batches and the dirty list

void BasicControlPointValueUpdateGateway :: BeginGatewayOperationBatch(const char * label)
{
   if (_operationBatchDepth++ == 0)
   {
      ProxyControlPointValueUpdateGateway::BeginGatewayOperationBatch(label);
      GetMeteringGateway()->BeginGatewayOperationBatch(label);
   }
}

void BasicControlPointValueUpdateGateway :: EndGatewayOperationBatch(const char * label)
{
   if (_operationBatchDepth == 1)
   {
      ClearCallbacksTable(_releasedCallbacksTable);

      // Inside a message-received batch the values wait for its end, so that
      // everything one received message carries reaches the subscribers in one pass.
      if (_messageReceivedBatchDepth <= 0) FullyFlushBatchUpdateSubscribersAndControlPointUpdates();
   }
   if (--_operationBatchDepth == 0)
   {
      GetMeteringGateway()->EndGatewayOperationBatch(label);
      FlushScheduledSubscriptions();
      ProxyControlPointValueUpdateGateway::EndGatewayOperationBatch(label);
   }
}

void BasicControlPointValueUpdateGateway :: BeginGatewayMessageReceivedBatch()
{
   _messageReceivedBatchDepth++;
}

void BasicControlPointValueUpdateGateway :: EndGatewayMessageReceivedBatch()
{
   if (_messageReceivedBatchDepth-- == 1) FlushDirtyListNow();
}

void BasicControlPointValueUpdateGateway :: FlushDirtyListNow()
{
   BeginGatewayOperationBatch(nullptr);
   FullyFlushBatchUpdateSubscribersAndControlPointUpdates();
   EndGatewayOperationBatch(nullptr);
}

void BasicControlPointValueUpdateGateway :: FlushControlPointUpdates()
{
   FlushDirtyListNow();
}

void BasicControlPointValueUpdateGateway :: PutCallbackRecordIntoDirtyList(CallbackRecord & record)
{
   _dirtyList.Link(&record);
   if (_messageReceivedBatchDepth == 0) FlushDirtyListNow();
}

void BasicControlPointValueUpdateGateway :: RemoveFromDirtyList(CallbackRecord * record)
{
   _dirtyList.Unlink(record);
}

void BasicControlPointValueUpdateGateway :: FullyFlushBatchUpdateSubscribersAndControlPointUpdates()
{
   do
   {
      const bool batch = _batchUpdateSubscribers.HasItems();
      const SubscriberSet * batchGroup = batch ? &_batchUpdateSubscribers : nullptr;
      SubscriberSet * batchPending = batch ? &_batchCompletedPending : nullptr;

      BeginGatewayOperationBatch(nullptr);
      while(const CallbackRecordRef r = _dirtyList.PopHead()) r->CallbackRecordControlPointValueUpdated(nullptr, batchGroup, batchPending);
      EndGatewayOperationBatch(nullptr);
      FlushBatchUpdateSubscribers();
   }
   while(_dirtyList.HasItems());
}

void BasicControlPointValueUpdateGateway :: FlushBatchUpdateSubscribers()
{
   IControlPointValueSubscriber * s;
   while(_batchCompletedPending.RemoveFirst(&s).IsOK()) s->ControlPointValueUpdateBatchCompleted();
}

void BasicControlPointValueUpdateGateway :: ClearChangedAddressesList(bool notify, const SubscriberSet * batchGroup, SubscriberSet * batchPending)
{
   BeginGatewayOperationBatch(nullptr);
   while(const CallbackRecordRef r = _dirtyList.PopHead())
   {
      if (notify) r->CallbackRecordControlPointValueUpdated(nullptr, batchGroup, batchPending);
   }
   EndGatewayOperationBatch(nullptr);
}

// ---- Connection

void BasicControlPointValueUpdateGateway :: SetProxy(const ControlPointValueUpdateGatewayRef & downstream)
{
   ProxyControlPointValueUpdateGateway::SetProxy(downstream);
   _proxyConnected = downstream.GetObjectPointer() ? downstream->IsConnected() : false;
   UpdateConnectionState();
}

void BasicControlPointValueUpdateGateway :: SetEnabled(bool enabled)
{
   _enabled = enabled;
   UpdateConnectionState();
}

void BasicControlPointValueUpdateGateway :: GatewayConnected()
{
   _proxyConnected = true;
   UpdateConnectionState();
}

void BasicControlPointValueUpdateGateway :: GatewayDisconnected()
{
   _proxyConnected = false;
   UpdateConnectionState();
}

void BasicControlPointValueUpdateGateway :: UpdateConnectionState()
{
   const bool c = (_enabled)&&(_proxyConnected);
   if (c == _connected) return;

   BeginGatewayOperationBatch(nullptr);
   if (c)
   {
      _connected = true;
      TellSubscribersMixerGatewayConnectionStateChanged();

      if ((!_multicastMetersDisabled)&&(HasUsableMulticastSource()))
      {
         (void) SendAddRemovePoints(GetMeteringGateway(), true, true);
         (void) SendAddRemovePoints(GetDownstreamGateway(), true, false);
      }
      else
      {
         // Records that compute their value locally are never subscribed at the server.
         AddressTable addresses;
         for (HashtableIterator<ControlPointAddress, CallbackRecordRef> iter(_callbacksTable); iter.HasData(); iter++)
         {
            if ((iter.GetValue()->NeedsDownstreamSubscription())&&(addresses.PutWithDefault(iter.GetKey()).IsError())) break;
         }
         if (addresses.HasItems()) (void) NoteChanges(TableAddressSet<Void>(addresses), +1);
      }

      for (HashtableIterator<String, SubscriberCounts> iter(_eventSubscribers); iter.HasData(); iter++) (void) GetDownstreamGateway()->AddEventSubscription(iter.GetKey(), nullptr);
      EndGatewayOperationBatch(nullptr);

      if (!HasMeteringGateway()) DoFakeTimeQuery();
   }
   else
   {
      (void) GetMeteringGateway()->RemoveAllMixerSubscriptions(this);
      (void) GetDownstreamGateway()->RemoveAllMixerSubscriptions(nullptr);
      SetControlsToBlank(false);
      ClearPendingControlPointValuesRequests(true);
      _connected = false;
      TellSubscribersMixerGatewayConnectionStateChanged();
      EndGatewayOperationBatch(nullptr);
   }
}

void BasicControlPointValueUpdateGateway :: SetControlsToBlank(bool metersOnly)
{
   for (HashtableIterator<ControlPointAddress, CallbackRecordRef> iter(_callbacksTable); iter.HasData(); iter++)
   {
      if ((metersOnly)&&(!IsMulticastMeterAddress(iter.GetKey()))) continue;
      const CallbackRecordRef r = iter.GetValue();
      r->SetValue(ControlPointValue());
      r->CallbackRecordControlPointValueUpdated(nullptr, &_batchUpdateSubscribers, &_batchCompletedPending);
   }
   FullyFlushBatchUpdateSubscribersAndControlPointUpdates();
}

// ---- Shutdown

void BasicControlPointValueUpdateGateway :: GatewayShutdown()
{
   GetMeteringGateway()->BeginGatewayOperationBatch(nullptr);
   ClearSubscriptionsTable();

   IControlPointValueSubscriber * s;
   while(_subscribers.GetFirstKey())
   {
      s = *_subscribers.GetFirstKey();
      UnregisterSubscriber(s);
      if (s->GetGateway() == static_cast<IControlPointValueUpdateGateway *>(this)) s->ClearGateway();
   }
   GetMeteringGateway()->EndGatewayOperationBatch(nullptr);
}

void BasicControlPointValueUpdateGateway :: ClearSubscriptionsTable()
{
   ClearChangedAddressesList(false, nullptr, nullptr);

   for (HashtableIterator<IControlPointValueSubscriber *, SubscriberTables> iter(_subscribers); iter.HasData(); iter++)
   {
      SubscribedCPsTable * t = iter.GetValue().subscribedPoints.GetObjectPointer();
      if (t) t->_counts.Clear();
   }
   ClearCallbacksTable(_callbacksTable);
   (void) GetMeteringGateway()->RemoveAllMixerSubscriptions(this);
}

void BasicControlPointValueUpdateGateway :: ClearCallbacksTable(RecordTable & table)
{
   CallbackRecordRef r;
   while(table.RemoveFirst(nullptr, &r).IsOK())
   {
      r->ResetRecord();
      RemoveFromDirtyList(r.GetObjectPointer());
      r.Reset();
   }
}

void BasicControlPointValueUpdateGateway :: ReleaseRecord(const CallbackRecordRef & record)
{
   // Inside a batch the record waits with its value, so that a new
   // subscription of the address in the same batch takes it back unchanged.
   if ((_operationBatchDepth <= 0)||(_releasedCallbacksTable.Put(record->GetAddress(), record).IsError())) record->ResetRecord();
   RemoveFromDirtyList(record.GetObjectPointer());
}

// ---- Subscriptions

status_t BasicControlPointValueUpdateGateway :: AddMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber)
{
   SubscriberTables * st = subscriber ? _subscribers.Get(subscriber) : nullptr;
   if (st == nullptr) return B_ERROR;
   const Ref<SubscribedCPsTable> cps(GetSubscribedPointsTable(*st, true));
   if (cps.GetObjectPointer() == nullptr) return B_ERROR;

   ControlPointAddressSetIterator iter;
   if (addresses.GetIterator(iter).IsError()) return B_ERROR;

   AddressTable newMeter, newDownstream;
   bool allNew = true;
   while(const ControlPointAddress * a = iter.GetNextAddress())
   {
      const ControlPointAddress address = *a;
      CallbackRecordRef record;
      if (_callbacksTable.Get(address, record).IsOK()) allNew = false;
      else
      {
         if (_releasedCallbacksTable.Remove(address, record).IsError()) record = GetCallbackRecordFromPool(address, this, GetAutomationGateway(), _synthesize);
         if (record.GetObjectPointer() == nullptr) {allNew = false; break;}
         if (_callbacksTable.Put(address, record).IsError())
         {
            record->ResetRecord();
            RemoveFromDirtyList(record.GetObjectPointer());
            allNew = false;
            break;
         }
         if (!record->NeedsDownstreamSubscription()) allNew = false;
         else if (IsMulticastMeterAddress(address))
         {
            allNew = false;
            if (newMeter.PutWithDefault(address).IsError()) break;
         }
         else if (newDownstream.PutWithDefault(address).IsError()) {allNew = false; break;}
      }

      int32 * count = cps->_counts.GetOrPut(address, 0);
      if (count == nullptr) {allNew = false; break;}
      (*count)++;
      if (record->AddMixerSubscriber(subscriber, &_batchUpdateSubscribers, &_batchCompletedPending).IsError())
      {
         // The subscriber's callback may have changed its table: look the count up again.
         int32 * c = cps->_counts.Get(address);
         if ((c)&&(--(*c) <= 0)) (void) cps->_counts.Remove(address);
         allNew = false;
         break;
      }
   }

   if (_operationBatchDepth == 0) FlushDirtyListNow();
   if (!_connected) return B_NO_ERROR;

   status_t ret;
   if (allNew) ret = NoteChanges(addresses, +1);
   else
   {
      if (newMeter.HasItems()) (void) GetMeteringGateway()->AddMixerSubscription(TableAddressSet<Void>(newMeter), this);
      if (newDownstream.HasItems()) ret = NoteChanges(TableAddressSet<Void>(newDownstream), +1);
   }
   if (_operationBatchDepth == 0) FlushScheduledSubscriptions();
   return ret;
}

status_t BasicControlPointValueUpdateGateway :: RemoveMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber)
{
   SubscriberTables * st = subscriber ? _subscribers.Get(subscriber) : nullptr;
   const Ref<SubscribedCPsTable> cps(st ? GetSubscribedPointsTable(*st, false) : nullptr);
   if (cps.GetObjectPointer() == nullptr) return B_ERROR;

   ControlPointAddressSetIterator iter;
   if (addresses.GetIterator(iter).IsError()) return B_ERROR;

   Queue<CallbackRecordRef> removedMeter, removedDownstream;
   while(const ControlPointAddress * a = iter.GetNextAddress())
   {
      const ControlPointAddress address = *a;
      int32 * count = cps->_counts.Get(address);
      if (count == nullptr) continue;
      if (--(*count) <= 0) (void) cps->_counts.Remove(address);

      CallbackRecordRef record;
      if (_callbacksTable.Get(address, record).IsError()) continue;
      (void) record->RemoveMixerSubscriber(subscriber);
      if (record->HasSubscribers()) continue;

      (void) _callbacksTable.Remove(address);
      if (record->NeedsDownstreamSubscription()) (void) (IsMulticastMeterAddress(address) ? removedMeter : removedDownstream).AddTail(record);
      ReleaseRecord(record);
   }

   if (!_connected) return B_NO_ERROR;
   if (removedMeter.HasItems()) (void) GetMeteringGateway()->RemoveMixerSubscription(CallbackRecordListAddressSet(&removedMeter), this);
   if (removedDownstream.IsEmpty()) return B_NO_ERROR;

   const status_t ret = NoteChanges(CallbackRecordListAddressSet(&removedDownstream), -1);
   if (_operationBatchDepth == 0) FlushScheduledSubscriptions();
   return ret;
}

status_t BasicControlPointValueUpdateGateway :: RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber)
{
   status_t ret;
   BeginGatewayOperationBatch(nullptr);
   if (subscriber == nullptr)
   {
      ClearSubscriptionsTable();
      ret = GetDownstreamGateway()->RemoveAllMixerSubscriptions(nullptr);
   }
   else
   {
      SubscriberTables * st = _subscribers.Get(subscriber);
      if (st == nullptr) ret = B_ERROR;
      else
      {
         const Ref<SubscribedCPsTable> cps(GetSubscribedPointsTable(*st, false));
         if ((cps.GetObjectPointer())&&(cps->_counts.HasItems()))
         {
            Queue<CallbackRecordRef> released;
            ControlPointAddress address;
            while(cps->_counts.RemoveFirst(&address).IsOK())
            {
               CallbackRecordRef record;
               if ((_callbacksTable.Get(address, record).IsError())||(!record->HasSubscriber(subscriber))) continue;

               record->RemoveAllSubscriptionsOf(subscriber);
               if (record->HasSubscribers()) continue;

               (void) _callbacksTable.Remove(address);
               if (record->NeedsDownstreamSubscription()) (void) released.AddTail(record);
               ReleaseRecord(record);
            }

            // Meter and other addresses are not told apart here: each gateway
            // ignores the addresses it never subscribed.
            if (_connected)
            {
               const CallbackRecordListAddressSet view(&released);
               (void) GetMeteringGateway()->RemoveMixerSubscription(view, this);
               if (released.HasItems()) ret = NoteChanges(view, -1);
            }
         }
      }
   }
   EndGatewayOperationBatch(nullptr);
   return ret;
}

status_t BasicControlPointValueUpdateGateway :: NoteChanges(const IControlPointAddressSet & addresses, int delta)
{
   ControlPointAddressSetIterator iter;
   if (addresses.GetIterator(iter).IsError()) return B_ERROR;
   while(const ControlPointAddress * a = iter.GetNextAddress())
   {
      int32 * count = _scheduledSubscriptions.GetOrPut(*a, 0);
      if (count == nullptr) return B_ERROR;
      *count += delta;
      if (*count == 0) (void) _scheduledSubscriptions.Remove(*a);
   }
   return B_NO_ERROR;
}

status_t BasicControlPointValueUpdateGateway :: ScheduleAddMixerSubscription(const IControlPointAddressSet & addresses)
{
   const status_t ret = NoteChanges(addresses, +1);
   if (_operationBatchDepth == 0) FlushScheduledSubscriptions();
   return ret;
}

status_t BasicControlPointValueUpdateGateway :: ScheduleRemoveMixerSubscription(const IControlPointAddressSet & addresses)
{
   const status_t ret = NoteChanges(addresses, -1);
   if (_operationBatchDepth == 0) FlushScheduledSubscriptions();
   return ret;
}

void BasicControlPointValueUpdateGateway :: FlushScheduledSubscriptions()
{
   if (_scheduledSubscriptions.HasItems())
   {
      ListAddressSet additions, removals;
      for (HashtableIterator<ControlPointAddress, int32> iter(_scheduledSubscriptions, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         const bool add = (iter.GetValue() > 0);
         (void) (add ? additions : removals).GetAddresses().AddTail(iter.GetKey());
         CallbackRecordRef * r = _callbacksTable.Get(iter.GetKey());
         if (r) (*r)->SetResubscribed(add);
      }
      _scheduledSubscriptions.Clear();

      if (removals.GetSize() > 0) (void) GetDownstreamGateway()->RemoveMixerSubscription(removals, nullptr);
      if (additions.GetSize() > 0) (void) GetDownstreamGateway()->AddMixerSubscription(additions, nullptr);
   }

   if ((_pendingCopySource.GetObjectPointer())||(_pendingCopyDestination.GetObjectPointer()))
   {
      const ControlPointAddressSetRef source = std::move(_pendingCopySource);
      const ControlPointAddressSetRef destination = std::move(_pendingCopyDestination);
      _pendingCopySource.Reset();
      _pendingCopyDestination.Reset();
      if ((source.GetObjectPointer())&&(destination.GetObjectPointer())) (void) GetDownstreamGateway()->CopyControlPointValues(source, destination);
   }
}

status_t BasicControlPointValueUpdateGateway :: SendAddRemovePoints(IControlPointValueUpdateGateway * gateway, bool add, bool meters)
{
   if ((gateway == nullptr)||(_callbacksTable.IsEmpty())) return B_NO_ERROR;

   AddressTable addresses;
   for (HashtableIterator<ControlPointAddress, CallbackRecordRef> iter(_callbacksTable, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if ((IsMeterAddress(iter.GetKey()) == meters)&&(iter.GetValue()->NeedsDownstreamSubscription())&&(addresses.PutWithDefault(iter.GetKey()).IsError())) return B_ERROR;
   }
   if (addresses.IsEmpty()) return B_NO_ERROR;

   const TableAddressSet<Void> view(addresses);
   return add ? gateway->AddMixerSubscription(view, this) : gateway->RemoveMixerSubscription(view, this);
}

} // namespace vexa
