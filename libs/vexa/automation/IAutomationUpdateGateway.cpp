#include "vexa/automation/IAutomationUpdateGateway.h"

#include <atomic>

#include "vexa/automation/ProxyAutomationUpdateGateway.h"
#include "vexa/util/SharedUtilities.h"

namespace vexa {

using namespace tessel;

IAutomationSubscriber :: IAutomationSubscriber(IAutomationUpdateGateway * optGateway) : _gateway(optGateway)
{
   if (_gateway) _gateway->RegisterSubscriber(this);
}

IAutomationSubscriber :: ~IAutomationSubscriber()
{
   if (_gateway) _gateway->UnregisterSubscriber(this);
   _gateway = nullptr;
}

void IAutomationSubscriber :: SetAutomationGateway(IAutomationUpdateGateway * optGateway)
{
   if (optGateway == _gateway) return;
   if (_gateway) _gateway->UnregisterSubscriber(this);
   _gateway = optGateway;
   if (_gateway) _gateway->RegisterSubscriber(this);
}

IAutomationUpdateGateway * IAutomationSubscriber :: GetAutomationGateway() const
{
   return _gateway ? _gateway : GetDummyAutomationGateway();
}

IAutomationUpdateGateway * GetDummyAutomationGateway()
{
   // A proxy without target: refuses everything, registers nobody.
   static ProxyAutomationUpdateGateway _dummy(B_ERROR);
   return &_dummy;
}

uint64 NewAutomationSubscriberSerial()
{
   static std::atomic<uint64> _next(1);
   return _next++;
}

String AutomationSubscriberTag(uint64 serial)
{
   return PointerToASCII(reinterpret_cast<const void *>(static_cast<uintptr_t>(serial)));
}

uint64 AutomationSubscriberSerialFromTag(const String & tag)
{
   return static_cast<uint64>(reinterpret_cast<uintptr_t>(ASCIIToPointer(tag)));
}

bool SplitAutomationTag(const String & tagged, uint64 & retSerial, String & retRest)
{
   const int32 colon = tagged.IndexOf(':');
   if (colon < 0) return false;
   retSerial = AutomationSubscriberSerialFromTag(tagged.Substring(0, colon));
   retRest   = tagged.Substring(colon + 1);
   return true;
}

} // namespace vexa
