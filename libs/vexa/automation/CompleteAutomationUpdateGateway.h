#ifndef VEXA_AUTOMATION_COMPLETEAUTOMATIONUPDATEGATEWAY_H
#define VEXA_AUTOMATION_COMPLETEAUTOMATIONUPDATEGATEWAY_H

// A window's whole automation gateway stack in one object: the basic layer
// (which users see), a reducer that merges identical subscriptions of one
// operation batch, and the network layer on the window's server link. It is
// also the receiver through which that link hands in what the server sends.

#include "vexa/automation/BasicAutomationUpdateGateway.h"
#include "vexa/automation/NetworkAutomationUpdateGateway.h"
#include "vexa/automation/ReducerAutomationUpdateGateway.h"

namespace vexa {

class CompleteAutomationUpdateGateway : public BasicAutomationUpdateGateway, public INetworkReceiver
{
public:
   CompleteAutomationUpdateGateway(const IAccessPolicyProvider * optPolicy, bool rawPaths, bool sendBatchEndMarkers, INetworkTransmitter * optTransmitter, void * cookie);

   // Shuts the stack down first when its owner has not done so.
   virtual ~CompleteAutomationUpdateGateway();

   virtual void GatewayShutdown() override;

   virtual void BeginNetworkReceiveBatch(void * cookie) override {_network.BeginNetworkReceiveBatch(cookie);}
   virtual tessel::status_t MessageReceivedFromNetwork(const tessel::MessageRef & msg, void * cookie) override {return _network.MessageReceivedFromNetwork(msg, cookie);}
   virtual void EndNetworkReceiveBatch(void * cookie) override {_network.EndNetworkReceiveBatch(cookie);}
   virtual void ConnectedToNetwork(void * cookie) override {_network.ConnectedToNetwork(cookie);}
   virtual void DisconnectedFromNetwork(void * cookie) override {_network.DisconnectedFromNetwork(cookie);}

   ReducerAutomationUpdateGateway & GetReducer() {return _reducer;}
   NetworkAutomationUpdateGateway & GetNetwork() {return _network;}

private:
   ReducerAutomationUpdateGateway _reducer;
   NetworkAutomationUpdateGateway _network;
   bool _shutDown;
};

} // namespace vexa

#endif
