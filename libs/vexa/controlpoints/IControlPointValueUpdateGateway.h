#ifndef VEXA_CONTROLPOINTS_ICONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXA_CONTROLPOINTS_ICONTROLPOINTVALUEUPDATEGATEWAY_H

#include "tessel/util/String.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/IControlPointValueSet.h"
#include "vexa/controlpoints/IUpdateGateway.h"

namespace vexa {

class IControlPointValueSubscriber;

// The one interface through which every client reaches the mixer's
// parameters (control points): the caching gateway, the network, local-store
// and redirect gateways, the do-nothing gateway and the metering gateway all
// implement it.
//
// Requests (AddMixerSubscription to RemoveAllEventSubscriptions) travel
// downstream. An address set and a value set are walked in step: the n-th
// value belongs to the n-th address. A null subscriber in Add/RemoveMixerSubscription
// means the gateway itself (a caching gateway subscribing on behalf of all
// its subscribers); in the two RemoveAll operations it means every
// subscriber. (originator) of a set or add is not told about its own change.
//
// Notifications (ControlPointsUpdated, EventsOccurred,
// ControlPointValuesRequestReturned, GatewayConnected, GatewayDisconnected)
// travel upstream: the gateway below calls them on the gateway above.
class IControlPointValueUpdateGateway : public IUpdateGateway
{
public:
   IControlPointValueUpdateGateway() {/* empty */}
   virtual ~IControlPointValueUpdateGateway() {/* empty */}

   virtual tessel::status_t AddMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber) = 0;
   virtual tessel::status_t RemoveMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber) = 0;
   virtual tessel::status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber) = 0;

   // (flags) are option bits; a gateway interprets the ones it knows and
   // passes the others on unchanged.
   virtual tessel::status_t SetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator, tessel::uint32 flags) = 0;

   // Adds (deltas) to the current values; (minimums) and (maximums), when
   // given, clamp the results.
   virtual tessel::status_t AddControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber * originator) = 0;

   // One-shot request for current values; (key) identifies the request among
   // those of (subscriber). The answer comes back through the subscriber's
   // ControlPointValuesRequestResultsReturned().
   virtual tessel::status_t RequestControlPointValues(const tessel::String & key, const ControlPointAddressSetRef & addresses, tessel::uint32 flags, IControlPointValueSubscriber * subscriber) = 0;
   virtual tessel::status_t CancelControlPointValuesRequest(const tessel::String & key, IControlPointValueSubscriber * subscriber) = 0;

   virtual tessel::status_t CopyControlPointValues(const ControlPointAddressSetRef & source, const ControlPointAddressSetRef & destination) = 0;

   virtual tessel::status_t SendTriggerEvent(const tessel::String & eventName) = 0;
   virtual tessel::status_t AddEventSubscription(const tessel::String & eventPattern, IControlPointValueSubscriber * subscriber) = 0;
   virtual tessel::status_t RemoveEventSubscription(const tessel::String & eventPattern, IControlPointValueSubscriber * subscriber) = 0;
   virtual tessel::status_t RemoveAllEventSubscriptions(IControlPointValueSubscriber * subscriber) = 0;

   // Values reported by the gateway below.
   virtual void ControlPointsUpdated(const IControlPointAddressSet & addresses, const IControlPointValueSet & values) = 0;

   // Events reported by the gateway below: the String field "evn" of
   // (events) holds one or more event names.
   virtual void EventsOccurred(const tessel::MessageRef & events) = 0;

   // True while the gateway passes on a change one of its own subscribers
   // made, so that a receiver can tell an echo from a change made elsewhere.
   virtual bool IsUpdateFromLocal() const = 0;

   virtual void ControlPointValuesRequestReturned(const tessel::String & key, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values) = 0;

   // The value the gateway holds for (address), or null; makes no request.
   virtual const ControlPointValue * GetSubscribedLocalValue(const ControlPointAddress & address) const = 0;

   // (batchNotifications) asks for one ControlPointValueUpdateBatchCompleted()
   // after each pass that delivered at least one value to the subscriber.
   virtual void RegisterSubscriber(IControlPointValueSubscriber * subscriber, bool batchNotifications) = 0;
   virtual bool IsRegisteredSubscriber(const IControlPointValueSubscriber * subscriber) const = 0;
   virtual void UnregisterSubscriber(IControlPointValueSubscriber * subscriber) = 0;

   virtual void GatewayDisconnected() = 0;
   virtual void GatewayConnected() = 0;

   // The mixer system's clock (nanoseconds).
   virtual tessel::uint64 GetSystemTime() const = 0;
};

typedef tessel::Ref<IControlPointValueUpdateGateway> ControlPointValueUpdateGatewayRef;

// The receiver of control-point changes: widgets, views, windows, sessions.
// A subscriber built with a gateway registers there at once and unregisters
// in its destructor, so it never outlives its registration; a gateway that
// shuts down clears _gateway itself.
class IControlPointValueSubscriber : public IUpdateGatewaySubscriber
{
public:
   // Registers with (gateway) when it is not null.
   explicit IControlPointValueSubscriber(IControlPointValueUpdateGateway * gateway = nullptr, bool batchNotifications = false);

   // Unregisters from _gateway when it is set.
   virtual ~IControlPointValueSubscriber();

   IControlPointValueSubscriber(const IControlPointValueSubscriber &) = delete;
   IControlPointValueSubscriber & operator=(const IControlPointValueSubscriber &) = delete;

   // Called by the gateway for each new value of a subscribed address.
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) {(void) address; (void) value;}

   // Called once after a pass that delivered values, for subscribers that
   // registered with batch notifications.
   virtual void ControlPointValueUpdateBatchCompleted() {/* empty */}

   // The answer to a request; both references null mean that the request was
   // dropped unanswered (the gateway disconnected).
   virtual void ControlPointValuesRequestResultsReturned(const tessel::String & key, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values) {(void) key; (void) addresses; (void) values;}

   // Called after the gateway's IsConnected() changed.
   virtual void MixerGatewayConnectionStateChanged() {/* empty */}

   virtual void AccessPoliciesChanged() {/* empty */}

   virtual void EventOccurred(const tessel::String & eventName) {(void) eventName;}

   // The gateway this subscriber is registered with, or null.
   IControlPointValueUpdateGateway * GetGateway() const {return _gateway;}

   // Called by a gateway that detaches its subscribers on shutdown.
   void ClearGateway() {_gateway = nullptr;}

protected:
   IControlPointValueUpdateGateway * _gateway;
};

} // namespace vexa

#endif
