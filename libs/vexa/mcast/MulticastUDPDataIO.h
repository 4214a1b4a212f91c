#ifndef VEXA_MCAST_MULTICASTUDPDATAIO_H
#define VEXA_MCAST_MULTICASTUDPDATAIO_H

// Packet data I/O over a UDP socket set up for one purpose of a system's
// multicast traffic (status, heartbeats, replicated databases): bound to the
// system's port for that purpose, joined to the system's groups on every
// chosen multicast interface, and aimed at one of them.

#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/util/Socket.h"

namespace vexa {

// Wraps (socket) in a non-blocking UDP data I/O for the local system's
// groups on (basePort) (see GetMulticastAddressesForSystem()).
//  - With (joinGroups) the socket is bound (shared) to the system's port and
//    joined to every group; on a simulated system its multicast hop limit
//    becomes 0 so that packets stay on this computer. At least one join must
//    succeed.
//  - Without, it is bound to a free port and joins nothing (send only).
// Packets written go to the group on the first chosen interface of
// (sendPort)'s groups (0: the base port's). Null on any failure; binding and
// joining failures are logged with (description), which may be null.
tessel::UDPSocketDataIORef CreateMulticastUDPDataIO(const char * description, const tessel::ConstSocketRef & socket, tessel::uint16 basePort, bool joinGroups, tessel::uint16 sendPort);

} // namespace vexa

#endif
