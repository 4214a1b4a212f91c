#include "vexa/repdb/DiscoveryServerSession.h"

#include <stdio.h>

#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/util/ReleaseVersion.h"

using namespace tessel;

namespace vexa {

static bool IsDiscoveryDebugEnabled()
{
   static const bool ret = IsDebugFlagEnabled("debug_discovery");
   return ret;
}

status_t GetDiscoveryMulticastAddresses(Queue<IPAddressAndPort> & out)
{
   IPAddress base;
   if (base.SetFromString("::bead:cede:deed:feed").IsError()) return B_ERROR;

   Queue<IPAddress> groups;
   if ((MakeIPv6MulticastAddresses(base, groups).IsError())||(out.EnsureSize(out.GetNumItems() + groups.GetNumItems()).IsError())) return B_ERROR;
   for (uint32 i = 0; i < groups.GetNumItems(); i++) if (out.AddTail(IPAddressAndPort(groups[i], DISCOVERY_PORT)) == nullptr) return B_ERROR;
   return B_NO_ERROR;
}

void DiscoveryWatchNetworkInterfacesSession::NetworkInterfacesChanged(const Hashtable<String, Void> & interfaceNames)
{
   WatchNetworkInterfacesSession::NetworkInterfacesChanged(interfaceNames);
   if (_responder) _responder->NetworkInterfacesChanged(interfaceNames);
}

void DiscoveryWatchNetworkInterfacesSession::EndSession()
{
   _responder = nullptr;
   WatchNetworkInterfacesSession::EndSession();
}

DiscoveryServerSession::DiscoveryServerSession(uint32 typeCode, bool watchInterfaces, IDiscoveryServerMaster * master)
   : _typeCode(typeCode)
   , _watchInterfaces(watchInterfaces)
   , _master(master)
   , _addressFilter(ReflectSessionFactoryRef(), GetAllowedIPsSharedMemoryKey(), true, true)
{
   // empty
}

DiscoveryServerSession::~DiscoveryServerSession()
{
   // empty
}

status_t DiscoveryServerSession::AttachedToServer()
{
   if (_watchInterfaces)
   {
      _watcher.SetRef(new (std::nothrow) DiscoveryWatchNetworkInterfacesSession(this));
      if (_watcher.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return B_ERROR;}
      if (AddNewSession(_watcher).IsError())
      {
         LogTime(TESSEL_LOG_ERROR, "DiscoveryServerSession:  Error adding interfaces-change-notifier session!\n");
         _watcher.Reset();
      }
   }

   _receiveBuffer = GetByteBufferFromPool(DISCOVERY_MAX_DATAGRAM_BYTES);
   if (_receiveBuffer.GetObjectPointer() == nullptr) return B_ERROR;

   return AbstractReflectSession::AttachedToServer();
}

void DiscoveryServerSession::AboutToDetachFromServer()
{
   if (_watcher.GetObjectPointer())
   {
      _watcher.GetObjectPointer()->EndSession();
      _watcher.Reset();
   }
   AbstractReflectSession::AboutToDetachFromServer();
}

bool DiscoveryServerSession::DoCriteriaMatch(const Message & ping) const
{
   const String versionText = GetLocalKalvexReleaseVersionString() ? GetLocalKalvexReleaseVersionString() : "";
   const struct {const char * name; String local;} stringCriteria[] = {
      {"hn", GetLocalHostName()}, {"systemname", GetLocalSystemName()}, {"mlname", GetLocalModuleName()},
      {"systemos", GetOSName("???")}, {"version", versionText},
   };
   for (const auto & c : stringCriteria)
   {
      const uint32 numValues = ping.GetNumValuesInName(c.name, B_STRING_TYPE);
      if (numValues == 0) continue;   // absent, or not a string field: no restriction
      bool matched = false;
      for (uint32 i = 0; (i < numValues)&&(!matched); i++)
      {
         const String * pattern = nullptr;
         if (ping.FindString(c.name, i, &pattern).IsError()) continue;
         StringMatcher sm;
         matched = ((sm.SetPattern(*pattern, true).IsOK())&&(sm.Match(c.local.Cstr())));
      }
      if (!matched) return false;
   }

   const struct {const char * name; uint32 local;} intCriteria[] = {
      {"mltype", GetLocalModuleType()}, {"mlmode", GetLocalModuleMode()}, {"systype", GetLocalSystemType()},
      {"portkey", GetLocalPortKey()}, {"sernum", GetLocalSerialNumber()}, {"dtype", _typeCode},
   };
   for (const auto & c : intCriteria)
   {
      const uint32 numValues = ping.GetNumValuesInName(c.name, B_INT32_TYPE);
      if (numValues == 0) continue;
      bool matched = false;
      for (uint32 i = 0; (i < numValues)&&(!matched); i++)
      {
         int32 v;
         matched = ((ping.FindInt32(c.name, i, v).IsOK())&&((uint32) v == c.local));
      }
      if (!matched) return false;
   }
   return true;
}

MessageRef DiscoveryServerSession::GetBroadcastPongMessageFor(const MessageRef & ping, const IPAddress & source) const
{
   const bool isPrivate = (GetLocalSharedMemoryKey().HasChars())&&(!_addressFilter.IsAccessAllowedForIP(source));

   MessageRef pong = GetMessageFromPool(DISCOVERY_PONG_WHAT);
   if (pong.GetObjectPointer() == nullptr) return MessageRef();

   const char * version = GetLocalKalvexReleaseVersionString();
   Message & m = *pong.GetObjectPointer();
   if ((m.AddString("hn", GetLocalHostName()).IsError())
     ||(m.AddString("systemname", GetLocalSystemName()).IsError())
     ||(m.AddString("mlname", GetLocalModuleName()).IsError())
     ||(m.AddString("systemos", GetOSName("???")).IsError())
     ||(m.AddString("version", version ? version : "").IsError())
     ||(m.AddInt32("mltype", (int32) GetLocalModuleType()).IsError())
     ||(m.AddInt32("mlmode", (int32) GetLocalModuleMode()).IsError())
     ||(m.AddInt32("systype", (int32) GetLocalSystemType()).IsError())
     ||(m.AddInt32("portkey", (int32) GetLocalPortKey()).IsError())
     ||(m.AddInt32("sernum", (int32) GetLocalSerialNumber()).IsError())
     ||(m.AddInt32("dtype", (int32) _typeCode).IsError())
     ||(m.AddBool("private", isPrivate).IsError())) return MessageRef();

   return _master ? _master->GetBroadcastPongMessage(ping, pong) : pong;
}

void DiscoveryServerSession::HandlePing(const MessageRef & ping, const IPAddressAndPort & source)
{
   if (!DoCriteriaMatch(*ping.GetObjectPointer())) return;

   MessageRef pong = GetBroadcastPongMessageFor(ping, source.GetIPAddress());
   if (pong.GetObjectPointer() == nullptr) return;

   (void) ping.GetObjectPointer()->CopyName("tag", *pong.GetObjectPointer());   // absent: nothing copied
   ScheduleSendPong(pong, source);
}

void DiscoveryServerSession::ScheduleSendPong(const MessageRef & pong, const IPAddressAndPort & destination)
{
   const uint64 delay = _master ? _master->CalculateDiscoveryResponseDelayMicroseconds() : 0;
   if (IsDiscoveryDebugEnabled())
   {
      printf("Enqueueing Discovery PONG Message for %s (delay=%llu)\n", destination.ToString().Cstr(), (unsigned long long) delay);
      pong.GetObjectPointer()->PrintToStream();
   }

   if (delay == 0)
   {
      (void) _sendQueue.AddTail(UDPReply(0, destination, pong));
      return;
   }

   const UDPReply reply(GetRunTime64() + delay, destination, pong);
   uint32 index = _delayedQueue.GetNumItems();
   while((index > 0)&&(_delayedQueue[index - 1]._sendTime > reply._sendTime)) index--;
   if (_delayedQueue.InsertItemAt(index, reply).IsOK()) InvalidatePulseTime();
}

int32 DiscoveryServerSession::DoInput(AbstractGatewayMessageReceiver &, uint32 maxBytes)
{
   const ConstSocketRef & sock = GetSessionReadSelectSocket();
   if (sock.GetObjectPointer() == nullptr) return -1;
   if (_receiveBuffer.GetObjectPointer() == nullptr) return 0;

   uint8 * buf = _receiveBuffer.GetObjectPointer()->GetBuffer();
   const uint32 bufSize = _receiveBuffer.GetObjectPointer()->GetNumBytes();
   uint32 total = 0;
   while(total < maxBytes)
   {
      IPAddress fromIP;
      uint16 fromPort = 0;
      const int32 numRead = ReceiveDataUDP(sock, buf, bufSize, false, &fromIP, &fromPort);
      if (numRead <= 0) break;
      total += (uint32) numRead;

      const IPAddressAndPort source(fromIP, fromPort);
      if (IsDiscoveryDebugEnabled()) printf("Received %i bytes of discovery query data from %s\n", (int) numRead, source.ToString().Cstr());

      MessageRef msg = GetMessageFromPool();
      if ((msg.GetObjectPointer())&&(msg.GetObjectPointer()->Unflatten(buf, (uint32) numRead).IsOK()))
      {
         if (IsDiscoveryDebugEnabled()) {printf("Query Message is: "); msg.GetObjectPointer()->PrintToStream();}
         if (msg.GetObjectPointer()->what == DISCOVERY_PING_WHAT) HandlePing(msg, source);
      }
   }
   return (int32) total;
}

int32 DiscoveryServerSession::DoOutput(uint32 maxBytes)
{
   const ConstSocketRef & sock = GetSessionWriteSelectSocket();
   if (sock.GetObjectPointer() == nullptr) return -1;

   uint32 total = 0;
   while((_sendQueue.HasItems())&&(total < maxBytes))
   {
      const UDPReply & reply = _sendQueue.Head();
      const uint32 size = reply._pong.GetObjectPointer()->FlattenedSize();
      ByteBufferRef flat = GetByteBufferFromPool(size);
      if (flat.GetObjectPointer())
      {
         reply._pong.GetObjectPointer()->Flatten(flat.GetObjectPointer()->GetBuffer());
         const int32 sent = SendDataUDP(sock, flat.GetObjectPointer()->GetBuffer(), size, false, reply._destination.GetIPAddress(), reply._destination.GetPort());
         if (sent > 0)
         {
            total += (uint32) sent;
            if (IsDiscoveryDebugEnabled()) printf("Sent %i/%i bytes of Discovery PONG data to %s\n", (int) sent, (int) size, reply._destination.ToString().Cstr());
         }
      }
      (void) _sendQueue.RemoveHead();   // a pong is never retried
   }
   return (int32) total;
}

ConstSocketRef DiscoveryServerSession::CreateDefaultSocket()
{
   ConstSocketRef sock = CreateUDPSocket();
   Queue<IPAddressAndPort> groups;
   if ((sock.GetObjectPointer() == nullptr)||(GetDiscoveryMulticastAddresses(groups).IsError())||(groups.IsEmpty())) return ConstSocketRef();
   if (BindUDPSocket(sock, groups[0].GetPort(), nullptr, invalidAddress, true).IsError()) return ConstSocketRef();
   if (SetSocketBlockingEnabled(sock, false).IsError()) return ConstSocketRef();

   bool joined = false;
   for (uint32 i = 0; i < groups.GetNumItems(); i++)
   {
      if (AddSocketToMulticastGroup(sock, groups[i].GetIPAddress()).IsOK()) joined = true;
      else LogTime(TESSEL_LOG_ERROR, "DiscoveryServerSession::CreateDefaultSocket:  Unable to add socket to multicast group [%s]!\n", groups[i].GetIPAddress().ToString().Cstr());
   }
   return joined ? sock : ConstSocketRef();
}

uint64 DiscoveryServerSession::GetPulseTime(const PulseArgs & args)
{
   const uint64 base = AbstractReflectSession::GetPulseTime(args);
   return ((_delayedQueue.HasItems())&&(_delayedQueue.Head()._sendTime < base)) ? _delayedQueue.Head()._sendTime : base;
}

void DiscoveryServerSession::Pulse(const PulseArgs & args)
{
   AbstractReflectSession::Pulse(args);
   while((_delayedQueue.HasItems())&&(_delayedQueue.Head()._sendTime <= args.GetCallbackTime()))
   {
      if (_sendQueue.AddTail(_delayedQueue.Head()) == nullptr) break;
      (void) _delayedQueue.RemoveHead();
   }
}

void DiscoveryServerSession::NetworkInterfacesChanged(const Hashtable<String, Void> &)
{
   if ((GetOwner() == nullptr)||(GetGateway().GetObjectPointer() == nullptr)) return;

   const ConstSocketRef sock = CreateDefaultSocket();
   if (sock.GetObjectPointer() == nullptr) return;
   const DataIORef dio = CreateDataIO(sock);
   if (dio.GetObjectPointer()) GetGateway().GetObjectPointer()->SetDataIO(dio);
}

} // namespace vexa
