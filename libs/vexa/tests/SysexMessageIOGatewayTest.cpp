#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/tests/ArchiveTestSupport.h"
#include "tessel/tests/GatewayTestSupport.h"
#include "tessel/tests/TempFolder.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/sysex/SysexMessageIOGateway.h"

using namespace tessel;
using namespace tessel_test;
using namespace vexa;

namespace {

typedef std::vector<uint8> Bytes;

// The wire bytes of one parsed message, for comparing.
Bytes WireOf(const MIDIMessage & m)
{
   Bytes b = {m.status};
   if (m.numDataBytes > 0) b.push_back(m.data1);
   if (m.numDataBytes > 1) b.push_back(m.data2);
   return b;
}

std::vector<Bytes> ParseAll(MIDIParser & p, const Bytes & in)
{
   std::vector<Bytes> out;
   MIDIMessage m;
   for (uint8 b : in)
   {
      switch (p.Parse(b, m))
      {
         case MIDIParser::PARSE_MESSAGE: out.push_back(WireOf(m)); break;
         case MIDIParser::PARSE_SYSEX:
         {
            Bytes s = {0xF0};
            s.insert(s.end(), p.GetSystemExclusive().GetBytes(), p.GetSystemExclusive().GetBytes() + p.GetSystemExclusive().GetLength());
            s.push_back(0xF7);
            out.push_back(s);
         }
         break;
         default: break;
      }
   }
   return out;
}

// Keeps every message per sender, and the hook calls in order.
class RecordingSysexGateway : public SysexMessageIOGateway
{
public:
   std::map<std::string, std::vector<Bytes> > _bySender;
   std::string _calls;

protected:
   virtual void BeginMIDIMessageReceivedBatch(AbstractGatewayMessageReceiver &) {_calls += "B";}
   virtual void EndMIDIMessageReceivedBatch(AbstractGatewayMessageReceiver &) {_calls += "E";}
   virtual void MIDIMessageReceived(AbstractGatewayMessageReceiver &, const MIDIMessage & msg, uint64) {_calls += "M"; _bySender[GetMIDISourceKey().ToString().Cstr()].push_back(WireOf(msg));}
   virtual void MIDISysExReceived(AbstractGatewayMessageReceiver &, const MIDISystemExclusive * sysex, uint64)
   {
      _calls += "S";
      Bytes s = {0xF0};
      s.insert(s.end(), sysex->GetBytes(), sysex->GetBytes() + sysex->GetLength());
      s.push_back(0xF7);
      _bySender[GetMIDISourceKey().ToString().Cstr()].push_back(s);
   }
};

} // anonymous namespace

TEST(MIDIParser, ParsesTheStream)
{
   struct Case {const char * what; Bytes in; std::vector<Bytes> out;};
   const Case cases[] = {
      {"running status",           {0x90, 60, 100, 62, 101, 0xC1, 5, 6},           {{0x90, 60, 100}, {0x90, 62, 101}, {0xC1, 5}, {0xC1, 6}}},
      {"real time inside a note",  {0x90, 60, 0xF8, 100},                           {{0xF8}, {0x90, 60, 100}}},
      {"sysex",                    {0xF0, 1, 2, 3, 0xF7},                           {{0xF0, 1, 2, 3, 0xF7}}},
      {"status cuts a sysex",      {0xF0, 1, 2, 0x80, 60, 0, 0xF7},                 {{0x80, 60, 0}}},
      {"stray data",               {5, 6, 0xF7},                                    {}},
      {"system common",            {0xF2, 1, 2, 0xF1, 0x31, 7, 0xF6},               {{0xF2, 1, 2}, {0xF1, 0x31}, {0xF6}}},
   };
   for (const Case & c : cases)
   {
      MIDIParser p;
      EXPECT_EQ(c.out, ParseAll(p, c.in)) << c.what;
   }

   // A system-exclusive message above the limit is dropped whole.
   MIDIParser small(4);
   EXPECT_EQ(std::vector<Bytes>({{0xF0, 1, 2, 0xF7}}), ParseAll(small, {0xF0, 1, 2, 3, 4, 5, 0xF7, 0xF0, 1, 2, 0xF7}));
}

TEST(SysexMessageIOGateway, MessagesCompleteAcrossReadsAndBatchOnlyWhenSomethingCompletes)
{
   RecordingSysexGateway gw;
   ScriptedDataIO * io = new ScriptedDataIO({0x90, 60});
   gw.SetDataIO(DataIORef(io));
   RecordingReceiver r;
   EXPECT_EQ(2, gw.DoInput(r));
   EXPECT_EQ("", gw._calls);   // nothing complete: no hooks at all
   io->Append({100, 0xF0, 1});
   EXPECT_EQ(3, gw.DoInput(r));
   EXPECT_EQ("BME", gw._calls);

   // Reset forgets the half-received system-exclusive message.
   gw.Reset();
   io->Append({2, 0xF7, 0xF0, 9, 0xF7});
   EXPECT_EQ(5, gw.DoInput(r));
   EXPECT_EQ(std::vector<Bytes>({{0x90, 60, 100}, {0xF0, 9, 0xF7}}), gw._bySender.begin()->second);

   // One read takes at most 4096 bytes.
   io->Append(Bytes(10000, 0xF8));
   EXPECT_EQ(4096, gw.DoInput(r, 10000));
}

// A new sender used to get a parser forever; the table is capped now.
TEST(SysexMessageIOGateway, ParserTableIsCapped)
{
   ConstSocketRef rx = CreateUDPSocket();
   uint16 port = 0;
   ASSERT_TRUE(BindUDPSocket(rx, 0, &port, IPAddress(0x7F000001)).IsOK());
   RecordingSysexGateway gw;
   gw.SetMaxSenders(2);
   gw.SetDataIO(DataIORef(new UDPSocketDataIO(rx, false)));
   RecordingReceiver r;
   for (int i = 0; i < 3; i++)
   {
      ConstSocketRef tx = CreateUDPSocket();
      const uint8 note[] = {0x90, 60, 1};
      ASSERT_EQ(3, SendDataUDP(tx, note, 3, true, IPAddress(0x7F000001), port));
      ASSERT_TRUE(WaitFor([&]() {(void) gw.DoInput(r); usleep(1000); return gw._bySender.size() == static_cast<size_t>(i + 1);}));
   }
   EXPECT_EQ(2u, gw.GetNumSenders());
}

class MIDIPeers : public TempFolderTest {};

// Two UDP senders, interleaved datagram by datagram, give the same messages
// as each sender alone, and those are the messages a third-party MIDI
// library makes of the same bytes.
TEST_F(MIDIPeers, InterleavedSendersEqualEachAlone)
{
   // The Debian module sits with the system's interpreter, which may not be first on the path.
   std::string python;
   for (const char * candidate : {"python3", "/usr/bin/python3"}) if (RunCommand(std::string(candidate) + " -c 'import mido' > /dev/null 2>&1") == 0) {python = candidate; break;}
   if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
   WriteFile("make.py", R"PY(
import mido, sys
d = sys.argv[1]
streams = {
 'a': [mido.Message('note_on', note=60, velocity=100), mido.Message('control_change', control=7, value=99, channel=2),
       mido.Message('sysex', data=list(range(100))), mido.Message('note_off', note=60), mido.Message('clock'),
       mido.Message('pitchwheel', pitch=-2000, channel=5)],
 'b': [mido.Message('program_change', program=12, channel=9), mido.Message('sysex', data=[1, 2, 3]),
       mido.Message('song_select', song=3), mido.Message('aftertouch', value=17), mido.Message('polytouch', note=40, value=5),
       mido.Message('quarter_frame', frame_type=2, frame_value=7)],
}
for name, msgs in streams.items():
    raw = b''.join(bytes(m.bytes()) for m in msgs)
    open(d + '/' + name + '.mid', 'wb').write(raw)
    parsed = mido.Parser(); parsed.feed(raw)
    open(d + '/' + name + '.txt', 'w').write('\n'.join(bytes(m.bytes()).hex() for m in parsed))
)PY");
   ASSERT_EQ(0, RunCommand(python + " " + ShellQuote(Path("make.py")) + " " + ShellQuote(_dir)));

   auto load = [this](const char * name) {const std::string s = ReadFile(Path(name)); return Bytes(s.begin(), s.end());};
   auto expected = [this](const char * name) {
      std::vector<Bytes> ret;
      std::istringstream in(ReadFile(Path(name)));
      std::string hex;
      while (in >> hex) {Bytes b; for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8>(std::stoi(hex.substr(i, 2), nullptr, 16))); ret.push_back(b);}
      return ret;
   };
   const Bytes a = load("a.mid"), b = load("b.mid");

   // Each alone, as a byte stream.
   MIDIParser pa, pb;
   EXPECT_EQ(expected("a.txt"), ParseAll(pa, a));
   EXPECT_EQ(expected("b.txt"), ParseAll(pb, b));

   // Interleaved over UDP, in datagrams of 5 bytes that cut messages apart.
   ConstSocketRef rx = CreateUDPSocket();
   uint16 port = 0;
   ASSERT_TRUE(BindUDPSocket(rx, 0, &port, IPAddress(0x7F000001)).IsOK());
   ConstSocketRef ta = CreateUDPSocket(), tb = CreateUDPSocket();
   uint16 portA = 0, portB = 0;
   ASSERT_TRUE(BindUDPSocket(ta, 0, &portA, IPAddress(0x7F000001)).IsOK());
   ASSERT_TRUE(BindUDPSocket(tb, 0, &portB, IPAddress(0x7F000001)).IsOK());
   RecordingSysexGateway gw;
   gw.SetDataIO(DataIORef(new UDPSocketDataIO(rx, false)));
   RecordingReceiver r;
   for (size_t off = 0; (off < a.size()) || (off < b.size()); off += 5)
   {
      if (off < a.size()) {ASSERT_GT(SendDataUDP(ta, a.data() + off, static_cast<uint32>(std::min<size_t>(5, a.size() - off)), true, IPAddress(0x7F000001), port), 0);}
      if (off < b.size()) {ASSERT_GT(SendDataUDP(tb, b.data() + off, static_cast<uint32>(std::min<size_t>(5, b.size() - off)), true, IPAddress(0x7F000001), port), 0);}
   }
   const std::string keyA = IPAddressAndPort(IPAddress(0x7F000001), portA).ToString().Cstr();
   const std::string keyB = IPAddressAndPort(IPAddress(0x7F000001), portB).ToString().Cstr();
   ASSERT_TRUE(WaitFor([&]() {(void) gw.DoInput(r); usleep(1000); return (gw._bySender[keyA].size() >= expected("a.txt").size()) && (gw._bySender[keyB].size() >= expected("b.txt").size());}, 10000000));
   EXPECT_EQ(expected("a.txt"), gw._bySender[keyA]);
   EXPECT_EQ(expected("b.txt"), gw._bySender[keyB]);
}
