#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

UDPSocketDataIO :: UDPSocketDataIO(const ConstSocketRef & sock, bool blocking)
   : _sock(sock), _blocking(true)
{
   (void) SetBlockingIOEnabled(blocking);
   (void) _sendTo.AddTail(IPAddressAndPort());   // inline slot: cannot fail
}

int32 UDPSocketDataIO :: ReadFrom(void * buffer, uint32 size, IPAddressAndPort & retSource)
{
   IPAddress fromIP = invalidAddress;
   uint16 fromPort = 0;
   const int32 ret = ReceiveDataUDP(_sock, buffer, size, _blocking, &fromIP, &fromPort);
   const IPAddressAndPort from(fromIP, fromPort);
   retSource = from;
   _lastPacketSource = from;
   return ret;
}

int32 UDPSocketDataIO :: WriteTo(const void * buffer, uint32 size, const IPAddressAndPort & dest)
{
   return SendDataUDP(_sock, buffer, size, _blocking, dest.GetIPAddress(), dest.GetPort());
}

int32 UDPSocketDataIO :: Write(const void * buffer, uint32 size)
{
   const uint32 numDests = _sendTo.GetNumItems();
   if (numDests == 0) return static_cast<int32>((size > 0x7FFFFFFF) ? 0x7FFFFFFF : size);

   int32 best = -1;
   for (uint32 i = 0; i < numDests; i++)
   {
      const int32 r = WriteTo(buffer, size, _sendTo[i]);
      if (r > best) best = r;
   }
   return best;
}

const IPAddressAndPort & UDPSocketDataIO :: GetSendDestination() const
{
   return _sendTo.HasItems() ? _sendTo.Head() : GetDefaultObjectForType<IPAddressAndPort>();
}

status_t UDPSocketDataIO :: SetSendDestination(const IPAddressAndPort & dest)
{
   _sendTo.Clear();
   return _sendTo.AddTail(dest) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

status_t UDPSocketDataIO :: SetSendDestinations(const Queue<IPAddressAndPort> & dests)
{
   _sendTo = dests;
   return (_sendTo.GetNumItems() == dests.GetNumItems()) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

status_t UDPSocketDataIO :: SetBlockingIOEnabled(bool blocking)
{
   const status_t ret = SetSocketBlockingEnabled(_sock, blocking);
   if (ret.IsOK()) _blocking = blocking;
   return ret;
}

} // namespace tessel
