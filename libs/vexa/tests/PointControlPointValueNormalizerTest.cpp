#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "vexa/norm/MultiStageControlPointValueNormalizer.h"
#include "vexa/norm/PointControlPointValueNormalizer.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

namespace {

ControlPointValue P(float x, float y) {ControlPointValue v; v.SetValuePoint(Point(x, y)); return v;}

// A linear axis from raw (lo) to raw (hi) over normalized 0..1.
ConstControlPointValueNormalizerRef Axis(float lo, float hi)
{
   return ConstControlPointValueNormalizerRef(new LinearFloatControlPointValueNormalizer(F(lo), F(hi)));
}

void ExpectPoint(const ControlPointValue & v, float x, float y)
{
   ASSERT_EQ(v.GetValueType(), VALUE_TYPE_POINT);
   EXPECT_FLOAT_EQ(v.GetValuePoint().x(), x);
   EXPECT_FLOAT_EQ(v.GetValuePoint().y(), y);
}

} // namespace

TEST(PointControlPointValueNormalizerTest, AxesConvertEachCoordinate)
{
   const PointControlPointValueNormalizer none;
   ExpectPoint(none.NormalizeValue(P(3.0f, -7.0f), 0), 0.0f, 0.0f);
   ExpectPoint(none.DenormalizeValue(F(0.5f), 0), 0.0f, 0.0f);

   const PointControlPointValueNormalizer n(Axis(0.0f, 10.0f), Axis(-1.0f, 1.0f));
   ExpectPoint(n.NormalizeValue(P(5.0f, 0.0f), 0), 0.5f, 0.5f);
   ExpectPoint(n.DenormalizeValue(P(0.2f, 1.0f), 0), 2.0f, 1.0f);
   ExpectPoint(n.DenormalizeValue(F(1.0f), 0), 10.0f, 1.0f);  // a float names a point on the curve
   EXPECT_EQ(n.DenormalizeValue(S("x"), 0).GetValueType(), VALUE_TYPE_UNSET);

   // An axis whose result is not a float reads as -1.
   const PointControlPointValueNormalizer odd(ConstControlPointValueNormalizerRef(new InverseControlPointValueNormalizer), ConstControlPointValueNormalizerRef());
   ExpectPoint(odd.NormalizeValue(P(1.0f, 1.0f), 0), -1.0f, 0.0f);
}

TEST(PointControlPointValueNormalizerTest, ProjectsOntoTheLineBetweenTheEnds)
{
   PointControlPointValueNormalizer n(Axis(0.0f, 1.0f), Axis(0.0f, 1.0f));  // ends (0,0) and (1,1)
   n.SetProjectOntoLine(true);
   struct Case {float x, y, expected;};
   const Case cases[] = {{1.0f, 0.0f, 0.5f}, {2.0f, 2.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, {0.25f, 0.25f, 0.25f}};
   for (const Case & c : cases)
   {
      const ControlPointValue v = n.NormalizeValue(P(c.x, c.y), 0);
      ASSERT_EQ(v.GetValueType(), VALUE_TYPE_FLOAT);
      EXPECT_FLOAT_EQ(v.GetValueFloat(-5.0f), c.expected) << c.x << "," << c.y;
   }

   // Coinciding ends leave no line to project onto: the start, never NaN.
   PointControlPointValueNormalizer flat;
   flat.SetProjectOntoLine(true);
   EXPECT_EQ(flat.NormalizeValue(P(3.0f, 4.0f), 0).GetValueFloat(-5.0f), 0.0f);
}

TEST(PointControlPointValueNormalizerTest, ArchiveRoundTrip)
{
   PointControlPointValueNormalizer n(Axis(0.0f, 10.0f), Axis(2.0f, 4.0f));
   n.SetProjectOntoLine(true);
   n.SetValueCategory(5);
   Message archive;
   ASSERT_TRUE(n.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, static_cast<uint32>(NORMALIZER_TYPE_POINT));

   const ConstControlPointValueNormalizerRef back = RebuildThroughFactory(n);
   ASSERT_TRUE(back.GetObjectPointer() != nullptr);
   const PointControlPointValueNormalizer * p = dynamic_cast<const PointControlPointValueNormalizer *>(back.GetObjectPointer());
   ASSERT_NE(p, nullptr);
   EXPECT_TRUE(p->GetProjectOntoLine());
   EXPECT_EQ(p->GetValueCategory(), 5);
   EXPECT_EQ(p->CalculateChecksum(), n.CalculateChecksum());
   ExpectPoint(p->DenormalizeValue(F(0.5f), 0), 5.0f, 3.0f);

   // The flag alone: both axes stay null and are not written back.
   Message flagOnly(NORMALIZER_TYPE_POINT);
   ASSERT_TRUE(flagOnly.AddBool("p_nf", true).IsOK());
   PointControlPointValueNormalizer restored(Axis(0.0f, 1.0f), Axis(0.0f, 1.0f));
   ASSERT_TRUE(restored.SetFromArchive(flagOnly).IsOK());
   EXPECT_TRUE(restored.GetProjectOntoLine());
   EXPECT_FALSE(restored.GetXNormalizer());
   EXPECT_FALSE(restored.GetYNormalizer());
   Message resaved;
   ASSERT_TRUE(restored.SaveToArchive(resaved).IsOK());
   EXPECT_EQ(resaved.GetNumValuesInName("p_xn"), 0u);
   EXPECT_EQ(resaved.GetNumValuesInName("p_yn"), 0u);

   Message wrongCode(NORMALIZER_TYPE_LINEAR_FLOAT);
   EXPECT_TRUE(restored.SetFromArchive(wrongCode).IsError());
}

TEST(PointControlPointValueNormalizerTest, ChecksumFollowsAxesAndFlag)
{
   const ConstControlPointValueNormalizerRef x = Axis(0.0f, 10.0f);
   PointControlPointValueNormalizer a(x, Axis(1.0f, 2.0f));
   const PointControlPointValueNormalizer b(x, Axis(1.0f, 2.0f));
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());
   a.SetProjectOntoLine(true);
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum() + 1u);

   const PointControlPointValueNormalizer none;
   EXPECT_EQ(none.CalculateChecksum(), static_cast<uint32>(NORMALIZER_TYPE_POINT) - 1u);  // "_dtk" -1 wraps

   PointControlPointValueNormalizer * copy = a.Clone();
   ASSERT_NE(copy, nullptr);
   EXPECT_EQ(copy->GetXNormalizer().GetObjectPointer(), x.GetObjectPointer());  // copies share the axes
   EXPECT_EQ(copy->CalculateChecksum(), a.CalculateChecksum());
   delete copy;
}
