#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GatewayTestSupport.h"
#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/iogateway/PlainTextMessageIOGateway.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"

using namespace tessel;
using namespace tessel_test;

namespace {

typedef std::vector<std::string> Lines;

std::vector<uint8> Bytes(const std::string & s) {return std::vector<uint8>(s.begin(), s.end());}

Lines LinesOf(const Message & msg)
{
   Lines ret;
   const String * s;
   for (uint32 i = 0; msg.FindString(PR_NAME_TEXT_LINE, i, &s).IsOK(); i++) ret.push_back(s->Cstr());
   return ret;
}

MessageRef LinesMessage(const Lines & lines)
{
   MessageRef msg = GetMessageFromPool(SRS_COMMAND_TEXT_LINES);
   for (const std::string & l : lines) (void) msg->AddString(PR_NAME_TEXT_LINE, l.c_str());
   return msg;
}

// Feeds each read of (reads) to (gw) with one DoInput() call and returns the
// lines of each message delivered, in order.
std::vector<Lines> FeedReads(PlainTextMessageIOGateway & gw, const std::vector<std::string> & reads)
{
   Ref<ScriptedDataIO> io(new ScriptedDataIO);
   gw.SetDataIO(io);
   RecordingReceiver got;
   for (const std::string & r : reads)
   {
      io->Append(Bytes(r));
      EXPECT_EQ(gw.DoInput(got), static_cast<int32>(r.size()));
   }
   std::vector<Lines> ret;
   for (const MessageRef & m : got._messages)
   {
      EXPECT_EQ(m->what, static_cast<uint32>(SRS_COMMAND_TEXT_LINES));
      ret.push_back(LinesOf(*m));
   }
   return ret;
}

// Everything (gw) writes for (msgs) through a stream taking (writeChunk) bytes per write.
std::string WrittenText(PlainTextMessageIOGateway & gw, const std::vector<MessageRef> & msgs, uint32 writeChunk = 0xFFFFFFFF)
{
   Ref<ScriptedDataIO> io(new ScriptedDataIO);
   io->_writeChunk = writeChunk;
   gw.SetDataIO(io);
   for (const MessageRef & m : msgs) EXPECT_TRUE(gw.AddOutgoingMessage(m).IsOK());
   for (int guard = 0; (gw.HasBytesToOutput()) && (guard < 1000); guard++) EXPECT_GE(gw.DoOutput(), 0);
   EXPECT_FALSE(gw.HasBytesToOutput());
   return std::string(io->_written.begin(), io->_written.end());
}

ConstSocketRef BoundUDPSocket(uint16 & retPort)
{
   ConstSocketRef s = CreateUDPSocket();
   if ((!s) || (BindUDPSocket(s, 0, &retPort, loopbackAddressIPv4).IsError())) return ConstSocketRef();
   return s;
}

} // namespace

TEST(PlainTextMessageIOGateway, LineBreaksOnAByteStream)
{
   struct Case {std::vector<std::string> reads; bool deliverPartial; std::vector<Lines> expected;};
   const Case cases[] = {
      {{"a\r\nb\n"},          false, {{"a", "b"}}},
      {{"a\r", "\nb\n"},      false, {{"a"}, {"b"}}},        // CR LF split over two reads: one break
      {{"a\n\rb\r"},          false, {{"a", "", "b"}}},
      {{"\r\r\n\n"},          false, {{"", "", ""}}},
      {{"abc", "def\n"},      false, {{"abcdef"}}},
      {{"abc"},               true,  {{"abc"}}},
      {{"ab\ncd", "e\n"},     false, {{"ab"}, {"cde"}}},
      {{"x"},                 false, {}},
   };
   for (const Case & c : cases)
   {
      PlainTextMessageIOGateway gw;
      gw.SetDeliverPartialLines(c.deliverPartial);
      EXPECT_EQ(FeedReads(gw, c.reads), c.expected) << c.reads[0];
   }
}

TEST(PlainTextMessageIOGateway, ClosedStreamDeliversTheKeptLineFirst)
{
   Ref<ScriptedDataIO> io(new ScriptedDataIO(Bytes("abc")));
   PlainTextMessageIOGateway gw;
   gw.SetDataIO(io);
   RecordingReceiver got;
   EXPECT_EQ(gw.DoInput(got), 3);
   EXPECT_TRUE(got._messages.empty());

   io->Close();
   EXPECT_EQ(gw.DoInput(got), -1);
   ASSERT_EQ(got._messages.size(), 1u);
   EXPECT_EQ(LinesOf(*got._messages[0]), Lines({"abc"}));
   EXPECT_EQ(got._calls, "BMAE");
   EXPECT_FALSE(gw.IsHosed());   // the owner decides what a failed stream means

   PlainTextMessageIOGateway noStream;
   EXPECT_EQ(noStream.DoInput(got), -1);
   EXPECT_EQ(noStream.AddOutgoingMessage(LinesMessage({"x"})), B_NO_ERROR);
   EXPECT_EQ(noStream.DoOutput(), -1);
}

TEST(PlainTextMessageIOGateway, ResetForgetsTheKeptLineAndTheCarriageReturn)
{
   PlainTextMessageIOGateway gw;
   EXPECT_EQ(FeedReads(gw, {"stale\r"}), std::vector<Lines>({{"stale"}}));
   gw.Reset();
   EXPECT_EQ(FeedReads(gw, {"\nnew\n"}), std::vector<Lines>({{"", "new"}}));   // this LF is a break of its own

   EXPECT_EQ(FeedReads(gw, {"par", "tial"}), std::vector<Lines>());
   gw.Reset();
   EXPECT_EQ(FeedReads(gw, {"x\n"}), std::vector<Lines>({{"x"}}));
}

TEST(PlainTextMessageIOGateway, TelnetCommandsAreRemoved)
{
   struct Case {std::vector<std::string> reads; std::vector<Lines> expected;};
   const Case cases[] = {
      {{"\xFF\xFB\x01" "A\r\n"},                        {{"A"}}},
      {{"\xFF\xFA\x18\x01\xFF\xF0" "B\n"},              {{"B"}}},
      {{"x\xE9y\n"},                                    {{"xy"}}},       // high bytes are dropped
      {{"\xFF", "\xFB\x01" "C\n"},                      {{"C"}}},        // a command split over two reads
      {{"\xFF\xFA\x18", "junk\xFF\xF0" "D\n"},          {{"D"}}},        // a subnegotiation split over two reads
   };
   for (size_t i = 0; i < TARRAYITEMS(cases); i++)
   {
      const Case & c = cases[i];
      TelnetPlainTextMessageIOGateway gw;
      Ref<ScriptedDataIO> io(new ScriptedDataIO);
      gw.SetDataIO(io);
      RecordingReceiver got;
      for (const std::string & r : c.reads)
      {
         io->Append(Bytes(r));
         EXPECT_GE(gw.DoInput(got), 0);
      }
      std::vector<Lines> lines;
      for (const MessageRef & m : got._messages) lines.push_back(LinesOf(*m));
      EXPECT_EQ(lines, c.expected) << i;
   }

   // Two 255 bytes in a row do not make a data byte: the second starts a new
   // command, which swallows "E" and the line feed.
   TelnetPlainTextMessageIOGateway gw;
   Ref<ScriptedDataIO> io(new ScriptedDataIO(Bytes("\xFF\xFF" "E\nF\n")));
   gw.SetDataIO(io);
   RecordingReceiver got;
   EXPECT_EQ(gw.DoInput(got), 2);   // "F\n" is all that is left after filtering
   ASSERT_EQ(got._messages.size(), 1u);
   EXPECT_EQ(LinesOf(*got._messages[0]), Lines({"F"}));
}

TEST(PlainTextMessageIOGateway, OutputWritesEachLineWithItsTerminator)
{
   PlainTextMessageIOGateway gw;
   EXPECT_EQ(WrittenText(gw, {LinesMessage({"x", "yy"})}), "x\r\nyy\r\n");

   // One byte per write: lines stay in progress between calls.
   EXPECT_EQ(WrittenText(gw, {LinesMessage({"x", "yy"}), LinesMessage({"z"})}, 1), "x\r\nyy\r\nz\r\n");

   gw.SetLineTerminator("\n");
   MessageRef noLines = GetMessageFromPool(1);
   (void) noLines->AddInt32("tl", 5);   // not strings: nothing to write
   EXPECT_EQ(WrittenText(gw, {noLines, LinesMessage({"x", "yy"}), GetMessageFromPool(2)}), "x\nyy\n");
}

TEST(PlainTextMessageIOGateway, OutputStopsWhereTheStreamIsFullAndResetDropsTheRest)
{
   Ref<ScriptedDataIO> io(new ScriptedDataIO);
   PlainTextMessageIOGateway gw;
   gw.SetDataIO(io);
   ASSERT_TRUE(gw.AddOutgoingMessage(LinesMessage({"hello", "world"})).IsOK());
   EXPECT_EQ(gw.DoOutput(3), 3);
   EXPECT_TRUE(gw.HasBytesToOutput());
   gw.Reset();
   EXPECT_FALSE(gw.HasBytesToOutput());
   EXPECT_EQ(gw.DoOutput(), 0);
   EXPECT_EQ(std::string(io->_written.begin(), io->_written.end()), "hel");
}

TEST(PlainTextMessageIOGateway, DatagramsAreWholeMessagesTaggedWithTheirSource)
{
   uint16 portA = 0, portB = 0;
   ConstSocketRef sockA = BoundUDPSocket(portA), sockB = BoundUDPSocket(portB);
   ASSERT_TRUE((sockA) && (sockB));
   const IPAddressAndPort addrA(loopbackAddressIPv4, portA), addrB(loopbackAddressIPv4, portB);

   PlainTextMessageIOGateway a, b;
   a.SetDataIO(DataIORef(new UDPSocketDataIO(sockA, false)));
   b.SetDataIO(DataIORef(new UDPSocketDataIO(sockB, false)));

   RecordingReceiver got;
   EXPECT_EQ(b.DoInput(got), 0);   // nothing waiting: returns at once

   MessageRef out = LinesMessage({"x", "yy"});
   ASSERT_TRUE(SetPacketRemoteLocation(*out, addrB).IsOK());
   ASSERT_TRUE(a.AddOutgoingMessage(out).IsOK());
   ASSERT_TRUE(a.AddOutgoingMessage(GetMessageFromPool(3)).IsOK());   // no lines: dropped
   EXPECT_EQ(a.DoOutput(), 7);
   EXPECT_FALSE(a.HasBytesToOutput());

   // A raw datagram whose last line has no break: it still counts as a line.
   ASSERT_EQ(SendDataUDP(sockA, "p\r\nq", 4, true, loopbackAddressIPv4, portB), 4);

   EXPECT_TRUE(WaitFor([&]() {
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(GetFileDescriptorOf(sockB));
      (void) sm.WaitForEvents(GetRunTime64() + 100000);
      EXPECT_GE(b.DoInput(got), 0);
      return got._messages.size() >= 2;
   }));
   ASSERT_EQ(got._messages.size(), 2u);
   EXPECT_EQ(LinesOf(*got._messages[0]), Lines({"x", "yy"}));
   EXPECT_EQ(LinesOf(*got._messages[1]), Lines({"p", "q"}));
   for (const MessageRef & m : got._messages)
   {
      IPAddressAndPort from;
      ASSERT_TRUE(GetPacketRemoteLocation(*m, from).IsOK());
      EXPECT_EQ(from, addrA);
   }
}
