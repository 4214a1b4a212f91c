#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "vexa/norm/ControlPointValueNormalizerFactory.h"
#include "vexa/norm/MapControlPointValueNormalizer.h"
#include "vexa/norm/NamedTextNormalizers.h"
#include "vexa/norm/NumericTextNormalizers.h"
#include "vexa/norm/StringControlPointValueNormalizer.h"
#include "vexa/norm/VexaDisplayNormalizers.h"
#include "vexa/norm/VexaValueParseNormalizers.h"
#include "vexa/util/TimeCode.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

namespace {

const uint32 REL = NORMALIZER_FLAG_RELATIVE;

const IControlPointValueNormalizer * Parser(int32 category, unsigned int smpteFormat = SMPTE_FORMAT_30FPS)
{
   return GetValueParseNormalizer(static_cast<ValueCategory>(category), smpteFormat).GetObjectPointer();
}

bool HasNoTextForm(int32 category)
{
   static const std::set<int32> none = {0, 29, 32, 39, 45, 46, 56, 72};
   return (category < 1) || (category > 73) || (none.count(category) > 0);
}

} // namespace

TEST(VexaValueParseNormalizersTest, ConcurrentFirstCallsSeeOneInstance)
{
   // This test runs first in its program, so these are the first calls.
   const int32 categories[] = {VALUE_CATEGORY_AUREX_DELTA_MAX, VALUE_CATEGORY_AUREX_SHAPE_FACTOR, VALUE_CATEGORY_PLAYBACK_STATE, VALUE_CATEGORY_CHANNEL_TEST_STATUS};
   const int numThreads = 8;
   std::vector<std::vector<const IControlPointValueNormalizer *>> seen(numThreads);
   std::atomic<int> ready(0);
   std::vector<std::thread> threads;
   for (int t = 0; t < numThreads; t++)
   {
      threads.emplace_back([&, t]()
      {
         ready++;
         while (ready.load() < numThreads) std::this_thread::yield();
         for (int32 c : categories) seen[t].push_back(Parser(c));
      });
   }
   for (std::thread & t : threads) t.join();
   for (int t = 1; t < numThreads; t++) EXPECT_EQ(seen[t], seen[0]);
   for (const IControlPointValueNormalizer * n : seen[0]) EXPECT_NE(n, nullptr);
}

TEST(VexaValueParseNormalizersTest, CategoriesWithoutATextFormGiveNoNormalizer)
{
   for (int32 category : {0, 29, 32, 39, 45, 46, 56, 72, 74, 1000, -1})
   {
      EXPECT_EQ(Parser(category), nullptr) << category;
   }
   for (int32 category = 1; category <= 73; category++)
   {
      if (HasNoTextForm(category) == false) {EXPECT_NE(Parser(category), nullptr) << category;}
   }
}

TEST(VexaValueParseNormalizersTest, EachCategoryKeepsItsOneSharedInstance)
{
   for (int32 category = 1; category <= 73; category++)
   {
      if (HasNoTextForm(category)) continue;
      const ConstControlPointValueNormalizerRef ref = GetValueParseNormalizer(static_cast<ValueCategory>(category), SMPTE_FORMAT_30FPS);
      EXPECT_EQ(Parser(category), ref.GetObjectPointer()) << category;
      // The delay getters hand out counted references from their cache, and those are passed on as they are.
      if ((category != VALUE_CATEGORY_DELAY) && (category != VALUE_CATEGORY_DELAY_TRIM)) {EXPECT_FALSE(ref.IsCounting()) << category;}
   }

   // One instance serves the spatial distance and scale; the signed float has an equal one of its own.
   EXPECT_EQ(Parser(VALUE_CATEGORY_VOXFIELD_DISTANCE), Parser(VALUE_CATEGORY_VOXFIELD_SCALE));
   EXPECT_NE(Parser(VALUE_CATEGORY_SIGNED_FLOAT), Parser(VALUE_CATEGORY_VOXFIELD_DISTANCE));
   const StringControlPointValueNormalizer * signedFloat = dynamic_cast<const StringControlPointValueNormalizer *>(Parser(VALUE_CATEGORY_SIGNED_FLOAT));
   const StringControlPointValueNormalizer * distance = dynamic_cast<const StringControlPointValueNormalizer *>(Parser(VALUE_CATEGORY_VOXFIELD_DISTANCE));
   ASSERT_TRUE((signedFloat) && (distance));
   EXPECT_EQ(signedFloat->GetFormat(), distance->GetFormat());
   EXPECT_VALUE_EQ(signedFloat->GetMinValue(), distance->GetMinValue());
   EXPECT_VALUE_EQ(signedFloat->GetMaxValue(), distance->GetMaxValue());
}

TEST(VexaValueParseNormalizersTest, OnlyNanosecondTimeDependsOnTheSMPTEFormat)
{
   std::set<const IControlPointValueNormalizer *> seen;
   for (unsigned int format = 0; format <= 8; format++)
   {
      const IControlPointValueNormalizer * n = Parser(VALUE_CATEGORY_NANOSECOND_TIME, format);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n, GetNanosecondSMPTEDisplayNormalizer(format).GetObjectPointer());
      seen.insert(n);
   }
   EXPECT_EQ(seen.size(), 9u);
   EXPECT_EQ(Parser(VALUE_CATEGORY_NANOSECOND_TIME, 9), Parser(VALUE_CATEGORY_NANOSECOND_TIME, 8));
   EXPECT_EQ(Parser(VALUE_CATEGORY_NANOSECOND_TIME, 0xFFFFFFFF), Parser(VALUE_CATEGORY_NANOSECOND_TIME, 8));

   for (int32 category = 1; category <= 73; category++)
   {
      if ((HasNoTextForm(category)) || (category == VALUE_CATEGORY_NANOSECOND_TIME)) continue;
      EXPECT_EQ(Parser(category, 0), Parser(category, 8)) << category;
   }
}

TEST(VexaValueParseNormalizersTest, DisplayCategoriesAreServedByTheirGetters)
{
   struct Case {ValueCategory category; ConstControlPointValueNormalizerRef expected;};
   const Case cases[] = {
      {VALUE_CATEGORY_PAN, GetPanDisplayNormalizer()},
      {VALUE_CATEGORY_EQ_GAIN, GetEQGainDisplayNormalizer()},
      {VALUE_CATEGORY_WAIT_FADE_TIME, GetWaitFadeDisplayNormalizer(false)},
      {VALUE_CATEGORY_AUREX_REVERB_TIME, GetAurexReverbTimeDisplayNormalizer()},
      {VALUE_CATEGORY_AUREX_EARLY_REFLECTION_DELAY, GetAurexERDelayDisplayNormalizer()},
      {VALUE_CATEGORY_DELAY, GetDelayDisplayNormalizer(1, true, false)},
      {VALUE_CATEGORY_PREAMP_GAIN, GetPreampGainDisplayNormalizer("dBu")},
      {VALUE_CATEGORY_OUTPUT_ANALOG_SCALE, GetOutputAnalogScaleDisplayNormalizer("dB")},
      {VALUE_CATEGORY_VOXFIELD_PAN, GetVoxfieldPanDisplayNormalizer()},
      {VALUE_CATEGORY_EQ_TYPE, GetEQTypeDisplayNormalizer(1)},
      {VALUE_CATEGORY_MTC_TIME, GetMTCDisplayNormalizer(true, true)},
      {VALUE_CATEGORY_UDP_OUTPUT_RATE, GetUDPOutputRateDisplayNormalizer()},
      {VALUE_CATEGORY_MTC_COUNT, GetMTCCountDisplayNormalizer()},
      {VALUE_CATEGORY_CUE_LIST_ENTRY_ID_CHORD, GetCueListEntryIDChordDisplayNormalizer()},
      {VALUE_CATEGORY_VOXFIELD_POSITION_DETAIL, GetVoxfieldPositionDetailDisplayNormalizer()},
      {VALUE_CATEGORY_DELAY_TRIM, GetDelayDisplayNormalizer(1, true, true)},
   };
   for (const Case & c : cases)
   {
      EXPECT_NE(c.expected.GetObjectPointer(), nullptr) << c.category;
      EXPECT_EQ(Parser(c.category), c.expected.GetObjectPointer()) << c.category;
   }
}

TEST(VexaValueParseNormalizersTest, SpecialCategoriesGetTheirOwnClasses)
{
   EXPECT_NE(dynamic_cast<const DecibelStringNormalizer *>(Parser(VALUE_CATEGORY_DECIBELS)), nullptr);
   EXPECT_NE(dynamic_cast<const MakeupGainDecibelStringNormalizer *>(Parser(VALUE_CATEGORY_MAKEUP_GAIN)), nullptr);
   EXPECT_NE(dynamic_cast<const RGBStringNormalizer *>(Parser(VALUE_CATEGORY_COLOR)), nullptr);
   EXPECT_NE(dynamic_cast<const MapControlPointValueNormalizer *>(Parser(VALUE_CATEGORY_BOOLEAN)), nullptr);

   const DynamicsTimeDisplayNormalizer * attack = dynamic_cast<const DynamicsTimeDisplayNormalizer *>(Parser(VALUE_CATEGORY_DYNAMICS_TIME));
   const DynamicsTimeDisplayNormalizer * hold = dynamic_cast<const DynamicsTimeDisplayNormalizer *>(Parser(VALUE_CATEGORY_DYNAMICS_HOLD_TIME));
   ASSERT_TRUE((attack) && (hold));
   EXPECT_EQ(attack->GetMinimum(), 200000);
   EXPECT_EQ(hold->GetMinimum(), 0);
   EXPECT_EQ(attack->GetStep(), 100000);
   EXPECT_EQ(hold->GetStep(), 100000);

   const AurexInputConfigNormalizer * reverb = dynamic_cast<const AurexInputConfigNormalizer *>(Parser(VALUE_CATEGORY_AUREX_REVERB_INPUT_CONFIG));
   const AurexInputConfigNormalizer * er = dynamic_cast<const AurexInputConfigNormalizer *>(Parser(VALUE_CATEGORY_AUREX_EARLY_REFLECTION_INPUT_CONFIG));
   ASSERT_TRUE((reverb) && (er));
   EXPECT_TRUE(reverb->IsReverbForm());
   EXPECT_FALSE(er->IsReverbForm());

   // The instances made here carry their category (the shared spatial one the first of its two).
   for (int32 category : {1, 2, 3, 8, 12, 13, 15, 23, 25, 28, 35, 36, 37, 44, 48, 51, 55, 62, 65, 66, 67})
   {
      EXPECT_TRUE(Parser(category)->IsForValueCategory(static_cast<ValueCategory>(category))) << category;
   }
}

TEST(VexaValueParseNormalizersTest, ValuesShowAsTheirCategorysText)
{
   struct Case {ValueCategory category; uint32 flags; ControlPointValue raw; ControlPointValue text;};
   const Case cases[] = {
      {VALUE_CATEGORY_ROUTING_INDEX, 0, I(-1), S("0")},
      {VALUE_CATEGORY_ROUTING_INDEX, 0, I(0), S("1")},
      {VALUE_CATEGORY_ROUTING_INDEX, REL, I(3), S("3")},
      {VALUE_CATEGORY_NORMALIZED_FLOAT, 0, F(0.25f), S("25.00%")},
      {VALUE_CATEGORY_VOXFIELD_RATE, 0, F(1.0f), S("100%")},
      {VALUE_CATEGORY_VOXFIELD_RATE, 0, F(0.5f), S("50%")},
      {VALUE_CATEGORY_MILLISECONDS, 0, I(250), S("250ms")},
      {VALUE_CATEGORY_EQ_FREQUENCY, 0, F(1000.0f), S("1000Hz")},
      {VALUE_CATEGORY_VOLTAGE, 0, F(2.5f), S("2.500v")},
      {VALUE_CATEGORY_DECIMAL_MILLISECONDS, 0, F(20.3f), S("20.3ms")},
      {VALUE_CATEGORY_INTEGER64, 0, L(5000000000LL), S("5000000000")},
      {VALUE_CATEGORY_TEXT, 0, S("Lead Vocal"), S("Lead Vocal")},
      {VALUE_CATEGORY_BOOLEAN, 0, B(true), S("true")},
      {VALUE_CATEGORY_BOOLEAN, 0, B(false), S("false")},
      {VALUE_CATEGORY_BOOLEAN, 0, Unset(), S("")},
      {VALUE_CATEGORY_DECK_TRANSPORT_STATE, 0, I(3), S("Record")},
      {VALUE_CATEGORY_DECK_TRANSPORT_STATE, 0, I(7), Unset()},
      {VALUE_CATEGORY_AUREX_MODE, 0, I(2), S("Aurex-16")},
      {VALUE_CATEGORY_DECIBELS, 0, F(-90.0f), S("-inf")},
   };
   for (const Case & c : cases) EXPECT_VALUE_EQ(Parser(c.category)->NormalizeValue(c.raw, c.flags), c.text) << c.category << " " << c.raw.ToString().Cstr();
}

TEST(VexaValueParseNormalizersTest, TypedTextBecomesAStoredValue)
{
   struct Case {ValueCategory category; uint32 flags; const char * typed; ControlPointValue expected;};
   const Case cases[] = {
      {VALUE_CATEGORY_ROUTING_INDEX, 0, "1", I(0)},
      {VALUE_CATEGORY_ROUTING_INDEX, 0, "600", I(576)},
      {VALUE_CATEGORY_ROUTING_INDEX, 0, "-7", I(-1)},
      {VALUE_CATEGORY_ROUTING_INDEX, REL, "5", I(5)},  // an amount is not offset
      {VALUE_CATEGORY_NORMALIZED_FLOAT, 0, "150", F(1.0f)},
      {VALUE_CATEGORY_NORMALIZED_FLOAT, 0, "25%", F(0.25f)},
      {VALUE_CATEGORY_VOXFIELD_RATE, 0, "50", F(0.5f)},
      {VALUE_CATEGORY_MILLISECONDS, 0, "250000ms", I(100000)},
      {VALUE_CATEGORY_MILLISECONDS, 0, "-5", I(0)},
      {VALUE_CATEGORY_SIGNED_MILLISECONDS, 0, "-600", I(-512)},
      {VALUE_CATEGORY_INTEGER, 0, "99999999", I(99999999)},
      {VALUE_CATEGORY_INTEGER64, 0, "-5000000000", L(-5000000000LL)},
      {VALUE_CATEGORY_OBJECT_NUMBER, 0, "10000", I(9999)},
      {VALUE_CATEGORY_EQ_FREQUENCY, 0, "30000", F(20480.0f)},
      {VALUE_CATEGORY_DECIMAL_MILLISECONDS, 0, "5", F(10.6f)},
      {VALUE_CATEGORY_EXPANDER_RATIO, 0, "0.5", F(0.5f)},
      {VALUE_CATEGORY_TEXT, 0, "  Lead Vocal ", S("Lead Vocal")},
      {VALUE_CATEGORY_BOOLEAN, 0, "TRUE", B(true)},
      {VALUE_CATEGORY_BOOLEAN, 0, "t", B(true)},
      {VALUE_CATEGORY_BOOLEAN, 0, "1", B(true)},
      {VALUE_CATEGORY_BOOLEAN, 0, "False", B(false)},
      {VALUE_CATEGORY_BOOLEAN, 0, "0", B(false)},
      {VALUE_CATEGORY_BOOLEAN, 0, "", Unset()},
      {VALUE_CATEGORY_BOOLEAN, 0, "yes", Unset()},
      {VALUE_CATEGORY_BOOLEAN, 0, " true", Unset()},  // map texts are matched whole
      {VALUE_CATEGORY_DECK_TRANSPORT_STATE, 0, "stop", I(0)},
      {VALUE_CATEGORY_DECK_TRANSPORT_STATE, 0, "STOP", I(0)},
      {VALUE_CATEGORY_DECK_TRANSPORT_STATE, 0, "Stop", I(0)},
      {VALUE_CATEGORY_SCRIPT_RUN_STATE, 0, "restart", I(2)},
      {VALUE_CATEGORY_DAMPING_TYPE, 0, "mid", I(1)},
      {VALUE_CATEGORY_DECIBELS, 0, "6", F(-6.0f)},
   };
   for (const Case & c : cases) EXPECT_VALUE_EQ(Parser(c.category)->DenormalizeValue(S(c.typed), c.flags), c.expected) << c.category << " '" << c.typed << "'";
}

TEST(VexaValueParseNormalizersTest, NumbersThatAreNotThereAreRefused)
{
   for (int32 category : {1, 2, 5, 6, 7, 8, 9, 10, 12, 14, 15, 18, 20, 21, 25, 28, 35, 36, 38, 42, 43, 44, 48, 52, 53, 57})
   {
      for (const char * typed : {"abc", "", "  "})
      {
         EXPECT_VALUE_EQ(Parser(category)->DenormalizeValue(S(typed), 0), Unset()) << category << " '" << typed << "'";
      }
   }
}

TEST(VexaValueParseNormalizersTest, ValuesAtTheEndsOfTheirRangeSurviveTheirText)
{
   struct Case {ValueCategory category; ControlPointValue raw;};
   const Case cases[] = {
      {VALUE_CATEGORY_MILLISECONDS, I(0)}, {VALUE_CATEGORY_MILLISECONDS, I(100000)},
      {VALUE_CATEGORY_ROUTING_INDEX, I(-1)}, {VALUE_CATEGORY_ROUTING_INDEX, I(576)},
      {VALUE_CATEGORY_OBJECT_NUMBER, I(-1)}, {VALUE_CATEGORY_OBJECT_NUMBER, I(9999)},
      {VALUE_CATEGORY_SIGNED_MILLISECONDS, I(-512)}, {VALUE_CATEGORY_SIGNED_MILLISECONDS, I(512)},
      {VALUE_CATEGORY_NORMALIZED_FLOAT, F(0.0f)}, {VALUE_CATEGORY_NORMALIZED_FLOAT, F(1.0f)},
      {VALUE_CATEGORY_PERCENT, F(0.0f)}, {VALUE_CATEGORY_PERCENT, F(100.0f)},
      {VALUE_CATEGORY_ROTATION, F(-360.0f)}, {VALUE_CATEGORY_ROTATION, F(360.0f)},
      {VALUE_CATEGORY_EQ_FREQUENCY, F(20.0f)}, {VALUE_CATEGORY_EQ_FREQUENCY, F(20480.0f)},
      {VALUE_CATEGORY_DYNAMICS_RATIO, F(1.0f)}, {VALUE_CATEGORY_DYNAMICS_RATIO, F(20.0f)},
      {VALUE_CATEGORY_INTEGER64, L(-9223372036854775807LL - 1)}, {VALUE_CATEGORY_INTEGER64, L(9223372036854775807LL)},
      {VALUE_CATEGORY_BOOLEAN, B(true)}, {VALUE_CATEGORY_BOOLEAN, B(false)},
      {VALUE_CATEGORY_AUREX_MODE, I(0)}, {VALUE_CATEGORY_AUREX_MODE, I(3)},
      {VALUE_CATEGORY_DECIBELS, F(-90.0f)}, {VALUE_CATEGORY_DECIBELS, F(10.0f)},
      {VALUE_CATEGORY_DYNAMICS_TIME, L(200000)}, {VALUE_CATEGORY_DYNAMICS_TIME, L(5000000000LL)},
      {VALUE_CATEGORY_TAPELOFT_TRACK, I(-1)}, {VALUE_CATEGORY_TAPELOFT_TRACK, I(63)},
      {VALUE_CATEGORY_COLOR, I(0)}, {VALUE_CATEGORY_COLOR, I(-1)},
   };
   for (const Case & c : cases)
   {
      const IControlPointValueNormalizer * n = Parser(c.category);
      EXPECT_VALUE_EQ(n->DenormalizeValue(n->NormalizeValue(c.raw, 0), 0), c.raw) << c.category << " " << c.raw.ToString().Cstr();
   }
}

TEST(VexaValueParseNormalizersTest, FactoryRecreatesTheTextNormalizersFromTheirCodes)
{
   struct Case {uint32 typeCode; ValueCategory category;};
   const Case clones[] = {
      {NORMALIZER_TYPE_POINT_STRING, VALUE_CATEGORY_POINT}, {NORMALIZER_TYPE_CATEGORY, VALUE_CATEGORY_CATEGORY_TOKEN},
      {NORMALIZER_TYPE_TLRX_TRACK_STRING, VALUE_CATEGORY_TAPELOFT_TRACK}, {NORMALIZER_TYPE_REPETITIONS_DISPLAY, VALUE_CATEGORY_REPETITIONS},
      {NORMALIZER_TYPE_RGB_STRING, VALUE_CATEGORY_COLOR}, {NORMALIZER_TYPE_ADDRESS_INFO_STRING, VALUE_CATEGORY_ADDRESS_INFO},
      {NORMALIZER_TYPE_SERIAL_SETTINGS_STRING, VALUE_CATEGORY_SERIAL_SETTINGS}, {NORMALIZER_TYPE_LATTIX_FAILOVER_STRING, VALUE_CATEGORY_LATTIX_FAILOVER_SETTINGS},
      {NORMALIZER_TYPE_TAPER_TYPE_STRING, VALUE_CATEGORY_TAPER_TYPE}, {NORMALIZER_TYPE_CHANNEL_TEST_CATEGORY, VALUE_CATEGORY_CHANNEL_TEST_CATEGORY},
      {NORMALIZER_TYPE_INDEX_SEQUENCE_STRING, VALUE_CATEGORY_INDEX_SEQUENCE}, {NORMALIZER_TYPE_CHANNEL_TEST_AUDIO_TYPE, VALUE_CATEGORY_CHANNEL_TEST_AUDIO_TYPE},
      {NORMALIZER_TYPE_CHANNEL_TEST_STATUS, VALUE_CATEGORY_CHANNEL_TEST_STATUS}, {NORMALIZER_TYPE_AUREX_OUTPUT_CONFIG, VALUE_CATEGORY_AUREX_EARLY_REFLECTION_OUTPUT_CONFIG},
      {NORMALIZER_TYPE_MTC_DISPLAY, VALUE_CATEGORY_MTC_TIME}, {NORMALIZER_TYPE_PREAMP_GAIN, VALUE_CATEGORY_PREAMP_GAIN},
      {NORMALIZER_TYPE_OUTPUT_ANALOG_SCALE, VALUE_CATEGORY_OUTPUT_ANALOG_SCALE}, {NORMALIZER_TYPE_UDP_OUTPUT_RATE, VALUE_CATEGORY_UDP_OUTPUT_RATE},
      {NORMALIZER_TYPE_MTC_COUNT_DISPLAY, VALUE_CATEGORY_MTC_COUNT},
   };
   for (const Case & c : clones)
   {
      const ControlPointValueNormalizerRef n = __createValueParseNormalizerObj(c.typeCode);
      const IControlPointValueNormalizer * shared = Parser(c.category);
      ASSERT_NE(n.GetObjectPointer(), nullptr) << c.typeCode;
      EXPECT_NE(n.GetObjectPointer(), shared);  // a copy of its own
      EXPECT_EQ(DynamicTypeOf(*n.GetObjectPointer()), typeid(*shared)) << c.typeCode;
      EXPECT_EQ(n->GetValueCategory(), shared->GetValueCategory()) << c.typeCode;
      EXPECT_EQ(n->CalculateChecksum(), shared->CalculateChecksum()) << c.typeCode;
   }

   const ControlPointValueNormalizerRef attack = __createValueParseNormalizerObj(NORMALIZER_TYPE_DYNAMICS_TIME_DISPLAY);
   ASSERT_NE(attack.GetObjectPointer(), nullptr);
   EXPECT_EQ(static_cast<const DynamicsTimeDisplayNormalizer *>(attack.GetObjectPointer())->GetMinimum(), 200000);
   const ControlPointValueNormalizerRef inputs = __createValueParseNormalizerObj(NORMALIZER_TYPE_AUREX_INPUT_CONFIG);
   ASSERT_NE(inputs.GetObjectPointer(), nullptr);
   EXPECT_FALSE(static_cast<const AurexInputConfigNormalizer *>(inputs.GetObjectPointer())->IsReverbForm());
   EXPECT_NE(dynamic_cast<const DecibelStringNormalizer *>(__createValueParseNormalizerObj(NORMALIZER_TYPE_DECIBEL_STRING).GetObjectPointer()), nullptr);
   EXPECT_NE(dynamic_cast<const MakeupGainDecibelStringNormalizer *>(__createValueParseNormalizerObj(NORMALIZER_TYPE_MAKEUP_GAIN_DECIBEL_STRING).GetObjectPointer()), nullptr);

   for (uint32 code : {uint32(NORMALIZER_TYPE_TIMECODE_HINT_STRING), uint32(0x6E6F7290), uint32(NORMALIZER_TYPE_STRING), uint32(0)})
   {
      EXPECT_EQ(__createValueParseNormalizerObj(code).GetObjectPointer(), nullptr) << code;
   }
}
