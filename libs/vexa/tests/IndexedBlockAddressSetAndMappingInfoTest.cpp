#include <gtest/gtest.h>

#include <string>

#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/IndexedBlockAddressSetAndMappingInfo.h"
#include "ControlPointSetTestUtils.h"
#include "TestControlPointVocabulary.h"
#include "VocabularyTestTranslator.h"
#include "LogCapture.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

class MappingInfoTest : public ::testing::Test
{
protected:
   VocabularyTestTranslator _words;
   DefaultTranslatorGuard _translator{&_words};
   TestControlPointVocabulary _vocabulary;
   VocabularyGuard _installed{&_vocabulary};
};

TEST_F(MappingInfoTest, ConstructionPadsToTheTokenCountOfTheKind)
{
   _vocabulary.SetNumTokens(T_INPUT, 4);
   const IndexedBlockAddressSetAndMappingInfo info(A(T_INPUT, T_LEVEL, 2), A(0, 0, 1), A(), 3);
   EXPECT_STREQ(info.IndexedBlockAddressSet::ToString(true, false).Cstr(), "Input Level 2 0");
   EXPECT_EQ(info.GetPageGroup(), 3);
   EXPECT_EQ(info.GetPageDeltaA(), A(0, 0, 1));
}

TEST_F(MappingInfoTest, AnnotatesIndexSlotsThatFollowPages)
{
   _vocabulary.SetNumTokens(T_INPUT, 4);   // Input Level <input> <band>
   struct Case {A deltaA, deltaB; int8 group; const char * text;};
   const Case cases[] = {
      {A(0, 0, 1),  A(),            0,  "Input 3+pg1a Level 1"},
      {A(0, 0, 2),  A(),            0,  "Input 3+pg1a*2 Level 1"},
      {A(),         A(0, 0, 0, 1),  4,  "Input 3 Level 1+pg5b"},
      {A(0, 0, -1), A(),            0,  "Input 3 Level 1"},
      {A(0, 0, 1),  A(0, 0, 3),     0,  "Input 3+pg1b*3 Level 1"},   // both dimensions: b shows
      {A(0, 0, 1),  A(),            -1, "Input 3 Level 1"},          // no page group
   };
   for (const Case & c : cases)
   {
      const IndexedBlockAddressSetAndMappingInfo info(A(T_INPUT, T_LEVEL, 2), c.deltaA, c.deltaB, c.group);
      EXPECT_STREQ(info.ToString().Cstr(), c.text);
   }
}

TEST_F(MappingInfoTest, ReadsPageAnnotationsIntoStoredOrder)
{
   IndexedBlockAddressSetAndMappingInfo info;
   ASSERT_TRUE(info.SetFromString("Input 1-8+pg3b*2", nullptr, false).IsOK());
   EXPECT_STREQ(info.IndexedBlockAddressSet::ToString(true, true).Cstr(), "Input 1-8");
   EXPECT_EQ(info.GetPageGroup(), 2);
   EXPECT_EQ(info.GetPageDeltaB(), A(0, 2));   // read as index token 0, moved past the one category slot
   EXPECT_EQ(info.GetPageDeltaA(), A());
   EXPECT_STREQ(info.ToString().Cstr(), "Input 1-8+pg3b*2");

   ASSERT_TRUE(info.SetFromString("Input 2+pg1a Level 5+pg1a*3", nullptr, true).IsOK());
   EXPECT_STREQ(info.IndexedBlockAddressSet::ToString(true, true).Cstr(), "Input Level 2 5");
   EXPECT_EQ(info.GetPageDeltaA(), A(0, 0, 1, 3));
   EXPECT_STREQ(info.ToString().Cstr(), "Input 2+pg1a Level 5+pg1a*3");
}

TEST_F(MappingInfoTest, IgnoresAnnotationsWithoutPageOrFactor)
{
   struct Case {const char * text; const char * pattern;};
   const Case cases[] = {
      {"Input 1-8+pg0a",   "Input 1-8"},
      {"Input 1-8+pg2a*0", "Input 1-8"},
      {"Input 1-8+",       "Input 1-8"},
      {"Input 1-8+pgb*",   "Input 1-8"},
      {"+Input 1",         "Unknown 1"},   // a '+' only at the start: read as a plain pattern
   };
   for (const Case & c : cases)
   {
      IndexedBlockAddressSetAndMappingInfo info;
      ASSERT_TRUE(info.SetFromString(c.text, nullptr, false).IsOK()) << c.text;
      EXPECT_STREQ(info.IndexedBlockAddressSet::ToString(true, true).Cstr(), c.pattern) << c.text;
      EXPECT_EQ(info.GetPageGroup(), -1) << c.text;
      EXPECT_EQ(info.GetPageDeltaA(), A()) << c.text;
      EXPECT_EQ(info.GetPageDeltaB(), A()) << c.text;
   }
}

TEST_F(MappingInfoTest, ClampsPageNumbersToTheLastGroup)
{
   IndexedBlockAddressSetAndMappingInfo info;
   ASSERT_TRUE(info.SetFromString("Input 1+pg999999999999a", nullptr, false).IsOK());
   EXPECT_EQ(info.GetPageGroup(), -1);  // an overlong number wraps modulo 2^32, here to a negative page: none
   ASSERT_TRUE(info.SetFromString("Input 1+pg500a", nullptr, false).IsOK());
   EXPECT_EQ(info.GetPageGroup(), 127);
}

TEST_F(MappingInfoTest, FillsWildcardsAndReportsWhenItCannot)
{
   const A key(T_INPUT);
   _vocabulary.AddPattern("Input Level *", {key});
   Config config;
   (void) config.GetSingleMappings().Put(key, IndexRangeSet(IndexRange(0, 3)));

   IndexedBlockAddressSetAndMappingInfo info;
   ASSERT_TRUE(info.SetFromString("Input * Level", &config, false).IsOK());
   EXPECT_STREQ(info.IndexedBlockAddressSet::ToString(true, true).Cstr(), "Input Level 1-4");
   ASSERT_TRUE(info.SetFromString("Input * Level", &config, true).IsOK());
   EXPECT_STREQ(info.IndexedBlockAddressSet::ToString(true, true).Cstr(), "Input Level 1");

   (void) config.GetSingleMappings().Put(key, IndexRangeSet(IndexRange(CPA_NONE_INDEX)));
   LogCapture log;
   EXPECT_TRUE(info.SetFromString("Input * Level", &config, false).IsError());
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_EQ(log._lines[0], "IndexedBlockAddressSetAndMappingInfo::SetFromString():  Unable to expand wildcards in string [Input Level *]");
}

} // namespace
