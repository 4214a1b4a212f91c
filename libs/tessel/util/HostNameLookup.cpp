#include "tessel/util/HostNameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include "tessel/system/Mutex.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/NetworkInterfaceInfo.h"
#include "tessel/util/SocketAddressConversion.h"
#include "tessel/util/String.h"

namespace tessel {

namespace {

// One remembered answer of the system resolver (failures included).
class HostNameCacheEntry
{
public:
   HostNameCacheEntry() : _expirationTime(0) {/* empty */}
   HostNameCacheEntry(const IPAddress & address, uint64 expirationTime) : _address(address), _expirationTime(expirationTime) {/* empty */}

   IPAddress _address;
   uint64 _expirationTime;   // run time; TIME_FOREVER: never
};

// The host-name cache: key text to answer, most recently used first. A
// maximum of 0 means the cache is off.
class HostNameCache
{
public:
   HostNameCache() : _maxEntries(0), _expiryMicros(0) {/* empty */}

   // Drops least recently used entries beyond the maximum. Called with _mutex held.
   void TrimToMaximum() {while (_entries.GetNumItems() > _maxEntries) (void) _entries.RemoveLast();}

   Mutex _mutex;
   Hashtable<String, HostNameCacheEntry> _entries;
   uint32 _maxEntries;
   uint64 _expiryMicros;
};

HostNameCache & GetHostNameCache()
{
   static HostNameCache _cache;
   return _cache;
}

// The host's own address: set once, by the first interface enumeration that
// lists a usable address, and never changed after.
class HostOwnAddress
{
public:
   Mutex _mutex;
   IPAddress _address;
};

HostOwnAddress & GetHostOwnAddress()
{
   static HostOwnAddress _own;
   return _own;
}

typedef OrderedValuesHashtable<IHostNameResolverRef, int> ResolverTable;

// Ordered by priority, lowest first; among equal priorities the most recently
// put comes last. Set during start-up; not locked.
ResolverTable & GetResolverTable()
{
   static ResolverTable _table;
   return _table;
}

IPAddress _localHostIPOverride;

// Replaces a loopback address by the override, or else by the host's own
// address (enumerating the interfaces the first time it is needed). Any other
// address, or a loopback one when neither source has an address, is kept.
IPAddress SubstituteLoopbackAddress(const IPAddress & ip)
{
   if (!ip.IsStandardLoopbackDeviceAddress()) return ip;
   if (_localHostIPOverride != invalidAddress) return _localHostIPOverride;

   HostOwnAddress & own = GetHostOwnAddress();
   MutexGuard mg(own._mutex);
   if (!own._address.IsValid())
   {
      // The enumeration records what it lists as the own address (same thread:
      // the mutex is recursive).
      Queue<NetworkInterfaceInfo> infos;
      (void) GetNetworkInterfaceInfos(infos, GNIIFlags(GNII_INCLUDE_IPV6, GNII_INCLUDE_NONLOOPBACK, GNII_INCLUDE_ENABLED));
   }
   return own._address.IsValid() ? own._address : ip;
}

// The first IPv6 and the first IPv4 answer of the system resolver.
void QuerySystemResolver(const char * name, IPAddress & retIPv6, bool & retHasIPv6, IPAddress & retIPv4, bool & retHasIPv4)
{
   retHasIPv6 = retHasIPv4 = false;

   struct addrinfo hints;
   memset(&hints, 0, sizeof(hints));
   hints.ai_family   = AF_UNSPEC;
   hints.ai_socktype = SOCK_STREAM;

   struct addrinfo * results = nullptr;
   if (getaddrinfo(name, nullptr, &hints, &results) != 0) return;

   for (const struct addrinfo * ai = results; ai; ai = ai->ai_next)
   {
      if ((ai->ai_addr == nullptr) || (ai->ai_addrlen > sizeof(struct sockaddr_storage))) continue;
      if (((ai->ai_family == AF_INET6) && (!retHasIPv6)) || ((ai->ai_family == AF_INET) && (!retHasIPv4)))
      {
         struct sockaddr_storage ss;
         memset(&ss, 0, sizeof(ss));
         memcpy(&ss, ai->ai_addr, ai->ai_addrlen);

         if (ai->ai_family == AF_INET6)
         {
            const struct sockaddr_in6 & sin6 = reinterpret_cast<const struct sockaddr_in6 &>(ss);
            uint64 high = 0, low = 0;
            for (uint32 i = 0; i < 8; i++) high = (high << 8) | sin6.sin6_addr.s6_addr[i];
            for (uint32 i = 8; i < 16; i++) low = (low << 8) | sin6.sin6_addr.s6_addr[i];
            retIPv6 = IPAddress(low, high, (sin6.sin6_scope_id != 0) ? static_cast<uint32>(sin6.sin6_scope_id) : IPAddress::NO_INTERFACE_INDEX);
            retHasIPv6 = true;
         }
         else
         {
            const struct sockaddr_in & sin = reinterpret_cast<const struct sockaddr_in &>(ss);
            retIPv4 = IPAddress(0x0000FFFF00000000ULL | ntohl(sin.sin_addr.s_addr));
            retHasIPv4 = true;
         }
      }
   }
   freeaddrinfo(results);
}

} // namespace

IPAddress GetHostByName(const char * name, bool expandLocalhost, bool preferIPv6)
{
   const ResolverTable & table = GetResolverTable();
   for (ResolverTable::IteratorType iter = table.GetIterator(HTIT_FLAG_BACKWARDS); iter.HasData(); iter++)
   {
      if (iter.GetValue() < 0) break;
      IPAddress result;
      if (iter.GetKey()->ResolveHostName(name, expandLocalhost, preferIPv6, result).IsOK()) return result;
   }

   const IPAddress ret = GetHostByNameNative(name, expandLocalhost, preferIPv6);
   if (ret.IsValid()) return ret;

   for (ResolverTable::IteratorType iter = table.GetIterator(HTIT_FLAG_BACKWARDS); iter.HasData(); iter++)
   {
      if (iter.GetValue() >= 0) continue;
      IPAddress result;
      if (iter.GetKey()->ResolveHostName(name, expandLocalhost, preferIPv6, result).IsOK()) return result;
   }
   return invalidAddress;
}

IPAddress GetHostByNameNative(const char * name, bool expandLocalhost, bool preferIPv6)
{
   if (name == nullptr) return invalidAddress;

   if (IsIPAddress(name))
   {
      const IPAddress ip = Inet_AtoN(name);
      return expandLocalhost ? SubstituteLoopbackAddress(ip) : ip;
   }

   HostNameCache & cache = GetHostNameCache();
   String key;
   {
      MutexGuard mg(cache._mutex);
      if (cache._maxEntries > 0)
      {
         key = String(name).ToLowerCase();
         if (expandLocalhost) key += '!';
         if (preferIPv6) key += '?';

         const HostNameCacheEntry * e = cache._entries.Get(key);
         if ((e) && ((e->_expirationTime == TIME_FOREVER) || (e->_expirationTime > GetRunTime64())))
         {
            const IPAddress ret = e->_address;
            (void) cache._entries.MoveToFront(key);
            return ret;
         }
      }
   }

   // The system resolver may take long; it is asked without holding the cache's lock.
   IPAddress ipv6, ipv4;
   bool hasIPv6, hasIPv4;
   QuerySystemResolver(name, ipv6, hasIPv6, ipv4, hasIPv4);

   IPAddress ret = ((!hasIPv4) || ((preferIPv6) && (hasIPv6))) ? ipv6 : ipv4;
   if (expandLocalhost) ret = SubstituteLoopbackAddress(ret);

   if (key.HasChars())
   {
      MutexGuard mg(cache._mutex);
      if (cache._maxEntries > 0)
      {
         const uint64 now = GetRunTime64();
         const uint64 expiry = cache._expiryMicros;
         const uint64 expirationTime = ((expiry == TIME_FOREVER) || (expiry >= TIME_FOREVER - now)) ? TIME_FOREVER : (now + expiry);
         if (cache._entries.Put(key, HostNameCacheEntry(ret, expirationTime)).IsOK())
         {
            (void) cache._entries.MoveToFront(key);
            cache.TrimToMaximum();
         }
      }
   }
   return ret;
}

status_t PutHostNameResolver(const IHostNameResolverRef & resolver, int priority)
{
   // Taken out first, so that a changed priority also puts it behind its new equals.
   ResolverTable & table = GetResolverTable();
   (void) table.Remove(resolver);
   return table.Put(resolver, priority);
}

status_t RemoveHostNameResolver(const IHostNameResolverRef & resolver)
{
   return GetResolverTable().Remove(resolver);
}

void ClearHostNameResolvers()
{
   GetResolverTable().Clear();
}

void SetHostNameCacheSettings(uint32 maxEntries, uint64 expiryMicros)
{
   HostNameCache & cache = GetHostNameCache();
   MutexGuard mg(cache._mutex);
   cache._maxEntries   = (expiryMicros != 0) ? maxEntries : 0;
   cache._expiryMicros = expiryMicros;
   cache.TrimToMaximum();
}

void SetLocalHostIPOverride(const IPAddress & address) {_localHostIPOverride = address;}
IPAddress GetLocalHostIPOverride() {return _localHostIPOverride;}

IPAddress GetPeerIPAddress(const ConstSocketRef & sock, bool expandLocalhost, uint16 * optRetPort)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return invalidAddress;

   struct sockaddr_storage ss;
   socklen_t len = sizeof(ss);
   memset(&ss, 0, sizeof(ss));
   if ((getpeername(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) != 0) || (ss.ss_family != AF_INET6)) return invalidAddress;

   IPAddress ip;
   uint16 port = 0;
   if (!ConvertFromSocketAddress(ss, ip, &port)) return invalidAddress;
   if (optRetPort) *optRetPort = port;
   return expandLocalhost ? SubstituteLoopbackAddress(ip) : ip;
}

void SetHostOwnIPAddressIfUnset(const IPAddress & address)
{
   // A loopback address is no answer to "what is this host's address": taking
   // one here would make the loopback expansion trade ::1 for 127.0.0.1.
   if ((!address.IsValid()) || (address.IsStandardLoopbackDeviceAddress())) return;

   HostOwnAddress & own = GetHostOwnAddress();
   MutexGuard mg(own._mutex);
   if (!own._address.IsValid()) own._address = address;
}

} // namespace tessel
