#include <gtest/gtest.h>
#include <net/if.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tessel/dataio/SimulatedMulticastDataIO.h"
#include "tessel/message/MessageByteOrder.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/tests/ArchiveTestSupport.h"
#include "tessel/tests/TempFolder.h"
#include "tessel/util/String.h"
#include "vexa/tests/PrivateNetwork.h"

using namespace tessel;
using namespace tessel_test;

namespace {

const IPAddressAndPort GROUP(IPAddress(0x4d2, 0xff12000000000000ULL, 3), 47011);

IPAddressAndPort Member(uint64 low, uint16 port) {return IPAddressAndPort(IPAddress(low, 0xfe80000000000000ULL, 3), port);}

std::vector<uint8> ControlPacket(uint32 command)
{
   std::vector<uint8> ret(12);
   tessel_message_imp::WriteLittleEndianUint32(&ret[0], static_cast<uint32>(SMDIO_CONTROL_MAGIC));
   tessel_message_imp::WriteLittleEndianUint32(&ret[4], static_cast<uint32>(SMDIO_CONTROL_MAGIC >> 32));
   tessel_message_imp::WriteLittleEndianUint32(&ret[8], command);
   return ret;
}

void AppendEntry(std::vector<uint8> & pkt, const IPAddressAndPort & who, uint32 ageMillis)
{
   uint8 entry[22];
   who.Flatten(entry);
   tessel_message_imp::WriteLittleEndianUint32(entry + 16, ageMillis);
   pkt.insert(pkt.end(), entry, entry + 22);
}

// The entries of the one member list queued for (dest).
std::vector<IPAddressAndPort> ListedFor(SimulatedMulticastMembers & g, const IPAddressAndPort & dest)
{
   std::vector<IPAddressAndPort> ret;
   const Queue<ByteBufferRef> * q = g.GetOutgoingPackets().Get(dest);
   if ((q == nullptr) || (q->GetNumItems() != 1)) return ret;
   const ByteBuffer & b = *q->Head();
   for (uint32 off = 12; off + 22 <= b.GetNumBytes(); off += 22)
   {
      IPAddressAndPort iap;
      (void) iap.Unflatten(b.GetBuffer() + off, 22);
      ret.push_back(IPAddressAndPort(IPAddress(iap.GetIPAddress().GetLowBits(), iap.GetIPAddress().GetHighBits(), 3), iap.GetPort()));
   }
   return ret;
}

} // anonymous namespace

TEST(SimulatedMulticastMembers, ControlPacketBytesAreFixed)
{
   SimulatedMulticastMembers g(GROUP);
   ASSERT_TRUE(g.EnqueueOutgoingMulticastControlCommand(SMDIO_COMMAND_PROBE, 0, GROUP).IsOK());
   const ByteBuffer & b = *g.GetOutgoingPackets().GetWithDefault(GROUP).Head();
   const std::vector<uint8> expected = {0x5B, 0x06, 0x5A, 0x34, 0xC8, 0x67, 0xF9, 0x72, 0x65, 0x64, 0x6D, 0x73};
   EXPECT_EQ(expected, std::vector<uint8>(b.GetBuffer(), b.GetBuffer() + b.GetNumBytes()));
   EXPECT_EQ(0x736D6464u, static_cast<uint32>(SMDIO_COMMAND_DATA));
   EXPECT_EQ(0x736D6466u, static_cast<uint32>(SMDIO_COMMAND_MEMBERS));
   EXPECT_EQ(0x736D6467u, static_cast<uint32>(SMDIO_COMMAND_LEAVE));
}

TEST(SimulatedMulticastMembers, ParsesControlPacketsAndTakesTheRestAsData)
{
   const uint64 now = 100000000;
   std::vector<uint8> oneEntry = ControlPacket(SMDIO_COMMAND_MEMBERS);
   AppendEntry(oneEntry, Member(7, 700), 10);
   oneEntry.resize(45, 0xEE);   // 11 trailing bytes are ignored
   std::vector<uint8> eleven = ControlPacket(SMDIO_COMMAND_PROBE);
   eleven.resize(11);
   std::vector<uint8> foreignMagic = ControlPacket(SMDIO_COMMAND_PROBE);
   foreignMagic[0] ^= 1;

   struct Case {const char * what; std::vector<uint8> bytes; bool isControl; uint32 members;};
   const Case cases[] = {
      {"eleven bytes",        eleven,                                    false, 0},
      {"other magic",         foreignMagic,                              false, 0},
      {"empty member list",   ControlPacket(SMDIO_COMMAND_MEMBERS),      true,  0},
      {"one entry plus 11",   oneEntry,                                  true,  1},
      {"unknown command",     ControlPacket(0x12345678),                 true,  0},
   };
   for (const Case & c : cases)
   {
      SimulatedMulticastMembers g(GROUP);
      uint32 command = 0;
      EXPECT_EQ(c.isControl, g.ParseMulticastControlPacket(c.bytes.data(), static_cast<uint32>(c.bytes.size()), now, command).IsOK()) << c.what;
      EXPECT_EQ(c.members, g.GetMembers().GetNumItems()) << c.what;
   }
}

TEST(SimulatedMulticastMembers, ListEntriesAreTakenByAge)
{
   const uint64 now = 100000000;
   std::vector<uint8> pkt = ControlPacket(SMDIO_COMMAND_MEMBERS);
   AppendEntry(pkt, Member(1, 1), 49999);
   AppendEntry(pkt, Member(2, 2), 50000);
   AppendEntry(pkt, Member(3, 3), 0xFFFFFFFF);

   SimulatedMulticastMembers g(GROUP, Member(9, 9));
   uint32 command = 0;
   ASSERT_TRUE(g.ParseMulticastControlPacket(pkt.data(), static_cast<uint32>(pkt.size()), now, command).IsOK());
   EXPECT_EQ(static_cast<uint32>(SMDIO_COMMAND_MEMBERS), command);
   ASSERT_EQ(2u, g.GetMembers().GetNumItems());
   EXPECT_EQ(now - 49999000ULL, g.GetMembers().GetWithDefault(Member(1, 1))._lastHeard);
   EXPECT_FALSE(g.GetMembers().ContainsKey(Member(2, 2)));
   EXPECT_EQ(now, g.GetMembers().GetWithDefault(Member(3, 3))._lastHeard);

   // A second-hand report never moves a member's time back.
   g.NoteHeardFromMember(Member(3, 3), now - 5, false);
   EXPECT_EQ(now, g.GetMembers().GetWithDefault(Member(3, 3))._lastHeard);
}

TEST(SimulatedMulticastMembers, MemberListStartsAfterOurOwnEntryAndSkipsDestination)
{
   const IPAddressAndPort self = Member(100, 5);
   const IPAddressAndPort dest = Member(4, 4);
   SimulatedMulticastMembers g(GROUP, self);
   for (uint16 i = 1; i <= 3; i++) g.NoteHeardFromMember(Member(i, i), 0, true);
   g.NoteHeardFromMember(self, 0, true);
   for (uint16 i = 4; i <= 14; i++) g.NoteHeardFromMember(Member(i, i), 0, true);

   ASSERT_TRUE(g.EnqueueOutgoingMulticastControlCommand(SMDIO_COMMAND_MEMBERS, 0, dest).IsOK());
   const std::vector<IPAddressAndPort> expected = {Member(5, 5), Member(6, 6), Member(7, 7), Member(8, 8), Member(9, 9), Member(10, 10), Member(11, 11), Member(12, 12), Member(13, 13), Member(14, 14)};
   EXPECT_EQ(expected, ListedFor(g, dest));

   // With few members the walk wraps round to the table's start.
   SimulatedMulticastMembers small(GROUP, self);
   small.NoteHeardFromMember(Member(1, 1), 0, true);
   small.NoteHeardFromMember(self, 0, true);
   small.NoteHeardFromMember(Member(2, 2), 0, true);
   ASSERT_TRUE(small.EnqueueOutgoingMulticastControlCommand(SMDIO_COMMAND_MEMBERS, 0, dest).IsOK());
   EXPECT_EQ(std::vector<IPAddressAndPort>({Member(2, 2), Member(1, 1)}), ListedFor(small, dest));

   // An answer to our own probe names nobody.
   ASSERT_TRUE(small.EnqueueOutgoingMulticastControlCommand(SMDIO_COMMAND_MEMBERS, 0, self).IsOK());
   EXPECT_EQ(12u, small.GetOutgoingPackets().GetWithDefault(self).Head()->GetNumBytes());
}

TEST(SimulatedMulticastMembers, LeaveFromAStrangerLeavesNoTrace)
{
   SimulatedMulticastMembers g(GROUP);
   g.NoteHeardFromMember(Member(1, 1), 10, true);
   g.NoteHeardFromMember(Member(1, 2), 10, true);   // same host, other socket: another member
   EXPECT_EQ(2u, g.GetMembers().GetNumItems());
   g.HandleControlCommand(SMDIO_COMMAND_LEAVE, Member(1, 1), 10);
   EXPECT_EQ(1u, g.GetMembers().GetNumItems());
   EXPECT_TRUE(g.GetMembers().ContainsKey(Member(1, 2)));
}

// A member named only in someone's list must answer a probe of ours before
// it gets data; otherwise a forged list could aim our stream at anybody.
TEST(SimulatedMulticastMembers, DataGoesOnlyToMembersHeardDirectly)
{
   SimulatedMulticastMembers g(GROUP, Member(100, 5));
   g.NoteHeardFromMember(Member(1, 1), 0, true);
   std::vector<uint8> pkt = ControlPacket(SMDIO_COMMAND_MEMBERS);
   AppendEntry(pkt, Member(2, 2), 0);
   uint32 command;
   ASSERT_TRUE(g.ParseMulticastControlPacket(pkt.data(), static_cast<uint32>(pkt.size()), 1000, command).IsOK());
   ASSERT_TRUE(g.GetMembers().ContainsKey(Member(2, 2)));
   ASSERT_NE(nullptr, g.GetOutgoingPackets().Get(Member(2, 2)));   // the probe
   g.GetOutgoingPackets().Clear();

   ASSERT_TRUE(g.FanOut(GetByteBufferFromPool(3, reinterpret_cast<const uint8 *>("abc"))).IsOK());
   EXPECT_EQ(1u, g.GetOutgoingPackets().GetNumItems());
   EXPECT_NE(nullptr, g.GetOutgoingPackets().Get(Member(1, 1)));

   g.NoteHeardFromMember(Member(2, 2), 2000, true);   // it answered
   g.GetOutgoingPackets().Clear();
   ASSERT_TRUE(g.FanOut(GetByteBufferFromPool(3, reinterpret_cast<const uint8 *>("abc"))).IsOK());
   EXPECT_EQ(2u, g.GetOutgoingPackets().GetNumItems());
}

TEST(SimulatedMulticastMembers, MemberTableIsCapped)
{
   SimulatedMulticastMembers g(GROUP);
   g.SetMaxMembers(2);
   for (uint16 i = 1; i <= 5; i++) g.NoteHeardFromMember(Member(i, i), 0, true);
   EXPECT_EQ(2u, g.GetMembers().GetNumItems());
   g.HandleControlCommand(SMDIO_COMMAND_LEAVE, Member(1, 1), 0);
   g.NoteHeardFromMember(Member(5, 5), 0, true);
   EXPECT_TRUE(g.GetMembers().ContainsKey(Member(5, 5)));
}

TEST(SimulatedMulticastMembers, HeartbeatProbesQuietMembersAndDropsSilentOnes)
{
   const uint64 now = 200000000;
   SimulatedMulticastMembers g(GROUP);
   g.NoteHeardFromMember(Member(1, 1), now - 1000000, true);    // fresh
   g.NoteHeardFromMember(Member(2, 2), now - 25000000, true);   // quiet: probed
   g.NoteHeardFromMember(Member(3, 3), now - 50000000, true);   // silent: dropped
   const uint64 next = g.DoHeartbeat(now);
   EXPECT_GE(next, now + 8750000);
   EXPECT_LT(next, now + 11250000);
   EXPECT_NE(nullptr, g.GetOutgoingPackets().Get(GROUP));
   EXPECT_EQ(nullptr, g.GetOutgoingPackets().Get(Member(1, 1)));
   EXPECT_NE(nullptr, g.GetOutgoingPackets().Get(Member(2, 2)));
   EXPECT_FALSE(g.GetMembers().ContainsKey(Member(3, 3)));
   EXPECT_EQ(2u, g.GetMembers().GetNumItems());
}

TEST(SimulatedMulticastDataIO, RefusesOversizedAndEmptyDatagrams)
{
   SimulatedMulticastDataIO io(GROUP);   // may run dormant here: writes are still taken
   std::vector<uint8> big(1389, 1);
   EXPECT_EQ(-1, io.Write(big.data(), static_cast<uint32>(big.size())));
   EXPECT_EQ(0, io.Write("", 0));
   EXPECT_EQ(1388, io.Write(big.data(), 1388));
   EXPECT_EQ(B_UNIMPLEMENTED, io.SetSendDestination(GROUP));
   EXPECT_EQ(GROUP, io.GetSendDestination());
   char buf[16];
   IPAddressAndPort from;
   EXPECT_EQ(0, io.ReadFrom(buf, sizeof(buf), from));
}

// Two members of ours and one written in Python, on a private veth link:
// they find each other over real multicast, the Python member checks the
// member lists byte by byte, data flows both ways by unicast, and a datagram
// addressed to one member reaches only that one.
class SimulatedMulticastPeers : public TempFolderTest {};

TEST_F(SimulatedMulticastPeers, ThreeMembersFindEachOtherAndExchangeData)
{
   if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
   const std::string script = Path("member.py");
   {
      std::ofstream f(script);
      f << R"PY(
import select, socket, struct, sys, time
MAGIC = bytes.fromhex('5B065A34C867F972')
PROBE, MEMBERS = 0x736D6465, 0x736D6466
group, ifname, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
idx = socket.if_nametoindex(ifname)
g = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
g.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
g.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
g.bind(('::', port))
g.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP, socket.inet_pton(socket.AF_INET6, group) + struct.pack('@I', idx))
u = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
u.bind(('::', 0))
u.sendto(MAGIC + struct.pack('<I', PROBE), (group, port, 0, idx))
answerers, listed, gotData, sentData = set(), set(), False, False
deadline = time.time() + 15
while time.time() < deadline and not (gotData and len(answerers) >= 2 and answerers <= listed and sentData):
    r, _, _ = select.select([g, u], [], [], 0.2)
    for s in r:
        data, src = s.recvfrom(2000)
        if src[1] == u.getsockname()[1]:
            continue  # our own probe, looped back
        if len(data) >= 12 and data[:8] == MAGIC:
            (cmd,) = struct.unpack('<I', data[8:12])
            if cmd == PROBE:
                u.sendto(MAGIC + struct.pack('<I', MEMBERS), src)
            elif cmd == MEMBERS:
                answerers.add(src[1])
                for i in range((len(data) - 12) // 22):
                    lo, hi, age, p = struct.unpack('<QQIH', data[12 + 22 * i: 34 + 22 * i])
                    if lo != 1 or hi != 0xfe80 << 48 or age > 50000:
                        print('bad entry', hex(lo), hex(hi), age, p); sys.exit(2)
                    listed.add(p)
        elif data == b'hello-from-cpp':
            gotData = True
    if len(answerers) >= 2 and not sentData:
        for p in answerers:
            u.sendto(b'hello-from-python', ('fe80::1', p, 0, idx))
        sentData = True
print('answerers', answerers, 'listed', listed, 'data', gotData)
sys.exit(0 if (gotData and len(answerers) >= 2 and answerers <= listed) else 1)
)PY";
   }

   // Unicast between members of one host goes through the loopback device.
   std::vector<std::string> setup = vexa_test::VethPair("v0", "v1");
   setup.push_back("ip link set lo up");
   const int result = vexa_test::RunInPrivateNetwork(setup, [&script]() -> int {
      const uint32 idx = if_nametoindex("v0");
      const IPAddressAndPort group(IPAddress(0x4d2, 0xff12000000000000ULL, idx), 47011);
      SimulatedMulticastDataIO a(group), b(group);

      std::atomic<int> pyResult(-2);
      std::thread py([&]() {pyResult = RunCommand("python3 " + ShellQuote(script) + " ff12::4d2 v0 47011 > " + ShellQuote(script + ".out") + " 2>&1");});

      std::set<std::string> gotAtB;
      IPAddressAndPort aAddress;      // A's unicast address, as B sees it
      bool directAtA = false;         // a datagram addressed to A alone arrived there
      const uint64 limit = GetRunTime64() + 20000000;
      while ((GetRunTime64() < limit) && ((pyResult == -2) || (gotAtB.size() < 2) || (!directAtA)))
      {
         (void) a.Write("hello-from-cpp", 14);
         if (aAddress.GetPort() != 0) (void) b.WriteTo("direct", 6, aAddress);
         char buf[64];
         IPAddressAndPort from;
         int32 n;
         while ((n = b.ReadFrom(buf, sizeof(buf), from)) > 0)
         {
            gotAtB.insert(std::string(buf, n));
            if (std::string(buf, n) == "hello-from-cpp") aAddress = from;
         }
         while ((n = a.ReadFrom(buf, sizeof(buf), from)) > 0) if (std::string(buf, n) == "direct") directAtA = true;
         usleep(50000);
      }
      py.join();
      if (pyResult != 0) return 10 + pyResult;
      if (gotAtB.count("hello-from-cpp") == 0) return 3;
      if (gotAtB.count("hello-from-python") == 0) return 4;
      if (gotAtB.count("direct") != 0) return 5;   // addressed to A only
      if (!directAtA) return 6;
      return 0;
   });
   if (result == vexa_test::PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here";
   EXPECT_EQ(0, result) << ReadFile(script + ".out");
}
