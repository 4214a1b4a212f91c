#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "tessel/message/Message.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/UDPMulticastUpdateGateway.h"
#include "vexa/mcast/MeterPacketFormat.h"
#include "vexa/mcast/MeterSocketObjects.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/mcast/UDPPacketTransmitter.h"
#include "MeterValueRecorder.h"
#include "PrivateNetwork.h"
#include "TestControlPointVocabulary.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

constexpr int16 C = -32700, D = -32650;

// Everything the format parser reports, in order.
class Collector : public IUDPPacketChunkTarget
{
public:
   virtual void UDPPacketChunkParsed(const UDPChunkInfo & info, const uint8 *) override {_chunks.push_back(info);}
   virtual void UDPPacketChunkLocated(const UDPChunkInfo & info, const UDPChunkLocation & loc) override {_located.push_back(std::make_pair(info, loc));}
   std::vector<UDPChunkInfo> _chunks;
   std::vector<std::pair<UDPChunkInfo, UDPChunkLocation> > _located;
};

void ParseStream(const UDPPacketTransmitter & tx, uint8 stream, Collector & c)
{
   const Queue<ByteBufferRef> * packets = tx.GetStreamPackets(stream);
   ASSERT_NE(nullptr, packets);
   UDPPacketParser parser;
   for (uint32 i = 0; i < packets->GetNumItems(); i++) ASSERT_TRUE(parser.ParsePacket((*packets)[i]->GetBuffer(), (*packets)[i]->GetNumBytes(), c, false).IsOK());
}

} // anonymous namespace

TEST(UDPPacketTransmitter, PlacesChunksSplitsThemAndWritesTheDirectory)
{
   UDPPacketTransmitter tx(50000);
   tx.SetCompressionEnabled(false);
   Queue<MeterDataFillRecord> recs;
   ASSERT_TRUE(tx.AddMeteringChunk(1, 1, C, D, 0, 1000, 0, 1, recs, 4).IsOK());   // fills most of one packet
   ASSERT_TRUE(tx.AddMeteringChunk(1, 1, C, D, 1000, 600, 2, 1, recs, 99).IsOK()); // split; ticks ignored
   ASSERT_TRUE(tx.FinishedAddingMeteringChunks().IsOK());

   ASSERT_EQ(3u, recs.GetNumItems());
   EXPECT_EQ(1000u, recs[0].numItems);
   EXPECT_EQ(1000, recs[1].idx0);
   EXPECT_EQ(1000 + static_cast<int16>(recs[1].numItems), recs[2].idx0);
   EXPECT_EQ(600u, recs[1].numItems + recs[2].numItems);

   const Queue<ByteBufferRef> & packets = *tx.GetStreamPackets(1);
   ASSERT_EQ(2u, packets.GetNumItems());
   EXPECT_EQ(1388u, packets[0]->GetNumBytes());   // the split chunk fills the rest exactly
   EXPECT_EQ(packets[0]->GetBuffer() + 22 + 10, recs[0].ptr);
   UDPPacketHeaderInfo h;
   ASSERT_TRUE(ParseUDPPacketHeaderInfo(packets[1]->GetBuffer(), packets[1]->GetNumBytes(), h).IsOK());
   EXPECT_EQ(1, h.meterStreamID);
   EXPECT_EQ(1, h.packetRoleID);
   EXPECT_EQ(2, h.packetSetSize);
   EXPECT_EQ(200, h.period);   // 4 ticks of 50 ms
   EXPECT_EQ(1, h.configID);

   // The values written through a fill record land in the packet.
   recs[0].ptr[5] = 60;
   Collector values;
   ParseStream(tx, 1, values);
   ASSERT_EQ(3u, values._chunks.size());

   // Directory: three value chunks plus its own location, all in one packet.
   Collector dir;
   ParseStream(tx, 0, dir);
   ASSERT_EQ(4u, dir._located.size());
   EXPECT_EQ(values._chunks[0], dir._located[0].first);
   EXPECT_EQ(UDPChunkLocation(1, 0, 22, 200), dir._located[0].second);
   EXPECT_EQ(1u, dir._located[2].second.packetRoleID);
   EXPECT_EQ(METER_DIRECTORY_CAT, dir._located[3].first.cat);
   EXPECT_EQ(UDPChunkLocation(0, 0, 22, 1000), dir._located[3].second);   // 20 ticks: once a second
}

TEST(UDPPacketTransmitter, SplitDirectoryListsEachOfItsPieces)
{
   UDPPacketTransmitter tx(50000);
   Queue<MeterDataFillRecord> recs;
   for (int16 i = 0; i < 100; i++) ASSERT_TRUE(tx.AddMeteringChunk(1, 1, C, D, static_cast<int16>(i * 10), 10, 0, 1, recs, 1).IsOK());
   ASSERT_TRUE(tx.FinishedAddingMeteringChunks().IsOK());
   EXPECT_EQ(100u, recs.GetNumItems());
   ASSERT_EQ(2u, tx.GetStreamPackets(0)->GetNumItems());   // 102 locations of 16 bytes
   Collector dir;
   ParseStream(tx, 0, dir);
   EXPECT_EQ(102u, dir._located.size());
}

// A stream beyond 256 packets used to be cut, leaving fill records that
// pointed into dropped packets; the chunk that needs a 257th now fails.
TEST(UDPPacketTransmitter, RefusesTheChunkThatNeedsA257thPacket)
{
   UDPPacketTransmitter tx(50000);
   Queue<MeterDataFillRecord> recs;
   EXPECT_EQ(B_BAD_ARGUMENT, tx.AddMeteringChunk(1, 1, C, D, 0, 1, 0, 1357, recs, 1));
   EXPECT_EQ(B_BAD_ARGUMENT, tx.AddMeteringChunk(1, 1, C, D, 0, 1, 0, 0, recs, 1));
   ASSERT_TRUE(tx.AddMeteringChunk(1, 2, C, D, 0, 1356 * 256, 0, 1, recs, 1).IsOK());
   EXPECT_EQ(256u, tx.GetStreamPackets(2)->GetNumItems());
   EXPECT_TRUE(tx.AddMeteringChunk(1, 2, C, D, 0, 1, 0, 1, recs, 1).IsError());
   EXPECT_EQ(256u, tx.GetStreamPackets(2)->GetNumItems());
}

TEST(UDPPacketTransmitter, TicksSendOnScheduleAndCountSequenceNumbers)
{
   UDPPacketTransmitter tx(50000);
   Queue<MeterDataFillRecord> recs;
   ASSERT_TRUE(tx.AddMeteringChunk(3, 1, C, D, 0, 2000, 0, 1, recs, 4).IsOK());   // two packets
   ASSERT_TRUE(tx.FinishedAddingMeteringChunks().IsOK());

   for (int i = 0; i < 8; i++) tx.Tick(1000, 3);
   EXPECT_EQ(0u, tx.GetStreamSequenceNumber(1));   // no target yet

   tx.SetMulticastTarget(IPAddressAndPort(IPAddress(0x1234, 0xff12000000000000ULL), 31000), 77);
   for (int i = 0; i < 3; i++) tx.Tick(2000, 3);
   EXPECT_EQ(0u, tx.GetStreamSequenceNumber(1));
   tx.Tick(2000, 3);   // the fourth tick sends both packets
   EXPECT_EQ(2u, tx.GetStreamSequenceNumber(1));
   tx.Tick(2000, 9);   // no stream has that role
   EXPECT_EQ(2u, tx.GetStreamSequenceNumber(1));

   const ByteBuffer & p1 = *(*tx.GetStreamPackets(1))[1];
   UDPPacketHeaderInfo h;
   ASSERT_TRUE(ParseUDPPacketHeaderInfo(p1.GetBuffer(), p1.GetNumBytes(), h).IsOK());
   EXPECT_EQ(77u, h.systemID);
   EXPECT_EQ(2u, h.packetSeqNum);
   EXPECT_EQ(2000u, h.sysClock);

   // The counter wraps: 32768 sends of two packets bring it back to 2.
   for (int i = 0; i < 4 * 32768; i++) tx.Tick(3000, 3);
   EXPECT_EQ(2u, tx.GetStreamSequenceNumber(1));
}

TEST(UDPPacketTransmitter, ClearAdvancesTheConfigIDAndWrapsTo1)
{
   UDPPacketTransmitter tx(50000);
   EXPECT_EQ(1, tx.GetConfigID());
   for (int i = 0; i < 254; i++) tx.Clear();
   EXPECT_EQ(255, tx.GetConfigID());
   tx.Clear();
   EXPECT_EQ(1, tx.GetConfigID());
   EXPECT_EQ(0u, tx.GetNumStreams());
}

TEST(MeterDataFillRecord, TextNamesTheFields)
{
   MeterDataFillRecord r;
   r.idx0 = 3;
   r.idx1 = -1;
   r.numItems = 7;
   const String s = r.ToString();
   EXPECT_NE(nullptr, strstr(s.Cstr(), "idx0=3 idx1=-1 numItems=7 ptr=")) << s.Cstr();
   EXPECT_TRUE(s.StartsWith("cat=")) << s.Cstr();
}

namespace {

constexpr uint32 SYSTEM = 4243;
constexpr uint16 BASE_PORT = 45531;   // stream 5 lands on port 20000, stream 0 on 65531

// The sender process: our transmitter, one value stream (5) and the directory.
// Each command byte: 'd' sends the directory, 'a'/'b' the values.
int RunTransmitter(int cmdFd, bool compressed)
{
   FindAppropriateMulticastInterfaceIndices(Message(), true, false);
   UDPPacketTransmitter tx(50000);
   tx.SetCompressionEnabled(compressed);
   tx.SetMulticastTarget(IPAddressAndPort(IPAddress(0x1234, 0xff12000000000000ULL), BASE_PORT), SYSTEM);
   Queue<MeterDataFillRecord> recs;
   if (tx.AddMeteringChunk(1, 5, C, D, 0, 64, 0, 1, recs, 1).IsError()) return 40;
   if (tx.FinishedAddingMeteringChunks().IsError()) return 41;

   uint64 now = 1000000000ULL;
   char cmd;
   while (read(cmdFd, &cmd, 1) == 1)
   {
      if (cmd == 'd') {for (int i = 0; i < 20; i++) tx.Tick(now, 0); continue;}
      memset(recs[0].ptr, 60, 64);        // -30 dB everywhere
      if (cmd == 'b') recs[0].ptr[3] = 70; // index 3 rises to -20 dB
      tx.Tick(now += 50000000, 1);
   }
   return 0;
}

// The receiving end: the meter reader the clients use.
int RunReader(int cmdFd)
{
   TestControlPointVocabulary vocabulary;
   vocabulary.SetNumTokens(C, 3);
   VocabularyGuard guard(&vocabulary);
   FindAppropriateMulticastInterfaceIndices(Message(), true, false);
   if (GetMulticastInterfaceIndices().IsEmpty()) return 10;

   LoopMeteringSocketProvider provider;
   ControlPointValueUpdateGatewayRef gw = GetUDPMulticastMeteringReceptionGateway(false, IPAddressAndPort(IPAddress(0x1234, 0xff12000000000000ULL), BASE_PORT), SYSTEM, provider);
   UDPMulticastUpdateGateway * g = static_cast<UDPMulticastUpdateGateway *>(gw.GetObjectPointer());
   MeterValueRecorder r(g);
   const ListAddressSet wanted(ControlPointAddress(C, D, 3), ControlPointAddress(C, D, 7));
   if (g->AddMixerSubscription(wanted, &r).IsError()) return 11;

   auto sendUntil = [&](char cmd, const std::function<bool()> & done) -> bool {
      const uint64 deadline = GetRunTime64() + 10000000;
      while (GetRunTime64() < deadline)
      {
         if (write(cmdFd, &cmd, 1) != 1) return false;
         const uint64 until = GetRunTime64() + 100000;
         while (GetRunTime64() < until) {(void) provider.Poll(until); if (done()) return true;}
      }
      return false;
   };
   if (!sendUntil('d', [&]() {return g->GetStreamChord(5) != nullptr;})) return 13;
   if (!sendUntil('a', [&]() {return r._updates.size() >= 2;})) return 15;
   if ((r._updates[0].first != 3) || (r._updates[0].second.GetValueFloat(0) != -30.0f)) return 16;
   if ((r._updates[1].first != 7) || (r._updates[1].second.GetValueFloat(0) != -30.0f)) return 17;
   if (!sendUntil('b', [&]() {return r._updates.size() >= 3;})) return 20;
   if ((r._updates[2].first != 3) || (r._updates[2].second.GetValueFloat(0) != -20.0f)) return 21;

   g->UnregisterSubscriber(&r);
   r.ClearGateway();
   FlushUnusedUDPMulticastMeteringReceptionGateways();
   return 0;
}

} // anonymous namespace

// Our packets, sent on a private link, are read by the meter reader the
// clients use; with compression on, plain and deflated payloads both read.
TEST(UDPPacketTransmitter, MeterReaderDecodesOurPacketsOnMulticast)
{
   for (bool compressed : {false, true})
   {
      const int result = RunInPrivateNetwork(VethPair("v0", "v1"), [compressed]() -> int {
         int fds[2];
         if (pipe(fds) != 0) return 30;
         const pid_t sender = fork();
         if (sender == 0) {close(fds[1]); _exit(RunTransmitter(fds[0], compressed));}
         close(fds[0]);
         const int ret = RunReader(fds[1]);
         close(fds[1]);
         int status = 0;
         if ((waitpid(sender, &status, 0) != sender) || (!WIFEXITED(status))) return 31;
         return (ret != 0) ? ret : WEXITSTATUS(status);
      });
      if (result == PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here";
      EXPECT_EQ(0, result) << (compressed ? "compressed" : "plain");
   }
}
