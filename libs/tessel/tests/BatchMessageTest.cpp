#include "tessel/util/BatchMessage.h"

#include <gtest/gtest.h>

using namespace tessel;

static MessageRef NumberedMessage(uint32 what)
{
   MessageRef msg = GetMessageFromPool(what);
   EXPECT_TRUE(msg);
   return msg;
}

// The what-codes of the messages held by a batch, in order.
static std::vector<uint32> BatchContent(const MessageRef & batch)
{
   std::vector<uint32> ret;
   MessageRef sub;
   for (uint32 i = 0; batch->FindMessage(BATCH_MESSAGE_FIELD_NAME, i, sub).IsOK(); i++) ret.push_back(sub->what);
   return ret;
}

TEST(AssembleBatchMessage, GrowsABatchOneMessageAtATime)
{
   MessageRef batch;
   const MessageRef first = NumberedMessage(1);
   ASSERT_EQ(AssembleBatchMessage(batch, first), B_NO_ERROR);
   EXPECT_EQ(batch, first);  // the message itself, not a copy

   ASSERT_EQ(AssembleBatchMessage(batch, NumberedMessage(2)), B_NO_ERROR);
   ASSERT_NE(batch, first);
   EXPECT_EQ(batch->what, (uint32) BATCH_MESSAGE_WHAT_CODE);
   EXPECT_EQ(BatchContent(batch), (std::vector<uint32>{1, 2}));

   const MessageRef sameBatch = batch;
   ASSERT_EQ(AssembleBatchMessage(batch, NumberedMessage(3)), B_NO_ERROR);
   EXPECT_EQ(batch, sameBatch);  // extended in place
   EXPECT_EQ(BatchContent(batch), (std::vector<uint32>{1, 2, 3}));
}

TEST(AssembleBatchMessage, PrependsWhenAsked)
{
   MessageRef batch = NumberedMessage(1);
   ASSERT_EQ(AssembleBatchMessage(batch, NumberedMessage(2), true), B_NO_ERROR);
   EXPECT_EQ(BatchContent(batch), (std::vector<uint32>{2, 1}));
   ASSERT_EQ(AssembleBatchMessage(batch, NumberedMessage(3), true), B_NO_ERROR);
   EXPECT_EQ(BatchContent(batch), (std::vector<uint32>{3, 2, 1}));
}
