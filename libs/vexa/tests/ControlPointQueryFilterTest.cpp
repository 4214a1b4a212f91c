// The control-point filter of the table windows: pattern text, the four
// match operators, its archive, and judging real subcue data.

#include <gtest/gtest.h>

#include "VocabularyTestTranslator.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/automation/ControlPointQueryFilter.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/db/CommandSubcueData.h"
#include "vexa/db/MixerParameterSubcueData.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"

using namespace tessel;
using namespace vexa;

namespace {

const KalvexAddressProtocolTranslator _words;
vexa_test::DefaultTranslatorGuard _translatorGuard(&_words);

// Levels from blank-separated numeric texts; "*" is a wildcard level.
Queue<IndexRangeSet> Levels(const char * text)
{
   IndexedBlockAddressSet s;
   EXPECT_TRUE(s.FromString(text, false).IsOK()) << text;
   return s.GetSlots();
}

// Stored entries are ordered by target; rising wait times keep the order given.
MessageRef MixerSubcue(std::initializer_list<const char *> entries)
{
   MixerParameterSubcueData d;
   for (const char * text : entries)
   {
      MixerParameterAddressesEntryRef e(new MixerParameterAddressesEntry);
      EXPECT_TRUE(e->_addresses.FromString(text, true).IsOK()) << text;
      e->_target._value.SetValueFloat(0.0f);
      e->_target._hasValue = true;
      e->_target._waitTime = 10 * d._entries.GetNumItems();
      EXPECT_TRUE(d._entries.AddTail(e) != nullptr);
   }
   MessageRef m = GetMessageFromPool();
   EXPECT_TRUE(d.SaveToArchive(*m).IsOK());

   MixerParameterSubcueData back;
   EXPECT_TRUE(back.SetFromArchive(*m, false).IsOK());
   EXPECT_EQ(back._entries.GetNumItems(), d._entries.GetNumItems());
   for (uint32 i=0; i<back._entries.GetNumItems(); i++) EXPECT_TRUE(back._entries[i]->_addresses == d._entries[i]->_addresses) << i;
   return m;
}

ControlPointQueryFilterRef Filter(const char * text, uint32 op)
{
   ControlPointQueryFilterRef f = CreateControlPointQueryFilter(text, op);
   EXPECT_TRUE(f.GetObjectPointer() != nullptr);
   return f;
}

}  // namespace

TEST(ControlPointQueryFilterTest, MatchOperatorsOnLevels)
{
   // Entry levels (a b c) are "1 2 3", (a b c b d) are "1 2 3 2 4".
   struct Case {int32 op; const char * pattern; const char * entry; bool match;};
   const Case cases[] = {
      {CPQ_OP_CONTAINS,    "2 3",     "1 2 3",     true},
      {CPQ_OP_CONTAINS,    "2 9",     "1 2 3",     false},   // every level after the anchor counts
      {CPQ_OP_CONTAINS,    "2 4",     "1 2 3 2 4", false},   // anchored at the first 2, not retried
      {CPQ_OP_CONTAINS,    "* 2",     "1 2 3",     true},    // wildcard first level anchors at 0
      {CPQ_OP_CONTAINS,    "* 3",     "1 2 3",     false},
      {CPQ_OP_CONTAINS,    "1-2 3",   "1 2 3",     false},   // anchor at level 0 (1 meets 1-2)
      {CPQ_OP_CONTAINS,    "",        "1 2 3",     true},
      {CPQ_OP_CONTAINS,    "1 2 3 4", "1 2 3",     false},   // longer than the entry
      {CPQ_OP_EQUAL_TO,    "1 2 3",   "1 2 3",     true},
      {CPQ_OP_EQUAL_TO,    "1 2",     "1 2 3",     false},
      {CPQ_OP_EQUAL_TO,    "",        "",          true},
      {CPQ_OP_EQUAL_TO,    "",        "1",         false},
      {CPQ_OP_STARTS_WITH, "1 *",     "1 2 3",     true},
      {CPQ_OP_STARTS_WITH, "2",       "1 2 3",     false},
      {CPQ_OP_STARTS_WITH, "",        "1 2 3",     true},
      {CPQ_OP_ENDS_WITH,   "2 3",     "1 2 3",     true},
      {CPQ_OP_ENDS_WITH,   "1 2",     "1 2 3",     false},
      {CPQ_OP_ENDS_WITH,   "",        "1 2 3",     true},
      {7,                  "2 3",     "1 2 3",     true},    // unknown operators behave as contains
   };
   for (const Case & c : cases)
   {
      EXPECT_EQ(ControlPointQueryFilter::PatternMatches(c.op, Levels(c.pattern), Levels(c.entry)), c.match) << c.op << " [" << c.pattern << "] in [" << c.entry << "]";
   }

   // An entry level without ranges is not a wildcard.
   EXPECT_FALSE(ControlPointQueryFilter::PatternMatches(CPQ_OP_STARTS_WITH, Levels("1 2"), Levels("1 *")));
}

TEST(ControlPointQueryFilterTest, PatternTextPieces)
{
   struct Case {const char * text; uint32 numPatterns; uint32 numEmpty;};
   for (const Case & c : {Case{"1 2;3", 2, 0}, Case{"1;;2", 3, 1}, Case{"1;", 2, 1}, Case{";1", 2, 1}, Case{"  1 2  ", 1, 0}, Case{"", 1, 1}})
   {
      ControlPointQueryFilterRef f = Filter(c.text, CPQ_OP_CONTAINS);
      ASSERT_EQ(f->GetPatterns().GetNumItems(), c.numPatterns) << c.text;
      uint32 empty = 0;
      for (uint32 i=0; i<c.numPatterns; i++) if (f->GetPatterns()[i].GetNumSlots() == 0) empty++;
      EXPECT_EQ(empty, c.numEmpty) << c.text;
   }

   // Patterns are normalised: overlapping ranges within a level become one.
   ControlPointQueryFilterRef f = Filter("Input 1-4,3-8", CPQ_OP_CONTAINS);
   ASSERT_EQ(f->GetPatterns().GetNumItems(), 1u);
   ASSERT_EQ(f->GetPatterns()[0].GetNumSlots(), 2u);
   EXPECT_EQ(f->GetPatterns()[0].GetSlots()[1].GetNumRanges(), 1u);
}

TEST(ControlPointQueryFilterTest, ArchiveRoundTrip)
{
   // A filter fresh from the factory archives nothing but its what-code.
   QueryFilterRef empty = AutomationQueryFilterFactory().CreateQueryFilter(VEXA_QUERY_FILTER_TYPE_CONTROL_POINTS);
   ASSERT_TRUE(dynamic_cast<ControlPointQueryFilter *>(empty.GetObjectPointer()) != nullptr);
   Message a;
   ASSERT_TRUE(empty->SaveToArchive(a).IsOK());
   EXPECT_EQ(a.what, static_cast<uint32>(VEXA_QUERY_FILTER_TYPE_CONTROL_POINTS));
   EXPECT_EQ(a.GetNumNames(), 0u);

   ControlPointQueryFilterRef f = Filter("Input 1-8;;Output 2", CPQ_OP_STARTS_WITH);
   Message b;
   ASSERT_TRUE(f->SaveToArchive(b).IsOK());
   ByteBufferRef flat = b.FlattenToByteBuffer();
   Message c;
   ASSERT_TRUE(c.UnflattenFromByteBuffer(*flat).IsOK());

   ControlPointQueryFilter back;
   ASSERT_TRUE(back.SetFromArchive(c).IsOK());
   EXPECT_EQ(back.GetOperator(), CPQ_OP_STARTS_WITH);
   ASSERT_EQ(back.GetPatterns().GetNumItems(), 3u);
   for (uint32 i=0; i<3; i++) EXPECT_TRUE(back.GetPatterns()[i] == f->GetPatterns()[i]) << i;

   // No "cpq_op": operator 0, whatever the filter held before.
   ASSERT_TRUE(back.SetFromArchive(a).IsOK());
   EXPECT_EQ(back.GetOperator(), CPQ_OP_CONTAINS);
   EXPECT_EQ(back.GetPatterns().GetNumItems(), 0u);

   // A foreign what-code is refused.
   Message foreign(0x12345678);
   EXPECT_TRUE(back.SetFromArchive(foreign).IsError());
}

TEST(ControlPointQueryFilterTest, ForeignPatternItemEndsTheList)
{
   ControlPointQueryFilterRef f = Filter("Input 1;Input 2;Input 3", CPQ_OP_CONTAINS);
   Message a;
   ASSERT_TRUE(f->SaveToArchive(a).IsOK());

   // The second item is some other flattenable object: only the first pattern stays.
   Message withForeign(a.what);
   Ref<FlatCountable> item;
   ASSERT_TRUE(a.FindFlat("cpq_s", 0, item).IsOK());
   ASSERT_TRUE(withForeign.AddFlatAux("cpq_s", item, INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, false).IsOK());
   ASSERT_TRUE(withForeign.AddFlatAux("cpq_s", Ref<FlatCountable>(new ListAddressSet()), INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, false).IsOK());
   ControlPointQueryFilter back;
   ASSERT_TRUE(back.SetFromArchive(withForeign).IsOK());
   EXPECT_EQ(back.GetPatterns().GetNumItems(), 1u);

   // Damaged bytes in an item end the list the same way.
   Message damaged(a.what);
   ASSERT_TRUE(damaged.AddFlatAux("cpq_s", item, INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, false).IsOK());
   const uint8 junk[6] = {5, 0, 0, 0, 99, 0};
   ASSERT_TRUE(damaged.AddFlatAux("cpq_s", GetByteBufferFromPool(sizeof(junk), junk), INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, false).IsOK());
   ASSERT_TRUE(back.SetFromArchive(damaged).IsOK());
   EXPECT_EQ(back.GetPatterns().GetNumItems(), 1u);

   // A field typed for something else holds no patterns.
   Message wrongType(a.what);
   ASSERT_TRUE(wrongType.AddFlatAux("cpq_s", item, 0x41424344, false).IsOK());
   ASSERT_TRUE(back.SetFromArchive(wrongType).IsOK());
   EXPECT_EQ(back.GetPatterns().GetNumItems(), 0u);
}

TEST(ControlPointQueryFilterTest, JudgesMixerSubcueData)
{
   const MessageRef data = MixerSubcue({"Input Level 1-4", "Output Level 2"});

   struct Case {const char * text; uint32 op; int index;};
   const Case cases[] = {
      {"Input 3",              CPQ_OP_STARTS_WITH, 0},
      {"Output 2",             CPQ_OP_STARTS_WITH, 0},
      {"Input 3;Output 2",     CPQ_OP_STARTS_WITH, 1},    // the last entry is searched first
      {"Output 2;Input 3",     CPQ_OP_STARTS_WITH, 0},
      {"Output *;Output 2",    CPQ_OP_STARTS_WITH, 1},    // the highest pattern on that entry
      {"Input 5-8",            CPQ_OP_STARTS_WITH, -1},
      {"Input 3;Level",        CPQ_OP_ENDS_WITH,   1},
      {"Level;Input 3",        CPQ_OP_CONTAINS,    0},    // the last entry decides, though "Input 3" fits the first
      {"Level",                CPQ_OP_EQUAL_TO,    -1},
      {"Input 1 Level",        CPQ_OP_EQUAL_TO,    0},
      {"Input 1;",             CPQ_OP_EQUAL_TO,    -1},   // the empty pattern only fits an entry without levels
      {"Input 1;",             CPQ_OP_CONTAINS,    1},    // ... and fits every entry otherwise
   };
   for (const Case & c : cases) EXPECT_EQ(Filter(c.text, c.op)->GetSubcueMatchIndex(data), c.index) << c.text << " op " << c.op;

   // Stored compressed: judged the same.
   const MessageRef packed = DeflateMessage(MixerSubcue({"Input Level 1-4", "Input Level 1-4", "Input Level 1-4", "Output Level 2"}), 6, true);
   ASSERT_TRUE(IsMessageDeflated(packed));
   EXPECT_EQ(Filter("Output 2;Input 3", CPQ_OP_STARTS_WITH)->GetSubcueMatchIndex(packed), 0);

   // Other kinds of subcue data and unreadable data never match.
   CommandSubcueData commands;
   MessageRef cmd = GetMessageFromPool();
   ASSERT_TRUE(commands.SaveToArchive(*cmd).IsOK());
   ControlPointQueryFilterRef all = Filter("", CPQ_OP_CONTAINS);
   EXPECT_EQ(all->GetSubcueMatchIndex(cmd), -1);
   MessageRef broken = GetMessageFromPool(SUBCUE_TYPE_MIXER_PARAMETERS);
   ASSERT_TRUE(broken->AddData("_zlib", B_RAW_TYPE, "nonsense", 8).IsOK());
   EXPECT_EQ(all->GetSubcueMatchIndex(broken), -1);
   EXPECT_EQ(all->GetSubcueMatchIndex(data), 0);
}
