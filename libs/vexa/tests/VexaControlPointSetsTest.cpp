// Channel sets and parameter sets.

#include <gtest/gtest.h>

#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/DoubleMapping.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/db/VexaChannelSet.h"
#include "vexa/db/VexaParameterSet.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"
#include "vexa/tests/DBObjectTestSupport.h"
#include "TestControlPointVocabulary.h"
#include "VocabularyTestTranslator.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

IndexedBlockAddressSet Pattern(std::initializer_list<std::pair<int16, int16>> slots)
{
   IndexedBlockAddressSet s;
   for (const auto & r : slots)
   {
      IndexRangeSet * slot = s.GetSlots().AddTail();
      if (r.first != 0 || r.second != 0) (void) slot->AddRange(IndexRange(r.first, r.second));   // {0,0}: a wildcard
   }
   return s;
}

TEST(VexaChannelSet, DefaultArchiveWritesAllThreeFields)
{
   VexaChannelSet c;
   MessageRef msg = GetDBObjectArchive(c);
   bool b = false;
   ASSERT_TRUE(msg->FindBool("cs_allow", 0, b).IsOK());
   EXPECT_TRUE(b);
   ASSERT_TRUE(msg->FindBool("cs_ranges", 0, b).IsOK());
   EXPECT_TRUE(b);
   MessageRef cat;
   ASSERT_TRUE(msg->FindMessage("cs_cat", 0, cat).IsOK());
   ListAddressSet list;
   ASSERT_TRUE(list.SetFromArchive(*cat).IsOK());
   ASSERT_EQ(list.GetSize(), 1u);
   EXPECT_EQ(list.GetFirstAddress(), ControlPointAddress(-1));
}

// A missing or empty category list gives the no-category address, even
// when the record had a category before.
TEST(VexaChannelSet, MissingCategoryRestoresAsNoCategory)
{
   VexaChannelSet c;
   c.SetCategory(ControlPointAddress(CPT_INPUT));
   (void) c.GetAllowedRanges().AddRange(IndexRange(0, 7));

   Message noCat;
   ASSERT_TRUE(c.SetFromArchive(noCat).IsOK());
   EXPECT_EQ(c.GetCategory(), ControlPointAddress(-1));
   EXPECT_TRUE(c.GetAllowedRanges().IsEmpty());

   c.SetCategory(ControlPointAddress(CPT_INPUT));
   Message emptyList;
   MessageRef list = GetMessageFromPool();
   ASSERT_TRUE(ListAddressSet().SaveToArchive(*list).IsOK());
   ASSERT_TRUE(emptyList.AddMessage("cs_cat", list).IsOK());
   ASSERT_TRUE(c.SetFromArchive(emptyList).IsOK());
   EXPECT_EQ(c.GetCategory(), ControlPointAddress(-1));
}

TEST(VexaChannelSet, ChecksumAndEqualityCoverTheRanges)
{
   VexaChannelSet a, b;
   (void) b.GetDefaultRanges().AddRange(IndexRange(1, 2));
   EXPECT_FALSE(a.IsEqualTo(b));
   EXPECT_EQ(b.CalculateChecksum() - a.CalculateChecksum(), 0x00020001u);
   b.GetDefaultRanges().Clear();
   b.SetCategory(ControlPointAddress(CPT_INPUT));
   EXPECT_FALSE(a.IsEqualTo(b));
}

// The second entry's pattern carries a foreign type code: that entry is
// dropped, the others keep their order.
TEST(VexaParameterSet, EntryWithAnUnreadablePatternIsDropped)
{
   VexaParameterSet p;
   for (int16 i = 1; i <= 3; i++)
   {
      IndexedBlockAddressSetAndValue * e = p.GetEntries().AddTail();
      e->GetSet() = Pattern({{CPT_INPUT, CPT_INPUT}, {CPT_LEVEL, CPT_LEVEL}, {i, i}});
   }
   MessageRef msg = GetDBObjectArchive(p);
   MessageRef second;
   ASSERT_TRUE(msg->FindMessage("ps_sets", 1, second).IsOK());
   second->what = 0x12345678;

   VexaParameterSet back;
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   ASSERT_EQ(back.GetEntries().GetNumItems(), 2u);
   EXPECT_EQ(back.GetEntries()[0].GetSet(), p.GetEntries()[0].GetSet());
   EXPECT_EQ(back.GetEntries()[1].GetSet(), p.GetEntries()[2].GetSet());
}

TEST(VexaParameterSet, MistypedValueRestoresUnsetWithTheSetIntact)
{
   VexaParameterSet p;
   IndexedBlockAddressSetAndValue * e = p.GetEntries().AddTail();
   e->GetSet() = Pattern({{CPT_INPUT, CPT_INPUT}, {CPT_LEVEL, CPT_LEVEL}, {0, 3}});
   ControlPointValue v;
   v.SetValueFloat(-6.0f);
   e->SetValue(v);
   MessageRef msg = GetDBObjectArchive(p);
   MessageRef entry;
   ASSERT_TRUE(msg->FindMessage("ps_sets", 0, entry).IsOK());
   EXPECT_EQ(entry->GetNumValuesInName("exval", CONTROL_POINT_VALUE_TYPE_CODE), 1u);
   ASSERT_TRUE(entry->RemoveName("exval").IsOK());
   ASSERT_TRUE(entry->AddInt32("exval", 5).IsOK());

   VexaParameterSet back;
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   ASSERT_EQ(back.GetEntries().GetNumItems(), 1u);
   EXPECT_EQ(back.GetEntries()[0].GetValue().GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(back.GetEntries()[0].GetSet(), e->GetSet());
}

TEST(VexaParameterSet, OrderOfEntriesMatters)
{
   VexaParameterSet a, b;
   const IndexedBlockAddressSet x = Pattern({{CPT_INPUT, CPT_INPUT}, {1, 1}});
   const IndexedBlockAddressSet y = Pattern({{CPT_INPUT, CPT_INPUT}, {2, 2}});
   a.GetEntries().AddTail()->GetSet() = x;
   a.GetEntries().AddTail()->GetSet() = y;
   b.GetEntries().AddTail()->GetSet() = y;
   b.GetEntries().AddTail()->GetSet() = x;
   EXPECT_FALSE(a.IsEqualTo(b));
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());
}

class ParameterSetText : public ::testing::Test
{
protected:
   VocabularyTestTranslator _words;
   DefaultTranslatorGuard _translator{&_words};
};

TEST_F(ParameterSetText, ContentsTextParsesBracketedItems)
{
   VexaParameterSet p;
   EXPECT_EQ(p.SaveContentsToString(), "");
   EXPECT_EQ(p.ToReportString(), VexaParameterSet().ToReportString());

   const struct {const char * text; uint32 count;} table[] = {
      {"(Input 1-8) (Output 2)", 2},
      {"(Input 1-8)(Output 2)", 2},
      {"( ) () (Input 3)", 1},
      {"Input 1", 1},
      {"", 0},
   };
   for (const auto & t : table)
   {
      p.SetContentsFromString(t.text);
      EXPECT_EQ(p.GetEntries().GetNumItems(), t.count) << t.text;
   }

   p.SetContentsFromString("(Input 1-8) (Output 2)");
   EXPECT_EQ(p.SaveContentsToString(), "(Input 1-8) (Output 2)");
   EXPECT_TRUE(p.ToReportString().EndsWith("\nSet:\tInput 1-8 \nSet:\tOutput 2")) << p.ToReportString().Cstr();
   EXPECT_TRUE(p.ToString().EndsWith(" contents=[(Input 1-8) (Output 2)]"));
   for (uint32 i = 0; i < p.GetEntries().GetNumItems(); i++)
   {
      EXPECT_EQ(p.GetEntries()[i].GetValue().GetValueType(), VALUE_TYPE_UNSET);
      EXPECT_EQ(GetDBObjectArchive(p)->GetNumValuesInName("exval"), 0u);
   }
}

// An entry whose addresses have a text form for values carries its value
// through the text and back.
TEST(IndexedBlockAddressSetAndValue, ValueTextRoundTrip)
{
   KalvexAddressProtocolTranslator words;
   DefaultTranslatorGuard installed(&words);
   IndexedBlockAddressSetAndValue e;
   e.GetSet() = Pattern({{CPT_INPUT, CPT_INPUT}, {CPT_LEVEL, CPT_LEVEL}, {0, 3}});
   ControlPointValue v;
   v.SetValueFloat(-6.0f);
   e.SetValue(v);
   EXPECT_EQ(e.GetExampleAddress(), ControlPointAddress(CPT_INPUT, CPT_LEVEL, 0));
   const String text = e.ToString();
   EXPECT_NE(text.IndexOf(" -> "), -1) << text.Cstr();

   IndexedBlockAddressSetAndValue back;
   back.FromString(text);
   EXPECT_EQ(back.GetSet(), e.GetSet()) << text.Cstr();
   EXPECT_NEAR(back.GetValue().GetValueFloat(0.0f), -6.0f, 0.01f) << text.Cstr();

   // A wildcard slot is taken as index 0 for the example address.
   IndexedBlockAddressSetAndValue w;
   w.GetSet() = Pattern({{CPT_INPUT, CPT_INPUT}, {CPT_LEVEL, CPT_LEVEL}, {0, 0}});
   w.GetSet().GetSlots()[2].Clear();
   EXPECT_EQ(w.GetExampleAddress(), ControlPointAddress(CPT_INPUT, CPT_LEVEL, 0));
}

class AreAllSetsValidTest : public ::testing::Test
{
protected:
   AreAllSetsValidTest()
   {
      _vocabulary.AddPattern("Input Level *", {ControlPointAddress(T_INPUT)});
      _vocabulary.AddPattern("Output Bus * *", {ControlPointAddress(T_OUTPUT), ControlPointAddress(T_OUTPUT, T_BUS)});
      _vocabulary.AddPattern("Output EQ *", {AUX_INFO});
   }

   const ControlPointAddress AUX_INFO{int16(0x800C), int16(0x8004)};
   const ControlPointAddress AUX{int16(0x800C)};

   VexaParameterSet With(const char * contents)
   {
      VexaParameterSet p;
      p.SetContentsFromString(contents);
      return p;
   }

   VocabularyTestTranslator _words;
   DefaultTranslatorGuard _translator{&_words};
   TestControlPointVocabulary _vocabulary;
   VocabularyGuard _installed{&_vocabulary};
   Config _config;
};

TEST_F(AreAllSetsValidTest, EveryWildcardKeyMustHaveAMapping)
{
   EXPECT_TRUE(With("").AreAllSetsValid(_config));
   EXPECT_TRUE(With("(Input 3 Level)").AreAllSetsValid(_config));
   EXPECT_FALSE(With("(Input * Level)").AreAllSetsValid(_config));

   IndexRangeSet inputs;
   (void) inputs.AddRange(IndexRange(0, 7));
   (void) _config.GetSingleMappings().Put(ControlPointAddress(T_INPUT), inputs);
   EXPECT_TRUE(With("(Input * Level)").AreAllSetsValid(_config));

   // A key with only a double mapping is valid too.
   (void) _config.GetSingleMappings().Put(ControlPointAddress(T_OUTPUT), inputs);
   EXPECT_FALSE(With("(Output * Bus *)").AreAllSetsValid(_config));
   DoubleMappingRef buses(new DoubleMapping);
   (void) buses->GetEntries().Put(inputs, inputs);
   (void) _config.GetDoubleMappings().Put(ControlPointAddress(T_OUTPUT, T_BUS), buses);
   EXPECT_TRUE(With("(Output * Bus *)").AreAllSetsValid(_config));

   // The key Aux Info is asked as Aux.
   EXPECT_FALSE(With("(Output * EQ)").AreAllSetsValid(_config));
   (void) _config.GetSingleMappings().Put(AUX_INFO, inputs);
   EXPECT_FALSE(With("(Output * EQ)").AreAllSetsValid(_config));
   (void) _config.GetSingleMappings().Put(AUX, inputs);
   EXPECT_TRUE(With("(Output * EQ)").AreAllSetsValid(_config));

   // A wildcard pattern that is not a valid subcue pattern cannot be resolved.
   EXPECT_FALSE(With("(Output * Level)").AreAllSetsValid(_config));
}

} // namespace
