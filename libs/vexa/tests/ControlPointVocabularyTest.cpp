#include <gtest/gtest.h>

#include "vexa/controlpoints/ControlPointVocabulary.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/KalvexUtilityFunctions.h"

#include "TestControlPointVocabulary.h"

using namespace tessel;
using namespace vexa;

namespace {

typedef ControlPointAddress A;

// With nothing installed, the address patterns see the parameter vocabulary.
TEST(ControlPointVocabulary, ParameterVocabularyIsInForceByDefault)
{
   EXPECT_EQ(GetControlPointVocabulary(), &GetDefaultControlPointVocabulary());
   EXPECT_EQ(&GetValidSubcuePatternTable(), &GetAllValidSubcuePatterns());

   for (const A & a : {A(CPT_INPUT, CPT_LEVEL, 3), A(CPT_BUS, CPT_EQ, CPT_FREQUENCY, 1, 2), A(CPT_SYSTEM, CPT_LEVEL), A(-5, 7)})
   {
      EXPECT_EQ(GetNumTokensForAddressKind(a), GetAddressInfo(a).GetNumTokens());
   }
   EXPECT_GT(GetNumTokensForAddressKind(A(CPT_INPUT, CPT_LEVEL, 3)), 0u);
}

// Tests install vocabularies of their own; removing one brings the
// parameter vocabulary back.
TEST(ControlPointVocabulary, InstalledVocabularyReplacesItUntilRemoved)
{
   vexa_test::TestControlPointVocabulary test;
   test.SetNumTokens(CPT_INPUT, 7);
   {
      vexa_test::VocabularyGuard guard(&test);
      EXPECT_EQ(GetControlPointVocabulary(), &test);
      EXPECT_EQ(GetNumTokensForAddressKind(A(CPT_INPUT, CPT_LEVEL, 3)), 7u);
      EXPECT_EQ(GetValidSubcuePatternTable().GetNumItems(), 0u);
   }
   EXPECT_EQ(GetControlPointVocabulary(), &GetDefaultControlPointVocabulary());

   SetControlPointVocabulary(&test);
   SetControlPointVocabulary(nullptr);
   EXPECT_EQ(GetControlPointVocabulary(), &GetDefaultControlPointVocabulary());
}

} // namespace
