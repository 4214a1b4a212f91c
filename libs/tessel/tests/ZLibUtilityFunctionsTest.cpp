#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tessel/zlib/ZLibUtilityFunctions.h"

#include "ArchiveTestSupport.h"

using namespace tessel;
using namespace tessel_test;

namespace tessel {
inline void PrintTo(const status_t & s, std::ostream * os) {*os << s.GetDescription();}
}

namespace {

const uint8 * Bytes(const std::string & s) {return reinterpret_cast<const uint8 *>(s.data());}

std::string ToString(const ByteBuffer & b) {return std::string(reinterpret_cast<const char *>(b.GetBuffer()), b.GetNumBytes());}

MessageRef MakeSmallMessage()
{
   MessageRef msg = GetMessageFromPool(0x12345678);
   EXPECT_EQ(msg->AddString("name", "main"), B_NO_ERROR);
   EXPECT_EQ(msg->AddInt32("gain", -6), B_NO_ERROR);
   return msg;
}

MessageRef MakeLargeMessage()
{
   MessageRef msg = GetMessageFromPool(0x6C617267);
   for (int32 i = 0; i < 200; i++) EXPECT_EQ(msg->AddString("channel", "input channel with a long repeated name"), B_NO_ERROR);
   MessageRef sub = GetMessageFromPool(7);
   EXPECT_EQ(sub->AddInt64("when", 1700000000000000LL), B_NO_ERROR);
   EXPECT_EQ(msg->AddMessage("sub", sub), B_NO_ERROR);
   return msg;
}

} // namespace

TEST(ZLibUtilityFunctions, ByteBufferRoundTripWithPrefixAndSuffix)
{
   const std::string raw(5000, 'q');
   ByteBufferRef block = DeflateByteBuffer(Bytes(raw), raw.size(), 6, 4, 2);
   ASSERT_TRUE(block);
   const std::string bytes = ToString(*block);
   EXPECT_EQ(bytes.substr(4, 4), std::string("cilz"));   // the independent magic, after the prefix

   // The block lies between the 4 prefix and the 2 suffix bytes.
   ByteBufferRef back = InflateByteBuffer(block->GetBuffer() + 4, block->GetNumBytes() - 6);
   ASSERT_TRUE(back);
   EXPECT_EQ(ToString(*back), raw);
}

TEST(ZLibUtilityFunctions, LevelsOutsideZeroToNineAreRefused)
{
   const std::string raw = "abc";
   for (int level : {-1, 10})
   {
      SCOPED_TRACE(level);
      EXPECT_FALSE(DeflateByteBuffer(Bytes(raw), raw.size(), level));
      EXPECT_EQ(GetThreadZLibCodec(level), nullptr);
      MemoryStreamDataIO source(raw);
      MemoryStreamDataIO dest;
      EXPECT_EQ(ReadAndDeflateAndWrite(source, dest, true, 3, level), B_BAD_ARGUMENT);
      MessageRef msg = MakeLargeMessage();
      EXPECT_EQ(DeflateMessage(msg, level, true), msg);
   }
   for (int level = 0; level <= 9; level++) EXPECT_TRUE(DeflateByteBuffer(Bytes(raw), raw.size(), level)) << level;
}

TEST(ZLibUtilityFunctions, EachThreadKeepsItsOwnCodecPerLevel)
{
   ZLibCodec * mine = GetThreadZLibCodec(3);
   ASSERT_NE(mine, nullptr);
   EXPECT_EQ(GetThreadZLibCodec(3), mine);
   EXPECT_EQ(mine->GetCompressionLevel(), 3);
   EXPECT_NE(GetThreadZLibCodec(4), mine);

   // The other thread's codecs are freed when it ends (the leak checker would
   // complain otherwise).
   ZLibCodec * theirs = nullptr;
   bool roundTripped = false;
   std::thread t([&]() {
      theirs = GetThreadZLibCodec(3);
      const std::string raw(1000, 'w');
      ByteBufferRef block = DeflateByteBuffer(Bytes(raw), raw.size(), 3);
      ByteBufferRef back = block ? InflateByteBuffer(*block) : ByteBufferRef();
      roundTripped = ((back) && (ToString(*back) == raw));
   });
   t.join();
   EXPECT_NE(theirs, nullptr);
   EXPECT_NE(theirs, mine);
   EXPECT_TRUE(roundTripped);
}

TEST(ZLibUtilityFunctions, SmallMessageIsNotWorthDeflatingUnlessForced)
{
   MessageRef msg = MakeSmallMessage();
   EXPECT_EQ(DeflateMessage(msg, 6, false), msg);

   MessageRef carrier = DeflateMessage(msg, 6, true);
   ASSERT_TRUE(carrier);
   ASSERT_NE(carrier, msg);
   EXPECT_EQ(carrier->what, msg->what);
   EXPECT_EQ(carrier->GetNumNames(), 1u);
   EXPECT_EQ(carrier->GetFieldTypeForName("_zlib", 0), (uint32) B_RAW_TYPE);
   EXPECT_TRUE(IsMessageDeflated(carrier));
   EXPECT_FALSE(IsMessageDeflated(msg));

   MessageRef back = InflateMessage(carrier);
   ASSERT_TRUE(back);
   EXPECT_EQ(*back, *msg);
}

TEST(ZLibUtilityFunctions, LargeMessageDeflatesSmallerAndInflatesBack)
{
   MessageRef msg = MakeLargeMessage();
   MessageRef carrier = DeflateMessage(msg, 9, false);
   ASSERT_NE(carrier, msg);
   EXPECT_LT(carrier->FlattenedSize(), msg->FlattenedSize() / 4);

   // The carrier's field is exactly one independent codec block of the
   // flattened message.
   const void * data = nullptr;
   uint32 numBytes = 0;
   ASSERT_EQ(carrier->FindData("_zlib", B_RAW_TYPE, 0, &data, &numBytes), B_NO_ERROR);
   bool independent = false;
   EXPECT_EQ(ZLibCodec().GetInflatedSize(static_cast<const uint8 *>(data), numBytes, &independent), (int32) msg->FlattenedSize());
   EXPECT_TRUE(independent);

   // It survives flattening, as it does on the wire.
   ByteBufferRef flat = carrier->FlattenToByteBuffer();
   ASSERT_TRUE(flat);
   MessageRef received = GetMessageFromPool(flat->GetBuffer(), flat->GetNumBytes());
   ASSERT_TRUE(received);
   MessageRef back = InflateMessage(received);
   ASSERT_TRUE(back);
   EXPECT_EQ(*back, *msg);
}

TEST(ZLibUtilityFunctions, MessagesThatAreNotCarriersPassThrough)
{
   EXPECT_FALSE(DeflateMessage(MessageRef(), 6, true));
   EXPECT_FALSE(InflateMessage(MessageRef()));
   EXPECT_FALSE(IsMessageDeflated(MessageRef()));

   // Already deflated, or marked so: never wrapped twice.
   MessageRef marked = MakeLargeMessage();
   ASSERT_EQ(marked->AddInt32("_zlib", 1), B_NO_ERROR);
   EXPECT_EQ(DeflateMessage(marked, 6, true), marked);
   EXPECT_TRUE(IsMessageDeflated(marked));
   EXPECT_EQ(InflateMessage(marked), marked);   // "_zlib" holds no byte buffer

   MessageRef plain = MakeSmallMessage();
   EXPECT_EQ(InflateMessage(plain), plain);
}

TEST(ZLibUtilityFunctions, CorruptCarrierInflatesToNull)
{
   MessageRef carrier = DeflateMessage(MakeLargeMessage(), 6, true);
   ASSERT_TRUE(IsMessageDeflated(carrier));
   void * data = nullptr;
   uint32 numBytes = 0;
   ASSERT_EQ(carrier->FindDataPointer("_zlib", B_RAW_TYPE, 0, &data, &numBytes), B_NO_ERROR);
   ASSERT_GT(numBytes, 40u);
   memset(static_cast<uint8 *>(data) + 12, 0x5A, 20);
   EXPECT_FALSE(InflateMessage(carrier));

   // A block that expands fine but is no flattened message.
   const std::string notAMessage = "this is just some text, not a flattened message at all";
   MessageRef fake = GetMessageFromPool(1);
   ASSERT_EQ(fake->AddFlat("_zlib", DeflateByteBuffer(Bytes(notAMessage), notAMessage.size())), B_NO_ERROR);
   EXPECT_FALSE(InflateMessage(fake));
}

TEST(ZLibUtilityFunctions, StreamFunctionsRoundTrip)
{
   const std::string raw = std::string(40000, 'a') + "tail";
   MemoryStreamDataIO source(raw);
   MemoryStreamDataIO compressed;
   ASSERT_EQ(ReadAndDeflateAndWrite(source, compressed, true, raw.size(), 2), B_NO_ERROR);

   MemoryStreamDataIO compressedSource(compressed._written);
   MemoryStreamDataIO expanded;
   ASSERT_EQ(ReadAndInflateAndWrite(compressedSource, expanded), B_NO_ERROR);
   EXPECT_EQ(expanded._written, raw);
}
