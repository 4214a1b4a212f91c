#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

#include "tessel/zlib/ZLibCodec.h"

#include "ArchiveTestSupport.h"
#include "TempFolder.h"

using namespace tessel;
using namespace tessel_test;

namespace tessel {
inline void PrintTo(const status_t & s, std::ostream * os) {*os << s.GetDescription();}
}

namespace {

// Compressible but not trivial: words drawn from a small vocabulary.
std::string MakeText(size_t numBytes, uint32 seed = 1)
{
   static const char * const words[] = {"fader ", "mute ", "scene ", "cue ", "bus ", "gain ", "eq ", "aux "};
   std::string ret;
   uint32 x = seed;
   while (ret.size() < numBytes)
   {
      x = x * 1103515245u + 12345u;
      ret += words[(x >> 16) % TARRAYITEMS(words)];
   }
   ret.resize(numBytes);
   return ret;
}

const uint8 * Bytes(const std::string & s) {return reinterpret_cast<const uint8 *>(s.data());}

std::string ToString(const ByteBuffer & b) {return std::string(reinterpret_cast<const char *>(b.GetBuffer()), b.GetNumBytes());}

std::string Header(uint32 magic, int32 rawSize)
{
   std::string ret(8, '\0');
   const uint32 raw = static_cast<uint32>(rawSize);
   for (int i = 0; i < 4; i++)
   {
      ret[i]     = static_cast<char>(magic >> (8 * i));
      ret[4 + i] = static_cast<char>(raw >> (8 * i));
   }
   return ret;
}

// A complete zlib stream (header, data, trailer), as other programs write them.
std::string CompressWhole(const std::string & raw)
{
   uLongf len = compressBound(raw.size());
   std::string ret(len, '\0');
   EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(&ret[0]), &len, Bytes(raw), raw.size(), 6), Z_OK);
   ret.resize(len);
   return ret;
}

} // namespace

TEST(ZLibCodec, IndependentBlockCarriesLittleEndianHeaderAndExpandsOnAnyCodec)
{
   const std::string raw = MakeText(20000);
   ZLibCodec sender(6);
   ByteBufferRef block = sender.Deflate(Bytes(raw), raw.size(), true);
   ASSERT_TRUE(block);
   ASSERT_GT(block->GetNumBytes(), 8u);
   EXPECT_LT(block->GetNumBytes(), raw.size() / 2);
   EXPECT_EQ(ToString(*block).substr(0, 8), Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 20000));
   EXPECT_EQ(ToString(*block).substr(0, 4), std::string("cilz"));

   bool independent = false;
   ZLibCodec receiver(0);   // the level does not matter for expanding
   EXPECT_EQ(receiver.GetInflatedSize(block->GetBuffer(), block->GetNumBytes(), &independent), 20000);
   EXPECT_TRUE(independent);

   ByteBufferRef back = receiver.Inflate(block->GetBuffer(), block->GetNumBytes());
   ASSERT_TRUE(back);
   EXPECT_EQ(ToString(*back), raw);
}

TEST(ZLibCodec, ContinuingBlockExpandsOnlyAfterTheBlocksBeforeIt)
{
   const std::string first = MakeText(5000, 7);
   const std::string second = first;   // repeats what the compressor has just seen
   ZLibCodec sender(6);
   ByteBufferRef b1 = sender.Deflate(Bytes(first), first.size(), true);
   ByteBufferRef b2 = sender.Deflate(Bytes(second), second.size(), false);
   ASSERT_TRUE(b1);
   ASSERT_TRUE(b2);

   bool independent = true;
   EXPECT_EQ(sender.GetInflatedSize(b2->GetBuffer(), b2->GetNumBytes(), &independent), 5000);
   EXPECT_FALSE(independent);
   EXPECT_EQ(ToString(*b2).substr(0, 4), std::string("bilz"));
   EXPECT_LT(b2->GetNumBytes(), b1->GetNumBytes() / 4);   // the point of continuing blocks

   ZLibCodec fresh;
   EXPECT_FALSE(fresh.Inflate(b2->GetBuffer(), b2->GetNumBytes()));

   ZLibCodec inOrder;
   ByteBufferRef r1 = inOrder.Inflate(b1->GetBuffer(), b1->GetNumBytes());
   ByteBufferRef r2 = inOrder.Inflate(b2->GetBuffer(), b2->GetNumBytes());
   ASSERT_TRUE(r1);
   ASSERT_TRUE(r2);
   EXPECT_EQ(ToString(*r1), first);
   EXPECT_EQ(ToString(*r2), second);

   // An independent block restarts both sides, whatever came before.
   ByteBufferRef b3 = sender.Deflate(Bytes(first), first.size(), true);
   ByteBufferRef r3 = fresh.Inflate(b3->GetBuffer(), b3->GetNumBytes());
   ASSERT_TRUE(r3);
   EXPECT_EQ(ToString(*r3), first);
}

TEST(ZLibCodec, EmptyInputMakesABlockThatExpandsToNothing)
{
   ZLibCodec codec;
   const uint8 nothing = 0;
   ByteBufferRef block = codec.Deflate(&nothing, 0, true);
   ASSERT_TRUE(block);
   ByteBuffer out;
   EXPECT_EQ(codec.Inflate(block->GetBuffer(), block->GetNumBytes(), out), B_NO_ERROR);
   EXPECT_EQ(out.GetNumBytes(), 0u);
}

TEST(ZLibCodec, LevelIsClampedToZeroThroughNine)
{
   EXPECT_EQ(ZLibCodec(-3).GetCompressionLevel(), 0);
   EXPECT_EQ(ZLibCodec(4).GetCompressionLevel(), 4);
   EXPECT_EQ(ZLibCodec(12).GetCompressionLevel(), 9);
}

TEST(ZLibCodec, DeflateIntoCallerBufferLeavesPrefixAndSuffixRoom)
{
   const std::string raw = MakeText(3000);
   ZLibCodec codec;
   ByteBuffer out(5000);
   ASSERT_EQ(codec.Deflate(Bytes(raw), raw.size(), true, out, 4, 2), B_NO_ERROR);
   ASSERT_GT(out.GetNumBytes(), 14u);
   EXPECT_EQ(ToString(out).substr(4, 8), Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 3000));

   ByteBufferRef back = ZLibCodec().Inflate(out.GetBuffer() + 4, out.GetNumBytes() - 6);
   ASSERT_TRUE(back);
   EXPECT_EQ(ToString(*back), raw);

   EXPECT_EQ(codec.Deflate(nullptr, 10, true, out), B_BAD_ARGUMENT);
   EXPECT_FALSE(codec.Deflate(nullptr, 10, true));
}

TEST(ZLibCodec, GetInflatedSizeRefusesWhatIsNotABlock)
{
   const std::string valid = Header(ZLIB_CODEC_MAGIC_DEPENDENT, 1234) + "xx";
   const std::string wrongMagic = Header(0x7A6C6964, 1234);
   const ZLibCodec codec;

   EXPECT_EQ(codec.GetInflatedSize(Bytes(valid), 7), -1);
   EXPECT_EQ(codec.GetInflatedSize(nullptr, 100), -1);
   EXPECT_EQ(codec.GetInflatedSize(Bytes(wrongMagic), wrongMagic.size()), -1);
   bool independent = true;
   EXPECT_EQ(codec.GetInflatedSize(Bytes(valid), valid.size(), &independent), 1234);
   EXPECT_FALSE(independent);
}

// Blocks from the network or from disk can be anything: each must fail
// cleanly, with nothing left in the output.
TEST(ZLibCodec, HostileBlocksFailWithoutOutput)
{
   const std::string raw = MakeText(4000);
   ZLibCodec sender;
   ByteBufferRef good = sender.Deflate(Bytes(raw), raw.size(), true);
   ASSERT_TRUE(good);
   const std::string block = ToString(*good);
   const std::string zlibBytes = block.substr(8);

   struct Case {const char * what; std::string bytes; status_t expected;};
   const Case cases[] = {
      {"header only",                   block.substr(0, 8),                                   B_ZLIB_ERROR},
      {"truncated zlib bytes",          block.substr(0, block.size() / 2),                    B_ZLIB_ERROR},
      {"garbage after the header",      Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 4000) + std::string(200, '\xA5'), B_ZLIB_ERROR},
      {"raw size above the real size",  Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 4001) + zlibBytes, B_ZLIB_ERROR},
      {"raw size below the real size",  Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 3999) + zlibBytes, B_NO_ERROR},   // the rest stays unread
      {"negative raw size",             Header(ZLIB_CODEC_MAGIC_INDEPENDENT, -5) + zlibBytes,   B_BAD_ARGUMENT},
      {"unknown magic",                 Header(0x12345678, 4000) + zlibBytes,                   B_BAD_ARGUMENT},
      {"seven bytes",                   block.substr(0, 7),                                   B_BAD_ARGUMENT},
   };
   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.what);
      ZLibCodec receiver;
      ByteBuffer out;
      EXPECT_EQ(receiver.Inflate(Bytes(c.bytes), c.bytes.size(), out), c.expected);
      if (c.expected.IsError())
      {
         EXPECT_EQ(out.GetNumBytes(), 0u);
         EXPECT_FALSE(receiver.Inflate(Bytes(c.bytes), c.bytes.size()));
      }
   }
}

// A forged header claiming 2 GB must not get 2 GB allocated: the zlib bytes
// after it could never expand to that much.
TEST(ZLibCodec, ImpossibleRawSizeIsRefusedBeforeAllocating)
{
   const std::string forged = Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 0x7FFFFFFF) + std::string("\x78\x9c\x62\x00\x00\x00\x00\xff\xff", 9);
   ZLibCodec codec;
   ByteBuffer out;
   EXPECT_EQ(codec.Inflate(Bytes(forged), forged.size(), out), B_ZLIB_ERROR);
   EXPECT_LT(out.GetNumBytesAllocated(), 1024u * 1024u);
}

TEST(ZLibCodec, DecompressorRecoversOnTheNextIndependentBlock)
{
   const std::string raw = MakeText(1000);
   ZLibCodec sender;
   ByteBufferRef good = sender.Deflate(Bytes(raw), raw.size(), true);
   const std::string garbage = Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 1000) + std::string(50, '\x33');

   ZLibCodec receiver;
   EXPECT_FALSE(receiver.Inflate(Bytes(garbage), garbage.size()));
   ByteBufferRef back = receiver.Inflate(good->GetBuffer(), good->GetNumBytes());
   ASSERT_TRUE(back);
   EXPECT_EQ(ToString(*back), raw);
}

TEST(ZLibCodec, AcceptsCompleteZLibStreamsFromOtherWriters)
{
   const std::string raw = MakeText(7000);
   const std::string block = Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 7000) + CompressWhole(raw);
   ByteBufferRef back = ZLibCodec().Inflate(Bytes(block), block.size());
   ASSERT_TRUE(back);
   EXPECT_EQ(ToString(*back), raw);
}

// ---- Stream forms

TEST(ZLibCodec, StreamFormsRoundTripAcrossManyBlocks)
{
   const std::string raw = MakeText(200000, 3) + std::string(70000, 'z');
   MemoryStreamDataIO source(raw, 5000);   // short reads, as from a socket
   MemoryStreamDataIO compressed;
   ZLibCodec sender(9);
   ASSERT_EQ(sender.ReadAndDeflateAndWrite(source, compressed, true, raw.size()), B_NO_ERROR);
   EXPECT_EQ(compressed._written.substr(0, 8), Header(ZLIB_CODEC_MAGIC_INDEPENDENT, raw.size()));
   EXPECT_LT(compressed._written.size(), raw.size() / 2);

   // The stream form writes the same block format as Deflate().
   ByteBufferRef viaBuffer = ZLibCodec().Inflate(Bytes(compressed._written), compressed._written.size());
   ASSERT_TRUE(viaBuffer);
   EXPECT_EQ(ToString(*viaBuffer), raw);

   MemoryStreamDataIO compressedSource(compressed._written, 777);
   MemoryStreamDataIO expanded;
   ZLibCodec receiver;
   ASSERT_EQ(receiver.ReadAndInflateAndWrite(compressedSource, expanded), B_NO_ERROR);
   EXPECT_EQ(expanded._written, raw);
}

TEST(ZLibCodec, StreamDeflateReadsOnlyTheCountItWasGiven)
{
   const std::string raw = MakeText(10000);
   MemoryStreamDataIO source(raw);
   MemoryStreamDataIO compressed;
   ZLibCodec codec;
   ASSERT_EQ(codec.ReadAndDeflateAndWrite(source, compressed, true, 4000), B_NO_ERROR);
   EXPECT_EQ(source._readPos, 4000u);

   ByteBufferRef back = ZLibCodec().Inflate(Bytes(compressed._written), compressed._written.size());
   ASSERT_TRUE(back);
   EXPECT_EQ(ToString(*back), raw.substr(0, 4000));
}

TEST(ZLibCodec, StreamFormsReportShortStreams)
{
   const std::string raw = MakeText(100000);
   ZLibCodec codec;

   {
      SCOPED_TRACE("source ends before the count");
      MemoryStreamDataIO source(raw.substr(0, 1000));
      MemoryStreamDataIO dest;
      EXPECT_EQ(codec.ReadAndDeflateAndWrite(source, dest, true, 2000), B_IO_ERROR);
   }
   {
      SCOPED_TRACE("destination takes only part of the header");
      MemoryStreamDataIO source(raw);
      MemoryStreamDataIO dest;
      dest._writeLimit = 5;
      EXPECT_EQ(codec.ReadAndDeflateAndWrite(source, dest, true, 1000), B_IO_ERROR);
   }
   {
      SCOPED_TRACE("destination fills up in the middle");
      MemoryStreamDataIO source(raw);
      MemoryStreamDataIO dest;
      dest._writeLimit = 100;
      EXPECT_EQ(codec.ReadAndDeflateAndWrite(source, dest, true, raw.size()), B_IO_ERROR);
   }
   {
      // The raw-size field is a signed 32-bit number: a larger count would
      // write a block that every reader refuses.
      SCOPED_TRACE("count beyond the raw-size field");
      MemoryStreamDataIO source(raw);
      MemoryStreamDataIO dest;
      EXPECT_EQ(codec.ReadAndDeflateAndWrite(source, dest, true, 0x80000000u), B_BAD_ARGUMENT);
      EXPECT_TRUE(dest._written.empty());
   }
}

TEST(ZLibCodec, StreamInflateHandlesEmptyShortAndMalformedSources)
{
   const std::string raw = MakeText(300000);
   ByteBufferRef block = ZLibCodec().Deflate(Bytes(raw), raw.size(), true);
   ASSERT_TRUE(block);
   const std::string bytes = ToString(*block);

   {
      SCOPED_TRACE("raw size 0 writes nothing");
      MemoryStreamDataIO source(Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 0));
      MemoryStreamDataIO dest;
      EXPECT_EQ(ZLibCodec().ReadAndInflateAndWrite(source, dest), B_NO_ERROR);
      EXPECT_TRUE(dest._written.empty());
   }
   {
      SCOPED_TRACE("source ends early: what was expanded stays written");
      MemoryStreamDataIO source(bytes.substr(0, bytes.size() - 10));
      MemoryStreamDataIO dest;
      EXPECT_EQ(ZLibCodec().ReadAndInflateAndWrite(source, dest), B_IO_ERROR);
      EXPECT_GT(dest._written.size(), 0u);
      EXPECT_LT(dest._written.size(), raw.size());
      EXPECT_EQ(dest._written, raw.substr(0, dest._written.size()));
   }
   {
      SCOPED_TRACE("header cut short");
      MemoryStreamDataIO source(bytes.substr(0, 6));
      MemoryStreamDataIO dest;
      EXPECT_EQ(ZLibCodec().ReadAndInflateAndWrite(source, dest), B_IO_ERROR);
   }
   {
      SCOPED_TRACE("wrong magic");
      MemoryStreamDataIO source(Header(0x7A6C6964, 10) + "0123456789");
      MemoryStreamDataIO dest;
      EXPECT_EQ(ZLibCodec().ReadAndInflateAndWrite(source, dest), B_BAD_DATA);
   }
   {
      SCOPED_TRACE("negative raw size");
      MemoryStreamDataIO source(Header(ZLIB_CODEC_MAGIC_INDEPENDENT, -1) + "0123456789");
      MemoryStreamDataIO dest;
      EXPECT_EQ(ZLibCodec().ReadAndInflateAndWrite(source, dest), B_BAD_DATA);
   }
   {
      SCOPED_TRACE("garbage zlib bytes");
      MemoryStreamDataIO source(Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 10) + std::string(100, '\xEE'));
      MemoryStreamDataIO dest;
      EXPECT_EQ(ZLibCodec().ReadAndInflateAndWrite(source, dest), B_ZLIB_ERROR);
   }
}

// A complete zlib stream that expands to less than the header promises,
// followed by more bytes: zlib reports the stream's end with no output on
// every further call, and waiting for the promised bytes used to spin for ever.
TEST(ZLibCodec, StreamInflateStopsAtAFinishedZLibStream)
{
   const std::string raw = MakeText(100);
   MemoryStreamDataIO source(Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 500) + CompressWhole(raw) + std::string(64, 'x'));
   MemoryStreamDataIO dest;
   EXPECT_EQ(ZLibCodec().ReadAndInflateAndWrite(source, dest), B_ZLIB_ERROR);
   EXPECT_EQ(dest._written, raw);
}

TEST(ZLibCodec, StreamInflateWritesNoMoreThanTheRawSize)
{
   const std::string raw = MakeText(50000);
   MemoryStreamDataIO source(Header(ZLIB_CODEC_MAGIC_INDEPENDENT, 300) + CompressWhole(raw));
   MemoryStreamDataIO dest;
   EXPECT_EQ(ZLibCodec().ReadAndInflateAndWrite(source, dest), B_NO_ERROR);
   EXPECT_EQ(dest._written, raw.substr(0, 300));
}

// ---- Interchange with another zlib user (the scripting language's zlib module)

class ZLibCodecInterchangeTest : public TempFolderTest
{
protected:
   void SetUp() override
   {
      TempFolderTest::SetUp();
      if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
   }
};

TEST_F(ZLibCodecInterchangeTest, OurBlocksExpandElsewhereAndOthersInOurs)
{
   const std::string raw = MakeText(60000, 11);
   ByteBufferRef block = ZLibCodec(7).Deflate(Bytes(raw), raw.size(), true);
   ASSERT_TRUE(block);
   WriteFile("ours.blk", ToString(*block));
   WriteFile("raw.txt", raw);

   // The script checks our header, expands our zlib bytes, and writes a block of its
   // own: a zlib stream ended with a sync flush, as ours are.
   const std::string script =
      "import sys, struct, zlib\n"
      "d = sys.argv[1]\n"
      "blk = open(d + '/ours.blk', 'rb').read()\n"
      "raw = open(d + '/raw.txt', 'rb').read()\n"
      "magic, size = struct.unpack('<Ii', blk[:8])\n"
      "assert magic == 0x7A6C6963 and size == len(raw), (hex(magic), size)\n"
      "assert zlib.decompressobj().decompress(blk[8:]) == raw\n"
      "c = zlib.compressobj(9)\n"
      "z = c.compress(raw[::-1]) + c.flush(zlib.Z_SYNC_FLUSH)\n"
      "open(d + '/theirs.blk', 'wb').write(struct.pack('<Ii', 0x7A6C6963, len(raw)) + z)\n";
   WriteFile("check.py", script);
   ASSERT_EQ(RunCommand("python3 " + ShellQuote(Path("check.py")) + " " + ShellQuote(_dir)), 0);

   const std::string theirs = ReadFile(Path("theirs.blk"));
   ByteBufferRef back = ZLibCodec().Inflate(Bytes(theirs), theirs.size());
   ASSERT_TRUE(back);
   EXPECT_EQ(ToString(*back), std::string(raw.rbegin(), raw.rend()));
}
