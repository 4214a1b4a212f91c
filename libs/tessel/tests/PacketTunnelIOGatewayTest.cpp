#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel/dataio/ByteBufferPacketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/iogateway/PacketTunnelIOGateway.h"
#include "tessel/iogateway/RawDataMessageIOGateway.h"
#include "tessel/message/MessageByteOrder.h"
#include "tessel/tests/ArchiveTestSupport.h"
#include "tessel/tests/GatewayTestSupport.h"
#include "tessel/tests/TempFolder.h"

using namespace tessel;
using namespace tessel_test;

namespace {

typedef std::vector<uint8> Bytes;
const uint32 MAGIC = 0x54554e4c;
const IPAddressAndPort SENDER_A(IPAddress(0x7F000001), 1111);
const IPAddressAndPort SENDER_B(IPAddress(0x7F000001), 2222);
const IPAddressAndPort SENDER_C(IPAddress(0x7F000001), 3333);

// A Message whose flattened form is exactly (size) bytes.
MessageRef MessageOfFlatSize(uint32 size, uint8 fill = 'x')
{
   MessageRef probe = GetMessageFromPool(1);
   const Bytes hundred(100, fill);
   (void) probe->AddData("x", B_RAW_TYPE, hundred.data(), 100);
   const uint32 overhead = probe->FlattenedSize() - 100;
   MessageRef msg = GetMessageFromPool(1);
   const Bytes body(size - overhead, fill);
   (void) msg->AddData("x", B_RAW_TYPE, body.data(), static_cast<uint32>(body.size()));
   return msg;
}

struct Fragment {uint32 magic, tag, id, offset, chunk, total;};

std::vector<Fragment> FragmentsOf(const Bytes & dgram)
{
   std::vector<Fragment> ret;
   for (size_t off = 0; off + 24 <= dgram.size(); )
   {
      const uint8 * p = dgram.data() + off;
      Fragment f = {tessel_message_imp::ReadLittleEndianUint32(p), tessel_message_imp::ReadLittleEndianUint32(p + 4), tessel_message_imp::ReadLittleEndianUint32(p + 8), tessel_message_imp::ReadLittleEndianUint32(p + 12), tessel_message_imp::ReadLittleEndianUint32(p + 16), tessel_message_imp::ReadLittleEndianUint32(p + 20)};
      ret.push_back(f);
      off += 24 + f.chunk;
   }
   return ret;
}

Bytes FragmentBytes(uint32 magic, uint32 tag, uint32 id, uint32 offset, const Bytes & chunk, uint32 total)
{
   Bytes ret(24);
   tessel_message_imp::WriteLittleEndianUint32(&ret[0], magic);
   tessel_message_imp::WriteLittleEndianUint32(&ret[4], tag);
   tessel_message_imp::WriteLittleEndianUint32(&ret[8], id);
   tessel_message_imp::WriteLittleEndianUint32(&ret[12], offset);
   tessel_message_imp::WriteLittleEndianUint32(&ret[16], static_cast<uint32>(chunk.size()));
   tessel_message_imp::WriteLittleEndianUint32(&ret[20], total);
   ret.insert(ret.end(), chunk.begin(), chunk.end());
   return ret;
}

// A sending tunnel over an in-memory packet stream.
struct Sender
{
   explicit Sender(uint32 mtu, const AbstractMessageIOGatewayRef & slave = AbstractMessageIOGatewayRef()) : io(new ByteBufferPacketDataIO(mtu)), gw(slave, mtu, MAGIC) {gw.SetDataIO(DataIORef(io));}

   std::vector<Bytes> Datagrams()
   {
      std::vector<Bytes> ret;
      for (HashtableIterator<ByteBufferRef, IPAddressAndPort> iter(io->GetWrittenPackets()); iter.HasData(); iter++) ret.push_back(Bytes(iter.GetKey()->GetBuffer(), iter.GetKey()->GetBuffer() + iter.GetKey()->GetNumBytes()));
      return ret;
   }

   ByteBufferPacketDataIO * io;
   PacketTunnelIOGateway gw;
};

// A receiving tunnel; Feed() hands it one datagram from (from).
struct Receiver
{
   explicit Receiver(uint32 mtu = 1388, const AbstractMessageIOGatewayRef & slave = AbstractMessageIOGatewayRef()) : io(new ByteBufferPacketDataIO(mtu)), gw(slave, mtu, MAGIC) {gw.SetDataIO(DataIORef(io));}

   void Feed(const Bytes & dgram, const IPAddressAndPort & from = SENDER_A)
   {
      io->GetBuffersToRead().Clear();
      (void) io->GetBuffersToRead().Put(GetByteBufferFromPool(static_cast<uint32>(dgram.size()), dgram.data()), from);
      (void) gw.DoInput(r, static_cast<uint32>(dgram.size()));   // the stream offers the same buffer until changed: read it once
   }

   ByteBufferPacketDataIO * io;
   PacketTunnelIOGateway gw;
   RecordingReceiver r;
};

} // anonymous namespace

TEST(PacketTunnelIOGateway, CutsBuffersIntoFragmentsThatFillDatagrams)
{
   Sender s(1388);
   ASSERT_TRUE(s.gw.AddOutgoingMessage(MessageOfFlatSize(3000)).IsOK());
   EXPECT_EQ(1388 + 1388 + 296, s.gw.DoOutput());
   const std::vector<Bytes> d = s.Datagrams();
   ASSERT_EQ(3u, d.size());
   const uint32 offsets[] = {0, 1364, 2728}, chunks[] = {1364, 1364, 272};
   for (uint32 i = 0; i < 3; i++)
   {
      const std::vector<Fragment> f = FragmentsOf(d[i]);
      ASSERT_EQ(1u, f.size());
      EXPECT_EQ(MAGIC, f[0].magic);
      EXPECT_EQ(0u, f[0].id);
      EXPECT_EQ(offsets[i], f[0].offset);
      EXPECT_EQ(chunks[i], f[0].chunk);
      EXPECT_EQ(3000u, f[0].total);
   }

   // Small Messages share a datagram, with consecutive message IDs.
   Sender small(1388);
   ASSERT_TRUE(small.gw.AddOutgoingMessage(MessageOfFlatSize(100)).IsOK());
   ASSERT_TRUE(small.gw.AddOutgoingMessage(MessageOfFlatSize(100)).IsOK());
   EXPECT_EQ(248, small.gw.DoOutput());
   const std::vector<Fragment> f = FragmentsOf(small.Datagrams().at(0));
   ASSERT_EQ(2u, f.size());
   EXPECT_EQ(0u, f[0].id);
   EXPECT_EQ(1u, f[1].id);

   // Below 26 the MTU becomes 25: one data byte per fragment.
   Sender tiny(10);
   EXPECT_EQ(25u, tiny.gw.GetMTU());
   ASSERT_TRUE(tiny.gw.AddOutgoingMessage(MessageOfFlatSize(60)).IsOK());
   EXPECT_EQ(60 * 25, tiny.gw.DoOutput());
   EXPECT_EQ(60u, tiny.Datagrams().size());
}

TEST(PacketTunnelIOGateway, ReassemblesWhatItSends)
{
   Sender s(200);
   MessageRef big = MessageOfFlatSize(1000, 'b');
   ASSERT_TRUE(s.gw.AddOutgoingMessage(big).IsOK());
   ASSERT_TRUE(s.gw.AddOutgoingMessage(MessageOfFlatSize(50, 's')).IsOK());
   ASSERT_GT(s.gw.DoOutput(), 0);

   Receiver rx;
   for (const Bytes & d : s.Datagrams()) rx.Feed(d);
   ASSERT_EQ(2u, rx.r._messages.size());
   EXPECT_TRUE(*rx.r._messages[0] == *big);
   EXPECT_EQ(MessageOfFlatSize(50, 's')->FlattenedSize(), rx.r._messages[1]->FlattenedSize());
}

TEST(PacketTunnelIOGateway, DropsForeignAndMalformedFragments)
{
   Bytes flat(MessageOfFlatSize(40)->FlattenedSize());
   MessageOfFlatSize(40)->Flatten(flat.data());
   const Bytes whole = FragmentBytes(MAGIC, 0, 0, 0, flat, static_cast<uint32>(flat.size()));
   Bytes wholeThenForeign = whole;
   const Bytes foreign = FragmentBytes(MAGIC + 1, 0, 1, 0, flat, static_cast<uint32>(flat.size()));
   wholeThenForeign.insert(wholeThenForeign.end(), foreign.begin(), foreign.end());
   Bytes chunkPastEnd = whole;
   tessel_message_imp::WriteLittleEndianUint32(&chunkPastEnd[16], static_cast<uint32>(flat.size()) + 1);

   struct Case {const char * what; Bytes dgram; uint32 sourceTag; uint32 maxIncoming; size_t delivered;};
   const Case cases[] = {
      {"whole buffer",                    whole,            0, 0xFFFFFFFF, 1},
      {"second fragment foreign magic",   wholeThenForeign, 0, 0xFFFFFFFF, 1},
      {"our own source tag",              FragmentBytes(MAGIC, 7, 0, 0, flat, static_cast<uint32>(flat.size())), 7, 0xFFFFFFFF, 0},
      {"tag 0 filters nothing",           FragmentBytes(MAGIC, 7, 0, 0, flat, static_cast<uint32>(flat.size())), 0, 0xFFFFFFFF, 1},
      {"total above the limit",           whole,            0, static_cast<uint32>(flat.size()) - 1, 0},
      {"chunk past the datagram's end",   chunkPastEnd,     0, 0xFFFFFFFF, 0},
      {"shorter than a header",           Bytes(10, 1),     0, 0xFFFFFFFF, 0},
   };
   for (const Case & c : cases)
   {
      Receiver rx;
      rx.gw.SetSourceTag(c.sourceTag);
      rx.gw.SetMaxIncomingMessageBytes(c.maxIncoming);
      LogCapture log;
      rx.Feed(c.dgram);
      EXPECT_EQ(c.delivered, rx.r._messages.size()) << c.what;
      EXPECT_FALSE(log.Contains("Unknown fragment")) << c.what;
   }
}

TEST(PacketTunnelIOGateway, ReorderedFragmentsCostTheWholeBuffer)
{
   Sender s(100);
   ASSERT_TRUE(s.gw.AddOutgoingMessage(MessageOfFlatSize(200)).IsOK());
   ASSERT_GT(s.gw.DoOutput(), 0);
   const std::vector<Bytes> d = s.Datagrams();
   ASSERT_EQ(3u, d.size());

   Receiver rx(100);
   LogCapture log;
   rx.Feed(d[0]);
   rx.Feed(d[2]);
   rx.Feed(d[1]);
   EXPECT_EQ(0u, rx.r._messages.size());
   uint32 unknown = 0;
   for (const std::string & line : log._lines) if (line.find("Unknown fragment") != std::string::npos) unknown++;
   EXPECT_EQ(2u, unknown);

   // Fragments from different senders never mix.
   Receiver two(100);
   two.Feed(d[0], SENDER_A);
   two.Feed(d[1], SENDER_B);
   two.Feed(d[1], SENDER_A);
   two.Feed(d[2], SENDER_A);
   EXPECT_EQ(1u, two.r._messages.size());
}

// Reassembly records used to be kept for every sender forever.
TEST(PacketTunnelIOGateway, SenderRecordsAreCappedOldestFirst)
{
   Sender s(100);
   ASSERT_TRUE(s.gw.AddOutgoingMessage(MessageOfFlatSize(120)).IsOK());
   ASSERT_GT(s.gw.DoOutput(), 0);
   const std::vector<Bytes> d = s.Datagrams();
   ASSERT_EQ(2u, d.size());

   Receiver rx(100);
   rx.gw.SetMaxSenders(2);
   rx.Feed(d[0], SENDER_A);
   rx.Feed(d[0], SENDER_B);
   rx.Feed(d[0], SENDER_C);   // A, heard from longest ago, gives way
   EXPECT_EQ(2u, rx.gw.GetNumSenders());
   rx.Feed(d[1], SENDER_A);
   EXPECT_EQ(0u, rx.r._messages.size());
   rx.Feed(d[1], SENDER_B);
   rx.Feed(d[1], SENDER_C);
   EXPECT_EQ(2u, rx.r._messages.size());

   // Idle senders are forgotten first.
   Receiver idle(100);
   idle.gw.SetMaxSenders(2);
   idle.gw.SetSenderIdleTime(0);
   idle.Feed(d[0], SENDER_A);
   idle.Feed(d[0], SENDER_B);
   idle.Feed(d[0], SENDER_C);
   EXPECT_EQ(1u, idle.gw.GetNumSenders());
}

TEST(PacketTunnelIOGateway, EmptyBufferAndHeldDatagram)
{
   // A slave that writes nothing for a Message gives an empty buffer: one lone header.
   ScriptedDataIO * io = new ScriptedDataIO;
   PacketTunnelIOGateway gw(AbstractMessageIOGatewayRef(new RawDataMessageIOGateway), 1388, MAGIC);
   gw.SetDataIO(DataIORef(io));
   io->_writeChunk = 0;   // the first write is refused
   ASSERT_TRUE(gw.AddOutgoingMessage(GetMessageFromPool(PR_COMMAND_RAW_DATA)).IsOK());
   EXPECT_EQ(0, gw.DoOutput());
   EXPECT_TRUE(io->_written.empty());
   io->_writeChunk = 0xFFFFFFFF;
   EXPECT_EQ(24, gw.DoOutput());   // the kept datagram goes out now
   const std::vector<Fragment> f = FragmentsOf(io->_written);
   ASSERT_EQ(1u, f.size());
   EXPECT_EQ(0u, f[0].chunk);
   EXPECT_EQ(0u, f[0].total);
}

TEST(PacketTunnelIOGateway, MiscDataPassesThroughWhenAsked)
{
   const Bytes misc = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
   for (bool pass : {true, false})
   {
      Receiver rx(1388, AbstractMessageIOGatewayRef(new RawDataMessageIOGateway));
      rx.gw.SetMiscDataPassThrough(pass);
      rx.Feed(misc);
      ASSERT_EQ(pass ? 1u : 0u, rx.r._messages.size());
      if (pass)
      {
         const void * data;
         uint32 n;
         ASSERT_TRUE(rx.r._messages[0]->FindData(PR_NAME_DATA_CHUNKS, B_ANY_TYPE, 0, &data, &n).IsOK());
         EXPECT_EQ(misc, Bytes(static_cast<const uint8 *>(data), static_cast<const uint8 *>(data) + n));
      }
   }
}

class TunnelPeer : public TempFolderTest {};

// Fragments written by an independent Python encoder of the 24-byte header
// are reassembled; ours parse there the same way.
TEST_F(TunnelPeer, PythonAgreesOnTheFragmentLayout)
{
   if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
   Sender s(300);
   MessageRef msg = MessageOfFlatSize(700, 'q');
   ASSERT_TRUE(s.gw.AddOutgoingMessage(msg).IsOK());
   ASSERT_GT(s.gw.DoOutput(), 0);
   std::string all;
   for (const Bytes & d : s.Datagrams()) {const uint32 n = static_cast<uint32>(d.size()); all.append(reinterpret_cast<const char *>(&n), 4); all.append(d.begin(), d.end());}
   WriteFile("ours.bin", all);
   Bytes flat(msg->FlattenedSize());
   msg->Flatten(flat.data());
   WriteFile("flat.bin", std::string(flat.begin(), flat.end()));
   WriteFile("peer.py", R"PY(
import struct, sys
d, magic = sys.argv[1], int(sys.argv[2])
flat = open(d + '/flat.bin', 'rb').read()
raw = open(d + '/ours.bin', 'rb').read()
got, pos, n = bytearray(), 0, 0
while pos < len(raw):
    (length,) = struct.unpack('<I', raw[pos:pos + 4]); dg = raw[pos + 4: pos + 4 + length]; pos += 4 + length
    assert len(dg) <= 300
    off = 0
    while len(dg) - off >= 24:
        m, tag, mid, o, c, t = struct.unpack('<6I', dg[off:off + 24])
        assert (m, tag, mid, t) == (magic, 0, 0, len(flat)) and o == len(got)
        got += dg[off + 24: off + 24 + c]; off += 24 + c
assert bytes(got) == flat
out = bytearray()
for i in range(0, len(flat), 100):
    chunk = flat[i:i + 100]
    dg = struct.pack('<6I', magic, 0, 5, i, len(chunk), len(flat)) + chunk
    out += struct.pack('<I', len(dg)) + dg
open(d + '/theirs.bin', 'wb').write(out)
)PY");
   ASSERT_EQ(0, RunCommand("python3 " + ShellQuote(Path("peer.py")) + " " + ShellQuote(_dir) + " " + std::to_string(MAGIC)));

   const std::string theirs = ReadFile(Path("theirs.bin"));
   Receiver rx;
   for (size_t pos = 0; pos + 4 <= theirs.size(); )
   {
      uint32 n;
      memcpy(&n, theirs.data() + pos, 4);
      rx.Feed(Bytes(theirs.begin() + pos + 4, theirs.begin() + pos + 4 + n));
      pos += 4 + n;
   }
   ASSERT_EQ(1u, rx.r._messages.size());
   EXPECT_TRUE(*rx.r._messages[0] == *msg);
}
