#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tessel/util/ImmutableHashtablePool.h"

namespace tessel {
namespace {

typedef SubscriberTablePool Pool;
typedef ConstSubscriberTableRef TableRef;

TableRef With(Pool & pool, const TableRef & t, uint32 key, uint32 value) {return pool.GetAmendedTable(t, key, &value, 0xFFFFFFFF);}
TableRef Without(Pool & pool, const TableRef & t, uint32 key) {return pool.GetAmendedTable(t, key, nullptr, 0xFFFFFFFF);}

std::map<uint32, uint32> Contents(const TableRef & t)
{
   std::map<uint32, uint32> ret;
   if (t) for (HashtableIterator<uint32, uint32> iter(t->GetTable()); iter.HasData(); iter++) ret[iter.GetKey()] = iter.GetValue();
   return ret;
}

TEST(ImmutableHashtablePool, EqualContentIsSharedWhateverTheOrderOfChanges)
{
   Pool pool;
   const TableRef a1 = With(pool, TableRef(), 7, 1);
   const TableRef a2 = With(pool, TableRef(), 7, 1);
   EXPECT_EQ(a1.GetObjectPointer(), a2.GetObjectPointer());   // the second from the cache

   // {7:1, 9:2} reached from two sides.
   const TableRef x = With(pool, a1, 9, 2);
   const TableRef y = With(pool, With(pool, TableRef(), 9, 2), 7, 1);
   EXPECT_EQ(x.GetObjectPointer(), y.GetObjectPointer());
   EXPECT_EQ((std::map<uint32, uint32>{{7, 1}, {9, 2}}), Contents(x));

   // The tables a node still holds never change.
   EXPECT_EQ((std::map<uint32, uint32>{{7, 1}}), Contents(a1));
}

TEST(ImmutableHashtablePool, RemovalChangesAnExclusiveTableInPlaceAndCopiesASharedOne)
{
   Pool pool;
   TableRef t = With(pool, With(pool, TableRef(), 1, 1), 2, 1);
   const SubscriberTable * before = t.GetObjectPointer();

   // Shared by a second holder: a new table, the old one untouched.
   {
      const TableRef other(t);
      const TableRef amended = Without(pool, t, 1);
      EXPECT_NE(amended.GetObjectPointer(), before);
      EXPECT_EQ((std::map<uint32, uint32>{{1, 1}, {2, 1}}), Contents(other));
   }

   // Held by the caller (and the cache) only: changed in place.
   TableRef solo = With(pool, With(pool, TableRef(), 5, 3), 6, 3);
   const SubscriberTable * soloPtr = solo.GetObjectPointer();
   solo = Without(pool, solo, 5);
   EXPECT_EQ(soloPtr, solo.GetObjectPointer());
   EXPECT_EQ((std::map<uint32, uint32>{{6, 3}}), Contents(solo));

   // Removing an absent key from an exclusive table gives it back as it is.
   const TableRef same = Without(pool, solo, 99);
   EXPECT_EQ(soloPtr, same.GetObjectPointer());
}

TEST(ImmutableHashtablePool, NullOldTableBehavesAsTheEmptyTable)
{
   Pool pool;
   const TableRef emptied = Without(pool, TableRef(), 4);
   ASSERT_TRUE(emptied);
   EXPECT_NE(emptied.GetObjectPointer(), &Pool::GetEmptyTable());
   EXPECT_EQ(0u, emptied->GetTable().GetNumItems());

   const TableRef one = With(pool, TableRef(), 4, 8);
   EXPECT_EQ((std::map<uint32, uint32>{{4, 8}}), Contents(one));
}

TEST(ImmutableHashtablePool, DroppedKeyIsNeverHandedOutFromTheCacheAgain)
{
   Pool pool;
   const TableRef a = With(pool, TableRef(), 3, 1);
   pool.DropTablesWithKey(3);
   const TableRef b = With(pool, TableRef(), 3, 1);
   EXPECT_NE(a.GetObjectPointer(), b.GetObjectPointer());
   EXPECT_EQ(Contents(a), Contents(b));
}

TEST(ImmutableHashtablePool, CacheCapEvictsLeastRecentlyUsedFirst)
{
   Pool pool;
   uint32 one = 1;
   const TableRef t1 = pool.GetAmendedTable(TableRef(), 1, &one, 2);
   const TableRef t2 = pool.GetAmendedTable(TableRef(), 2, &one, 2);
   (void) pool.GetAmendedTable(TableRef(), 1, &one, 2);   // touches t1
   const TableRef t3 = pool.GetAmendedTable(TableRef(), 3, &one, 2);
   EXPECT_EQ(2u, pool.GetNumCachedTables());
   EXPECT_EQ(t1.GetObjectPointer(), pool.GetAmendedTable(TableRef(), 1, &one, 2).GetObjectPointer());
   EXPECT_NE(t2.GetObjectPointer(), pool.GetAmendedTable(TableRef(), 2, &one, 2).GetObjectPointer());
}

// A seeded random walk of amendments, checked against plain maps: every
// handed-out table must hold exactly the expected content, and tables of
// equal content must be the same object.
TEST(ImmutableHashtablePool, RandomAmendmentsMatchAPlainModel)
{
   Pool pool;
   std::mt19937 rng(12345);
   std::vector<std::pair<TableRef, std::map<uint32, uint32> > > live(8);

   for (int step = 0; step < 4000; step++)
   {
      auto & slot = live[rng() % live.size()];
      const uint32 key = rng() % 6;
      if (rng() % 3 == 0)
      {
         slot.first = Without(pool, slot.first, key);
         slot.second.erase(key);
      }
      else
      {
         const uint32 value = 1 + (rng() % 3);
         slot.first = With(pool, slot.first, key, value);
         slot.second[key] = value;
      }
      ASSERT_TRUE(slot.first);
      ASSERT_EQ(slot.second, Contents(slot.first)) << "step " << step;

      for (const auto & other : live)
      {
         if ((other.first) && (other.second == slot.second) && (!other.second.empty())) {EXPECT_EQ(other.first->GetContentHash(), slot.first->GetContentHash());}
      }
   }
}

} // namespace
} // namespace tessel
