#include <gtest/gtest.h>

#include <string>

#include "tessel/util/HashFunctions.h"
#include "vexa/controlpoints/Config.h"
#include "VocabularyTestTranslator.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

const VocabularyTestTranslator _vocabulary;

typedef ControlPointAddress CPA;

IndexRangeSet Make(std::initializer_list<std::pair<int, int>> ranges)
{
   IndexRangeSet s;
   for (const auto & r : ranges) EXPECT_TRUE(s.AddRange(IndexRange(static_cast<int16>(r.first), static_cast<int16>(r.second))).IsOK());
   return s;
}

MessageRef Description(uint32 what, int32 channel)
{
   MessageRef m = GetMessageFromPool(what);
   EXPECT_TRUE(m->AddInt32("chans", channel).IsOK());
   return m;
}

// A configuration with something in every table, in a deliberate order.
ConfigRef MakeFullConfig()
{
   ConfigRef c(new Config);
   c->SetSerialNumber(42);
   c->SetProblematic(true);
   EXPECT_TRUE(c->GetSingleMappings().Put(CPA(T_SYSTEM), Make({{0, 7}, {9, 9}})).IsOK());
   EXPECT_TRUE(c->GetSingleMappings().Put(CPA(T_INPUT), IndexRangeSet()).IsOK());
   EXPECT_TRUE(c->GetSingleMappings().Put(CPA(T_BUS), Make({{0, 3}})).IsOK());

   DoubleMappingRef outputBus(new DoubleMapping);
   EXPECT_TRUE(outputBus->GetEntries().Put(Make({{0, 3}}), Make({{0, 1}})).IsOK());
   EXPECT_TRUE(outputBus->GetEntries().Put(Make({{4, 7}}), Make({{2, 2}})).IsOK());
   EXPECT_TRUE(c->GetDoubleMappings().Put(CPA(T_OUTPUT, T_BUS), outputBus).IsOK());
   EXPECT_TRUE(c->GetDoubleMappings().Put(CPA(T_INPUT, T_EQ), DoubleMappingRef(new DoubleMapping)).IsOK());

   EXPECT_TRUE(c->GetSingleValueRangeMappings().Put(CPA(T_INPUT, T_LEVEL), Description(1, 5)).IsOK());

   DoubleValueRangeMappingRef vr(new DoubleValueRangeMapping);
   EXPECT_TRUE(vr->GetValueRanges().Put(Make({{0, 3}}), Description(1, 1)).IsOK());
   EXPECT_TRUE(vr->GetValueRanges().Put(Make({{4, 4}}), Description(2, 2)).IsOK());
   EXPECT_TRUE(c->GetDoubleValueRangeMappings().Put(CPA(T_OUTPUT, T_LEVEL), vr).IsOK());
   return c;
}

template <class K, class V> std::vector<K> KeysOf(const Hashtable<K, V> & table)
{
   std::vector<K> ret;
   for (HashtableIterator<K, V> iter(table); iter.HasData(); iter++) ret.push_back(iter.GetKey());
   return ret;
}

Config ReadBack(const Message & archive)
{
   Config c;
   EXPECT_TRUE(c.SetFromArchive(archive).IsOK());
   return c;
}

} // namespace

TEST(Config, NewConfigArchivesAsFourEmptySections)
{
   const Config c;
   Message archive(1234);
   ASSERT_TRUE(c.SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, 1234u);
   const char * sections[] = {"single", "double", "singlevr", "doublevr"};
   for (const char * name : sections)
   {
      MessageRef section;
      ASSERT_TRUE(archive.FindMessage(name, 0, section).IsOK()) << name;
      EXPECT_EQ(section->GetNumNames(), 0u) << name;
   }
   EXPECT_EQ(archive.GetNumNames(), 4u);   // no "c_sn", no "c_p"

   Config back;
   back.SetSerialNumber(9);
   back.SetProblematic(true);
   ASSERT_TRUE(back.SetFromArchive(archive).IsOK());
   EXPECT_EQ(back.GetSerialNumber(), 0u);
   EXPECT_FALSE(back.IsProblematic());
   EXPECT_EQ(back, c);
}

TEST(Config, TextOfNewAndProblematicConfigs)
{
   Config c;
   EXPECT_EQ(std::string(c.ToString(false).Cstr()),
             "Begin Config #0\n"
             "Single mappings (0):\n"
             "Double mappings (0):\n"
             "Single value-range mappings (0):\n"
             "Double value-range mappings (0):\n"
             "End Config");
   EXPECT_EQ(std::string(c.ToString(true).Cstr()), "Begin Config #0\nEnd Config");

   c.SetSerialNumber(42);
   c.SetProblematic(true);
   EXPECT_EQ(std::string(c.ToString(true).Cstr()), "Begin Config #42 (PROBLEMATIC!)\nEnd Config");
}

TEST(Config, TextListsEveryTableAndBriefLeavesEffectsOut)
{
   DefaultTranslatorGuard guard(&_vocabulary);
   const ConfigRef c = MakeFullConfig();
   ASSERT_TRUE(c->GetDoubleMappings().Put(CPA(T_OUTPUT, T_DELAY), DoubleMappingRef(new DoubleMapping)).IsOK());
   ASSERT_TRUE(c->GetDoubleMappings().Put(CPA(T_DYNAMICS), DoubleMappingRef(new DoubleMapping)).IsOK());

   const std::string full = c->ToString(false).Cstr();
   const std::string expectedStart =
      "Begin Config #42 (PROBLEMATIC!)\n"
      "Single mappings (3):\n"
      "System -> 1-8,10\n"
      "Input -> *\n"
      "Bus -> 1-4\n"
      "Double mappings (4):\n"
      "Output Bus -> (1-4)->(1-2) (5-8)->(3)\n"
      "Input EQ -> \n"
      "Output Delay -> \n"
      "Dynamics -> \n"
      "Single value-range mappings (1):\n"
      "  Input Level -> ";
   EXPECT_EQ(full.substr(0, expectedStart.size()), expectedStart);
   EXPECT_NE(full.find("Double value-range mappings (1):\n  Output Level -> DoubleValueRangeMapping: [((1-4): "), std::string::npos);
   EXPECT_EQ(full.substr(full.size() - 12), "]\nEnd Config");

   EXPECT_EQ(std::string(c->ToString(true).Cstr()),
             "Begin Config #42 (PROBLEMATIC!)\n"
             "System -> 1-8,10\n"
             "Input -> *\n"
             "Bus -> 1-4\n"
             "Output Bus -> (1-4)->(1-2) (5-8)->(3)\n"
             "End Config");
}

TEST(Config, ArchiveRoundTripKeepsContentAndOrder)
{
   const ConfigRef c = MakeFullConfig();
   Message archive;
   ASSERT_TRUE(c->SaveToArchive(archive).IsOK());

   int64 serial = 0;
   EXPECT_TRUE(archive.FindInt64("c_sn", 0, serial).IsOK());
   EXPECT_EQ(serial, 42);

   // Field names are the zero-based keys without words, whatever the vocabulary.
   MessageRef single;
   ASSERT_TRUE(archive.FindMessage("single", 0, single).IsOK());
   EXPECT_EQ(single->GetNumValuesInName("-32759", B_INT32_TYPE), 2u);

   // Value descriptions are shared with the archive, not copied.
   MessageRef singleVR, stored;
   ASSERT_TRUE(archive.FindMessage("singlevr", 0, singleVR).IsOK());
   ASSERT_TRUE(singleVR->FindMessage(CPA(T_INPUT, T_LEVEL).ToString(false, ControlPointAddress::GetNullTranslator()), 0, stored).IsOK());
   EXPECT_EQ(stored.GetObjectPointer(), c->GetSingleValueRangeMappings().GetWithDefault(CPA(T_INPUT, T_LEVEL)).GetObjectPointer());

   DefaultTranslatorGuard guard(&_vocabulary);   // reading does not depend on the installed vocabulary
   const Config back = ReadBack(archive);
   EXPECT_EQ(back, *c);
   EXPECT_EQ(back.GetSerialNumber(), 42u);
   EXPECT_TRUE(back.IsProblematic());
   EXPECT_EQ(back.CalculateChecksum(), c->CalculateChecksum());
   EXPECT_EQ(KeysOf(back.GetSingleMappings()), KeysOf(c->GetSingleMappings()));
   EXPECT_EQ(KeysOf(back.GetDoubleMappings()), KeysOf(c->GetDoubleMappings()));
   EXPECT_EQ(KeysOf(back.GetDoubleMappings().GetWithDefault(CPA(T_OUTPUT, T_BUS))->GetEntries()),
             KeysOf(c->GetDoubleMappings().GetWithDefault(CPA(T_OUTPUT, T_BUS))->GetEntries()));
   EXPECT_EQ(KeysOf(back.GetDoubleValueRangeMappings().GetWithDefault(CPA(T_OUTPUT, T_LEVEL))->GetValueRanges()),
             KeysOf(c->GetDoubleValueRangeMappings().GetWithDefault(CPA(T_OUTPUT, T_LEVEL))->GetValueRanges()));
   EXPECT_EQ(std::string(back.ToString(false).Cstr()), std::string(c->ToString(false).Cstr()));

   // Reading replaces everything that was there.
   Config reused = ReadBack(archive);
   Config empty;
   Message emptyArchive;
   ASSERT_TRUE(empty.SaveToArchive(emptyArchive).IsOK());
   ASSERT_TRUE(reused.SetFromArchive(emptyArchive).IsOK());
   EXPECT_EQ(reused, empty);
   EXPECT_EQ(reused.GetSerialNumber(), 0u);
}

TEST(Config, ReadingSkipsMalformedParts)
{
   Message archive;
   ASSERT_TRUE(archive.AddInt32("c_sn", 7).IsOK());     // of another type: serial number 0
   ASSERT_TRUE(archive.AddBool("c_p", false).IsOK());
   MessageRef single = GetMessageFromPool(), dbl = GetMessageFromPool(), singleVR = GetMessageFromPool();
   ASSERT_TRUE(archive.AddMessage("single", single).IsOK());
   ASSERT_TRUE(archive.AddMessage("double", dbl).IsOK());
   ASSERT_TRUE(archive.AddMessage("singlevr", singleVR).IsOK());
   ASSERT_TRUE(archive.AddString("doublevr", "not a section").IsOK());

   ASSERT_TRUE(single->AddInt32("not an address", 5).IsOK());
   ASSERT_TRUE(single->AddString("-32759", "1-4").IsOK());   // a valid name holding no ranges
   ASSERT_TRUE(Make({{1, 2}}).SaveToArchive("-32754", *single).IsOK());

   MessageRef gap = GetMessageFromPool();            // pairs 0 and 2, but no "f1"
   ASSERT_TRUE(Make({{0, 0}}).SaveToArchive("f0", *gap).IsOK());
   ASSERT_TRUE(Make({{5, 5}}).SaveToArchive("t0", *gap).IsOK());
   ASSERT_TRUE(Make({{1, 1}}).SaveToArchive("t1", *gap).IsOK());
   ASSERT_TRUE(Make({{2, 2}}).SaveToArchive("f2", *gap).IsOK());
   ASSERT_TRUE(Make({{6, 6}}).SaveToArchive("t2", *gap).IsOK());
   ASSERT_TRUE(dbl->AddMessage("-32757 -32754", gap).IsOK());
   MessageRef noTo = GetMessageFromPool();           // no "t0": an empty mapping, still stored
   ASSERT_TRUE(Make({{0, 0}}).SaveToArchive("f0", *noTo).IsOK());
   ASSERT_TRUE(dbl->AddMessage("-32757", noTo).IsOK());
   ASSERT_TRUE(dbl->AddInt32("-32700", 3).IsOK());    // not a message: skipped

   ASSERT_TRUE(singleVR->AddInt32("-32700", 3).IsOK());   // no message item: skipped

   const Config c = ReadBack(archive);
   EXPECT_EQ(c.GetSerialNumber(), 0u);
   EXPECT_FALSE(c.IsProblematic());
   EXPECT_EQ(c.GetSingleMappings().GetNumItems(), 2u);
   ASSERT_TRUE(c.GetSingleMapping(CPA(T_SYSTEM)));
   EXPECT_TRUE(c.GetSingleMapping(CPA(T_SYSTEM))->IsEmpty());
   EXPECT_EQ(*c.GetSingleMapping(CPA(T_BUS)), Make({{1, 2}}));

   ASSERT_EQ(c.GetDoubleMappings().GetNumItems(), 2u);
   const ConstDoubleMappingRef outputBus = c.GetDoubleMapping(CPA(T_OUTPUT, T_BUS), false);
   ASSERT_TRUE(outputBus);
   ASSERT_EQ(outputBus->GetEntries().GetNumItems(), 1u);
   EXPECT_EQ(*outputBus->GetEntries().GetFirstKey(), Make({{0, 0}}));
   ASSERT_TRUE(c.GetDoubleMapping(CPA(T_OUTPUT), false));
   EXPECT_TRUE(c.GetDoubleMapping(CPA(T_OUTPUT), false)->GetEntries().IsEmpty());

   EXPECT_TRUE(c.GetSingleValueRangeMappings().IsEmpty());
   EXPECT_TRUE(c.GetDoubleValueRangeMappings().IsEmpty());
}

TEST(Config, LookupsNeedTheExactKey)
{
   const ConfigRef c = MakeFullConfig();
   const ConstRef<IndexRangeSet> system = c->GetSingleMapping(CPA(T_SYSTEM));
   ASSERT_TRUE(system);
   EXPECT_FALSE(system.IsCounting());   // borrowed from the table
   EXPECT_EQ(system.GetObjectPointer(), c->GetSingleMappings().Get(CPA(T_SYSTEM)));
   EXPECT_FALSE(c->GetSingleMapping(CPA(T_SYSTEM, 1)));
   EXPECT_FALSE(c->GetSingleMapping(CPA(T_LEVEL)));

   const DoubleMapping * stored = c->GetDoubleMappings().GetWithDefault(CPA(T_OUTPUT, T_BUS)).GetObjectPointer();
   const uint32 countBefore = stored->GetReferenceCount();
   {
      const ConstDoubleMappingRef a = c->GetDoubleMapping(CPA(T_OUTPUT, T_BUS), false);
      const ConstDoubleMappingRef b = c->GetDoubleMapping(CPA(T_OUTPUT, T_BUS), true);
      EXPECT_EQ(a.GetObjectPointer(), stored);
      EXPECT_EQ(b.GetObjectPointer(), stored);
      EXPECT_EQ(stored->GetReferenceCount(), countBefore + 2);
   }
   EXPECT_FALSE(c->GetDoubleMapping(CPA(T_OUTPUT, T_BUS, 1), false));

   const ConstDoubleValueRangeMappingRef vr = c->GetDoubleValueRangeMapping(CPA(T_OUTPUT, T_LEVEL));
   ASSERT_TRUE(vr);
   EXPECT_TRUE(vr.IsCounting());
   EXPECT_FALSE(c->GetDoubleValueRangeMapping(CPA(T_OUTPUT)));
}

TEST(Config, EqualityAndChecksumIgnoreOriginButNotContent)
{
   const ConfigRef a = MakeFullConfig();
   ConfigRef b = MakeFullConfig();
   EXPECT_EQ(*a, *b);
   EXPECT_EQ(a->CalculateChecksum(), b->CalculateChecksum());

   b->SetProblematic(false);
   EXPECT_EQ(*a, *b);
   EXPECT_EQ(a->CalculateChecksum(), b->CalculateChecksum() + 1);
   b->SetSerialNumber(43);
   EXPECT_EQ(*a, *b);
   EXPECT_NE(a->CalculateChecksum(), b->CalculateChecksum());

   const uint64 serial = 42;
   const Config empty;
   Config emptyWithSerial;
   emptyWithSerial.SetSerialNumber(serial);
   EXPECT_EQ(emptyWithSerial.CalculateChecksum(), CalculateHashCode(&serial, sizeof(serial), 0));

   // Table order plays no part.
   Config x, y;
   ASSERT_TRUE(x.GetSingleMappings().Put(CPA(T_SYSTEM), Make({{1, 1}})).IsOK());
   ASSERT_TRUE(x.GetSingleMappings().Put(CPA(T_BUS), Make({{2, 2}})).IsOK());
   ASSERT_TRUE(y.GetSingleMappings().Put(CPA(T_BUS), Make({{2, 2}})).IsOK());
   ASSERT_TRUE(y.GetSingleMappings().Put(CPA(T_SYSTEM), Make({{1, 1}})).IsOK());
   EXPECT_EQ(x, y);
   EXPECT_EQ(x.CalculateChecksum(), y.CalculateChecksum());

   // Each kind of content difference counts.
   b = MakeFullConfig();
   b->GetSingleMappings().Put(CPA(T_SYSTEM), Make({{0, 7}, {10, 10}}));
   EXPECT_NE(*a, *b);
   b = MakeFullConfig();
   b->GetDoubleMappings().GetWithDefault(CPA(T_OUTPUT, T_BUS))->GetEntries().Put(Make({{4, 7}}), Make({{3, 3}}));
   EXPECT_NE(*a, *b);
   b = MakeFullConfig();
   b->GetSingleValueRangeMappings().Put(CPA(T_INPUT, T_LEVEL), Description(1, 6));
   EXPECT_NE(*a, *b);
   EXPECT_NE(a->CalculateChecksum(), b->CalculateChecksum());
   b = MakeFullConfig();
   b->GetDoubleValueRangeMappings().GetWithDefault(CPA(T_OUTPUT, T_LEVEL))->GetValueRanges().Put(Make({{4, 4}}), Description(1, 2));
   EXPECT_NE(*a, *b);
   EXPECT_NE(*a, empty);
}

TEST(Config, MergeRedundantRangesSimplifiesMappings)
{
   Config c;
   ASSERT_TRUE(c.GetSingleMappings().Put(CPA(T_SYSTEM), Make({{5, 5}, {1, 4}})).IsOK());
   DoubleMappingRef m(new DoubleMapping);
   ASSERT_TRUE(m->GetEntries().Put(Make({{3, 4}, {0, 2}}), Make({{1, 1}, {0, 0}})).IsOK());
   ASSERT_TRUE(c.GetDoubleMappings().Put(CPA(T_OUTPUT, T_BUS), m).IsOK());
   c.MergeRedundantRanges();
   EXPECT_EQ(*c.GetSingleMapping(CPA(T_SYSTEM)), Make({{1, 5}}));
   EXPECT_EQ(*m->GetEntries().GetFirstKey(), Make({{0, 4}}));
   EXPECT_EQ(*m->GetEntries().GetFirstValue(), Make({{0, 1}}));
}

TEST(DoubleValueRangeMapping, UnpacksCoveredIndicesOnce)
{
   DoubleValueRangeMapping vr;
   EXPECT_EQ(std::string(vr.ToString().Cstr()), "DoubleValueRangeMapping: []");
   ASSERT_TRUE(vr.GetValueRanges().Put(Make({{1, 4}}), Description(1, 1)).IsOK());
   ASSERT_TRUE(vr.GetValueRanges().Put(Make({{3, 6}}), Description(2, 2)).IsOK());

   Queue<int16> indices;
   ASSERT_TRUE(vr.UnpackRanges(indices).IsOK());
   ASSERT_EQ(indices.GetNumItems(), 6u);
   for (uint32 i = 0; i < 6; i++) EXPECT_EQ(indices[i], static_cast<int16>(i + 1));

   Hashtable<int16, void *> table;
   ASSERT_TRUE(vr.UnpackRanges(table).IsOK());
   EXPECT_EQ(table.GetNumItems(), 6u);
   EXPECT_EQ(table.GetWithDefault(1), vr.GetValueRanges().Get(Make({{1, 4}})));
   EXPECT_EQ(table.GetWithDefault(4), vr.GetValueRanges().Get(Make({{3, 6}})));   // the later entry wins

   DoubleValueRangeMapping other;
   ASSERT_TRUE(other.GetValueRanges().Put(Make({{3, 6}}), Description(2, 2)).IsOK());
   ASSERT_TRUE(other.GetValueRanges().Put(Make({{1, 4}}), Description(1, 1)).IsOK());
   EXPECT_TRUE(vr == other);
   EXPECT_EQ(vr.CalculateChecksum(), other.CalculateChecksum());
   ASSERT_TRUE(other.GetValueRanges().Put(Make({{1, 4}}), MessageRef()).IsOK());
   EXPECT_FALSE(vr == other);
   EXPECT_NE(std::string(other.ToString().Cstr()).find("((2-5): <null>)"), std::string::npos);
}
