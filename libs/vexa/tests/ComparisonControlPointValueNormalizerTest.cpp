#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/norm/ComparisonControlPointValueNormalizer.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

namespace {

ComparisonControlPointValueNormalizer MakeComparison(int32 op)
{
   ComparisonControlPointValueNormalizer n(I(5));
   n.SetOperator(op);
   n.SetTrueNormalizedValue(B(true));
   n.SetFalseNormalizedValue(B(false));
   n.SetTrueRawValue(I(1));
   n.SetFalseRawValue(I(0));
   return n;
}

} // namespace

TEST(ComparisonControlPointValueNormalizerTest, OperatorsAgainstFive)
{
   struct Case {int32 op; int32 raw; bool holds;};
   const Case cases[] = {
      {COMPARISON_OP_EQUAL, 5, true},            {COMPARISON_OP_EQUAL, 4, false},
      {COMPARISON_OP_LESS, 4, true},             {COMPARISON_OP_LESS, 5, false},            {COMPARISON_OP_LESS, 6, false},
      {COMPARISON_OP_LESS_OR_EQUAL, 5, true},    {COMPARISON_OP_LESS_OR_EQUAL, 6, false},
      {COMPARISON_OP_GREATER, 6, true},          {COMPARISON_OP_GREATER, 5, false},
      {COMPARISON_OP_GREATER_OR_EQUAL, 5, true}, {COMPARISON_OP_GREATER_OR_EQUAL, 4, false},
      {COMPARISON_OP_NOT_EQUAL, 5, false},       {COMPARISON_OP_NOT_EQUAL, 4, true},
      {9, 5, false},                             {9, 4, false},                             {-1, 6, false},
   };
   for (const Case & c : cases)
   {
      const ComparisonControlPointValueNormalizer n = MakeComparison(c.op);
      EXPECT_VALUE_EQ(n.NormalizeValue(I(c.raw), 0), B(c.holds)) << "op " << c.op << " raw " << c.raw;
   }
}

TEST(ComparisonControlPointValueNormalizerTest, OtherTypesAreConvertedToTheCompareType)
{
   const ComparisonControlPointValueNormalizer n = MakeComparison(COMPARISON_OP_LESS);
   EXPECT_VALUE_EQ(n.NormalizeValue(F(4.0f), 0), B(true));
   EXPECT_VALUE_EQ(n.NormalizeValue(F(6.0f), 0), B(false));
   EXPECT_VALUE_EQ(n.NormalizeValue(S("4"), 0), B(true));
}

TEST(ComparisonControlPointValueNormalizerTest, DenormalizingOnlyTheFalseValueGivesTheFalseRaw)
{
   const ComparisonControlPointValueNormalizer n = MakeComparison(COMPARISON_OP_EQUAL);
   EXPECT_VALUE_EQ(n.DenormalizeValue(B(false), 0), I(0));
   EXPECT_VALUE_EQ(n.DenormalizeValue(B(true), 0), I(1));
   EXPECT_VALUE_EQ(n.DenormalizeValue(I(0), 0), I(1));       // another type
   EXPECT_VALUE_EQ(n.DenormalizeValue(Unset(), 0), I(1));
}

TEST(ComparisonControlPointValueNormalizerTest, ArchivesRebuildIdentically)
{
   for (int32 op : {static_cast<int32>(COMPARISON_OP_EQUAL), static_cast<int32>(COMPARISON_OP_GREATER), 9})
   {
      ComparisonControlPointValueNormalizer n = MakeComparison(op);
      n.SetValueCategory(VALUE_CATEGORY_INTEGER);
      Message msg;
      ASSERT_TRUE(n.SaveToArchive(msg).IsOK());
      EXPECT_EQ(msg.GetInfo("cc_op").IsOK(), op != COMPARISON_OP_EQUAL);

      ConstControlPointValueNormalizerRef copy = RebuildThroughFactory(n);
      ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
      for (int32 raw : {4, 5, 6}) EXPECT_VALUE_EQ(copy->NormalizeValue(I(raw), 0), n.NormalizeValue(I(raw), 0));
   }

   // A list of two values sets the compare value and the true raw value.
   Message two(NORMALIZER_TYPE_COMPARISON);
   Queue<ControlPointValue> items;
   (void) items.AddTail(I(5));
   (void) items.AddTail(I(1));
   ASSERT_TRUE(AddNormalizerValuesField(two, "cc_v", items).IsOK());
   ComparisonControlPointValueNormalizer back = MakeComparison(COMPARISON_OP_LESS);
   ASSERT_TRUE(back.SetFromArchive(two).IsOK());
   EXPECT_VALUE_EQ(back.GetCompareValue(), I(5));
   EXPECT_VALUE_EQ(back.GetTrueRawValue(), I(1));
   EXPECT_VALUE_EQ(back.GetFalseRawValue(), Unset());
   EXPECT_VALUE_EQ(back.GetTrueNormalizedValue(), Unset());
   EXPECT_VALUE_EQ(back.GetFalseNormalizedValue(), Unset());
   EXPECT_EQ(back.GetOperator(), COMPARISON_OP_EQUAL);
}

TEST(ComparisonControlPointValueNormalizerTest, ChecksumAddsTheOperator)
{
   EXPECT_EQ(MakeComparison(3).CalculateChecksum(), MakeComparison(0).CalculateChecksum() + 3u);
}

TEST(ComparisonControlPointValueNormalizerTest, EqualityNormalizer)
{
   EqualityControlPointValueNormalizer n(S("Solo"));
   EXPECT_VALUE_EQ(n.NormalizeValue(S("Solo"), 0), B(true));
   EXPECT_VALUE_EQ(n.NormalizeValue(S("solo"), 0), B(false));
   EXPECT_VALUE_EQ(n.NormalizeValue(I(1), 0), B(false));
   EXPECT_VALUE_EQ(n.DenormalizeValue(B(true), 0), S("Solo"));
   EXPECT_VALUE_EQ(n.DenormalizeValue(B(false), 0), Unset());
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("true"), 0), Unset());

   ConstControlPointValueNormalizerRef copy = RebuildThroughFactory(n);
   ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
   EXPECT_VALUE_EQ(copy->DenormalizeValue(B(true), 0), S("Solo"));
}

TEST(ComparisonControlPointValueNormalizerTest, EqualityArchiveHoldsTheReferenceAsOneFlattenedValue)
{
   // The reference value used to travel as a one-entry value list; its
   // archive field holds the value itself in flattened form ('cpvv'), which
   // is what other readers of these archives expect.
   const uint32 flattenedValueTypeCode = 0x63707676;  // 'cpvv'
   EqualityControlPointValueNormalizer n(I(3));
   Message archive;
   ASSERT_TRUE(n.SaveToArchive(archive).IsOK());

   const void * data = nullptr;
   uint32 numBytes = 0;
   ASSERT_TRUE(archive.FindData("eq_v", flattenedValueTypeCode, 0, &data, &numBytes).IsOK());
   ControlPointValue stored;
   ASSERT_TRUE(stored.Unflatten(static_cast<const uint8 *>(data), numBytes).IsOK());
   EXPECT_VALUE_EQ(stored, I(3));

   // A missing, wrongly typed or damaged field leaves the reference unset and
   // is no failure.
   const uint8 garbage[] = {0xFF, 0xFF, 0xFF};
   Message missing(NORMALIZER_TYPE_EQUALITY), wrongType(NORMALIZER_TYPE_EQUALITY), damaged(NORMALIZER_TYPE_EQUALITY);
   ASSERT_TRUE(wrongType.AddInt32("eq_v", 3).IsOK());
   ASSERT_TRUE(damaged.AddData("eq_v", flattenedValueTypeCode, garbage, sizeof(garbage)).IsOK());
   for (const Message * m : {&missing, &wrongType, &damaged})
   {
      EqualityControlPointValueNormalizer restored(I(7));
      EXPECT_TRUE(restored.SetFromArchive(*m).IsOK());
      EXPECT_VALUE_EQ(restored.DenormalizeValue(B(true), 0), Unset());
   }
}
