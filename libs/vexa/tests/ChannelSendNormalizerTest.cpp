#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/norm/ChannelSendNormalizer.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

TEST(ChannelSendNormalizerTest, TextToChannelIsClampedToTheRange)
{
   const ChannelSendNormalizer n(16);
   struct Case {const char * typed; ControlPointValue expected;};
   const Case cases[] = {
      {"7", I(7)}, {"40", I(16)}, {"-2", I(0)}, {" 3 ", I(3)}, {"12abc", I(12)}, {"0", I(0)}, {"16", I(16)},
      {"99999999999999", I(16)},
      // Text without a number is rejected rather than read as channel 0.
      {"x", Unset()}, {"", Unset()},
   };
   for (const Case & c : cases) EXPECT_VALUE_EQ(n.DenormalizeValue(S(c.typed), 0), c.expected) << c.typed;
   EXPECT_VALUE_EQ(n.DenormalizeValue(I(5), 0), Unset());
}

TEST(ChannelSendNormalizerTest, ChannelToText)
{
   const ChannelSendNormalizer n(16);
   EXPECT_VALUE_EQ(n.NormalizeValue(I(9), 0), S("9"));
   EXPECT_VALUE_EQ(n.NormalizeValue(I(12), 0), S("12"));
   EXPECT_VALUE_EQ(n.NormalizeValue(I(-3), 0), S("-3"));
   for (int32 ch : {0, 1, 15, 16}) EXPECT_VALUE_EQ(n.DenormalizeValue(n.NormalizeValue(I(ch), 0), 0), I(ch));
}

TEST(ChannelSendNormalizerTest, ArchivesOnlyTheBaseAndIsNotRebuilt)
{
   ChannelSendNormalizer n(16);
   n.SetValueCategory(VALUE_CATEGORY_INTEGER);
   Message msg(77);
   ASSERT_TRUE(n.SaveToArchive(msg).IsOK());
   EXPECT_EQ(msg.what, 0u);
   EXPECT_EQ(msg.GetNumNames(), 1u);
   EXPECT_TRUE(GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(msg).GetObjectPointer() == nullptr);

   std::unique_ptr<ChannelSendNormalizer> copy(n.Clone());
   ASSERT_TRUE(copy != nullptr);
   EXPECT_EQ(copy->GetMaxChannel(), 16);
   EXPECT_EQ(copy->GetValueCategory(), static_cast<int32>(VALUE_CATEGORY_INTEGER));
}
