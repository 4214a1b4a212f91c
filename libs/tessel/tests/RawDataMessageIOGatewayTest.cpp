#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tessel/dataio/ByteBufferPacketDataIO.h"
#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/iogateway/RawDataMessageIOGateway.h"
#include "tessel/tests/ArchiveTestSupport.h"
#include "tessel/tests/GatewayTestSupport.h"
#include "tessel/tests/TempFolder.h"
#include "tessel/util/NetworkUtilityFunctions.h"

using namespace tessel;
using namespace tessel_test;

namespace {

std::vector<uint8> Bytes(const std::string & s) {return std::vector<uint8>(s.begin(), s.end());}

std::vector<uint8> ItemOf(const MessageRef & msg, uint32 idx = 0)
{
   const void * data;
   uint32 n;
   if (msg->FindData(PR_NAME_DATA_CHUNKS, B_ANY_TYPE, idx, &data, &n).IsError()) return std::vector<uint8>();
   return std::vector<uint8>(static_cast<const uint8 *>(data), static_cast<const uint8 *>(data) + n);
}

MessageRef RawMessage(const std::vector<std::string> & items)
{
   MessageRef msg = GetMessageFromPool(PR_COMMAND_RAW_DATA);
   for (const std::string & s : items) (void) msg->AddFlat(PR_NAME_DATA_CHUNKS, GetByteBufferFromPool(static_cast<uint32>(s.size()), reinterpret_cast<const uint8 *>(s.data())));
   return msg;
}

const IPAddressAndPort PEER(IPAddress(0x7F000001), 4242);

} // anonymous namespace

TEST(RawDataMessageIOGateway, WhatCodeIsFixed)
{
   EXPECT_EQ(0x72646463u, static_cast<uint32>(PR_COMMAND_RAW_DATA));
   EXPECT_STREQ("rd", PR_NAME_DATA_CHUNKS);
}

TEST(RawDataMessageIOGateway, StreamInputModesChunkAsConfigured)
{
   struct Case {uint32 minChunk, maxChunk, available, budget; std::vector<uint32> delivered; uint32 returned;};
   const Case cases[] = {
      {0, 2048, 5000, 65536, {2048}, 2048},    // as available, capped by the maximum
      {0, 0,    5000, 65536, {},     0},       // a zero-byte read buffer reads nothing
      {4, 0,    10,   10,    {4, 4}, 10},      // fixed chunks; 2 bytes wait in the third
   };
   for (const Case & c : cases)
   {
      RawDataMessageIOGateway gw(c.minChunk, c.maxChunk);
      gw.SetDataIO(DataIORef(new ScriptedDataIO(std::vector<uint8>(c.available, 7))));
      RecordingReceiver r;
      EXPECT_EQ(static_cast<int32>(c.returned), gw.DoInput(r, c.budget)) << c.minChunk << "/" << c.maxChunk;
      ASSERT_EQ(c.delivered.size(), r._messages.size());
      for (size_t i = 0; i < c.delivered.size(); i++)
      {
         EXPECT_EQ(static_cast<uint32>(PR_COMMAND_RAW_DATA), r._messages[i]->what);
         EXPECT_EQ(c.delivered[i], ItemOf(r._messages[i]).size());
      }
   }
}

TEST(RawDataMessageIOGateway, StreamOutputWritesEveryItemInOrder)
{
   RawDataMessageIOGateway gw;
   ScriptedDataIO * io = new ScriptedDataIO;
   gw.SetDataIO(DataIORef(io));
   ASSERT_TRUE(gw.AddOutgoingMessage(RawMessage({"abc", "", "defgh"})).IsOK());
   ASSERT_TRUE(gw.AddOutgoingMessage(GetMessageFromPool(PR_COMMAND_RAW_DATA)).IsOK());   // no "rd": dropped
   ASSERT_TRUE(gw.AddOutgoingMessage(RawMessage({"ij"})).IsOK());
   EXPECT_EQ(10, gw.DoOutput(100));
   EXPECT_EQ(Bytes("abcdefghij"), io->_written);
   EXPECT_FALSE(gw.HasBytesToOutput());

   // A short write keeps its place.
   io->_written.clear();
   io->_writeChunk = 3;
   ASSERT_TRUE(gw.AddOutgoingMessage(RawMessage({"klmnop"})).IsOK());
   EXPECT_EQ(6, gw.DoOutput(100));
   EXPECT_EQ(Bytes("klmnop"), io->_written);
}

TEST(RawDataMessageIOGateway, PacketModeSendsOneDatagramPerItem)
{
   RawDataMessageIOGateway gw;
   ByteBufferPacketDataIO * io = new ByteBufferPacketDataIO(1388);
   const IPAddressAndPort defaultDest(IPAddress(0x7F000001), 9);
   (void) io->SetSendDestination(defaultDest);
   gw.SetDataIO(DataIORef(io));

   MessageRef addressed = RawMessage({"one", "two"});
   ASSERT_TRUE(SetPacketRemoteLocation(*addressed, PEER).IsOK());
   ASSERT_TRUE(gw.AddOutgoingMessage(addressed).IsOK());
   ASSERT_TRUE(gw.AddOutgoingMessage(RawMessage({"three"})).IsOK());
   EXPECT_EQ(11, gw.DoOutput(1));   // the budget does not stop datagrams

   std::vector<std::pair<std::string, IPAddressAndPort> > sent;
   for (HashtableIterator<ByteBufferRef, IPAddressAndPort> iter(io->GetWrittenPackets()); iter.HasData(); iter++) sent.push_back(std::make_pair(std::string(reinterpret_cast<const char *>(iter.GetKey()->GetBuffer()), iter.GetKey()->GetNumBytes()), iter.GetValue()));
   ASSERT_EQ(3u, sent.size());
   EXPECT_EQ("one", sent[0].first);   EXPECT_EQ(PEER, sent[0].second);
   EXPECT_EQ("two", sent[1].first);   EXPECT_EQ(PEER, sent[1].second);
   EXPECT_EQ("three", sent[2].first); EXPECT_EQ(defaultDest, sent[2].second);
}

// A datagram larger than the link's limit used to be cut and counted as sent;
// it is refused instead, and nothing is written.
TEST(RawDataMessageIOGateway, PacketModeRefusesOversizedItem)
{
   RawDataMessageIOGateway gw;
   ByteBufferPacketDataIO * io = new ByteBufferPacketDataIO(1388);
   gw.SetDataIO(DataIORef(io));
   ASSERT_TRUE(gw.AddOutgoingMessage(RawMessage({std::string(2000, 'x')})).IsOK());
   LogCapture log;
   EXPECT_EQ(-1, gw.DoOutput());
   EXPECT_EQ(0u, io->GetWrittenPackets().GetNumItems());
}

TEST(RawDataMessageIOGateway, PacketModeDeliversDatagramWithItsSource)
{
   RawDataMessageIOGateway gw;
   const std::string payload(300, 'p');
   gw.SetDataIO(DataIORef(new ByteBufferPacketDataIO(GetByteBufferFromPool(300, reinterpret_cast<const uint8 *>(payload.data())), PEER, 1388)));
   RecordingReceiver r;
   EXPECT_EQ(300, gw.DoInput(r, 300));   // the in-memory stream offers its buffer again and again: one budget's worth
   ASSERT_EQ(1u, r._messages.size());
   EXPECT_EQ(Bytes(payload), ItemOf(r._messages[0]));
   IPAddressAndPort from;
   ASSERT_TRUE(GetPacketRemoteLocation(*r._messages[0], from).IsOK());
   EXPECT_EQ(PEER, from);
}

TEST(CountedRawDataMessageIOGateway, CountsQueuedRawBytes)
{
   CountedRawDataMessageIOGateway gw;
   ScriptedDataIO * io = new ScriptedDataIO;
   io->_writeChunk = 0;   // nothing leaves, so the count is seen step by step
   gw.SetDataIO(DataIORef(io));
   ASSERT_TRUE(gw.AddOutgoingMessage(RawMessage({std::string(10, 'a')})).IsOK());
   ASSERT_TRUE(gw.AddOutgoingMessage(RawMessage({std::string(15, 'b'), std::string(5, 'c')})).IsOK());
   ASSERT_TRUE(gw.AddOutgoingMessage(RawMessage({std::string(30, 'd')})).IsOK());
   EXPECT_EQ(60u, gw.GetQueuedRawByteCount());
   EXPECT_EQ(0, gw.DoOutput());   // pops the first
   EXPECT_EQ(50u, gw.GetQueuedRawByteCount());
   gw.Reset();
   EXPECT_EQ(0u, gw.GetQueuedRawByteCount());
   EXPECT_EQ(0u, CountedRawDataMessageIOGateway::GetNumRawBytesInMessage(MessageRef()));
   EXPECT_EQ(20u, CountedRawDataMessageIOGateway::GetNumRawBytesInMessage(RawMessage({std::string(15, 'b'), std::string(5, 'c')})));
}

class RawDataPeer : public TempFolderTest {};

// A Python UDP peer sends us a datagram; the "rddc" Message carries it with
// the peer in "_rl", whose 22 flattened bytes we send back to the address
// they name, for the peer to check against its own address and port.
TEST_F(RawDataPeer, SourceTagRoundTripsThroughAPythonPeer)
{
   if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
   ConstSocketRef sock = CreateUDPSocket();
   uint16 port = 0;
   ASSERT_TRUE(BindUDPSocket(sock, 0, &port, IPAddress(0x7F000001)).IsOK());
   RawDataMessageIOGateway gw;
   gw.SetDataIO(DataIORef(new UDPSocketDataIO(sock, false)));

   WriteFile("peer.py", R"PY(
import socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0)); s.settimeout(10)
s.sendto(b'ping', ('127.0.0.1', int(sys.argv[1])))
data, src = s.recvfrom(100)
low, high, index, port = struct.unpack('<QQIH', data)
assert len(data) == 22 and port == s.getsockname()[1] and low == 0x7F000001 and high == 0, (hex(low), hex(high), index, port)
)PY");
   std::atomic<int> result(-2);
   std::thread peer([&]() {result = RunCommand("python3 " + ShellQuote(Path("peer.py")) + " " + std::to_string(port));});

   RecordingReceiver r;
   const bool got = WaitFor([&]() {(void) gw.DoInput(r); usleep(1000); return !r._messages.empty();}, 10000000);
   if (got)
   {
      EXPECT_EQ(Bytes("ping"), ItemOf(r._messages[0]));
      const void * loc;
      uint32 n;
      ASSERT_TRUE(r._messages[0]->FindData(PR_NAME_PACKET_REMOTE_LOCATION, B_IPADDRESSANDPORT_TYPE, 0, &loc, &n).IsOK());
      MessageRef reply = GetMessageFromPool(PR_COMMAND_RAW_DATA);
      (void) reply->AddData(PR_NAME_DATA_CHUNKS, B_RAW_TYPE, loc, n);
      (void) reply->AddData(PR_NAME_PACKET_REMOTE_LOCATION, B_IPADDRESSANDPORT_TYPE, loc, n);
      ASSERT_TRUE(gw.AddOutgoingMessage(reply).IsOK());
      EXPECT_EQ(22, gw.DoOutput());
   }
   peer.join();
   EXPECT_TRUE(got);
   EXPECT_EQ(0, result.load());
}
