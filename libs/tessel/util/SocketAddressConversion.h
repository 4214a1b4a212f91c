#ifndef TESSEL_UTIL_SOCKETADDRESSCONVERSION_H
#define TESSEL_UTIL_SOCKETADDRESSCONVERSION_H

// Conversions between IPAddress and the system's socket addresses, shared by
// the socket functions and the host-name lookup. Library-internal: it pulls in
// the system's socket headers, which the public headers keep out.

#include <netinet/in.h>
#include <sys/socket.h>

#include "tessel/util/IPAddress.h"

namespace tessel {

// Fills (out) with the IPv6 socket address of (ip) and (port). While the
// automatic IPv4 mapping is on, an IPv4 address (either form) becomes
// ::ffff:a.b.c.d. The scope identifier is the interface index (0 for none);
// port 0 leaves the port field 0.
void ConvertToSocketAddress(const IPAddress & ip, uint16 port, struct sockaddr_in6 & out);

// Reads an address the system reported. IPv4 gives the plain IPv4 form with no
// interface index; IPv6 gives its 16 bytes with the scope identifier as
// interface index (0: none), reduced to the plain IPv4 form (interface index
// kept) when it is IPv4 and the automatic mapping is on. (optRetPort)
// receives the port. Returns false, leaving both outputs untouched, for any
// other family.
bool ConvertFromSocketAddress(const struct sockaddr_storage & in, IPAddress & retIP, uint16 * optRetPort);

} // namespace tessel

#endif
