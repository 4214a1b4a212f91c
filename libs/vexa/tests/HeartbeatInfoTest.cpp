#include <gtest/gtest.h>

#include <vector>

#include "LogCapture.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/repdb/HeartbeatInfo.h"

using namespace tessel;
using namespace vexa;

namespace {

HeartbeatInfo MakeSample()
{
   HeartbeatInfo h(17003, 40123, 1234567, 4321, 0x01020000, 0x801, 0x0505060200004955ULL, 0x001122334455ULL, "Sys", "Mod", "host");
   h._upTimeSeconds = 77;
   h._networkSyncTime = 0x1122334455667788ULL;
   h._databaseValid = 1;
   (void) h._peerOrder.AddTail(1234567);
   (void) h._peerOrder.AddTail(42);
   return h;
}

std::vector<uint8> Flat(const HeartbeatInfo & h)
{
   std::vector<uint8> b(h.FlattenedSize());
   h.Flatten(b.data());
   return b;
}

} // namespace

TEST(HeartbeatInfoTest, FlattenedLayoutIsFixedByteForByte)
{
   HeartbeatInfo empty;
   EXPECT_EQ(59u, empty.FlattenedSize());
   EXPECT_EQ(0x48617274u, empty.TypeCode());

   const HeartbeatInfo h = MakeSample();
   const std::vector<uint8> b = Flat(h);
   ASSERT_EQ(59u + 3 + 3 + 4 + 2 * 4, b.size());
   const uint32 chk = h.CalculateChecksum();
   EXPECT_EQ((uint8) chk, b[0]);
   EXPECT_EQ((uint8) (chk >> 24), b[3]);
   EXPECT_EQ(17003 & 0xFF, b[4]);   EXPECT_EQ(17003 >> 8, b[5]);
   EXPECT_EQ(40123 & 0xFF, b[6]);
   EXPECT_EQ(0x87, b[8]);           // 1234567 = 0x0012D687, little-endian
   EXPECT_EQ(0x88, b[24]);          // sync time, low byte first
   EXPECT_EQ(0x11, b[31]);
   EXPECT_EQ(1, b[32]);
   EXPECT_EQ(0x01, b[36]);  EXPECT_EQ(0x08, b[37]);
   EXPECT_EQ(0x55, b[48]);
   EXPECT_EQ(0, memcmp(&b[56], "Sys\0Mod\0host\0", 13));
   EXPECT_EQ(42, b[56 + 13 + 4]);
   EXPECT_EQ(17003, GetBasePortFromFlattenedHeartbeatInfo(b.data(), 6));
   EXPECT_EQ(0, GetBasePortFromFlattenedHeartbeatInfo(b.data(), 5));
}

TEST(HeartbeatInfoTest, ChecksumFollowsTheDocumentedSum)
{
   const HeartbeatInfo h = MakeSample();
   auto hash64 = [](uint64 v) {uint8 b[8]; for (int i = 0; i < 8; i++) b[i] = (uint8)(v >> (8 * i)); return CalculateHashCode(b, 8, 0);};
   uint32 expected = 17003u + 40123u + 1234567u + 4321u + 0x01020000u + 77u + hash64(h._networkSyncTime) + 1u + 0x801u
                   + hash64(h._releaseVersion) + hash64(h._primaryMAC)
                   + CalculateHashCode("Sys", 3, 0) + CalculateHashCode("Mod", 3, 0) + CalculateHashCode("host", 4, 0)
                   + 1234567u + 42u;
   EXPECT_EQ(expected, h.CalculateChecksum());
}

TEST(HeartbeatInfoTest, RoundTripAndTrailingBytesIgnored)
{
   const HeartbeatInfo h = MakeSample();
   std::vector<uint8> b = Flat(h);
   for (uint32 extra = 0; extra < 4; extra++)
   {
      std::vector<uint8> c = b;
      c.resize(b.size() + extra, 0xAB);
      HeartbeatInfo r;
      ASSERT_TRUE(r.Unflatten(c.data(), (uint32) c.size()).IsOK()) << extra;
      EXPECT_TRUE(r.IsEqualToIgnoreTransients(h));
      EXPECT_EQ(77u, r._upTimeSeconds);
      EXPECT_EQ(h._networkSyncTime, r._networkSyncTime);
      EXPECT_EQ(h._primaryMAC, r._primaryMAC);
      ASSERT_EQ(2u, r._peerOrder.GetNumItems());
      EXPECT_EQ(42u, r._peerOrder[1]);
   }
}

TEST(HeartbeatInfoTest, EveryFlattenedFieldChangesTheChecksumTransientsDoNot)
{
   const HeartbeatInfo base = MakeSample();
   const uint32 c0 = base.CalculateChecksum();
   std::vector<void (*)(HeartbeatInfo &)> edits = {
      [](HeartbeatInfo & h) {h._basePort++;},       [](HeartbeatInfo & h) {h._unicastPort++;},
      [](HeartbeatInfo & h) {h._peerID++;},         [](HeartbeatInfo & h) {h._processID++;},
      [](HeartbeatInfo & h) {h._portKey++;},        [](HeartbeatInfo & h) {h._upTimeSeconds++;},
      [](HeartbeatInfo & h) {h._networkSyncTime++;},[](HeartbeatInfo & h) {h._databaseValid = 0;},
      [](HeartbeatInfo & h) {h._moduleType++;},     [](HeartbeatInfo & h) {h._releaseVersion++;},
      [](HeartbeatInfo & h) {h._primaryMAC++;},     [](HeartbeatInfo & h) {h._systemName = "Sy2";},
      [](HeartbeatInfo & h) {h._moduleName = "Mo2";},[](HeartbeatInfo & h) {h._hostName = "hos2";},
      [](HeartbeatInfo & h) {h._peerOrder[1] = 43;},
   };
   for (size_t i = 0; i < edits.size(); i++)
   {
      HeartbeatInfo h = MakeSample();
      edits[i](h);
      EXPECT_NE(c0, h.CalculateChecksum()) << "edit " << i;
   }
   HeartbeatInfo t = MakeSample();
   t._expirationTime = 999;
   t._sourceAddress = IPAddressAndPort(IPAddress(0x7F000001), 5000);
   EXPECT_EQ(c0, t.CalculateChecksum());
}

TEST(HeartbeatInfoTest, ShortOrCorruptDataIsRefused)
{
   const HeartbeatInfo h = MakeSample();
   std::vector<uint8> b = Flat(h);
   {
      vexa_test::LogCapture log;
      HeartbeatInfo r;
      EXPECT_TRUE(r.Unflatten(b.data(), 58).IsError());
      EXPECT_TRUE(log._lines.empty());
   }
   {
      vexa_test::LogCapture log;
      b[20] ^= 1; // up-time
      HeartbeatInfo r;
      EXPECT_TRUE(r.Unflatten(b.data(), (uint32) b.size()).IsError());
      ASSERT_EQ(1u, log._lines.size());
      EXPECT_NE(std::string::npos, log._lines[0].find("HeartbeatInfo:  Checksum mismatch!"));
   }
   // The last string may end at the end of the data instead of at a NUL.
   HeartbeatInfo s(1, 2, 3, 4, 5, 6, 7, 8, "abc", "de", "host");
   std::vector<uint8> c = Flat(s);
   c.pop_back();
   HeartbeatInfo r;
   ASSERT_TRUE(r.Unflatten(c.data(), (uint32) c.size()).IsOK());
   EXPECT_STREQ("host", r._hostName.Cstr());
   EXPECT_TRUE(r.IsEqualToIgnoreTransients(s));
}

TEST(HeartbeatInfoTest, EqualityIgnoresRuntimeFields)
{
   const HeartbeatInfo a = MakeSample();
   HeartbeatInfo b = MakeSample();
   b._upTimeSeconds = 1; b._databaseValid = 0; b._networkSyncTime = 5; b._primaryMAC = 9; b._peerOrder.Clear();
   EXPECT_TRUE(a.IsEqualToIgnoreTransients(b));
   b._processID++;
   EXPECT_FALSE(a.IsEqualToIgnoreTransients(b));
}

TEST(HeartbeatInfoTest, TextFormAndPool)
{
   HeartbeatInfo h = MakeSample();
   h._moduleType = 0x7777777;
   const std::string text = h.ToString().Cstr();
   EXPECT_EQ(0u, text.find("#01234567 PID=4321 PK="));
   EXPECT_NE(std::string::npos, text.find(" UT=77 DBV=1 MT=??? MAC=73588229205 V#=("));
   EXPECT_NE(std::string::npos, text.find(") BP=17003 UniP=(40123) Sys=(Sys) Module=(Mod) Host=(host) Loc=("));

   HeartbeatInfoRef p = GetHeartbeatInfoFromPool();
   ASSERT_TRUE(p);
   p->_peerID = 5; (void) p->_peerOrder.AddTail(5);
   p.Reset();
   HeartbeatInfoRef q = GetHeartbeatInfoFromPool();
   ASSERT_TRUE(q);
   EXPECT_EQ(0u, q->_peerID);
   EXPECT_EQ(0u, q->_peerOrder.GetNumItems());
}
