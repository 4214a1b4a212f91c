#include <gtest/gtest.h>

#include "GatewayTestSupport.h"
#include "tessel/dataio/ByteBufferDataIO.h"
#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/iogateway/PlainTextMessageIOGateway.h"
#include "tessel/util/NetworkUtilityFunctions.h"

using namespace tessel;
using namespace tessel_test;

namespace {

MessageRef LinesMessage(std::initializer_list<const char *> lines)
{
   MessageRef msg = GetMessageFromPool(SRS_COMMAND_TEXT_LINES);
   for (const char * l : lines) (void) msg->AddString(PR_NAME_TEXT_LINE, l);
   return msg;
}

} // namespace

TEST(AbstractMessageIOGateway, HosedGatewayRefusesOutputUntilReset)
{
   PlainTextMessageIOGateway gw;
   ASSERT_TRUE(gw.AddOutgoingMessage(LinesMessage({"a"})).IsOK());
   gw.SetHosed();
   EXPECT_EQ(gw.AddOutgoingMessage(LinesMessage({"b"})), B_BAD_OBJECT);
   EXPECT_EQ(gw.GetOutgoingMessageQueue().GetNumItems(), 1u);
   EXPECT_TRUE(gw.HasBytesToOutput());   // unchanged by the refused message

   // As a receiver it queues what it is given, and drops it while hosed.
   gw.MessageReceivedFromGateway(LinesMessage({"c"}), nullptr);
   EXPECT_EQ(gw.GetOutgoingMessageQueue().GetNumItems(), 1u);

   gw.Reset();
   EXPECT_FALSE(gw.IsHosed());
   EXPECT_FALSE(gw.HasBytesToOutput());
   EXPECT_TRUE(gw.AddOutgoingMessage(LinesMessage({"d"})).IsOK());
   gw.MessageReceivedFromGateway(LinesMessage({"e"}), nullptr);
   EXPECT_EQ(gw.GetOutgoingMessageQueue().GetNumItems(), 2u);
}

TEST(AbstractMessageIOGateway, OutputStallLimitComesFromTheStream)
{
   MessageIOGateway gw;
   EXPECT_EQ(gw.GetOutputStallLimit(), TIME_FOREVER);

   ConstSocketRef a, b;
   ASSERT_TRUE(CreateConnectedSocketPair(a, b).IsOK());
   gw.SetDataIO(DataIORef(new TCPSocketDataIO(a, false)));
   EXPECT_EQ(gw.GetOutputStallLimit(), 180000000u);
   EXPECT_EQ(gw.GetMaximumPacketSize(), 0u);
   EXPECT_EQ(gw.GetPacketDataIO(), nullptr);
}

TEST(AbstractMessageIOGateway, FlushFollowsTheLastQueuedByteOnlyWhenAsked)
{
   for (bool flushOnEmpty : {true, false})
   {
      Ref<ScriptedDataIO> io(new ScriptedDataIO);
      PlainTextMessageIOGateway gw;
      gw.SetDataIO(io);
      gw.SetFlushOnEmpty(flushOnEmpty);
      ASSERT_TRUE(gw.AddOutgoingMessage(LinesMessage({"xy"})).IsOK());

      EXPECT_EQ(gw.DoOutput(2), 2);   // "xy" of "xy\r\n": not empty yet
      EXPECT_EQ(io->_flushCount, 0u);
      EXPECT_EQ(gw.DoOutput(), 2);
      EXPECT_EQ(io->_flushCount, flushOnEmpty ? 1u : 0u);
      EXPECT_EQ(gw.DoOutput(), 0);      // nothing left: no second flush
      EXPECT_EQ(io->_flushCount, flushOnEmpty ? 1u : 0u);
      EXPECT_EQ(std::string(io->_written.begin(), io->_written.end()), "xy\r\n");
   }
}

TEST(AbstractMessageIOGateway, SynchronousMessagingNeedsAStreamWithSockets)
{
   ByteBufferRef sink = GetByteBufferFromPool(0);
   MessageIOGateway gw;
   EXPECT_EQ(gw.ExecuteSynchronousMessaging(nullptr, 0), B_BAD_OBJECT);   // no stream at all

   gw.SetDataIO(DataIORef(new ByteBufferDataIO(sink)));
   ASSERT_TRUE(gw.AddOutgoingMessage(TextMessage(1, "never sent")).IsOK());
   RecordingReceiver r;
   EXPECT_EQ(gw.ExecuteSynchronousMessaging(&r, 1000000), B_BAD_OBJECT);
   EXPECT_EQ(sink->GetNumBytes(), 0u);
}

TEST(AbstractMessageIOGateway, SynchronousMessagingWaitsOnlyForQueuedOutput)
{
   ConstSocketRef a, b;
   ASSERT_TRUE(CreateConnectedSocketPair(a, b).IsOK());
   PlainTextMessageIOGateway gw;   // keeps the base's rule: wait while output is queued
   gw.SetDataIO(DataIORef(new TCPSocketDataIO(a, false)));

   EXPECT_TRUE(gw.ExecuteSynchronousMessaging(nullptr, 0).IsOK());   // nothing awaited

   ASSERT_TRUE(gw.AddOutgoingMessage(LinesMessage({"hi"})).IsOK());
   EXPECT_EQ(gw.ExecuteSynchronousMessaging(nullptr, 0), B_TIMED_OUT);
   EXPECT_TRUE(gw.ExecuteSynchronousMessaging(nullptr, 5000000).IsOK());
   EXPECT_FALSE(gw.HasBytesToOutput());

   char buf[8];
   EXPECT_EQ(ReceiveData(b, buf, sizeof(buf), true), 4);
   EXPECT_EQ(std::string(buf, 4), "hi\r\n");
}

TEST(AbstractMessageIOGateway, OneInputCallIsOneBatch)
{
   std::vector<uint8> frames;
   for (int i = 0; i < 3; i++)
   {
      const std::vector<uint8> f = PlainFrameOf(*TextMessage(i, "m"));
      frames.insert(frames.end(), f.begin(), f.end());
   }
   MessageIOGateway gw;
   gw.SetDataIO(DataIORef(new ScriptedDataIO(frames)));
   RecordingReceiver r;
   EXPECT_EQ(gw.DoInput(r), static_cast<int32>(frames.size()));
   EXPECT_EQ(r._calls, "BMAMAMAE");
   EXPECT_FALSE(r.IsInBatch());
   EXPECT_EQ(r.GetInputDepth(), 0u);

   EXPECT_EQ(gw.DoInput(r), 0);   // nothing more: no empty batch either
   EXPECT_EQ(r._calls, "BMAMAMAE");
}

TEST(AbstractMessageIOGateway, NestedInputCallsShareOneBatch)
{
   // While handling the outer gateway's first message, the receiver reads from
   // a second gateway itself.
   class NestingReceiver : public RecordingReceiver
   {
   public:
      explicit NestingReceiver(MessageIOGateway & inner) : _inner(inner) {}
      virtual void MessageReceivedFromGateway(const MessageRef & msg, void * ud)
      {
         RecordingReceiver::MessageReceivedFromGateway(msg, ud);
         if (_messages.size() == 1) (void) _inner.DoInput(*this);
      }
      MessageIOGateway & _inner;
   };

   std::vector<uint8> outerFrames = PlainFrameOf(*TextMessage(1, "outer"));
   const std::vector<uint8> second = PlainFrameOf(*TextMessage(2, "outer"));
   outerFrames.insert(outerFrames.end(), second.begin(), second.end());

   MessageIOGateway outer, inner;
   outer.SetDataIO(DataIORef(new ScriptedDataIO(outerFrames)));
   inner.SetDataIO(DataIORef(new ScriptedDataIO(PlainFrameOf(*TextMessage(3, "inner")))));
   NestingReceiver r(inner);
   EXPECT_GT(outer.DoInput(r), 0);
   EXPECT_EQ(r._calls, "BMMAAMAE");
   ASSERT_EQ(r._messages.size(), 3u);
   EXPECT_EQ(r._messages[1]->what, 3u);
}

TEST(AbstractMessageIOGateway, QueueReceiverKeepsMessagesInOrder)
{
   QueueGatewayMessageReceiver q;
   for (uint32 i = 0; i < 5; i++) q.CallMessageReceivedFromGateway(TextMessage(i, "x"));
   ASSERT_EQ(q.GetMessages().GetNumItems(), 5u);
   for (uint32 i = 0; i < 5; i++) EXPECT_EQ(q.GetMessages()[i]->what, i);
}

TEST(AbstractMessageIOGateway, OptimizingForManyGatewaysTagsOnce)
{
   EXPECT_FALSE(IsMessageOptimizedForTransmissionToMultipleGateways(MessageRef()));
   EXPECT_EQ(OptimizeMessageForTransmissionToMultipleGateways(MessageRef()), B_BAD_ARGUMENT);

   MessageRef msg = TextMessage(7, "shared");
   EXPECT_FALSE(IsMessageOptimizedForTransmissionToMultipleGateways(msg));
   ASSERT_TRUE(OptimizeMessageForTransmissionToMultipleGateways(msg).IsOK());
   ASSERT_TRUE(OptimizeMessageForTransmissionToMultipleGateways(msg).IsOK());
   EXPECT_TRUE(IsMessageOptimizedForTransmissionToMultipleGateways(msg));
   EXPECT_EQ(msg->GetNumValuesInName(PR_NAME_MESSAGE_REUSE_TAG), 1u);
   EXPECT_EQ(msg->FlattenedSize(), TextMessage(7, "shared")->FlattenedSize());   // the tag is never sent
}
