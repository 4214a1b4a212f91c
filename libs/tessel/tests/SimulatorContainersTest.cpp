// The containers in the configuration of the daemons: hash-table iterators
// register with their table without any thread check. This program compiles
// the templates that way; its key type is its own, so no instantiation is
// shared with the library (which keeps the operator program's configuration).
#define TESSEL_AVOID_THREAD_SAFE_HASHTABLE_ITERATORS

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "FailingAllocator.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"

using namespace tessel;

namespace {

struct CueKey
{
   uint32 _n = 0;
   bool operator==(const CueKey & rhs) const {return _n == rhs._n;}
   uint32 HashCode() const {return _n * 2654435761u;}
};

typedef Hashtable<CueKey, int> CueTable;

class FailingAllocatorGuard
{
public:
   ~FailingAllocatorGuard() {FailingAllocator::Reset();}
};

} // namespace

TEST(SimulatorContainers, IteratorsOfAnyThreadRegister)
{
   CueTable t;
   for (uint32 i = 0; i < 5; i++) ASSERT_EQ(t.Put(CueKey{i}, static_cast<int>(i)), B_NO_ERROR);

   std::mutex lock;   // the table passes between the threads under its lock
   std::unique_lock<std::mutex> held(lock);
   auto first = t.GetIterator();
   EXPECT_EQ(first.GetFlags() & HTIT_FLAG_NOREGISTER, 0u);
   held.unlock();

   bool secondRegistered = false;
   std::thread([&]() {
      std::lock_guard<std::mutex> g(lock);
      auto second = t.GetIterator();
      secondRegistered = ((second.GetFlags() & HTIT_FLAG_NOREGISTER) == 0);

      // A registered iterator keeps a copy of its entry when that goes, and
      // walks on through the rest.
      const CueKey standingOn = second.GetKey();
      EXPECT_EQ(t.Remove(standingOn), B_NO_ERROR);
      ASSERT_TRUE(second.HasData());
      EXPECT_EQ(second.GetKey()._n, standingOn._n);
      int seen = 0;
      for (; second.HasData(); second++) seen++;
      EXPECT_EQ(seen, 5);
      EXPECT_EQ(t.GetNumItems(), 4u);
   }).join();
   EXPECT_TRUE(secondRegistered);

   // Over an empty table an iterator stays unlinked and sees nothing put later.
   CueTable empty;
   auto iter = empty.GetIterator();
   EXPECT_NE(iter.GetFlags() & HTIT_FLAG_NOREGISTER, 0u);
   ASSERT_EQ(empty.Put(CueKey{1}, 1), B_NO_ERROR);
   EXPECT_FALSE(iter.HasData());
}

TEST(SimulatorContainers, FailedAllocationsReportOutOfMemoryAndChangeNothing)
{
   FailingAllocatorGuard guard;
   CueTable t;
   FailingAllocator::FailNextAllocations(1);
   EXPECT_EQ(t.Put(CueKey{1}, 1), B_OUT_OF_MEMORY);
   EXPECT_EQ(t.GetNumItems(), 0u);
   EXPECT_EQ(t.Put(CueKey{1}, 1), B_NO_ERROR);   // the next insertion gets its array
   EXPECT_EQ(t.GetNumItems(), 1u);

   Queue<CueKey> q;
   for (uint32 i = 0; i < SMALL_QUEUE_SIZE; i++) ASSERT_NE(q.AddTail(CueKey{i}), nullptr);
   FailingAllocator::FailNextAllocations(1);
   EXPECT_EQ(q.AddTail(CueKey{99}), nullptr);
   ASSERT_EQ(q.GetNumItems(), static_cast<uint32>(SMALL_QUEUE_SIZE));
   for (uint32 i = 0; i < q.GetNumItems(); i++) EXPECT_EQ(q[i]._n, i);
}
