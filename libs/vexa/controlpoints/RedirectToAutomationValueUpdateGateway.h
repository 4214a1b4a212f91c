#ifndef VEXA_CONTROLPOINTS_REDIRECTTOAUTOMATIONVALUEUPDATEGATEWAY_H
#define VEXA_CONTROLPOINTS_REDIRECTTOAUTOMATIONVALUEUPDATEGATEWAY_H

#include "tessel/util/Hashtable.h"
#include "vexa/automation/IAutomationUpdateGateway.h"
#include "vexa/controlpoints/CallbackRecord.h"
#include "vexa/controlpoints/IControlPointValueUpdateGateway.h"

namespace vexa {

// A control-point gateway whose values live in project-database nodes rather
// than in the mixer. Each served address is mapped to one node path: to
// subscribe the address is to subscribe the node through the automation
// gateway, to set it is to upload the value into the node, and a change of
// the node comes back to the subscribers as a change of the address. A
// served control point holds a 32-bit integer, stored as the what-code of the
// node's message; no message means no value.
//
// Widgets use it like any other control-point gateway: the same records,
// batching and request bookkeeping as the mixer gateways. Everything only a
// mixer can do (raw messages, relative changes, copies, events) fails.
//
// The owner fills the redirect map (address -> node path), the reverse map
// (node path -> address, one address per path) and optionally the cached
// values before anything is subscribed. Runs on the thread of its
// automation gateway; no locks.
class RedirectToAutomationValueUpdateGateway : public IControlPointValueUpdateGateway, public IAutomationSubscriber
{
public:
   // (label) names the operation batch of each upload; (provider) and
   // (automationGateway) may be null. Starts disconnected until the first
   // SetEnabled(), GatewayConnected(), GatewayDisconnected() or connection
   // notice of the automation gateway.
   RedirectToAutomationValueUpdateGateway(const tessel::String & label, const IAccessPolicyProvider * provider, IAutomationUpdateGateway * automationGateway);

   // Pending requests are dropped without telling anybody; registered
   // subscribers are detached. The owner should call GatewayShutdown() first.
   virtual ~RedirectToAutomationValueUpdateGateway();

   // ---- IUpdateGateway
   virtual void BeginGatewayOperationBatch(const char * label) override;
   virtual void EndGatewayOperationBatch(const char * label) override;
   virtual tessel::status_t SendMessageToGateway(const tessel::MessageRef &, IUpdateGatewaySubscriber *) override {return tessel::B_ERROR;}
   virtual void BeginGatewayMessageReceivedBatch() override {_receivedBatchDepth++;}
   virtual void EndGatewayMessageReceivedBatch() override;
   virtual void GatewayShutdown() override;
   virtual bool IsConnected() const override {return _connected;}
   virtual bool IsAccessAllowed(int right, const ControlPointAddress * address) const override;

   // ---- IControlPointValueUpdateGateway
   virtual tessel::status_t AddMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t RemoveMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber) override;

   // Uploads the mapped values (32-bit integers only: anything else is
   // refused with B_BAD_ARGUMENT before any node is written, so a stray float
   // can never delete a node) and, when that succeeded and (flags) is not 2,
   // shows them to the other local subscribers. "Error" while disconnected.
   virtual tessel::status_t SetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator, tessel::uint32 flags) override;
   virtual tessel::status_t AddControlPointValues(const IControlPointAddressSet &, const IControlPointValueSet &, const IControlPointValueSet *, const IControlPointValueSet *, IControlPointValueSubscriber *) override {return tessel::B_ERROR;}
   virtual tessel::status_t CopyControlPointValues(const ControlPointAddressSetRef &, const ControlPointAddressSetRef &) override {return tessel::B_ERROR;}
   virtual tessel::status_t SendTriggerEvent(const tessel::String &) override {return tessel::B_ERROR;}
   virtual tessel::status_t AddEventSubscription(const tessel::String &, IControlPointValueSubscriber *) override {return tessel::B_ERROR;}
   virtual tessel::status_t RemoveEventSubscription(const tessel::String &, IControlPointValueSubscriber *) override {return tessel::B_ERROR;}
   virtual tessel::status_t RemoveAllEventSubscriptions(IControlPointValueSubscriber *) override {return tessel::B_ERROR;}

   // The values are read from the nodes (the subscribed values for addresses
   // without a node) and come back through the subscriber's
   // ControlPointValuesRequestResultsReturned(); a disconnection answers
   // with null sets.
   virtual tessel::status_t RequestControlPointValues(const tessel::String & key, const ControlPointAddressSetRef & addresses, tessel::uint32 flags, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t CancelControlPointValuesRequest(const tessel::String & key, IControlPointValueSubscriber * subscriber) override;
   virtual void ControlPointsUpdated(const IControlPointAddressSet & addresses, const IControlPointValueSet & values) override;
   virtual void EventsOccurred(const tessel::MessageRef &) override {/* empty */}
   virtual bool IsUpdateFromLocal() const override {return _localUpdateDepth > 0;}
   virtual void ControlPointValuesRequestReturned(const tessel::String & tag, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values) override;
   virtual const ControlPointValue * GetSubscribedLocalValue(const ControlPointAddress & address) const override;
   virtual void RegisterSubscriber(IControlPointValueSubscriber * subscriber, bool batchNotifications) override;
   virtual bool IsRegisteredSubscriber(const IControlPointValueSubscriber * subscriber) const override {return _subscribers.ContainsKey(const_cast<IControlPointValueSubscriber *>(subscriber));}
   virtual void UnregisterSubscriber(IControlPointValueSubscriber * subscriber) override;
   virtual void GatewayDisconnected() override {_automationConnected = false; UpdateConnected();}
   virtual void GatewayConnected() override {_automationConnected = true; UpdateConnected();}
   virtual tessel::uint64 GetSystemTime() const override {return 0;}

   // ---- IAutomationSubscriber
   virtual void AutomationUpdateBatchBeginning() override {BeginGatewayMessageReceivedBatch();}
   virtual void AutomationEntryUpdated(const tessel::String & nodePath, const tessel::MessageRef & optArchive) override;
   virtual void AutomationNodesRequestReturned(const tessel::String & requestTag, const tessel::MessageRef & optResult) override;
   virtual void AutomationUpdateBatchEnding() override {EndGatewayMessageReceivedBatch();}
   virtual void AutomationGatewayConnectionStateChanged() override;
   virtual void AccessPoliciesChanged() override {CallAccessPoliciesChangedOnAllSubscribers();}

   // ---- Own operations
   void SetEnabled(bool enabled) {_enabled = enabled; UpdateConnected();}
   bool IsEnabled() const {return _enabled;}
   void UpdateConnected();

   // One value of a node: stored and announced at once when it differs.
   void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value);
   // One received value: stored, announced at the next flush.
   void ControlPointUpdated(const ControlPointAddress & address, const ControlPointValue & value);
   void FlushControlPointUpdates();
   void FlushBatchUpdateSubscribers();

   void UpdateSubscribers(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator);
   void UpdateSubscribers(const ControlPointAddress & address, const ControlPointValue & value, IControlPointValueSubscriber * originator);
   void UpdateSubscribersRelative(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber * originator);

   void ClearCachedValues(const IControlPointAddressSet & addresses);
   void SetControlsToBlank();
   void ClearSubscriptionsTable();
   void ClearChangedAddressesList(bool notify, const SubscriberSet * batchGroup, SubscriberSet * batchPending);
   void ClearPendingControlPointValuesRequests(bool notify);
   void CallAccessPoliciesChangedOnAllSubscribers();
   void TellSubscribersMixerGatewayConnectionStateChanged();

   // Drops every node subscription and subscribes the nodes of every mapped
   // address again; "Error" when any of them failed (the rest are still tried).
   tessel::status_t ResubscribeAutomation();

   // ---- The node side
   tessel::status_t AutomationGatewayAddMixerSubscription(const IControlPointAddressSet & addresses);
   tessel::status_t AutomationGatewayAddMixerSubscriptionAux(const ControlPointAddress & address);
   tessel::status_t AutomationGatewayRemoveMixerSubscription(const IControlPointAddressSet & addresses);
   tessel::status_t AutomationGatewayRemoveAllMixerSubscriptions();
   tessel::status_t AutomationGatewaySetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values);
   tessel::status_t AutomationGatewayRequestControlPointValues(const tessel::String & tag, const ControlPointAddressSetRef & addresses);
   tessel::status_t AutomationGatewayCancelControlPointValuesRequest(const tessel::String & tag);

   // ---- The maps the owner fills
   tessel::Hashtable<ControlPointAddress, tessel::String> & GetRedirectMap() {return _redirectMap;}
   tessel::Hashtable<tessel::String, ControlPointAddress> & GetReverseRedirectMap() {return _reverseRedirectMap;}
   tessel::Hashtable<ControlPointAddress, ControlPointValue> & GetCachedValues() {return _cachedValues;}

   // Maps (address) to (nodePath) both ways.
   tessel::status_t SetRedirect(const ControlPointAddress & address, const tessel::String & nodePath);

   // For owners and tests.
   tessel::uint32 GetNumSubscribedRecords() const {return _subscribed.GetNumItems();}
   tessel::uint32 GetNodeSubscriptionCount(const tessel::String & nodePath) const {return _nodeCounts.GetWithDefault(nodePath);}

private:
   typedef tessel::Hashtable<ControlPointAddress, CallbackRecordRef> RecordTable;

   // One subscriber's pending requests: identifier -> the addresses asked for.
   class PendingRequests : public tessel::RefCountable
   {
   public:
      tessel::Hashtable<tessel::String, ControlPointAddressSetRef> _requests;
   };
   typedef tessel::Ref<PendingRequests> PendingRequestsRef;

   void ReleaseRecord(const CallbackRecordRef & record);
   void ClearCallbacksTable(RecordTable & table);
   // Parks (record) until the outermost operation batch ends; false when it
   // could not be parked and was reset instead.
   bool ParkOrReset(const CallbackRecordRef & record);
   void Announce(CallbackRecord & record, IControlPointValueSubscriber * originator);

   // Calls fn(address) for each address of (addresses) inside one unlabelled
   // operation batch; the first error ends the walk and is returned.
   template <typename F> tessel::status_t ForEachAddressInBatch(const IControlPointAddressSet & addresses, F && fn);

   RecordTable _subscribed;
   RecordTable _parked;
   CallbackRecordDirtyList _dirtyList;
   tessel::uint32 _receivedBatchDepth;
   tessel::Hashtable<IControlPointValueSubscriber *, PendingRequestsRef> _subscribers;
   SubscriberSet _batchNotified;
   SubscriberSet _toTell;
   tessel::uint32 _operationBatchDepth;
   bool _enabled;
   bool _automationConnected;
   bool _connected;
   tessel::uint32 _localUpdateDepth;
   const IAccessPolicyProvider * _accessPolicyProvider;
   tessel::Hashtable<ControlPointAddress, tessel::String> _redirectMap;
   tessel::Hashtable<ControlPointAddress, ControlPointValue> _cachedValues;
   tessel::Hashtable<tessel::String, ControlPointAddress> _reverseRedirectMap;
   tessel::Hashtable<tessel::String, tessel::uint32> _nodeCounts;
   tessel::String _uploadLabel;
};

} // namespace vexa

#endif
