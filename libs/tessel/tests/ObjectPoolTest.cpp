#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <typeinfo>
#include <unistd.h>
#include <vector>

#include "tessel/util/ObjectPool.h"
#include "tessel/util/RefCount.h"

using namespace tessel;

namespace {

// A pooled type sized so that a 4096-byte slab holds 33 of them, as in the
// cache-limit examples below. It counts its constructions and destructions.
class PoolItem : public RefCountable
{
public:
   PoolItem() : _value(0) {_numConstructed++;}
   PoolItem(const PoolItem & rhs) : RefCountable(rhs), _value(rhs._value) {_numConstructed++;}
   virtual ~PoolItem() {_numDestroyed++;}

   PoolItem & operator=(const PoolItem & rhs) = default;

   int _value;
   char _payload[84];

   // Atomic: slabs are freed outside the pool's lock, on whichever thread
   // returned the object.
   static std::atomic<int> _numConstructed;
   static std::atomic<int> _numDestroyed;
};
std::atomic<int> PoolItem::_numConstructed(0);
std::atomic<int> PoolItem::_numDestroyed(0);

typedef ObjectPool<PoolItem> ItemPool;
static_assert(ItemPool::NODES_PER_SLAB == 33, "the examples below assume 33 items per slab");

class ObjectPoolTest : public testing::Test
{
protected:
   void SetUp() override
   {
      (void) GetDefaultObjectForType<PoolItem>();   // built once, on first use; not a pool object
      PoolItem::_numConstructed = PoolItem::_numDestroyed = 0;
   }

   // Obtains (count) objects from (pool), appending them to (items).
   static void Obtain(ItemPool & pool, std::vector<PoolItem *> & items, uint32 count)
   {
      for (uint32 i = 0; i < count; i++)
      {
         PoolItem * p = pool.ObtainObject();
         ASSERT_NE(p, nullptr);
         items.push_back(p);
      }
   }

   // Recycles items [from, from+count) of (items) in order.
   static void Recycle(ItemPool & pool, std::vector<PoolItem *> & items, uint32 from, uint32 count)
   {
      for (uint32 i = from; i < from + count; i++) {pool.RecycleObject(items[i]); items[i] = nullptr;}
   }

   static void RecycleAll(ItemPool & pool, std::vector<PoolItem *> & items)
   {
      for (auto & p : items) if (p) {pool.RecycleObject(p); p = nullptr;}
   }
};

// Writes standard output to standard error (unbuffered) so that a death test,
// which only sees standard error, sees the pool's report too.
void SendStdoutToStderr()
{
   fflush(stdout);
   setvbuf(stdout, nullptr, _IONBF, 0);
   dup2(2, 1);
}

} // namespace

TEST_F(ObjectPoolTest, FirstObtainMakesOneSlabAndHandsOutItsHighestNode)
{
   ItemPool pool;
   EXPECT_EQ(PoolItem::_numConstructed, 0);

   PoolItem * first  = pool.ObtainObject();
   PoolItem * second = pool.ObtainObject();
   EXPECT_EQ(PoolItem::_numConstructed, 33);
   EXPECT_EQ(pool.GetNumCachedObjects(), 31u);
   EXPECT_EQ(first->GetOwningManager(), &pool);

   // A fresh slab hands out its nodes from the highest index down.
   EXPECT_LT(second, first);

   pool.RecycleObject(second);
   pool.RecycleObject(first);
}

TEST_F(ObjectPoolTest, RecycledObjectComesBackResetWithoutNewConstruction)
{
   ItemPool pool;
   PoolItem * p = pool.ObtainObject();
   p->_value = 42;
   pool.RecycleObject(p);
   EXPECT_EQ(p->GetOwningManager(), nullptr);
   EXPECT_EQ(p->_value, 0);

   // The free chain is last-in, first-out and steady use allocates nothing.
   for (int i = 0; i < 100; i++)
   {
      PoolItem * again = pool.ObtainObject();
      EXPECT_EQ(again, p);
      EXPECT_EQ(again->_value, 0);
      EXPECT_EQ(again->GetOwningManager(), &pool);
      again->_value = i;
      pool.RecycleObject(again);
   }
   EXPECT_EQ(PoolItem::_numConstructed, 33);
   EXPECT_EQ(PoolItem::_numDestroyed, 0);

   pool.RecycleObject(nullptr);
   EXPECT_EQ(pool.GetNumCachedObjects(), 33u);
}

TEST_F(ObjectPoolTest, FullSlabsMakeRoomForANewOneAndFreedNodesAreReusedFirst)
{
   ItemPool pool;
   std::vector<PoolItem *> items;
   Obtain(pool, items, 34);
   EXPECT_EQ(PoolItem::_numConstructed, 66);
   EXPECT_EQ(pool.GetNumCachedObjects(), 32u);

   // A node put back in the full first slab is handed out before the second
   // slab's free nodes.
   PoolItem * fromFirstSlab = items[5];
   Recycle(pool, items, 5, 1);
   items[5] = pool.ObtainObject();
   EXPECT_EQ(items[5], fromFirstSlab);
   EXPECT_EQ(PoolItem::_numConstructed, 66);

   pool.PerformSanityCheck();
   RecycleAll(pool, items);
   pool.PerformSanityCheck();
}

// Limit 100, 33 items a slab: a slab is freed when it becomes wholly idle while
// 134 or more objects are idle; at 133 it stays.
TEST_F(ObjectPoolTest, SlabIsFreedOnlyWhenIdleObjectsExceedTheLimitPlusOneSlab)
{
   struct Case {uint32 recycledFromLastSlab; uint32 expectedCached; int expectedDestroyed;};
   const Case cases[] = {
      {1, 133, 0},
      {2, 101, 33},
   };
   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.recycledFromLastSlab);
      PoolItem::_numDestroyed = 0;
      ItemPool pool;
      std::vector<PoolItem *> items;
      Obtain(pool, items, 5 * 33);   // five full slabs

      Recycle(pool, items, 4 * 33, c.recycledFromLastSlab);
      Recycle(pool, items, 0, 4 * 33);   // four slabs become wholly idle one by one
      EXPECT_EQ(pool.GetNumCachedObjects(), c.expectedCached);
      EXPECT_EQ(PoolItem::_numDestroyed, c.expectedDestroyed);

      pool.PerformSanityCheck();
      RecycleAll(pool, items);
   }
}

TEST_F(ObjectPoolTest, FlushFreesOnlyWhollyIdleSlabs)
{
   ItemPool pool;
   std::vector<PoolItem *> items;
   Obtain(pool, items, 3 * 33);

   EXPECT_EQ(pool.FlushCachedObjects(), 0u);

   // Slabs one and two become wholly idle; the third keeps one object in use.
   Recycle(pool, items, 0, 2 * 33);
   Recycle(pool, items, 2 * 33, 32);
   EXPECT_EQ(pool.FlushCachedObjects(), 66u);
   EXPECT_EQ(PoolItem::_numDestroyed, 66);
   EXPECT_EQ(pool.GetNumCachedObjects(), 32u);
   EXPECT_EQ(pool.FlushCachedObjects(), 0u);

   // The remaining slab still works.
   PoolItem * p = pool.ObtainObject();
   ASSERT_NE(p, nullptr);
   pool.RecycleObject(p);
   pool.PerformSanityCheck();

   RecycleAll(pool, items);
   EXPECT_EQ(pool.FlushCachedObjects(), 33u);
   EXPECT_EQ(PoolItem::_numDestroyed, 99);
   EXPECT_EQ(pool.GetNumCachedObjects(), 0u);
}

TEST_F(ObjectPoolTest, PrintToStreamReportsSlabStatistics)
{
   ItemPool pool;
   const std::string prefix = std::string("ObjectPool<") + typeid(PoolItem).name() + "> contains ";

   testing::internal::CaptureStdout();
   pool.PrintToStream();
   EXPECT_EQ(testing::internal::GetCapturedStdout(), prefix + "0 33-slot slabs, with 0 total items in use (0.0% loading, 0 total bytes).   LightestSlab=0, HeaviestSlab=0 (112 bytes per item)\n");

   std::vector<PoolItem *> items;
   Obtain(pool, items, 34);
   const unsigned slabBytes = 2 * (33 * 120 + 32);   // 120-byte nodes, 32 bytes of slab bookkeeping
   testing::internal::CaptureStdout();
   pool.PrintToStream();
   EXPECT_EQ(testing::internal::GetCapturedStdout(), prefix + "2 33-slot slabs, with 34 total items in use (51.5% loading, " + std::to_string(slabBytes) + " total bytes).   LightestSlab=1, HeaviestSlab=33 (112 bytes per item)\n");
   RecycleAll(pool, items);
}

TEST_F(ObjectPoolTest, SanityCheckCatchesAnOverwrittenArrayIndex)
{
   ItemPool pool;
   PoolItem * p = pool.ObtainObject();
   EXPECT_DEATH(
   {
      SendStdoutToStderr();
      // The node's array index sits right after the object.
      *reinterpret_cast<uint16 *>(reinterpret_cast<char *>(p) + sizeof(PoolItem)) = 7;
      pool.PerformSanityCheck();
   }, "ObjectNode # 32/33 at 0x[0-9a-f]+ has unexpected array-index 7 -- memory corruption detected!.*detected memory corruption on arrayIdx!");
   pool.RecycleObject(p);
}

TEST_F(ObjectPoolTest, DestroyingAPoolWithAnObjectInUseEndsTheProcess)
{
   EXPECT_DEATH(
   {
      SendStdoutToStderr();
      ItemPool * pool = new ItemPool;
      Ref<PoolItem> leaked(pool->ObtainObject());
      delete pool;
   }, "is still in use when we destroy it!.*1 nodes in use.*32/33:.*is possibly still in use\\?.*ObjectPool destroyed while its objects were still in use");
}

namespace {

// A pooled type whose counted base is not its first base: its RefCountable
// part does not start at the object's address.
class SecondBaseItem : public Cloneable, public RefCountable
{
public:
   virtual Cloneable * Clone() const override {return new SecondBaseItem(*this);}
   int _value = 0;
};

} // namespace

// The pool must get the whole object's address back, not the address of its
// counted part, or it would put a bogus node on its free chain.
TEST_F(ObjectPoolTest, ObjectsWhoseCountedBaseIsNotFirstGoBackToTheirNode)
{
   ObjectPool<SecondBaseItem> pool;
   SecondBaseItem * obj = pool.ObtainObject();
   obj->_value = 9;
   {
      Ref<RefCountable> asBase(obj);
   }
   EXPECT_EQ(pool.GetNumCachedObjects(), ObjectPool<SecondBaseItem>::NODES_PER_SLAB);
   pool.PerformSanityCheck();
   SecondBaseItem * again = pool.ObtainObject();
   EXPECT_EQ(again, obj);
   EXPECT_EQ(again->_value, 0);
   pool.RecycleObject(again);
}

TEST_F(ObjectPoolTest, ObjectsComeBackFromManyThreads)
{
   ItemPool pool;
   const int numThreads = 8;
   std::vector<std::thread> threads;
   for (int t = 0; t < numThreads; t++)
   {
      threads.emplace_back([&pool]()
      {
         std::vector<Ref<PoolItem> > held;
         for (int i = 0; i < 2000; i++)
         {
            held.emplace_back(pool.ObtainObject());
            ASSERT_TRUE(held.back());
            held.back()->_value = i;
            if (held.size() > 40) held.erase(held.begin(), held.begin() + 20);
         }
      });
   }
   for (auto & th : threads) th.join();

   pool.PerformSanityCheck();
   EXPECT_EQ(PoolItem::_numConstructed.load() - PoolItem::_numDestroyed.load(), static_cast<int>(pool.GetNumCachedObjects()));
   pool.FlushCachedObjects();
   EXPECT_EQ(PoolItem::_numConstructed.load(), PoolItem::_numDestroyed.load());
}

namespace {

// A recycler that records when the list operations call it.
class RecordingRecycler : public AbstractObjectRecycler
{
public:
   RecordingRecycler(std::string name, std::string & log, uint32 freeOnFirstFlush = 0) : _name(name), _log(log), _toFree(freeOnFirstFlush) {/* empty */}

   virtual void RecycleObject(void *) override {/* empty */}
   virtual uint32 FlushCachedObjects() override {_log += "F" + _name; const uint32 ret = _toFree; _toFree = 0; return ret;}
   virtual void PrintToStream() const override {_log += "P" + _name;}
   virtual void PerformSanityCheck() const override {_log += "S" + _name;}

private:
   std::string _name;
   std::string & _log;
   uint32 _toFree;
};

} // namespace

TEST_F(ObjectPoolTest, RecyclerListRunsNewestFirstAndRestartsFlushingAfterAnyFree)
{
   std::string log;
   RecordingRecycler frees("a", log, 5);
   RecordingRecycler quiet("b", log);
   {
      RecordingRecycler middle("m", log);
      RecordingRecycler newest("c", log);
      AbstractObjectRecycler::GlobalPrintRecyclersToStream();
      EXPECT_EQ(log, "PcPmPbPa");
   }

   // Unlinked wherever they stood.
   log.clear();
   AbstractObjectRecycler::GlobalPerformSanityCheck();
   EXPECT_EQ(log, "SbSa");

   // "a" frees something in the first pass, so the walk starts again at the
   // head; the second pass frees nothing and ends the walk.
   log.clear();
   AbstractObjectRecycler::GlobalFlushAllCachedObjects();
   EXPECT_EQ(log, "FbFaFbFa");

   log.clear();
   AbstractObjectRecycler::GlobalFlushAllCachedObjects();
   EXPECT_EQ(log, "FbFa");
}

TEST_F(ObjectPoolTest, GlobalFlushEmptiesRealPools)
{
   ItemPool pool;
   PoolItem * p = pool.ObtainObject();
   pool.RecycleObject(p);
   AbstractObjectRecycler::GlobalFlushAllCachedObjects();
   EXPECT_EQ(pool.GetNumCachedObjects(), 0u);
   EXPECT_EQ(PoolItem::_numDestroyed, 33);
}
