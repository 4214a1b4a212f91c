#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tessel/system/Mutex.h"
#include "tessel/system/SetupSystem.h"

using namespace tessel;

TEST(Mutex, IsRecursiveForItsOwnerAndFreeAfterTheLastUnlock)
{
   Mutex m;
   EXPECT_TRUE(m.IsEnabled());
   ASSERT_EQ(m.Lock(), B_NO_ERROR);
   ASSERT_EQ(m.Lock(), B_NO_ERROR);
   EXPECT_EQ(m.Unlock(), B_NO_ERROR);
   EXPECT_EQ(m.Unlock(), B_NO_ERROR);

   // Unlocking a lock the thread does not hold is reported, not ignored.
   EXPECT_EQ(m.Unlock(), B_LOCK_FAILED);

   status_t otherThreadResult(B_ERROR);
   std::thread t([&]() {otherThreadResult = m.Lock(); (void) m.Unlock();});
   t.join();
   EXPECT_EQ(otherThreadResult, B_NO_ERROR);
}

TEST(Mutex, GuardsKeepConcurrentUpdatesWhole)
{
   Mutex m;
   uint64 counter = 0;
   std::vector<std::thread> threads;
   for (int t = 0; t < 8; t++)
   {
      threads.emplace_back([&]()
      {
         for (int i = 0; i < 20000; i++)
         {
            MutexGuard g(m);
            MutexGuard nested(m);
            counter++;
         }
      });
   }
   for (auto & th : threads) th.join();
   EXPECT_EQ(counter, 8u * 20000u);
}

TEST(Mutex, SingleThreadModeDisablesOnlyMutexesBuiltWhileItIsOn)
{
   Mutex before;
   _tesselSingleThreadOnly = true;
   Mutex during;
   _tesselSingleThreadOnly = false;
   Mutex after;

   EXPECT_TRUE(before.IsEnabled());
   EXPECT_FALSE(during.IsEnabled());
   EXPECT_TRUE(after.IsEnabled());

   // A disabled lock does nothing: another thread "locks" it while we hold it.
   ASSERT_EQ(during.Lock(), B_NO_ERROR);
   status_t otherThreadResult(B_ERROR);
   std::thread t([&]() {MutexGuard g(during); otherThreadResult = during.Lock(); (void) during.Unlock();});
   t.join();
   EXPECT_EQ(otherThreadResult, B_NO_ERROR);
   EXPECT_EQ(during.Unlock(), B_NO_ERROR);
   EXPECT_EQ(during.Unlock(), B_NO_ERROR);

   // The owner may switch an enabled lock off before destroying it.
   after.SetEnabled(false);
   EXPECT_EQ(after.Unlock(), B_NO_ERROR);
}
