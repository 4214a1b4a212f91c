#include <gtest/gtest.h>

#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"
#include "vexa/norm/FaderNormalizer.h"
#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "vexa/norm/MultiStageControlPointValueNormalizer.h"
#include "vexa/norm/VexaNormalizers.h"
#include "vexa/util/TimeCode.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

namespace {

ConstControlPointValueNormalizerRef Fader(ValueCategory category, const char * minText, const char * maxText)
{
   return GetFaderNormalizer(category, true, minText, maxText, SMPTE_FORMAT_30FPS);
}

// The raw value at fader position (position).
float RawAt(const IControlPointValueNormalizer & n, float position)
{
   return n.DenormalizeValue(F(position), 0).GetValueFloat(-1000.0f);
}

} // namespace

TEST(FaderNormalizerTest, UnrestrictedFadersUseTheCategoryCurve)
{
   // Decibels use the control-surface curve, not the mixer's fader curve.
   EXPECT_EQ(GetFaderNormalizer(VALUE_CATEGORY_DECIBELS, false, "", "", SMPTE_FORMAT_30FPS).GetObjectPointer(), GetPU2DecibelsNormalizer().GetObjectPointer());
   EXPECT_NE(GetPU2DecibelsNormalizer().GetObjectPointer(), GetDecibelsNormalizer(false).GetObjectPointer());
   EXPECT_EQ(GetFaderNormalizer(VALUE_CATEGORY_PAN, false, "", "", SMPTE_FORMAT_30FPS).GetObjectPointer(), GetPanNormalizer().GetObjectPointer());
   EXPECT_EQ(GetFaderNormalizer(VALUE_CATEGORY_TEXT, false, "", "", SMPTE_FORMAT_30FPS).GetObjectPointer(), nullptr);
   EXPECT_EQ(Fader(VALUE_CATEGORY_UNSPECIFIED, "0", "1").GetObjectPointer(), nullptr);
}

TEST(FaderNormalizerTest, ARangeCoveringTheWholeTravelKeepsTheCurve)
{
   EXPECT_EQ(Fader(VALUE_CATEGORY_PERCENT, "0", "100").GetObjectPointer(), GetPercentNormalizer().GetObjectPointer());
   EXPECT_EQ(Fader(VALUE_CATEGORY_PERCENT, "-5", "250").GetObjectPointer(), GetPercentNormalizer().GetObjectPointer());

   // The control-surface curve puts -90 dB just above the bottom (the curve
   // runs on to -100 dB), so the full decibel range still gets a stretch,
   // one that keeps both ends where they were.
   const ConstControlPointValueNormalizerRef decibels = Fader(VALUE_CATEGORY_DECIBELS, "-inf", "+10");
   ASSERT_NE(decibels.GetObjectPointer(), nullptr);
   EXPECT_NEAR(RawAt(*decibels, 0.0f), -90.0f, 0.05f);
   EXPECT_NEAR(RawAt(*decibels, 1.0f), 10.0f, 0.05f);
}

TEST(FaderNormalizerTest, ASubRangeIsStretchedOverTheWholeTravel)
{
   const ConstControlPointValueNormalizerRef n = Fader(VALUE_CATEGORY_DECIBELS, "-20", "0");
   ASSERT_NE(n.GetObjectPointer(), nullptr);
   const MultiStageControlPointValueNormalizer * stages = dynamic_cast<const MultiStageControlPointValueNormalizer *>(n.GetObjectPointer());
   ASSERT_NE(stages, nullptr);
   ASSERT_EQ(stages->GetStages().GetNumItems(), 2u);
   EXPECT_EQ(stages->GetStages()[0].GetObjectPointer(), GetPU2DecibelsNormalizer().GetObjectPointer());

   EXPECT_NEAR(RawAt(*n, 0.0f), -20.0f, 0.05f);
   EXPECT_NEAR(RawAt(*n, 1.0f), 0.0f, 0.05f);
   EXPECT_FLOAT_VALUE_NEAR(n->NormalizeValue(F(-20.0f), 0), 0.0f, 1e-3f);
   EXPECT_FLOAT_VALUE_NEAR(n->NormalizeValue(F(0.0f), 0), 1.0f, 1e-3f);

   // An unsigned maximum is a cut, as everywhere decibels are typed.
   EXPECT_NEAR(RawAt(*Fader(VALUE_CATEGORY_DECIBELS, "-20", "10"), 1.0f), -10.0f, 0.05f);

   // Each call builds a new object.
   EXPECT_NE(Fader(VALUE_CATEGORY_DECIBELS, "-20", "0").GetObjectPointer(), n.GetObjectPointer());

   const ConstControlPointValueNormalizerRef percent = Fader(VALUE_CATEGORY_PERCENT, "25", "75");
   ASSERT_NE(percent.GetObjectPointer(), nullptr);
   EXPECT_NEAR(RawAt(*percent, 0.0f), 25.0f, 1e-3f);
   EXPECT_NEAR(RawAt(*percent, 0.5f), 50.0f, 1e-3f);
}

TEST(FaderNormalizerTest, SwappedLimitsRunTheFaderBackwards)
{
   const ConstControlPointValueNormalizerRef n = Fader(VALUE_CATEGORY_DECIBELS, "0", "-20");
   ASSERT_NE(n.GetObjectPointer(), nullptr);
   EXPECT_NEAR(RawAt(*n, 0.0f), 0.0f, 0.05f);
   EXPECT_NEAR(RawAt(*n, 1.0f), -20.0f, 0.05f);
}

TEST(FaderNormalizerTest, UnreadableLimitsCollapseTheRange)
{
   // Neither text is a level ("xyz" would be: an x means the maximum), so both
   // give an unset raw value, and both ends land on the one point the curve
   // gives a missing level: the stretch has equal ends, so the fader only
   // tells values at or above that point (1) from those below it (0).
   const ConstControlPointValueNormalizerRef n = Fader(VALUE_CATEGORY_DECIBELS, "abc", "def");
   ASSERT_NE(n.GetObjectPointer(), nullptr);
   const MultiStageControlPointValueNormalizer * stages = dynamic_cast<const MultiStageControlPointValueNormalizer *>(n.GetObjectPointer());
   ASSERT_NE(stages, nullptr);
   ASSERT_EQ(stages->GetStages().GetNumItems(), 2u);
   const LinearFloatControlPointValueNormalizer * stretch = dynamic_cast<const LinearFloatControlPointValueNormalizer *>(stages->GetStages()[1].GetObjectPointer());
   ASSERT_NE(stretch, nullptr);

   const ConstControlPointValueNormalizerRef curve = GetPU2DecibelsNormalizer();
   const float point = curve->NormalizeValue(ControlPointValue(), 0).GetValueFloat(-1.0f);
   ASSERT_GT(point, 0.05f);
   ASSERT_LT(point, 0.95f);
   EXPECT_FLOAT_EQ(stretch->GetMinValueRaw().GetValueFloat(-1.0f), point);
   EXPECT_FLOAT_EQ(stretch->GetMaxValueRaw().GetValueFloat(-1.0f), point);

   const ControlPointValue atPoint = curve->DenormalizeValue(F(point), 0);
   const ControlPointValue above   = curve->DenormalizeValue(F(point + 0.05f), 0);
   const ControlPointValue below   = curve->DenormalizeValue(F(point - 0.05f), 0);
   EXPECT_FLOAT_VALUE_NEAR(n->NormalizeValue(atPoint, 0), 1.0f, 1e-6f);
   EXPECT_FLOAT_VALUE_NEAR(n->NormalizeValue(above, 0), 1.0f, 1e-6f);
   EXPECT_FLOAT_VALUE_NEAR(n->NormalizeValue(below, 0), 0.0f, 1e-6f);
}

class FaderNormalizerCommandTest : public testing::Test
{
protected:
   void SetUp() override
   {
      _previous = ControlPointAddress::_defaultTranslator;
      ControlPointAddress::_defaultTranslator = &_translator;
   }
   void TearDown() override {ControlPointAddress::_defaultTranslator = _previous;}

   KalvexAddressProtocolTranslator _translator;
   const IAddressProtocolTranslator * _previous = nullptr;
};

TEST_F(FaderNormalizerCommandTest, PlaceholdersAreFilledWithTheAddressAndValueText)
{
   const ControlPointAddress level(CPT_INPUT, CPT_LEVEL, 4);
   ASSERT_EQ(GetAddressInfo(level).GetValueCategory(), VALUE_CATEGORY_DECIBELS);
   const ControlPointAddress name(CPT_INPUT, CPT_NAME, 4);
   ASSERT_EQ(GetAddressInfo(name).GetValueCategory(), VALUE_CATEGORY_TEXT);

   struct Case {const char * command; ControlPointAddress address; ControlPointValue value; const char * expected;};
   const Case cases[] = {
      {"set %address to %value", level, F(-6.0f), "set Input 5 Level to -6.0dB"},
      {"%address%address", level, F(-6.0f), "Input 5 LevelInput 5 Level"},
      {"%value %value", level, F(-90.0f), "-inf -inf"},
      {"%Address %VALUE", level, F(-6.0f), "%Address %VALUE"},
      {"no placeholders", level, F(-6.0f), "no placeholders"},
      {"", level, F(-6.0f), ""},
      {"%address", ControlPointAddress(), F(-6.0f), "(Unset)"},
      // The value text is not scanned for the address placeholder again.
      {"name=%value", name, S("%address"), "name=%address"},
   };
   for (const Case & c : cases) EXPECT_EQ(ExpandCommandStringMagicTokens(c.command, c.address, c.value), c.expected) << c.command;
}

TEST_F(FaderNormalizerCommandTest, ValuesWithoutATextFormUseTheirOwnText)
{
   const ControlPointValue v = I(42);
   EXPECT_EQ(ExpandCommandStringMagicTokens("v=%value", ControlPointAddress(), v), String("v=") + v.ToString());
}
