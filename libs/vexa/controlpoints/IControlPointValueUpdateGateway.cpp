#include "vexa/controlpoints/IControlPointValueUpdateGateway.h"

namespace vexa {

IControlPointValueSubscriber :: IControlPointValueSubscriber(IControlPointValueUpdateGateway * gateway, bool batchNotifications) : _gateway(gateway)
{
   if (_gateway) _gateway->RegisterSubscriber(this, batchNotifications);
}

IControlPointValueSubscriber :: ~IControlPointValueSubscriber()
{
   if (_gateway)
   {
      IControlPointValueUpdateGateway * g = _gateway;
      _gateway = nullptr;
      g->UnregisterSubscriber(this);
   }
}

} // namespace vexa
