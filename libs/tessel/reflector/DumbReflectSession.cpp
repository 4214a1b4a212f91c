#include "tessel/reflector/DumbReflectSession.h"

#include <new>

namespace tessel {

void DumbReflectSession::MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef & msg, void *)
{
   if ((&from == this) || (IsForwardingFlagSet(DUMB_REFLECT_FLAG_NEIGHBORS_TO_GATEWAY))) (void) AddOutgoingMessage(msg);
}

void DumbReflectSession::MessageReceivedFromGateway(const MessageRef & msg, void *)
{
   if (IsForwardingFlagSet(DUMB_REFLECT_FLAG_GATEWAY_TO_NEIGHBORS)) BroadcastToAllSessions(msg, nullptr, IsForwardingFlagSet(DUMB_REFLECT_FLAG_REFLECT_TO_SELF));
}

AbstractReflectSessionRef DumbReflectSessionFactory::CreateSession(const String &, const IPAddressAndPort &)
{
   DumbReflectSession * s = new (std::nothrow) DumbReflectSession;
   if (s == nullptr) TWARN_OUT_OF_MEMORY;
   return AbstractReflectSessionRef(s);
}

} // namespace tessel
