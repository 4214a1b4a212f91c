#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/norm/ControlPointValueNormalizerFactory.h"
#include "vexa/norm/PanDelayDisplayNormalizers.h"
#include "vexa/norm/TimeCodeDisplayNormalizers.h"
#include "vexa/tests/VexaDisplayNormalizersTestUtils.h"

using namespace vexa;
using namespace vexa::displaytest;

// Archives (original) and rebuilds it through the default factory.
static ControlPointValueNormalizerRef Rebuild(const IControlPointValueNormalizer & original)
{
   tessel::Message archive;
   EXPECT_TRUE(original.SaveToArchive(archive).IsOK());
   return GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(archive);
}

TEST(DisplayNormalizerFactoryHook, RebuildsEveryDisplayNormalizerFromItsArchive)
{
   DecibelsDisplayNormalizer decibels("%+.01fdB", 50.0f);
   decibels.SetValueCategory(12);
   const PanDisplayNormalizer spatialPan(false);
   const DelayDisplayNormalizer delay(5, false, true, -7, 9);
   const TimeCodeMillisecondsDisplayNormalizer milliseconds(true);
   const MTCDisplayNormalizer mtc(true, false);
   const NanosecondSMPTEDisplayNormalizer nanoseconds(4);

   const IControlPointValueNormalizer * originals[] = {&decibels, &spatialPan, &delay, &milliseconds, &mtc, &nanoseconds};
   for (const IControlPointValueNormalizer * original : originals)
   {
      const ControlPointValueNormalizerRef rebuilt = Rebuild(*original);
      ASSERT_TRUE(rebuilt.GetObjectPointer() != nullptr) << std::hex << original->GetTypeCode();
      EXPECT_EQ(rebuilt->GetTypeCode(), original->GetTypeCode());
      EXPECT_EQ(rebuilt->CalculateChecksum(), original->CalculateChecksum()) << std::hex << original->GetTypeCode();
   }
   EXPECT_EQ(Show(*Rebuild(spatialPan), F(-0.2f)), "A20");
}

TEST(DisplayNormalizerFactoryHook, KnowsEveryDisplayCodeAndNoOther)
{
   const tessel::uint32 displayCodes[] = {
      NORMALIZER_TYPE_AUREX_ER_DELAY_DISPLAY, NORMALIZER_TYPE_EQ_GAIN_DISPLAY, NORMALIZER_TYPE_DECIBELS_DISPLAY,
      NORMALIZER_TYPE_WAIT_FADE_DISPLAY, NORMALIZER_TYPE_PAN_DISPLAY, NORMALIZER_TYPE_TIMECODE_MS_DISPLAY,
      NORMALIZER_TYPE_MTC_DISPLAY, NORMALIZER_TYPE_NANOSECOND_SMPTE_DISPLAY, NORMALIZER_TYPE_INDEX_DISPLAY,
      NORMALIZER_TYPE_NDIGIT_FLOAT_DISPLAY, NORMALIZER_TYPE_CHANNEL_POSITION, NORMALIZER_TYPE_EQ_TYPE_DISPLAY,
      NORMALIZER_TYPE_DELAY_DISPLAY, NORMALIZER_TYPE_CUE_LIST_ENTRY_ID_CHORD,
   };
   for (tessel::uint32 code : displayCodes)
   {
      const ControlPointValueNormalizerRef n = __createDisplayNormalizerObj(code);
      ASSERT_TRUE(n.GetObjectPointer() != nullptr) << std::hex << code;
      EXPECT_EQ(n->GetTypeCode(), code);
   }
   for (tessel::uint32 code : {0u, (tessel::uint32) NORMALIZER_TYPE_LINEAR_FLOAT, (tessel::uint32) NORMALIZER_TYPE_MTC_COUNT_DISPLAY, 0x6E6F7290u})
      EXPECT_TRUE(__createDisplayNormalizerObj(code).GetObjectPointer() == nullptr) << std::hex << code;
}
