#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tessel/iogateway/SLIPFramedDataMessageIOGateway.h"
#include "tessel/tests/ArchiveTestSupport.h"
#include "tessel/tests/GatewayTestSupport.h"
#include "tessel/tests/TempFolder.h"

using namespace tessel;
using namespace tessel_test;

namespace {

typedef std::vector<uint8> Bytes;

std::vector<Bytes> ItemsOf(const MessageRef & msg)
{
   std::vector<Bytes> ret;
   const void * data;
   uint32 n;
   for (uint32 i = 0; msg->FindData(PR_NAME_DATA_CHUNKS, B_ANY_TYPE, i, &data, &n).IsOK(); i++) ret.push_back(Bytes(static_cast<const uint8 *>(data), static_cast<const uint8 *>(data) + n));
   return ret;
}

MessageRef RawMessage(const std::vector<Bytes> & items)
{
   MessageRef msg = GetMessageFromPool(PR_COMMAND_RAW_DATA);
   for (const Bytes & b : items) (void) msg->AddFlat(PR_NAME_DATA_CHUNKS, GetByteBufferFromPool(static_cast<uint32>(b.size()), b.data()));
   return msg;
}

// Feeds (calls) one DoInput() each and returns the frames of every Message delivered.
std::vector<std::vector<Bytes> > Decode(SLIPFramedDataMessageIOGateway & gw, const std::vector<Bytes> & calls)
{
   ScriptedDataIO * io = new ScriptedDataIO;
   gw.SetDataIO(DataIORef(io));
   RecordingReceiver r;
   for (const Bytes & c : calls) {io->Append(c); (void) gw.DoInput(r);}
   std::vector<std::vector<Bytes> > ret;
   for (const MessageRef & m : r._messages) ret.push_back(ItemsOf(m));
   return ret;
}

} // anonymous namespace

TEST(SLIPFramedDataMessageIOGateway, EncodesEachItemAsOneFrame)
{
   SLIPFramedDataMessageIOGateway gw;
   ScriptedDataIO * io = new ScriptedDataIO;
   gw.SetDataIO(DataIORef(io));
   ASSERT_TRUE(gw.AddOutgoingMessage(RawMessage({{0x01, 0xC0, 0x02, 0xDB, 0x03}, {}})).IsOK());
   EXPECT_GT(gw.DoOutput(), 0);
   EXPECT_EQ(Bytes({0xC0, 0x01, 0xDB, 0xDC, 0x02, 0xDB, 0xDD, 0x03, 0xC0, 0xC0, 0xC0}), io->_written);
}

TEST(SLIPFramedDataMessageIOGateway, DecodesFramesAcrossCalls)
{
   typedef std::vector<std::vector<Bytes> > Msgs;
   struct Case {const char * what; std::vector<Bytes> calls; Msgs expected;};
   const Case cases[] = {
      {"leading empty frames", {{0xC0, 0xC0, 0x41, 0x42, 0xC0}},             {{{0x41, 0x42}}}},
      {"escaped END",          {{0x41, 0xDB, 0xDC, 0x42, 0xC0}},             {{{0x41, 0xC0, 0x42}}}},
      {"unknown escape",       {{0x41, 0xDB, 0x55, 0xC0}},                   {{{0x41, 0x55}}}},
      {"END after ESC is data",{{0x41, 0xDB, 0xC0, 0x42, 0xC0}},             {{{0x41, 0xC0, 0x42}}}},
      {"frame over two calls", {{0x41, 0x42}, {0x43, 0xC0}},                 {{{0x41, 0x42, 0x43}}}},
      {"escape over two calls",{{0x41, 0xDB}, {0xDD, 0xC0}},                 {{{0x41, 0xDB}}}},
      {"two frames one call",  {{0x41, 0xC0, 0x42, 0xC0}},                   {{{0x41}, {0x42}}}},
   };
   for (const Case & c : cases)
   {
      SLIPFramedDataMessageIOGateway gw;
      EXPECT_EQ(c.expected, Decode(gw, c.calls)) << c.what;
   }
}

TEST(SLIPFramedDataMessageIOGateway, ResetDiscardsPartialFrameAndEscape)
{
   SLIPFramedDataMessageIOGateway gw;
   ScriptedDataIO * io = new ScriptedDataIO({0x41, 0xDB});
   gw.SetDataIO(DataIORef(io));
   RecordingReceiver r;
   EXPECT_EQ(2, gw.DoInput(r));
   gw.Reset();
   io->Append({0xDC, 0xC0});
   EXPECT_EQ(2, gw.DoInput(r));
   ASSERT_EQ(1u, r._messages.size());
   EXPECT_EQ(std::vector<Bytes>({{0xDC}}), ItemsOf(r._messages[0]));
}

// A peer that never sends END used to grow the frame without bound.
TEST(SLIPFramedDataMessageIOGateway, RefusesFrameAboveLimit)
{
   SLIPFramedDataMessageIOGateway gw;
   gw.SetMaxFrameBytes(100);
   Bytes big(150, 0x41);
   big.push_back(0xC0);
   big.push_back(0x42);
   big.push_back(0xC0);
   LogCapture log;
   ScriptedDataIO * io = new ScriptedDataIO(big);
   gw.SetDataIO(DataIORef(io));
   RecordingReceiver r;
   EXPECT_EQ(-1, gw.DoInput(r));
   ASSERT_EQ(1u, r._messages.size());   // the frame after it still arrives
   EXPECT_EQ(std::vector<Bytes>({{0x42}}), ItemsOf(r._messages[0]));
}

class SLIPPeer : public TempFolderTest {};

// Frames checked against an independent encoder and decoder that follow the
// published algorithm.
TEST_F(SLIPPeer, PythonAgreesOnTheBytes)
{
   if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
   const Bytes item = {0x00, 0xC0, 0xDB, 0xDC, 0xDD, 0x7F, 0xC0, 0xC0, 0xFF};

   SLIPFramedDataMessageIOGateway gw;
   ScriptedDataIO * io = new ScriptedDataIO;
   gw.SetDataIO(DataIORef(io));
   ASSERT_TRUE(gw.AddOutgoingMessage(RawMessage({item})).IsOK());
   ASSERT_GT(gw.DoOutput(), 0);
   WriteFile("ours.bin", std::string(io->_written.begin(), io->_written.end()));
   WriteFile("item.bin", std::string(item.begin(), item.end()));
   WriteFile("check.py", R"PY(
import sys
END, ESC, ESC_END, ESC_ESC = 0xC0, 0xDB, 0xDC, 0xDD
def encode(data):
    out = bytearray([END])
    for b in data:
        if b == END: out += bytes([ESC, ESC_END])
        elif b == ESC: out += bytes([ESC, ESC_ESC])
        else: out.append(b)
    out.append(END)
    return bytes(out)
def decode(stream):
    frames, cur, esc = [], bytearray(), False
    for b in stream:
        if esc:
            cur.append(END if b == ESC_END else ESC if b == ESC_ESC else b); esc = False
        elif b == ESC: esc = True
        elif b == END:
            if cur: frames.append(bytes(cur)); cur = bytearray()
        else: cur.append(b)
    return frames
d = sys.argv[1]
item = open(d + '/item.bin', 'rb').read()
ours = open(d + '/ours.bin', 'rb').read()
assert ours == encode(item), (ours.hex(), encode(item).hex())
assert decode(ours) == [item]
open(d + '/theirs.bin', 'wb').write(encode(b'A\xc0B') + encode(item))
)PY");
   ASSERT_EQ(0, RunCommand("python3 " + ShellQuote(Path("check.py")) + " " + ShellQuote(Path(""))));

   const std::string theirs = ReadFile(Path("theirs.bin"));
   SLIPFramedDataMessageIOGateway rx;
   const std::vector<std::vector<Bytes> > got = Decode(rx, {Bytes(theirs.begin(), theirs.end())});
   ASSERT_EQ(1u, got.size());
   EXPECT_EQ(std::vector<Bytes>({{0x41, 0xC0, 0x42}, item}), got[0]);
}
