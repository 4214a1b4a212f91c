#include "vexa/support/ModuleAddressDiscovery.h"

#include <ctype.h>
#include <stdlib.h>

#include <mutex>

#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/NetworkInterfaceInfo.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "vexa/repdb/DiscoveryServerSession.h"

using namespace tessel;

namespace vexa {

static const uint64 MODULE_PING_INTERVAL_MICROS = 100000;
static const uint32 MODULE_PONG_BUFFER_BYTES    = 4096;
static const uint64 INTERFACE_CACHE_MICROS      = 10000000;

// The modules' own first word of their multicast-DNS host names.
static const char * const MODULE_HOST_NAME_PREFIX = "kalvex";

String IPAddressAndPortKey::ToString(bool includePortKey) const
{
   const String ip = _ip.ToString(false);
   if ((!includePortKey)||(_portKey == 0)) return ip;
   return String("[%1]:%2").Arg(ip).Arg(_portKey, "%u");
}

static IPAddress ParseAddress(const String & text, bool allowLookup)
{
   if (allowLookup) return GetHostByName(text.Cstr(), false, true);
   IPAddress ip;
   return (ip.SetFromString(text).IsOK()) ? ip : IPAddress();
}

void IPAddressAndPortKey::SetFromString(const String & text, uint32 defaultPortKey, bool allowLookup)
{
   String addressText = text;
   uint32 portKey = defaultPortKey;

   const int32 closing = text.IndexOf(']');
   if ((text.StartsWith('['))&&(closing > 0))
   {
      addressText = text.Substring(1, closing);
      const int32 colon = text.IndexOf(':', closing);
      if ((colon >= 0)&&(isdigit((unsigned char) text[colon + 1]))) portKey = (uint32) strtoul(text.Cstr() + colon + 1, nullptr, 10);
   }
   else
   {
      const int32 colon = text.IndexOf(':');
      if ((colon >= 0)&&(text.LastIndexOf(':') == colon)&&(isdigit((unsigned char) text[colon + 1])))
      {
         addressText = text.Substring(0, colon);
         portKey = (uint32) strtoul(text.Cstr() + colon + 1, nullptr, 10);
      }
   }
   _ip = ParseAddress(addressText, allowLookup);
   _portKey = portKey;
}

Hashtable<IPAddressAndPortKey, MessageRef> DiscoverModuleIPAddresses(const String & systemName, const String & moduleName, uint32 moduleType, uint32 maxResults, uint64 timeoutMicros)
{
   Hashtable<IPAddressAndPortKey, MessageRef> results;

   MessageRef ping = GetMessageFromPool(DISCOVERY_PING_WHAT);
   if ((ping.GetObjectPointer() == nullptr)
     ||((moduleType != 0)&&(ping.GetObjectPointer()->AddInt32("mltype", (int32) moduleType).IsError()))
     ||((systemName.HasChars())&&(ping.GetObjectPointer()->AddString("systemname", systemName).IsError()))
     ||((moduleName.HasChars())&&(ping.GetObjectPointer()->AddString("mlname", moduleName).IsError()))) return results;

   ByteBufferRef pingBuf = GetByteBufferFromPool(ping.GetObjectPointer()->FlattenedSize());
   ByteBufferRef recvBuf = GetByteBufferFromPool(MODULE_PONG_BUFFER_BYTES);
   if ((pingBuf.GetObjectPointer() == nullptr)||(recvBuf.GetObjectPointer() == nullptr)) return results;
   ping.GetObjectPointer()->Flatten(pingBuf.GetObjectPointer()->GetBuffer());

   Queue<IPAddressAndPort> destinations;
   if ((GetDiscoveryMulticastAddresses(destinations).IsError())||(destinations.IsEmpty())) return results;

   Queue<ConstSocketRef> sockets;
   Queue<IPAddressAndPort> socketDestinations;
   for (uint32 i = 0; i < destinations.GetNumItems(); i++)
   {
      const IPAddressAndPort & dest = destinations[i];
      const ConstSocketRef sock = CreateUDPSocket();
      if ((sock.GetObjectPointer() == nullptr)||(BindUDPSocket(sock, 0).IsError())||(SetSocketBlockingEnabled(sock, false).IsError()))
      {
         LogTime(TESSEL_LOG_ERROR, "DiscoverModuleIPAddress: Couldn't set up socket for multicast group [%s]\n", dest.GetIPAddress().ToString().Cstr());
         continue;
      }
      if (AddSocketToMulticastGroup(sock, dest.GetIPAddress()).IsError())
      {
         LogTime(TESSEL_LOG_ERROR, "DiscoverModuleIPAddress: Couldn't add socket to multicast group [%s]\n", dest.GetIPAddress().ToString().Cstr());
         continue;
      }
      if ((sockets.AddTail(sock) == nullptr)||(socketDestinations.AddTail(dest) == nullptr)) return results;
   }
   if (sockets.IsEmpty()) return results;

   StringMatcher systemPattern, modulePattern;
   if ((systemPattern.SetPattern(systemName.HasChars() ? systemName : String("*"), true).IsError())
     ||(modulePattern.SetPattern(moduleName.HasChars() ? moduleName : String("*"), true).IsError())) return results;

   const uint64 start = GetRunTime64();
   const uint64 deadline = (timeoutMicros == TIME_FOREVER) ? TIME_FOREVER : start + timeoutMicros;
   uint64 nextPingTime = 0;
   const uint32 pingSize = pingBuf.GetObjectPointer()->GetNumBytes();
   uint8 * buf = recvBuf.GetObjectPointer()->GetBuffer();

   bool done = false;
   while((!done)&&(GetRunTime64() < deadline))
   {
      const uint64 now = GetRunTime64();
      if (now >= nextPingTime)
      {
         for (uint32 i = 0; i < sockets.GetNumItems(); i++)
         {
            const IPAddressAndPort & dest = socketDestinations[i];
            if (SendDataUDP(sockets[i], pingBuf.GetObjectPointer()->GetBuffer(), pingSize, false, dest.GetIPAddress(), dest.GetPort()) != (int32) pingSize)
               LogTime(TESSEL_LOG_ERROR, "DiscoverModuleIPAddress:  Error sending discovery ping to [%s]\n", dest.ToString().Cstr());
         }
         nextPingTime = now + MODULE_PING_INTERVAL_MICROS;
      }

      SocketMultiplexer sm;
      for (uint32 i = 0; i < sockets.GetNumItems(); i++) (void) sm.AddReadSocket(GetFileDescriptorOf(sockets[i]));
      if (sm.WaitForEvents((nextPingTime < deadline) ? nextPingTime : deadline) < 0)
      {
         LogTime(TESSEL_LOG_ERROR, "DiscoverModuleIPAddress:  WaitForEvents() failed!\n");
         break;
      }

      for (uint32 i = 0; (i < sockets.GetNumItems())&&(!done); i++)
      {
         if (!sm.IsReadReady(GetFileDescriptorOf(sockets[i]))) continue;
         IPAddress fromIP;
         const int32 numRead = ReceiveDataUDP(sockets[i], buf, MODULE_PONG_BUFFER_BYTES, false, &fromIP);
         if (numRead <= 0) continue;

         MessageRef pong = GetMessageFromPool();
         if ((pong.GetObjectPointer() == nullptr)||(pong.GetObjectPointer()->Unflatten(buf, (uint32) numRead).IsError())) continue;
         const Message & m = *pong.GetObjectPointer();

         String replySystem, replyModule;
         (void) m.FindString("systemname", 0, replySystem);
         (void) m.FindString("mlname", 0, replyModule);
         if ((!systemPattern.Match(replySystem.Cstr()))||(!modulePattern.Match(replyModule.Cstr()))) continue;
         if (moduleType != 0)
         {
            int32 replyType = 0;
            (void) m.FindInt32("mltype", 0, replyType);
            if ((uint32) replyType != moduleType) continue;
         }

         int32 portKey = 0;
         (void) m.FindInt32("portkey", 0, portKey);
         (void) results.Put(IPAddressAndPortKey(fromIP, (uint32) portKey), pong);
         if ((maxResults > 0)&&(results.GetNumItems() >= maxResults)) done = true;
      }
   }
   return results;
}

IPAddressAndPortKey DiscoverModuleIPAddress(const String & systemName, const String & moduleName, uint32 moduleType, uint64 timeoutMicros, MessageRef * optRetPong)
{
   const Hashtable<IPAddressAndPortKey, MessageRef> found = DiscoverModuleIPAddresses(systemName, moduleName, moduleType, 1, timeoutMicros);
   HashtableIterator<IPAddressAndPortKey, MessageRef> it(found);
   if (!it.HasData()) return IPAddressAndPortKey();
   if (optRetPong) *optRetPong = it.GetValue();
   return it.GetKey();
}

String GetPrettyIPAddressString(const IPAddress & address)
{
   static std::mutex lock;
   static Queue<NetworkInterfaceInfo> interfaces;
   static uint64 lastRefresh = 0;

   std::lock_guard<std::mutex> guard(lock);
   String text = address.ToString(true);
   const int32 at = text.IndexOf('@');
   if (at < 0) return text;
   const uint32 index = (uint32) strtoul(text.Cstr() + at + 1, nullptr, 10);
   if (index == 0) return text;

   const uint64 now = GetRunTime64();
   if (now - lastRefresh >= INTERFACE_CACHE_MICROS)
   {
      interfaces.Clear();
      (void) GetNetworkInterfaceInfos(interfaces);
      lastRefresh = now;
   }
   for (int32 i = (int32) interfaces.GetNumItems() - 1; i >= 0; i--)
   {
      const NetworkInterfaceInfo & nii = interfaces[i];
      if ((nii.GetLocalAddress().GetInterfaceIndex() == index)&&(nii.GetName().HasChars())) return text.Substring(0, at) + "%" + nii.GetName();
   }
   return text;
}

const char * GetModuleModelWord(uint32 moduleType)
{
   static const struct {uint32 type; const char * word;} words[] = {
      {0x701, "kcu"}, {0x901, "ktl"}, {0xA01, "kax"}, {0x6, "kgp"}, {0x20202, "kin-24"}, {0x30202, "kio-16-8"},
      {0x30302, "kio-8-16"}, {0x30303, "kout-24"}, {0x40404, "kmio-24"}, {0x50505, "kdig-24"},
      {0x1000801, "kmx-2"}, {0x2000801, "kmx-4"}, {0x3000801, "kmx-6"}, {0x4000801, "kmx-8"},
   };
   for (const auto & w : words) if (w.type == moduleType) return w.word;
   return "unknown";
}

String GetModuleMulticastDNSHostName(uint32 serialNumber, uint32 moduleType)
{
   String ret = String("%1-%2-").Arg(MODULE_HOST_NAME_PREFIX).Arg(GetModuleModelWord(moduleType));
   if (serialNumber != 0) ret += String("%1").Arg(serialNumber, "%08u");
   return ret + ".local.";
}

} // namespace vexa
