#include "vexa/controlpoints/CompleteControlPointValueUpdateGateway.h"

namespace vexa {

CompleteControlPointValueUpdateGateway :: CompleteControlPointValueUpdateGateway(const IAccessPolicyProvider * provider, IAutomationUpdateGateway * automationGateway, INetworkTransmitter * transmitter, void * transmitterContext, tessel::uint32 maxChunk)
   : BasicControlPointValueUpdateGateway(provider, ControlPointValueUpdateGatewayRef(), automationGateway)
   , _network(transmitter, ControlPointValueUpdateGatewayRef(), transmitterContext, maxChunk)
{
   SetProxy(ControlPointValueUpdateGatewayRef(&_network, false));
   _network.SetUpstreamGateway(ControlPointValueUpdateGatewayRef(this, false));
}

CompleteControlPointValueUpdateGateway :: ~CompleteControlPointValueUpdateGateway()
{
   // The network half dies first (it is a member), and the caching half's
   // destructor must not reach it afterwards.
   _network.SetUpstreamGateway(ControlPointValueUpdateGatewayRef());
   ProxyControlPointValueUpdateGateway::SetProxy(ControlPointValueUpdateGatewayRef());
}

} // namespace vexa
