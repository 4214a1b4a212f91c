#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tessel/dataio/DataIO.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Flattenable.h"

using namespace tessel;

namespace {

// A variable-size record: its flattened form is a one-byte tag and its payload.
class Record : public Flattenable
{
public:
   Record() : _tag(0) {}
   Record(uint8 tag, uint32 payloadSize) : _tag(tag), _payload(payloadSize)
   {
      for (uint32 i = 0; i < payloadSize; i++) _payload[i] = static_cast<uint8>(tag + i);
   }

   virtual bool IsFixedSize() const {return false;}
   virtual uint32 TypeCode() const {return 0x72656364;}   // 'recd'
   virtual uint32 FlattenedSize() const {return 1 + static_cast<uint32>(_payload.size());}
   virtual void Flatten(uint8 * buf) const
   {
      buf[0] = _tag;
      if (!_payload.empty()) memcpy(buf + 1, _payload.data(), _payload.size());
   }
   virtual status_t Unflatten(const uint8 * buf, uint32 numBytes)
   {
      if (numBytes < 1) return B_BAD_DATA;
      _tag = buf[0];
      _payload.assign(buf + 1, buf + numBytes);
      return B_NO_ERROR;
   }

   bool operator==(const Record & rhs) const {return (_tag == rhs._tag) && (_payload == rhs._payload);}

   uint8 _tag;
   std::vector<uint8> _payload;
};

// A record that accepts exactly two bytes.
class TwoByteRecord : public Flattenable
{
public:
   virtual bool IsFixedSize() const {return true;}
   virtual uint32 TypeCode() const {return 0x74776f62;}   // 'twob'
   virtual uint32 FlattenedSize() const {return 2;}
   virtual void Flatten(uint8 * buf) const {buf[0] = buf[1] = 0;}
   virtual status_t Unflatten(const uint8 *, uint32 numBytes) {return (numBytes == 2) ? B_NO_ERROR : B_BAD_DATA;}
};

// An in-memory stream that moves at most (chunk) bytes per call, so the
// helpers' loops are exercised, and accepts at most (writeLimit) bytes in all.
class ChunkedStream : public DataIO
{
public:
   explicit ChunkedStream(uint32 chunk = 0xFFFFFFFF, uint32 writeLimit = 0xFFFFFFFF) : _chunk(chunk), _writeLimit(writeLimit), _readPos(0) {}

   virtual int32 Read(void * buffer, uint32 size)
   {
      const uint32 n = std::min<uint32>({size, _chunk, static_cast<uint32>(_data.size() - _readPos)});
      if (n == 0) return -1;
      memcpy(buffer, _data.data() + _readPos, n);
      _readPos += n;
      return static_cast<int32>(n);
   }

   virtual int32 Write(const void * buffer, uint32 size)
   {
      const uint32 room = _writeLimit - static_cast<uint32>(_data.size());
      const uint32 n = std::min<uint32>({size, _chunk, room});
      if (n == 0) return 0;
      const uint8 * b = static_cast<const uint8 *>(buffer);
      _data.insert(_data.end(), b, b + n);
      return static_cast<int32>(n);
   }

   virtual void FlushOutput() {}
   virtual void Shutdown() {}

   uint32 _chunk;
   uint32 _writeLimit;
   uint32 _readPos;
   std::vector<uint8> _data;
};

} // namespace

TEST(Flattenable, StreamRoundTripWithSizeHeaderOnBothSidesOfTheStackLimit)
{
   // Total sizes 5, 256 (the largest staged on the stack), 257 and 4005.
   const uint32 payloadSizes[] = {0, 251, 252, 4000};
   for (uint32 payloadSize : payloadSizes)
   {
      const Record rec(7, payloadSize);
      ChunkedStream s(3);
      ASSERT_TRUE(rec.FlattenToDataIO(s, true).IsOK()) << payloadSize;
      const uint32 n = rec.FlattenedSize();
      ASSERT_EQ(s._data.size(), 4u + n);
      EXPECT_EQ(s._data[0], static_cast<uint8>(n));
      EXPECT_EQ(s._data[1], static_cast<uint8>(n >> 8));
      EXPECT_EQ(s._data[2], 0u);
      EXPECT_EQ(s._data[3], 0u);

      Record back;
      ASSERT_TRUE(back.UnflattenFromDataIO(s, -1, n).IsOK()) << payloadSize;
      EXPECT_TRUE(back == rec) << payloadSize;
      EXPECT_EQ(s._readPos, s._data.size());
   }
}

TEST(Flattenable, StreamWithoutHeaderReadsTheGivenSize)
{
   const Record rec(1, 5);
   ChunkedStream s;
   ASSERT_TRUE(rec.FlattenToDataIO(s, false).IsOK());
   ASSERT_EQ(s._data.size(), 6u);
   s._data.push_back(0xEE);                       // the next object's first byte stays unread

   Record back;
   ASSERT_TRUE(back.UnflattenFromDataIO(s, 6, 0).IsOK());
   EXPECT_TRUE(back == rec);
   EXPECT_EQ(s._readPos, 6u);
}

// A hostile header must be refused before its size is allocated or read.
TEST(Flattenable, HeaderAboveMaximumIsRefusedAfterOnlyFourBytes)
{
   ChunkedStream s;
   s._data = {0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3};
   Record back;
   EXPECT_EQ(back.UnflattenFromDataIO(s, -1, 1024), B_BAD_DATA);
   EXPECT_EQ(s._readPos, 4u);
}

TEST(Flattenable, ShortStreamsGiveIoError)
{
   struct Case {std::vector<uint8> bytes; int32 readSize;};
   const Case cases[] = {
      {{}, -1},                                   // no header at all
      {{5, 0}, -1},                               // half a header
      {{5, 0, 0, 0, 1, 2}, -1},                   // body shorter than announced
      {{1, 2}, 3},                                // explicit size longer than the stream
   };
   for (const Case & c : cases)
   {
      ChunkedStream s(1);
      s._data = c.bytes;
      Record back;
      EXPECT_EQ(back.UnflattenFromDataIO(s, c.readSize, 1000), B_IO_ERROR) << c.bytes.size();
   }

   // A stream that stops taking bytes part-way.
   const Record rec(3, 300);
   ChunkedStream full(64, 100);
   EXPECT_EQ(rec.FlattenToDataIO(full, true), B_IO_ERROR);
}

TEST(Flattenable, UnflattenErrorsArePassedOn)
{
   ChunkedStream s;
   s._data = {0, 0, 0, 0};                        // a header announcing 0 bytes
   Record back;
   EXPECT_EQ(back.UnflattenFromDataIO(s, -1, 10), B_BAD_DATA);
}

TEST(Flattenable, DefaultCopyGoesThroughTheFlattenedForm)
{
   const uint32 payloadSizes[] = {10, 1000};       // staged on the stack, then on the heap
   for (uint32 payloadSize : payloadSizes)
   {
      const Record src(9, payloadSize);
      Record dst(1, 3);
      ASSERT_TRUE(dst.CopyFromImplementation(src).IsOK());
      EXPECT_TRUE(dst == src);
   }

   // Type codes are not compared: a mismatch shows as the Unflatten() error.
   TwoByteRecord two;
   EXPECT_EQ(two.CopyFromImplementation(Record(1, 5)), B_BAD_DATA);
   EXPECT_TRUE(two.CopyFromImplementation(Record(1, 1)).IsOK());
}

TEST(Flattenable, ByteBufferFormsAndTypeCodeAcceptance)
{
   const Record rec(4, 20);
   ByteBufferRef buf = rec.FlattenToByteBuffer();
   ASSERT_TRUE(buf);
   EXPECT_EQ(buf->GetNumBytes(), rec.FlattenedSize());

   Record back;
   ASSERT_TRUE(back.UnflattenFromByteBuffer(*buf).IsOK());
   EXPECT_TRUE(back == rec);
   Record back2;
   ASSERT_TRUE(back2.UnflattenFromByteBuffer(ConstByteBufferRef(buf)).IsOK());
   EXPECT_TRUE(back2 == rec);
   EXPECT_EQ(back.UnflattenFromByteBuffer(ConstByteBufferRef()), B_BAD_ARGUMENT);

   EXPECT_TRUE(rec.AllowsTypeCode(B_RAW_TYPE));
   EXPECT_TRUE(rec.AllowsTypeCode(rec.TypeCode()));
   EXPECT_FALSE(rec.AllowsTypeCode(0x6f746872));
}
