#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <gtest/gtest.h>

#include "vexa/norm/VexaNormalizers.h"
#include "VexaNormalizersTestUtils.h"

using namespace vexa;
using namespace vexa::sharednormtest;

namespace {

const tessel::uint32 LINEAR = NORMALIZER_TYPE_LINEAR_FLOAT;
const tessel::uint32 LOG    = NORMALIZER_TYPE_LOGARITHMIC_FLOAT;
const tessel::uint32 EXP    = NORMALIZER_TYPE_EXPONENTIAL_FLOAT;

const float PAN_STEP = 2.0f / 201.0f;

tessel::ConstRef<IControlPointValueNormalizer> CoarseDelay()     {return GetDelayNormalizer(false);}
tessel::ConstRef<IControlPointValueNormalizer> FineDelay()       {return GetDelayNormalizer(true);}
tessel::ConstRef<IControlPointValueNormalizer> CoarseDelayTrim() {return GetDelayTrimNormalizer(false);}
tessel::ConstRef<IControlPointValueNormalizer> FineDelayTrim()   {return GetDelayTrimNormalizer(true);}
tessel::ConstRef<IControlPointValueNormalizer> CoarseDecibels()  {return GetDecibelsNormalizer(false);}
tessel::ConstRef<IControlPointValueNormalizer> FineDecibels()    {return GetDecibelsNormalizer(true);}
tessel::ConstRef<IControlPointValueNormalizer> CoarseMakeup()    {return GetMakeupGainDecibelsNormalizer(false);}
tessel::ConstRef<IControlPointValueNormalizer> FineMakeup()      {return GetMakeupGainDecibelsNormalizer(true);}

const FloatControlPointValueNormalizer & AsFloat(const tessel::ConstRef<IControlPointValueNormalizer> & ref)
{
   const FloatControlPointValueNormalizer * f = dynamic_cast<const FloatControlPointValueNormalizer *>(ref.GetObjectPointer());
   EXPECT_TRUE(f != nullptr);
   return *f;
}

// One shared float normalizer as it must be set up. An unset step means
// GetStepValueRaw() gives an unset value; (rawTolerance) absorbs the single
// precision of the float ends of the large Int64 ranges.
struct SharedCase
{
   const char * name;
   Getter getter;
   tessel::uint32 typeCode;
   tessel::int32 category;
   ControlPointValue minRaw;
   ControlPointValue maxRaw;
   ControlPointValue step;
   ControlPointValue center;
   tessel::int32 decimalPlaces;
   double rawTolerance;
   bool stepDependsOnFeatureSwitch;
};

const SharedCase SHARED_CASES[] = {
   {"Bool",              GetBoolNormalizer,                    LINEAR,  3, B(false),          B(true),            ControlPointValue(),     B(false),          20, 0.0,   false},
   {"AurexERDelay",      GetAurexERDelayNormalizer,            LINEAR, 22, I64(0),            I64(682656250),     I64(1000000),            I64(682656250),    20, 64.0,  false},
   {"DelayCoarse",       CoarseDelay,                          LINEAR, 24, I64(0),            I64(1360000000),    I64(1000000),            I64(680000000),    20, 128.0, false},
   {"DelayFine",         FineDelay,                            LINEAR, 24, I64(0),            I64(1360000000),    I64(100000),             I64(680000000),    20, 128.0, false},
   {"DelayTrimCoarse",   CoarseDelayTrim,                      LINEAR, 73, I64(-1360000000),  I64(1360000000),    I64(1000000),            I64(0),            20, 256.0, false},
   {"DelayTrimFine",     FineDelayTrim,                        LINEAR, 73, I64(-1360000000),  I64(1360000000),    I64(100000),             I64(0),            20, 256.0, false},
   {"DynamicsTime",      GetDynamicsTimeNormalizer,            LINEAR, 35, I64(200000),       I64(5000000000LL),  I64(100000),             I64(2500100000LL), 20, 512.0, false},
   {"DynamicsHoldTime",  GetDynamicsHoldTimeNormalizer,        LINEAR, 44, I64(0),            I64(5000000000LL),  I64(100000),             I64(2500000000LL), 20, 512.0, false},
   {"ADCVoltage",        GetADCVoltageNormalizer,              LINEAR, 57, F(0.0f),           F(5.0f),            F(0.01f),                F(2.5f),           20, 1e-5,  false},
   {"ExpanderRatio",     GetExpanderRatioNormalizer,           LINEAR, 53, F(0.1f),           F(1.0f),            F(0.01f),                F(0.55f),          20, 1e-6,  false},
   {"DynamicsRatio",     GetDynamicsRatioNormalizer,           LINEAR,  5, F(1.0f),           F(20.0f),           F(0.1f),                 F(10.5f),          20, 1e-5,  false},
   {"MeterDecibels",     GetMeterDecibelsNormalizer,           LOG,    12, F(-90.0f),         F(0.0f),            F(1.0f),                 F(0.0f),           20, 1e-3,  false},
   {"DecibelsCoarse",    CoarseDecibels,                       LOG,    12, F(-90.0f),         F(10.0f),           ControlPointValue(),     F(0.0f),            3, 1e-3,  true},
   {"DecibelsFine",      FineDecibels,                         LOG,    12, F(-90.0f),         F(10.0f),           F(0.1f),                 F(0.0f),            3, 1e-3,  false},
   {"MakeupGainCoarse",  CoarseMakeup,                         LOG,    43, F(-90.0f),         F(50.0f),           F(1.0f),                 F(0.0f),            3, 1e-3,  false},
   {"MakeupGainFine",    FineMakeup,                           LOG,    43, F(-90.0f),         F(50.0f),           F(0.1f),                 F(0.0f),            3, 1e-3,  false},
   {"PU2EncoderDecibels",GetPU2EncoderDecibelsNormalizer,      LINEAR, 12, F(-90.0f),         F(10.0f),           F(0.1f),                 F(0.0f),            3, 1e-3,  false},
   {"Pan",               GetPanNormalizer,                     LINEAR,  4, F(-1.0f),          F(1.0f),            F(PAN_STEP),             F(0.0f),           20, 1e-6,  false},
   {"EQGain",            GetEQGainNormalizer,                  LINEAR, 11, F(-20.0f),         F(20.0f),           F(1.0f),                 F(0.0f),           20, 1e-5,  false},
   {"EQFrequency",       GetEQFrequencyNormalizer,             EXP,     7, F(20.0f),          F(20000.0f),        F(10.0f),                F(2000.0f),        20, 0.05,  false},
   {"LinearEQFrequency", GetLinearEQFrequencyNormalizer,       LINEAR,  7, F(20.0f),          F(20000.0f),        F(1.0f),                 F(2000.0f),        20, 2e-3,  false},
   {"EQQ",               GetEQQNormalizer,                     EXP,     6, F(0.5f),           F(100.0f),          F(0.995f),               F(7.0711f),        20, 1e-3,  false},
   {"Percent",           GetPercentNormalizer,                 LINEAR, 18, F(0.0f),           F(100.0f),          F(1.0f),                 F(50.0f),          20, 1e-5,  false},
   {"NormFloat",         GetNormFloatNormalizer,               LINEAR, 15, F(0.0f),           F(1.0f),            F(0.01f),                F(0.5f),           20, 1e-6,  false},
   {"VoxfieldRate",      GetVoxfieldRateNormalizer,            LINEAR,  8, F(-100.0f),        F(100.0f),          F(0.1f),                 F(0.0f),           20, 1e-4,  false},
   {"Repetitions",       GetVoxfieldRepetitionsNormalizer,     LINEAR, 28, F(-1.0f),          F(1000.0f),         F(1.0f),                 F(500.0f),          2, 1e-3,  false},
   {"VoxfieldDistance",  GetVoxfieldDistanceNormalizer,        LINEAR, 48, F(-10000.0f),      F(10000.0f),        F(10.0f),                F(0.0f),           20, 2e-3,  false},
   {"VoxfieldScale",     GetVoxfieldScaleNormalizer,           LINEAR, 49, F(-10000.0f),      F(10000.0f),        F(0.01f),                F(0.0f),           20, 2e-3,  false},
   {"Rotation",          GetRotationNormalizer,                LINEAR,  9, F(-360.0f),        F(360.0f),          F(1.0f),                 F(0.0f),           20, 1e-4,  false},
   {"PageGroupOffset",   GetPageGroupOffsetNormalizer,         LINEAR, 38, I32(-512),         I32(512),           I32(1),                  I32(0),            20, 0.0,   false},
   {"AurexReverbTime",   GetAurexReverbTimeNormalizer,         LINEAR, 19, I64(200000000),    I64(10000000000LL), I64(1000000),            I64(5100000000LL), 20, 1024.0,false},
   {"AurexChannelCount", GetAurexReverbChannelCountNormalizer, LINEAR,  1, I32(0),            I32(14),            I32(1),                  I32(7),            20, 0.0,   false},
   {"AurexDeltaMax",     GetAurexDeltaMaxNormalizer,           LINEAR, 20, F(0.7f),           F(0.99f),           F(0.0029f),              F(0.845f),         20, 1e-6,  false},
   {"AurexShapeFactor",  GetAurexShapeFactorNormalizer,        LINEAR, 21, F(2.0f),           F(20.0f),           F(0.18f),                F(11.0f),          20, 1e-5,  false},
};

double StepTolerance(const ControlPointValue & step) {return (step.GetValueType() == VALUE_TYPE_FLOAT) ? 1e-6 : 0.0;}

} // namespace

TEST(VexaNormalizers, SharedInstancesHaveTheirClassRangeStepCenterAndCategory)
{
   for (const SharedCase & c : SHARED_CASES)
   {
      SCOPED_TRACE(c.name);
      const tessel::ConstRef<IControlPointValueNormalizer> ref = c.getter();
      ASSERT_TRUE(ref.GetObjectPointer() != nullptr);
      EXPECT_FALSE(ref.IsCounting());
      EXPECT_EQ(ref->GetTypeCode(), c.typeCode);
      EXPECT_EQ(ref->GetValueCategory(), c.category);
      EXPECT_TRUE(ref->IsForValueCategory(static_cast<ValueCategory>(c.category)));

      const FloatControlPointValueNormalizer & f = AsFloat(ref);
      EXPECT_TRUE(ValueNear(f.GetMinValueRaw(), c.minRaw, 0.0));
      EXPECT_TRUE(ValueNear(f.GetMaxValueRaw(), c.maxRaw, 0.0));
      EXPECT_EQ(f.GetMinNormalized(), 0.0f);
      EXPECT_EQ(f.GetMaxNormalized(), 1.0f);
      EXPECT_EQ(f.GetDecimalPlaces(), c.decimalPlaces);
      if (c.stepDependsOnFeatureSwitch == false)
      {
         if (c.step.GetValueType() == VALUE_TYPE_UNSET) EXPECT_EQ(f.GetStepValueRaw().GetValueType(), VALUE_TYPE_UNSET);
                                                    else EXPECT_TRUE(ValueNear(f.GetStepValueRaw(), c.step, StepTolerance(c.step)));
      }
      EXPECT_TRUE(ValueNear(f.GetCenterValueRaw(), c.center, c.rawTolerance + 1e-4));
      EXPECT_TRUE(ValueNear(f.GetExtremeValueRaw(1), c.maxRaw, 0.0));
      EXPECT_TRUE(ValueNear(f.GetExtremeValueRaw(-1), c.minRaw, 0.0));
      EXPECT_TRUE(ValueNear(f.GetExtremeValueRaw(0), f.GetCenterValueRaw(), 0.0));
   }
}

TEST(VexaNormalizers, GettersReturnTheSameObjectEveryTime)
{
   for (const SharedCase & c : SHARED_CASES)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.getter().GetObjectPointer(), c.getter().GetObjectPointer());
   }
   EXPECT_EQ(GetNotNormalizer().GetObjectPointer(), GetNotNormalizer().GetObjectPointer());
   EXPECT_FALSE(GetNotNormalizer().IsCounting());

   // Every shared instance is a distinct object.
   for (size_t i = 0; i < TARRAYITEMS(SHARED_CASES); i++)
      for (size_t j = i + 1; j < TARRAYITEMS(SHARED_CASES); j++)
         EXPECT_NE(SHARED_CASES[i].getter().GetObjectPointer(), SHARED_CASES[j].getter().GetObjectPointer()) << SHARED_CASES[i].name << " / " << SHARED_CASES[j].name;
}

TEST(VexaNormalizers, CoarseAndFineInstancesDifferOnlyInTheirStep)
{
   const Getter pairs[][2] = {{CoarseDelay, FineDelay}, {CoarseDelayTrim, FineDelayTrim}, {CoarseDecibels, FineDecibels}, {CoarseMakeup, FineMakeup}};
   for (const auto & p : pairs)
   {
      const FloatControlPointValueNormalizer & coarse = AsFloat(p[0]());
      const FloatControlPointValueNormalizer & fine   = AsFloat(p[1]());
      EXPECT_NE(&coarse, &fine);
      EXPECT_EQ(coarse.GetTypeCode(), fine.GetTypeCode());
      EXPECT_EQ(coarse.GetValueCategory(), fine.GetValueCategory());
      EXPECT_TRUE(ValueNear(coarse.GetMinValueRaw(), fine.GetMinValueRaw(), 0.0));
      EXPECT_TRUE(ValueNear(coarse.GetMaxValueRaw(), fine.GetMaxValueRaw(), 0.0));
      EXPECT_EQ(coarse.GetDecimalPlaces(), fine.GetDecimalPlaces());
      for (float pos : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) EXPECT_TRUE(ValueNear(coarse.DenormalizeValue(F(pos), 0), fine.DenormalizeValue(F(pos), 0), 0.0));
   }
}

TEST(VexaNormalizers, RangeEndsMapOntoZeroAndOneAndBack)
{
   for (const SharedCase & c : SHARED_CASES)
   {
      SCOPED_TRACE(c.name);
      const tessel::ConstRef<IControlPointValueNormalizer> ref = c.getter();
      EXPECT_TRUE(ValueNear(ref->NormalizeValue(c.minRaw, 0), F(0.0f), 1e-6));
      EXPECT_TRUE(ValueNear(ref->NormalizeValue(c.maxRaw, 0), F(1.0f), 1e-6));
      EXPECT_TRUE(ValueNear(ref->DenormalizeValue(F(0.0f), 0), c.minRaw, c.rawTolerance));
      EXPECT_TRUE(ValueNear(ref->DenormalizeValue(F(1.0f), 0), c.maxRaw, c.rawTolerance));
   }
}

namespace {

// A raw value, the position it normalizes to, and how near denormalizing
// that position comes back to the raw value (negative: no round trip check).
struct ConversionCase
{
   const char * name;
   Getter getter;
   ControlPointValue raw;
   float position;
   double backTolerance;
};

const ConversionCase CONVERSION_CASES[] = {
   {"Decibels -60",         CoarseDecibels,                  F(-60.0f),           0.0817f, 2e-3},
   {"Decibels -40",         CoarseDecibels,                  F(-40.0f),           0.1917f, 2e-3},
   {"Decibels -20",         CoarseDecibels,                  F(-20.0f),           0.3872f, 2e-3},
   {"Decibels -10",         CoarseDecibels,                  F(-10.0f),           0.5363f, 2e-3},
   {"Decibels 0",           CoarseDecibels,                  F(0.0f),             0.7350f, 2e-3},
   {"Decibels +6",          FineDecibels,                    F(6.0f),             0.8848f, 2e-3},
   {"Meter -20",            GetMeterDecibelsNormalizer,      F(-20.0f),           0.5269f, 2e-3},
   {"Makeup 0",             CoarseMakeup,                    F(0.0f),             0.2233f, 2e-3},
   {"Makeup +20",           FineMakeup,                      F(20.0f),            0.4112f, 2e-3},
   {"PU2Encoder 0",         GetPU2EncoderDecibelsNormalizer, F(0.0f),             0.9f,    1e-4},
   {"EQFrequency 1000",     GetEQFrequencyNormalizer,        F(1000.0f),          0.5663f, 0.05},
   {"EQFrequency 2000",     GetEQFrequencyNormalizer,        F(2000.0f),          0.6667f, 0.05},
   {"LinearEQFrequency",    GetLinearEQFrequencyNormalizer,  F(2000.0f),          0.0991f, 2e-3},
   {"EQQ 1",                GetEQQNormalizer,                F(1.0f),             0.1308f, 1e-4},
   {"Pan 0",                GetPanNormalizer,                F(0.0f),             0.5f,    1e-6},
   {"Pan -0.5",             GetPanNormalizer,                F(-0.497512f),       0.25124f, 1e-5},
   {"Bool false",           GetBoolNormalizer,               B(false),            0.0f,    0.0},
   {"Bool true",            GetBoolNormalizer,               B(true),             1.0f,    0.0},
   {"Delay 680 ms",         CoarseDelay,                     I64(680000000),      0.5f,    128.0},
   {"DelayTrim 0",          FineDelayTrim,                   I64(0),              0.5f,    128.0},
   {"DynamicsHold 1 s",     GetDynamicsHoldTimeNormalizer,   I64(1000000000),     0.2f,    512.0},
   {"PageGroupOffset 256",  GetPageGroupOffsetNormalizer,    I32(256),            0.75f,   0.0},
   {"PageGroupOffset -1",   GetPageGroupOffsetNormalizer,    I32(-1),             511.0f / 1024.0f, 0.0},
   {"ChannelCount 7",       GetAurexReverbChannelCountNormalizer, I32(7),         0.5f,    0.0},
   {"ReverbTime 5.1 s",     GetAurexReverbTimeNormalizer,    I64(5100000000LL),   0.5f,    1024.0},
   {"Repetitions 499.5",    GetVoxfieldRepetitionsNormalizer, F(499.5f),          0.5f,    1e-3},
   {"Rotation 90",          GetRotationNormalizer,           F(90.0f),            0.625f,  1e-4},
   {"Percent 25",           GetPercentNormalizer,            F(25.0f),            0.25f,   1e-5},
   {"VoxfieldRate 50",      GetVoxfieldRateNormalizer,       F(50.0f),            0.75f,   1e-4},
   {"AurexDeltaMax 0.845",  GetAurexDeltaMaxNormalizer,      F(0.845f),           0.5f,    1e-6},
   // Outside the range: the linear and log curves clamp, the exponential does not.
   {"Decibels +20",         CoarseDecibels,                  F(20.0f),            1.0f,    -1.0},
   {"Percent 150",          GetPercentNormalizer,            F(150.0f),           1.0f,    -1.0},
   {"Delay -1 ms",          CoarseDelay,                     I64(-1000000),       0.0f,    -1.0},
   {"EQFrequency 40000",    GetEQFrequencyNormalizer,        F(40000.0f),         1.1003f, -1.0},
};

} // namespace

TEST(VexaNormalizers, ValuesMapOntoTheirCurvesAndBack)
{
   for (const ConversionCase & c : CONVERSION_CASES)
   {
      SCOPED_TRACE(c.name);
      const tessel::ConstRef<IControlPointValueNormalizer> ref = c.getter();
      const ControlPointValue pos = ref->NormalizeValue(c.raw, 0);
      EXPECT_TRUE(ValueNear(pos, F(c.position), 1e-4));
      if (c.backTolerance >= 0.0)
      {
         EXPECT_TRUE(ValueNear(ref->DenormalizeValue(pos, 0), c.raw, c.backTolerance));
      }
   }
}

TEST(VexaNormalizers, EQFrequencyPositionIsTheLogarithmToBaseOneThousand)
{
   const tessel::ConstRef<IControlPointValueNormalizer> eq = GetEQFrequencyNormalizer();
   for (float hz : {20.0f, 50.0f, 440.0f, 1000.0f, 2000.0f, 12000.0f, 20000.0f})
   {
      EXPECT_TRUE(ValueNear(eq->NormalizeValue(F(hz), 0), F(static_cast<float>(std::log(hz / 20.0) / std::log(1000.0))), 1e-5)) << hz;
   }
   EXPECT_TRUE(ValueNear(eq->NormalizeValue(F(2000.0f), 0), F(2.0f / 3.0f), 1e-5));
   EXPECT_TRUE(ValueNear(eq->DenormalizeValue(F(0.5f), 0), F(632.46f), 0.05));
}

TEST(VexaNormalizers, DecibelNormalizersRoundToThreeDecimalsButTheMeterDoesNot)
{
   const Getter rounded[] = {CoarseDecibels, FineDecibels, CoarseMakeup, FineMakeup, GetPU2EncoderDecibelsNormalizer};
   for (Getter g : rounded)
   {
      for (int i = 1; i < 100; i++)
      {
         const ControlPointValue v = g()->DenormalizeValue(F(i / 100.0f + 0.00123f), 0);
         ASSERT_EQ(v.GetValueType(), VALUE_TYPE_FLOAT);
         const double thousandths = v.GetValueFloat(0.0f) * 1000.0;
         EXPECT_NEAR(thousandths, std::round(thousandths), 0.01) << i;
      }
   }

   // The meter keeps every digit: some position must land off the 3-decimal grid.
   int offGrid = 0;
   for (int i = 1; i < 100; i++)
   {
      const double thousandths = GetMeterDecibelsNormalizer()->DenormalizeValue(F(i / 100.0f + 0.00123f), 0).GetValueFloat(0.0f) * 1000.0;
      if (std::fabs(thousandths - std::round(thousandths)) > 0.05) offGrid++;
   }
   EXPECT_GT(offGrid, 50);

   EXPECT_TRUE(ValueNear(CoarseDecibels()->DenormalizeValue(F(0.25f), 0), F(-32.748f), 1e-4));
   EXPECT_TRUE(ValueNear(CoarseDecibels()->DenormalizeValue(F(0.75f), 0), F(0.65f), 1e-6));
}

TEST(VexaNormalizers, RepetitionsRoundToTwoDecimals)
{
   const tessel::ConstRef<IControlPointValueNormalizer> reps = GetVoxfieldRepetitionsNormalizer();
   for (int i = 1; i < 100; i++)
   {
      const double hundredths = reps->DenormalizeValue(F(i / 100.0f + 0.000123f), 0).GetValueFloat(0.0f) * 100.0;
      EXPECT_NEAR(hundredths, std::round(hundredths), 0.01) << i;
   }
}

TEST(VexaNormalizers, PanSnapsRawValuesToItsTwoHundredAndOnePositions)
{
   const tessel::ConstRef<IControlPointValueNormalizer> pan = GetPanNormalizer();
   EXPECT_TRUE(ValueNear(AsFloat(pan).GetQuantumValueRaw(), F(PAN_STEP), 0.0));
   EXPECT_NEAR(PAN_STEP, 0.0099502485f, 1e-9);

   // 0.5 snaps to 50 steps, 0.497512, before it is normalized.
   EXPECT_TRUE(ValueNear(pan->NormalizeValue(F(0.5f), 0), F((50.0f * PAN_STEP + 1.0f) / 2.0f), 1e-6));
   EXPECT_TRUE(ValueNear(pan->NormalizeValue(F(0.5f), 0), F(0.74876f), 1e-5));
   EXPECT_TRUE(ValueNear(pan->DenormalizeValue(pan->NormalizeValue(F(0.5f), 0), 0), F(0.497512f), 1e-5));
   EXPECT_TRUE(ValueNear(pan->NormalizeValue(F(0.499f), 0), pan->NormalizeValue(F(0.5f), 0), 0.0));
}

TEST(VexaNormalizers, BoolNormalizerSplitsPositionsAtOneHalf)
{
   const tessel::ConstRef<IControlPointValueNormalizer> b = GetBoolNormalizer();
   EXPECT_TRUE(ValueNear(b->DenormalizeValue(F(0.5f), 0), B(false), 0.0));
   EXPECT_TRUE(ValueNear(b->DenormalizeValue(F(0.51f), 0), B(true), 0.0));
   EXPECT_TRUE(ValueNear(b->DenormalizeValue(F(0.0f), 0), B(false), 0.0));
   EXPECT_TRUE(ValueNear(b->DenormalizeValue(F(1.0f), 0), B(true), 0.0));
}

TEST(VexaNormalizers, NotNormalizerInvertsBoolsBothWays)
{
   const tessel::ConstRef<IControlPointValueNormalizer> n = GetNotNormalizer();
   EXPECT_EQ(n->GetTypeCode(), static_cast<tessel::uint32>(NORMALIZER_TYPE_MAP));
   EXPECT_EQ(n->GetValueCategory(), VALUE_CATEGORY_BOOLEAN);
   EXPECT_TRUE(ValueNear(n->NormalizeValue(B(true), 0), B(false), 0.0));
   EXPECT_TRUE(ValueNear(n->NormalizeValue(B(false), 0), B(true), 0.0));
   EXPECT_TRUE(ValueNear(n->DenormalizeValue(B(true), 0), B(false), 0.0));
   EXPECT_TRUE(ValueNear(n->DenormalizeValue(B(false), 0), B(true), 0.0));
   EXPECT_EQ(n->NormalizeValue(I32(1), 0).GetValueType(), VALUE_TYPE_UNSET);

   const MapControlPointValueNormalizer * map = dynamic_cast<const MapControlPointValueNormalizer *>(n.GetObjectPointer());
   ASSERT_TRUE(map != nullptr);
   EXPECT_TRUE(map->IsCaseSensitive());
}

TEST(VexaNormalizers, StepsFollowTheTable)
{
   const FloatControlPointValueNormalizer & er = AsFloat(GetAurexERDelayNormalizer());
   EXPECT_TRUE(ValueNear(er.GetAdjacentValueRaw(I64(682000000), true), I64(682656250), 0.0));
   EXPECT_TRUE(ValueNear(er.GetAdjacentValueRaw(I64(682656250 - 999999), true), I64(682656250), 0.0));
   EXPECT_TRUE(ValueNear(er.GetAdjacentValueRaw(I64(681000000), true), I64(682000000), 0.0));
   EXPECT_TRUE(ValueNear(er.GetAdjacentValueRaw(I64(500000), false), I64(0), 0.0));

   EXPECT_TRUE(ValueNear(AsFloat(FineDecibels()).GetAdjacentValueRaw(F(-3.0f), true), F(-2.9f), 1e-5));
   EXPECT_TRUE(ValueNear(AsFloat(FineDelay()).GetAdjacentValueRaw(I64(1000000), false), I64(900000), 0.0));
   EXPECT_TRUE(ValueNear(AsFloat(GetPageGroupOffsetNormalizer()).GetAdjacentValueRaw(I32(512), true), I32(512), 0.0));
   EXPECT_TRUE(ValueNear(AsFloat(GetEQQNormalizer()).GetStepValueRaw(), F(0.995f), 1e-6));
   EXPECT_TRUE(ValueNear(AsFloat(GetPercentNormalizer()).GetStepValueRaw(), F(1.0f), 0.0));
}

TEST(VexaNormalizers, SharedInstancesArchiveAndRebuildIdentically)
{
   for (const SharedCase & c : SHARED_CASES)
   {
      SCOPED_TRACE(c.name);
      const tessel::ConstRef<IControlPointValueNormalizer> ref = c.getter();
      const ControlPointValueNormalizerRef restored = ExpectArchiveRebuildsIdentically(*ref);
      ASSERT_TRUE(restored.GetObjectPointer() != nullptr);
      for (float pos : {0.0f, 0.1f, 0.5f, 0.77f, 1.0f})
      {
         const ControlPointValue raw = ref->DenormalizeValue(F(pos), 0);
         EXPECT_TRUE(ValueNear(restored->DenormalizeValue(F(pos), 0), raw, 0.0)) << pos;
         EXPECT_TRUE(ValueNear(restored->NormalizeValue(raw, 0), ref->NormalizeValue(raw, 0), 0.0)) << pos;
      }
   }

   const ControlPointValueNormalizerRef notRestored = ExpectArchiveRebuildsIdentically(*GetNotNormalizer());
   ASSERT_TRUE(notRestored.GetObjectPointer() != nullptr);
   EXPECT_TRUE(ValueNear(notRestored->NormalizeValue(B(true), 0), B(false), 0.0));
}

// ---- The coarse decibel step and its feature switch. The switch is read once
// per process, so each case runs in a fresh child process whose settings
// folder holds (or lacks) the switch file.

namespace {

// Runs in the child: points HOME at a new folder, with the switch file when
// (switchOn), and exits 0 when the coarse and fine steps are as expected.
void CheckDecibelStepsInFreshProcess(bool switchOn)
{
   char home[] = "/tmp/vexa_normtest_XXXXXX";
   if (mkdtemp(home) == nullptr) exit(2);
   const std::string settings = std::string(home) + "/Stagora_Settings";
   const std::string marker = settings + "/enable_fogbugz_10961";
   if (mkdir(settings.c_str(), 0700) != 0) exit(3);
   if (switchOn)
   {
      FILE * f = fopen(marker.c_str(), "w");
      if (f == nullptr) exit(4);
      fclose(f);
   }
   setenv("HOME", home, 1);

   const float coarse = AsFloat(GetDecibelsNormalizer(false)).GetStepValueRaw().GetValueFloat(-1.0f);
   const float fine   = AsFloat(GetDecibelsNormalizer(true)).GetStepValueRaw().GetValueFloat(-1.0f);

   if (switchOn) (void) unlink(marker.c_str());
   (void) rmdir(settings.c_str());
   (void) rmdir(home);
   exit(((coarse == (switchOn ? 0.1f : 1.0f)) && (fine == 0.1f)) ? 0 : 1);
}

} // namespace

TEST(VexaNormalizersDeathTest, CoarseDecibelStepIsOneDecibelWithTheSwitchOff)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(CheckDecibelStepsInFreshProcess(false), ::testing::ExitedWithCode(0), "");
}

TEST(VexaNormalizersDeathTest, CoarseDecibelStepIsATenthWithTheSwitchOn)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(CheckDecibelStepsInFreshProcess(true), ::testing::ExitedWithCode(0), "");
}

// ---- By value category

TEST(VexaNormalizers, EachListedCategoryGivesItsGettersObject)
{
   const struct {tessel::int32 category; Getter getter;} listed[] = {
      { 3, GetBoolNormalizer},              { 4, GetPanNormalizer},                { 5, GetDynamicsRatioNormalizer},
      { 6, GetEQQNormalizer},               { 7, GetEQFrequencyNormalizer},        { 8, GetVoxfieldRateNormalizer},
      { 9, GetRotationNormalizer},          {11, GetEQGainNormalizer},             {12, CoarseDecibels},
      {15, GetNormFloatNormalizer},         {18, GetPercentNormalizer},            {19, GetAurexReverbTimeNormalizer},
      {20, GetAurexDeltaMaxNormalizer},     {21, GetAurexShapeFactorNormalizer},   {22, GetAurexERDelayNormalizer},
      {24, CoarseDelay},                    {26, GetPreampGainNormalizer},         {27, GetOutputAnalogScaleNormalizer},
      {28, GetVoxfieldRepetitionsNormalizer}, {33, GetPanNormalizer},              {35, GetDynamicsTimeNormalizer},
      {43, CoarseMakeup},                   {44, GetDynamicsHoldTimeNormalizer},   {48, GetVoxfieldDistanceNormalizer},
      {49, GetVoxfieldScaleNormalizer},     {53, GetExpanderRatioNormalizer},      {57, GetADCVoltageNormalizer},
      {68, GetUDPOutputRateNormalizer},     {71, GetVoxfieldPositionDetailNormalizer},
   };

   const IControlPointValueNormalizer * expected[80] = {};
   for (const auto & l : listed) expected[l.category] = l.getter().GetObjectPointer();
   expected[17] = GetWaitFadeNormalizer(100, -1).GetObjectPointer();

   for (tessel::int32 c = -3; c < 80; c++)
   {
      const tessel::ConstRef<IControlPointValueNormalizer> ref = GetNormalizerForValueCategory(static_cast<ValueCategory>(c));
      EXPECT_EQ(ref.GetObjectPointer(), (c >= 0) ? expected[c] : nullptr) << "category " << c;
   }
   EXPECT_EQ(GetNormalizerForValueCategory(static_cast<ValueCategory>(1000)).GetObjectPointer(), nullptr);
}

TEST(VexaNormalizers, CategoriesWithTheirOwnGettersAreNotListed)
{
   // These tags belong to shared normalizers reachable only through their getters.
   EXPECT_EQ(GetAurexReverbChannelCountNormalizer()->GetValueCategory(), VALUE_CATEGORY_INTEGER);
   EXPECT_EQ(GetPageGroupOffsetNormalizer()->GetValueCategory(), VALUE_CATEGORY_SIGNED_MILLISECONDS);
   EXPECT_EQ(GetDelayTrimNormalizer(false)->GetValueCategory(), VALUE_CATEGORY_DELAY_TRIM);
   EXPECT_EQ(GetNormalizerForValueCategory(VALUE_CATEGORY_INTEGER).GetObjectPointer(), nullptr);
   EXPECT_EQ(GetNormalizerForValueCategory(VALUE_CATEGORY_SIGNED_MILLISECONDS).GetObjectPointer(), nullptr);
   EXPECT_EQ(GetNormalizerForValueCategory(VALUE_CATEGORY_DELAY_TRIM).GetObjectPointer(), nullptr);

   // The special normalizers carry no tag but are still the answer for their categories.
   for (ValueCategory c : {VALUE_CATEGORY_PREAMP_GAIN, VALUE_CATEGORY_OUTPUT_ANALOG_SCALE, VALUE_CATEGORY_UDP_OUTPUT_RATE, VALUE_CATEGORY_VOXFIELD_POSITION_DETAIL})
   {
      const tessel::ConstRef<IControlPointValueNormalizer> ref = GetNormalizerForValueCategory(c);
      ASSERT_TRUE(ref.GetObjectPointer() != nullptr) << c;
      EXPECT_EQ(ref->GetValueCategory(), -1);
      EXPECT_FALSE(ref.IsCounting());
   }
}

// ---- Cached parameterised normalizers

TEST(VexaNormalizers, WaitFadeNormalizersAreCachedByStepAndMaximumAsRequested)
{
   const tessel::ConstRef<IControlPointValueNormalizer> a = GetWaitFadeNormalizer(100, -1);
   ASSERT_TRUE(a.GetObjectPointer() != nullptr);
   EXPECT_TRUE(a.IsCounting());
   EXPECT_EQ(a.GetObjectPointer(), GetWaitFadeNormalizer(100, -1).GetObjectPointer());
   EXPECT_EQ(a.GetObjectPointer(), GetNormalizerForValueCategory(VALUE_CATEGORY_WAIT_FADE_TIME).GetObjectPointer());

   const FloatControlPointValueNormalizer & fa = AsFloat(a);
   EXPECT_EQ(fa.GetTypeCode(), LINEAR);
   EXPECT_EQ(fa.GetValueCategory(), VALUE_CATEGORY_WAIT_FADE_TIME);
   EXPECT_TRUE(ValueNear(fa.GetMinValueRaw(), I32(0), 0.0));
   EXPECT_TRUE(ValueNear(fa.GetMaxValueRaw(), I32(999990), 0.0));
   EXPECT_TRUE(ValueNear(fa.GetStepValueRaw(), I32(100), 0.0));
   EXPECT_TRUE(ValueNear(fa.DenormalizeValue(F(0.5f), 0), I32(499995), 0.0));
   EXPECT_EQ(fa.GetDecimalPlaces(), 20);
   EXPECT_EQ(fa.GetQuantumValueRaw().GetValueType(), VALUE_TYPE_UNSET);

   // Another negative maximum is another entry with equal settings.
   const tessel::ConstRef<IControlPointValueNormalizer> b = GetWaitFadeNormalizer(100, -5);
   ASSERT_TRUE(b.GetObjectPointer() != nullptr);
   EXPECT_NE(a.GetObjectPointer(), b.GetObjectPointer());
   EXPECT_EQ(a->CalculateChecksum(), b->CalculateChecksum());

   const tessel::ConstRef<IControlPointValueNormalizer> zero = GetWaitFadeNormalizer(100, 0);
   EXPECT_TRUE(ValueNear(AsFloat(zero).GetMinValueRaw(), I32(0), 0.0));
   EXPECT_TRUE(ValueNear(AsFloat(zero).GetMaxValueRaw(), I32(0), 0.0));

   const tessel::ConstRef<IControlPointValueNormalizer> s50 = GetWaitFadeNormalizer(50, 60000);
   const tessel::ConstRef<IControlPointValueNormalizer> s100 = GetWaitFadeNormalizer(100, 60000);
   EXPECT_NE(s50.GetObjectPointer(), s100.GetObjectPointer());
   EXPECT_TRUE(ValueNear(AsFloat(s50).GetStepValueRaw(), I32(50), 0.0));
   EXPECT_TRUE(ValueNear(AsFloat(s100).GetStepValueRaw(), I32(100), 0.0));
   EXPECT_TRUE(ValueNear(AsFloat(s50).GetMaxValueRaw(), AsFloat(s100).GetMaxValueRaw(), 0.0));
   EXPECT_TRUE(ValueNear(AsFloat(s50).GetMaxValueRaw(), I32(60000), 0.0));

   // The key keeps step and maximum apart: (step 60000, max 50) is not (50, 60000).
   EXPECT_NE(GetWaitFadeNormalizer(60000, 50).GetObjectPointer(), s50.GetObjectPointer());

   ExpectArchiveRebuildsIdentically(*s50);
}

TEST(VexaNormalizers, CachedGettersServeSeveralThreadsAtOnce)
{
   // The category getter reaches the wait/fade cache, and any thread may ask
   // it: concurrent first calls must not corrupt the cache.
   const unsigned NUM_THREADS = 8, NUM_KEYS = 300;
   std::vector<std::vector<const IControlPointValueNormalizer *> > seen(NUM_THREADS);
   std::vector<std::thread> threads;
   for (unsigned t = 0; t < NUM_THREADS; t++) threads.emplace_back([t, &seen]() {
      for (unsigned k = 0; k < NUM_KEYS; k++)
      {
         seen[t].push_back(GetWaitFadeNormalizer(1000 + k, -1).GetObjectPointer());
         ControlPointValue v;
         v.SetValueInt32(static_cast<tessel::int32>(k));
         (void) GetEqualityNormalizer(v);
      }
   });
   for (std::thread & th : threads) th.join();

   for (unsigned k = 0; k < NUM_KEYS; k++)
   {
      const IControlPointValueNormalizer * n = GetWaitFadeNormalizer(1000 + k, -1).GetObjectPointer();
      ASSERT_TRUE(n != nullptr);
      for (unsigned t = 0; t < NUM_THREADS; t++) EXPECT_EQ(n, seen[t][k]) << k;
   }
}

TEST(VexaNormalizers, DroppingACachedNormalizerKeepsTheCachedObject)
{
   const IControlPointValueNormalizer * first;
   {
      const tessel::ConstRef<IControlPointValueNormalizer> r = GetWaitFadeNormalizer(25, 1000);
      first = r.GetObjectPointer();
      const tessel::ConstRef<IControlPointValueNormalizer> e = GetEqualityNormalizer(F(-12.0f));
      EXPECT_TRUE(e.IsCounting());
   }
   const tessel::ConstRef<IControlPointValueNormalizer> again = GetWaitFadeNormalizer(25, 1000);
   EXPECT_EQ(again.GetObjectPointer(), first);
   EXPECT_TRUE(ValueNear(AsFloat(again).GetMaxValueRaw(), I32(1000), 0.0));
   EXPECT_TRUE(ValueNear(GetEqualityNormalizer(F(-12.0f))->NormalizeValue(F(-12.0f), 0), B(true), 0.0));
}

TEST(VexaNormalizers, EqualityNormalizersAreCachedByTypeAndPayloadOnly)
{
   const tessel::ConstRef<IControlPointValueNormalizer> zero = GetEqualityNormalizer(F(0.0f));
   const tessel::ConstRef<IControlPointValueNormalizer> minus90 = GetEqualityNormalizer(F(-90.0f));
   ASSERT_TRUE(zero.GetObjectPointer() != nullptr);
   ASSERT_TRUE(minus90.GetObjectPointer() != nullptr);
   EXPECT_NE(zero.GetObjectPointer(), minus90.GetObjectPointer());

   ControlPointValue withContext = F(0.0f);
   withContext.SetContextInfo(ValueContextInfo(123456, 2, 7));
   EXPECT_EQ(GetEqualityNormalizer(withContext).GetObjectPointer(), zero.GetObjectPointer());
   EXPECT_NE(GetEqualityNormalizer(I32(0)).GetObjectPointer(), zero.GetObjectPointer());

   EXPECT_EQ(zero->GetTypeCode(), static_cast<tessel::uint32>(NORMALIZER_TYPE_COMPARISON));
   EXPECT_EQ(zero->GetValueCategory(), -1);
   const ComparisonControlPointValueNormalizer * cmp = dynamic_cast<const ComparisonControlPointValueNormalizer *>(zero.GetObjectPointer());
   ASSERT_TRUE(cmp != nullptr);
   EXPECT_EQ(cmp->GetOperator(), 0);
   EXPECT_TRUE(ValueNear(cmp->GetCompareValue(), F(0.0f), 0.0));
}

TEST(VexaNormalizers, EqualityNormalizerLightsExactlyOnItsValue)
{
   const tessel::ConstRef<IControlPointValueNormalizer> eq = GetEqualityNormalizer(F(-90.0f));
   EXPECT_TRUE(ValueNear(eq->NormalizeValue(F(-90.0f), 0), B(true), 0.0));
   EXPECT_TRUE(ValueNear(eq->NormalizeValue(F(-89.9f), 0), B(false), 0.0));
   EXPECT_TRUE(ValueNear(eq->NormalizeValue(F(0.0f), 0), B(false), 0.0));
   EXPECT_TRUE(ValueNear(eq->NormalizeValue(I32(-90), 0), B(true), 0.0));  // converted to Float first

   // True gives the value back, without the context of the caller that
   // happened to create the cache entry.
   ControlPointValue withContext = F(3.25f);
   withContext.SetContextInfo(ValueContextInfo(99, 1, 1));
   const ControlPointValue back = GetEqualityNormalizer(withContext)->DenormalizeValue(B(true), 0);
   EXPECT_TRUE(ValueNear(back, F(3.25f), 0.0));
   EXPECT_FALSE(back.HasContext());
   EXPECT_EQ(eq->DenormalizeValue(B(false), 0).GetValueType(), VALUE_TYPE_UNSET);

   ExpectArchiveRebuildsIdentically(*eq);
}
