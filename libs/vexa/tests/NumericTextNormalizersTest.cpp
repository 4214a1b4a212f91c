#include <gtest/gtest.h>

#include <limits>

#include "tessel/message/Message.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/norm/NumericTextNormalizers.h"
#include "vexa/norm/VexaValueParseNormalizers.h"
#include "vexa/util/TimeCode.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

namespace {

const uint32 REL = NORMALIZER_FLAG_RELATIVE;

struct TextCase {uint32 flags; ControlPointValue raw; const char * expected;};
struct ParseCase {uint32 flags; const char * typed; ControlPointValue expected;};

void CheckText(const IControlPointValueNormalizer & n, std::initializer_list<TextCase> cases)
{
   for (const TextCase & c : cases) EXPECT_VALUE_EQ(n.NormalizeValue(c.raw, c.flags), S(c.expected)) << c.raw.ToString().Cstr() << " flags " << c.flags;
}

void CheckParse(const IControlPointValueNormalizer & n, std::initializer_list<ParseCase> cases)
{
   for (const ParseCase & c : cases) EXPECT_VALUE_EQ(n.DenormalizeValue(S(c.typed), c.flags), c.expected) << "'" << c.typed << "' flags " << c.flags;
}

ControlPointValue P(float x, float y) {ControlPointValue v; v.SetValuePoint(Point(x, y)); return v;}

std::vector<ControlPointValue> Enumerate(const IControlPointValueNormalizer & n, uint32 maxCount, status_t * retStatus = nullptr)
{
   Queue<ControlPointValue> q;
   const status_t s = n.EnumeratePossibleValues(maxCount, q);
   if (retStatus) *retStatus = s;
   std::vector<ControlPointValue> ret;
   for (uint32 i = 0; i < q.GetNumItems(); i++) ret.push_back(q[i]);
   return ret;
}

} // namespace

TEST(NumericTextNormalizersTest, DecibelsShowMinusInfinityAtTheBottomUnlessRelative)
{
   CheckText(DecibelStringNormalizer(), {
      {0, F(-90.0f), "-inf"}, {0, F(-120.0f), "-inf"}, {0, F(-89.96f), "-90.0dB"}, {0, F(3.0f), "+3.0dB"},
      {0, F(-6.5f), "-6.5dB"}, {0, F(0.0f), "+0.0dB"}, {REL, F(-95.0f), "-95.0dB"}, {REL, F(6.0f), "+6.0dB"},
      {0, I(5), ""},  // not a level: the format gives the empty text
   });
}

TEST(NumericTextNormalizersTest, TypedDecibelsTreatAnUnsignedNumberAsACut)
{
   CheckParse(DecibelStringNormalizer(), {
      {0, "6", F(-6.0f)}, {0, "+6", F(6.0f)}, {0, "-6", F(-6.0f)}, {0, " 6.5 ", F(-6.5f)},
      {0, "-inf", F(-90.0f)}, {0, "Min", F(-90.0f)}, {0, "INF", F(-90.0f)}, {0, "zero", F(0.0f)}, {0, "max", F(10.0f)},
      {0, "+20", F(10.0f)}, {0, "-120", F(-90.0f)}, {0, "0", F(0.0f)}, {0, "-3dB", F(-3.0f)},
      // Relative amounts are signed as typed, within the span around zero.
      {REL, "6", F(6.0f)}, {REL, "-6", F(-6.0f)}, {REL, "120", F(100.0f)}, {REL, "-120", F(-100.0f)},
      // Nothing that reads as a level is an error, not a level of 0 dB.
      {0, "", Unset()}, {0, "abc", Unset()}, {0, "+", Unset()}, {REL, "abc", Unset()},
   });
}

TEST(NumericTextNormalizersTest, DecibelLevelsRoundTripThroughTheirText)
{
   const DecibelStringNormalizer n;
   for (float db : {-90.0f, -89.9f, -60.0f, -0.1f, 0.0f, 0.1f, 6.0f, 10.0f})
   {
      const ControlPointValue text = n.NormalizeValue(F(db), 0);
      SCOPED_TRACE(text.GetValueString().Cstr());
      EXPECT_FLOAT_VALUE_NEAR(n.DenormalizeValue(text, 0), db, 1e-4f);
   }
}

TEST(NumericTextNormalizersTest, DecibelPresetsStopAtTheMaximumCount)
{
   const DecibelStringNormalizer n;
   status_t s;
   EXPECT_EQ(Enumerate(n, 3, &s), (std::vector<ControlPointValue>{F(0.0f), F(-5.0f), F(-10.0f)}));
   EXPECT_TRUE(s.IsOK());
   const std::vector<ControlPointValue> all = Enumerate(n, 20, &s);
   ASSERT_EQ(all.size(), 11u);
   EXPECT_EQ(all.back(), F(-90.0f));
   EXPECT_TRUE(Enumerate(n, 0, &s).empty());
   EXPECT_TRUE(s.IsOK());
}

TEST(NumericTextNormalizersTest, MakeupGainReadsCutsAndCapsAtFiftyDecibels)
{
   const MakeupGainDecibelStringNormalizer n;
   CheckParse(n, {
      {0, "6", F(-6.0f)}, {0, "+6", F(6.0f)}, {0, "+60", F(50.0f)}, {0, "-95", F(-90.0f)}, {0, "Inf", F(-90.0f)},
      {0, "0", F(0.0f)}, {REL, "inf", F(-90.0f)}, {REL, "6", F(6.0f)}, {REL, "150", F(150.0f)}, {REL, "-250", F(-200.0f)},
      {0, "", Unset()}, {0, "abc", Unset()},
   });
   CheckText(n, {{0, F(-90.0f), "-inf"}, {REL, F(-90.0f), "-inf"}, {0, F(12.0f), "+12.0dB"}, {0, F(-89.0f), "-89.0dB"}});
}

TEST(NumericTextNormalizersTest, RepetitionsShowAndAcceptInfinite)
{
   const RepetitionsDisplayNormalizer n;
   CheckText(n, {{0, F(-1.0f), "Infinite"}, {0, F(-0.5f), "Infinite"}, {0, F(2.0f), "2.00"}, {0, F(0.0f), "0.00"}, {0, I(3), ""}});
   CheckParse(n, {
      {0, "inf", F(-1.0f)}, {0, "Infinite", F(-1.0f)}, {0, "3", F(3.0f)}, {0, "2000", F(1000.0f)}, {0, "-7", F(-1.0f)},
      {REL, "2000", F(1001.0f)}, {0, "many", Unset()}, {0, "", Unset()},
   });

   String edit("12");
   EXPECT_TRUE(n.HandleTypedText(edit, "I").IsOK());
   EXPECT_EQ(edit, "Infinite");
   edit = "12";
   EXPECT_TRUE(n.HandleTypedText(edit, "3").IsError());
   EXPECT_EQ(edit, "12");

   EXPECT_EQ(Enumerate(n, 100).size(), 8u);
   EXPECT_EQ(Enumerate(n, 100).back(), F(-1.0f));
   EXPECT_EQ(Enumerate(n, 2), (std::vector<ControlPointValue>{F(1.0f), F(2.0f)}));
}

TEST(NumericTextNormalizersTest, DynamicsTimesShowMillisecondsRoundedToTheStep)
{
   const DynamicsTimeDisplayNormalizer n(100000, 200000);
   CheckText(n, {
      {0, L(12345678), "12.300ms"}, {0, L(149999), "0.100ms"}, {0, L(150000), "0.200ms"}, {0, L(0), "0.000ms"},
      {0, L(5000000000LL), "5000.000ms"}, {0, L(-5), ""}, {0, I(5), ""},
   });
}

// Rounding the largest stored times up to the step overflowed a signed
// 64-bit sum, which is undefined; the text must still come out (rounded down
// to the last whole step below the limit of the type).
TEST(NumericTextNormalizersTest, DynamicsTimeArithmeticStaysDefinedAtTheExtremes)
{
   const DynamicsTimeDisplayNormalizer n(100000, 0);
   const ControlPointValue text = n.NormalizeValue(L(std::numeric_limits<int64>::max()), 0);
   ASSERT_EQ(text.GetValueType(), VALUE_TYPE_STRING);
   EXPECT_TRUE(text.GetValueString().EndsWith("ms"));

   // A typed time beyond the 64-bit range made the conversion to an integer
   // undefined; it must simply clamp.
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("1e300"), 0), L(5000000000LL));
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("-1e300"), NORMALIZER_FLAG_RELATIVE), L(-5000000000LL));

   // A step of 0 divided by zero; it now means no rounding.
   const DynamicsTimeDisplayNormalizer unstepped(0, 0);
   EXPECT_VALUE_EQ(unstepped.NormalizeValue(L(1234567), 0), S("1.235ms"));
   EXPECT_VALUE_EQ(unstepped.DenormalizeValue(S("1.2345"), 0), L(1234500));
}

// The minimum comes from the archive, which may hold any number: the span of
// relative amounts (minimum - 5 s .. 5 s - minimum) overflowed for minimums
// near the ends of the 64-bit range. It must stay defined and clamp.
TEST(NumericTextNormalizersTest, DynamicsTimeFromAnArchiveWithAnExtremeMinimumStaysDefined)
{
   for (int64 minimum : {std::numeric_limits<int64>::min(), std::numeric_limits<int64>::max()})
   {
      DynamicsTimeDisplayNormalizer n;
      Message archive(NORMALIZER_TYPE_DYNAMICS_TIME_DISPLAY);
      ASSERT_TRUE(archive.AddInt64("mv", minimum).IsOK());
      ASSERT_TRUE(n.SetFromArchive(archive).IsOK());
      EXPECT_EQ(n.GetMinimum(), minimum);
      EXPECT_EQ(n.DenormalizeValue(S("5"), REL).GetValueType(), VALUE_TYPE_INT64) << minimum;
      EXPECT_EQ(n.DenormalizeValue(S("5"), 0).GetValueType(), VALUE_TYPE_INT64) << minimum;
   }
}

TEST(NumericTextNormalizersTest, TypedDynamicsTimesClampToTheMinimumOfTheirCategory)
{
   const DynamicsTimeDisplayNormalizer attack(100000, 200000), hold(100000, 0);
   CheckParse(attack, {
      {0, "12.3", L(12300000)}, {0, " 12.3ms", L(12300000)}, {0, "0.05", L(200000)}, {0, "6000", L(5000000000LL)},
      {0, "0.3", L(300000)}, {REL, "-6000", L(-4999800000LL)}, {REL, "-0.26", L(-200000)},
      {0, "abc", Unset()}, {0, "", Unset()}, {0, "inf", Unset()}, {0, "0x10", L(200000)},
   });
   CheckParse(hold, {{0, "0.05", L(100000)}, {0, "-1", L(0)}, {0, "1e3", L(1000000000)}});

   for (int64 ns : {int64(200000), int64(12300000), int64(5000000000LL)})
   {
      EXPECT_VALUE_EQ(attack.DenormalizeValue(attack.NormalizeValue(L(ns), 0), 0), L(ns));
   }
}

TEST(NumericTextNormalizersTest, DynamicsTimeTakesOneDecimalPoint)
{
   const DynamicsTimeDisplayNormalizer n;
   String edit("12");
   EXPECT_TRUE(n.HandleTypedText(edit, ".").IsOK());
   EXPECT_EQ(edit, "12.");
   EXPECT_TRUE(n.HandleTypedText(edit, ".").IsError());
   EXPECT_TRUE(n.HandleTypedText(edit, "5").IsError());
   EXPECT_EQ(edit, "12.");
}

TEST(NumericTextNormalizersTest, DynamicsTimeArchivesItsMinimumButNotItsStep)
{
   DynamicsTimeDisplayNormalizer attack(100000, 200000);
   attack.SetValueCategory(VALUE_CATEGORY_DYNAMICS_TIME);
   Message archive;
   ASSERT_TRUE(attack.SaveToArchive(archive).IsOK());
   int64 mv = 0;
   EXPECT_TRUE(archive.FindInt64("mv", 0, mv).IsOK());
   EXPECT_EQ(mv, 200000);
   const int64 minimum = 200000;
   EXPECT_EQ(attack.CalculateChecksum(), NORMALIZER_TYPE_DYNAMICS_TIME_DISPLAY + uint32(VALUE_CATEGORY_DYNAMICS_TIME) + CalculateHashCode(&minimum, sizeof(minimum), 0));

   const DynamicsTimeDisplayNormalizer hold(100000, 0);
   Message holdArchive;
   ASSERT_TRUE(hold.SaveToArchive(holdArchive).IsOK());
   EXPECT_TRUE(holdArchive.FindInt64("mv", 0, mv).IsError());

   // The factory makes an attack-time instance; the archive without "mv" still restores a minimum of 0.
   const ConstControlPointValueNormalizerRef copy = RebuildThroughFactory(hold);
   ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
   EXPECT_EQ(static_cast<const DynamicsTimeDisplayNormalizer *>(copy.GetObjectPointer())->GetMinimum(), 0);
   EXPECT_VALUE_EQ(copy->DenormalizeValue(S("0.05"), 0), L(100000));
}

TEST(NumericTextNormalizersTest, TrackNumbersWithSubNumbers)
{
   const TLRXTrackStringNormalizer n;
   CheckParse(n, {
      {0, "3", I(2)}, {0, "3.2", I(514)}, {0, "0.5", I(-1)}, {0, "70", I(63)}, {0, "3.99", I(16130)}, {0, "3.", I(2)},
      {0, "-4", I(-1)}, {0, " 12", I(11)}, {0, "abc", Unset()}, {0, "", Unset()},
   });
   CheckText(n, {{0, I(514), "3.2"}, {0, I(-1), "0"}, {0, I(2), "3"}, {0, I(0), "1"}, {0, F(2.0f), "0"}});
   for (int32 stored : {-1, 0, 63, 256, 16130}) EXPECT_VALUE_EQ(n.DenormalizeValue(n.NormalizeValue(I(stored), 0), 0), I(stored));
}

TEST(NumericTextNormalizersTest, PointsAndTheIndeterminatePoint)
{
   const PointStringNormalizer n;
   CheckParse(n, {
      {0, "1.5, 2", P(1.5f, 2.0f)}, {0, "7", P(7.0f, 0.0f)}, {0, "-1 -2.5", P(-1.0f, -2.5f)}, {0, "i", B(false)},
      {0, "indeterminate", B(false)}, {0, " ", Unset()}, {0, "", Unset()}, {0, "abc", Unset()}, {0, "1, y", Unset()},
      {0, "1e39, 0", Unset()},  // beyond a float
   });
   EXPECT_VALUE_EQ(n.NormalizeValue(P(0.5f, -2.0f), 0), S("0.5, -2"));
   EXPECT_VALUE_EQ(n.NormalizeValue(B(false), 0), S("indeterminate"));
   EXPECT_VALUE_EQ(n.NormalizeValue(B(true), 0), Unset());
   EXPECT_VALUE_EQ(n.NormalizeValue(I(1), 0), Unset());
   EXPECT_VALUE_EQ(n.DenormalizeValue(n.NormalizeValue(P(0.25f, -3.0f), 0), 0), P(0.25f, -3.0f));
}

TEST(NumericTextNormalizersTest, ArchivesRebuildIdentically)
{
   // The factory's hook for these classes lives with the value-parse table.
   ASSERT_TRUE(GetValueParseNormalizer(VALUE_CATEGORY_DECIBELS, SMPTE_FORMAT_30FPS).GetObjectPointer() != nullptr);

   DecibelStringNormalizer decibels;
   decibels.SetValueCategory(VALUE_CATEGORY_DECIBELS);
   MakeupGainDecibelStringNormalizer makeup;
   RepetitionsDisplayNormalizer repetitions;
   repetitions.SetValueCategory(VALUE_CATEGORY_REPETITIONS);
   DynamicsTimeDisplayNormalizer attack(100000, 200000);
   TLRXTrackStringNormalizer track;
   track.SetValueCategory(VALUE_CATEGORY_TAPELOFT_TRACK);
   PointStringNormalizer point;
   point.SetValueCategory(VALUE_CATEGORY_POINT);

   const IControlPointValueNormalizer * all[] = {&decibels, &makeup, &repetitions, &attack, &track, &point};
   for (const IControlPointValueNormalizer * n : all)
   {
      const ConstControlPointValueNormalizerRef copy = RebuildThroughFactory(*n);
      ASSERT_TRUE(copy.GetObjectPointer() != nullptr) << n->GetTypeCode();
      EXPECT_VALUE_EQ(copy->NormalizeValue(F(-6.0f), 0), n->NormalizeValue(F(-6.0f), 0));

      // A clone is an independent object of the same class and state.
      const ConstControlPointValueNormalizerRef clone(n->Clone());
      ASSERT_TRUE(clone.GetObjectPointer() != nullptr);
      EXPECT_EQ(DynamicTypeOf(*clone.GetObjectPointer()), typeid(*n));
      EXPECT_EQ(clone->CalculateChecksum(), n->CalculateChecksum());
   }
}
