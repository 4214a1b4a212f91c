#ifndef VEXA_CONTROLPOINTS_COMPLETECONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXA_CONTROLPOINTS_COMPLETECONTROLPOINTVALUEUPDATEGATEWAY_H

#include "vexa/controlpoints/BasicControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/NetworkControlPointValueUpdateGateway.h"

namespace vexa {

// The ready-to-use mixer gateway of a process that talks to the subscription
// server: a caching gateway whose downstream is its own network gateway.
// Widgets subscribe to the caching part; the link owner (the transmitter)
// drives the network part through the two network interfaces, which this
// gateway hands on. The two halves point at each other without counting.
// The owner keeps the transmitter alive for the gateway's lifetime.
class CompleteControlPointValueUpdateGateway : public BasicControlPointValueUpdateGateway, public INetworkReceiver, public INetworkDataGenerator
{
public:
   // A window passes itself as (transmitter) with context 2 and no chunk
   // limit (4294967295) on its link to the helper daemon, or context 0 and
   // chunks of 100 on a direct link to the subscription server.
   CompleteControlPointValueUpdateGateway(const IAccessPolicyProvider * provider, IAutomationUpdateGateway * automationGateway, INetworkTransmitter * transmitter, void * transmitterContext, tessel::uint32 maxChunk);
   virtual ~CompleteControlPointValueUpdateGateway();

   virtual void BeginNetworkReceiveBatch(void * context) override {_network.BeginNetworkReceiveBatch(context);}
   virtual tessel::status_t MessageReceivedFromNetwork(const tessel::MessageRef & msg, void * context) override {return _network.MessageReceivedFromNetwork(msg, context);}
   virtual void EndNetworkReceiveBatch(void * context) override {_network.EndNetworkReceiveBatch(context);}
   virtual void ConnectedToNetwork(void * context) override {_network.ConnectedToNetwork(context);}
   virtual void DisconnectedFromNetwork(void * context) override {_network.DisconnectedFromNetwork(context);}
   virtual bool HasPendingData() const override {return _network.HasPendingData();}
   virtual void GeneratePendingData() override {_network.GeneratePendingData();}

   NetworkControlPointValueUpdateGateway & GetNetworkGateway() {return _network;}

private:
   NetworkControlPointValueUpdateGateway _network;
};

} // namespace vexa

#endif
