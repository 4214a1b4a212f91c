#include <cmath>
#include <typeinfo>
#include <gtest/gtest.h>

#include "vexa/norm/SpecialCurveNormalizers.h"
#include "vexa/norm/VexaNormalizers.h"
#include "IControlPointValueNormalizerTestUtils.h"
#include "VexaNormalizersTestUtils.h"

using namespace vexa;
using namespace vexa::sharednormtest;
using vexa::normtest::DynamicTypeOf;

namespace {

const FloatControlPointValueNormalizer & AsFloat(const tessel::ConstRef<IControlPointValueNormalizer> & ref)
{
   const FloatControlPointValueNormalizer * f = dynamic_cast<const FloatControlPointValueNormalizer *>(ref.GetObjectPointer());
   EXPECT_TRUE(f != nullptr);
   return *f;
}

struct SpecialCase
{
   const char * name;
   Getter getter;
   tessel::uint32 typeCode;
   tessel::int32 category;
   ControlPointValue minRaw;
   ControlPointValue maxRaw;
   ControlPointValue step;
   ControlPointValue center;
};

const SpecialCase SPECIAL_CASES[] = {
   {"PU2Decibels",      GetPU2DecibelsNormalizer,            0x6E6F7292, 12, F(-90.0f),   F(10.0f),       F(0.1f),  F(0.0f)},
   {"PreampGain",       GetPreampGainNormalizer,             0x6E6F7286, -1, F(10.0f),    F(65.0f),       F(1.0f),  F(38.0f)},
   {"OutputScale",      GetOutputAnalogScaleNormalizer,      0x6E6F7287, -1, F(16.0f),    F(26.0f),       F(0.1f),  F(26.0f)},
   {"UDPOutputRate",    GetUDPOutputRateNormalizer,          0x6E6F729C, -1, I32(0),      I32(134217728), I32(1),   I32(67108864)},
   {"PositionDetail",   GetVoxfieldPositionDetailNormalizer, 0x6E6F729F, -1, F(-1000.0f), F(1000.0f),     F(20.0f), F(0.0f)},
};

} // namespace

TEST(SpecialCurveNormalizers, SharedInstancesHaveTheirClassRangeAndSettings)
{
   for (const SpecialCase & c : SPECIAL_CASES)
   {
      SCOPED_TRACE(c.name);
      const tessel::ConstRef<IControlPointValueNormalizer> ref = c.getter();
      ASSERT_TRUE(ref.GetObjectPointer() != nullptr);
      EXPECT_EQ(ref.GetObjectPointer(), c.getter().GetObjectPointer());
      EXPECT_FALSE(ref.IsCounting());
      EXPECT_EQ(ref->GetTypeCode(), c.typeCode);
      EXPECT_EQ(ref->GetValueCategory(), c.category);

      const FloatControlPointValueNormalizer & f = AsFloat(ref);
      EXPECT_TRUE(ValueNear(f.GetMinValueRaw(), c.minRaw, 0.0));
      EXPECT_TRUE(ValueNear(f.GetMaxValueRaw(), c.maxRaw, 0.0));
      EXPECT_TRUE(ValueNear(f.GetStepValueRaw(), c.step, 1e-6));
      EXPECT_TRUE(ValueNear(f.GetCenterValueRaw(), c.center, 1e-6));
      EXPECT_EQ(f.GetMinNormalized(), 0.0f);
      EXPECT_EQ(f.GetMaxNormalized(), 1.0f);
   }
}

TEST(SpecialCurveNormalizers, SharedInstancesArchiveAndRebuildAsTheirOwnClass)
{
   for (const SpecialCase & c : SPECIAL_CASES)
   {
      SCOPED_TRACE(c.name);
      const tessel::ConstRef<IControlPointValueNormalizer> ref = c.getter();
      const ControlPointValueNormalizerRef restored = ExpectArchiveRebuildsIdentically(*ref);
      ASSERT_TRUE(restored.GetObjectPointer() != nullptr);
      for (float pos : {0.0f, 0.25f, 0.5f, 0.52f, 0.99f, 1.0f})
      {
         EXPECT_TRUE(ValueNear(restored->DenormalizeValue(F(pos), 0), ref->DenormalizeValue(F(pos), 0), 0.0)) << pos;
         const ControlPointValue raw = ref->DenormalizeValue(F(pos), 0);
         EXPECT_TRUE(ValueNear(restored->NormalizeValue(raw, 0), ref->NormalizeValue(raw, 0), 0.0)) << pos;
      }
   }
}

TEST(SpecialCurveNormalizers, ClonesKeepClassAndSettings)
{
   for (const SpecialCase & c : SPECIAL_CASES)
   {
      SCOPED_TRACE(c.name);
      const tessel::ConstRef<IControlPointValueNormalizer> ref = c.getter();
      const ControlPointValueNormalizerRef clone(ref->Clone());
      ASSERT_TRUE(clone.GetObjectPointer() != nullptr);
      EXPECT_EQ(clone->GetTypeCode(), c.typeCode);
      EXPECT_EQ(clone->CalculateChecksum(), ref->CalculateChecksum());
      EXPECT_TRUE(ValueNear(clone->DenormalizeValue(F(0.5f), 0), ref->DenormalizeValue(F(0.5f), 0), 0.0));
   }
}

TEST(SpecialCurveNormalizers, FactoryRecreatesEachFromItsArchive)
{
   // Three of the codes are shared with display classes; the curve class wins.
   for (const SpecialCase & c : SPECIAL_CASES)
   {
      SCOPED_TRACE(c.name);
      const tessel::ConstRef<IControlPointValueNormalizer> ref = c.getter();
      tessel::Message archive;
      ASSERT_TRUE(ref->SaveToArchive(archive).IsOK());
      const ControlPointValueNormalizerRef made = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(archive);
      ASSERT_TRUE(made.GetObjectPointer() != nullptr);
      EXPECT_EQ(DynamicTypeOf(*made.GetObjectPointer()), DynamicTypeOf(*ref.GetObjectPointer()));
      EXPECT_EQ(made->CalculateChecksum(), ref->CalculateChecksum());
   }
}

TEST(SpecialCurveNormalizers, FactoryHookKnowsOnlyTheseCodes)
{
   EXPECT_TRUE(__createNormalizerObj(NORMALIZER_TYPE_LINEAR_FLOAT).GetObjectPointer() == nullptr);
   EXPECT_TRUE(__createNormalizerObj(NORMALIZER_TYPE_DECIBELS_DISPLAY).GetObjectPointer() == nullptr);
   EXPECT_TRUE(__createNormalizerObj(0x6E6F7290).GetObjectPointer() == nullptr);

   const ControlPointValueNormalizerRef pu2 = __createNormalizerObj(NORMALIZER_TYPE_PU2_DECIBELS);
   ASSERT_TRUE(pu2.GetObjectPointer() != nullptr);
   EXPECT_TRUE(pu2.IsCounting());
   EXPECT_TRUE(dynamic_cast<const PU2DecibelsNormalizer *>(pu2.GetObjectPointer()) != nullptr);
   EXPECT_EQ(pu2->GetValueCategory(), -1);
}

struct PU2NormalizeCase {ControlPointValue level; float position;};

TEST(PU2DecibelsNormalizer, NormalizesLevelsAlongTheFaderCurve)
{
   const PU2NormalizeCase cases[] = {
      {F(20.0f), 1.0f},   {F(10.0f), 1.0f},   {F(5.0f), 0.88f},   {F(0.0f), 0.76f},
      {F(-10.0f), 0.52f}, {F(-20.0f), 0.40f}, {F(-40.0f), 0.16f}, {F(-50.0f), 0.10f},
      {F(-60.0f), 0.04f}, {F(-90.0f), 0.01f}, {F(-100.0f), 0.0f}, {F(-120.0f), 0.0f},
      {F(NAN), 0.0f},
      {I32(0), 0.736f},   // not converted: any non-Float reads as -1 dB
      {B(true), 0.736f},
   };
   const tessel::ConstRef<IControlPointValueNormalizer> pu2 = GetPU2DecibelsNormalizer();
   for (const PU2NormalizeCase & c : cases)
   {
      SCOPED_TRACE(c.level.ToString().Cstr());
      EXPECT_TRUE(ValueNear(pu2->NormalizeValue(c.level, 0), F(c.position), 1e-5));
      EXPECT_TRUE(ValueNear(pu2->NormalizeValue(c.level, NORMALIZER_FLAG_RELATIVE | NORMALIZER_FLAG_DISPLAY), F(c.position), 1e-5));
   }
}

struct PU2DenormalizeCase {ControlPointValue position; float level;};

TEST(PU2DecibelsNormalizer, DenormalizesPositionsClampedToItsRange)
{
   const PU2DenormalizeCase cases[] = {
      {F(0.0f), -90.0f},   // the travel end is -100 dB, clamped
      {F(-0.5f), -90.0f},
      {F(0.01f), -90.0f},  {F(0.04f), -60.0f}, {F(0.16f), -40.0f}, {F(0.40f), -20.0f},
      {F(0.5f), -11.6667f}, {F(0.52f), -10.0f}, {F(0.76f), 0.0f},   {F(0.88f), 5.0f},
      {F(1.0f), 10.0f},    {F(1.5f), 10.0f},
      {F(NAN), -90.0f},
      {I32(1), -90.0f},    // a non-Float position reads as -1
   };
   const tessel::ConstRef<IControlPointValueNormalizer> pu2 = GetPU2DecibelsNormalizer();
   for (const PU2DenormalizeCase & c : cases)
   {
      SCOPED_TRACE(c.position.ToString().Cstr());
      EXPECT_TRUE(ValueNear(pu2->DenormalizeValue(c.position, 0), F(c.level), 1e-3));
   }
}

TEST(PU2DecibelsNormalizer, LevelsAboveTheBottomSurviveARoundTrip)
{
   const tessel::ConstRef<IControlPointValueNormalizer> pu2 = GetPU2DecibelsNormalizer();
   for (float level = -89.5f; level <= 10.0f; level += 0.5f)
   {
      EXPECT_TRUE(ValueNear(pu2->DenormalizeValue(pu2->NormalizeValue(F(level), 0), 0), F(level), 2e-3)) << level;
   }
}

TEST(PU2DecibelsNormalizer, StepsByATenthClampedToItsRange)
{
   const FloatControlPointValueNormalizer & pu2 = AsFloat(GetPU2DecibelsNormalizer());
   EXPECT_TRUE(ValueNear(pu2.GetAdjacentValueRaw(F(9.95f), true), F(10.0f), 0.0));
   EXPECT_TRUE(ValueNear(pu2.GetAdjacentValueRaw(F(-6.0f), true), F(-5.9f), 1e-5));
   EXPECT_TRUE(ValueNear(pu2.GetAdjacentValueRaw(F(-89.95f), false), F(-90.0f), 0.0));
   EXPECT_TRUE(ValueNear(pu2.GetExtremeValueRaw(0), F(0.0f), 0.0));
   EXPECT_TRUE(ValueNear(pu2.GetExtremeValueRaw(1), F(10.0f), 0.0));
   EXPECT_TRUE(ValueNear(pu2.GetExtremeValueRaw(-1), F(-90.0f), 0.0));
}

TEST(OutputAnalogScaleNormalizer, SwitchesBetweenTwoPositions)
{
   const FloatControlPointValueNormalizer & scale = AsFloat(GetOutputAnalogScaleNormalizer());
   EXPECT_TRUE(ValueNear(scale.NormalizeValue(F(19.99f), 0), F(0.0f), 0.0));
   EXPECT_TRUE(ValueNear(scale.NormalizeValue(F(20.0f), 0), F(1.0f), 0.0));
   EXPECT_TRUE(ValueNear(scale.NormalizeValue(F(16.0f), 0), F(0.0f), 0.0));
   EXPECT_TRUE(ValueNear(scale.NormalizeValue(F(26.0f), 0), F(1.0f), 0.0));
   EXPECT_TRUE(ValueNear(scale.NormalizeValue(I32(26), 0), F(0.0f), 0.0));  // reads as -1

   EXPECT_TRUE(ValueNear(scale.DenormalizeValue(F(0.49f), 0), F(16.0f), 0.0));
   EXPECT_TRUE(ValueNear(scale.DenormalizeValue(F(0.5f), 0), F(26.0f), 0.0));
   EXPECT_TRUE(ValueNear(scale.DenormalizeValue(B(true), 0), F(16.0f), 0.0));

   EXPECT_TRUE(ValueNear(scale.GetAdjacentValueRaw(F(16.0f), true), F(26.0f), 0.0));
   EXPECT_TRUE(ValueNear(scale.GetAdjacentValueRaw(F(26.0f), false), F(16.0f), 0.0));
   EXPECT_TRUE(ValueNear(scale.GetAdjacentValueRaw(F(26.0f), true), F(26.0f), 0.0));
   EXPECT_TRUE(ValueNear(scale.GetAdjacentValueRaw(F(16.0f), false), F(16.0f), 0.0));
}

TEST(PreampGainNormalizer, WorksInWholeNumbers)
{
   const FloatControlPointValueNormalizer & gain = AsFloat(GetPreampGainNormalizer());
   EXPECT_TRUE(ValueNear(gain.NormalizeValue(F(40.4f), 0), gain.NormalizeValue(F(40.0f), 0), 0.0));
   EXPECT_TRUE(ValueNear(gain.NormalizeValue(F(40.0f), 0), F(30.0f / 55.0f), 1e-6));
   EXPECT_TRUE(ValueNear(gain.NormalizeValue(F(10.0f), 0), F(0.0f), 0.0));
   EXPECT_TRUE(ValueNear(gain.NormalizeValue(F(65.0f), 0), F(1.0f), 0.0));
   EXPECT_TRUE(ValueNear(gain.DenormalizeValue(F(0.51f), 0), F(38.0f), 0.0));  // 38.05 rounded
   EXPECT_TRUE(ValueNear(gain.GetAdjacentValueRaw(F(65.0f), true), F(65.0f), 0.0));
   EXPECT_TRUE(ValueNear(gain.GetAdjacentValueRaw(F(40.0f), false), F(39.0f), 0.0));
}

TEST(UDPOutputRateNormalizer, DenormalizesToInt32)
{
   const tessel::ConstRef<IControlPointValueNormalizer> rate = GetUDPOutputRateNormalizer();
   EXPECT_TRUE(ValueNear(rate->NormalizeValue(I32(0), 0), F(0.0f), 0.0));
   EXPECT_TRUE(ValueNear(rate->NormalizeValue(I32(1 << 26), 0), F(0.5f), 0.0));
   EXPECT_TRUE(ValueNear(rate->NormalizeValue(I32(1 << 27), 0), F(1.0f), 0.0));
   EXPECT_TRUE(ValueNear(rate->DenormalizeValue(F(0.25f), 0), I32(1 << 25), 0.0));
   EXPECT_TRUE(ValueNear(rate->DenormalizeValue(F(1.0f), 0), I32(1 << 27), 0.0));
}

TEST(SpacePositionDetailNormalizer, IsLinearOverItsRange)
{
   const tessel::ConstRef<IControlPointValueNormalizer> detail = GetVoxfieldPositionDetailNormalizer();
   EXPECT_TRUE(ValueNear(detail->NormalizeValue(F(-1000.0f), 0), F(0.0f), 0.0));
   EXPECT_TRUE(ValueNear(detail->NormalizeValue(F(500.0f), 0), F(0.75f), 1e-6));
   EXPECT_TRUE(ValueNear(detail->DenormalizeValue(F(0.75f), 0), F(500.0f), 1e-3));
   EXPECT_TRUE(ValueNear(detail->DenormalizeValue(F(1.0f), 0), F(1000.0f), 0.0));
}
