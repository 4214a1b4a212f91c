#ifndef VEXA_CONTROLPOINTS_BASICCONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXA_CONTROLPOINTS_BASICCONTROLPOINTVALUEUPDATEGATEWAY_H

#include "tessel/regex/StringMatcher.h"
#include "tessel/util/Hashtable.h"
#include "vexa/automation/IAutomationUpdateGateway.h"
#include "vexa/automation/WatcherTables.h"
#include "vexa/controlpoints/CallbackRecord.h"
#include "vexa/controlpoints/ProxyControlPointValueUpdateGateway.h"
#include "vexa/mcast/UDPPacketReceiver.h"

namespace vexa {

// The client-side cache and fan-out point for mixer parameters. Any number of
// subscribers (widgets, views, windows, sessions) register with it and
// subscribe address sets; it keeps one callback record per subscribed address
// with the last known value, subscribes each address once at its downstream
// gateway (normally the network gateway towards the subscription server),
// and hands every value that arrives to the record's subscribers.
//
// A subscriber's own change goes downstream and, at the same time, into the
// cache and to the other local subscribers, so every widget of a window
// follows a fader at once without waiting for the server's echo.
//
// Downstream traffic is held back while an operation batch is open: the
// subscriptions of a window that rebuilds its widgets go out as one removal
// list and one addition list, holding only the net change. Values arriving
// inside a message-received batch reach the subscribers in one pass at its
// end, the most recently changed record first.
//
// Meter addresses go to the metering gateway (this object's subscriber-base
// _gateway) when there is one. Driven from its owner's thread; no locks.
//
// It is registered with the automation gateway given at construction, which
// it hands to the record factory, and owns the tables of map, trajectory and
// deck watchers that the computed records made through it share.
class BasicControlPointValueUpdateGateway : public ProxyControlPointValueUpdateGateway, public IControlPointValueSubscriber, public IAutomationSubscriber
{
public:
   // The metering gateway (both subscriber bases name a gateway link).
   using IControlPointValueSubscriber::_gateway;

   // (provider) and (automationGateway) may be null; (downstream) may be empty.
   // Nothing is announced: IsConnected() is false until the first connection
   // update (SetProxy, SetEnabled, GatewayConnected).
   BasicControlPointValueUpdateGateway(const IAccessPolicyProvider * provider, const ControlPointValueUpdateGatewayRef & downstream, IAutomationUpdateGateway * automationGateway);

   // Registered subscribers are detached (their gateway link cleared) but not
   // told; the owner should call GatewayShutdown() first.
   virtual ~BasicControlPointValueUpdateGateway();

   // ---- Batches, connection, registry
   virtual void BeginGatewayOperationBatch(const char * label) override;
   virtual void EndGatewayOperationBatch(const char * label) override;
   virtual void BeginGatewayMessageReceivedBatch() override;
   virtual void EndGatewayMessageReceivedBatch() override;
   virtual void GatewayShutdown() override;
   virtual bool IsConnected() const override {return _connected;}
   virtual void SetProxy(const ControlPointValueUpdateGatewayRef & downstream) override;
   virtual void GatewayConnected() override;
   virtual void GatewayDisconnected() override;
   virtual void RegisterSubscriber(IControlPointValueSubscriber * subscriber, bool batchNotifications) override;
   virtual bool IsRegisteredSubscriber(const IControlPointValueSubscriber * subscriber) const override;
   virtual void UnregisterSubscriber(IControlPointValueSubscriber * subscriber) override;
   virtual bool IsAccessAllowed(int right, const ControlPointAddress * address) const override;

   // Off blanks every value and announces a disconnection even while the
   // downstream gateway stays connected; on subscribes everything again.
   void SetEnabled(bool enabled);
   bool IsEnabled() const {return _enabled;}

   void CallAccessPoliciesChangedOnAllSubscribers();
   void TellSubscribersMixerGatewayConnectionStateChanged();

   // Called by a synthetic record whose computed value changed.
   void PutCallbackRecordIntoDirtyList(CallbackRecord & record);

   // A record that became pending asks for a batch-end notice.
   void NoteBatchCompletionOwed(IControlPointValueSubscriber * subscriber) {(void) _batchCompletedPending.PutWithDefault(subscriber);}

   // The number of System TimeBase records; while above 0 the gateway
   // wants fast system-clock updates from its metering gateway.
   void AdjustNumberOfTimeBasedCallbackRecords(int delta);
   tessel::int32 GetNumTimeBasedCallbackRecords() const {return _timeBasedRecordCount;}
   void UpdateFastSystemClockRequired();

   // ---- Multicast metering source
   //
   // Attaches the gateway to the shared reception gateway of (source): meter
   // addresses are then subscribed there (unless (disableMulticastMeters))
   // and the system time comes from its packets. A source with the invalid
   // address or port 0 detaches it: meters go downstream and the system time
   // is kept from the server's time base. Meter widgets are blanked when
   // their source changes. The same source, key and switch again do nothing.
   void SetUDPMulticastMeteringSource(const tessel::IPAddressAndPort & source, bool disableMulticastMeters, tessel::uint32 systemKey, IMulticastUDPSocketProvider & socketProvider);
   tessel::IPAddressAndPort GetUDPMulticastMeteringSource() const;
   tessel::uint32 GetUDPMulticastSystemKey() const;
   bool AreMulticastMetersDisabled() const {return _multicastMetersDisabled;}

   // The run time (microseconds) of the last meter packet's clock; "Error"
   // without a multicast metering gateway.
   tessel::status_t GetLastUDPPacketReceiveTime(tessel::uint64 & retTime) const;

   // Sends every dirty record's value to its subscribers, pass after pass
   // until no callback dirtied another record, then the batch completions.
   void FullyFlushBatchUpdateSubscribersAndControlPointUpdates();
   void FlushControlPointUpdates();
   void FlushBatchUpdateSubscribers();
   void ClearChangedAddressesList(bool notify, const SubscriberSet * batchGroup, SubscriberSet * batchPending);

   // Every cached value becomes unset and the subscribers are told; with
   // (metersOnly) only the multicast meter addresses.
   void SetControlsToBlank(bool metersOnly);

   // Drops every record and every subscriber's subscriptions without sending
   // anything downstream; subscribers stay registered.
   void ClearSubscriptionsTable();

   // ---- Subscriptions
   virtual tessel::status_t AddMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t RemoveMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber) override;

   // Adds (delta) to the downstream schedule count of each address.
   tessel::status_t NoteChanges(const IControlPointAddressSet & addresses, int delta);
   tessel::status_t ScheduleAddMixerSubscription(const IControlPointAddressSet & addresses);
   tessel::status_t ScheduleRemoveMixerSubscription(const IControlPointAddressSet & addresses);

   // Sends the schedule (removals first, then additions) and a held-back copy.
   void FlushScheduledSubscriptions();

   // Subscribes (add) or unsubscribes at (gateway) the addresses of all
   // records that need a downstream subscription and whose meter bit equals (meters).
   tessel::status_t SendAddRemovePoints(IControlPointValueUpdateGateway * gateway, bool add, bool meters);

   // ---- Values
   virtual tessel::status_t SetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator, tessel::uint32 flags) override;
   virtual tessel::status_t AddControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber * originator) override;
   virtual tessel::status_t CopyControlPointValues(const ControlPointAddressSetRef & source, const ControlPointAddressSetRef & destination) override;
   virtual void ControlPointsUpdated(const IControlPointAddressSet & addresses, const IControlPointValueSet & values) override;
   virtual bool IsUpdateFromLocal() const override {return _localUpdateDepth != 0;}
   virtual const ControlPointValue * GetSubscribedLocalValue(const ControlPointAddress & address) const override;

   // The local halves of a set and of a relative change.
   void UpdateSubscribers(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator);
   void UpdateSubscribers(const ControlPointAddress & address, const ControlPointValue & value, IControlPointValueSubscriber * originator);
   void UpdateSubscribersRelative(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber * originator);

   // One value from downstream.
   void ControlPointUpdated(const ControlPointAddress & address, const ControlPointValue & value);

   // Unsets the cached values of (addresses) without telling anybody.
   void ClearCachedValues(const IControlPointAddressSet & addresses);

   // ---- Requests and events
   virtual tessel::status_t RequestControlPointValues(const tessel::String & key, const ControlPointAddressSetRef & addresses, tessel::uint32 flags, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t CancelControlPointValuesRequest(const tessel::String & key, IControlPointValueSubscriber * subscriber) override;
   virtual void ControlPointValuesRequestReturned(const tessel::String & key, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values) override;
   void ClearPendingControlPointValuesRequests(bool notify);
   virtual tessel::status_t AddEventSubscription(const tessel::String & pattern, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t RemoveEventSubscription(const tessel::String & pattern, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t RemoveAllEventSubscriptions(IControlPointValueSubscriber * subscriber) override;
   virtual void EventsOccurred(const tessel::MessageRef & events) override;

   // ---- System time
   virtual tessel::uint64 GetSystemTime() const override;
   void DoFakeTimeQuery();
   void ResetFakeTime();

   // ---- As a subscriber of the metering gateway
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
   virtual void ControlPointValueUpdateBatchCompleted() override;

   // The synthesis switch handed to the record factory (on by default).
   void SetSynthesize(bool synthesize) {_synthesize = synthesize;}
   bool GetSynthesize() const {return _synthesize;}

   // The watchers shared by the computed records made through this gateway,
   // keyed by map, trajectory or deck ID. The gateway only owns them.
   VoxfieldWatcherTable * GetVoxfieldWatchers() {return &_voxfieldWatchers;}
   TrajectoryWatcherTable * GetTrajectoryWatchers() {return &_trajectoryWatchers;}
   TapeloftDeckWatcherTable * GetDeckWatchers() {return &_deckWatchers;}

   // The number of addresses with a record, for owners and tests.
   tessel::uint32 GetNumCallbackRecords() const {return _callbacksTable.GetNumItems();}

   // The request key of the fake-time query.
   static const char * const FAKE_TIME_REQUEST_KEY;

protected:
   // The metering gateway, or the shared do-nothing gateway.
   IControlPointValueUpdateGateway * GetMeteringGateway() const;
   bool HasMeteringGateway() const;

   // The downstream gateway, or the shared do-nothing gateway.
   IControlPointValueUpdateGateway * GetDownstreamGateway() const;

   // True for an address whose values come in multicast meter packets.
   bool IsMulticastMeterAddress(const ControlPointAddress & address) const;

private:
   class RequestsTable : public tessel::RefCountable
   {
   public:
      tessel::Hashtable<tessel::String, tessel::Void> _keys;
   };
   class SubscribedCPsTable : public tessel::RefCountable
   {
   public:
      tessel::Hashtable<ControlPointAddress, tessel::int32> _counts;
   };
   class SubscribedEventsTable : public tessel::RefCountable
   {
   public:
      tessel::Hashtable<tessel::String, tessel::int32> _counts;
   };
   struct SubscriberTables
   {
      tessel::Ref<RequestsTable> requests;
      tessel::Ref<SubscribedCPsTable> subscribedPoints;
      tessel::Ref<SubscribedEventsTable> subscribedEvents;
   };
   typedef tessel::Hashtable<ControlPointAddress, CallbackRecordRef> RecordTable;
   typedef tessel::Hashtable<IControlPointValueSubscriber *, tessel::uint32> SubscriberCounts;

   void UpdateConnectionState();
   void ClearCallbacksTable(RecordTable & table);
   void ReleaseRecord(const CallbackRecordRef & record);
   void RemoveFromDirtyList(CallbackRecord * record);
   void FlushDirtyListNow();
   bool HasUsableMulticastSource() const;
   bool IsMeterAddress(const ControlPointAddress & address) const;

   RequestsTable * GetRequestsTable(SubscriberTables & st, bool create);
   SubscribedCPsTable * GetSubscribedPointsTable(SubscriberTables & st, bool create);
   SubscribedEventsTable * GetSubscribedEventsTable(SubscriberTables & st, bool create);

   void FakeTimeAnswerReceived(const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values);

   // The metering gateway as a packet receiver, or null.
   const UDPPacketReceiver * GetMeteringReceiver() const;

   // Unregisters from the metering gateway and forgets it.
   void DetachMeteringGateway();

   RecordTable _callbacksTable;
   RecordTable _releasedCallbacksTable;
   CallbackRecordDirtyList _dirtyList;
   tessel::int32 _messageReceivedBatchDepth;
   tessel::Hashtable<IControlPointValueSubscriber *, SubscriberTables> _subscribers;
   SubscriberSet _batchUpdateSubscribers;
   SubscriberSet _batchCompletedPending;
   TrajectoryWatcherTable _trajectoryWatchers;
   VoxfieldWatcherTable _voxfieldWatchers;
   TapeloftDeckWatcherTable _deckWatchers;
   tessel::Hashtable<tessel::String, SubscriberCounts> _eventSubscribers;
   tessel::Hashtable<tessel::String, tessel::StringMatcherRef> _eventMatchers;
   SubscriberCounts _eventReceivers;
   tessel::int32 _operationBatchDepth;
   bool _enabled;
   bool _proxyConnected;
   bool _connected;
   bool _multicastMetersDisabled;
   bool _synthesize;
   tessel::int32 _localUpdateDepth;
   const IAccessPolicyProvider * _accessPolicyProvider;
   tessel::int32 _timeBasedRecordCount;
   tessel::int64 _fakeTime;
   tessel::int64 _fakeTimeLocalBase;
   tessel::uint64 _lastFakeTimeQuery;
   tessel::Hashtable<ControlPointAddress, tessel::int32> _scheduledSubscriptions;
   ControlPointValueUpdateGatewayRef _meteringGatewayRef;   // keeps the shared reception gateway while we use it
   ControlPointAddressSetRef _pendingCopySource;
   ControlPointAddressSetRef _pendingCopyDestination;
};

} // namespace vexa

#endif
