#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tessel/util/Queue.h"
#include "tessel/util/String.h"
#include "FailingAllocator.h"

using namespace tessel;

namespace {

template <typename T> std::vector<T> ToVector(const Queue<T> & q)
{
   std::vector<T> ret;
   for (uint32 i = 0; i < q.GetNumItems(); i++) ret.push_back(q[i]);
   return ret;
}

Queue<int> MakeIntQueue(std::initializer_list<int> items)
{
   Queue<int> q;
   for (int i : items) q.AddTail(i);
   return q;
}

// Builds a queue whose items wrap around the end of its slot array: head slot after tail slot.
Queue<int> MakeWrappedQueue(uint32 numSlotsToFill, uint32 numToRotate)
{
   Queue<int> q;
   for (uint32 i = 0; i < numSlotsToFill; i++) q.AddTail(static_cast<int>(i));
   for (uint32 i = 0; i < numToRotate; i++)
   {
      int v;
      EXPECT_TRUE(q.RemoveHead(v).IsOK());
      q.AddTail(v);
   }
   return q;
}

class FailingAllocatorGuard
{
public:
   ~FailingAllocatorGuard() {FailingAllocator::Reset();}
};

} // namespace

TEST(Queue, GrowsFromInlineSlotsByDoubling)
{
   Queue<int> q;
   EXPECT_EQ(q.GetNumAllocatedItemSlots(), 0u);

   // Expected slot count after each append (1-based item count).
   const std::vector<std::pair<uint32, uint32>> steps = {{1, 3}, {3, 3}, {4, 8}, {8, 8}, {9, 18}, {18, 18}, {19, 38}, {39, 78}};
   uint32 added = 0;
   for (const auto & step : steps)
   {
      while (added < step.first) ASSERT_NE(q.AddTail(static_cast<int>(added++)), nullptr);
      EXPECT_EQ(q.GetNumAllocatedItemSlots(), step.second) << "after " << added << " items";
   }
   for (uint32 i = 0; i < q.GetNumItems(); i++) EXPECT_EQ(q[i], static_cast<int>(i));
}

TEST(Queue, AddsACopyOfItsOwnItemWhenFull)
{
   for (uint32 numItems : {3u, 8u})  // full inline slots, full heap array
   {
      Queue<String> q;
      for (uint32 i = 0; i < numItems; i++) q.AddTail(String("item number ") << (int) i);
      ASSERT_EQ(q.GetNumItems(), q.GetNumAllocatedItemSlots());

      const String first = q.Head();
      ASSERT_NE(q.AddTail(q.Head()), nullptr);
      EXPECT_EQ(q.Tail(), first);

      while (q.GetNumItems() < q.GetNumAllocatedItemSlots()) q.AddTail("filler string text");
      const String last = q.Tail();
      ASSERT_NE(q.AddHead(q.Tail()), nullptr);
      EXPECT_EQ(q.Head(), last);
      EXPECT_EQ(q.Tail(), last);
   }
}

TEST(Queue, RefusesOutOfRangeRemovalsAndReplacementsWithoutChange)
{
   Queue<int> empty;
   EXPECT_EQ(empty.RemoveHead(), B_DATA_NOT_FOUND);
   EXPECT_EQ(empty.RemoveTail(), B_DATA_NOT_FOUND);
   int out = 7;
   EXPECT_EQ(empty.RemoveHead(out), B_DATA_NOT_FOUND);
   EXPECT_EQ(out, 7);
   EXPECT_EQ(empty.RemoveItemAt(0), B_BAD_ARGUMENT);

   Queue<int> q = MakeIntQueue({1, 2, 3});
   EXPECT_EQ(q.RemoveItemAt(q.GetNumItems()), B_BAD_ARGUMENT);
   EXPECT_EQ(q.ReplaceItemAt(3, 9), B_BAD_ARGUMENT);
   EXPECT_EQ(ToVector(q), (std::vector<int>{1, 2, 3}));

   EXPECT_TRUE(q.ReplaceItemAt(2, 9).IsOK());
   EXPECT_EQ(ToVector(q), (std::vector<int>{1, 2, 9}));
}

TEST(Queue, RemovesFromEitherSideOfTheRing)
{
   struct Case {uint32 index; std::vector<int> expected;};
   const Case cases[] = {
      {0, {1, 2, 3, 4, 5, 6}},
      {1, {0, 2, 3, 4, 5, 6}},  // front half: earlier items move
      {3, {0, 1, 2, 4, 5, 6}},
      {5, {0, 1, 2, 3, 4, 6}},  // back half: later items move
      {6, {0, 1, 2, 3, 4, 5}},
   };
   for (const Case & c : cases)
   {
      for (uint32 rotate : {0u, 5u})  // contiguous and wrapped storage
      {
         Queue<int> q = MakeWrappedQueue(7, rotate);
         // Rebase to 0..6 in logical order whatever the rotation.
         for (uint32 i = 0; i < 7; i++) q[i] = static_cast<int>(i);
         int removed = -1;
         ASSERT_TRUE(q.RemoveItemAt(c.index, removed).IsOK());
         EXPECT_EQ(removed, static_cast<int>(c.index));
         EXPECT_EQ(ToVector(q), c.expected) << "index " << c.index << " rotate " << rotate;
      }
   }
}

TEST(Queue, InsertsAtAnyPosition)
{
   struct Case {uint32 index; std::vector<int> expected;};
   const Case cases[] = {
      {0,   {9, 0, 1, 2, 3, 4}},
      {1,   {0, 9, 1, 2, 3, 4}},
      {3,   {0, 1, 2, 9, 3, 4}},
      {5,   {0, 1, 2, 3, 4, 9}},
      {100, {0, 1, 2, 3, 4, 9}},  // past the end appends
   };
   for (const Case & c : cases)
   {
      Queue<int> q = MakeIntQueue({0, 1, 2, 3, 4});
      ASSERT_TRUE(q.InsertItemAt(c.index, 9).IsOK());
      EXPECT_EQ(ToVector(q), c.expected) << "index " << c.index;
   }
}

// Inserting an item of the same queue used to read the item after the shift
// had already overwritten its slot, so the wrong value was inserted.
TEST(Queue, InsertsItsOwnItemCorrectlyWhenNotFull)
{
   const char * texts[] = {"zero", "one", "two", "three", "four"};
   for (uint32 index : {1u, 3u})
   {
      for (uint32 source = 0; source < 5; source++)
      {
         Queue<String> q;
         ASSERT_TRUE(q.EnsureSize(10).IsOK());
         for (const char * t : texts) q.AddTail(t);
         ASSERT_TRUE(q.InsertItemAt(index, q[source]).IsOK());
         ASSERT_EQ(q.GetNumItems(), 6u);
         EXPECT_EQ(q[index], texts[source]) << "index " << index << " source " << source;
      }
   }
}

TEST(Queue, FindsItemsWithinARange)
{
   Queue<int> q = MakeIntQueue({5, 6, 7, 6});
   EXPECT_EQ(q.IndexOf(6), 1u);
   EXPECT_EQ(q.IndexOf(6, 2), 3u);
   EXPECT_EQ(q.IndexOf(6, 2, 3), 0xFFFFFFFFu);
   EXPECT_EQ(q.IndexOf(42), 0xFFFFFFFFu);
   EXPECT_EQ(q.IndexOf(5, 4), 0xFFFFFFFFu);
   EXPECT_EQ(q.IndexOf(5, 100), 0xFFFFFFFFu);

   EXPECT_TRUE(q.RemoveFirstInstanceOf(6).IsOK());
   EXPECT_EQ(ToVector(q), (std::vector<int>{5, 7, 6}));
   EXPECT_EQ(q.RemoveFirstInstanceOf(42), B_DATA_NOT_FOUND);

   Queue<int> many = MakeIntQueue({1, 2, 1, 1, 3, 1});
   EXPECT_EQ(many.RemoveAllInstancesOf(1), 4u);
   EXPECT_EQ(ToVector(many), (std::vector<int>{2, 3}));
}

namespace {

struct Keyed
{
   int key;
   int seq;
   bool operator==(const Keyed & rhs) const {return (key == rhs.key) && (seq == rhs.seq);}
};

struct CompareKeysOnly
{
   int Compare(const Keyed & a, const Keyed & b, void *) const {return (a.key < b.key) ? -1 : ((a.key > b.key) ? 1 : 0);}
};

} // namespace

TEST(Queue, SortsStablyOnBothSidesOfTheMergeThreshold)
{
   std::mt19937 rng(1234);
   for (uint32 count : {0u, 1u, 2u, 11u, 12u, 13u, 40u, 257u})
   {
      for (uint32 rotate : {0u, count / 2, count})   // the larger rotations wrap the ring
      {
         Queue<Keyed> q;
         for (uint32 i = 0; i < count; i++) q.AddTail(Keyed{static_cast<int>(rng() % 5), static_cast<int>(i)});  // many equal keys
         for (uint32 i = 0; i < rotate; i++)
         {
            Keyed k;
            q.RemoveHead(k);
            q.AddTail(k);
         }
         std::vector<Keyed> expected = ToVector(q);
         q.Sort(CompareKeysOnly());
         std::stable_sort(expected.begin(), expected.end(), [](const Keyed & a, const Keyed & b) {return a.key < b.key;});
         EXPECT_EQ(ToVector(q), expected) << "count " << count << " rotate " << rotate;
      }
   }
}

TEST(Queue, SortsOnlyTheGivenRange)
{
   Queue<int> q = MakeIntQueue({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, -1});
   q.Sort(2, 16);
   EXPECT_EQ(ToVector(q), (std::vector<int>{9, 8, 0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, -1}));

   q.Sort([](int a, int b) {return b - a;}, 0, 0xFFFFFFFF);  // descending, by a plain callable
   EXPECT_EQ(q[0], 15);
   EXPECT_EQ(q.Tail(), -1);

   q.Sort(5, 5);   // empty range
   q.Sort(20, 30); // past the end
   EXPECT_EQ(q[0], 15);
}

TEST(Queue, SortsStringsInByteOrder)
{
   Queue<String> q;
   for (const char * s : {"beta", "Alpha", "alpha", "", "b"}) q.AddTail(s);
   q.Sort();
   std::vector<std::string> got;
   for (uint32 i = 0; i < q.GetNumItems(); i++) got.push_back(q[i].Cstr());
   EXPECT_EQ(got, (std::vector<std::string>{"", "Alpha", "alpha", "b", "beta"}));
}

TEST(Queue, ReleasingClearAndEmptyAssignmentFreeOnlyAHeapArray)
{
   Queue<int> heap = MakeIntQueue({1, 2, 3, 4, 5});
   ASSERT_EQ(heap.GetNumAllocatedItemSlots(), 8u);
   heap.Clear();
   EXPECT_EQ(heap.GetNumAllocatedItemSlots(), 8u);
   heap.AddTail(1);
   heap.Clear(true);
   EXPECT_EQ(heap.GetNumItems(), 0u);
   EXPECT_EQ(heap.GetNumAllocatedItemSlots(), 0u);

   Queue<int> assigned = MakeIntQueue({1, 2, 3, 4, 5});
   assigned = Queue<int>();
   EXPECT_EQ(assigned.GetNumAllocatedItemSlots(), 0u);

   Queue<int> inl = MakeIntQueue({1, 2});
   inl.Clear(true);
   EXPECT_EQ(inl.GetNumAllocatedItemSlots(), 3u);
   EXPECT_NE(inl.AddTail(4), nullptr);
   EXPECT_EQ(inl.GetNumAllocatedItemSlots(), 3u);
}

TEST(Queue, ReleasesRemovedItemsAtOnce)
{
   auto shared = std::make_shared<int>(1);
   Queue<std::shared_ptr<int>> q;
   auto fill = [&](uint32 n) {q.Clear(); for (uint32 i = 0; i < n; i++) q.AddTail(shared);};

   fill(5); q.RemoveHead();                 EXPECT_EQ(shared.use_count(), 5);
   fill(5); q.RemoveTail();                 EXPECT_EQ(shared.use_count(), 5);
   fill(5); q.RemoveItemAt(1);              EXPECT_EQ(shared.use_count(), 5);
   fill(5); q.RemoveItemAt(3);              EXPECT_EQ(shared.use_count(), 5);
   fill(5); q.EnsureSize(2, true);          EXPECT_EQ(shared.use_count(), 3);
   fill(5); q.TruncateToLength(1);          EXPECT_EQ(shared.use_count(), 2);
   fill(5); q.Clear();                      EXPECT_EQ(shared.use_count(), 1);
   fill(2); q.AddTail(shared); q.AddTail(shared);   // inline slots move to the heap
   q.Clear(true);                           EXPECT_EQ(shared.use_count(), 1);
   fill(3); q.Normalize(); q.Clear();       EXPECT_EQ(shared.use_count(), 1);
}

TEST(Queue, SwapsContentsAcrossInlineAndHeapStorage)
{
   Queue<String> small, large;
   small.AddTail("s0"); small.AddTail("s1");
   for (int i = 0; i < 10; i++) large.AddTail(String("large item ") << i);
   ASSERT_EQ(small.GetNumAllocatedItemSlots(), 3u);

   small.SwapContents(large);
   ASSERT_EQ(small.GetNumItems(), 10u);
   ASSERT_EQ(large.GetNumItems(), 2u);
   EXPECT_GT(small.GetNumAllocatedItemSlots(), 3u);
   EXPECT_EQ(large.GetNumAllocatedItemSlots(), 3u);
   for (int i = 0; i < 10; i++) EXPECT_EQ(small[i], String("large item ") << i);
   EXPECT_EQ(large[0], "s0");
   EXPECT_EQ(large[1], "s1");

   Queue<String> a, b;   // both inline, different counts
   a.AddTail("a0");
   b.AddTail("b0"); b.AddTail("b1"); b.AddTail("b2");
   a.SwapContents(b);
   EXPECT_EQ(a.GetNumItems(), 3u);
   EXPECT_EQ(a[2], "b2");
   ASSERT_EQ(b.GetNumItems(), 1u);
   EXPECT_EQ(b[0], "a0");

   Queue<String> none;   // no array at all
   none.SwapContents(b);
   EXPECT_EQ(b.GetNumItems(), 0u);
   ASSERT_EQ(none.GetNumItems(), 1u);
   EXPECT_EQ(none[0], "a0");
}

TEST(Queue, NormalizeMakesWrappedItemsContiguous)
{
   // 8 slots: 6 items rotate in place; 3 items are copied into the free run.
   for (const auto & shape : {std::pair<uint32, uint32>{8, 3}, std::pair<uint32, uint32>{3, 6}})
   {
      Queue<int> q = MakeWrappedQueue(8, shape.second);   // 8 items in 8 slots, wrapped
      while (q.GetNumItems() > shape.first) q.RemoveTail();
      const std::vector<int> before = ToVector(q);
      uint32 len0, len1;
      ASSERT_NE(q.GetArrayPointer(1, len1), nullptr) << "the fixture must wrap";

      q.Normalize();
      EXPECT_EQ(ToVector(q), before);
      const int * run = q.GetArrayPointer(0, len0);
      EXPECT_EQ(len0, q.GetNumItems());
      EXPECT_EQ(q.GetArrayPointer(1, len1), nullptr);
      EXPECT_EQ(std::vector<int>(run, run + len0), before);
   }
}

TEST(Queue, EnsureSizeWithCountAddsDefaultsAndDropsFromTheTail)
{
   Queue<int> q = MakeIntQueue({1, 2, 3, 4, 5, 6, 7, 8});
   q.TruncateToLength(4);                       // slots 4..7 still hold old numbers
   ASSERT_TRUE(q.EnsureSize(8, true).IsOK());
   EXPECT_EQ(ToVector(q), (std::vector<int>{1, 2, 3, 4, 0, 0, 0, 0}));

   ASSERT_TRUE(q.EnsureSize(2, true).IsOK());
   EXPECT_EQ(ToVector(q), (std::vector<int>{1, 2}));
   ASSERT_TRUE(q.EnsureSize(0, true).IsOK());
   EXPECT_EQ(q.GetNumItems(), 0u);

   Queue<String> s;
   ASSERT_TRUE(s.EnsureSize(5, true).IsOK());
   ASSERT_EQ(s.GetNumItems(), 5u);
   EXPECT_TRUE(s[4].IsEmpty());

   // Shrinking the array below the items held, without setting the count,
   // used to copy every item into the smaller array (writing past its end).
   Queue<int> shrink = MakeIntQueue({1, 2, 3, 4, 5, 6, 7, 8, 9});
   ASSERT_TRUE(shrink.EnsureSizeAux(2, false, 0, nullptr, true).IsOK());
   EXPECT_EQ(shrink.GetNumAllocatedItemSlots(), 9u);
   EXPECT_EQ(ToVector(shrink), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Queue, AppendsRangesOfAnotherQueueOrItself)
{
   Queue<int> src = MakeIntQueue({1, 2, 3, 4});
   Queue<int> dst = MakeIntQueue({0});
   ASSERT_TRUE(dst.AddTailMulti(src, 1, 2).IsOK());
   EXPECT_EQ(ToVector(dst), (std::vector<int>{0, 2, 3}));
   ASSERT_TRUE(dst.AddTailMulti(src, 3).IsOK());   // count cut to what is there
   ASSERT_TRUE(dst.AddTailMulti(src, 9).IsOK());   // nothing past the end
   EXPECT_EQ(ToVector(dst), (std::vector<int>{0, 2, 3, 4}));

   ASSERT_TRUE(dst.AddTailMulti(dst).IsOK());      // must move: copied through a temporary
   EXPECT_EQ(ToVector(dst), (std::vector<int>{0, 2, 3, 4, 0, 2, 3, 4}));
   ASSERT_TRUE(dst.EnsureSize(20).IsOK());
   ASSERT_TRUE(dst.AddTailMulti(dst, 6).IsOK());   // fits in place
   EXPECT_EQ(ToVector(dst), (std::vector<int>{0, 2, 3, 4, 0, 2, 3, 4, 3, 4}));
}

TEST(Queue, CopiesAndComparesItemByItem)
{
   Queue<String> a;
   for (int i = 0; i < 5; i++) a.AddTail(String("entry ") << i);
   Queue<String> b(a);
   EXPECT_TRUE(a == b);
   b[4] = "changed";
   EXPECT_TRUE(a != b);
   b = a;
   EXPECT_TRUE(a == b);
   b.RemoveTail();
   EXPECT_FALSE(a == b);

   Queue<String> moved(std::move(b));
   EXPECT_EQ(moved.GetNumItems(), 4u);
   EXPECT_EQ(b.GetNumItems(), 0u);
}

TEST(Queue, ReportsOutOfMemoryAndStaysUnchanged)
{
   FailingAllocatorGuard guard;
   Queue<String> q;
   for (int i = 0; i < 3; i++) q.AddTail(String("kept ") << i);
   const Queue<String> before(q);

   FailingAllocator::FailNextAllocations(1);
   EXPECT_EQ(q.AddTail("x"), nullptr);
   FailingAllocator::FailNextAllocations(1);
   EXPECT_EQ(q.AddHead("x"), nullptr);
   FailingAllocator::FailNextAllocations(1);
   EXPECT_EQ(q.InsertItemAt(1, "x"), B_OUT_OF_MEMORY);
   FailingAllocator::FailNextAllocations(1);
   EXPECT_EQ(q.EnsureSize(100), B_OUT_OF_MEMORY);
   EXPECT_TRUE(q == before);

   Queue<String> big;
   for (int i = 0; i < 10; i++) big.AddTail("big");
   FailingAllocator::FailNextAllocations(1);
   q = big;
   EXPECT_TRUE(q == before);

   FailingAllocator::Reset();
   EXPECT_NE(q.AddTail("x"), nullptr);
   EXPECT_EQ(q.GetNumItems(), 4u);
}

TEST(QueueDeathTest, IndexPastTheSlotArrayIsFatal)
{
   Queue<int> q = MakeIntQueue({1, 2});
   EXPECT_DEATH((void) q[3], "idx < _queueSize");
}

// Compares every operation with std::deque in a seeded random walk.
TEST(Queue, MatchesDequeInARandomWalk)
{
   std::mt19937 rng(20240611);
   Queue<String> q, other;
   std::deque<std::string> d, otherD;

   auto check = [&](int step)
   {
      ASSERT_EQ(q.GetNumItems(), d.size()) << "step " << step;
      for (uint32 i = 0; i < d.size(); i++) ASSERT_STREQ(q[i].Cstr(), d[i].c_str()) << "step " << step << " index " << i;
   };

   for (int step = 0; step < 20000; step++)
   {
      const std::string text = "v" + std::to_string(rng() % 1000);
      const uint32 n = static_cast<uint32>(d.size());
      const uint32 idx = n ? static_cast<uint32>(rng() % (n + 1)) : 0;
      switch (rng() % 16)
      {
         case 0: case 1: case 2: q.AddTail(text.c_str()); d.push_back(text); break;
         case 3: case 4:         q.AddHead(text.c_str()); d.push_front(text); break;
         case 5: if (n) {ASSERT_TRUE(q.RemoveHead().IsOK()); d.pop_front();} break;
         case 6: if (n) {ASSERT_TRUE(q.RemoveTail().IsOK()); d.pop_back();} break;
         case 7:
            ASSERT_TRUE(q.InsertItemAt(idx, text.c_str()).IsOK());
            d.insert(d.begin() + std::min(idx, n), text);
            break;
         case 8: if (idx < n) {ASSERT_TRUE(q.RemoveItemAt(idx).IsOK()); d.erase(d.begin() + idx);} break;
         case 9: if (idx < n) {ASSERT_TRUE(q.ReplaceItemAt(idx, text.c_str()).IsOK()); d[idx] = text;} break;
         case 10: q.Normalize(); break;
         case 11:
         {
            const uint32 from = n ? static_cast<uint32>(rng() % n) : 0;
            q.Sort(from, idx);
            if (from < idx) std::stable_sort(d.begin() + from, d.begin() + std::min(idx, n));
            break;
         }
         case 12: if (n && (idx < n)) {const uint32 j = static_cast<uint32>(rng() % n); q.Swap(idx, j); std::swap(d[idx], d[j]);} break;
         case 13: if (n < 200) {ASSERT_TRUE(q.AddTailMulti(q, idx).IsOK()); for (uint32 i = idx; i < n; i++) d.push_back(d[i]);} break;
         case 14: q.SwapContents(other); d.swap(otherD); break;
         case 15:
            if (rng() % 8 == 0) {q.Clear(rng() % 2); d.clear();}
            else if (n > 300)   {q.TruncateToLength(n / 4); d.resize(n / 4);}
            else                {other = q; otherD = d;}
            break;
      }
      check(step);
      if (HasFatalFailure()) return;
   }
}
