#ifndef VEXA_CONTROLPOINTS_PROXYCONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXA_CONTROLPOINTS_PROXYCONTROLPOINTVALUEUPDATEGATEWAY_H

#include "vexa/controlpoints/IControlPointValueUpdateGateway.h"

namespace vexa {

// The base of every concrete control-point gateway: forwards each request to
// the downstream gateway (_proxy) and each notification to the upstream
// gateway (_upstream), with the same arguments, returning what the other
// gateway returns. Derived gateways override only what they handle.
//
// Without the gateway it would forward to, a status operation returns
// _noProxyResult; IsConnected, IsUpdateFromLocal and IsRegisteredSubscriber
// return false, GetSubscribedLocalValue null, GetSystemTime 0, and the rest
// does nothing. So a proxy with no downstream gateway is a do-nothing gateway.
//
// Either reference may be non-counting: the complete gateway wires its two
// halves to each other that way.
class ProxyControlPointValueUpdateGateway : public IControlPointValueUpdateGateway
{
public:
   explicit ProxyControlPointValueUpdateGateway(tessel::status_t noProxyResult);
   ProxyControlPointValueUpdateGateway(const ControlPointValueUpdateGatewayRef & downstream, tessel::status_t noProxyResult);

   // Releases _upstream, then _proxy.
   virtual ~ProxyControlPointValueUpdateGateway();

   virtual void BeginGatewayOperationBatch(const char * label) override;
   virtual void EndGatewayOperationBatch(const char * label) override;
   virtual tessel::status_t SendMessageToGateway(const tessel::MessageRef & msg, IUpdateGatewaySubscriber * subscriber) override;
   virtual void BeginGatewayMessageReceivedBatch() override;
   virtual void EndGatewayMessageReceivedBatch() override;
   virtual void GatewayShutdown() override;
   virtual bool IsConnected() const override;

   virtual tessel::status_t AddMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t RemoveMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t SetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator, tessel::uint32 flags) override;
   virtual tessel::status_t AddControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber * originator) override;
   virtual tessel::status_t RequestControlPointValues(const tessel::String & key, const ControlPointAddressSetRef & addresses, tessel::uint32 flags, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t CancelControlPointValuesRequest(const tessel::String & key, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t CopyControlPointValues(const ControlPointAddressSetRef & source, const ControlPointAddressSetRef & destination) override;
   virtual tessel::status_t SendTriggerEvent(const tessel::String & eventName) override;
   virtual tessel::status_t AddEventSubscription(const tessel::String & eventPattern, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t RemoveEventSubscription(const tessel::String & eventPattern, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t RemoveAllEventSubscriptions(IControlPointValueSubscriber * subscriber) override;
   virtual void ControlPointsUpdated(const IControlPointAddressSet & addresses, const IControlPointValueSet & values) override;
   virtual void EventsOccurred(const tessel::MessageRef & events) override;
   virtual bool IsUpdateFromLocal() const override;
   virtual void ControlPointValuesRequestReturned(const tessel::String & key, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values) override;
   virtual const ControlPointValue * GetSubscribedLocalValue(const ControlPointAddress & address) const override;
   virtual void RegisterSubscriber(IControlPointValueSubscriber * subscriber, bool batchNotifications) override;
   virtual bool IsRegisteredSubscriber(const IControlPointValueSubscriber * subscriber) const override;
   virtual void UnregisterSubscriber(IControlPointValueSubscriber * subscriber) override;
   virtual void GatewayDisconnected() override;
   virtual void GatewayConnected() override;
   virtual tessel::uint64 GetSystemTime() const override;

   // Replaces the downstream gateway; the next forwarded call uses it.
   virtual void SetProxy(const ControlPointValueUpdateGatewayRef & downstream);

   // Replaces the upstream gateway.
   virtual void SetUpstreamGateway(const ControlPointValueUpdateGatewayRef & upstream);

   const ControlPointValueUpdateGatewayRef & GetProxy() const {return _proxy;}
   const ControlPointValueUpdateGatewayRef & GetUpstreamGateway() const {return _upstream;}

protected:
   ControlPointValueUpdateGatewayRef _proxy;
   ControlPointValueUpdateGatewayRef _upstream;
   const tessel::status_t _noProxyResult;
};

// The one shared do-nothing gateway: a proxy with no downstream gateway that
// answers every request with "Error". Code with an optional gateway link calls
// through this instead of testing for null. Never null; the same object on
// every call; built on first use (thread-safe) and kept until exit.
IControlPointValueUpdateGateway * GetDummyMixerGateway();

} // namespace vexa

#endif
