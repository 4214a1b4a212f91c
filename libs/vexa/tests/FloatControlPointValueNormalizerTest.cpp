#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

namespace {

struct ConversionCase {const char * what; ControlPointValue input; ControlPointValue expected; float tolerance;};

// Checks (n)'s conversions in one direction against a table.
void CheckTable(const IControlPointValueNormalizer & n, bool normalize, const std::vector<ConversionCase> & cases)
{
   for (const ConversionCase & c : cases)
   {
      const ControlPointValue got = normalize ? n.NormalizeValue(c.input, 0) : n.DenormalizeValue(c.input, 0);
      if ((c.tolerance > 0.0f) && (c.expected.GetValueType() == VALUE_TYPE_FLOAT))
      {
         ASSERT_EQ(got.GetValueType(), VALUE_TYPE_FLOAT) << c.what;
         EXPECT_NEAR(got.GetValueFloat(0.0f), c.expected.GetValueFloat(0.0f), c.tolerance) << c.what;
      }
      else EXPECT_TRUE((got.GetValueType() == c.expected.GetValueType()) && (got == c.expected)) << c.what << ": got " << got.ToString().Cstr();
   }
}

} // namespace

TEST(FloatControlPointValueNormalizerTest, LinearInt32RangeConvertsAndSteps)
{
   LinearFloatControlPointValueNormalizer n(I(0), I(100), 0.0f, 1.0f);
   CheckTable(n, true, {
      {"minimum",      I(0),      F(0.0f),  0.0f},
      {"maximum",      I(100),    F(1.0f),  0.0f},
      {"middle",       I(25),     F(0.25f), 1e-6f},
      {"below range",  I(-40),    F(0.0f),  0.0f},
      {"above range",  I(400),    F(1.0f),  0.0f},
      {"Int64 raw",    L(50),     F(0.5f),  1e-6f},
      {"Bool true",    B(true),   F(1.0f),  0.0f},
      {"String raw",   S("50"),   Unset(),  0.0f},
   });
   CheckTable(n, false, {
      {"0.5",          F(0.5f),   I(50),  0.0f},
      {"0.625 rounds away from zero", F(0.625f), I(63), 0.0f},
      {"at or below 0", F(-0.3f), I(0),   0.0f},
      {"at or above 1", F(1.7f),  I(100), 0.0f},
      {"not a Float",   I(1),     Unset(), 0.0f},
      {"typed text",    S("0.5"), Unset(), 0.0f},
   });

   EXPECT_VALUE_EQ(n.GetStepValueRaw(), I(1));
   EXPECT_VALUE_EQ(n.GetAdjacentValueRaw(I(100), true), I(100));
   EXPECT_VALUE_EQ(n.GetAdjacentValueRaw(I(0), false), I(0));
   EXPECT_VALUE_EQ(n.GetAdjacentValueRaw(I(40), true), I(41));
   EXPECT_VALUE_EQ(n.GetExtremeValueRaw(1), I(100));
   EXPECT_VALUE_EQ(n.GetExtremeValueRaw(-1), I(0));
   EXPECT_VALUE_EQ(n.GetExtremeValueRaw(0), I(50));

   LinearFloatControlPointValueNormalizer negative(I(-100), I(0), 0.0f, 1.0f);
   EXPECT_VALUE_EQ(negative.DenormalizeValue(F(0.375f), 0), I(-63));
   LinearFloatControlPointValueNormalizer falling(I(10), I(0), 0.0f, 1.0f);
   EXPECT_VALUE_EQ(falling.GetStepValueRaw(), I(-1));
}

TEST(FloatControlPointValueNormalizerTest, RoundTripIsStableAtEveryIntegerStep)
{
   for (int32 lo : {-100, 0, 1})
   {
      LinearFloatControlPointValueNormalizer n(I(lo), I(lo + 100), 0.0f, 1.0f);
      for (int32 v = lo; v <= lo + 100; v++) EXPECT_VALUE_EQ(n.DenormalizeValue(n.NormalizeValue(I(v), 0), 0), I(v));
   }
}

TEST(FloatControlPointValueNormalizerTest, QuantumSnapsBeforeNormalizing)
{
   LinearFloatControlPointValueNormalizer n(F(-1.0f), F(1.0f), 0.0f, 1.0f);
   n.SetQuantumValueRaw(F(2.0f / 201.0f));
   EXPECT_FLOAT_VALUE_NEAR(n.NormalizeValue(F(0.5f), 0), 0.74876f, 1e-4f);

   // A raw value of another type than the quantum is not snapped.
   EXPECT_FLOAT_VALUE_NEAR(n.NormalizeValue(I(0), 0), 0.5f, 1e-6f);
}

TEST(FloatControlPointValueNormalizerTest, StepDefaultsByType)
{
   EXPECT_FLOAT_VALUE_NEAR(LinearFloatControlPointValueNormalizer(F(0.0f), F(5.0f)).GetStepValueRaw(), 0.05f, 1e-6f);
   EXPECT_VALUE_EQ(LinearFloatControlPointValueNormalizer(L(0), L(0)).GetStepValueRaw(), L(0));
   EXPECT_VALUE_EQ(LinearFloatControlPointValueNormalizer(B(false), B(true)).GetStepValueRaw(), Unset());

   LinearFloatControlPointValueNormalizer withStep(F(0.0f), F(5.0f));
   withStep.SetStepValueRaw(F(0.5f));
   withStep.SetCenterValueRaw(F(1.0f));
   EXPECT_VALUE_EQ(withStep.GetAdjacentValueRaw(F(4.75f), true), F(5.0f));
   EXPECT_VALUE_EQ(withStep.GetExtremeValueRaw(7), F(1.0f));
}

TEST(FloatControlPointValueNormalizerTest, OutOfRangePositionsClampToTheRawEndsWhateverTheNormalizedRange)
{
   LinearFloatControlPointValueNormalizer linear(F(-10.0f), F(10.0f), 0.2f, 0.8f);
   LogarithmicFloatControlPointValueNormalizer log(80.0f, F(-90.0f), F(10.0f), 0.2f, 0.8f);
   TableLookupFloatControlPointValueNormalizer table(linear, 16);
   for (const FloatControlPointValueNormalizer * n : {static_cast<const FloatControlPointValueNormalizer *>(&linear), static_cast<const FloatControlPointValueNormalizer *>(&log), static_cast<const FloatControlPointValueNormalizer *>(&table)})
   {
      EXPECT_VALUE_EQ(n->DenormalizeValue(F(-0.3f), 0), n->GetMinValueRaw());
      EXPECT_VALUE_EQ(n->DenormalizeValue(F(1.7f), 0), n->GetMaxValueRaw());
   }
   EXPECT_FLOAT_VALUE_NEAR(linear.NormalizeValue(F(0.0f), 0), 0.5f, 1e-6f);
   EXPECT_FLOAT_VALUE_NEAR(linear.NormalizeValue(F(10.0f), 0), 0.8f, 1e-6f);
}

TEST(FloatControlPointValueNormalizerTest, IntegerEndsBeyondFloatPrecisionComeBackExactly)
{
   // 682656250 has no exact float; read back from the float copy of the
   // maximum it came out 6 ns too long
   ControlPointValue lo, hi;
   lo.SetValueInt64(0);
   hi.SetValueInt64(682656250);
   LinearFloatControlPointValueNormalizer ns(lo, hi);
   EXPECT_VALUE_EQ(ns.DenormalizeValue(F(1.0f), 0), hi);
   EXPECT_VALUE_EQ(ns.DenormalizeValue(F(1.7f), 0), hi);
   EXPECT_VALUE_EQ(ns.DenormalizeValue(F(0.0f), 0), lo);

   LinearFloatControlPointValueNormalizer counts(I(-16777217), I(16777217));
   EXPECT_VALUE_EQ(counts.DenormalizeValue(F(1.0f), 0), I(16777217));
   EXPECT_VALUE_EQ(counts.DenormalizeValue(F(-1.0f), 0), I(-16777217));
}

TEST(FloatControlPointValueNormalizerTest, EqualEndsGiveOneOfTheNormalizedEnds)
{
   LinearFloatControlPointValueNormalizer n(F(5.0f), F(5.0f), 0.1f, 0.9f);
   EXPECT_FLOAT_VALUE_NEAR(n.NormalizeValue(F(4.0f), 0), 0.1f, 1e-6f);
   EXPECT_FLOAT_VALUE_NEAR(n.NormalizeValue(F(5.0f), 0), 0.9f, 1e-6f);
   EXPECT_FLOAT_VALUE_NEAR(n.NormalizeValue(F(6.0f), 0), 0.9f, 1e-6f);
}

TEST(FloatControlPointValueNormalizerTest, LogarithmicLevelCurve)
{
   LogarithmicFloatControlPointValueNormalizer n(80.0f, F(-90.0f), F(10.0f), 0.0f, 1.0f);
   CheckTable(n, true, {
      {"-90 dB", F(-90.0f), F(0.0f),    1e-4f},
      {"-60 dB", F(-60.0f), F(0.0817f), 1e-4f},
      {"-40 dB", F(-40.0f), F(0.1917f), 1e-4f},
      {"-20 dB", F(-20.0f), F(0.3872f), 1e-4f},
      {"-10 dB", F(-10.0f), F(0.5363f), 1e-4f},
      {"0 dB",   F(0.0f),   F(0.7350f), 1e-4f},
      {"+6 dB",  F(6.0f),   F(0.8848f), 1e-4f},
      {"+10 dB", F(10.0f),  F(1.0f),    1e-4f},
   });
   CheckTable(n, false, {
      {"0.25", F(0.25f), F(-32.748f), 2e-3f},
      {"0.5",  F(0.5f),  F(-12.182f), 2e-3f},
      {"0.75", F(0.75f), F(0.650f),   2e-3f},
   });

   n.SetDecimalPlaces(3);
   EXPECT_VALUE_EQ(n.DenormalizeValue(F(0.25f), 0), F(-32.748f));
   EXPECT_VALUE_EQ(n.DenormalizeValue(F(0.75f), 0), F(0.65f));

   // The breakpoints of the curve come back where they were.
   for (float db : {-90.0f, -60.0f, -20.0f, 0.0f, 6.0f, 10.0f}) EXPECT_VALUE_EQ(n.DenormalizeValue(n.NormalizeValue(F(db), 0), 0), F(db));
}

TEST(FloatControlPointValueNormalizerTest, ExponentialFrequencyCurve)
{
   ExponentialFloatControlPointValueNormalizer n(F(20.0f), F(20000.0f), 0.0f, 1.0f);
   EXPECT_NEAR(n.GetBase(), 1000.0, 1e-2);
   EXPECT_NEAR(n.GetOffset(), -0.43368, 1e-4);
   CheckTable(n, true, {
      {"20 Hz",    F(20.0f),    F(0.0f),    1e-4f},
      {"2000 Hz",  F(2000.0f),  F(0.6667f), 1e-4f},
      {"20000 Hz", F(20000.0f), F(1.0f),    1e-4f},
      {"0 Hz",     F(0.0f),     F(0.0f),    0.0f},
      {"40000 Hz is not clamped", F(40000.0f), F(1.1003f), 1e-4f},
      {"Int32 raw", I(2000),    Unset(),    0.0f},
   });
   CheckTable(n, false, {
      {"0.5", F(0.5f), F(632.46f), 0.05f},
      {"1.5 is clamped", F(1.5f), F(20000.0f), 0.0f},
      {"-1 is clamped", F(-1.0f), F(20.0f), 0.0f},
      {"not a Float", I(0), Unset(), 0.0f},
   });
   for (float hz : {20.0f, 100.0f, 1000.0f, 20000.0f}) EXPECT_FLOAT_VALUE_NEAR(n.DenormalizeValue(n.NormalizeValue(F(hz), 0), 0), hz, hz * 1e-5f);
}

TEST(FloatControlPointValueNormalizerTest, BoolRawEnds)
{
   LinearFloatControlPointValueNormalizer n(B(false), B(true));
   EXPECT_VALUE_EQ(n.NormalizeValue(B(true), 0), F(1.0f));
   EXPECT_VALUE_EQ(n.NormalizeValue(B(false), 0), F(0.0f));
   EXPECT_VALUE_EQ(n.DenormalizeValue(F(0.6f), 0), B(true));
   EXPECT_VALUE_EQ(n.DenormalizeValue(F(0.5f), 0), B(false));
}

TEST(FloatControlPointValueNormalizerTest, HugeFloatsDenormalizeToTheIntegerLimits)
{
   // The raw range is wider than Int32 holds: the conversion must clamp
   // instead of overflowing.
   LinearFloatControlPointValueNormalizer n(I(0), I(1), 0.0f, 1.0f);
   n.SetRanges(I(0), F(1e12f), 0.0f, 1.0f);
   EXPECT_VALUE_EQ(n.DenormalizeValue(F(0.99f), 0), I(2147483647));
}

TEST(FloatControlPointValueNormalizerTest, TableLookupSamplesItsSource)
{
   LinearFloatControlPointValueNormalizer source(F(0.0f), F(100.0f));
   source.SetValueCategory(VALUE_CATEGORY_PERCENT);
   TableLookupFloatControlPointValueNormalizer n(source, 4);
   EXPECT_FLOAT_EQ(n.MapFloatValue(0.6f), 0.5f);  // table[2]: truncation
   EXPECT_FLOAT_EQ(n.UnmapFloatValue(1.0f), 1.0f);
   EXPECT_EQ(n.CalculateChecksum(), 0u);
   EXPECT_EQ(n.GetValueCategory(), static_cast<int32>(VALUE_CATEGORY_PERCENT));

   // Fractions outside 0..1 stay inside the table.
   EXPECT_FLOAT_EQ(n.MapFloatValue(7.0f), 1.0f);
   EXPECT_FLOAT_EQ(n.MapFloatValue(-7.0f), 0.0f);

   Message msg;
   EXPECT_TRUE(n.SaveToArchive(msg).IsError());
   EXPECT_TRUE(n.SetFromArchive(msg).IsError());

   std::unique_ptr<TableLookupFloatControlPointValueNormalizer> copy(n.Clone());
   ASSERT_TRUE(copy != nullptr);
   EXPECT_FLOAT_EQ(copy->MapFloatValue(0.6f), 0.5f);
}

TEST(FloatControlPointValueNormalizerTest, ArchivesRebuildIdentically)
{
   LinearFloatControlPointValueNormalizer linear(I(-100), I(100), 0.0f, 1.0f);
   linear.SetStepValueRaw(I(2));
   linear.SetCenterValueRaw(I(0));
   linear.SetQuantumValueRaw(I(2));
   linear.SetDecimalPlaces(2);
   linear.SetValueCategory(VALUE_CATEGORY_INTEGER);

   LogarithmicFloatControlPointValueNormalizer log(40.0f, F(-90.0f), F(10.0f), 0.0f, 1.0f);
   LogarithmicFloatControlPointValueNormalizer log80(80.0f, F(-90.0f), F(10.0f), 0.1f, 0.9f);
   ExponentialFloatControlPointValueNormalizer exp(F(20.0f), F(20000.0f), 0.0f, 1.0f);

   for (const FloatControlPointValueNormalizer * n : {static_cast<const FloatControlPointValueNormalizer *>(&linear), static_cast<const FloatControlPointValueNormalizer *>(&log),
                                                       static_cast<const FloatControlPointValueNormalizer *>(&log80), static_cast<const FloatControlPointValueNormalizer *>(&exp)})
   {
      ConstControlPointValueNormalizerRef copy = RebuildThroughFactory(*n);
      ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
      for (float pos : {0.0f, 0.1f, 0.25f, 0.5f, 0.9f, 1.0f}) EXPECT_VALUE_EQ(copy->DenormalizeValue(F(pos), 0), n->DenormalizeValue(F(pos), 0));
      for (const ControlPointValue & raw : {n->GetMinValueRaw(), n->GetMaxValueRaw()}) EXPECT_VALUE_EQ(copy->NormalizeValue(raw, 0), n->NormalizeValue(raw, 0));
   }

   Message msg;
   ASSERT_TRUE(log80.SaveToArchive(msg).IsOK());
   EXPECT_TRUE(msg.GetInfo("lf_ls").IsError());
   EXPECT_TRUE(msg.GetInfo("fn_msd").IsError());
}

TEST(FloatControlPointValueNormalizerTest, DecimalsOutsideTheirRangeMeanNoRounding)
{
   for (int32 bad : {-3, 25})
   {
      LinearFloatControlPointValueNormalizer n(F(0.0f), F(1.0f));
      Message msg;
      ASSERT_TRUE(n.SaveToArchive(msg).IsOK());
      (void) msg.AddInt32("fn_msd", bad);

      LinearFloatControlPointValueNormalizer back;
      ASSERT_TRUE(back.SetFromArchive(msg).IsOK());
      EXPECT_EQ(back.GetDecimalPlaces(), 20);
      EXPECT_VALUE_EQ(back.DenormalizeValue(F(0.123456f), 0), F(0.123456f));

      Message again;
      ASSERT_TRUE(back.SaveToArchive(again).IsOK());
      EXPECT_TRUE(again.GetInfo("fn_msd").IsError());
   }
}

TEST(FloatControlPointValueNormalizerTest, ArchiveWithoutFieldsGivesTheDefaultShell)
{
   LinearFloatControlPointValueNormalizer n(I(0), I(10), 0.2f, 0.4f);
   ASSERT_TRUE(n.SetFromArchive(Message(NORMALIZER_TYPE_LINEAR_FLOAT)).IsOK());
   EXPECT_VALUE_EQ(n.GetMinValueRaw(), Unset());
   EXPECT_FLOAT_EQ(n.GetMinNormalized(), 0.0f);
   EXPECT_FLOAT_EQ(n.GetMaxNormalized(), 1.0f);
   EXPECT_VALUE_EQ(n.DenormalizeValue(F(0.5f), 0), Unset());  // no raw type to produce

   EXPECT_TRUE(n.SetFromArchive(Message(NORMALIZER_TYPE_LOGARITHMIC_FLOAT)).IsError());
}

TEST(FloatControlPointValueNormalizerTest, ChecksumCoversEveryFieldAndIgnoresTheSignOfZero)
{
   LinearFloatControlPointValueNormalizer a(F(0.0f), F(1.0f), 0.0f, 1.0f);
   LinearFloatControlPointValueNormalizer b(F(0.0f), F(1.0f), -0.0f, 1.0f);
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());

   LinearFloatControlPointValueNormalizer c(a);
   c.SetDecimalPlaces(3);
   EXPECT_NE(a.CalculateChecksum(), c.CalculateChecksum());
   LinearFloatControlPointValueNormalizer d(a);
   d.SetQuantumValueRaw(F(0.5f));
   EXPECT_NE(a.CalculateChecksum(), d.CalculateChecksum());

   LogarithmicFloatControlPointValueNormalizer l1(80.0f, F(-90.0f), F(10.0f)), l2(40.0f, F(-90.0f), F(10.0f));
   EXPECT_NE(l1.CalculateChecksum(), l2.CalculateChecksum());
}
