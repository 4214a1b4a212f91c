#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/iogateway/AbstractMessageIOGateway.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/support/ITextCommandReceiver.h"
#include "vexa/support/TextCommandSessions.h"

namespace vexa {

using namespace tessel;

DataIORef TCPTextCommandSession :: CreateDataIO(const ConstSocketRef & socket)
{
   _peer = GetPeerIPAddress(socket);
   TCPSocketDataIO * dio = new (std::nothrow) TCPSocketDataIO(socket, false);
   if (dio == nullptr) TWARN_OUT_OF_MEMORY;
   return DataIORef(dio);
}

bool TCPTextCommandSession :: IsTrustedOrigin(const Message & /*msg*/) const {return ITextCommandReceiver::IsTrustedTextCommandPeer(_peer);}

AbstractReflectSessionRef TCPTextCommandSessionFactory :: CreateSession(const String & /*clientAddress*/, const IPAddressAndPort & /*factoryInfo*/)
{
   TCPTextCommandSession * s = new (std::nothrow) TCPTextCommandSession(_receiver);
   if (s == nullptr) TWARN_OUT_OF_MEMORY;
   return AbstractReflectSessionRef(s);
}

UDPTextCommandSession :: UDPTextCommandSession(ITextCommandReceiver & receiver, const IPAddress & localAddress, uint16 port)
   : StdinSession(receiver, false)
   , _localAddress(localAddress)
   , _requestedPort(port)
   , _boundPort(0)
{
   // empty
}

ConstSocketRef UDPTextCommandSession :: CreateDefaultSocket()
{
   ConstSocketRef s = CreateUDPSocket();
   if ((!s)||(BindUDPSocket(s, _requestedPort, &_boundPort, _localAddress).IsError())) return ConstSocketRef();
   return s;
}

DataIORef UDPTextCommandSession :: CreateDataIO(const ConstSocketRef & socket)
{
   UDPSocketDataIO * dio = new (std::nothrow) UDPSocketDataIO(socket, false);
   if (dio == nullptr) TWARN_OUT_OF_MEMORY;
   return DataIORef(dio);
}

bool UDPTextCommandSession :: IsTrustedOrigin(const Message & msg) const
{
   IPAddressAndPort from;
   return (GetPacketRemoteLocation(msg, from).IsOK())&&(ITextCommandReceiver::IsTrustedTextCommandPeer(from.GetIPAddress()));
}

} // namespace vexa
