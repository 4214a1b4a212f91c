#include <gtest/gtest.h>

#include "VocabularyTestTranslator.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"

#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/db/AutoSelectState.h"

using namespace tessel;
using namespace vexa;

namespace {

// Category words of the mixer's own vocabulary.
const KalvexAddressProtocolTranslator _words;
vexa_test::DefaultTranslatorGuard _translatorGuard(&_words);

ControlPointAddress Kind(const char * word)
{
   IndexedBlockAddressSet s;
   EXPECT_TRUE(s.FromString(word, true).IsOK()) << word;
   return s.GetFirstAddress();
}

IndexRangeSetRef Ranges(const char * text)
{
   IndexRangeSetRef r(new IndexRangeSet);
   EXPECT_TRUE(r->FromString(text, true).IsOK()) << text;
   return r;
}

TEST(AutoSelectState, EmptyStateWritesNothing)
{
   AutoSelectState s;
   Message m(7);
   ASSERT_TRUE(s.SaveToArchive(m).IsOK());
   EXPECT_EQ(m.GetNumNames(), 0u);
   EXPECT_STREQ(s.SaveAutoSelectsToString().Cstr(), "");
   EXPECT_EQ(s.CalculateChecksum(), 0u);
   MessageRef recall = s.GenerateRecallAutoSelectsMessage(true);
   ASSERT_TRUE(recall.GetObjectPointer() != nullptr);
   EXPECT_EQ(recall.GetObjectPointer()->what, 0u);
   EXPECT_EQ(recall.GetObjectPointer()->GetNumNames(), 0u);
}

TEST(AutoSelectState, ArchiveIsSortedTextKeepsInsertionOrder)
{
   AutoSelectState s;
   ASSERT_TRUE(s.GetAutoSelects().Put(Kind("Output"), Ranges("3,5")).IsOK());
   ASSERT_TRUE(s.GetAutoSelects().Put(Kind("Input"), Ranges("1-8")).IsOK());
   ASSERT_TRUE(s.GetAutoSelects().Put(Kind("Aux"), Ranges("*")).IsOK());
   EXPECT_STREQ(s.SaveAutoSelectsToString().Cstr(), "Output 3,5; Input 1-8");

   Message m;
   ASSERT_TRUE(s.SaveToArchive(m).IsOK());
   Queue<ControlPointAddress> addresses;
   ASSERT_TRUE(GetControlPointAddressesFromMessage(addresses, m).IsOK());
   ASSERT_EQ(addresses.GetNumItems(), 3u);
   for (uint32 i=1; i<addresses.GetNumItems(); i++) EXPECT_LT(CompareAddressTokens(addresses[i-1], addresses[i]), 0);
   for (uint32 i=0; i<addresses.GetNumItems(); i++)
   {
      String v;
      ASSERT_TRUE(m.FindString("v", i, v).IsOK());
      if (addresses[i] == Kind("Aux")) EXPECT_EQ(v, "");
   }

   AutoSelectState back;
   ASSERT_TRUE(back.SetFromArchive(m).IsOK());
   EXPECT_EQ(back.CalculateChecksum(), s.CalculateChecksum());
   ASSERT_TRUE(back.GetAutoSelects().Get(Kind("Aux")) != nullptr);
   EXPECT_TRUE((*back.GetAutoSelects().Get(Kind("Aux")))->IsEmpty());

   // Fewer range strings than addresses: the rest are left out.
   Message shortMsg = m;
   shortMsg.RemoveName("v");
   ASSERT_TRUE(shortMsg.AddString("v", "2").IsOK());
   ASSERT_TRUE(back.SetFromArchive(shortMsg).IsOK());
   EXPECT_EQ(back.GetAutoSelects().GetNumItems(), 1u);

   // Compressed recall message restores to the same state.
   MessageRef recall = s.GenerateRecallAutoSelectsMessage(true);
   ASSERT_TRUE(recall.GetObjectPointer() != nullptr);
   EXPECT_EQ(recall.GetObjectPointer()->what, CUEMIXER_COMMAND_SETAUTOSELECTS);
   MessageRef plain = InflateMessage(recall);
   ASSERT_TRUE(plain.GetObjectPointer() != nullptr);
   AutoSelectState fromRecall;
   ASSERT_TRUE(fromRecall.SetFromArchive(*plain.GetObjectPointer()).IsOK());
   EXPECT_EQ(fromRecall.CalculateChecksum(), s.CalculateChecksum());
}

TEST(AutoSelectState, ParsesText)
{
   struct {const char * text; const char * shown; uint32 numEntries;} cases[] = {
      {"Input 1-8; Output 3,5",     "Input 1-8; Output 3,5", 2},
      {";;Input 1-8;",              "Input 1-8",             1},
      {"Input",                     "",                      0},
      {"3 Input",                   "",                      0},
      {"Input 1-4 EQ 7",            "Input 1-4,7",           1},
      {"Input 1-2; Input 5",        "Input 5",               1},
   };
   for (const auto & c : cases)
   {
      AutoSelectState s;
      s.SetAutoSelectsFromString(c.text);
      EXPECT_EQ(s.GetAutoSelects().GetNumItems(), c.numEntries) << c.text;
      EXPECT_STREQ(s.SaveAutoSelectsToString().Cstr(), c.shown) << c.text;
   }
}

TEST(AutoSelectState, SelectSetFromSingleMappings)
{
   Hashtable<ControlPointAddress, IndexRangeSet> mappings;
   ASSERT_TRUE(mappings.Put(Kind("Input"), *Ranges("1-8")).IsOK());
   ControlPointAddressSetRef set = GetAddressSetFromSingleMappings(mappings);
   ASSERT_TRUE(set.GetObjectPointer() != nullptr);
   const MultiAddressSet * multi = dynamic_cast<const MultiAddressSet *>(set.GetObjectPointer());
   ASSERT_TRUE(multi != nullptr);
   ASSERT_EQ(multi->GetSubsets().GetNumItems(), 1u);
   const IndexedBlockAddressSet * block = dynamic_cast<const IndexedBlockAddressSet *>(multi->GetSubsets()[0].GetObjectPointer());
   ASSERT_TRUE(block != nullptr);
   EXPECT_STREQ(block->ToString(true, true).Cstr(), "Input Select 1-8");
   EXPECT_EQ(set.GetObjectPointer()->GetSize(), 8u);
}

} // end anonymous namespace
