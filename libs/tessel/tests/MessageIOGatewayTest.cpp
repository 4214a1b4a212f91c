#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveTestSupport.h"
#include "GatewayTestSupport.h"
#include "tessel/dataio/ByteBufferDataIO.h"
#include "tessel/dataio/ChildProcessDataIO.h"
#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"

using namespace tessel;
using namespace tessel_test;

namespace {

const uint32 ENC_PLAIN = MESSAGE_STREAM_ENCODING_PLAIN;

uint32 ReadLE32(const uint8 * p) {return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32>(p[3]) << 24);}

// A message with an index and a compressible payload of about (payloadBytes).
MessageRef MakeMessage(uint32 index, uint32 payloadBytes)
{
   MessageRef msg = GetMessageFromPool(0x74737430 + (index % 10));   // 'tst0'..'tst9'
   (void) msg->AddInt32("index", static_cast<int32>(index));
   std::string payload;
   while (payload.size() < payloadBytes) payload += "channel " + std::to_string(payload.size() % 97) + " level -" + std::to_string(index) + "dB; ";
   payload.resize(payloadBytes);
   (void) msg->AddString("payload", payload.c_str());
   return msg;
}

// A message whose frame (header plus plain body) is exactly (frameSize) bytes.
MessageRef MessageWithFrameSize(uint32 frameSize)
{
   MessageRef msg = GetMessageFromPool(1234);
   std::string s;
   while (true)
   {
      msg->Clear();
      (void) msg->AddString("s", s.c_str());
      const uint32 size = 8 + msg->FlattenedSize();
      if (size >= frameSize) return (size == frameSize) ? msg : MessageRef();
      s += 'a';
   }
}

// Everything (sender) writes for (msgs), as the bytes on the wire.
std::vector<uint8> Encode(MessageIOGateway & sender, const std::vector<MessageRef> & msgs)
{
   ByteBufferRef wire = GetByteBufferFromPool(0);
   sender.SetDataIO(DataIORef(new ByteBufferDataIO(wire)));
   for (const MessageRef & m : msgs) EXPECT_TRUE(sender.AddOutgoingMessage(m).IsOK());
   while (sender.HasBytesToOutput()) if (sender.DoOutput() <= 0) break;
   EXPECT_FALSE(sender.HasBytesToOutput());
   return std::vector<uint8>(wire->GetBuffer(), wire->GetBuffer() + wire->GetNumBytes());
}

// Feeds (wire) to (receiver) at most (chunk) bytes per read until it is used
// up; returns the last DoInput() result (negative when the gateway gave up).
int32 Decode(MessageIOGateway & receiver, const std::vector<uint8> & wire, uint32 chunk, RecordingReceiver & out, bool closeAtEnd = false)
{
   Ref<ScriptedDataIO> io(new ScriptedDataIO(wire, chunk));
   if (closeAtEnd) io->Close();
   receiver.SetDataIO(io);
   int32 r;
   do {r = receiver.DoInput(out);} while (r > 0);
   return r;
}

// The encoding word of every frame in (wire).
std::vector<uint32> EncodingsOf(const std::vector<uint8> & wire)
{
   std::vector<uint32> ret;
   for (size_t pos = 0; pos + 8 <= wire.size(); pos += 8 + ReadLE32(&wire[pos])) ret.push_back(ReadLE32(&wire[pos + 4]));
   return ret;
}

// Equal what-codes and flattened forms (so tags, which never travel, do not count).
void ExpectSameMessages(const std::vector<MessageRef> & expected, const std::vector<MessageRef> & got)
{
   ASSERT_EQ(got.size(), expected.size());
   for (size_t i = 0; i < got.size(); i++)
   {
      const ByteBufferRef a = got[i]->FlattenToByteBuffer(), b = expected[i]->FlattenToByteBuffer();
      const bool same = (a) && (b) && (a->GetNumBytes() == b->GetNumBytes()) && (memcmp(a->GetBuffer(), b->GetBuffer(), a->GetNumBytes()) == 0);
      EXPECT_TRUE(same) << "message " << i;
   }
}

// One end of a conversation: a gateway and what it received.
struct Side
{
   MessageIOGateway * gw;
   RecordingReceiver * received;
};

// Drives every side's output and input until (done) returns true, a gateway
// fails, or ten seconds pass. Returns whether (done) became true.
template <typename Done> bool Pump(const std::vector<Side> & sides, Done done)
{
   const uint64 deadline = GetRunTime64() + 10000000;
   while (!done())
   {
      if (GetRunTime64() >= deadline) return false;
      SocketMultiplexer sm;
      for (const Side & s : sides)
      {
         (void) sm.AddReadSocket(GetFileDescriptorOf(s.gw->GetDataIO()->GetReadSelectSocket()));
         if (s.gw->HasBytesToOutput()) (void) sm.AddWriteSocket(GetFileDescriptorOf(s.gw->GetDataIO()->GetWriteSelectSocket()));
      }
      if (sm.WaitForEvents(deadline) < 0) return false;
      for (const Side & s : sides)
      {
         if ((s.gw->HasBytesToOutput()) && (sm.IsWriteReady(GetFileDescriptorOf(s.gw->GetDataIO()->GetWriteSelectSocket()))) && (s.gw->DoOutput() < 0)) return false;
         if ((sm.IsReadReady(GetFileDescriptorOf(s.gw->GetDataIO()->GetReadSelectSocket()))) && (s.gw->DoInput(*s.received) < 0)) return false;
      }
   }
   return true;
}

// A connected pair of TCP sockets on 127.0.0.1.
bool MakeTCPPair(ConstSocketRef & client, ConstSocketRef & server)
{
   uint16 port = 0;
   const ConstSocketRef listener = CreateAcceptingSocket(0, 5, &port, loopbackAddressIPv4);
   if (!listener) return false;
   client = Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, nullptr, true, 5000000);
   server = Accept(listener);
   return (client) && (server);
}

// Varied sizes, from tiny (always plain) to 64 KiB (many partial writes).
std::vector<MessageRef> MessageMix(uint32 count, uint32 maxPayload = 65536)
{
   std::vector<MessageRef> msgs;
   for (uint32 i = 0; i < count; i++) msgs.push_back(MakeMessage(i, (i == count / 2) ? maxPayload : ((i * 397) % 3000)));
   return msgs;
}

class EncodingTest : public ::testing::TestWithParam<uint32> {};

} // namespace

// ---------------------------------------------------------------- framing, driven with raw bytes

TEST_P(EncodingTest, FramesSurviveOneByteReadsAndManyFramesPerRead)
{
   const uint32 encoding = GetParam();
   const std::vector<MessageRef> msgs = MessageMix(20, 5000);
   MessageIOGateway sender(encoding);
   const std::vector<uint8> wire = Encode(sender, msgs);

   // Frames of 32 bytes or more carry the sender's encoding; smaller ones are plain.
   const std::vector<uint32> encodings = EncodingsOf(wire);
   ASSERT_EQ(encodings.size(), msgs.size());
   for (size_t i = 0; i < msgs.size(); i++)
   {
      const bool big = (8 + msgs[i]->FlattenedSize() >= MESSAGE_STREAM_MIN_COMPRESSED_FRAME_SIZE);
      EXPECT_EQ(encodings[i], big ? encoding : ENC_PLAIN) << i;
   }

   for (uint32 chunk : {1u, 7u, 0xFFFFFFFFu})
   {
      MessageIOGateway receiver;
      RecordingReceiver got;
      EXPECT_EQ(Decode(receiver, wire, chunk, got), 0) << chunk;
      EXPECT_FALSE(receiver.IsHosed());
      ExpectSameMessages(msgs, got._messages);
   }
}

INSTANTIATE_TEST_SUITE_P(AllEncodings, EncodingTest, ::testing::Range(static_cast<uint32>(MESSAGE_STREAM_ENCODING_PLAIN), static_cast<uint32>(MESSAGE_STREAM_ENCODING_ZLIB_9 + 1)));

// The smallest frames a message can make are 20 bytes (no fields) and 35 (one
// one-byte field): the first stays plain under any encoding, the second is compressed.
TEST(MessageIOGateway, FramesUnderThirtyTwoBytesStayPlain)
{
   const MessageRef small = GetMessageFromPool(1), large = GetMessageFromPool(2);
   (void) large->AddInt8("x", 1);
   ASSERT_LT(8 + small->FlattenedSize(), static_cast<uint32>(MESSAGE_STREAM_MIN_COMPRESSED_FRAME_SIZE));
   ASSERT_GE(8 + large->FlattenedSize(), static_cast<uint32>(MESSAGE_STREAM_MIN_COMPRESSED_FRAME_SIZE));

   MessageIOGateway sender(MESSAGE_STREAM_ENCODING_ZLIB_9);
   const std::vector<uint32> encodings = EncodingsOf(Encode(sender, {small, large}));
   ASSERT_EQ(encodings.size(), 2u);
   EXPECT_EQ(encodings[0], ENC_PLAIN);
   EXPECT_EQ(encodings[1], static_cast<uint32>(MESSAGE_STREAM_ENCODING_ZLIB_9));
}

// The encoding words, the frame size below which frames stay plain and the
// ping codes are shared with every peer of the system, so they are pinned as
// numbers and as the bytes on the wire, never through their own names.
TEST(MessageIOGateway, EncodingWordsAndCompressionThresholdOnTheWire)
{
   EXPECT_EQ(static_cast<int>(MESSAGE_STREAM_MIN_COMPRESSED_FRAME_SIZE), 32);
   EXPECT_EQ(static_cast<uint32>(MESSAGE_STREAM_PING_WHAT), 0x21506339u);
   EXPECT_EQ(static_cast<uint32>(MESSAGE_STREAM_PONG_WHAT), 0x21507235u);

   // Bodies of 34 and 35 bytes (frames of 42 and 43) are past the threshold
   // whichever level; an empty message (a 20-byte frame) never is.
   const auto withBodySize = [](uint32 bodySize) {
      // One int8 field with as many values as bring the flattened message to (bodySize).
      MessageRef msg = GetMessageFromPool(1);
      while (msg->FlattenedSize() < bodySize) (void) msg->AddInt8("x", 1);
      return (msg->FlattenedSize() == bodySize) ? msg : MessageRef();
   };
   const MessageRef body34 = withBodySize(34), body35 = withBodySize(35), empty = GetMessageFromPool(1);
   ASSERT_TRUE(body34);
   ASSERT_TRUE(body35);
   ASSERT_EQ(empty->FlattenedSize(), 12u);
   for (uint8 level = 0; level <= 9; level++)
   {
      MessageIOGateway sender(static_cast<int32>(0x456E6330 + level));
      const std::vector<uint8> wire = Encode(sender, {empty, body34, body35});
      size_t pos = 0;
      for (int i = 0; i < 3; i++)
      {
         ASSERT_LE(pos + 8, wire.size());
         const uint8 expectedWord[4] = {static_cast<uint8>((i == 0) ? 0x30 : (0x30 + level)), 0x63, 0x6E, 0x45};   // "0cnE": little-endian 'Enc0' + level
         EXPECT_EQ(0, memcmp(&wire[pos + 4], expectedWord, 4)) << "level " << int(level) << ", frame " << i;
         if (level == 0) {EXPECT_EQ(ReadLE32(&wire[pos]), (i == 0) ? 12u : ((i == 1) ? 34u : 35u));}   // plain bodies keep their size
         pos += 8 + ReadLE32(&wire[pos]);
      }
      EXPECT_EQ(pos, wire.size());
   }
}

TEST(MessageIOGateway, OutOfRangeHeadersEndTheConnectionBeforeAnythingIsAllocated)
{
   const uint32 limit = 1024;
   struct Case {uint32 bodySize; uint32 encoding; const char * why;};
   const Case cases[] = {
      {16,          0x456E633A, "unknown encoding word"},
      {0xFFFFFFFF,  ENC_PLAIN,  "negative body size"},
      {limit + 1,   ENC_PLAIN,  "one byte above the limit"},
      {0x7FFFFFF0,  ENC_PLAIN,  "two gigabytes"},
   };
   for (const Case & c : cases)
   {
      LogCapture log;
      std::vector<uint8> wire = FrameHeader(c.bodySize, c.encoding);
      wire.resize(wire.size() + 100, 0);   // whatever follows must not be read
      Ref<ScriptedDataIO> io(new ScriptedDataIO(wire));

      MessageIOGateway gw;
      gw.SetMaxIncomingMessageSize(limit);
      gw.SetDataIO(io);
      RecordingReceiver got;
      const size_t heapBefore = HeapInUse();
      EXPECT_EQ(gw.DoInput(got), -1) << c.why;
      EXPECT_LT(HeapInUse(), heapBefore + 65536) << c.why;
      EXPECT_TRUE(gw.IsHosed()) << c.why;
      EXPECT_GE(io->_readPos, 8u) << c.why;   // bytes read ahead past the header are never decoded
      EXPECT_TRUE(got._messages.empty()) << c.why;
      EXPECT_TRUE(log.Contains("is out of range, limit is 1024")) << c.why;

      // Hosed until reset.
      EXPECT_EQ(gw.DoInput(got), -1);
      EXPECT_EQ(gw.AddOutgoingMessage(MakeMessage(1, 1)), B_BAD_OBJECT);
   }
}

TEST(MessageIOGateway, BodyOfExactlyTheLimitIsAccepted)
{
   const MessageRef msg = MakeMessage(3, 500);
   MessageIOGateway gw;
   gw.SetMaxIncomingMessageSize(msg->FlattenedSize());
   RecordingReceiver got;
   EXPECT_EQ(Decode(gw, PlainFrameOf(*msg), 0xFFFFFFFF, got), 0);
   ExpectSameMessages({msg}, got._messages);
}

// With the default (unlimited) maximum size, the whole frame buffer was
// allocated as soon as the 8-byte header arrived: a peer that had not even
// logged in could make a server commit a gigabyte or more per connection by
// sending 8 bytes. Room must grow only with the bytes that actually arrive.
TEST(MessageIOGateway, HeaderClaimingAGigabyteCommitsOnlyWhatArrives)
{
   const uint32 claimed = 0x40000000;
   std::vector<uint8> wire = FrameHeader(claimed, ENC_PLAIN);
   wire.resize(wire.size() + 100, 'x');
   Ref<ScriptedDataIO> io(new ScriptedDataIO(wire));

   MessageIOGateway gw;
   ASSERT_EQ(gw.GetMaxIncomingMessageSize(), 0xFFFFFFFFu);
   gw.SetDataIO(io);
   RecordingReceiver got;
   (void) GetByteBufferFromPool(16);   // the buffer pool's own block is not what is measured
   const size_t heapBefore = HeapInUse();
   AllocationWatcher::Start();
   EXPECT_EQ(gw.DoInput(got), static_cast<int32>(wire.size()));
   EXPECT_LT(HeapInUse(), heapBefore + 256 * 1024);
   if (AllocationWatcher::IsAvailable()) {EXPECT_LE(AllocationWatcher::GetLargestAllocation(), 128u * 1024u);}

   // More of the body: the buffer follows it, still nowhere near the claim.
   io->Append(std::vector<uint8>(300 * 1024, 'y'));
   EXPECT_EQ(gw.DoInput(got), 300 * 1024);
   EXPECT_LT(HeapInUse(), heapBefore + 2 * 1024 * 1024);
   if (AllocationWatcher::IsAvailable()) {EXPECT_LE(AllocationWatcher::GetLargestAllocation(), 1024u * 1024u);}
   EXPECT_FALSE(gw.IsHosed());
   EXPECT_TRUE(got._messages.empty());
}

// The buffer of a large frame is grown (and its bytes copied) many times on
// the way; the frame must arrive whole whether it comes in small reads or one.
TEST(MessageIOGateway, LargeFrameArrivesIntactThroughAGrowingBuffer)
{
   const MessageRef big = MakeMessage(7, 5 * 1024 * 1024);
   const std::vector<MessageRef> msgs = {MakeMessage(1, 10), big, MakeMessage(2, 3000), big};
   MessageIOGateway sender;
   const std::vector<uint8> wire = Encode(sender, msgs);
   for (uint32 chunk : {4093u, 0xFFFFFFFFu})
   {
      MessageIOGateway receiver;
      RecordingReceiver got;
      EXPECT_EQ(Decode(receiver, wire, chunk, got), 0) << chunk;
      EXPECT_FALSE(receiver.IsHosed());
      ExpectSameMessages(msgs, got._messages);
   }
}

TEST(MessageIOGateway, TruncatedAndGarbageFramesEndTheConnection)
{
   const std::vector<uint8> good = PlainFrameOf(*MakeMessage(1, 40));

   struct Case {std::vector<uint8> wire; std::string logged; const char * why;};
   std::vector<Case> cases;
   const size_t half = good.size() / 2;
   cases.push_back({std::vector<uint8>(good.begin(), good.begin() + half), "Stream ended " + std::to_string(half) + " bytes into a frame of " + std::to_string(good.size()) + " bytes", "peer left mid-frame"});
   cases.push_back({std::vector<uint8>(good.begin(), good.begin() + 5), "Stream ended 5 bytes into a frame of 8 bytes", "peer left mid-header"});
   {
      std::vector<uint8> garbage = FrameHeader(24, ENC_PLAIN);
      for (int i = 0; i < 24; i++) garbage.push_back(static_cast<uint8>(i * 37 + 11));
      cases.push_back({garbage, "Error unflattening message body", "plain garbage"});
   }
   {
      std::vector<uint8> garbage = FrameHeader(40, MESSAGE_STREAM_ENCODING_ZLIB_5);
      const uint8 codecHeader[8] = {0x63, 0x69, 0x6C, 0x7A, 200, 0, 0, 0};   // independent block of 200 bytes
      garbage.insert(garbage.end(), codecHeader, codecHeader + 8);
      for (int i = 0; i < 32; i++) garbage.push_back(static_cast<uint8>(i * 53 + 7));
      cases.push_back({garbage, "Error inflating compressed byte buffer!", "compressed garbage"});
   }

   for (const Case & c : cases)
   {
      LogCapture log;
      MessageIOGateway gw;
      RecordingReceiver got;
      std::vector<uint8> wire = good;   // a good frame first: it is still delivered
      wire.insert(wire.end(), c.wire.begin(), c.wire.end());
      EXPECT_EQ(Decode(gw, wire, 3, got, true), -1) << c.why;
      EXPECT_TRUE(gw.IsHosed()) << c.why;
      EXPECT_EQ(got._messages.size(), 1u) << c.why;
      EXPECT_TRUE(log.Contains(c.logged.c_str())) << c.why;
   }
}

// A compressed frame under the size limit could expand to any size the peer
// claimed: the expanded size was never checked against the limit, so a tiny
// frame could make us allocate and inflate megabytes per message.
TEST(MessageIOGateway, ExpandedSizeAboveTheLimitIsRefused)
{
   const MessageRef zeros = GetMessageFromPool(1);
   const std::string big(200000, '0');
   (void) zeros->AddString("zeros", big.c_str());

   MessageIOGateway sender(MESSAGE_STREAM_ENCODING_ZLIB_9);
   const std::vector<uint8> wire = Encode(sender, {zeros});
   ASSERT_LT(wire.size(), 4096u);   // the frame itself is well under the limit

   LogCapture log;
   MessageIOGateway receiver;
   receiver.SetMaxIncomingMessageSize(4096);
   RecordingReceiver got;
   EXPECT_EQ(Decode(receiver, wire, 0xFFFFFFFF, got), -1);
   EXPECT_TRUE(got._messages.empty());
   EXPECT_TRUE(log.Contains("inflated size"));
}

TEST(MessageIOGateway, CompressedFramesContinueOneStreamPerConnection)
{
   std::vector<MessageRef> msgs;
   for (uint32 i = 0; i < 100; i++) msgs.push_back(MakeMessage(i, 100 + i));
   MessageIOGateway sender(MESSAGE_STREAM_ENCODING_ZLIB_5);
   const std::vector<uint8> wire = Encode(sender, msgs);

   MessageIOGateway whole;
   RecordingReceiver got;
   EXPECT_EQ(Decode(whole, wire, 1000, got), 0);
   ExpectSameMessages(msgs, got._messages);

   // A reader that missed the first frame cannot expand the second.
   const size_t firstFrameSize = 8 + ReadLE32(&wire[0]);
   MessageIOGateway late;
   RecordingReceiver lateGot;
   EXPECT_EQ(Decode(late, std::vector<uint8>(wire.begin() + firstFrameSize, wire.end()), 0xFFFFFFFF, lateGot), -1);
   EXPECT_TRUE(lateGot._messages.empty());
}

TEST(MessageIOGateway, ChangingTheLevelRestartsBothStreams)
{
   MessageIOGateway sender(MESSAGE_STREAM_ENCODING_ZLIB_9);
   ByteBufferRef wire = GetByteBufferFromPool(0);
   sender.SetDataIO(DataIORef(new ByteBufferDataIO(wire)));
   const std::vector<MessageRef> msgs = {MakeMessage(1, 300), MakeMessage(2, 300), MakeMessage(3, 300), MakeMessage(4, 300)};
   const int32 levels[] = {MESSAGE_STREAM_ENCODING_ZLIB_9, MESSAGE_STREAM_ENCODING_ZLIB_3, MESSAGE_STREAM_ENCODING_PLAIN, MESSAGE_STREAM_ENCODING_ZLIB_9};
   for (size_t i = 0; i < msgs.size(); i++)
   {
      sender.SetOutgoingEncoding(levels[i]);
      ASSERT_TRUE(sender.AddOutgoingMessage(msgs[i]).IsOK());
      ASSERT_GT(sender.DoOutput(), 0);
   }

   MessageIOGateway receiver;
   RecordingReceiver got;
   EXPECT_EQ(Decode(receiver, std::vector<uint8>(wire->GetBuffer(), wire->GetBuffer() + wire->GetNumBytes()), 0xFFFFFFFF, got), 0);
   ExpectSameMessages(msgs, got._messages);
}

// A message framed once and sent through several gateways used to carry a
// body that continued the first gateway's compression stream, which no other
// peer could expand: the second peer's connection broke on it.
TEST(MessageIOGateway, SharedFrameReachesPeersOfDifferentStreams)
{
   MessageIOGateway gwA(MESSAGE_STREAM_ENCODING_ZLIB_6), gwB(MESSAGE_STREAM_ENCODING_ZLIB_6);
   ByteBufferRef wireA = GetByteBufferFromPool(0), wireB = GetByteBufferFromPool(0);
   gwA.SetDataIO(DataIORef(new ByteBufferDataIO(wireA)));
   gwB.SetDataIO(DataIORef(new ByteBufferDataIO(wireB)));

   const MessageRef shared = MakeMessage(99, 800);
   ASSERT_TRUE(OptimizeMessageForTransmissionToMultipleGateways(shared).IsOK());
   const std::vector<MessageRef> toA = {MakeMessage(1, 600), shared, MakeMessage(3, 600)};
   const std::vector<MessageRef> toB = {MakeMessage(5, 900), MakeMessage(6, 400), shared, MakeMessage(7, 600)};
   for (const MessageRef & m : toA) ASSERT_TRUE(gwA.AddOutgoingMessage(m).IsOK());
   for (const MessageRef & m : toB) ASSERT_TRUE(gwB.AddOutgoingMessage(m).IsOK());
   while (gwA.HasBytesToOutput()) ASSERT_GT(gwA.DoOutput(), 0);
   while (gwB.HasBytesToOutput()) ASSERT_GT(gwB.DoOutput(), 0);

   MessageIOGateway peerA, peerB;
   RecordingReceiver gotA, gotB;
   EXPECT_EQ(Decode(peerA, std::vector<uint8>(wireA->GetBuffer(), wireA->GetBuffer() + wireA->GetNumBytes()), 0xFFFFFFFF, gotA), 0);
   EXPECT_EQ(Decode(peerB, std::vector<uint8>(wireB->GetBuffer(), wireB->GetBuffer() + wireB->GetNumBytes()), 0xFFFFFFFF, gotB), 0);
   ExpectSameMessages(toA, gotA._messages);
   ExpectSameMessages(toB, gotB._messages);
}

TEST(MessageIOGateway, FlattenCallbacksSeeEveryMessage)
{
   struct Counts {int before = 0, after = 0, decoded = 0;} counts;
   MessageIOGateway sender;
   sender.SetAboutToFlattenMessageCallback([](const MessageRef & m, void * ud) {
      static_cast<Counts *>(ud)->before++;
      return (m->what == 0x74737432) ? B_ERROR : B_NO_ERROR;   // message 2 is dropped
   }, &counts);
   sender.SetMessageFlattenedCallback([](const MessageRef &, void * ud) {static_cast<Counts *>(ud)->after++; return B_NO_ERROR;}, &counts);
   const std::vector<uint8> wire = Encode(sender, {MakeMessage(1, 10), MakeMessage(2, 10), MakeMessage(3, 10)});
   EXPECT_EQ(counts.before, 3);
   EXPECT_EQ(counts.after, 2);

   MessageIOGateway receiver;
   receiver.SetUnflattenedMessageCallback([](const MessageRef &, void * ud) {static_cast<Counts *>(ud)->decoded++; return B_ERROR;}, &counts);
   RecordingReceiver got;
   EXPECT_EQ(Decode(receiver, wire, 0xFFFFFFFF, got), 0);
   EXPECT_EQ(counts.decoded, 2);
   EXPECT_EQ(got._messages.size(), 2u);   // on a byte stream the callback's status is ignored
}

TEST(MessageIOGateway, CountedGatewayKeepsTheQueuedByteCount)
{
   class ExposedCountedGateway : public CountedMessageIOGateway
   {
   public:
      using CountedMessageIOGateway::PopNextOutgoingMessage;
   };

   ExposedCountedGateway gw;
   const MessageRef m100 = MessageWithFrameSize(108), m200 = MessageWithFrameSize(208);
   ASSERT_TRUE((m100) && (m200));
   ASSERT_TRUE(gw.AddOutgoingMessage(m100).IsOK());
   ASSERT_TRUE(gw.AddOutgoingMessage(m200).IsOK());
   EXPECT_EQ(gw.GetOutgoingByteCount(), 300u);

   MessageRef popped;
   ASSERT_TRUE(gw.PopNextOutgoingMessage(popped).IsOK());
   EXPECT_EQ(gw.GetOutgoingByteCount(), 200u);
   ASSERT_TRUE(gw.PopNextOutgoingMessage(popped).IsOK());
   EXPECT_EQ(gw.GetOutgoingByteCount(), 0u);
   EXPECT_EQ(gw.PopNextOutgoingMessage(popped), B_DATA_NOT_FOUND);

   ASSERT_TRUE(gw.AddOutgoingMessage(m200).IsOK());
   gw.Reset();
   EXPECT_EQ(gw.GetOutgoingByteCount(), 0u);
}

TEST(MessageIOGateway, ResetDropsPartialFramesAndRestartsCompression)
{
   MessageIOGateway sender(MESSAGE_STREAM_ENCODING_ZLIB_4);
   const std::vector<uint8> first = Encode(sender, {MakeMessage(1, 500)});
   sender.Reset();
   const std::vector<uint8> second = Encode(sender, {MakeMessage(2, 500)});

   // After the reset the second frame opens a new stream: a fresh reader expands it.
   MessageIOGateway fresh;
   RecordingReceiver got;
   EXPECT_EQ(Decode(fresh, second, 0xFFFFFFFF, got), 0);
   ASSERT_EQ(got._messages.size(), 1u);

   // A receiver reset in the middle of a frame starts over with the next one.
   MessageIOGateway receiver;
   RecordingReceiver got2;
   Ref<ScriptedDataIO> io(new ScriptedDataIO(std::vector<uint8>(first.begin(), first.begin() + 10)));
   receiver.SetDataIO(io);
   EXPECT_EQ(receiver.DoInput(got2), 10);
   receiver.Reset();
   io->Append(second);
   io->_readPos = 10;
   EXPECT_GT(receiver.DoInput(got2), 0);
   ASSERT_EQ(got2._messages.size(), 1u);
   EXPECT_EQ(got2._messages[0]->what, MakeMessage(2, 1)->what);
}

TEST(MessageIOGateway, InputYieldsWhenItsTimeSliceIsUsedUp)
{
   const std::vector<MessageRef> msgs = {MakeMessage(1, 50), MakeMessage(2, 50), MakeMessage(3, 50)};
   MessageIOGateway sender;
   const std::vector<uint8> wire = Encode(sender, msgs);

   // A slice of zero is used up by the first frame of each call.
   MessageIOGateway gw;
   gw.SetSuggestedMaximumTimeSlice(0);
   gw.SetDataIO(DataIORef(new ScriptedDataIO(wire)));
   RecordingReceiver got;
   for (size_t i = 1; i <= msgs.size(); i++)
   {
      EXPECT_GT(gw.DoInput(got), 0);
      EXPECT_EQ(got._messages.size(), i);
   }
   ExpectSameMessages(msgs, got._messages);
}

// ---------------------------------------------------------------- over real streams
TEST(MessageIOGateway, GatheredWritesCutAnywhereKeepFramesWholeAndInOrder)
{
   // Short writes and small budgets cut the gathered frames at every kind of
   // place: inside a header, inside a body, and between frames.
   struct Case {uint32 writeChunk; uint32 budget;};
   const Case cases[] = {{0xFFFFFFFF, 0xFFFFFFFF}, {7, 0xFFFFFFFF}, {0xFFFFFFFF, 5}, {1000, 333}, {65536, 100000}};
   for (const uint32 encoding : {ENC_PLAIN, static_cast<uint32>(MESSAGE_STREAM_ENCODING_ZLIB_6)})
   {
      for (const Case & c : cases)
      {
         const std::vector<MessageRef> msgs = MessageMix(150, 300000);
         MessageIOGateway sender(encoding);
         Ref<ScriptedDataIO> io(new ScriptedDataIO);
         io->_writeChunk = c.writeChunk;
         sender.SetDataIO(io);
         for (const MessageRef & m : msgs) ASSERT_TRUE(sender.AddOutgoingMessage(m).IsOK());
         for (int i = 0; (i < 1000000) && (sender.HasBytesToOutput()); i++)
         {
            const int32 r = sender.DoOutput(c.budget);
            ASSERT_GT(r, 0);
            ASSERT_LE(static_cast<uint32>(r), c.budget);
         }
         EXPECT_FALSE(sender.HasBytesToOutput());

         MessageIOGateway receiver(encoding);
         RecordingReceiver got;
         EXPECT_EQ(Decode(receiver, io->_written, 4096, got), 0) << c.writeChunk << "/" << c.budget;
         ExpectSameMessages(msgs, got._messages);
      }
   }
}

TEST(MessageIOGateway, InputReadAheadPastTheBudgetIsDecodedOnLaterCalls)
{
   const std::vector<MessageRef> msgs = MessageMix(40, 5000);
   MessageIOGateway sender;
   const std::vector<uint8> wire = Encode(sender, msgs);

   // The stream holds everything now and nothing later: whatever one call
   // reads ahead beyond its budget must be reported and decoded later on.
   Ref<ScriptedDataIO> io(new ScriptedDataIO(wire));
   MessageIOGateway gw;
   gw.SetDataIO(io);
   RecordingReceiver got;
   ASSERT_GT(gw.DoInput(got, 200), 0);
   int calls = 0;
   while ((gw.HasBufferedInput()) && (calls++ < 100000)) ASSERT_GE(gw.DoInput(got, 200), 0);
   while ((got._messages.size() < msgs.size()) && (calls++ < 100000)) ASSERT_GT(gw.DoInput(got, 200), 0);
   EXPECT_FALSE(gw.HasBufferedInput());
   EXPECT_EQ(io->_readPos, wire.size());
   ExpectSameMessages(msgs, got._messages);
}

TEST(MessageIOGateway, SlowTCPReaderGetsGatheredFramesWholeAndInOrder)
{
   ConstSocketRef client, server;
   ASSERT_TRUE(MakeTCPPair(client, server));
   ASSERT_TRUE(SetSocketSendBufferSize(client, 4096).IsOK());
   ASSERT_TRUE(SetSocketReceiveBufferSize(server, 4096).IsOK());
   ASSERT_TRUE(SetSocketBlockingEnabled(server, false).IsOK());

   MessageIOGateway sender;
   sender.SetDataIO(DataIORef(new TCPSocketDataIO(client, false)));
   const std::vector<MessageRef> msgs = MessageMix(200, 100000);
   for (const MessageRef & m : msgs) ASSERT_TRUE(sender.AddOutgoingMessage(m).IsOK());

   // The reader takes a few hundred bytes at a time, so the sender's gathered
   // writes are cut short by a full socket over and over.
   MessageIOGateway plain;
   const size_t expectedBytes = Encode(plain, msgs).size();
   std::vector<uint8> wire;
   uint8 chunk[300];
   const uint64 deadline = GetRunTime64() + 20000000;
   while (wire.size() < expectedBytes)
   {
      ASSERT_LT(GetRunTime64(), deadline);
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(GetFileDescriptorOf(server));
      if (sender.HasBytesToOutput()) (void) sm.AddWriteSocket(GetFileDescriptorOf(client));
      ASSERT_GE(sm.WaitForEvents(deadline), 0);
      if (sm.IsWriteReady(GetFileDescriptorOf(client))) {ASSERT_GE(sender.DoOutput(), 0);}
      const int32 r = ReceiveData(server, chunk, sizeof(chunk), false);
      ASSERT_GE(r, 0);
      wire.insert(wire.end(), chunk, chunk + r);
   }
   EXPECT_FALSE(sender.HasBytesToOutput());

   MessageIOGateway receiver;
   RecordingReceiver got;
   EXPECT_EQ(Decode(receiver, wire, 0xFFFFFFFF, got), 0);
   ExpectSameMessages(msgs, got._messages);
}


TEST(MessageIOGateway, TCPLoopbackCarriesMessagesBothWaysAtEveryLevel)
{
   for (uint32 encoding = MESSAGE_STREAM_ENCODING_PLAIN; encoding <= MESSAGE_STREAM_ENCODING_ZLIB_9; encoding++)
   {
      ConstSocketRef client, server;
      ASSERT_TRUE(MakeTCPPair(client, server));
      MessageIOGateway a(encoding), b(encoding);
      a.SetDataIO(DataIORef(new TCPSocketDataIO(client, false)));
      b.SetDataIO(DataIORef(new TCPSocketDataIO(server, false)));

      const std::vector<MessageRef> toB = MessageMix(30), toA = MessageMix(25, 70000);
      for (const MessageRef & m : toB) ASSERT_TRUE(a.AddOutgoingMessage(m).IsOK());
      for (const MessageRef & m : toA) ASSERT_TRUE(b.AddOutgoingMessage(m).IsOK());

      RecordingReceiver gotA, gotB;
      EXPECT_TRUE(Pump({{&a, &gotA}, {&b, &gotB}}, [&]() {return (gotA._messages.size() >= toA.size()) && (gotB._messages.size() >= toB.size());})) << std::hex << encoding;
      ExpectSameMessages(toB, gotB._messages);
      ExpectSameMessages(toA, gotA._messages);
   }
}

TEST(MessageIOGateway, TCPPeerThatLeavesEndsTheConnection)
{
   ConstSocketRef client, server;
   ASSERT_TRUE(MakeTCPPair(client, server));
   MessageIOGateway gw;
   gw.SetDataIO(DataIORef(new TCPSocketDataIO(server, false)));

   // Half a frame, then the peer closes its socket.
   const std::vector<uint8> frame = PlainFrameOf(*MakeMessage(1, 100));
   ASSERT_EQ(SendData(client, frame.data(), 20, true), 20);
   client.Reset();

   RecordingReceiver got;
   int32 r = 0;
   EXPECT_TRUE(WaitFor([&]() {
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(GetFileDescriptorOf(gw.GetDataIO()->GetReadSelectSocket()));
      (void) sm.WaitForEvents(GetRunTime64() + 100000);
      r = gw.DoInput(got);
      return r < 0;
   }));
   EXPECT_TRUE(gw.IsHosed());
   EXPECT_TRUE(got._messages.empty());
}

TEST(MessageIOGateway, UDPLoopbackCarriesOneFramePerDatagramAtEveryLevel)
{
   uint16 portA = 0, portB = 0;
   ConstSocketRef sockA = CreateUDPSocket(), sockB = CreateUDPSocket();
   ASSERT_TRUE(BindUDPSocket(sockA, 0, &portA, loopbackAddressIPv4).IsOK());
   ASSERT_TRUE(BindUDPSocket(sockB, 0, &portB, loopbackAddressIPv4).IsOK());
   const IPAddressAndPort addrA(loopbackAddressIPv4, portA), addrB(loopbackAddressIPv4, portB);

   for (uint32 encoding = MESSAGE_STREAM_ENCODING_PLAIN; encoding <= MESSAGE_STREAM_ENCODING_ZLIB_9; encoding++)
   {
      MessageIOGateway a(encoding), b(encoding);
      a.SetDataIO(DataIORef(new UDPSocketDataIO(sockA, false)));
      b.SetDataIO(DataIORef(new UDPSocketDataIO(sockB, false)));
      ASSERT_EQ(a.GetMaximumPacketSize(), 1388u);

      std::vector<MessageRef> toB, toA;
      for (uint32 i = 0; i < 8; i++)
      {
         toB.push_back(MakeMessage(i, 40 * i));
         (void) SetPacketRemoteLocation(*toB.back(), addrB);   // where it goes
         toA.push_back(MakeMessage(i + 100, 30 * i));
         (void) SetPacketRemoteLocation(*toA.back(), addrA);
      }
      for (const MessageRef & m : toB) ASSERT_TRUE(a.AddOutgoingMessage(m).IsOK());
      for (const MessageRef & m : toA) ASSERT_TRUE(b.AddOutgoingMessage(m).IsOK());

      RecordingReceiver gotA, gotB;
      ASSERT_TRUE(Pump({{&a, &gotA}, {&b, &gotB}}, [&]() {return (gotA._messages.size() >= toA.size()) && (gotB._messages.size() >= toB.size());})) << std::hex << encoding;

      // Each arrives tagged with its sender; the originals still name their destination.
      for (size_t i = 0; i < toB.size(); i++)
      {
         IPAddressAndPort from, dest;
         ASSERT_TRUE(GetPacketRemoteLocation(*gotB._messages[i], from).IsOK());
         EXPECT_EQ(from, addrA);
         ASSERT_TRUE(GetPacketRemoteLocation(*toB[i], dest).IsOK());
         EXPECT_EQ(dest, addrB);
         MessageRef stripped = GetMessageFromPool(*gotB._messages[i]);
         (void) stripped->RemoveName(PR_NAME_PACKET_REMOTE_LOCATION);
         MessageRef original = GetMessageFromPool(*toB[i]);
         (void) original->RemoveName(PR_NAME_PACKET_REMOTE_LOCATION);
         ExpectSameMessages({original}, {stripped});
      }
      EXPECT_EQ(gotA._messages.size(), toA.size());
   }
}

TEST(MessageIOGateway, UDPDatagramThatDisagreesWithItsHeaderIsDropped)
{
   uint16 portA = 0, portB = 0;
   ConstSocketRef sockA = CreateUDPSocket(), sockB = CreateUDPSocket();
   ASSERT_TRUE(BindUDPSocket(sockA, 0, &portA, loopbackAddressIPv4).IsOK());
   ASSERT_TRUE(BindUDPSocket(sockB, 0, &portB, loopbackAddressIPv4).IsOK());

   // 40 bytes whose header claims a 50-byte body, then a good frame.
   std::vector<uint8> bad = FrameHeader(50, ENC_PLAIN);
   bad.resize(40, 0);
   const std::vector<uint8> good = PlainFrameOf(*MakeMessage(5, 20));
   ASSERT_EQ(SendDataUDP(sockA, bad.data(), static_cast<uint32>(bad.size()), true, loopbackAddressIPv4, portB), 40);
   ASSERT_EQ(SendDataUDP(sockA, good.data(), static_cast<uint32>(good.size()), true, loopbackAddressIPv4, portB), static_cast<int32>(good.size()));

   LogCapture log;
   MessageIOGateway gw;
   gw.SetDataIO(DataIORef(new UDPSocketDataIO(sockB, false)));
   RecordingReceiver got;
   EXPECT_TRUE(WaitFor([&]() {
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(GetFileDescriptorOf(sockB));
      (void) sm.WaitForEvents(GetRunTime64() + 100000);
      EXPECT_GE(gw.DoInput(got), 0);
      return !got._messages.empty();
   }));
   EXPECT_FALSE(gw.IsHosed());
   ASSERT_EQ(got._messages.size(), 1u);
   IPAddressAndPort from;
   ASSERT_TRUE(GetPacketRemoteLocation(*got._messages[0], from).IsOK());
   EXPECT_EQ(from, IPAddressAndPort(loopbackAddressIPv4, portA));
   EXPECT_TRUE(log.Contains("Unexpected lhb size 50, expected 32"));
}

TEST(MessageIOGateway, ChildProcessPipesCarryFramesBothWaysAtEveryLevel)
{
   // "cat" sends every frame straight back: our output is its input, its
   // output is our input.
   ChildProcessDataIORef child(new ChildProcessDataIO(false));
   Queue<String> argv;
   (void) argv.AddTail("cat");
   ASSERT_TRUE(child->LaunchChildProcess(argv).IsOK());

   MessageIOGateway gw;
   gw.SetDataIO(child);
   RecordingReceiver got;
   std::vector<MessageRef> sent;
   for (uint32 encoding = MESSAGE_STREAM_ENCODING_PLAIN; encoding <= MESSAGE_STREAM_ENCODING_ZLIB_9; encoding++)
   {
      gw.SetOutgoingEncoding(encoding);
      for (const MessageRef & m : MessageMix(6, 20000))
      {
         ASSERT_TRUE(gw.AddOutgoingMessage(m).IsOK());
         sent.push_back(m);
      }
   }
   EXPECT_TRUE(Pump({{&gw, &got}}, [&]() {return got._messages.size() >= sent.size();}));
   ExpectSameMessages(sent, got._messages);

   const int pid = child->GetChildProcessID();
   gw.SetDataIO(DataIORef());
   child.Reset();   // the stream's end kills and collects "cat"
   EXPECT_NE(kill(pid, 0), 0);
}

// ---------------------------------------------------------------- synchronous operations

namespace {

// A peer on its own thread that answers like a storage session: a ping is
// echoed as a pong, a request ('rqst') gets a reply ('rply'), anything else
// is only recorded. Serves one connection at a time until stopped.
class EchoPeer
{
public:
   enum {REQUEST = 0x72717374, REPLY = 0x72706C79};

   EchoPeer() : _stop(false), _port(0)
   {
      _listener = CreateAcceptingSocket(0, 5, &_port, loopbackAddressIPv4);
      _thread = std::thread([this]() {Run();});
   }

   ~EchoPeer()
   {
      _stop = true;
      _thread.join();
   }

   IPAddressAndPort GetAddress() const {return IPAddressAndPort(loopbackAddressIPv4, _port);}

   std::atomic<uint32> _received{0};
   std::atomic<uint32> _lastWhat{0};

private:
   class Answerer : public AbstractGatewayMessageReceiver
   {
   public:
      Answerer(EchoPeer & peer, MessageIOGateway & gw) : _peer(peer), _gw(gw) {}
      virtual void MessageReceivedFromGateway(const MessageRef & msg, void *)
      {
         _peer._received++;
         _peer._lastWhat = msg->what;
         if (msg->what == MESSAGE_STREAM_PING_WHAT)
         {
            MessageRef pong = GetMessageFromPool(*msg);
            pong->what = MESSAGE_STREAM_PONG_WHAT;
            (void) _gw.AddOutgoingMessage(pong);
         }
         else if (msg->what == REQUEST) (void) _gw.AddOutgoingMessage(TextMessage(REPLY, "answer"));
      }
      EchoPeer & _peer;
      MessageIOGateway & _gw;
   };

   void Run() {ServeConnectionsUntil(_listener, _stop, [this](MessageIOGateway & gw) {return Answerer(*this, gw);});}

   std::atomic<bool> _stop;
   uint16 _port;
   ConstSocketRef _listener;
   std::thread _thread;
};

} // namespace

TEST(MessageIOGateway, SynchronousCallReturnsTheFirstReply)
{
   EchoPeer peer;
   MessageIOGateway gw;
   Message request(EchoPeer::REQUEST);
   (void) request.AddString("q", "what?");
   MessageRef reply = gw.ExecuteSynchronousMessageRPCCall(request, peer.GetAddress(), 5000000);
   ASSERT_TRUE(reply);
   EXPECT_EQ(reply->what, static_cast<uint32>(EchoPeer::REPLY));
   EXPECT_FALSE(gw.GetDataIO());   // the temporary connection is gone
   EXPECT_TRUE(gw.GetOutgoingMessageQueue().IsEmpty());

   // Only the pong comes back: an empty message.
   Message quiet(0x71756965);
   reply = gw.ExecuteSynchronousMessageRPCCall(quiet, peer.GetAddress(), 5000000);
   ASSERT_TRUE(reply);
   EXPECT_EQ(reply->what, 0u);
   EXPECT_EQ(reply->GetNumNames(), 0u);
}

TEST(MessageIOGateway, SynchronousCallToNobodyFails)
{
   uint16 port = 0;
   {
      const ConstSocketRef closed = CreateAcceptingSocket(0, 1, &port, loopbackAddressIPv4);
      ASSERT_TRUE(closed);
   }   // nobody listens on (port) any more
   MessageIOGateway gw;
   Message request(EchoPeer::REQUEST);
   EXPECT_FALSE(gw.ExecuteSynchronousMessageRPCCall(request, IPAddressAndPort(loopbackAddressIPv4, port), 2000000));
   EXPECT_EQ(gw.ExecuteSynchronousMessageSend(request, IPAddressAndPort(loopbackAddressIPv4, port), 2000000), B_ERROR);
}

TEST(MessageIOGateway, SynchronousMessagingHidesOnlyItsOwnPong)
{
   EchoPeer peer;
   ConstSocketRef sock = Connect(peer.GetAddress(), nullptr, nullptr, true, 5000000);
   ASSERT_TRUE(sock);
   MessageIOGateway gw;
   gw.SetDataIO(DataIORef(new TCPSocketDataIO(sock, false)));
   ASSERT_TRUE(gw.AddOutgoingMessage(TextMessage(EchoPeer::REQUEST, "1")).IsOK());
   ASSERT_TRUE(gw.AddOutgoingMessage(TextMessage(EchoPeer::REQUEST, "2")).IsOK());

   RecordingReceiver got;
   EXPECT_TRUE(gw.ExecuteSynchronousMessaging(&got, 5000000).IsOK());
   ASSERT_EQ(got._messages.size(), 2u);   // both replies came before the pong
   for (const MessageRef & m : got._messages) EXPECT_EQ(m->what, static_cast<uint32>(EchoPeer::REPLY));
   EXPECT_EQ(std::count(got._calls.begin(), got._calls.end(), 'A'), 3);   // the pong's after-call still happens
   EXPECT_EQ(std::count(got._calls.begin(), got._calls.end(), 'B'), std::count(got._calls.begin(), got._calls.end(), 'E'));
}

TEST(MessageIOGateway, SynchronousSendReturnsOnceWritten)
{
   EchoPeer peer;
   MessageIOGateway gw;
   Message note(0x6E6F7465);
   EXPECT_TRUE(gw.ExecuteSynchronousMessageSend(note, peer.GetAddress(), 5000000).IsOK());
   EXPECT_TRUE(WaitFor([&]() {(void) Snooze64(1000); return peer._received >= 2;}));   // the note and the ping
   EXPECT_FALSE(gw.GetDataIO());
}
