#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/Mutex.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/NetworkInterfaceInfo.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"

namespace vexa {

using namespace tessel;

bool _multicastInterfacesChecked = false;

namespace {

Queue<StringMatcher> _exclusions;
Queue<StringMatcher> _inclusions;
Hashtable<int32, bool> _loopbackIndices;

Mutex & GetChosenLock()
{
   static Mutex _lock;
   return _lock;
}

Queue<int32> & GetChosen()
{
   static Queue<int32> _chosen;
   return _chosen;
}

// The test group joined on every candidate interface: ff12::bead:cede:deed:feed.
const IPAddress _testGroup(0xBEADCEDEDEEDFEEDULL, 0xFF12000000000000ULL);

// The port the test datagram goes to: 17064 on the per-system bank.
constexpr uint16 TEST_DATAGRAM_BASE_PORT = 17064;

int32 IndexOf(const IPAddress & a)
{
   return a.IsInterfaceIndexValid() ? (int32) a.GetInterfaceIndex() : 0;
}

bool IsLinkLocal(const IPAddress & a) {return (a.GetHighBits() >> 48) == 0xFE80;}

IPAddress WithScope(const IPAddress & base, uint16 topBits, uint32 interfaceIndex)
{
   return IPAddress(base.GetLowBits(), (base.GetHighBits() & 0x0000FFFFFFFFFFFFULL) | (((uint64) topBits) << 48), interfaceIndex);
}

bool MatchesAny(const Queue<StringMatcher> & patterns, const String & name)
{
   for (uint32 i = 0; i < patterns.GetNumItems(); i++) if (patterns[i].Match(name.Cstr())) return true;
   return false;
}

bool IsInterfaceExcluded(const String & name)
{
   if (MatchesAny(_exclusions, name)) return true;
   if ((name.Length() >= 4)&&(name.StartsWith("utun"))) return true;
   return (_inclusions.HasItems())&&(MatchesAny(_inclusions, name) == false);
}

GNIIFlags GetLoopbackFlags() {return GNIIFlags(GNII_INCLUDE_IPV6, GNII_INCLUDE_LOOPBACK, GNII_INCLUDE_ENABLED);}
GNIIFlags GetAllFlags()      {return GNIIFlags(GNII_INCLUDE_IPV6, GNII_INCLUDE_LOOPBACK, GNII_INCLUDE_NONLOOPBACK, GNII_INCLUDE_ENABLED);}

// Tries every interface of (flags) once: drops the excluded ones and those on
// which the test group cannot be joined or sent to. The survivors' indices
// are appended to (result).
void CheckInterfaces(GNIIFlags flags, const ByteBuffer & datagram, bool printErrors, bool verbose, Queue<int32> & result)
{
   Queue<NetworkInterfaceInfo> ifs;
   if (GetNetworkInterfaceInfos(ifs, flags).IsError()) return;

   ConstSocketRef sock = CreateUDPSocket();
   if ((sock.GetObjectPointer())&&(BindUDPSocket(sock, 0, nullptr, invalidAddress, true).IsOK()))
   {
      const uint16 testPort = GetPerSystemPort(TEST_DATAGRAM_BASE_PORT, GetLocalPortKey());
      for (int32 i = (int32) ifs.GetNumItems() - 1; i >= 0; i--)
      {
         const NetworkInterfaceInfo & nii = ifs[i];
         if (IsInterfaceExcluded(nii.GetName()))
         {
            LogTime(TESSEL_LOG_DEBUG, "FindAppropriateInterfaceIndices:  Excluding interface [%s]\n", nii.GetName().Cstr());
            (void) ifs.RemoveItemAt((uint32) i);
            continue;
         }

         const IPAddress & addr = nii.GetLocalAddress();
         if ((IsLinkLocal(addr))&&(nii.GetName().StartsWith('e'))&&(nii.GetName().EndsWith('0'))) SetLocalPrimaryMAC(addr.GetLowBits() & 0xFFFFFFFFFFFFULL);

         IPAddress group = _testGroup;
         group.SetInterfaceIndex((uint32) IndexOf(addr));
         const status_t joined = AddSocketToMulticastGroup(sock, group);
         if (joined.IsError())
         {
            if (printErrors) printf("AddSocketToMulticastGroup(%s) failed on Network interface [%s] (errno=%i/%s).\n", Inet_NtoA(group).Cstr(), nii.ToString().Cstr(), errno, joined.GetDescription());
            (void) ifs.RemoveItemAt((uint32) i);
            continue;
         }

         const status_t left = RemoveSocketFromMulticastGroup(sock, group);
         if (left.IsError()) printf("RemoveSocketFromMulticastGroup() failed on Network interface [%s] (errno=%i/%s)\n", nii.ToString().Cstr(), errno, left.GetDescription());

         if (SendDataUDP(sock, datagram.GetBuffer(), datagram.GetNumBytes(), true, group, testPort) < (int32) datagram.GetNumBytes())
         {
            if (printErrors) printf("SendDataUDP(%s) failed on Network interface [%s] (errno=%i/%s).\n", Inet_NtoA(group).Cstr(), nii.ToString().Cstr(), errno, strerror(errno));
            (void) ifs.RemoveItemAt((uint32) i);
         }
      }
   }

   ifs.Sort([](const NetworkInterfaceInfo & a, const NetworkInterfaceInfo & b) -> int {
      const bool a4 = a.GetLocalAddress().IsIPv4(), b4 = b.GetLocalAddress().IsIPv4();
      if (a4 != b4) return a4 ? 1 : -1;
      return strcmp(a.GetName().Cstr(), b.GetName().Cstr());
   });

   for (uint32 i = 0; i < ifs.GetNumItems(); i++)
   {
      const int32 idx = IndexOf(ifs[i].GetLocalAddress());
      if ((idx > 0)&&(result.Contains(idx) == false)&&(result.AddTail(idx) != nullptr)&&(verbose)) LogTime(TESSEL_LOG_INFO, "LAN Multicast enabled on interface adapter [%s]\n", ifs[i].ToString().Cstr());
   }
}

// One search pass; (deadline) is a monotonic time, TIME_FOREVER for none.
void FindAppropriateInterfaceIndicesAux(GNIIFlags flags, uint64 deadline, bool printErrors, bool verbose, Queue<int32> & result)
{
   _loopbackIndices.Clear();
   Queue<NetworkInterfaceInfo> loopbacks;
   if (GetNetworkInterfaceInfos(loopbacks, GetLoopbackFlags()).IsOK()) for (uint32 i = 0; i < loopbacks.GetNumItems(); i++) (void) _loopbackIndices.Put(IndexOf(loopbacks[i].GetLocalAddress()), true);

   const Message empty;
   ByteBufferRef datagram = GetByteBufferFromPool(empty.FlattenedSize());
   if (datagram.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return;}
   empty.Flatten(datagram->GetBuffer());

   while(true)
   {
      CheckInterfaces(flags, *datagram, printErrors, verbose, result);
      if (result.HasItems()) return;

      const uint64 now = GetRunTime64();
      if (now >= deadline)
      {
         if (verbose)
         {
            LogTime(TESSEL_LOG_CRITICALERROR, "Could not find a usable LAN multicast interface!\n");
            LogTime(TESSEL_LOG_CRITICALERROR, "Detected LAN interfaces were:\n");
            Queue<NetworkInterfaceInfo> ifs;
            if (GetNetworkInterfaceInfos(ifs, flags).IsOK()) for (uint32 i = 0; i < ifs.GetNumItems(); i++) LogTime(TESSEL_LOG_CRITICALERROR, "%s\n", ifs[i].ToString().Cstr());
         }
         return;
      }
      const uint64 left = deadline - now;
      (void) Snooze64((left < 250000) ? left : 250000);
   }
}

status_t AddPattern(Queue<StringMatcher> & list, const String & pattern)
{
   StringMatcher sm;
   TRETURN_ON_ERROR(sm.SetPattern(pattern, true));
   return (list.AddTail(sm) != nullptr) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

} // anonymous namespace

status_t AddMulticastInterfaceExclusionPattern(const String & pattern) {return AddPattern(_exclusions, pattern);}
status_t AddMulticastInterfaceInclusionPattern(const String & pattern) {return AddPattern(_inclusions, pattern);}

void AddDebugFileInterfacePattern(const char * debugFlagName, const char * verb, bool toInclusionList)
{
   String contents;
   if (IsDebugFlagEnabled(debugFlagName, contents) == false) return;

   StringTokenizer tok(contents.Cstr());
   const char * t;
   while((t = tok.GetNextToken()) != nullptr)
   {
      const String pattern = String(t).Trim();
      if (pattern.IsEmpty()) continue;
      LogTime(TESSEL_LOG_INFO, "%s interfaces matching [%s], as specified in debug file [%s]\n", verb, pattern.Cstr(), debugFlagName);
      (void) AddPattern(toInclusionList ? _inclusions : _exclusions, pattern);
   }
}

void FindAppropriateMulticastInterfaceIndices(const Message & args, bool force, bool verbose)
{
   if ((_multicastInterfacesChecked)&&(force == false)) return;
   _multicastInterfacesChecked = true;

   uint64 deadline = GetRunTime64();
   String wait;
   if (args.FindString("waitfornetwork", 0, wait).IsOK())
   {
      deadline = ((wait.Cstr()[0] >= '0')&&(wait.Cstr()[0] <= '9')) ? (deadline + (Atoull(wait.Cstr()) * 1000000)) : TIME_FOREVER;
   }
   const bool printErrors = (args.GetMessageField("printnetworkinterfaces", B_ANY_TYPE) != nullptr);

   Queue<int32> result;
   FindAppropriateInterfaceIndicesAux(GetAllFlags(), deadline, printErrors, verbose, result);
   if (result.IsEmpty()) FindAppropriateInterfaceIndicesAux(GetLoopbackFlags(), deadline, printErrors, verbose, result);

   MutexGuard g(GetChosenLock());
   GetChosen().SwapContents(result);
}

bool HasAppropriateMulticastInterfaceIndices() {return GetChosen().HasItems();}

Queue<int32> GetMulticastInterfaceIndices()
{
   MutexGuard g(GetChosenLock());
   return GetChosen();
}

bool IsLoopbackInterfaceIndex(int index) {return _loopbackIndices.ContainsKey((int32) index);}

status_t MakeIPv6MulticastAddresses(const IPAddress & base, Queue<IPAddress> & out)
{
   MutexGuard g(GetChosenLock());
   const Queue<int32> & chosen = GetChosen();
   if (chosen.IsEmpty()) return (out.AddTail(WithScope(base, 0xFF11, 0)) != nullptr) ? B_NO_ERROR : B_OUT_OF_MEMORY;

   if (out.EnsureSize(out.GetNumItems() + chosen.GetNumItems()).IsError()) return B_ERROR;
   for (uint32 i = 0; i < chosen.GetNumItems(); i++) (void) out.AddTail(WithScope(base, 0xFF12, (uint32) chosen[i]));
   return B_NO_ERROR;
}

status_t GetMulticastAddressesForSystem(uint16 basePort, const String & systemName, uint32 portKey, Queue<IPAddressAndPort> & out)
{
   static const ConditionalFeature _sharedGroupAddress(10389, true, ~((uint64)0));
   static const bool _printAddresses = IsDebugFlagEnabled("print_repdb_multicast_addresses");

   // "0000:0000:0001::" plus the name's hash: each system has its own group.
   uint64 low = CalculateHashCode64(systemName.Cstr(), systemName.Length(), 0) + 8360446;
   if (_sharedGroupAddress.IsEnabled() == false) low += (uint64) (int64) (int32) (uint32) ((basePort * 32767u) - 557039000u);
   const IPAddress base(low, 0x0000000000010000ULL);

   const uint16 port = GetPerSystemPort(basePort, portKey);

   Queue<IPAddress> groups;
   if ((MakeIPv6MulticastAddresses(base, groups).IsError())||(out.EnsureSize(out.GetNumItems() + groups.GetNumItems()).IsError())) return B_ERROR;

   for (uint32 i = 0; i < groups.GetNumItems(); i++)
   {
      const IPAddressAndPort iap(groups[i], port);
      (void) out.AddTail(iap);
      if (_printAddresses) printf("GetMulticastAddressesForSystem(basePort=%u systemName=[%s] portKey=%s fb10389=%i):  i=%u/%u, multicast IP is [%s]\n", basePort, systemName.Cstr(), PortKeyToString(portKey).Cstr(), _sharedGroupAddress.IsEnabled() ? 1 : 0, i, groups.GetNumItems(), iap.ToString().Cstr());
   }
   return B_NO_ERROR;
}

void PrintNetworkInterfacesInfo()
{
   Queue<NetworkInterfaceInfo> ifs;
   if (GetNetworkInterfaceInfos(ifs, GNIIFlags::FromWord(0xFF)).IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "GetNetworkInterfaceInfos failed!  Can not enumerate network interfaces.\n");
   }
   else
   {
      LogTime(TESSEL_LOG_INFO, "Network interfaces are as follows:\n");
      for (uint32 i = 0; i < ifs.GetNumItems(); i++) LogTime(TESSEL_LOG_INFO, "  #%lu: %s\n", (unsigned long) i, ifs[i].ToString().Cstr());
   }

   String indices;
   {
      MutexGuard g(GetChosenLock());
      for (uint32 i = 0; i < GetChosen().GetNumItems(); i++) indices = indices.AppendWord(String("%1").Arg(GetChosen()[i]), ",");
   }
   LogTime(TESSEL_LOG_INFO, "Interfaces suitable for LAN multicast: [%s]\n", indices.Cstr());
}

} // namespace vexa
