#include <gtest/gtest.h>

#include "tessel/dataio/ByteBufferDataIO.h"

using namespace tessel;

namespace {

ByteBufferRef BufferOf(uint32 numBytes, uint8 fill)
{
   ByteBufferRef buf = GetByteBufferFromPool(numBytes);
   if (buf) memset(buf->GetBuffer(), fill, numBytes);
   return buf;
}

} // namespace

TEST(ByteBufferDataIO, ReadFullyStopsAtTheEndAndLaterReadsGiveZero)
{
   ByteBufferDataIO dio(BufferOf(10, 7));
   uint8 out[16];
   EXPECT_EQ(dio.ReadFully(out, sizeof(out)), 10u);
   EXPECT_EQ(dio.GetPosition(), 10);
   EXPECT_EQ(out[9], 7);
   EXPECT_EQ(dio.Read(out, sizeof(out)), 0);   // the end is "nothing now", not an error
}

TEST(ByteBufferDataIO, SeekOriginsAndTheirLimits)
{
   struct Case {int64 offset; int origin; status_t expected; int64 position;};
   const Case cases[] = {
      {3,  SeekableDataIO::IO_SEEK_END, B_NO_ERROR,     7},   // counts back from the end
      {12, SeekableDataIO::IO_SEEK_END, B_BAD_ARGUMENT, 4},   // before the start: position unchanged
      {-5, SeekableDataIO::IO_SEEK_CUR, B_BAD_ARGUMENT, 4},
      {2,  SeekableDataIO::IO_SEEK_CUR, B_NO_ERROR,     6},
      {25, SeekableDataIO::IO_SEEK_SET, B_NO_ERROR,     25},  // past the end is allowed
      {0,  3,                           B_BAD_ARGUMENT, 4},
      {INT64_MIN, SeekableDataIO::IO_SEEK_END, B_BAD_ARGUMENT, 4},  // must not overflow
   };
   for (const Case & c : cases)
   {
      ByteBufferDataIO dio(BufferOf(10, 0));
      ASSERT_TRUE(dio.Seek(4, SeekableDataIO::IO_SEEK_SET).IsOK());
      EXPECT_EQ(dio.Seek(c.offset, c.origin), c.expected) << c.offset << " " << c.origin;
      EXPECT_EQ(dio.GetPosition(), c.position) << c.offset << " " << c.origin;
      EXPECT_EQ(dio.GetLength(), 10);
   }
}

// The gap left by seeking past the end must read back as zeros even when the
// buffer's block already had room there (filled with stale bytes).
TEST(ByteBufferDataIO, WritePastTheEndZeroFillsTheGap)
{
   ByteBufferRef buf = BufferOf(100, 0xEE);
   ASSERT_TRUE(buf->SetNumBytes(10, true).IsOK());   // the block keeps its 100 stale bytes
   ByteBufferDataIO dio(buf);

   ASSERT_TRUE(dio.Seek(20, SeekableDataIO::IO_SEEK_SET).IsOK());
   const uint8 two[2] = {1, 2};
   EXPECT_EQ(dio.Write(two, 2), 2);
   ASSERT_EQ(buf->GetNumBytes(), 22u);
   for (uint32 i = 10; i < 20; i++) EXPECT_EQ(buf->GetBuffer()[i], 0) << i;
   EXPECT_EQ(buf->GetBuffer()[20], 1);
   EXPECT_EQ(buf->GetBuffer()[9], 0xEE);   // bytes before the old end are kept
   EXPECT_EQ(dio.GetPosition(), 22);
}

TEST(ByteBufferDataIO, AppendsGrowTheBufferWithSpareRoom)
{
   ByteBufferDataIO dio(GetByteBufferFromPool(0));
   for (uint8 i = 0; i < 200; i++) ASSERT_EQ(dio.Write(&i, 1), 1);
   const ByteBuffer & buf = *dio.GetBuffer();
   ASSERT_EQ(buf.GetNumBytes(), 200u);
   EXPECT_GE(buf.GetNumBytesAllocated(), 200u);
   for (uint32 i = 0; i < 200; i++) ASSERT_EQ(buf.GetBuffer()[i], i);

   // Overwriting in the middle does not change the length.
   ASSERT_TRUE(dio.Seek(5, SeekableDataIO::IO_SEEK_SET).IsOK());
   const uint8 x = 99;
   EXPECT_EQ(dio.Write(&x, 1), 1);
   EXPECT_EQ(buf.GetNumBytes(), 200u);
   EXPECT_EQ(buf.GetBuffer()[5], 99);
}

TEST(ByteBufferDataIO, WithoutABufferReadsAndWritesFail)
{
   ByteBufferDataIO dio;
   uint8 b = 0;
   EXPECT_EQ(dio.Read(&b, 1), -1);
   EXPECT_EQ(dio.Write(&b, 1), -1);
   EXPECT_EQ(dio.GetLength(), 0);
   EXPECT_FALSE(dio.GetReadSelectSocket());
   EXPECT_FALSE(dio.GetWriteSelectSocket());

   // Shutdown() lets go of a buffer.
   ByteBufferDataIO withBuf(BufferOf(4, 1));
   withBuf.Shutdown();
   EXPECT_EQ(withBuf.Read(&b, 1), -1);
}
