#include "vexa/automation/CompleteAutomationUpdateGateway.h"

namespace vexa {

CompleteAutomationUpdateGateway :: CompleteAutomationUpdateGateway(const IAccessPolicyProvider * optPolicy, bool rawPaths, bool sendBatchEndMarkers, INetworkTransmitter * optTransmitter, void * cookie)
   : BasicAutomationUpdateGateway(optPolicy, nullptr, rawPaths)
   , _reducer(nullptr)
   , _network(rawPaths, sendBatchEndMarkers, optTransmitter, cookie)
   , _shutDown(false)
{
   SetAutomationGateway(&_reducer);
   _reducer.SetAutomationGateway(&_network);
}

CompleteAutomationUpdateGateway :: ~CompleteAutomationUpdateGateway()
{
   if (_shutDown == false) GatewayShutdown();
}

void CompleteAutomationUpdateGateway :: GatewayShutdown()
{
   _shutDown = true;
   _network.GatewayShutdown();
   _reducer.GatewayShutdown();
   BasicAutomationUpdateGateway::GatewayShutdown();
}

} // namespace vexa
