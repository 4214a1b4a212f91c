#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tessel/dataio/FileDataIO.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/ObjectPool.h"
#include "tessel/util/Point.h"
#include "tessel/util/Rect.h"
#include "tessel/util/String.h"

using namespace tessel;

namespace {

std::vector<uint8> Bytes(const ByteBuffer & b)
{
   return std::vector<uint8>(b.GetBuffer(), b.GetBuffer() + b.GetNumBytes());
}

// A buffer of (n) bytes 0, 1, 2, ... in an exact-size block.
ByteBuffer Counting(uint32 n)
{
   std::vector<uint8> v(n);
   for (uint32 i = 0; i < n; i++) v[i] = static_cast<uint8>(i);
   return ByteBuffer(n, v.data());
}

// A fixed-size record of one little-endian uint32 that insists on exactly four bytes.
class FourByteRecord : public Flattenable
{
public:
   explicit FourByteRecord(uint32 v = 0) : _value(v) {}

   virtual bool IsFixedSize() const {return true;}
   virtual uint32 TypeCode() const {return 0x34627974;}   // '4byt'
   virtual uint32 FlattenedSize() const {return 4;}
   virtual void Flatten(uint8 * buf) const {for (int i = 0; i < 4; i++) buf[i] = static_cast<uint8>(_value >> (8 * i));}
   virtual status_t Unflatten(const uint8 * buf, uint32 numBytes)
   {
      if (numBytes < 4) return B_BAD_DATA;
      _value = 0;
      for (int i = 0; i < 4; i++) _value |= static_cast<uint32>(buf[i]) << (8 * i);
      return B_NO_ERROR;
   }

   uint32 _value;
};

// Keeps every line logged while it is registered.
class LineCollector : public LogLineCallback
{
public:
   std::vector<std::string> _lines;

protected:
   virtual void LogLine(const LogCallbackArgs & args) {_lines.push_back(args.GetText());}
};

} // namespace

TEST(ByteBuffer, SetBufferKeepsBlockOnlyWhileContentNeedsHalfOfIt)
{
   const ByteBuffer src = Counting(100);

   ByteBuffer b(100, nullptr);
   ASSERT_EQ(b.GetNumBytesAllocated(), 100u);
   const uint8 * block = b.GetBuffer();
   ASSERT_TRUE(b.SetBuffer(60, src.GetBuffer()).IsOK());
   EXPECT_EQ(b.GetBuffer(), block);               // 60 >= 50: reused
   EXPECT_EQ(b.GetNumBytesAllocated(), 100u);
   EXPECT_EQ(Bytes(b), std::vector<uint8>(src.GetBuffer(), src.GetBuffer() + 60));

   ASSERT_TRUE(b.SetBuffer(10, nullptr).IsOK());  // 10 < 50: exact-size block instead
   EXPECT_EQ(b.GetNumBytes(), 10u);
   EXPECT_EQ(b.GetNumBytesAllocated(), 10u);

   ASSERT_TRUE(b.SetBuffer(0, nullptr).IsOK());   // empty: no block at all
   EXPECT_EQ(b.GetBuffer(), nullptr);
   EXPECT_EQ(b.GetNumBytesAllocated(), 0u);
}

TEST(ByteBuffer, SetBufferFromOwnContentMovesBytesOrRefusesOverrun)
{
   LogCallbackRef collector(new LineCollector);
   ASSERT_TRUE(PutLogCallback(collector).IsOK());

   ByteBuffer b = Counting(8);
   ASSERT_TRUE(b.SetBuffer(4, b.GetBuffer() + 2).IsOK());
   EXPECT_EQ(Bytes(b), (std::vector<uint8>{2, 3, 4, 5}));

   ByteBuffer c = Counting(8);
   EXPECT_EQ(c.SetBuffer(8, c.GetBuffer() + 2), B_BAD_ARGUMENT);
   EXPECT_EQ(Bytes(c), Bytes(Counting(8)));       // unchanged

   const std::vector<std::string> & lines = static_cast<LineCollector *>(collector.GetObjectPointer())->_lines;
   bool found = false;
   for (const std::string & s : lines) if (s.find("ByteBuffer::SetBuffer();  Attempted to read 2 bytes off the end of our internal buffer!") != std::string::npos) found = true;
   EXPECT_TRUE(found);
   EXPECT_TRUE(RemoveLogCallback(collector).IsOK());
}

// A source inside the block but in the slack past the content was not seen as
// our own bytes: the block was freed for an exact-size one and the copy then
// read freed memory.
TEST(ByteBuffer, SetBufferFromSlackPastContentIsRefused)
{
   ByteBuffer b = Counting(100);
   b.Clear();                                     // keeps the 100-byte block
   EXPECT_EQ(b.SetBuffer(10, b.GetBuffer() + 50), B_BAD_ARGUMENT);
   EXPECT_EQ(b.GetNumBytesAllocated(), 100u);
}

TEST(ByteBuffer, AppendGrowsFourFoldWithAFloorOf128Bytes)
{
   ByteBuffer empty;
   const uint8 one = 7;
   ASSERT_TRUE(empty.AppendBytes(&one, 1).IsOK());
   EXPECT_EQ(empty.GetNumBytes(), 1u);
   EXPECT_EQ(empty.GetNumBytesAllocated(), 128u);

   ByteBuffer full = Counting(40);
   ASSERT_EQ(full.GetNumBytesAllocated(), 40u);
   ASSERT_TRUE(full.AppendBytes(&one, 1).IsOK());
   EXPECT_EQ(full.GetNumBytes(), 41u);
   EXPECT_EQ(full.GetNumBytesAllocated(), 164u);

   // Without spare bytes the block grows to exactly the content.
   ByteBuffer exact = Counting(40);
   ASSERT_TRUE(exact.AppendBytes(&one, 1, false).IsOK());
   EXPECT_EQ(exact.GetNumBytesAllocated(), 41u);
}

TEST(ByteBuffer, AppendOfOwnContentSurvivesTheBlockMoving)
{
   ByteBuffer b = Counting(40);                   // full block: the append must reallocate
   ASSERT_TRUE(b.AppendBytes(b.GetBuffer(), 40).IsOK());
   ASSERT_EQ(b.GetNumBytes(), 80u);
   EXPECT_EQ(memcmp(b.GetBuffer(), b.GetBuffer() + 40, 40), 0);

   uint32 offset = b.GetNumBytes();               // same for a typed write from our own bytes
   ASSERT_TRUE(b.WriteInt8s(reinterpret_cast<const int8 *>(b.GetBuffer()), 80, offset).IsOK());
   EXPECT_EQ(b.GetNumBytes(), 160u);
   EXPECT_EQ(memcmp(b.GetBuffer(), b.GetBuffer() + 80, 80), 0);
}

TEST(ByteBuffer, SetNumBytesKeepsOrDropsContentAndNeverShrinksTheBlock)
{
   ByteBuffer b = Counting(10);
   ASSERT_TRUE(b.SetNumBytes(20, true).IsOK());
   EXPECT_EQ(b.GetNumBytesAllocated(), 20u);
   EXPECT_EQ(memcmp(b.GetBuffer(), Counting(10).GetBuffer(), 10), 0);

   ASSERT_TRUE(b.SetNumBytes(5, false).IsOK());
   EXPECT_EQ(b.GetNumBytes(), 5u);
   EXPECT_EQ(b.GetNumBytesAllocated(), 20u);

   ASSERT_TRUE(b.FreeExtraBytes().IsOK());
   EXPECT_EQ(b.GetNumBytesAllocated(), 5u);
   EXPECT_EQ(Bytes(b), (std::vector<uint8>{0, 1, 2, 3, 4}));

   ASSERT_TRUE(b.SetNumBytesWithExtraSpace(6).IsOK());
   EXPECT_EQ(b.GetNumBytesAllocated(), 128u);
   EXPECT_EQ(memcmp(b.GetBuffer(), Counting(5).GetBuffer(), 5), 0);
}

TEST(ByteBuffer, TypedWritesAreLittleEndianAndReadBack)
{
   ByteBuffer b;
   uint32 w = 0;
   const int8 i8 = -2;
   const int16 i16 = 0x0102;
   const int32 i32 = 0x01020304;
   const int64 i64 = 0x0102030405060708LL;
   const float f = 1.0f;                          // 0x3F800000
   const double d = 2.0;                          // 0x4000000000000000
   const Point p(1.0f, 2.0f);
   const Rect r(1.0f, 2.0f, 3.0f, 4.0f);
   ASSERT_TRUE(b.WriteInt8s(&i8, 1, w).IsOK());
   ASSERT_TRUE(b.WriteInt16s(&i16, 1, w).IsOK());
   ASSERT_TRUE(b.WriteInt32s(&i32, 1, w).IsOK());
   ASSERT_TRUE(b.WriteInt64s(&i64, 1, w).IsOK());
   ASSERT_TRUE(b.WriteFloats(&f, 1, w).IsOK());
   ASSERT_TRUE(b.WriteDoubles(&d, 1, w).IsOK());
   ASSERT_TRUE(b.WritePoints(&p, 1, w).IsOK());
   ASSERT_TRUE(b.WriteRects(&r, 1, w).IsOK());
   EXPECT_EQ(w, 1u + 2 + 4 + 8 + 4 + 8 + 8 + 16);
   EXPECT_EQ(b.GetNumBytes(), w);

   const std::vector<uint8> head(b.GetBuffer(), b.GetBuffer() + 27);
   EXPECT_EQ(head, (std::vector<uint8>{0xFE, 0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                                        0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40}));
   const std::vector<uint8> point(b.GetBuffer() + 27, b.GetBuffer() + 35);
   EXPECT_EQ(point, (std::vector<uint8>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40}));

   uint32 rd = 0;
   int8 ri8; int16 ri16; int32 ri32; int64 ri64; float rf; double rdbl; Point rp; Rect rr;
   EXPECT_EQ(b.ReadInt8s(&ri8, 1, rd), 1u);
   EXPECT_EQ(b.ReadInt16s(&ri16, 1, rd), 1u);
   EXPECT_EQ(b.ReadInt32s(&ri32, 1, rd), 1u);
   EXPECT_EQ(b.ReadInt64s(&ri64, 1, rd), 1u);
   EXPECT_EQ(b.ReadFloats(&rf, 1, rd), 1u);
   EXPECT_EQ(b.ReadDoubles(&rdbl, 1, rd), 1u);
   EXPECT_EQ(b.ReadPoints(&rp, 1, rd), 1u);
   EXPECT_EQ(b.ReadRects(&rr, 1, rd), 1u);
   EXPECT_EQ(rd, w);
   EXPECT_EQ(ri8, i8); EXPECT_EQ(ri16, i16); EXPECT_EQ(ri32, i32); EXPECT_EQ(ri64, i64);
   EXPECT_EQ(rf, f); EXPECT_EQ(rdbl, d); EXPECT_EQ(rp, p); EXPECT_EQ(rr, r);
}

TEST(ByteBuffer, ByteSwapReversesEachItemAndEachFloatOfAPoint)
{
   ByteBuffer b;
   b.SetByteSwapEnabled(true);
   uint32 w = 0;
   const int32 i32 = 0x01020304;
   const Point p(1.0f, 2.0f);
   ASSERT_TRUE(b.WriteInt32s(&i32, 1, w).IsOK());
   ASSERT_TRUE(b.WritePoints(&p, 1, w).IsOK());
   EXPECT_EQ(Bytes(b), (std::vector<uint8>{0x01, 0x02, 0x03, 0x04, 0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}));

   uint32 rd = 0;
   int32 ri32 = 0;
   Point rp;
   ASSERT_EQ(b.ReadInt32s(&ri32, 1, rd), 1u);
   ASSERT_EQ(b.ReadPoints(&rp, 1, rd), 1u);
   EXPECT_EQ(ri32, i32);
   EXPECT_EQ(rp, p);

   // A recycled or assigned-over buffer must not keep the swap setting.
   b = GetEmptyByteBuffer();
   EXPECT_FALSE(b.IsByteSwapEnabled());
}

TEST(ByteBuffer, TypedReadsTakeOnlyWholeItemsBeforeTheEnd)
{
   ByteBuffer b;
   uint32 w = 0;
   const int32 two[2] = {5, 6};
   ASSERT_TRUE(b.WriteInt32s(two, 2, w).IsOK());
   EXPECT_EQ(b.GetNumBytes(), 8u);
   EXPECT_EQ(w, 8u);

   int32 five[5] = {};
   uint32 rd = 4;
   EXPECT_EQ(b.ReadInt32s(five, 5, rd), 1u);
   EXPECT_EQ(five[0], 6);
   EXPECT_EQ(rd, 8u);

   // A hostile item count cannot push the read past the content.
   rd = 1;
   EXPECT_EQ(b.ReadInt32s(five, 0xFFFFFFFF, rd), 1u);
   EXPECT_EQ(rd, 5u);

   const uint32 pastEnds[] = {8, 9, 0xFFFFFFFF};
   for (uint32 start : pastEnds)
   {
      rd = start;
      EXPECT_EQ(b.ReadInt8s(reinterpret_cast<int8 *>(five), 1, rd), 0u) << start;
      EXPECT_EQ(rd, start);
   }

   ByteBuffer twenty(20, nullptr);
   Rect rects[2];
   rd = 0;
   EXPECT_EQ(twenty.ReadRects(rects, 2, rd), 1u);
   EXPECT_EQ(rd, 16u);
}

TEST(ByteBuffer, WritePastTheEndZeroesTheGap)
{
   ByteBuffer b = Counting(4);
   b.Clear();                                     // stale bytes stay in the block
   uint32 w = 10;
   const int8 v = 9;
   ASSERT_TRUE(b.WriteInt8s(&v, 1, w).IsOK());
   EXPECT_EQ(w, 11u);
   EXPECT_EQ(Bytes(b), (std::vector<uint8>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}));
}

TEST(ByteBuffer, WritesWhoseEndPasses32BitsAreRefusedUnchanged)
{
   ByteBuffer b = Counting(4);
   const int64 vals[2] = {1, 2};
   struct Case {uint32 offset; uint32 numItems;};
   const Case cases[] = {{0xFFFFFFFC, 1}, {0, 0x20000000}, {4, 0xFFFFFFFF}};
   for (const Case & c : cases)
   {
      uint32 w = c.offset;
      EXPECT_EQ(b.WriteInt64s(vals, c.numItems, w), B_BAD_ARGUMENT) << c.offset << " " << c.numItems;
      EXPECT_EQ(w, c.offset);
      EXPECT_EQ(Bytes(b), Bytes(Counting(4)));
   }
}

TEST(ByteBuffer, StringsAreWrittenWithTheirNulsAndReadBackUpToTheEnd)
{
   ByteBuffer b;
   const String strs[2] = {"ab", ""};
   uint32 w = 0;
   ASSERT_TRUE(b.WriteStrings(strs, 2, w).IsOK());
   EXPECT_EQ(Bytes(b), (std::vector<uint8>{'a', 'b', 0, 0}));
   EXPECT_EQ(w, 4u);

   String out[3];
   uint32 rd = 0;
   EXPECT_EQ(b.ReadStrings(out, 3, rd), 2u);
   EXPECT_EQ(out[0], "ab");
   EXPECT_EQ(out[1], "");
   EXPECT_EQ(rd, 4u);

   // A last string without its NUL ends at the end of the content.
   const uint8 raw[] = {'h', 'i', 0, 'x', 'y'};
   ByteBuffer c(sizeof(raw), raw);
   rd = 0;
   EXPECT_EQ(c.ReadStrings(out, 3, rd), 2u);
   EXPECT_EQ(out[1], "xy");
   EXPECT_EQ(rd, 5u);
}

TEST(ByteBuffer, FlatObjectsAreWrittenAndReadAtAnOffset)
{
   ByteBuffer b;
   uint32 w = 2;
   ASSERT_TRUE(b.WriteFlat(FourByteRecord(0xA1B2C3D4), w).IsOK());
   EXPECT_EQ(w, 6u);
   EXPECT_EQ(Bytes(b), (std::vector<uint8>{0, 0, 0xD4, 0xC3, 0xB2, 0xA1}));

   FourByteRecord rec;
   uint32 rd = 2;
   ASSERT_TRUE(b.ReadFlat(rec, rd).IsOK());
   EXPECT_EQ(rec._value, 0xA1B2C3D4u);
   EXPECT_EQ(rd, 6u);

   // Offered too few bytes (by the limit or by the end), the record fails and the offset stays.
   rd = 2;
   EXPECT_EQ(b.ReadFlat(rec, rd, 3), B_BAD_DATA);
   EXPECT_EQ(rd, 2u);
   rd = 4;
   EXPECT_EQ(b.ReadFlat(rec, rd), B_BAD_DATA);
   rd = 100;
   EXPECT_EQ(b.ReadFlat(rec, rd), B_BAD_DATA);
   EXPECT_EQ(rd, 100u);

   EXPECT_EQ(b.WriteFlat(b, w), B_BAD_ARGUMENT);
   EXPECT_EQ(b.ReadFlat(b, rd), B_BAD_ARGUMENT);
}

TEST(ByteBuffer, CopiesConcatenationAndCopyFrom)
{
   const ByteBuffer a = Counting(3);
   const ByteBuffer b(2, reinterpret_cast<const uint8 *>("xy"));
   const ByteBuffer sum = a + b;
   EXPECT_EQ(Bytes(sum), (std::vector<uint8>{0, 1, 2, 'x', 'y'}));
   EXPECT_EQ(sum.GetNumBytesAllocated(), 5u);
   EXPECT_EQ((ByteBuffer() + ByteBuffer()).GetNumBytes(), 0u);

   ByteBuffer copy(a);
   EXPECT_EQ(Bytes(copy), Bytes(a));
   EXPECT_NE(copy.GetBuffer(), a.GetBuffer());
   const ByteBuffer & alias = copy;
   copy = alias;                                  // self-assignment keeps the content
   EXPECT_EQ(Bytes(copy), Bytes(a));

   ByteBuffer target = Counting(50);
   ASSERT_TRUE(target.CopyFromImplementation(FourByteRecord(0x01020304)).IsOK());
   EXPECT_EQ(Bytes(target), (std::vector<uint8>{4, 3, 2, 1}));

   ByteBuffer flat;
   ASSERT_TRUE(b.FlattenToByteBuffer(flat).IsOK());
   EXPECT_EQ(Bytes(flat), Bytes(b));
   EXPECT_TRUE(flat.AllowsTypeCode(0x12345678));
   EXPECT_EQ(flat.TypeCode(), static_cast<uint32>(B_RAW_TYPE));
}

TEST(ByteBuffer, PooledBuffersComeBackEmptyAndUnswapped)
{
   ObjectPool<ByteBuffer> pool;
   const uint8 data[3] = {1, 2, 3};
   const ByteBuffer * first;
   {
      ByteBufferRef r = GetByteBufferFromPool(pool, sizeof(data), data);
      ASSERT_TRUE(r);
      EXPECT_EQ(Bytes(*r), (std::vector<uint8>{1, 2, 3}));
      first = r.GetObjectPointer();
      r->SetByteSwapEnabled(true);
      ASSERT_TRUE(r->SetBuffer(1000, nullptr).IsOK());
   }
   ByteBufferRef again = GetByteBufferFromPool(pool);
   ASSERT_EQ(again.GetObjectPointer(), first);    // the pool hands back its last returned object
   EXPECT_EQ(again->GetNumBytes(), 0u);
   EXPECT_EQ(again->GetNumBytesAllocated(), 0u);
   EXPECT_FALSE(again->IsByteSwapEnabled());
}

TEST(ByteBuffer, EmptyBufferRefNeverCounts)
{
   const ByteBuffer & empty = GetEmptyByteBuffer();
   const uint32 before = empty.GetReferenceCount();
   {
      std::vector<ConstByteBufferRef> copies(10, GetEmptyByteBufferRef());
      for (const ConstByteBufferRef & r : copies)
      {
         EXPECT_FALSE(r.IsCounting());
         EXPECT_EQ(r.GetObjectPointer(), &empty);
      }
   }
   EXPECT_EQ(empty.GetReferenceCount(), before);
   EXPECT_EQ(GetEmptyByteBufferRef()->GetNumBytes(), 0u);
}

TEST(ByteBuffer, PoolReadsTheRestOfASeekableStream)
{
   FILE * f = tmpfile();
   ASSERT_NE(f, nullptr);
   const ByteBuffer content = Counting(1000);
   ASSERT_EQ(fwrite(content.GetBuffer(), 1, 1000, f), 1000u);
   FileDataIO dio(f);
   ASSERT_TRUE(dio.Seek(400, SeekableDataIO::IO_SEEK_SET).IsOK());

   ByteBufferRef rest = GetByteBufferFromPool(dio);
   ASSERT_TRUE(rest);
   ASSERT_EQ(rest->GetNumBytes(), 600u);
   EXPECT_EQ(memcmp(rest->GetBuffer(), content.GetBuffer() + 400, 600), 0);

   FileDataIO closed;                             // no position: no buffer
   EXPECT_FALSE(GetByteBufferFromPool(closed));
}

TEST(ByteBuffer, HexTextCoversOnlyTheRequestedBytes)
{
   const uint8 raw[] = {0x01, 0xAB, 0xCD};
   const ByteBuffer b(sizeof(raw), raw);
   EXPECT_EQ(b.ToHexString(2), "01 ab");
   EXPECT_EQ(b.ToHexString(), "01 ab cd");
   EXPECT_EQ(ByteBuffer().ToHexString(), "");
}
