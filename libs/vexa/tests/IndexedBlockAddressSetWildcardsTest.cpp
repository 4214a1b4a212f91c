#include <gtest/gtest.h>

#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "ControlPointSetTestUtils.h"
#include "TestControlPointVocabulary.h"
#include "VocabularyTestTranslator.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const A K_INPUT(T_INPUT);
const A K_OUTPUT(T_OUTPUT);
const A K_BUS(T_OUTPUT, T_BUS);
const A K_EQ(T_OUTPUT, T_EQ);

IndexRangeSet Ranges(const char * text)
{
   IndexRangeSet s;
   (void) s.FromString(text, true);
   return s;
}

IndexedBlockAddressSet Parse(const char * text)
{
   IndexedBlockAddressSet s;
   EXPECT_TRUE(s.FromString(text, true).IsOK()) << text;
   return s;
}

// Valid patterns (templates in stored order) and a configuration:
//   Input Level *        key Input: inputs 1-8
//   Output Bus * *       keys Output (outputs 1-4) and Output Bus (a double
//                        mapping: outputs 1-2 feed buses 1-6, outputs 3-4 buses 7-8)
//   Output Bus EQ * * *  the same plus Output EQ for the third wildcard
class WildcardTest : public ::testing::Test
{
protected:
   WildcardTest()
   {
      _vocabulary.AddPattern("Input Level *", {K_INPUT});
      _vocabulary.AddPattern("Output Bus * *", {K_OUTPUT, K_BUS});
      _vocabulary.AddPattern("Output Bus EQ * * *", {K_OUTPUT, K_BUS, K_EQ});

      (void) _config.GetSingleMappings().Put(K_INPUT, Ranges("1-8"));
      (void) _config.GetSingleMappings().Put(K_OUTPUT, Ranges("1-4"));
      _buses = DoubleMappingRef(new DoubleMapping);
      (void) _buses->GetEntries().Put(Ranges("1-2"), Ranges("1-6"));
      (void) _buses->GetEntries().Put(Ranges("3-4"), Ranges("7-8"));
      (void) _config.GetDoubleMappings().Put(K_BUS, _buses);
   }

   std::string Expand(const IndexedBlockAddressSet & pattern)
   {
      const ControlPointAddressSetRef r = pattern.ExpandWildcards(_config);
      if (r.GetObjectPointer() == nullptr) return "null";
      if (const IndexedBlockAddressSet * p = dynamic_cast<const IndexedBlockAddressSet *>(r.GetObjectPointer())) return p->ToString(true, true).Cstr();
      std::string ret = "union:";
      const MultiAddressSet * m = dynamic_cast<const MultiAddressSet *>(r.GetObjectPointer());
      for (uint32 i = 0; (m) && (i < m->GetSubsets().GetNumItems()); i++) ret += " [" + std::string(static_cast<const IndexedBlockAddressSet *>(m->GetSubsets()[i].GetObjectPointer())->ToString(true, true).Cstr()) + "]";
      return ret;
   }

   VocabularyTestTranslator _words;
   DefaultTranslatorGuard _translator{&_words};
   TestControlPointVocabulary _vocabulary;
   VocabularyGuard _installed{&_vocabulary};
   Config _config;
   DoubleMappingRef _buses;
};

TEST_F(WildcardTest, BuildsTemplates)
{
   struct Case {const char * pattern; const char * tmpl; uint32 removed;};
   const Case cases[] = {
      {"Input Level 1-8",            "Input Level *",        0},
      {"Level,Input Output 3 *",     "Input Output * *",     0},   // several words: the lowest
      {"Minimum,Maximum Input 1",    "Input *",              1},   // a leading prefix slot goes
      {"System Input 1",             "System Input *",       0},   // above -32760: not a prefix slot
      {"",                           "",                     0},
   };
   for (const Case & c : cases)
   {
      IndexedBlockAddressSet tmpl;
      uint32 removed = 9;
      Parse(c.pattern).GetWildcardTemplate(tmpl, removed);
      EXPECT_STREQ(tmpl.ToString(true, true).Cstr(), c.tmpl) << c.pattern;
      EXPECT_EQ(removed, c.removed) << c.pattern;
   }
}

TEST_F(WildcardTest, NamesWildcardsByTheirKeys)
{
   const IndexedBlockAddressSet p = Parse("Output Bus 1 *");
   const Queue<ControlPointAddress> * keys = p.GetSubstitutionKeys();
   ASSERT_NE(keys, nullptr);
   ASSERT_EQ(keys->GetNumItems(), 2u);
   EXPECT_EQ(p.GetIndexForKey(K_OUTPUT), 2);
   EXPECT_EQ(p.GetIndexForKey(K_BUS), 3);
   EXPECT_EQ(p.GetIndexForKey(K_EQ), -1);

   // A removed prefix slot still counts in every position.
   const IndexedBlockAddressSet prefixed = Parse("Maximum Input Level 3");
   EXPECT_EQ(prefixed.GetIndexForKey(K_INPUT), 3);
   Hashtable<uint32, ControlPointAddress> table;
   int32 primary = 5, secondary = 5;
   ASSERT_TRUE(prefixed.GetWildcardKeys(_config, table, &primary, &secondary).IsOK());
   ASSERT_EQ(table.GetNumItems(), 1u);
   EXPECT_EQ(*table.Get(3), K_INPUT);
   EXPECT_EQ(primary, -1);
   EXPECT_EQ(secondary, -1);

   ASSERT_TRUE(Parse("Output Bus * *").GetWildcardKeys(_config, table, &primary, &secondary).IsOK());
   EXPECT_EQ(primary, 2);
   EXPECT_EQ(secondary, 3);
}

TEST_F(WildcardTest, LeavesInvalidPatternsAlone)
{
   const IndexedBlockAddressSet p = Parse("Bus Level *");
   EXPECT_EQ(p.GetSubstitutionKeys(), nullptr);
   EXPECT_FALSE(p.AreWildcardsExpandable(&_config));
   EXPECT_FALSE(p.AreWildcardsExpandable(nullptr));
   Hashtable<uint32, ControlPointAddress> table;
   int32 primary = 7;
   EXPECT_TRUE(p.GetWildcardKeys(_config, table, &primary, nullptr).IsError());
   EXPECT_EQ(primary, 7);
   EXPECT_EQ(Expand(p), "Bus Level *");
   EXPECT_EQ(p.GetIndexForKey(K_INPUT), -1);
}

TEST_F(WildcardTest, ExpandsSingleMappings)
{
   EXPECT_TRUE(Parse("Input Level *").AreWildcardsExpandable(&_config));
   EXPECT_EQ(Expand(Parse("Input Level *")), "Input Level 1-8");
   EXPECT_EQ(Expand(Parse("Input Level 3")), "Input Level 3");   // no wildcard: an equal copy

   const ControlPointAddressSetRef copy = Parse("Input Level 3").ExpandWildcards(_config);
   ASSERT_TRUE(copy);
   EXPECT_EQ(copy->TypeCode(), INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);

   // A mapping to the None index means the pattern cannot be filled.
   (void) _config.GetSingleMappings().Put(K_INPUT, Ranges("None"));
   EXPECT_EQ(Expand(Parse("Input Level *")), "null");

   (void) _config.GetSingleMappings().Remove(K_INPUT);
   EXPECT_FALSE(Parse("Input Level *").AreWildcardsExpandable(&_config));
   EXPECT_EQ(Expand(Parse("Input Level *")), "Input Level *");
}

TEST_F(WildcardTest, ExpandsDoubleMappingsIntoOnePatternPerEntry)
{
   EXPECT_TRUE(Parse("Output Bus * *").AreWildcardsExpandable(&_config));
   EXPECT_EQ(Expand(Parse("Output Bus * *")), "union: [Output Bus 1-2 1-6] [Output Bus 3-4 7-8]");

   // A fixed primary narrows the entries; an entry it does not meet adds nothing.
   EXPECT_EQ(Expand(Parse("Output Bus 1 *")), "Output Bus 1 1-6");
   EXPECT_EQ(Expand(Parse("Output Bus 2-3 *")), "union: [Output Bus 2 1-6] [Output Bus 3 7-8]");

   // A fixed secondary: the open primary takes every primary of the mapping.
   EXPECT_EQ(Expand(Parse("Output Bus * 3")), "Output Bus 1-4 3");

   const IndexedBlockAddressSetRef first = Parse("Output Bus * *").ExpandWildcardsAsIndexedBlockAddressSet(_config);
   ASSERT_TRUE(first);
   EXPECT_STREQ(first->ToString(true, true).Cstr(), "Output Bus 1-2 1-6");
}

TEST_F(WildcardTest, ExpandsPatternsWithALeadingPrefixSlotAtTheirOwnPositions)
{
   // The template leaves the prefix word out; the wildcards it names are
   // filled one slot further on, in the pattern itself.
   EXPECT_TRUE(Parse("Maximum Input Level *").AreWildcardsExpandable(&_config));
   EXPECT_EQ(Expand(Parse("Maximum Input Level *")), "Maximum Input Level 1-8");
   EXPECT_EQ(Expand(Parse("Maximum Output Bus * *")), "union: [Maximum Output Bus 1-2 1-6] [Maximum Output Bus 3-4 7-8]");
   EXPECT_EQ(Expand(Parse("Maximum Output Bus 2-3 *")), "union: [Maximum Output Bus 2 1-6] [Maximum Output Bus 3 7-8]");
   EXPECT_EQ(Expand(Parse("Maximum Output Bus * 3")), "Maximum Output Bus 1-4 3");

   (void) _config.GetSingleMappings().Put(K_EQ, Ranges("1-4"));
   EXPECT_EQ(Expand(Parse("Maximum Output Bus EQ * * *")), "union: [Maximum Output Bus EQ 1-2 1-6 1-4] [Maximum Output Bus EQ 3-4 7-8 1-4]");
}

TEST_F(WildcardTest, FillsATertiaryWildcardFromItsOwnMapping)
{
   (void) _config.GetSingleMappings().Put(K_EQ, Ranges("1-4"));
   EXPECT_EQ(Expand(Parse("Output Bus EQ * * *")), "union: [Output Bus EQ 1-2 1-6 1-4] [Output Bus EQ 3-4 7-8 1-4]");

   (void) _config.GetSingleMappings().Remove(K_EQ);
   DoubleMappingRef bands(new DoubleMapping);
   (void) bands->GetEntries().Put(Ranges("1"), Ranges("1-2"));
   (void) bands->GetEntries().Put(Ranges("2"), Ranges("5"));
   (void) _config.GetDoubleMappings().Put(K_EQ, bands);
   EXPECT_EQ(Expand(Parse("Output Bus EQ 1 * *")), "union: [Output Bus EQ 1 1-6 1-2] [Output Bus EQ 1 1-6 5]");
}

} // namespace
