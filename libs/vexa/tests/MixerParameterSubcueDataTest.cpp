#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "VocabularyTestTranslator.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/db/MixerParameterSubcueData.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"

using namespace tessel;
using namespace vexa;

namespace {

const KalvexAddressProtocolTranslator _words;
vexa_test::DefaultTranslatorGuard _translatorGuard(&_words);

IndexedBlockAddressSet Set(const char * text)
{
   IndexedBlockAddressSet s;
   EXPECT_TRUE(s.FromString(text, true).IsOK()) << text;
   return s;
}

MixerParameterAddressesEntryRef Entry(const char * addresses, const ControlPointValue & v, uint32 wait = 0, uint32 fade = 0, bool enabled = true, uint8 mode = 0)
{
   MixerParameterAddressesEntryRef e(new MixerParameterAddressesEntry);
   e->_addresses = Set(addresses);
   e->_target._value = v;
   e->_target._hasValue = true;
   e->_target._waitTime = wait;
   e->_target._fadeTime = fade;
   e->_target._enabled = enabled;
   e->_target._mode = mode;
   return e;
}

ControlPointValue Float(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}
ControlPointValue Int(int32 i)   {ControlPointValue v; v.SetValueInt32(i); return v;}

Message Archive(const MixerParameterSubcueData & d)
{
   Message m;
   EXPECT_TRUE(d.SaveToArchive(m).IsOK());
   return m;
}

// Address -> (value, wait, fade, mode) as the packed walk yields it.
typedef std::map<std::vector<int16>, std::tuple<String, uint32, uint32, uint8> > Walk;

std::vector<int16> Tokens(const ControlPointAddress & a) {return std::vector<int16>(a.GetTokens(), a.GetTokens()+CPA_NUM_TOKENS);}

Walk WalkPacked(const MixerParameterSubcueData & d)
{
   Walk w;
   for (MixerParameterSubcueData::TrivialEntryIterator it(d); it.HasData(); it++) w[Tokens(it._address)] = std::make_tuple(it._value.ToString(), it._waitTime, it._fadeTime, it._mode);
   return w;
}

Walk WalkEntries(const Queue<MixerParameterAddressesEntryRef> & entries)
{
   Walk w;
   for (uint32 i=0; i<entries.GetNumItems(); i++)
   {
      const MixerParameterAddressesEntry & e = *entries[i];
      if (e._target._enabled == false) continue;
      ControlPointAddressSetIterator it;
      EXPECT_TRUE(e._addresses.GetIterator(it).IsOK());
      const ControlPointAddress * a;
      while ((a = it.GetNextAddress()) != nullptr) w[Tokens(*a)] = std::make_tuple(e._target._value.ToString(), e._target._waitTime, e._target._fadeTime, e._target._mode);
   }
   return w;
}

TEST(MixerParameterOrders, TargetOrderComparesFadeBeforeWait)
{
   MixerParameterValueTarget a, b;
   a._fadeTime = 1; b._waitTime = 5;
   EXPECT_GT(CompareValueTargets(a, b, true), 0);
   b._enabled = false;
   EXPECT_LT(CompareValueTargets(b, a, true), 0);

   // Without values, entries differing only in value fall back to their addresses.
   MixerParameterAddressesEntryRef x = Entry("Input Level 2", Float(1.0f)), y = Entry("Input Level 1", Float(0.0f));
   EXPECT_GT(CompareEntriesForSimplify(x, y, true), 0);
   EXPECT_GT(CompareEntriesForSimplify(x, y, false), 0);
   EXPECT_LT(CompareEntriesForSimplify(y, x, false), 0);
}

TEST(MixerParameterSubcueData, MergeSets)
{
   MixerParameterSubcueData d;
   auto Run = [&](std::initializer_list<const char *> texts, bool allowNegative) {
      Hashtable<uint32, ControlPointAddressSetRef> table;
      uint32 k = 0;
      for (const char * t : texts) EXPECT_TRUE(table.Put(k++, ControlPointAddressSetRef(new IndexedBlockAddressSet(Set(t)))).IsOK());
      d.MergeSets(table, allowNegative);
      std::vector<std::string> out;
      for (HashtableIterator<uint32, ControlPointAddressSetRef> it(table); it.HasData(); it++) out.push_back(static_cast<const IndexedBlockAddressSet *>(it.GetValue().GetObjectPointer())->ToString(true, true).Cstr());
      return out;
   };
   EXPECT_EQ(Run({}, false), std::vector<std::string>());
   EXPECT_EQ(Run({"Input Level 1-4"}, false), std::vector<std::string>({"Input Level 1-4"}));
   EXPECT_EQ(Run({"Input Level 1-4", "Input Level 1-4"}, false), std::vector<std::string>({"Input Level 1-4"}));
   EXPECT_EQ(Run({"Input Level 1-4", "Input Level 5-8"}, false), std::vector<std::string>({"Input Level 1-8"}));
   EXPECT_EQ(Run({"Input AuxSend 1 1", "Input AuxSend 2 2"}, false).size(), 2u);
   EXPECT_EQ(Run({"Input Level 1", "Output Level 1"}, false).size(), 2u);
   // Not neighbours: 1 and 3 join only once 2 has grown the first set.
   EXPECT_EQ(Run({"Input Level 1", "Input Level 3", "Input Level 2"}, false), std::vector<std::string>({"Input Level 1-3"}));
}

TEST(MixerParameterSubcueData, EnsureProperIndexCount)
{
   MixerParameterSubcueData d;
   IndexedBlockAddressSet s = Set("Input Level");
   ASSERT_TRUE(d.EnsureProperIndexCount(s).IsOK());
   EXPECT_STREQ(s.ToString(true, true).Cstr(), "Input Level 1");
   IndexedBlockAddressSet longer = Set("Input Level 1 2 3");
   ASSERT_TRUE(d.EnsureProperIndexCount(longer).IsOK());
   EXPECT_STREQ(longer.ToString(true, true).Cstr(), "Input Level 1");
   IndexedBlockAddressSet unknown = Set("5 6");
   ASSERT_TRUE(d.EnsureProperIndexCount(unknown).IsOK());
   EXPECT_EQ(unknown.GetNumSlots(), 2u);
}

TEST(MixerParameterSubcueData, ArchiveRoundTripAndRefusals)
{
   MixerParameterSubcueData d;
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1-4", Float(-6.0f), 2000, 3000)) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Output Mute 2", Int(1), 0, 0, false)) != nullptr);
   ASSERT_TRUE(d.GetAutoSelects().Put(Set("Input").GetFirstAddress(), IndexRangeSetRef(new IndexRangeSet)).IsOK());
   const Message m = Archive(d);
   EXPECT_EQ(m.what, 0u);
   EXPECT_EQ(m.GetNumValuesInName(MIXER_SUBCUE_KEY_ENTRIES), 2u);

   MixerParameterSubcueData back;
   ASSERT_TRUE(back.SetFromArchive(m, false).IsOK());
   EXPECT_EQ(back.CalculateChecksum(), d.CalculateChecksum());
   EXPECT_EQ(back._entries.GetNumItems(), 2u);
   EXPECT_EQ(back.GetSize(), 5u);
   EXPECT_EQ(Archive(back), m);
   uint32 maxTime = 1, flagged = 1, unflagged = 1;
   back.CalculateMetaData(maxTime, flagged, unflagged);
   EXPECT_EQ(maxTime, 5000u);
   EXPECT_EQ(flagged + unflagged, 4u);   // the disabled entry counts for nothing

   Message other = m;
   other.what = SUBCUE_TYPE_COMMANDS;
   EXPECT_EQ(back.SetFromArchive(other, false), B_ERROR);
   EXPECT_EQ(back._entries.GetNumItems(), 2u);

   MixerParameterSubcueData empty;
   ASSERT_TRUE(empty.SetFromArchive(Message(0), true).IsOK());
   EXPECT_EQ(empty._entries.GetNumItems(), 0u);
   EXPECT_FALSE(MixerParameterSubcueData::TrivialEntryIterator(empty).HasData());
}

TEST(MixerParameterSubcueData, PackingKeepsWhatCannotBePacked)
{
   ControlPointValue msgValue;
   msgValue.SetValueMessage(GetMessageFromPool(5));

   MixerParameterSubcueData d;
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1-4", Float(-6.0f), 0, 1500)) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Mute 7", Int(1), 0, 0, false)) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Output Level 1", msgValue)) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Output Level 2", msgValue, 5)) != nullptr);
   MixerParameterAddressesEntryRef wild = Entry("Input Level 1", Float(0.0f), 9);
   wild->_addresses.GetSlots()[2].Clear();   // a wildcard position
   ASSERT_TRUE(d._entries.AddTail(wild) != nullptr);

   MixerParameterSubcueData packed;
   ASSERT_TRUE(packed.SetFromArchive(Archive(d), true).IsOK());
   ASSERT_EQ(packed._entries.GetNumItems(), 3u);
   EXPECT_TRUE(packed._entries[0]->_addresses.HasWildcards());
   EXPECT_EQ(packed._entries[1]->_target._value.GetValueType(), VALUE_TYPE_MESSAGE);

   const Walk w = WalkPacked(packed);
   ASSERT_EQ(w.size(), 4u);   // the four level addresses; the disabled mute is dropped
   for (const auto & kv : w)
   {
      EXPECT_EQ(std::get<1>(kv.second), 0u);
      EXPECT_EQ(std::get<2>(kv.second), 1500u);
      for (uint32 i=3; i<CPA_NUM_TOKENS; i++) EXPECT_EQ(kv.first[i], 0);
   }
   Queue<MixerParameterAddressesEntryRef> levels;
   ASSERT_TRUE(levels.AddTail(d._entries[0]) != nullptr);
   EXPECT_EQ(w, WalkEntries(levels));
}

TEST(MixerParameterSubcueData, PackedAndFullFormsAgreeOnARandomWalk)
{
   std::mt19937 rng(1234);
   const char * kinds[] = {"Input Level %1", "Output Mute %1", "Aux Level %1", "Input Pan %1"};
   for (int round=0; round<20; round++)
   {
      MixerParameterSubcueData d;
      std::map<std::vector<int16>, std::tuple<String, uint32, uint32, uint8> > expected;
      const int numEntries = 1 + (rng() % 12);
      for (int i=0; i<numEntries; i++)
      {
         const uint32 first = 1 + (rng() % 40), count = 1 + (rng() % 5);
         String text = String(kinds[rng() % 4]).Arg(String("%1-%2").Arg(first).Arg(first+count-1));
         ControlPointValue v;
         switch(rng() % 5)
         {
            case 0: v.SetValueFloat(static_cast<float>(rng() % 100) - 50.0f); break;
            case 1: v.SetValueInt32(static_cast<int32>(rng() % 1000));       break;
            case 2: v.SetValueBool((rng() % 2) != 0);                        break;
            case 3: v.SetValueString(String("s%1").Arg(static_cast<uint32>(rng() % 9))); break;
            default: v.SetValuePoint(Point(1.5f, -2.0f));                     break;
         }
         ASSERT_TRUE(d._entries.AddTail(Entry(text.Cstr(), v, (rng() % 3) * 1000, (rng() % 3) * 500, (rng() % 5) != 0, static_cast<uint8>(rng() % 3))) != nullptr);
      }
      // Later entries win for the same address in the plain table, as in recall order.
      MixerParameterSubcueData sorted;
      ASSERT_TRUE(sorted.SetFromArchive(Archive(d), false).IsOK());
      const Walk plain = WalkEntries(sorted._entries);

      MixerParameterSubcueData packed;
      ASSERT_TRUE(packed.SetFromArchive(Archive(d), true).IsOK());
      EXPECT_EQ(packed._entries.GetNumItems(), 0u);
      EXPECT_EQ(packed.GetSize(), 0u);
      EXPECT_EQ(WalkPacked(packed), plain) << "round " << round;
      EXPECT_EQ(Archive(packed).GetNumValuesInName(MIXER_SUBCUE_KEY_ENTRIES), 0u);
   }
}

TEST(MixerParameterSubcueData, ManySinglesAndTruncatedRecords)
{
   // 40000 separate addresses in one record.
   MixerParameterSubcueData d;
   MixerParameterAddressesEntry e;
   e._addresses = Set("Input AuxSend 1 1");
   IndexRangeSet & slot = e._addresses.GetSlots()[2];
   Queue<int16> evens;
   for (int16 i=0; i<40000/2; i++) ASSERT_TRUE(evens.AddTail(static_cast<int16>(2*i)) != nullptr);
   ASSERT_TRUE(slot.SetFromUnpacked(evens, 0, evens.GetNumItems()).IsOK());
   e._addresses.GetSlots()[3].Clear();
   ASSERT_TRUE(e._addresses.GetSlots()[3].Merge(0).IsOK());
   ASSERT_TRUE(e._addresses.GetSlots()[3].Merge(2).IsOK());
   e._target._value.SetValueFloat(1.0f);
   e._target._hasValue = true;
   ByteBuffer r, b;
   Queue<BlockAddressSet> q;
   ASSERT_TRUE(d.AddTrivialEntry(e, r, b, q).IsOK());
   uint32 n = 0;
   for (MixerParameterSubcueData::TrivialEntryIterator it(d); it.HasData(); it++) n++;
   EXPECT_EQ(n, 40000u);

   // Every truncation of a record ends the walk without reading past the end.
   const uint32 full = d._trivialEntries->GetNumBytes();
   for (uint32 cut : {1u, 3u, 5u, 9u, full/2, full-1})
   {
      MixerParameterSubcueData t;
      t._trivialEntries = GetByteBufferFromPool(cut, d._trivialEntries->GetBuffer());
      uint32 count = 0;
      for (MixerParameterSubcueData::TrivialEntryIterator it(t); it.HasData(); it++) count++;
      EXPECT_LE(count, 40000u);
   }
}

// Flat data from elsewhere can hold a range whose high value lies below its
// low value: the set's own walk finds no address in it, and the packed walk
// must not find the range's values the other way round.
TEST(MixerParameterSubcueData, InvertedRangesPackToNoAddress)
{
   struct Case {const char * addresses; IndexRange inverted;};
   const Case cases[] = {
      {"Input Level 1", IndexRange(9, 6)},        // beside a single
      {"Input Level 2-4", IndexRange(30, 20)},    // beside a block
      {"Input Level 1", IndexRange(-1, -3)},
   };
   for (const Case & c : cases)
   {
      MixerParameterSubcueData d;
      MixerParameterAddressesEntryRef e = Entry(c.addresses, Int(7), 100);
      ASSERT_TRUE(e->_addresses.GetSlots()[2].AddRange(c.inverted).IsOK());
      ASSERT_TRUE(d._entries.AddTail(e) != nullptr);

      MixerParameterSubcueData full, packed;
      ASSERT_TRUE(full.SetFromArchive(Archive(d), false).IsOK());
      ASSERT_TRUE(packed.SetFromArchive(Archive(d), true).IsOK());
      const Walk plain = WalkEntries(full._entries);
      EXPECT_EQ(plain.size(), full.GetSize()) << c.addresses;
      EXPECT_EQ(WalkPacked(packed), plain) << c.addresses;
   }
}

TEST(MixerParameterSubcueData, TextsAndReferences)
{
   MixerParameterSubcueData d;
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1", ControlPointValue(), 0, 0, true)) != nullptr);
   d._entries[0]->_target._value.ChangeType(VALUE_TYPE_UNSET);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 2", Float(0.0f), 0, 0, false)) != nullptr);
   EXPECT_STREQ(d.ToTextCommands(0).Cstr(), "");

   MixerParameterSubcueData refs;
   ASSERT_TRUE(refs._entries.AddTail(Entry("CueList ID 1", Int(17))) != nullptr);
   ASSERT_TRUE(refs._entries.AddTail(Entry("CueList ID 2", Int(17))) != nullptr);
   ASSERT_TRUE(refs._entries.AddTail(Entry("CueList ID 3", Int(-1))) != nullptr);
   ASSERT_TRUE(refs._entries.AddTail(Entry("CueList ID 4", Int(3), 0, 0, true, MIXER_TARGET_MODE_ADD)) != nullptr);
   const SubcueReferenceTable t = refs.GetReferences();
   const Queue<int32> * ids = t.Get("cuelist");
   ASSERT_TRUE(ids != nullptr);
   ASSERT_EQ(ids->GetNumItems(), 2u);
   EXPECT_EQ((*ids)[0], 17);
   EXPECT_EQ((*ids)[1], 17);
}

} // end anonymous namespace

namespace {

TEST(MixerParameterSubcueData, ExpandedValueTable)
{
   MixerParameterSubcueData d;
   MixerValueTable empty;
   ASSERT_TRUE(d.SaveToExpandedTable(empty, nullptr, true).IsOK());
   EXPECT_EQ(empty.GetNumItems(), 0u);

   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1-4", Float(-6.0f), 1000, 2000)) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 3", Float(0.0f), 0, 0, false)) != nullptr);
   MixerParameterAddressesEntryRef wild = Entry("Input Level 1", Float(5.0f));
   wild->_addresses.GetSlots()[2].Clear();
   ASSERT_TRUE(d._entries.AddTail(wild) != nullptr);   // left out without a lookup

   MixerValueTable values;
   ASSERT_TRUE(d.SaveToExpandedTable(values, nullptr, false).IsOK());
   ASSERT_EQ(values.GetNumItems(), 4u);
   EXPECT_EQ(*values.Get(Set("Input Level 3").GetFirstAddress()), Float(0.0f));   // the later entry wins
   EXPECT_EQ(*values.Get(Set("Input Level 4").GetFirstAddress()), Float(-6.0f));

   MixerValueTable withTimes;
   ASSERT_TRUE(d.SaveToExpandedTable(withTimes, nullptr, true).IsOK());
   const ControlPointAddress level1 = Set("Input Level 1").GetFirstAddress();
   const uint32 flags = GetAddressInfo(level1).GetFlags();
   const uint32 timeRows = ((flags & CP_INFO_FLAG_HAS_WAIT_TIME) ? 1 : 0) + ((flags & CP_INFO_FLAG_HAS_FADE_TIME) ? 1 : 0);
   EXPECT_EQ(withTimes.GetNumItems(), 4u + 4u*timeRows);
   if (flags & CP_INFO_FLAG_HAS_FADE_TIME) {EXPECT_EQ(withTimes.Get(level1.WithPrefix(CPT_FADETIME))->GetValueInt32(0), 2000);}

   // Rebuilding from a value table: enabled targets with a value, no times.
   MixerParameterSubcueData rebuilt;
   ASSERT_TRUE(rebuilt.SetFromExpandedTable(values, true, false).IsOK());
   ASSERT_EQ(rebuilt._entries.GetNumItems(), 2u);
   for (uint32 i=0; i<rebuilt._entries.GetNumItems(); i++)
   {
      const MixerParameterValueTarget & t = rebuilt._entries[i]->_target;
      EXPECT_TRUE(t._enabled); EXPECT_TRUE(t._hasValue); EXPECT_EQ(t._waitTime, 0u); EXPECT_EQ(t._mode, 0);
   }
   MixerValueTable again;
   ASSERT_TRUE(rebuilt.SaveToExpandedTable(again, nullptr, false).IsOK());
   EXPECT_EQ(again.GetNumItems(), values.GetNumItems());
   for (HashtableIterator<ControlPointAddress, ControlPointValue> it(values); it.HasData(); it++) EXPECT_EQ(*again.Get(it.GetKey()), it.GetValue());

   MixerValueTable none;
   ASSERT_TRUE(rebuilt.SetFromExpandedTable(none, true, false).IsOK());
   EXPECT_EQ(rebuilt._entries.GetNumItems(), 0u);
}

TEST(MixerParameterSubcueData, ExpandedTargetTableRoundTrip)
{
   MixerParameterSubcueData d;
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1-8", Float(-6.0f), 1000, 0)) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 9-16", Float(-6.0f), 2000, 0)) != nullptr);
   MixerTargetTable targets;
   bool expanded = false;
   ASSERT_TRUE(d.SaveToExpandedTable(targets, nullptr, expanded).IsOK());
   EXPECT_FALSE(expanded);
   EXPECT_EQ(targets.GetNumItems(), 16u);

   // A target differing only in _hasValue stays in its run.
   targets.Get(Set("Input Level 2").GetFirstAddress())->_hasValue = false;

   MixerParameterSubcueData rebuilt;
   ASSERT_TRUE(rebuilt.SetFromExpandedTable(targets, true, false).IsOK());
   ASSERT_EQ(rebuilt._entries.GetNumItems(), 2u);
   EXPECT_STREQ(rebuilt._entries[0]->_addresses.ToString(true, true).Cstr(), "Input Level 1-8");
   EXPECT_EQ(rebuilt._entries[0]->_target._waitTime, 1000u);
   EXPECT_STREQ(rebuilt._entries[1]->_addresses.ToString(true, true).Cstr(), "Input Level 9-16");

   // Packed entries land in the target table with their mode, enabled.
   MixerParameterSubcueData packed;
   d._entries[1]->_target._mode = MIXER_TARGET_MODE_SUBTRACT;
   ASSERT_TRUE(packed.SetFromArchive(Archive(d), true).IsOK());
   MixerTargetTable fromPacked;
   ASSERT_TRUE(packed.SaveToExpandedTable(fromPacked, nullptr, expanded).IsOK());
   ASSERT_EQ(fromPacked.GetNumItems(), 16u);
   const MixerParameterValueTarget & t = *fromPacked.Get(Set("Input Level 12").GetFirstAddress());
   EXPECT_EQ(t._mode, MIXER_TARGET_MODE_SUBTRACT);
   EXPECT_EQ(t._waitTime, 2000u);
   EXPECT_TRUE(t._enabled);

   // Rebuilding from a plain address table with one target.
   MixerAddressTable addresses;
   for (const char * a : {"Input Level 5", "Input Level 3", "Input Level 4"}) ASSERT_TRUE(addresses.Put(Set(a).GetFirstAddress(), Void()).IsOK());
   MixerParameterSubcueData one;
   ASSERT_TRUE(one.SetFromExpandedTable(addresses, MixerParameterValueTarget(), false, false).IsOK());
   ASSERT_EQ(one._entries.GetNumItems(), 1u);
   EXPECT_STREQ(one._entries[0]->_addresses.ToString(true, true).Cstr(), "Input Level 3-5");
}

} // end anonymous namespace

#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

namespace {

ControlPointAddress Addr(const char * text) {return Set(text).GetFirstAddress();}

// Every address with its whole target, in a comparable form.
std::map<std::vector<int16>, std::tuple<String, uint32, uint32, uint8, bool> > Targets(const MixerParameterSubcueData & d)
{
   MixerTargetTable t;
   bool expanded = false;
   EXPECT_TRUE(d.SaveToExpandedTable(t, nullptr, expanded).IsOK());
   std::map<std::vector<int16>, std::tuple<String, uint32, uint32, uint8, bool> > out;
   for (HashtableIterator<ControlPointAddress, MixerParameterValueTarget> it(t); it.HasData(); it++)
      out[Tokens(it.GetKey())] = std::make_tuple(it.GetValue()._value.ToString(), it.GetValue()._waitTime, it.GetValue()._fadeTime, it.GetValue()._mode, it.GetValue()._enabled);
   return out;
}

TEST(MixerParameterSubcueData, Intersect)
{
   bool changed = true;
   MixerParameterSubcueData none;
   ASSERT_TRUE(none.Intersect(ListAddressSet(Addr("Input Level 1")), nullptr, &changed).IsOK());
   EXPECT_FALSE(changed);

   MixerParameterSubcueData d;
   ASSERT_TRUE(d._entries.AddTail(Entry("Output Level 1-2", Float(1.0f))) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1-4", Float(-6.0f))) != nullptr);

   // Covering everything: no change, and the unsorted entries stay as they were.
   MixerParameterSubcueData same(d);
   ASSERT_TRUE(same.Intersect(*d.GetAllAddresses(false, true, true, nullptr), nullptr, &changed).IsOK());
   EXPECT_FALSE(changed);
   EXPECT_EQ(same._entries[0], d._entries[0]);

   MixerParameterSubcueData part(d);
   ASSERT_TRUE(part.Intersect(ListAddressSet(Addr("Input Level 2"), Addr("Input Level 3"), Addr("Aux Level 1")), nullptr, &changed).IsOK());
   EXPECT_TRUE(changed);
   ASSERT_EQ(part._entries.GetNumItems(), 1u);
   EXPECT_STREQ(part._entries[0]->_addresses.ToString(true, true).Cstr(), "Input Level 2-3");

   ASSERT_TRUE(part.Intersect(ListAddressSet(), nullptr, &changed).IsOK());
   EXPECT_TRUE(changed);
   EXPECT_EQ(part._entries.GetNumItems(), 0u);
}

TEST(MixerParameterSubcueData, UpdateFromControlPoints)
{
   MixerParameterSubcueData d;
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1-2", Float(-6.0f))) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Mute 1", Int(0), 0, 0, false)) != nullptr);

   // Without adding: unknown addresses ignored, equal values not counted, disabled stays disabled.
   {
      MixerParameterSubcueData c(d);
      uint32 counts[2] = {0, 0};
      bool changed = false;
      ListAddressSet a(Addr("Input Level 1"), Addr("Input Level 2"), Addr("Input Mute 1"), Addr("Aux Level 1"));
      ListValueSet v(Float(-6.0f), Float(3.0f), Int(1), Float(0.0f));
      ASSERT_TRUE(c.UpdateFromControlPoints(a, v, false, nullptr, &changed, counts).IsOK());
      EXPECT_TRUE(changed);
      EXPECT_EQ(counts[0], 0u);
      EXPECT_EQ(counts[1], 2u);
      auto t = Targets(c);
      EXPECT_EQ(t.size(), 3u);
      EXPECT_EQ(std::get<0>(t[Tokens(Addr("Input Level 2"))]), Float(3.0f).ToString());
      EXPECT_FALSE(std::get<4>(t[Tokens(Addr("Input Mute 1"))]));
   }
   // With adding, and capture times: a time takes effect only with a value.
   {
      MixerParameterSubcueData c(d);
      uint32 counts[2] = {0, 0};
      ListAddressSet a(Addr("Aux Level 1").WithPrefix(CPT_WAITTIME), Addr("Aux Level 1"), Addr("Aux Level 2").WithPrefix(CPT_WAITTIME));
      ListValueSet v(Int(2000), Float(1.0f), Int(3000));
      ASSERT_TRUE(c.UpdateFromControlPoints(a, v, true, nullptr, nullptr, counts).IsOK());
      EXPECT_EQ(counts[0], 1u);
      auto t = Targets(c);
      EXPECT_EQ(t.size(), 4u);
      EXPECT_EQ(std::get<1>(t[Tokens(Addr("Aux Level 1"))]), 2000u);
      EXPECT_TRUE(std::get<4>(t[Tokens(Addr("Aux Level 1"))]));
      EXPECT_EQ(t.count(Tokens(Addr("Aux Level 2"))), 0u);
   }
}

TEST(MixerParameterSubcueData, UpdateFromNewDataKeepsModeAndDisabledState)
{
   MixerParameterSubcueData stored;
   ASSERT_TRUE(stored._entries.AddTail(Entry("Output Mute 1", Int(1))) != nullptr);
   ASSERT_TRUE(stored._entries.AddTail(Entry("Input Level 1-4", Float(-6.0f))) != nullptr);
   ASSERT_TRUE(stored._entries.AddTail(Entry("Aux Level 1", Float(0.0f))) != nullptr);
   MixerParameterAddressesEntryRef untouchedFirst = stored._entries[0], untouchedLast = stored._entries[2];

   MixerParameterSubcueData newer;
   ASSERT_TRUE(newer._entries.AddTail(Entry("Input Level 1-2", Float(3.0f), 500, 1000, true, MIXER_TARGET_MODE_ADD)) != nullptr);
   ASSERT_TRUE(newer._entries.AddTail(Entry("Input Level 3", Float(2.0f), 0, 0, false)) != nullptr);
   ASSERT_TRUE(newer._entries.AddTail(Entry("Input Level 9", Float(1.0f), 0, 0, true, MIXER_TARGET_MODE_SUBTRACT)) != nullptr);
   ASSERT_TRUE(newer.GetAutoSelects().Put(Addr("Input"), IndexRangeSetRef(new IndexRangeSet)).IsOK());

   uint32 counts[2] = {0, 0};
   bool changed = false;
   ASSERT_TRUE(stored.UpdateFromNewData(newer, true, true, nullptr, &changed, counts).IsOK());
   EXPECT_TRUE(changed);
   EXPECT_EQ(counts[0], 1u);
   EXPECT_EQ(counts[1], 3u);
   EXPECT_EQ(stored.GetAutoSelects().GetNumItems(), 1u);

   // The other kinds keep their place, ahead of the updated ones.
   ASSERT_GE(stored._entries.GetNumItems(), 3u);
   EXPECT_EQ(stored._entries[0], untouchedFirst);
   EXPECT_EQ(stored._entries[1], untouchedLast);

   auto t = Targets(stored);
   const auto & one = t[Tokens(Addr("Input Level 1"))];
   EXPECT_EQ(std::get<0>(one), Float(3.0f).ToString());
   EXPECT_EQ(std::get<3>(one), MIXER_TARGET_MODE_ADD);
   EXPECT_EQ(std::get<1>(one), 500u);
   EXPECT_FALSE(std::get<4>(t[Tokens(Addr("Input Level 3"))]));
   EXPECT_TRUE(std::get<4>(t[Tokens(Addr("Input Level 4"))]));
   EXPECT_EQ(std::get<3>(t[Tokens(Addr("Input Level 9"))]), MIXER_TARGET_MODE_SUBTRACT);
}

TEST(MixerParameterSubcueData, AllAddressesAndValuesPairUp)
{
   MixerParameterSubcueData d;
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1-3", Float(-6.0f), 100, 200)) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Output Mute 2", Int(1), 0, 0, false)) != nullptr);
   for (bool times : {false, true})
      for (bool disabled : {false, true})
      {
         ControlPointAddressSetRef a = d.GetAllAddresses(times, false, disabled, nullptr);
         ControlPointValueSetRef v = d.GetAllValues(times, disabled);
         ASSERT_TRUE((a.GetObjectPointer()) && (v.GetObjectPointer()));
         uint32 numValues = 0;
         ASSERT_TRUE(v->GetNumValues(numValues).IsOK());
         EXPECT_EQ(a->GetSize(), numValues);
         EXPECT_EQ(a->GetSize() >= 3u + (disabled ? 1u : 0u), true);
         // Fed back with their capture times they change nothing; without
         // them the entry's wait and fade fall back to 0.
         MixerParameterSubcueData c(d);
         bool changed = true;
         ASSERT_TRUE(c.UpdateFromControlPoints(*a, *v, false, nullptr, &changed, nullptr).IsOK());
         EXPECT_EQ(changed, !times) << times << disabled;
      }
}

} // end anonymous namespace

namespace {

std::vector<std::string> SetTexts(const MixerParameterSubcueData & d)
{
   std::vector<std::string> out;
   for (uint32 i=0; i<d._entries.GetNumItems(); i++) out.push_back(d._entries[i]->_addresses.ToString(true, true).Cstr());
   return out;
}

TEST(MixerParameterSubcueData, SimplifyJoinsEqualTargetsOnly)
{
   MixerParameterSubcueData empty;
   ASSERT_TRUE(empty.Simplify().IsOK());
   EXPECT_EQ(empty._entries.GetNumItems(), 0u);

   MixerParameterSubcueData d;
   MixerParameterAddressesEntryRef wild = Entry("Input Level 1", Float(5.0f));
   wild->_addresses.GetSlots()[2].Clear();
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 2", Float(-10.0f))) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(wild) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1", Float(-10.0f))) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 3", Float(-10.0f), 1000)) != nullptr);   // other wait
   ASSERT_TRUE(d._entries.AddTail(Entry("Output Level 3", Float(-10.0f))) != nullptr);        // other kind
   ASSERT_TRUE(d.Simplify().IsOK());
   ASSERT_EQ(d._entries.GetNumItems(), 4u);
   EXPECT_EQ(d._entries[0], wild);
   const std::vector<std::string> texts = SetTexts(d);
   EXPECT_NE(std::find(texts.begin(), texts.end(), "Input Level 1-2"), texts.end());
   EXPECT_NE(std::find(texts.begin(), texts.end(), "Input Level 3"), texts.end());
   EXPECT_NE(std::find(texts.begin(), texts.end(), "Output Level 3"), texts.end());
}

TEST(MixerParameterSubcueData, SortsRemovesAndReports)
{
   MixerParameterSubcueData d;
   ASSERT_TRUE(d._entries.AddTail(Entry("Output Level 3", Int(1))) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1-3", Float(-10.0f))) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 5 1", ControlPointValue(), 0, 0, false)) != nullptr);
   d._entries[2]->_target._value.ChangeType(VALUE_TYPE_UNSET);

   MixerParameterSubcueData sorted(d);
   sorted.SortEntries();
   EXPECT_EQ(SetTexts(sorted), std::vector<std::string>({"Input Level 1-3", "Input Level 5 1", "Output Level 3"}));

   MixerParameterSubcueData r(d);
   IndexedBlockAddressSet pattern = Set("Input Level 5");
   ASSERT_TRUE(r.RemoveMatchingEntries(pattern).IsOK());
   EXPECT_EQ(r._entries.GetNumItems(), 2u);   // "Input Level 1-3" differs in its third slot's ranges
   r = d;
   ASSERT_TRUE(r.RemoveDisabledEntries().IsOK());
   EXPECT_EQ(r._entries.GetNumItems(), 2u);
   r = d;
   ASSERT_TRUE(r.RemoveEntriesAux(false).IsOK());
   EXPECT_EQ(SetTexts(r), std::vector<std::string>({"Input Level 5 1"}));
   r = d;
   ASSERT_TRUE(r.RemoveEntriesAux(true).IsOK());
   EXPECT_EQ(r._entries.GetNumItems(), 2u);

   MixerParameterSubcueData report;
   EXPECT_STREQ(report.ToReportString().Cstr(), "");
   ASSERT_TRUE(report._entries.AddTail(Entry("Input Level 1-3", Float(-10.0f))) != nullptr);
   report._reportStyle = 2;
   const String perAddress = report.ToReportString();
   EXPECT_EQ(perAddress.GetNumInstancesOf('\n'), 3u);
   EXPECT_LT(perAddress.IndexOf("Input 1 Level"), perAddress.IndexOf("Input 3 Level"));
   report._reportStyle = -1;
   EXPECT_EQ(report.ToReportString().GetNumInstancesOf('\n'), 1u);
}

} // end anonymous namespace

namespace {

Queue<IndexedBlockAddressSet> Patterns(std::initializer_list<const char *> texts)
{
   Queue<IndexedBlockAddressSet> q;
   for (const char * t : texts) EXPECT_TRUE(q.AddTail(Set(t)) != nullptr);
   return q;
}

MixerParameterSubcueData Faders(float value, uint32 wait = 0, bool enabled = true)
{
   MixerParameterSubcueData d;
   EXPECT_TRUE(d._entries.AddTail(Entry("Input Level 1-8", Float(value), wait, 0, enabled)) != nullptr);
   return d;
}

// address text -> value of each entry
std::map<std::string, ControlPointValue> ValuesBySet(const MixerParameterSubcueData & d)
{
   std::map<std::string, ControlPointValue> out;
   for (uint32 i=0; i<d._entries.GetNumItems(); i++) out[d._entries[i]->_addresses.ToString(true, true).Cstr()] = d._entries[i]->_target._value;
   return out;
}

TEST(MixerParameterBatchModify, SplitsPartlyMatchingEntries)
{
   MixerParameterSubcueData d = Faders(-20.0f);
   ASSERT_TRUE(d.BatchModifyEntries(FILTER_OPERATION_SET, false, Patterns({"Input 1-4 Level"}), "-10", 0, nullptr, nullptr, false, 0).IsOK());
   auto v = ValuesBySet(d);
   ASSERT_EQ(v.size(), 2u);
   EXPECT_EQ(v["Input Level 5-8"], Float(-20.0f));
   const ControlPointValue newValue = v["Input Level 1-4"];
   EXPECT_FALSE(newValue == Float(-20.0f));
   EXPECT_EQ(newValue.GetValueType(), VALUE_TYPE_FLOAT);

   MixerParameterSubcueData inv = Faders(-20.0f);
   ASSERT_TRUE(inv.BatchModifyEntries(FILTER_OPERATION_SET, true, Patterns({"Input 1-4 Level"}), "-10", 0, nullptr, nullptr, false, 0).IsOK());
   v = ValuesBySet(inv);
   EXPECT_EQ(v["Input Level 1-4"], Float(-20.0f));
   EXPECT_EQ(v["Input Level 5-8"], newValue);

   // Covering the whole entry: changed in place.
   MixerParameterSubcueData whole = Faders(-20.0f);
   const MixerParameterAddressesEntryRef before = whole._entries[0];
   ASSERT_TRUE(whole.BatchModifyEntries(FILTER_OPERATION_SET, false, Patterns({"Input 1-16 Level"}), "-10", 0, nullptr, nullptr, false, 0).IsOK());
   ASSERT_EQ(whole._entries.GetNumItems(), 1u);
   EXPECT_EQ(whole._entries[0], before);
   EXPECT_EQ(whole._entries[0]->_target._value, newValue);
   // The same again changes nothing.
   EXPECT_EQ(whole.BatchModifyEntries(FILTER_OPERATION_SET, false, Patterns({"Input 1-16 Level"}), "-10", 0, nullptr, nullptr, false, 0), B_ERROR);

   MixerParameterSubcueData del = Faders(-20.0f);
   ASSERT_TRUE(del.BatchModifyEntries(FILTER_OPERATION_DELETE, false, Patterns({"Input 1-4 Level"}), "", 0, nullptr, nullptr, false, 0).IsOK());
   EXPECT_EQ(SetTexts(del), std::vector<std::string>({"Input Level 5-8"}));

   MixerParameterSubcueData en = Faders(-20.0f, 0, false);
   ASSERT_TRUE(en.BatchModifyEntries(FILTER_OPERATION_ENABLE, false, Patterns({"Input 1-4 Level"}), "", 0, nullptr, nullptr, false, 0).IsOK());
   ASSERT_EQ(en._entries.GetNumItems(), 2u);
   for (uint32 i=0; i<2; i++) EXPECT_EQ(en._entries[i]->_target._enabled, en._entries[i]->_addresses.ToString(true, true) == "Input Level 1-4");

   class RefuseAll : public IBatchModifyMaster {public: virtual bool IsRowBatchModifiable(uint32, const MixerParameterAddressesEntry &) const override {return false;}} refuse;
   MixerParameterSubcueData vetoed = Faders(-20.0f);
   EXPECT_EQ(vetoed.BatchModifyEntries(FILTER_OPERATION_DISABLE, false, Patterns({"Input 1-8 Level"}), "", 0, &refuse, nullptr, false, 0), B_ERROR);
   EXPECT_TRUE(vetoed._entries[0]->_target._enabled);
   EXPECT_EQ(vetoed.BatchModifyEntries(FILTER_OPERATION_ADJUST_CHANNEL_INDICES, false, Patterns({"Input 1-8 Level"}), "1", 0, nullptr, nullptr, false, 0), B_ERROR);
}

TEST(MixerParameterBatchModify, DividingByZeroChangesNothing)
{
   for (const char * text : {"0", "0.0", "-0"})
   {
      MixerParameterSubcueData d = Faders(-20.0f, 2000);
      EXPECT_EQ(d.BatchModifyEntries(FILTER_OPERATION_DIVIDE, false, Patterns({"Input 1-8 Level", "WaitTime Input 1-8 Level"}), text, 0, nullptr, nullptr, false, 0), B_ERROR) << text;
      EXPECT_EQ(d._entries[0]->_target._value, Float(-20.0f));
      EXPECT_EQ(d._entries[0]->_target._waitTime, 2000u);
   }
   // Direct use on an int value and on a float value of 0 as divisor.
   MixerParameterValueTarget t;
   t._value.SetValueInt32(7);
   bool changed = false;
   MixerParameterSubcueData::BatchModifyValueTarget(CPT_UNKNOWN, ControlPointAddress(), t, FILTER_OPERATION_DIVIDE, Int(0), ConstRef<IControlPointValueNormalizer>(), changed);
   EXPECT_FALSE(changed);
   t._value.SetValueFloat(1.0f);
   MixerParameterSubcueData::BatchModifyValueTarget(CPT_UNKNOWN, ControlPointAddress(), t, FILTER_OPERATION_DIVIDE, Float(0.0f), ConstRef<IControlPointValueNormalizer>(), changed);
   EXPECT_FALSE(changed);
   EXPECT_EQ(t._value, Float(1.0f));
}

TEST(MixerParameterBatchModify, WaitTimes)
{
   const ControlPointAddress level = Addr("Input Level 1");
   if ((GetAddressInfo(level).GetFlags() & CP_INFO_FLAG_HAS_WAIT_TIME) == 0) GTEST_SKIP() << "faders have no wait time here";

   struct {uint32 op; const char * text; uint32 before; uint32 after;} cases[] = {
      {FILTER_OPERATION_INCREASE, "5",   998000, 999990},
      {FILTER_OPERATION_DECREASE, "10",  3000,   0},
      {FILTER_OPERATION_MULTIPLY, "1.5", 2000,   3000},
      {FILTER_OPERATION_DIVIDE,   "0",   2000,   2000},
      {FILTER_OPERATION_DIVIDE,   "4",   2000,   500},
      {FILTER_OPERATION_SET,      "-3",  2000,   0},
      {FILTER_OPERATION_SET,      "abc", 2000,   2000},
   };
   for (const auto & c : cases)
   {
      MixerParameterSubcueData d = Faders(-20.0f, c.before);
      (void) d.BatchModifyEntries(c.op, false, Patterns({"WaitTime Input 1-8 Level"}), c.text, 0, nullptr, nullptr, false, 0);
      ASSERT_EQ(d._entries.GetNumItems(), 1u);
      EXPECT_EQ(d._entries[0]->_target._waitTime, c.after) << c.op << " " << c.text;
      EXPECT_EQ(d._entries[0]->_target._value, Float(-20.0f));
   }

   // A wait-time pattern for part of the entry splits it.
   MixerParameterSubcueData d = Faders(-20.0f, 1000);
   ASSERT_TRUE(d.BatchModifyEntries(FILTER_OPERATION_SET, false, Patterns({"WaitTime Input 1-2 Level"}), "2", 0, nullptr, nullptr, false, 0).IsOK());
   ASSERT_EQ(d._entries.GetNumItems(), 2u);
   for (uint32 i=0; i<2; i++) EXPECT_EQ(d._entries[i]->_target._waitTime, (d._entries[i]->_addresses.ToString(true, true) == "Input Level 1-2") ? 2000u : 1000u);
}

TEST(MixerParameterBatchModify, ValueFilter)
{
   // Batches change entries in place, so each subcue gets entries of its own.
   auto Make = []() {
      MixerParameterSubcueData d;
      EXPECT_TRUE(d._entries.AddTail(Entry("Input Level 1", Float(-20.0f))) != nullptr);
      EXPECT_TRUE(d._entries.AddTail(Entry("Input Level 2", Float(-5.0f))) != nullptr);
      EXPECT_TRUE(d._entries.AddTail(Entry("Input Level 3", Float(0.0f))) != nullptr);
      return d;
   };
   const String range[2] = {"-10", "0"};
   MixerParameterSubcueData in = Make(), out = Make();
   ASSERT_TRUE(in.BatchModifyEntries(FILTER_OPERATION_DISABLE, false, Patterns({"Input * Level"}), "", 0, nullptr, range, false, FILTER_COMPARISON_IN_THE_RANGE).IsOK());
   ASSERT_TRUE(out.BatchModifyEntries(FILTER_OPERATION_DISABLE, false, Patterns({"Input * Level"}), "", 0, nullptr, range, true, FILTER_COMPARISON_IN_THE_RANGE).IsOK());
   auto Enabled = [](const MixerParameterSubcueData & x) {
      std::map<std::string, bool> m;
      for (uint32 i=0; i<x._entries.GetNumItems(); i++) m[x._entries[i]->_addresses.ToString(true, true).Cstr()] = x._entries[i]->_target._enabled;
      return m;
   };
   EXPECT_EQ(Enabled(in),  (std::map<std::string, bool>{{"Input Level 1", true}, {"Input Level 2", false}, {"Input Level 3", false}}));
   EXPECT_EQ(Enabled(out), (std::map<std::string, bool>{{"Input Level 1", false}, {"Input Level 2", true}, {"Input Level 3", true}}));
}

} // end anonymous namespace

namespace {

Hashtable<int16, int16> Map(std::initializer_list<std::pair<int16, int16> > pairs)
{
   Hashtable<int16, int16> m;
   for (const auto & p : pairs) EXPECT_TRUE(m.Put(p.first, p.second).IsOK());
   return m;
}

TEST(MixerParameterRenumbering, ChainsBecomeCycles)
{
   const ControlPointAddress input = Addr("Input");
   auto Make = []() {
      MixerParameterSubcueData d;
      for (const char * a : {"Input Level 2", "Input Level 3", "Input Level 4", "Input Level 6"}) EXPECT_TRUE(d._entries.AddTail(Entry(a, Float(0.0f))) != nullptr);
      return d;
   };
   // Zero-based inside: "Input Level 2" is index 1.
   struct {std::vector<std::pair<int16, int16> > map; std::vector<std::string> expected;} cases[] = {
      {{{1, 5}},         {"Input Level 6", "Input Level 3", "Input Level 4", "Input Level 2"}},   // a swap
      {{{1, 2}, {2, 3}}, {"Input Level 3", "Input Level 4", "Input Level 2", "Input Level 6"}},   // 1->2->3->1
      {{{1, 2}, {2, 1}}, {"Input Level 3", "Input Level 2", "Input Level 4", "Input Level 6"}},
   };
   for (const auto & c : cases)
   {
      MixerParameterSubcueData d = Make();
      Hashtable<int16, int16> m;
      for (const auto & p : c.map) ASSERT_TRUE(m.Put(p.first, p.second).IsOK());
      ASSERT_TRUE(d.ChangeAddressIndicesOfType(input, m, nullptr).IsOK());
      EXPECT_EQ(SetTexts(d), c.expected);
   }

   MixerParameterSubcueData same = Make();
   EXPECT_EQ(same.ChangeAddressIndicesOfType(input, Map({{2, 2}}), nullptr), B_ERROR);

   class RefuseFirst : public IBatchModifyMaster {public: virtual bool IsRowBatchModifiable(uint32 row, const MixerParameterAddressesEntry &) const override {return row != 0;}} master;
   MixerParameterSubcueData vetoed = Make();
   ASSERT_TRUE(vetoed.ChangeAddressIndicesOfType(input, Map({{1, 5}}), &master).IsOK());
   EXPECT_EQ(SetTexts(vetoed), std::vector<std::string>({"Input Level 2", "Input Level 3", "Input Level 4", "Input Level 2"}));
}

TEST(MixerParameterRenumbering, SwapsIndicesAndAutoSelects)
{
   const int16 inputToken = Addr("Input").GetToken(0);
   MixerParameterSubcueData d;
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1-3", Float(0.0f))) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 2,7", Float(0.0f))) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Output Level 2", Float(0.0f))) != nullptr);
   IndexRangeSetRef sel(new IndexRangeSet);
   ASSERT_TRUE(sel->FromString("2", true).IsOK());
   ASSERT_TRUE(d.GetAutoSelects().Put(ControlPointAddress(inputToken), sel).IsOK());

   ASSERT_TRUE(d.SwapIndexAssignments(0, 2, inputToken, 1, 6, 0).IsOK());   // one-based 2 and 7
   EXPECT_EQ(SetTexts(d), std::vector<std::string>({"Input Level 1,3,7", "Input Level 2,7", "Output Level 2"}));
   EXPECT_STREQ(sel->ToString(true, true).Cstr(), "7");

   MixerParameterSubcueData empty;
   EXPECT_EQ(empty.SwapIndexAssignments(0, 2, inputToken, 1, 6, 0), B_ERROR);
}

TEST(MixerParameterRenumbering, CategoriesSummary)
{
   MixerParameterSubcueData a, b;
   ASSERT_TRUE(a._entries.AddTail(Entry("Input Level 1-4", Float(0.0f))) != nullptr);
   ASSERT_TRUE(a._entries.AddTail(Entry("Input Level 9", Float(0.0f))) != nullptr);
   ASSERT_TRUE(b._entries.AddTail(Entry("Input Level 12", Float(0.0f))) != nullptr);
   Hashtable<ControlPointAddress, BlockAddressSet> summary;
   Queue<BlockAddressSet> scratch;
   a.GetCategoriesSummary(summary, scratch);
   ASSERT_EQ(summary.GetNumItems(), 1u);
   const BlockAddressSet & block = *summary.GetFirstValue();
   EXPECT_EQ(block.GetCorner(0), Addr("Input Level 1"));
   EXPECT_EQ(block.GetCorner(1), Addr("Input Level 9"));
   b.GetCategoriesSummary(summary, scratch);
   EXPECT_EQ(summary.GetFirstValue()->GetCorner(1), Addr("Input Level 12"));
}

} // end anonymous namespace

namespace {

TEST(MixerParameterSubcueData, SeparatesMessageValues)
{
   ControlPointValue deck;
   deck.SetValueMessage(GetMessageFromPool(SUBCUE_TYPE_TAPELOFT_DECK));
   ControlPointValue other;
   other.SetValueMessage(GetMessageFromPool(77));

   MixerParameterSubcueData d;
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1", Float(0.0f))) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Tapeloft Deck Media 1 1-3", deck)) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Tapeloft Deck Media 2 1", other)) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 2", Float(0.0f))) != nullptr);

   Queue<Ref<MixerParameterSubcueData> > subs;
   Queue<String> titles;
   const uint32 deckType = SUBCUE_TYPE_TAPELOFT_DECK;
   ASSERT_TRUE(d.SeparateMessageValuesAux(subs, titles, &deckType).IsOK());
   ASSERT_EQ(subs.GetNumItems(), 3u);
   ASSERT_EQ(titles.GetNumItems(), 3u);
   EXPECT_STREQ(titles[0].Cstr(), " (1,1)");
   EXPECT_STREQ(titles[2].Cstr(), " (1,3)");
   EXPECT_TRUE(subs[1]->IsEncodedTapeloftDeckData());
   EXPECT_EQ(SetTexts(d), std::vector<std::string>({"Input Level 1", "Tapeloft Deck Media 2 1", "Input Level 2"}));
   EXPECT_FALSE(d.IsEncodedTapeloftDeckData());

   // Without a what-code every Message value goes.
   ASSERT_TRUE(d.SeparateMessageValuesAux(subs, titles, nullptr).IsOK());
   EXPECT_EQ(subs.GetNumItems(), 4u);
   EXPECT_EQ(d._entries.GetNumItems(), 2u);
}

TEST(MixerParameterSubcueData, SuggestedTitleAndUnsetTargets)
{
   MixerParameterSubcueData d;
   EXPECT_STREQ(d.GetSuggestedTitle().Cstr(), "");
   EXPECT_FALSE(d.HasUnsetValueTargets());
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 2", Float(-5.0f))) != nullptr);
   ASSERT_TRUE(d._entries.AddTail(Entry("Input Level 1", Float(-10.0f))) != nullptr);
   EXPECT_STREQ(d.GetSuggestedTitle().Cstr(), "Input 1-2 Level");
   EXPECT_EQ(SetTexts(d), std::vector<std::string>({"Input Level 2", "Input Level 1"}));   // left as it was
   ASSERT_TRUE(d._entries.AddTail(Entry("Output Level 1", Float(0.0f))) != nullptr);
   EXPECT_STREQ(d.GetSuggestedTitle().Cstr(), "");

   d._entries[2]->_target._value.ChangeType(VALUE_TYPE_UNSET);
   EXPECT_TRUE(d.HasUnsetValueTargets());
   d._entries[2]->_target._enabled = false;
   EXPECT_FALSE(d.HasUnsetValueTargets());
}

} // end anonymous namespace

#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/db/TapeloftDeckData.h"

namespace {

TEST(MixerParameterSubcueData, ExtractsEncodedDeckData)
{
   TapeloftDeckData source;
   source._onCompleteCommand = "recall cue 3";
   MessageRef archive = GetMessageFromPool();
   ASSERT_TRUE(source.SaveToArchive(*archive).IsOK());

   for (const MessageRef & m : {archive, DeflateMessage(archive, 6, true)})
   {
      ControlPointValue v;
      v.SetValueMessage(m);
      MixerParameterSubcueData d;
      ASSERT_TRUE(d._entries.AddTail(Entry("Tapeloft Deck Media 2 3", v)) != nullptr);
      ASSERT_TRUE(d.IsEncodedTapeloftDeckData());
      TapeloftDeckData deck;
      ASSERT_TRUE(d.ExtractTapeloftDeckData(deck).IsOK());
      EXPECT_STREQ(deck._onCompleteCommand.Cstr(), "recall cue 3");
      EXPECT_STREQ(deck._units.ToString(true, true).Cstr(), "2");
      EXPECT_STREQ(deck._decks.ToString(true, true).Cstr(), "3");
   }

   MixerParameterSubcueData plain;
   ASSERT_TRUE(plain._entries.AddTail(Entry("Input Level 1", Float(0.0f))) != nullptr);
   TapeloftDeckData deck;
   EXPECT_EQ(plain.ExtractTapeloftDeckData(deck), B_ERROR);
}

} // end anonymous namespace
