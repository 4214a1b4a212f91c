#include <gtest/gtest.h>
#include <stdio.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "vexa/mcast/MeterPacketFormat.h"
#include "MeterPacketTestSender.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

// Records what the parser hands out.
class RecordingTarget : public IUDPPacketChunkTarget
{
public:
   virtual void UDPPacketChunkParsed(const UDPChunkInfo & info, const uint8 * data) override
   {
      _chunks.push_back(info);
      _data.push_back(data ? std::vector<uint8_t>(data, data + info.numBytes) : std::vector<uint8_t>());
      _nullData.push_back(data == nullptr);
   }
   virtual void UDPPacketChunkLocated(const UDPChunkInfo & info, const UDPChunkLocation & location) override
   {
      _entries.push_back(info);
      _locations.push_back(location);
   }

   std::vector<UDPChunkInfo> _chunks;
   std::vector<std::vector<uint8_t> > _data;
   std::vector<bool> _nullData;
   std::vector<UDPChunkInfo> _entries;
   std::vector<UDPChunkLocation> _locations;
};

status_t Parse(UDPPacketParser & p, const std::vector<uint8_t> & bytes, RecordingTarget & t, bool skip = false)
{
   return p.ParsePacket(bytes.data(), (uint32) bytes.size(), t, skip);
}

} // anonymous namespace

TEST(MeterPacketFormat, HeaderFieldsAreReadLittleEndianAndBadStartsAreRefused)
{
   TestPacket tp;
   tp.systemID = 0x11223344; tp.configID = 7; tp.stream = 3; tp.role = 2; tp.setSize = 5; tp.seq = 0xABCD; tp.period = 250; tp.clock = 0x0102030405060708ULL;
   const std::vector<uint8_t> bytes = tp.Bytes();
   ASSERT_EQ(22u, bytes.size());

   UDPPacketHeaderInfo h;
   ASSERT_TRUE(ParseUDPPacketHeaderInfo(bytes.data(), 22, h).IsOK());
   EXPECT_STREQ("UDPPacketHeaderInfo:  systemID=287454020 configID=7 meterStreamID=3 packetRoleID=2 packetSetSize=5 packetSeqNum=43981 period=250 sysClock=72623859790382856", h.ToString().Cstr());

   // A header alone parses and reports nothing.
   UDPPacketParser parser;
   RecordingTarget t;
   EXPECT_TRUE(Parse(parser, bytes, t).IsOK());
   EXPECT_TRUE(t._chunks.empty());

   struct {const char * name; std::vector<uint8_t> bytes;} bad[] = {
      {"GX", bytes}, {"XM", bytes}, {"21 bytes", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
   };
   bad[0].bytes[1] = 'X';
   bad[1].bytes[0] = 'X';
   for (auto & b : bad)
   {
      UDPPacketHeaderInfo untouched;
      untouched.systemID = 99;
      EXPECT_TRUE(ParseUDPPacketHeaderInfo(b.bytes.data(), (uint32) b.bytes.size(), untouched).IsError()) << b.name;
      EXPECT_EQ(99u, untouched.systemID) << b.name;
      RecordingTarget t2;
      EXPECT_TRUE(Parse(parser, b.bytes, t2).IsError()) << b.name;
   }
   EXPECT_TRUE(ParseUDPPacketHeaderInfo(nullptr, 0, h).IsError());
}

TEST(MeterPacketFormat, ChunksAndDirectoryEntriesAreReportedInOrder)
{
   TestPacket tp;
   tp.chunks.push_back({-32700, -32650, 5, 1, {1, 2, 3}});
   tp.chunks.push_back({-32700, -32746, 0, 0, {9, 0, 8, 0}});
   tp.directory.push_back({-32700, -32650, 5, 1, 3, 2, 7, 22, 50});
   tp.directory.push_back({-32759, -32745, 0, 0, 32, 0, 0, 49, 1000});

   UDPPacketParser parser;
   RecordingTarget t;
   ASSERT_TRUE(Parse(parser, tp.Bytes(), t).IsOK());
   ASSERT_EQ(2u, t._chunks.size());
   EXPECT_TRUE(t._chunks[0] == UDPChunkInfo(-32700, -32650, 5, 1, 3));
   EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), t._data[0]);
   EXPECT_EQ((std::vector<uint8_t>{9, 0, 8, 0}), t._data[1]);
   ASSERT_EQ(2u, t._entries.size());
   EXPECT_TRUE(t._entries[0] == UDPChunkInfo(-32700, -32650, 5, 1, 3));
   EXPECT_TRUE(t._locations[0] == UDPChunkLocation(2, 7, 22, 50));
   EXPECT_STREQ("UDPChunkLocation:  meterStreamID=2 packetRoleID=7 payloadOffset=22 period=50ms", t._locations[0].ToString().Cstr());
   EXPECT_STREQ("UDPChunkInfo:  cat=-32700 dt=-32650 idx0=5 idx1=1 numBytes=3", t._entries[0].ToString().Cstr());

   // Skipping data: chunks come without data, the directory not at all.
   RecordingTarget s;
   ASSERT_TRUE(Parse(parser, tp.Bytes(), s, true).IsOK());
   ASSERT_EQ(2u, s._chunks.size());
   EXPECT_TRUE(s._nullData[0] && s._nullData[1]);
   EXPECT_TRUE(s._entries.empty());

   // The hash rule: the signed fields widened, plus numBytes.
   EXPECT_EQ((uint32) (-32700 - 32650 + 5 + 1) + 3u, UDPChunkInfo(-32700, -32650, 5, 1, 3).HashCode());
}

TEST(MeterPacketFormat, DirectoryChunksOfOddSizesArePassedOver)
{
   const struct {uint16_t size; size_t entries;} cases[] = {{0, 0}, {8, 0}, {24, 0}, {32, 2}};
   for (const auto & c : cases)
   {
      TestPacket tp;
      tp.chunks.push_back({-32759, -32745, 0, 0, std::vector<uint8_t>(c.size, 0)});   // a directory chunk written raw
      tp.chunks.push_back({-32700, -32650, 0, 0, {4}});
      UDPPacketParser parser;
      RecordingTarget t;
      ASSERT_TRUE(Parse(parser, tp.Bytes(), t).IsOK()) << c.size;
      EXPECT_EQ(c.entries, t._entries.size()) << c.size;
      ASSERT_EQ(1u, t._chunks.size()) << c.size;   // parsing went on after it
   }
}

TEST(MeterPacketFormat, TruncatedChunksEndParsingAfterTheEarlierOnes)
{
   TestPacket tp;
   tp.chunks.push_back({-32700, -32650, 0, 0, {1, 2}});
   tp.chunks.push_back({-32700, -32650, 2, 0, {3, 4, 5}});
   std::vector<uint8_t> bytes = tp.Bytes();
   bytes.pop_back();   // the second chunk's data now runs one byte past the end

   UDPPacketParser parser;
   RecordingTarget t;
   EXPECT_TRUE(Parse(parser, bytes, t).IsError());
   EXPECT_EQ(1u, t._chunks.size());

   // A chunk info cut short.
   std::vector<uint8_t> shortInfo = tp.Bytes();
   shortInfo.resize(22 + 12 + 9);
   RecordingTarget t2;
   EXPECT_TRUE(Parse(parser, shortInfo, t2).IsError());
   EXPECT_EQ(1u, t2._chunks.size());

   // A numBytes far beyond the packet.
   std::vector<uint8_t> huge = tp.Bytes();
   huge[22 + 8] = 0xFF; huge[22 + 9] = 0xFF;
   RecordingTarget t3;
   EXPECT_TRUE(Parse(parser, huge, t3).IsError());
   EXPECT_TRUE(t3._chunks.empty());
}

TEST(MeterPacketFormat, CompressedRegionsAreInflatedAndPlainOnesMarkedZStillParse)
{
   TestPacket tp;
   tp.marker = 'Z';
   tp.chunks.push_back({-32700, -32650, 0, 0, std::vector<uint8_t>(600, 7)});
   const std::vector<uint8_t> region = tp.Region();

   std::vector<uint8_t> packed(compressBound(region.size()));
   uLongf packedLen = packed.size();
   ASSERT_EQ(Z_OK, compress2(packed.data(), &packedLen, region.data(), region.size(), 3));
   std::vector<uint8_t> bytes = tp.Header();
   bytes.insert(bytes.end(), packed.begin(), packed.begin() + packedLen);

   UDPPacketParser parser;
   RecordingTarget t;
   ASSERT_TRUE(Parse(parser, bytes, t).IsOK());
   ASSERT_EQ(1u, t._chunks.size());
   EXPECT_EQ(std::vector<uint8_t>(600, 7), t._data[0]);

   // The sender's fallback: marked Z, sent plain.
   testing::internal::CaptureStdout();
   RecordingTarget t2;
   EXPECT_TRUE(Parse(parser, tp.Bytes(), t2).IsOK());
   fflush(stdout);
   const std::string out = testing::internal::GetCapturedStdout();
   EXPECT_EQ(1u, t2._chunks.size());
   EXPECT_NE(std::string::npos, out.find("UDPPacketParser::ParsePacket():  uncompress() failed!"));
}

TEST(MeterPacketFormat, StreamGroupsShiftAddressAndPort)
{
   const IPAddress base(0x10, 0xff12000000000000ULL);
   const struct {uint16 basePort; uint8 stream; uint16 port;} cases[] = {
      {65534, 3, 40001}, {20000, 0, 40000}, {45535, 1, 20000},
   };
   for (const auto & c : cases)
   {
      const IPAddressAndPort g = GetMeterStreamGroup(IPAddressAndPort(base, c.basePort), c.stream);
      EXPECT_EQ(c.port, g.GetPort()) << c.basePort;
      EXPECT_EQ(0x10u + c.stream, g.GetIPAddress().GetLowBits());
      EXPECT_EQ(base.GetHighBits(), g.GetIPAddress().GetHighBits());
   }
   const IPAddressAndPort noPort(base, 0), noAddress(IPAddress(), 30000);
   EXPECT_EQ(noPort, GetMeterStreamGroup(noPort, 5));
   EXPECT_EQ(noAddress, GetMeterStreamGroup(noAddress, 5));
}

TEST(MeterPacketFormat, LayoutSplitsLongChunksAndTheDirectoryListsEveryPart)
{
   Queue<MeterChunkSpec> specs;
   MeterChunkSpec big;
   big.cat = -32700; big.dt = -32650; big.idx0 = 5; big.numItems = 2000; big.bytesPerItem = 1; big.meterStreamID = 1; big.period = 50;
   ASSERT_NE(nullptr, specs.AddTail(big));

   Hashtable<uint8, MeterStreamLayout> streams;
   ASSERT_TRUE(LayoutMeterPackets(specs, 99, 3, false, streams).IsOK());
   const MeterStreamLayout * one = streams.Get(1);
   ASSERT_NE(nullptr, one);
   ASSERT_EQ(2u, one->packets.GetNumItems());
   EXPECT_EQ(1388u, one->packets[0]->GetNumBytes());

   UDPPacketParser parser;
   RecordingTarget t;
   for (uint32 i = 0; i < 2; i++) ASSERT_TRUE(parser.ParsePacket(one->packets[i]->GetBuffer(), one->packets[i]->GetNumBytes(), t, false).IsOK());
   ASSERT_EQ(2u, t._chunks.size());
   EXPECT_TRUE(t._chunks[0] == UDPChunkInfo(-32700, -32650, 5, 0, 1356));
   EXPECT_TRUE(t._chunks[1] == UDPChunkInfo(-32700, -32650, 1361, 0, 644));

   UDPPacketHeaderInfo h;
   ASSERT_TRUE(ParseUDPPacketHeaderInfo(one->packets[1]->GetBuffer(), one->packets[1]->GetNumBytes(), h).IsOK());
   EXPECT_EQ(99u, h.systemID);
   EXPECT_EQ(3, h.configID);
   EXPECT_EQ(1, h.packetRoleID);
   EXPECT_EQ(2, h.packetSetSize);
   EXPECT_EQ(50, h.period);

   // Stream 0 holds only the directory: one entry per part, then its own.
   const MeterStreamLayout * zero = streams.Get(0);
   ASSERT_NE(nullptr, zero);
   EXPECT_EQ(1000, zero->period);
   RecordingTarget d;
   ASSERT_TRUE(parser.ParsePacket(zero->packets[0]->GetBuffer(), zero->packets[0]->GetNumBytes(), d, false).IsOK());
   ASSERT_EQ(3u, d._entries.size());
   EXPECT_TRUE(d._entries[0] == t._chunks[0]);
   EXPECT_TRUE(d._locations[0] == UDPChunkLocation(1, 0, 22, 50));
   EXPECT_TRUE(d._locations[1] == UDPChunkLocation(1, 1, 22, 50));
   EXPECT_TRUE(d._entries[2] == UDPChunkInfo(METER_DIRECTORY_CAT, METER_DIRECTORY_DT, 0, 0, 48));

   // A directory too long for one packet lists its own parts as well.
   Queue<MeterChunkSpec> many;
   for (int16 i = 0; i < 200; i++)
   {
      MeterChunkSpec s;
      s.cat = -32700; s.dt = -32650; s.idx1 = i; s.numItems = 4; s.meterStreamID = 2; s.period = 100;
      ASSERT_NE(nullptr, many.AddTail(s));
   }
   ASSERT_TRUE(LayoutMeterPackets(many, 1, 1, false, streams).IsOK());
   RecordingTarget all;
   for (uint32 i = 0; i < streams.Get(0)->packets.GetNumItems(); i++) ASSERT_TRUE(parser.ParsePacket(streams.Get(0)->packets[i]->GetBuffer(), streams.Get(0)->packets[i]->GetNumBytes(), all, false).IsOK());
   uint32 dirParts = 0;
   for (const UDPChunkInfo & e : all._entries) if (e.cat == METER_DIRECTORY_CAT) dirParts++;
   EXPECT_EQ(streams.Get(0)->packets.GetNumItems(), dirParts);
   EXPECT_EQ(200u + dirParts, all._entries.size());

   MeterChunkSpec tooWide = big;
   tooWide.bytesPerItem = 1357;
   Queue<MeterChunkSpec> bad;
   ASSERT_NE(nullptr, bad.AddTail(tooWide));
   EXPECT_EQ(B_BAD_ARGUMENT, LayoutMeterPackets(bad, 1, 1, false, streams));
}
