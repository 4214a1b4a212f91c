#ifndef TESSEL_UTIL_HOSTNAMELOOKUP_H
#define TESSEL_UTIL_HOSTNAMELOOKUP_H

// Turning host names into addresses. GetHostByName() asks the installed
// resolvers and the system resolver (GetHostByNameNative(), with an optional
// cache of recent answers); "expanding localhost" replaces a loopback result by
// the host's own address (the override set with SetLocalHostIPOverride(), else
// the first non-loopback IPv6 address of an enabled interface). Also here: the
// peer address of a connected socket.
//
// The resolver table and the override are plain globals meant to be set during
// start-up; the cache and the host's own address each have their own mutex.

#include "tessel/util/IPAddress.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/Socket.h"

namespace tessel {

// A pluggable source of host-name answers, asked by GetHostByName() in the
// order of the priority it was put with.
class IHostNameResolver : public RefCountable
{
public:
   // Called by GetHostByName() with (result) reset to the invalid address.
   // Returns B_NO_ERROR when (result) holds the answer; any error lets the
   // lookup go on to the next source.
   virtual status_t ResolveHostName(const char * name, bool expandLocalhost, bool preferIPv6, IPAddress & result) = 0;
};
typedef Ref<IHostNameResolver> IHostNameResolverRef;

// Resolves (name): first the resolvers of priority 0 or more (highest first,
// the most recently put first among equals), then GetHostByNameNative(), then
// the resolvers of negative priority. The invalid address when nothing answers.
IPAddress GetHostByName(const char * name, bool expandLocalhost = false, bool preferIPv6 = true);

// The system resolver. Address texts are parsed, never looked up (and never
// cached). Of the system's answers the first IPv6 one is taken when there is
// no IPv4 one or when (preferIPv6) is set, else the first IPv4 one (in the
// IPv4-mapped form). While the cache is on, answers (failures included) are
// kept under the lower-cased name plus the two flags.
IPAddress GetHostByNameNative(const char * name, bool expandLocalhost = false, bool preferIPv6 = true);

// Puts (resolver) into the table with (priority); a resolver already in it
// only changes priority. B_OUT_OF_MEMORY when the table cannot grow.
status_t PutHostNameResolver(const IHostNameResolverRef & resolver, int priority);

// Takes (resolver) out of the table; B_DATA_NOT_FOUND when it is not there.
status_t RemoveHostNameResolver(const IHostNameResolverRef & resolver);

// Empties the resolver table.
void ClearHostNameResolvers();

// Configures the host-name cache: at most (maxEntries) answers, each valid
// for (expiryMicros) (TIME_FOREVER: for ever). An expiry of 0 switches the
// cache off whatever (maxEntries) says. Least recently used entries beyond
// the new maximum are dropped at once.
void SetHostNameCacheSettings(uint32 maxEntries, uint64 expiryMicros);

// The address that replaces a loopback answer when localhost is expanded;
// the invalid address (the default) means "use the host's own address".
void SetLocalHostIPOverride(const IPAddress & address);
IPAddress GetLocalHostIPOverride();

// The peer of the connected socket (IPv4-mapped peers reduced to the plain
// IPv4 form while automatic IPv4 mapping is on), expanded when asked. The
// invalid address, with (optRetPort) untouched, when it cannot be read.
IPAddress GetPeerIPAddress(const ConstSocketRef & sock, bool expandLocalhost = false, uint16 * optRetPort = nullptr);

// Records (address) as the host's own address unless one is recorded already.
// Called by the network interface enumeration for every interface address it
// lists; only a valid address that is not a loopback address is taken.
void SetHostOwnIPAddressIfUnset(const IPAddress & address);

} // namespace tessel

#endif
