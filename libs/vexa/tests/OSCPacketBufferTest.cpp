#include <gtest/gtest.h>

#include <string>

#include "tessel/syslog/LogCallback.h"
#include "tessel/util/IPAddress.h"
#include "vexa/osc/OSCPacketBuffer.h"
#include "vexa/osc/OSCPacketWriter.h"
#include "vexa/tests/LogCapture.h"

using namespace tessel;
using namespace vexa;

namespace {

const IPAddressAndPort Desk(Inet_AtoN("192.168.1.20"), 8000);

TEST(OSCClientKey, RendersForLogsAndUsers)
{
   const OSCClientKey plain(Desk, "", OSC_CLIENT_KIND_UDP_OSC);
   const String address = Desk.ToString(true, true);
   EXPECT_EQ(plain.ToString(), address + " (UDP/OSC)");
   EXPECT_EQ(OSCClientKey(Desk, "desk", OSC_CLIENT_KIND_UDP_OSC).ToString(), address + " cat=(desk)  (UDP/OSC)");
   EXPECT_EQ(OSCClientKey(Desk, "", 7).ToString(), address + " ???");
   EXPECT_EQ(OSCClientKey(Desk, "", 7).GetDescription(), String("Unknown OSC Client at ") + address);
   EXPECT_EQ(OSCClientKey(Desk, "", OSC_CLIENT_KIND_UDP_TEXT).GetDescription(), String("UDP ASCII Client at ") + address);
}

TEST(OSCClientKey, KeyStringRoundTrips)
{
   const IPAddressAndPort v6(Inet_AtoN("fe80::1@4"), 2960);
   for (const OSCClientKey & key : {OSCClientKey(Desk, "desk", OSC_CLIENT_KIND_UDP_TEXT), OSCClientKey(v6, "", OSC_CLIENT_KIND_INTERNAL), OSCClientKey()})
   {
      const String ks = key.ToKeyString();
      EXPECT_EQ(ks.Length(), 2 * key.FlattenedSize());
      OSCClientKey back(IPAddressAndPort(), "junk", 9);
      back.SetFromKeyString(ks);
      EXPECT_EQ(back, key) << ks.Cstr();
   }
   // 20 characters of address text and no category: 23 bytes, 46 letters.
   const OSCClientKey twenty(IPAddressAndPort(Inet_AtoN("192.168.100.200"), 1234), "", OSC_CLIENT_KIND_UDP_OSC);
   ASSERT_EQ(twenty.ToString(), "192.168.100.200:1234 (UDP/OSC)");
   EXPECT_EQ(twenty.FlattenedSize(), 23u);
   EXPECT_EQ(twenty.ToKeyString().Length(), 46u);
}

TEST(OSCClientKey, RefusesOversizedAndMalformedKeys)
{
   const uint32 addressLength = Desk.ToString(true, true).Length();
   vexa_test::LogCapture log;
   const OSCClientKey fits(Desk, String().Pad(508 - addressLength, false, 'c'), OSC_CLIENT_KIND_UDP_OSC);
   EXPECT_EQ(fits.ToKeyString().Length(), 2 * 511u);
   EXPECT_TRUE(log._lines.empty());
   const OSCClientKey tooBig(Desk, String().Pad(509 - addressLength, false, 'c'), OSC_CLIENT_KIND_UDP_OSC);
   EXPECT_EQ(tooBig.ToKeyString(), "");
   ASSERT_FALSE(log._lines.empty());
   EXPECT_NE(log._lines.back().find("flattened size is to large!"), std::string::npos);
   EXPECT_EQ(log._levels.back(), TESSEL_LOG_CRITICALERROR);

   const OSCClientKey original(Desk, "desk", OSC_CLIENT_KIND_UDP_OSC);
   OSCClientKey key = original;
   key.SetFromKeyString("ABC");
   EXPECT_EQ(key, original);
   EXPECT_NE(log._lines.back().find("OSCClientKey::SetFromKeyString():  Unable to parse key string [ABC]"), std::string::npos);

   // A key cut short inside its address text, and no bytes at all.
   const uint8 cut[] = {1, '1', '0', '.'};
   EXPECT_TRUE(key.Unflatten(cut, sizeof(cut)).IsError());
   EXPECT_TRUE(key.Unflatten(cut, 0).IsError());
   const uint8 noCategory[] = {1, 'x', 0};
   EXPECT_TRUE(key.Unflatten(noCategory, sizeof(noCategory)).IsOK());
   EXPECT_EQ(key.GetCategory(), "");
}

// A buffer used to accept any byte count, and the receiving path copied up to
// 2048 bytes of a longer command while claiming its full length.
TEST(OSCPacketBuffer, NeverHoldsMoreThanItsDataArea)
{
   vexa_test::LogCapture log;
   EXPECT_FALSE(OSCAllocPacketBuffer(OSC_PACKET_BUFFER_SIZE + 1));
   EXPECT_FALSE(log._lines.empty());

   OSCPacketBufferRef buf = OSCAllocPacketBuffer(OSC_PACKET_BUFFER_SIZE);
   ASSERT_TRUE(buf);
   EXPECT_EQ(buf->GetNumBytes(), OSC_PACKET_BUFFER_SIZE);
   const std::string big(OSC_PACKET_BUFFER_SIZE + 1, 'x');
   EXPECT_EQ(buf->SetData(big.data(), static_cast<uint32>(big.size())), B_BAD_ARGUMENT);
   EXPECT_EQ(buf->SetNumBytes(OSC_PACKET_BUFFER_SIZE + 1), B_BAD_ARGUMENT);
   EXPECT_EQ(buf->GetNumBytes(), OSC_PACKET_BUFFER_SIZE);
   EXPECT_TRUE(buf->SetData(big.data(), 10).IsOK());
}

TEST(OSCPacketBuffer, ComesBackFreshFromThePool)
{
   const OSCClientKey key(Desk, "desk", OSC_CLIENT_KIND_UDP_OSC);
   for (int round = 0; round < 2; round++)
   {
      OSCPacketBufferRef buf = OSCAllocPacketBuffer(4, key);
      ASSERT_TRUE(buf);
      EXPECT_EQ(buf->GetClientKey(), key);
      for (uint32 i = 0; i < OSC_PACKET_BUFFER_SIZE; i++) ASSERT_EQ(buf->GetData()[i], 0) << i;
      memset(buf->GetData(), 0xAB, OSC_PACKET_BUFFER_SIZE);
      buf->SetText("left over");
   }
   EXPECT_EQ(OSCAllocPacketBuffer(0)->GetClientKey(), OSCClientKey());
}

TEST(OSCPacketBuffer, DescribesTextCommandsAndBundles)
{
   OSCPacketBufferRef text = OSCAllocPacketBuffer(0, OSCClientKey(Desk, "", OSC_CLIENT_KIND_UDP_TEXT));
   ASSERT_TRUE(text->SetData(" hello\r\n", 8).IsOK());
   EXPECT_EQ(text->ToDescriptionString(), "hello");

   OSCPacketBufferRef osc = OSCAllocPacketBuffer(0, OSCClientKey(Desk, "", OSC_CLIENT_KIND_UDP_OSC));
   OSCbuf w;
   OSC_initBuffer(&w, OSC_PACKET_BUFFER_SIZE, osc->GetCharData());
   ASSERT_EQ(OSC_openBundle(&w, 1), 0);
   ASSERT_EQ(OSC_writeAddressAndTypes(&w, "/go", ",is"), 0);
   ASSERT_EQ(OSC_writeIntArg(&w, 3), 0);
   ASSERT_EQ(OSC_writeStringArg(&w, "two words"), 0);
   ASSERT_EQ(OSC_writeAddressAndTypes(&w, "/stop", ",f"), 0);
   ASSERT_EQ(OSC_writeFloatArg(&w, 0.5f), 0);
   ASSERT_EQ(OSC_writeAddress(&w, "/untyped"), 0);   // no type tags: ParseOSCArgs refuses it, so it is left out
   ASSERT_EQ(OSC_closeBundle(&w), 0);
   ASSERT_TRUE(osc->SetNumBytes(static_cast<uint32>(OSC_packetSize(&w))).IsOK());

   const String d = osc->ToDescriptionString();
   EXPECT_TRUE(d.StartsWith("/go ,is 3 ")) << d.Cstr();
   EXPECT_NE(strstr(d.Cstr(), "two words"), nullptr) << d.Cstr();
   EXPECT_NE(strstr(d.Cstr(), "\n/stop ,f 0.5"), nullptr) << d.Cstr();
   EXPECT_EQ(strstr(d.Cstr(), "untyped"), nullptr) << d.Cstr();
}

} // namespace
