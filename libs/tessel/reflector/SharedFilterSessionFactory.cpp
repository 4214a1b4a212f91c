#include <errno.h>
#include <string.h>

#include "tessel/reflector/SharedFilterSessionFactory.h"
#include "tessel/util/NetworkInterfaceInfo.h"

namespace tessel {

static const uint32 RECORD_SIZE = 24;

// IPv4 addresses come in the plain and the mapped form (::ffff:a.b.c.d);
// both compare as the plain one. The interface index never matters.
static bool SameAddress(const IPAddress & a, const IPAddress & b)
{
   const IPAddress pa = a.IsIPv4() ? IPAddress(a.GetLowBits() & 0xFFFFFFFFULL) : IPAddress(a.GetLowBits(), a.GetHighBits());
   const IPAddress pb = b.IsIPv4() ? IPAddress(b.GetLowBits() & 0xFFFFFFFFULL) : IPAddress(b.GetLowBits(), b.GetHighBits());
   return pa == pb;
}

SharedFilterSessionFactory :: SharedFilterSessionFactory(const ReflectSessionFactoryRef & slave, const String & sharedMemName, bool isGrantList, bool defaultPass)
   : ProxySessionFactory(slave)
   , _sharedMemName(sharedMemName)
   , _isGrantList(isGrantList)
   , _defaultPass(defaultPass)
{
   // empty
}

SharedFilterSessionFactory :: ~SharedFilterSessionFactory()
{
   _sharedMemory.UnsetArea();
}

AbstractReflectSessionRef SharedFilterSessionFactory :: CreateSession(const String & clientAddress, const IPAddressAndPort & factoryInfo)
{
   const ReflectSessionFactoryRef & slave = GetSlaveFactory();
   if (!slave) return AbstractReflectSessionRef();

   const IPAddress ip = factoryInfo.GetIPAddress().IsStandardLoopbackDeviceAddress() ? loopbackAddressIPv6 : Inet_AtoN(clientAddress.Cstr());
   return IsAccessAllowedForIP(ip) ? slave->CreateSession(clientAddress, factoryInfo) : AbstractReflectSessionRef();
}

bool SharedFilterSessionFactory :: IsAccessAllowedForIP(const IPAddress & ip) const
{
   if (ip == invalidAddress) return _defaultPass;

   if (_sharedMemory.GetAreaByteCount() == 0)
   {
      const status_t ret = _sharedMemory.SetArea(_sharedMemName.Cstr(), 0, false);
      if (ret.IsError()) return (ret == status_t(strerror(ENOENT))) ? _defaultPass : false;   // fail closed once the area exists
   }
   if (_sharedMemory.LockArea(true).IsError()) return false;

   bool answer = _defaultPass;
   const uint8 * area = _sharedMemory.GetAreaAddress();
   const uint32 areaSize = _sharedMemory.GetAreaByteCount();
   bool hasList = false;
   for (uint32 i = 0; i < areaSize; i++) if (area[i] != 0) {hasList = true; break;}

   if (hasList)
   {
      answer = !_isGrantList;
      bool interfacesListed = false;
      Queue<NetworkInterfaceInfo> infos;
      for (uint32 off = 0; off + RECORD_SIZE <= areaSize; off += RECORD_SIZE)
      {
         uint64 low, high;
         memcpy(&low,  area + off,     sizeof(low));
         memcpy(&high, area + off + 8, sizeof(high));
         const IPAddress rec(low, high);
         if (SameAddress(rec, ip)) {answer = _isGrantList; break;}

         if (rec.IsStandardLoopbackDeviceAddress())
         {
            if (!interfacesListed)
            {
               interfacesListed = true;
               (void) GetNetworkInterfaceInfos(infos, GNIIFlags::FromWord(127));
            }
            bool local = false;
            for (uint32 j = 0; j < infos.GetNumItems(); j++)
            {
               if (SameAddress(infos[j].GetLocalAddress(), ip)) {local = true; break;}
            }
            if (local) {answer = _isGrantList; break;}
         }
      }
   }
   _sharedMemory.UnlockArea();
   return answer;
}

} // namespace tessel
