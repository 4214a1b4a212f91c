#include <gtest/gtest.h>

#include "tessel/dataio/ByteBufferPacketDataIO.h"

using namespace tessel;

namespace {
const IPAddressAndPort SOURCE(IPAddress(0x7F000001), 5000);
const IPAddressAndPort DEST(IPAddress(0x7F000001), 6000);
}

TEST(ByteBufferPacketDataIO, ReadingNeverConsumes)
{
   uint8 forty[40];
   for (uint8 i = 0; i < 40; i++) forty[i] = i;
   ByteBufferPacketDataIO io(GetByteBufferFromPool(40, forty), SOURCE, 1388);

   uint8 buf[64];
   IPAddressAndPort from;
   for (int i = 0; i < 2; i++)
   {
      EXPECT_EQ(40, io.ReadFrom(buf, sizeof(buf), from));
      EXPECT_EQ(SOURCE, from);
   }
   EXPECT_EQ(10, io.Read(buf, 10));
   EXPECT_EQ(0, memcmp(buf, forty, 10));
   EXPECT_EQ(SOURCE, io.GetLastPacketSource());

   io.Shutdown();
   EXPECT_EQ(-1, io.ReadFrom(buf, sizeof(buf), from));
}

TEST(ByteBufferPacketDataIO, WritesAreKeptInOrderWithDestinations)
{
   ByteBufferPacketDataIO io(1388);
   EXPECT_EQ(3, io.Write("abc", 3));   // no destination set yet: the empty address
   ASSERT_TRUE(io.SetSendDestination(DEST).IsOK());
   EXPECT_EQ(3, io.Write("abc", 3));
   EXPECT_EQ(3, io.WriteTo("abc", 3, SOURCE));

   const IPAddressAndPort expected[] = {IPAddressAndPort(), DEST, SOURCE};
   uint32 i = 0;
   for (HashtableIterator<ByteBufferRef, IPAddressAndPort> iter(io.GetWrittenPackets()); iter.HasData(); iter++, i++)
   {
      EXPECT_EQ(expected[i], iter.GetValue());
      EXPECT_EQ(0, memcmp("abc", iter.GetKey()->GetBuffer(), 3));
   }
   EXPECT_EQ(3u, i);
   io.Shutdown();
   EXPECT_EQ(0u, io.GetWrittenPackets().GetNumItems());
}
