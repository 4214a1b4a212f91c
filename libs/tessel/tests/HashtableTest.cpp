#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tessel/util/Hashtable.h"
#include "tessel/util/String.h"
#include "FailingAllocator.h"

using namespace tessel;

namespace {

typedef Hashtable<int32, int32> IntTable;
typedef HashtableIterator<int32, int32> IntIter;

IntTable MakeTable(int32 count, int32 valueOffset = 100)
{
   IntTable t;
   for (int32 i = 0; i < count; i++) EXPECT_TRUE(t.Put(i, i + valueOffset).IsOK());
   return t;
}

template <class TableType> std::vector<int32> Keys(const TableType & t)
{
   std::vector<int32> ret;
   for (auto iter = t.GetIterator(HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) ret.push_back(iter.GetKey());
   return ret;
}

std::vector<int32> Range(int32 from, int32 to)
{
   std::vector<int32> ret;
   for (int32 i = from; i < to; i++) ret.push_back(i);
   return ret;
}

// Walks the table with a fresh iterator on another thread and reports whether it registered.
template <class TableType> bool IteratorOfAnotherThreadRegisters(const TableType & t)
{
   bool registered = false;
   std::thread([&]() {
      auto iter = t.GetIterator();
      registered = ((iter.GetFlags() & HTIT_FLAG_NOREGISTER) == 0);
   }).join();
   return registered;
}

class FailingAllocatorGuard
{
public:
   ~FailingAllocatorGuard() {FailingAllocator::Reset();}
};

// Few buckets and long chains, so bucket hand-overs and slot remapping get exercised.
struct FiveBucketHash
{
   uint32 operator()(int32 key) const {return static_cast<uint32>(key) % 5;}
};

// Half of the keys hash to all ones, which the table must store as 0.
struct AllOnesHash
{
   uint32 operator()(int32 key) const {return (key % 2) ? 0xFFFFFFFF : static_cast<uint32>(key);}
};

} // namespace

TEST(HashFunctions, MatchKnownValues)
{
   EXPECT_EQ(CalculateHashCode("abc", 3, 0), 0x13577C9Bu);
   EXPECT_EQ(CalculateHashCode64("abc", 3, 0), 0x9CC9C33498A95EFBull);
   EXPECT_EQ(CalculateHashCode(nullptr, 0, 0), 0u);
   EXPECT_NE(CalculateHashCode("abc", 3, 1), CalculateHashCode("abc", 3, 0));
}

TEST(HashFunctions, InlineKeyHashesMatchTheByteHash)
{
   const int16 i16 = -12345;
   const int32 i32 = 0x12345678;
   const uint64 u64 = 0xFEDCBA9876543210ull;
   const void * ptr = &u64;
   EXPECT_EQ(CalculatePODHashCode(i16), CalculateHashCode(&i16, 2));
   EXPECT_EQ(CalculatePODHashCode(i32), CalculateHashCode(&i32, 4));
   EXPECT_EQ(CalculatePODHashCode(u64), CalculateHashCode(&u64, 8));
   EXPECT_EQ(CalculatePODHashCode(ptr), CalculateHashCode(&ptr, sizeof(ptr)));
   EXPECT_EQ(CalculatePODHashCode(i32, 77), CalculateHashCode(&i32, 4, 77));
}

TEST(HashFunctions, IgnoreTheAlignmentOfTheInput)
{
   const char text[] = "The quick brown fox jumps over the lazy dog, 0123456789";
   for (uint32 len = 0; len < sizeof(text); len++)
   {
      const uint32 h32 = CalculateHashCode(text, len);
      const uint64 h64 = CalculateHashCode64(text, len);
      for (uint32 offset = 1; offset < 8; offset++)
      {
         alignas(8) char buf[sizeof(text) + 8];
         memcpy(buf + offset, text, len);
         EXPECT_EQ(CalculateHashCode(buf + offset, len), h32) << "len " << len << " offset " << offset;
         EXPECT_EQ(CalculateHashCode64(buf + offset, len), h64) << "len " << len << " offset " << offset;
      }
   }
}

TEST(Hashtable, GrowsOnlyWhenFullAndKeepsItsOrder)
{
   IntTable t;
   EXPECT_EQ(t.GetNumAllocatedItemSlots(), 7u);
   EXPECT_FALSE(t.IsEntryArrayAllocated());

   const std::vector<int32> keys = {70, 3, 55, -1, 8, 1000, 42};
   for (int32 k : keys) ASSERT_TRUE(t.Put(k, k).IsOK());
   EXPECT_EQ(t.GetNumAllocatedItemSlots(), 7u);

   ASSERT_TRUE(t.Put(9, 9).IsOK());
   EXPECT_EQ(t.GetNumAllocatedItemSlots(), 14u);
   std::vector<int32> expected = keys;
   expected.push_back(9);
   EXPECT_EQ(Keys(t), expected);
}

TEST(Hashtable, WidensItsLinksWithTheTableSize)
{
   struct Case {uint32 size; uint32 width;};
   const Case cases[] = {{7, 0}, {254, 0}, {255, 1}, {65534, 1}, {65535, 2}};
   for (const Case & c : cases)
   {
      IntTable t;
      ASSERT_TRUE(t.EnsureSize(c.size).IsOK());
      ASSERT_TRUE(t.Put(1, 1).IsOK());
      EXPECT_EQ(t.GetLinkWidth(), c.width) << "size " << c.size;
      EXPECT_EQ(*t.Get(1), 1);
   }

   // Growth by doubling: 224 -> 448 widens to 16 bits, 57344 -> 114688 to 32 bits.
   IntTable t;
   int32 next = 0;
   auto growTo = [&](uint32 numItems) {while (t.GetNumItems() < numItems) {ASSERT_TRUE(t.Put(next, next).IsOK()); next++;}};
   growTo(224);
   EXPECT_EQ(t.GetNumAllocatedItemSlots(), 224u);
   EXPECT_EQ(t.GetLinkWidth(), 0u);
   growTo(225);
   EXPECT_EQ(t.GetNumAllocatedItemSlots(), 448u);
   EXPECT_EQ(t.GetLinkWidth(), 1u);
   growTo(57344);
   EXPECT_EQ(t.GetNumAllocatedItemSlots(), 57344u);
   EXPECT_EQ(t.GetLinkWidth(), 1u);
   growTo(57345);
   EXPECT_EQ(t.GetNumAllocatedItemSlots(), 114688u);
   EXPECT_EQ(t.GetLinkWidth(), 2u);
   for (int32 k = 0; k < next; k += 997) ASSERT_EQ(*t.Get(k), k);
   EXPECT_EQ(t.GetKeyPosition(next - 1), next - 1);
}

TEST(Hashtable, StoresKeysWhoseHashIsAllOnes)
{
   Hashtable<int32, int32, AllOnesHash> t;
   for (int32 k = 0; k < 20; k++) ASSERT_TRUE(t.Put(k, -k).IsOK());
   for (int32 k = 0; k < 20; k++) ASSERT_NE(t.Get(k), nullptr) << k;
   EXPECT_EQ(*t.Get(7), -7);
   EXPECT_TRUE(t.Remove(7).IsOK());
   EXPECT_FALSE(t.ContainsKey(7));
   EXPECT_TRUE(t.ContainsKey(9));
}

TEST(Hashtable, PutReplacesInPlaceAndGetOrPutAppends)
{
   Hashtable<String, String> t;
   ASSERT_TRUE(t.Put("one", "1").IsOK());
   ASSERT_TRUE(t.Put("two", "2").IsOK());
   ASSERT_TRUE(t.Put("three", "3").IsOK());

   String old;
   bool replaced = false;
   ASSERT_TRUE(t.Put("one", "uno", old, &replaced).IsOK());
   EXPECT_TRUE(replaced);
   EXPECT_EQ(old, "1");
   EXPECT_EQ(t.GetKeyPosition("one"), 0);
   EXPECT_EQ(*t.Get("one"), "uno");

   bool found = false;
   String * v = t.GetOrPut("two", "ignored", &found);
   ASSERT_NE(v, nullptr);
   EXPECT_TRUE(found);
   EXPECT_EQ(*v, "2");

   v = t.GetOrPut("four", "4", &found);
   ASSERT_NE(v, nullptr);
   EXPECT_FALSE(found);
   EXPECT_EQ(*v, "4");
   EXPECT_EQ(t.GetKeyPosition("four"), 3);
   EXPECT_EQ(t.GetKeyPosition("five"), -1);
   EXPECT_EQ(*t.GetLastKey(), "four");

   EXPECT_EQ(t.GetWithDefault("five"), "");
   EXPECT_EQ(t.Remove("five"), B_DATA_NOT_FOUND);
   EXPECT_EQ(t.GetNumItems(), 4u);

   ASSERT_TRUE(t.Remove("two", old).IsOK());
   EXPECT_EQ(old, "2");
   EXPECT_EQ(t.GetKeyPosition("four"), 2);
}

TEST(Hashtable, ReleasesRemovedValuesAtOnce)
{
   auto shared = std::make_shared<int>(1);
   Hashtable<int32, std::shared_ptr<int>> t;
   for (int32 i = 0; i < 10; i++) t.Put(i, shared);
   ASSERT_EQ(shared.use_count(), 11);
   t.Remove(3);
   EXPECT_EQ(shared.use_count(), 10);
   t.RemoveFirst();
   t.RemoveLast();
   EXPECT_EQ(shared.use_count(), 8);
   t.Clear();
   EXPECT_EQ(shared.use_count(), 1);
}

TEST(Hashtable, StoresACopyOfItsOwnValueWhenFull)
{
   Hashtable<int32, String> t;
   for (int32 i = 0; i < 7; i++) t.Put(i, String("a value long enough for the heap ") << i);
   ASSERT_EQ(t.GetNumItems(), t.GetNumAllocatedItemSlots());

   ASSERT_TRUE(t.Put(100, *t.Get(3)).IsOK());   // the rebuild moves the source value
   EXPECT_EQ(*t.Get(100), String("a value long enough for the heap ") << 3);
   EXPECT_EQ(*t.Get(3), String("a value long enough for the heap ") << 3);
}

TEST(Hashtable, AssigningAnEmptyTableFreesOnlyAGrownArray)
{
   const IntTable empty;

   IntTable grown = MakeTable(8);
   ASSERT_EQ(grown.GetNumAllocatedItemSlots(), 14u);
   grown = empty;
   EXPECT_EQ(grown.GetNumItems(), 0u);
   EXPECT_FALSE(grown.IsEntryArrayAllocated());
   EXPECT_EQ(grown.GetNumAllocatedItemSlots(), 7u);

   IntTable small = MakeTable(3);
   small = empty;
   EXPECT_TRUE(small.IsEntryArrayAllocated());

   IntTable copy(MakeTable(20));
   EXPECT_EQ(Keys(copy), Range(0, 20));
   copy = MakeTable(5);
   EXPECT_EQ(Keys(copy), Range(0, 5));
   EXPECT_EQ(*copy.Get(4), 104);
}

TEST(Hashtable, ClearWithReleaseReturnsToTheStartingState)
{
   IntTable t = MakeTable(100);
   t.Clear();
   EXPECT_EQ(t.GetNumItems(), 0u);
   EXPECT_GE(t.GetNumAllocatedItemSlots(), 100u);
   t.Clear(true);
   EXPECT_EQ(t.GetNumAllocatedItemSlots(), 7u);
   EXPECT_FALSE(t.IsEntryArrayAllocated());
   EXPECT_EQ(t.GetLinkWidth(), 0u);

   IntTable s = MakeTable(50);
   for (int32 i = 10; i < 50; i++) s.Remove(i);
   ASSERT_TRUE(s.EnsureSize(3, true).IsOK());   // never below the count
   EXPECT_EQ(s.GetNumAllocatedItemSlots(), 10u);
   EXPECT_EQ(Keys(s), Range(0, 10));
   s.Clear();
   ASSERT_TRUE(s.EnsureSize(0, true).IsOK());
   EXPECT_FALSE(s.IsEntryArrayAllocated());
}

TEST(Hashtable, SortsStablyByKeyOrValue)
{
   IntTable t;
   const int32 values[] = {3, 1, 3, 2, 1, 3, 2};   // keys 0..6
   for (int32 k = 0; k < 7; k++) t.Put(k, values[k]);

   t.SortByValue();
   EXPECT_EQ(Keys(t), (std::vector<int32>{1, 4, 3, 6, 0, 2, 5}));

   // Keys compared by tens only: equal keys keep their current order.
   IntTable u;
   for (int32 k : {31, 12, 35, 17, 3, 30}) u.Put(k, 0);
   u.SortByKey([](int32 a, int32 b) {return (a / 10) - (b / 10);});
   EXPECT_EQ(Keys(u), (std::vector<int32>{3, 12, 17, 31, 35, 30}));

   IntTable empty;
   empty.SortByKey();
   EXPECT_EQ(empty.GetNumItems(), 0u);

   Hashtable<String, Void> names;
   for (const char * s : {"delta", "Bravo", "alpha", "charlie"}) names.PutWithDefault(s);
   names.SortByKey();
   std::vector<std::string> got;
   for (auto iter = names.GetIterator(); iter.HasData(); iter++) got.push_back(iter.GetKey().Cstr());
   EXPECT_EQ(got, (std::vector<std::string>{"Bravo", "alpha", "charlie", "delta"}));
}

TEST(Hashtable, SortMatchesStableSortOnLargeInput)
{
   std::mt19937 rng(99);
   IntTable t;
   std::vector<std::pair<int32, int32>> expected;
   for (int32 k = 0; k < 1000; k++)
   {
      const int32 v = static_cast<int32>(rng() % 50);
      t.Put(k * 7, v);
      expected.emplace_back(k * 7, v);
   }
   t.SortByValue();
   std::stable_sort(expected.begin(), expected.end(), [](const auto & a, const auto & b) {return a.second < b.second;});
   uint32 i = 0;
   for (auto iter = t.GetIterator(); iter.HasData(); iter++, i++)
   {
      ASSERT_EQ(iter.GetKey(), expected[i].first);
      ASSERT_EQ(iter.GetValue(), expected[i].second);
   }
   EXPECT_EQ(i, 1000u);
   EXPECT_EQ(t.GetKeyPosition(expected.back().first), 999);
}

TEST(Hashtable, OrderedKeysTableKeepsKeyOrder)
{
   OrderedKeysHashtable<int32, String> t;
   for (int32 k : {5, 3, 9, 4}) t.Put(k, "v");
   EXPECT_EQ(Keys(t), (std::vector<int32>{3, 4, 5, 9}));
   t.Put(5, "replaced");
   EXPECT_EQ(Keys(t), (std::vector<int32>{3, 4, 5, 9}));
   EXPECT_EQ(*t.Get(5), "replaced");
   t.Put(1, "v");
   t.Put(7, "v");
   EXPECT_EQ(Keys(t), (std::vector<int32>{1, 3, 4, 5, 7, 9}));

   t.SetAutoSortEnabled(false);
   t.Put(2, "v");
   EXPECT_EQ(t.GetKeyPosition(2), 6);
   t.SetAutoSortEnabled(true);
   EXPECT_EQ(t.GetKeyPosition(2), 1);

   OrderedKeysHashtable<int32, String> copy(t);
   copy.Put(6, "v");
   EXPECT_EQ(Keys(copy), (std::vector<int32>{1, 2, 3, 4, 5, 6, 7, 9}));
}

TEST(Hashtable, OrderedValuesTableMovesChangedValues)
{
   OrderedValuesHashtable<String, int32> t;
   t.Put("a", 5);
   t.Put("b", 1);
   t.Put("c", 5);   // equal values: the newer goes behind
   t.Put("d", 3);
   std::vector<std::string> got;
   auto keys = [&]() {got.clear(); for (auto iter = t.GetIterator(); iter.HasData(); iter++) got.push_back(iter.GetKey().Cstr()); return got;};
   EXPECT_EQ(keys(), (std::vector<std::string>{"b", "d", "a", "c"}));

   t.Put("a", 0);
   EXPECT_EQ(keys(), (std::vector<std::string>{"a", "b", "d", "c"}));
   t.Put("b", 9);
   EXPECT_EQ(keys(), (std::vector<std::string>{"a", "d", "c", "b"}));
}

TEST(Hashtable, MovesEntriesWithinAndBetweenTables)
{
   IntTable t = MakeTable(5);
   ASSERT_TRUE(t.MoveToFront(3).IsOK());
   ASSERT_TRUE(t.MoveToBack(0).IsOK());
   ASSERT_TRUE(t.MoveToBack(0).IsOK());
   EXPECT_EQ(Keys(t), (std::vector<int32>{3, 1, 2, 4, 0}));
   EXPECT_EQ(t.MoveToFront(42), B_DATA_NOT_FOUND);
   EXPECT_EQ(*t.GetKeyAt(3), 4);
   EXPECT_EQ(t.GetKeyAt(5), nullptr);

   IntTable other = MakeTable(2, 500);
   ASSERT_TRUE(t.MoveEntryToTable(2, other).IsOK());
   EXPECT_FALSE(t.ContainsKey(2));
   EXPECT_EQ(Keys(other), (std::vector<int32>{0, 1, 2}));
   EXPECT_EQ(*other.Get(2), 102);
   EXPECT_EQ(t.MoveEntryToTable(2, other), B_DATA_NOT_FOUND);
}

TEST(Hashtable, ComparesContentsWithOrWithoutOrder)
{
   IntTable a = MakeTable(6);
   IntTable b = MakeTable(6);
   b.MoveToFront(5);
   EXPECT_TRUE(a == b);
   EXPECT_FALSE(a.IsEqualTo(b, true));
   b.Put(2, 0);
   EXPECT_TRUE(a != b);
   b.Put(2, 102);
   b.Put(6, 106);
   EXPECT_TRUE(a != b);
}

TEST(HashtableIterator, WalksForwardsBackwardsAndFromAKey)
{
   IntTable t = MakeTable(6);
   std::vector<int32> back;
   for (IntIter iter(t, HTIT_FLAG_BACKWARDS); iter.HasData(); iter++) back.push_back(iter.GetKey());
   EXPECT_EQ(back, (std::vector<int32>{5, 4, 3, 2, 1, 0}));

   std::vector<int32> fromKey;
   for (auto iter = t.GetIteratorAt(3); iter.HasData(); iter++) fromKey.push_back(iter.GetKey());
   EXPECT_EQ(fromKey, (std::vector<int32>{3, 4, 5}));
   EXPECT_FALSE(t.GetIteratorAt(77).HasData());

   IntTable empty;
   IntIter none(empty);
   EXPECT_FALSE(none.HasData());
}

TEST(HashtableIterator, HandsOutTheRemovedEntryThenStepsPastIt)
{
   for (uint32 flags : {0u, static_cast<uint32>(HTIT_FLAG_BACKWARDS)})
   {
      IntTable t = MakeTable(10);
      IntIter iter(t, flags);
      while (iter.GetKey() != 4) iter++;

      ASSERT_TRUE(t.Remove(4).IsOK());
      ASSERT_TRUE(iter.HasData());
      EXPECT_EQ(iter.GetKey(), 4);
      EXPECT_EQ(iter.GetValue(), 104);

      // The neighbour goes too before the step: the walk skips it as well.
      const int32 neighbour = (flags & HTIT_FLAG_BACKWARDS) ? 3 : 5;
      ASSERT_TRUE(t.Remove(neighbour).IsOK());
      EXPECT_EQ(iter.GetKey(), 4);

      iter++;
      ASSERT_TRUE(iter.HasData());
      EXPECT_EQ(iter.GetKey(), (flags & HTIT_FLAG_BACKWARDS) ? 2 : 6);
   }
}

TEST(HashtableIterator, VisitsEveryEntryWhileEachIsRemoved)
{
   Hashtable<int32, int32, FiveBucketHash> t;
   for (int32 i = 0; i < 40; i++) t.Put(i, i);
   std::vector<int32> seen;
   for (HashtableIterator<int32, int32, FiveBucketHash> iter(t); iter.HasData(); iter++)
   {
      seen.push_back(iter.GetKey());
      ASSERT_TRUE(t.Remove(iter.GetKey()).IsOK());
      if (iter.GetKey() == 10) t.Put(100, 100);   // appended during the walk: reached too
   }
   std::vector<int32> expected = Range(0, 40);
   expected.push_back(100);
   EXPECT_EQ(seen, expected);
   EXPECT_EQ(t.GetNumItems(), 0u);
}

TEST(HashtableIterator, SurvivesClearingAndFreesTheTableForOtherThreads)
{
   IntTable t = MakeTable(5);
   IntIter iter(t);
   iter++;
   EXPECT_FALSE(IteratorOfAnotherThreadRegisters(t));

   t.Clear(true);
   ASSERT_TRUE(iter.HasData());
   EXPECT_EQ(iter.GetKey(), 1);
   EXPECT_EQ(iter.GetValue(), 101);
   iter++;
   EXPECT_FALSE(iter.HasData());

   t.Put(1, 1);
   EXPECT_TRUE(IteratorOfAnotherThreadRegisters(t));
}

TEST(HashtableIterator, SurvivesTheDestructionOfItsTable)
{
   auto t = std::make_unique<Hashtable<int32, String>>();
   for (int32 i = 0; i < 3; i++) t->Put(i, String("a heap-sized value number ") << i);
   HashtableIterator<int32, String> iter(*t);
   t.reset();
   ASSERT_TRUE(iter.HasData());
   EXPECT_EQ(iter.GetValue(), String("a heap-sized value number ") << 0);
   iter++;
   EXPECT_FALSE(iter.HasData());
}

TEST(HashtableIterator, StaysOnItsEntryWhenTheTableIsRebuilt)
{
   IntTable t = MakeTable(7);
   std::vector<int32> seen;
   for (IntIter iter(t); iter.HasData(); iter++)
   {
      seen.push_back(iter.GetKey());
      if (iter.GetKey() == 2)
      {
         for (int32 k = 7; k < 30; k++) ASSERT_TRUE(t.Put(k, k + 100).IsOK());
         ASSERT_GT(t.GetNumAllocatedItemSlots(), 7u);
         EXPECT_EQ(iter.GetKey(), 2);
         EXPECT_EQ(iter.GetValue(), 102);
      }
   }
   EXPECT_EQ(seen, Range(0, 30));
}

TEST(HashtableIterator, FollowsItsEntriesIntoTheSwappedTable)
{
   IntTable a = MakeTable(6);
   IntTable b = MakeTable(2, 900);
   {
      IntIter iter(a);
      iter++;
      a.SwapContents(b);
      EXPECT_EQ(iter.GetKey(), 1);

      // The iterator is now registered with b: removing its next entry there moves it on.
      ASSERT_TRUE(b.Remove(1).IsOK());
      iter++;
      EXPECT_EQ(iter.GetKey(), 2);
      ASSERT_TRUE(b.Remove(3).IsOK());
      iter++;
      EXPECT_EQ(iter.GetKey(), 4);
      EXPECT_EQ(Keys(a), (std::vector<int32>{0, 1}));
      EXPECT_FALSE(IteratorOfAnotherThreadRegisters(b));
      EXPECT_TRUE(IteratorOfAnotherThreadRegisters(a));
   }
   // Unregistered from b when it ended.
   EXPECT_TRUE(IteratorOfAnotherThreadRegisters(b));
}

TEST(HashtableIterator, CopiesStandWhereTheOriginalStands)
{
   IntTable t = MakeTable(5);
   IntIter iter(t);
   iter++;
   IntIter copy(iter);
   EXPECT_EQ(copy.GetKey(), 1);
   t.Remove(1);
   copy++;
   iter++;
   EXPECT_EQ(copy.GetKey(), 2);
   EXPECT_EQ(iter.GetKey(), 2);

   IntIter assigned;
   EXPECT_FALSE(assigned.HasData());
   assigned = copy;
   EXPECT_EQ(assigned.GetKey(), 2);
}

TEST(HashtableIterator, UnregisteredIteratorsDoNotRegister)
{
   IntTable t = MakeTable(3);
   IntIter quiet(t, HTIT_FLAG_NOREGISTER);
   EXPECT_TRUE(IteratorOfAnotherThreadRegisters(t));
   {
      IntIter loud(t);
      EXPECT_EQ(loud.GetFlags() & HTIT_FLAG_NOREGISTER, 0u);
      IntIter second(t);   // same thread: also registers
      EXPECT_EQ(second.GetFlags() & HTIT_FLAG_NOREGISTER, 0u);
   }
   EXPECT_TRUE(IteratorOfAnotherThreadRegisters(t));
}

TEST(HashtableIteratorDeathTest, ReadingPastTheEndIsFatal)
{
   IntTable t;
   IntIter iter(t);
   EXPECT_DEATH((void) iter.GetKey(), "_currentKey != NULL");
   EXPECT_DEATH((void) iter.GetValue(), "_currentVal != NULL");
}

TEST(Hashtable, ReportsOutOfMemoryAndStaysUnchanged)
{
   FailingAllocatorGuard guard;

   IntTable fresh;
   FailingAllocator::FailNextAllocations(1);
   EXPECT_EQ(fresh.Put(1, 1), B_OUT_OF_MEMORY);
   EXPECT_EQ(fresh.GetNumItems(), 0u);
   EXPECT_FALSE(fresh.IsEntryArrayAllocated());

   IntTable t = MakeTable(7);
   IntIter iter(t);
   iter++;
   FailingAllocator::FailNextAllocations(1);
   EXPECT_EQ(t.Put(50, 50), B_OUT_OF_MEMORY);
   FailingAllocator::FailNextAllocations(1);
   EXPECT_EQ(t.GetOrPut(50, 50), nullptr);
   FailingAllocator::FailNextAllocations(1);
   EXPECT_EQ(t.EnsureSize(1000), B_OUT_OF_MEMORY);
   EXPECT_EQ(t.GetNumAllocatedItemSlots(), 7u);
   EXPECT_EQ(Keys(t), Range(0, 7));
   EXPECT_EQ(iter.GetKey(), 1);

   IntTable target = MakeTable(3);
   const IntTable source = MakeTable(20);
   FailingAllocator::FailNextAllocations(1);
   target = source;
   EXPECT_EQ(target.GetNumItems(), 0u);

   FailingAllocator::Reset();
   EXPECT_TRUE(t.Put(50, 50).IsOK());
   iter++;
   EXPECT_EQ(iter.GetKey(), 2);
}

namespace {

// Checks a table against a plain model: a map for the contents and a vector
// for the iteration order.
template <class FunctorType> void RunRandomWalk(uint32 seed)
{
   typedef Hashtable<int32, String, FunctorType> TableType;
   std::mt19937 rng(seed);
   TableType t, other;
   std::unordered_map<int32, std::string> model, otherModel;
   std::vector<int32> order, otherOrder;

   auto eraseFromOrder = [](std::vector<int32> & o, int32 key) {o.erase(std::find(o.begin(), o.end(), key));};
   auto sortOrderBy = [&](bool byValue)
   {
      std::stable_sort(order.begin(), order.end(), [&](int32 a, int32 b) {return byValue ? (strcmp(model[a].c_str(), model[b].c_str()) < 0) : (a < b);});
   };

   for (int step = 0; step < 20000; step++)
   {
      const int32 key = static_cast<int32>(rng() % 400) - 50;
      const std::string value = "value " + std::to_string(rng() % 100);
      const bool present = model.count(key) > 0;
      switch (rng() % 14)
      {
         case 0: case 1: case 2: case 3:
            ASSERT_TRUE(t.Put(key, value.c_str()).IsOK());
            if (!present) order.push_back(key);
            model[key] = value;
            break;
         case 4: case 5: case 6:
            ASSERT_EQ(t.Remove(key).IsOK(), present);
            if (present) {model.erase(key); eraseFromOrder(order, key);}
            break;
         case 7:
         {
            bool found;
            String * v = t.GetOrPut(key, value.c_str(), &found);
            ASSERT_NE(v, nullptr);
            ASSERT_EQ(found, present);
            if (!present) {order.push_back(key); model[key] = value;}
            break;
         }
         case 8:
            if (present)
            {
               eraseFromOrder(order, key);
               if (rng() % 2) {ASSERT_TRUE(t.MoveToFront(key).IsOK()); order.insert(order.begin(), key);}
                         else {ASSERT_TRUE(t.MoveToBack(key).IsOK());  order.push_back(key);}
            }
            break;
         case 9: t.SortByKey(); sortOrderBy(false); break;
         case 10: t.SortByValue(); sortOrderBy(true); break;
         case 11: ASSERT_TRUE(t.EnsureSize(static_cast<uint32>(rng() % 300), (rng() % 2) != 0).IsOK()); break;
         case 12: t.SwapContents(other); model.swap(otherModel); order.swap(otherOrder); break;
         case 13:
            switch (rng() % 4)
            {
               case 0: t.Clear((rng() % 2) != 0); model.clear(); order.clear(); break;
               case 1: other = t; otherModel = model; otherOrder = order; break;
               case 2: if (!order.empty()) {ASSERT_TRUE(t.RemoveFirst().IsOK()); model.erase(order.front()); order.erase(order.begin());} break;
               case 3: if (!order.empty()) {ASSERT_TRUE(t.RemoveLast().IsOK()); model.erase(order.back()); order.pop_back();} break;
            }
            break;
      }

      ASSERT_EQ(t.GetNumItems(), order.size()) << "step " << step;
      uint32 i = 0;
      for (HashtableIterator<int32, String, FunctorType> iter(t); iter.HasData(); iter++, i++)
      {
         ASSERT_EQ(iter.GetKey(), order[i]) << "step " << step;
         ASSERT_STREQ(iter.GetValue().Cstr(), model[order[i]].c_str()) << "step " << step;
      }
      const int32 probe = static_cast<int32>(rng() % 400) - 50;
      const auto it = std::find(order.begin(), order.end(), probe);
      ASSERT_EQ(t.GetKeyPosition(probe), (it == order.end()) ? -1 : static_cast<int32>(it - order.begin())) << "step " << step;
      ASSERT_EQ(t.ContainsKey(probe), model.count(probe) > 0);
   }
}

} // namespace

TEST(Hashtable, MatchesUnorderedMapInARandomWalk)
{
   {SCOPED_TRACE("bytes hash");      RunRandomWalk<PODHashFunctor<int32>>(1);}
   {SCOPED_TRACE("five buckets");    RunRandomWalk<FiveBucketHash>(2);}
   {SCOPED_TRACE("all-ones hashes"); RunRandomWalk<AllOnesHash>(3);}
}
