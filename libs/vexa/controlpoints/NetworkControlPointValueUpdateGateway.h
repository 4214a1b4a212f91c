#ifndef VEXA_CONTROLPOINTS_NETWORKCONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXA_CONTROLPOINTS_NETWORKCONTROLPOINTVALUEUPDATEGATEWAY_H

#include "tessel/util/Hashtable.h"
#include "vexa/controlpoints/INetworkTransmitter.h"
#include "vexa/controlpoints/ProxyControlPointValueUpdateGateway.h"

namespace vexa {

// The wire end of the fader road: turns control-point operations into mixer
// messages (vxt…) on a link owned by someone else (the transmitter), and the
// server's replies (vxr…) into notifications for its upstream gateway.
//
// Set values are coalesced per address: during a fast fader move only the
// latest value of each address is kept, and the whole table goes out as one
// vxt4 when the transmitter reports an empty output queue (or before any
// command that must follow them). Subscriptions are cut into chunks of at
// most the maximum chunk of addresses. The gateway keeps no cache.
//
// Values whose send fails stay pending and go with the next flush; pending
// values are dropped when the link goes down, since the mixer a client
// reconnects to must not receive moves made against an older state.
//
// Single-threaded: every call comes from the link owner's thread.
class NetworkControlPointValueUpdateGateway : public ProxyControlPointValueUpdateGateway, public INetworkReceiver, public INetworkDataGenerator
{
public:
   NetworkControlPointValueUpdateGateway(void * transmitterContext, tessel::uint32 maxChunk);
   NetworkControlPointValueUpdateGateway(INetworkTransmitter * transmitter, const ControlPointValueUpdateGatewayRef & downstream, void * transmitterContext, tessel::uint32 maxChunk);
   virtual ~NetworkControlPointValueUpdateGateway();

   virtual void BeginGatewayOperationBatch(const char * name) override;
   virtual void EndGatewayOperationBatch(const char * name) override;
   virtual tessel::status_t SendMessageToGateway(const tessel::MessageRef & msg, IUpdateGatewaySubscriber * subscriber) override;
   virtual bool IsConnected() const override {return _connected;}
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
   virtual void RegisterSubscriber(IControlPointValueSubscriber *, bool) override {/* empty */}
   virtual bool IsRegisteredSubscriber(const IControlPointValueSubscriber *) const override {return false;}
   virtual void UnregisterSubscriber(IControlPointValueSubscriber *) override {/* empty */}
   virtual tessel::uint64 GetSystemTime() const override {return 0;}

   // INetworkReceiver
   virtual void BeginNetworkReceiveBatch(void * context) override;
   virtual tessel::status_t MessageReceivedFromNetwork(const tessel::MessageRef & msg, void * context) override;
   virtual void EndNetworkReceiveBatch(void * context) override;
   virtual void ConnectedToNetwork(void * context) override;
   virtual void DisconnectedFromNetwork(void * context) override;

   // INetworkDataGenerator
   virtual bool HasPendingData() const override {return _pendingValues.HasItems();}
   virtual void GeneratePendingData() override;

   void SetTransmitter(INetworkTransmitter * transmitter) {_transmitter = transmitter;}
   INetworkTransmitter * GetTransmitter() const {return _transmitter;}
   tessel::uint32 GetNumPendingValues() const {return _pendingValues.GetNumItems();}

private:
   tessel::status_t SendSetsCommand(tessel::uint32 code, const IControlPointAddressSet * addresses, const IControlPointValueSet * values, tessel::uint32 flags);
   tessel::status_t SendChunked(tessel::uint32 code, const IControlPointAddressSet & addresses);
   tessel::status_t Send(const tessel::MessageRef & msg);
   tessel::status_t SendStringCommand(tessel::uint32 code, const char * field, const tessel::String & value);
   tessel::String GenerateUndoKey(tessel::uint32 code, const IControlPointAddressSet * addresses, const IControlPointValueSet * values, const IControlPointAddressSet * targets);
   void SendPendingValues();

   INetworkTransmitter * _transmitter;
   void * _transmitterContext;
   bool _connected;
   tessel::Hashtable<ControlPointAddress, ControlPointValue> _pendingValues;
   tessel::uint32 _pendingFlags;
   tessel::uint32 _maxChunk;
   bool _subscribed;
   tessel::uint32 _batchDepth;
   tessel::String _batchName;
};

} // namespace vexa

#endif
