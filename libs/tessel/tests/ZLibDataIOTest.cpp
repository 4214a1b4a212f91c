#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TempFolder.h"
#include "tessel/dataio/ByteBufferDataIO.h"
#include "tessel/dataio/FileDataIO.h"
#include "tessel/dataio/ZLibDataIO.h"

using namespace tessel;

namespace {

std::string TestText(size_t n)
{
   std::string s;
   uint32 x = 12345;
   while (s.size() < n)
   {
      x = x * 1103515245u + 12345u;
      s += "line " + std::to_string((x >> 16) % 1000) + " of the cue list\n";
   }
   s.resize(n);
   return s;
}

// Everything a stream yields until Read() gives -1 (0 counts as "try again",
// which a file child never needs more than a few times in a row).
std::string ReadAll(DataIO & dio, uint32 chunk, int32 & lastResult)
{
   std::string out;
   std::vector<char> buf(chunk);
   int zeros = 0;
   while (true)
   {
      lastResult = dio.Read(buf.data(), chunk);
      if (lastResult < 0) break;
      if (lastResult == 0) {if (++zeros > 100000) break; continue;}
      zeros = 0;
      out.append(buf.data(), lastResult);
   }
   return out;
}

// A child that accepts nothing until opened.
class GateDataIO : public ByteBufferDataIO
{
public:
   GateDataIO() : ByteBufferDataIO(GetByteBufferFromPool(0)) {/* empty */}
   virtual int32 Write(const void * b, uint32 s) {return _open ? ByteBufferDataIO::Write(b, s) : 0;}
   bool _open = false;
};

class ZLibDataIOTest : public TempFolderTest {};

} // namespace

TEST_F(ZLibDataIOTest, GzipFormatIsReadByGzipAndReadsGzipsOutput)
{
   const std::string text = TestText(50000);
   const std::string path = Path("out.gz");
   {
      GZLibDataIO z(DataIORef(new FileDataIO(fopen(path.c_str(), "wb"))), 6);
      EXPECT_EQ(z.WriteFully(text.data(), text.size()), text.size());
   }   // destruction writes the trailer
   const std::string gz = ReadFile(path);
   ASSERT_GE(gz.size(), 18u);
   EXPECT_EQ(static_cast<uint8>(gz[0]), 0x1f);
   EXPECT_EQ(static_cast<uint8>(gz[1]), 0x8b);
   ASSERT_EQ(system(("gzip -dc " + path + " > " + Path("plain.txt")).c_str()), 0);
   EXPECT_EQ(ReadFile(Path("plain.txt")), text);

   WriteFile("g.txt", text);
   ASSERT_EQ(system(("gzip -6 -c " + Path("g.txt") + " > " + Path("g.gz")).c_str()), 0);
   GZLibDataIO in(DataIORef(new FileDataIO(fopen(Path("g.gz").c_str(), "rb"))), 6);
   int32 last;
   EXPECT_EQ(ReadAll(in, 1, last), text);   // a 1-byte reader still gets every byte in order
   EXPECT_EQ(last, -1);
}

TEST_F(ZLibDataIOTest, LongStreamsAreWrittenWhole)
{
   // Input that deflate takes in at its own pace leaves the input buffer full
   // to its end now and then: the write must still take the caller's bytes.
   const std::string text = TestText(3 << 20);
   const std::string path = Path("long.gz");
   {
      GZLibDataIO z(DataIORef(new FileDataIO(fopen(path.c_str(), "wb"))), 6);
      ASSERT_EQ(z.WriteFully(text.data(), static_cast<uint32>(text.size())), text.size());
   }
   ASSERT_EQ(system(("gzip -dc " + path + " > " + Path("long.txt")).c_str()), 0);
   EXPECT_TRUE(ReadFile(Path("long.txt")) == text);
}

TEST_F(ZLibDataIOTest, TruncatedOrForeignStreamsEndWithMinusOne)
{
   const std::string text = TestText(20000);
   for (const bool gzipWriter : {false, true})
   {
      ByteBufferRef buf = GetByteBufferFromPool(0);
      {
         ZLibDataIO z(DataIORef(new ByteBufferDataIO(buf)), 6, gzipWriter);
         ASSERT_EQ(z.WriteFully(text.data(), text.size()), text.size());
      }
      const std::string full(reinterpret_cast<const char *>(buf->GetBuffer()), buf->GetNumBytes());
      WriteFile("cut", full.substr(0, full.size() / 2));
      WriteFile("full", full);

      int32 last;
      ZLibDataIO cut(DataIORef(new FileDataIO(fopen(Path("cut").c_str(), "rb"))), 6, gzipWriter);
      const std::string got = ReadAll(cut, 700, last);
      EXPECT_EQ(last, -1);
      EXPECT_LT(got.size(), text.size());
      EXPECT_EQ(got, text.substr(0, got.size()));

      // Data in the other framing ends inflation at once.
      ZLibDataIO foreign(DataIORef(new FileDataIO(fopen(Path("full").c_str(), "rb"))), 6, !gzipWriter);
      EXPECT_EQ(ReadAll(foreign, 700, last), "");
      EXPECT_EQ(last, -1);
   }
}

TEST_F(ZLibDataIOTest, WritesAreAcceptedAtMostOneBufferAtATimeAndFlushMakesAReadablePrefix)
{
   const std::string text = TestText(5000);
   ByteBufferRef buf = GetByteBufferFromPool(0);
   ZLibDataIO z(DataIORef(new ByteBufferDataIO(buf)), 6);
   uint32 done = 0, calls = 0;
   while (done < text.size())
   {
      const int32 w = z.Write(text.data() + done, static_cast<uint32>(text.size() - done));
      ASSERT_GT(w, 0);
      EXPECT_LE(w, 2048);
      done += w;
      calls++;
   }
   EXPECT_GE(calls, 3u);
   z.FlushOutput();

   // The peer inflates everything up to the flush before the stream ends.
   const std::string flushed(reinterpret_cast<const char *>(buf->GetBuffer()), buf->GetNumBytes());
   WriteFile("flushed", flushed);
   ZLibDataIO reader(DataIORef(new FileDataIO(fopen(Path("flushed").c_str(), "rb"))), 6);
   int32 last;
   EXPECT_EQ(ReadAll(reader, 4096, last), text);
}

TEST_F(ZLibDataIOTest, AStalledChildKeepsTheBytesBuffered)
{
   Ref<GateDataIO> gate(new GateDataIO);
   const ByteBufferRef out = gate->GetBuffer();   // shutting the stream down lets go of it
   ZLibDataIO z(gate, 6);
   const std::string text = TestText(3000);
   uint32 done = 0;
   for (int i = 0; (i < 100) && (done < text.size()); i++)
   {
      const int32 w = z.Write(text.data() + done, static_cast<uint32>(text.size() - done));
      ASSERT_GE(w, 0);
      done += w;
   }
   z.FlushOutput();
   EXPECT_TRUE(z.HasBufferedOutput());
   gate->_open = true;
   while (done < text.size()) done += z.Write(text.data() + done, static_cast<uint32>(text.size() - done));
   z.Shutdown();
   EXPECT_FALSE(z.HasBufferedOutput());
   WriteFile("gate", std::string(reinterpret_cast<const char *>(out->GetBuffer()), out->GetNumBytes()));
   ZLibDataIO reader(DataIORef(new FileDataIO(fopen(Path("gate").c_str(), "rb"))), 6);
   int32 last;
   EXPECT_EQ(ReadAll(reader, 333, last), text);
}

TEST(ZLibDataIO, WithoutAChildEverythingFails)
{
   ZLibDataIO z;
   char b[4];
   EXPECT_EQ(z.Read(b, 4), -1);
   EXPECT_EQ(z.Write(b, 4), -1);
   EXPECT_FALSE(z.GetReadSelectSocket());
   EXPECT_FALSE(z.GetWriteSelectSocket());
   EXPECT_EQ(z.SetChildDataIO(DataIORef()), status_t("zlib init failure"));
   z.WriteBufferedOutput();
   z.FlushOutput();
   z.Shutdown();
}
