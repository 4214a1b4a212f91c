#include "vexa/controlpoints/ProxyControlPointValueUpdateGateway.h"

namespace vexa {

using namespace tessel;

ProxyControlPointValueUpdateGateway :: ProxyControlPointValueUpdateGateway(status_t noProxyResult) : _noProxyResult(noProxyResult)
{
   // empty
}

ProxyControlPointValueUpdateGateway :: ProxyControlPointValueUpdateGateway(const ControlPointValueUpdateGatewayRef & downstream, status_t noProxyResult) : _proxy(downstream), _noProxyResult(noProxyResult)
{
   // empty
}

ProxyControlPointValueUpdateGateway :: ~ProxyControlPointValueUpdateGateway()
{
   _upstream.Reset();
   _proxy.Reset();
}

void ProxyControlPointValueUpdateGateway :: SetProxy(const ControlPointValueUpdateGatewayRef & downstream) {_proxy = downstream;}
void ProxyControlPointValueUpdateGateway :: SetUpstreamGateway(const ControlPointValueUpdateGatewayRef & upstream) {_upstream = upstream;}

void ProxyControlPointValueUpdateGateway :: BeginGatewayOperationBatch(const char * label) {if (_proxy) _proxy->BeginGatewayOperationBatch(label);}
void ProxyControlPointValueUpdateGateway :: EndGatewayOperationBatch(const char * label)   {if (_proxy) _proxy->EndGatewayOperationBatch(label);}
status_t ProxyControlPointValueUpdateGateway :: SendMessageToGateway(const MessageRef & msg, IUpdateGatewaySubscriber * subscriber) {return _proxy ? _proxy->SendMessageToGateway(msg, subscriber) : _noProxyResult;}
void ProxyControlPointValueUpdateGateway :: BeginGatewayMessageReceivedBatch() {if (_upstream) _upstream->BeginGatewayMessageReceivedBatch();}
void ProxyControlPointValueUpdateGateway :: EndGatewayMessageReceivedBatch()   {if (_upstream) _upstream->EndGatewayMessageReceivedBatch();}
void ProxyControlPointValueUpdateGateway :: GatewayShutdown() {if (_proxy) _proxy->GatewayShutdown();}
bool ProxyControlPointValueUpdateGateway :: IsConnected() const {return _proxy ? _proxy->IsConnected() : false;}

status_t ProxyControlPointValueUpdateGateway :: AddMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber)
{
   return _proxy ? _proxy->AddMixerSubscription(addresses, subscriber) : _noProxyResult;
}

status_t ProxyControlPointValueUpdateGateway :: RemoveMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber)
{
   return _proxy ? _proxy->RemoveMixerSubscription(addresses, subscriber) : _noProxyResult;
}

status_t ProxyControlPointValueUpdateGateway :: RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber)
{
   return _proxy ? _proxy->RemoveAllMixerSubscriptions(subscriber) : _noProxyResult;
}

status_t ProxyControlPointValueUpdateGateway :: SetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * originator, uint32 flags)
{
   return _proxy ? _proxy->SetControlPointValues(addresses, values, originator, flags) : _noProxyResult;
}

status_t ProxyControlPointValueUpdateGateway :: AddControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber * originator)
{
   return _proxy ? _proxy->AddControlPointValues(addresses, deltas, minimums, maximums, originator) : _noProxyResult;
}

status_t ProxyControlPointValueUpdateGateway :: RequestControlPointValues(const String & key, const ControlPointAddressSetRef & addresses, uint32 flags, IControlPointValueSubscriber * subscriber)
{
   return _proxy ? _proxy->RequestControlPointValues(key, addresses, flags, subscriber) : _noProxyResult;
}

status_t ProxyControlPointValueUpdateGateway :: CancelControlPointValuesRequest(const String & key, IControlPointValueSubscriber * subscriber)
{
   return _proxy ? _proxy->CancelControlPointValuesRequest(key, subscriber) : _noProxyResult;
}

status_t ProxyControlPointValueUpdateGateway :: CopyControlPointValues(const ControlPointAddressSetRef & source, const ControlPointAddressSetRef & destination)
{
   return _proxy ? _proxy->CopyControlPointValues(source, destination) : _noProxyResult;
}

status_t ProxyControlPointValueUpdateGateway :: SendTriggerEvent(const String & eventName) {return _proxy ? _proxy->SendTriggerEvent(eventName) : _noProxyResult;}
status_t ProxyControlPointValueUpdateGateway :: AddEventSubscription(const String & eventPattern, IControlPointValueSubscriber * subscriber) {return _proxy ? _proxy->AddEventSubscription(eventPattern, subscriber) : _noProxyResult;}
status_t ProxyControlPointValueUpdateGateway :: RemoveEventSubscription(const String & eventPattern, IControlPointValueSubscriber * subscriber) {return _proxy ? _proxy->RemoveEventSubscription(eventPattern, subscriber) : _noProxyResult;}
status_t ProxyControlPointValueUpdateGateway :: RemoveAllEventSubscriptions(IControlPointValueSubscriber * subscriber) {return _proxy ? _proxy->RemoveAllEventSubscriptions(subscriber) : _noProxyResult;}

void ProxyControlPointValueUpdateGateway :: ControlPointsUpdated(const IControlPointAddressSet & addresses, const IControlPointValueSet & values) {if (_upstream) _upstream->ControlPointsUpdated(addresses, values);}
void ProxyControlPointValueUpdateGateway :: EventsOccurred(const MessageRef & events) {if (_upstream) _upstream->EventsOccurred(events);}
bool ProxyControlPointValueUpdateGateway :: IsUpdateFromLocal() const {return _proxy ? _proxy->IsUpdateFromLocal() : false;}

void ProxyControlPointValueUpdateGateway :: ControlPointValuesRequestReturned(const String & key, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values)
{
   if (_upstream) _upstream->ControlPointValuesRequestReturned(key, addresses, values);
}

const ControlPointValue * ProxyControlPointValueUpdateGateway :: GetSubscribedLocalValue(const ControlPointAddress & address) const {return _proxy ? _proxy->GetSubscribedLocalValue(address) : nullptr;}
void ProxyControlPointValueUpdateGateway :: RegisterSubscriber(IControlPointValueSubscriber * subscriber, bool batchNotifications) {if (_proxy) _proxy->RegisterSubscriber(subscriber, batchNotifications);}
bool ProxyControlPointValueUpdateGateway :: IsRegisteredSubscriber(const IControlPointValueSubscriber * subscriber) const {return _proxy ? _proxy->IsRegisteredSubscriber(subscriber) : false;}
void ProxyControlPointValueUpdateGateway :: UnregisterSubscriber(IControlPointValueSubscriber * subscriber) {if (_proxy) _proxy->UnregisterSubscriber(subscriber);}
void ProxyControlPointValueUpdateGateway :: GatewayDisconnected() {if (_upstream) _upstream->GatewayDisconnected();}
void ProxyControlPointValueUpdateGateway :: GatewayConnected() {if (_upstream) _upstream->GatewayConnected();}
uint64 ProxyControlPointValueUpdateGateway :: GetSystemTime() const {return _proxy ? _proxy->GetSystemTime() : 0;}

IControlPointValueUpdateGateway * GetDummyMixerGateway()
{
   // Never counted: nobody may release the shared dummy.
   static ProxyControlPointValueUpdateGateway _dummy(B_ERROR);
   return &_dummy;
}

} // namespace vexa
