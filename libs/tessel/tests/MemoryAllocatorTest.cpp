#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tessel/system/MemoryAllocator.h"

using namespace tessel;

namespace {

// A unique area name per test, removed afterwards.
class SharedCapTest : public testing::Test
{
protected:
   void SetUp() override {_key = "memcaptest_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name();}
   void TearDown() override
   {
      SharedMemory sm;
      if (sm.SetArea(_key.c_str()).IsOK()) (void) sm.DeleteArea();
   }

   size_t Slot(uint32 i)
   {
      SharedMemory sm;
      EXPECT_TRUE(sm.SetArea(_key.c_str()).IsOK());
      EXPECT_TRUE(sm.LockArea(true).IsOK());
      const size_t v = static_cast<size_t>(reinterpret_cast<const uint64 *>(sm.GetAreaAddress())[i]);
      sm.UnlockArea();
      return v;
   }

   std::string _key;
};

class CountingCallback : public GenericCallback
{
public:
   virtual status_t InvokeCallback(void * arg) {_calls++; _sawNull = (arg == nullptr); return B_ERROR;}
   int _calls = 0;
   bool _sawNull = false;
};

} // namespace

TEST(MemoryAllocator, ProxyAndPerProcessCap)
{
   ProxyMemoryAllocator bare((MemoryAllocatorRef()));
   EXPECT_EQ(bare.AboutToAllocate(0, 1000000), B_NO_ERROR);
   EXPECT_EQ(bare.GetMaxNumBytes(), static_cast<size_t>(4294967295u));
   EXPECT_EQ(bare.GetNumAvailableBytes(0), static_cast<size_t>(-1));

   MemoryAllocatorRef cap(new UsageLimitProxyMemoryAllocator(MemoryAllocatorRef(), 1000));
   struct Case {size_t current, request; bool ok;};
   const Case cases[] = {{0, 1000, true}, {0, 1001, false}, {600, 400, true}, {600, 401, false}, {2000, 1, false}};
   for (const Case & c : cases) EXPECT_EQ(cap->AboutToAllocate(c.current, c.request).IsOK(), c.ok) << c.current << "+" << c.request;
   EXPECT_EQ(cap->AboutToAllocate(0, 5000), B_OUT_OF_MEMORY);
   EXPECT_EQ(cap->GetNumAvailableBytes(300), 700u);
   EXPECT_EQ(cap->GetNumAvailableBytes(3000), 0u);

   // Chained: the tighter cap wins.
   UsageLimitProxyMemoryAllocator outer(cap, 5000);
   EXPECT_EQ(outer.GetMaxNumBytes(), 1000u);
   EXPECT_EQ(outer.AboutToAllocate(0, 2000), B_OUT_OF_MEMORY);
   outer.SetAllocationHasFailed(true);
   EXPECT_TRUE(cap->HasAllocationFailed());
}

TEST(MemoryAllocator, CleanupCallbacksRunAfterAFailure)
{
   AutoCleanupProxyMemoryAllocator a((MemoryAllocatorRef()));
   Ref<CountingCallback> one(new CountingCallback), two(new CountingCallback);
   (void) a.GetCallbacksQueue().AddTail(one);
   (void) a.GetCallbacksQueue().AddTail(two);
   a.AllocationFailed(10, 20);
   EXPECT_EQ(one->_calls, 1);
   EXPECT_EQ(two->_calls, 1);
   EXPECT_TRUE(two->_sawNull);
}

TEST_F(SharedCapTest, SlotMovesInChunksThroughTheReserve)
{
   SharedUsageLimitProxyMemoryAllocator a(_key.c_str(), 1, 4, MemoryAllocatorRef(), 10 * 102400);
   ASSERT_EQ(a.AboutToAllocate(0, 1), B_NO_ERROR);
   EXPECT_EQ(Slot(1), 102400u);
   ASSERT_EQ(a.AboutToAllocate(1, 102399), B_NO_ERROR);   // from the reserve: no shared change
   EXPECT_EQ(Slot(1), 102400u);
   EXPECT_EQ(a.GetReserve(), 0u);
   ASSERT_EQ(a.AboutToAllocate(102400, 102400), B_NO_ERROR);   // an exact chunk with an empty reserve takes two
   EXPECT_EQ(Slot(1), 3u * 102400u);
   EXPECT_EQ(a.GetReserve(), 102400u);

   // Frees: once the reserve passes two chunks, all above one chunk goes back.
   a.AboutToFree(0, 102400);
   EXPECT_EQ(a.GetReserve(), 204800u);
   EXPECT_EQ(Slot(1), 3u * 102400u);
   a.AboutToFree(0, 1);
   EXPECT_EQ(a.GetReserve(), 102400u);
   EXPECT_EQ(Slot(1), 3u * 102400u - 102401u);

   size_t counts[4] = {9, 9, 9, 9}, total = 0;
   ASSERT_EQ(a.GetCurrentMemoryUsage(counts, &total), B_NO_ERROR);
   EXPECT_EQ(counts[0], 0u);
   EXPECT_EQ(counts[1], Slot(1));
   EXPECT_EQ(total, Slot(1));
   total = 0;
   ASSERT_EQ(a.GetCurrentMemoryUsage(nullptr, &total), B_NO_ERROR);
   EXPECT_EQ(total, Slot(1));
}

TEST_F(SharedCapTest, GroupCapRefusesWithoutChangingAnything)
{
   SharedUsageLimitProxyMemoryAllocator a(_key.c_str(), 0, 4, MemoryAllocatorRef(), 3 * 102400);
   SharedUsageLimitProxyMemoryAllocator b(_key.c_str(), 2, 4, MemoryAllocatorRef(), 3 * 102400);
   ASSERT_EQ(a.AboutToAllocate(0, 102400 + 50), B_NO_ERROR);   // registers two chunks
   ASSERT_EQ(b.AboutToAllocate(0, 10), B_NO_ERROR);            // the third
   EXPECT_EQ(b.GetNumAvailableBytes(0), 0u);
   EXPECT_EQ(b.AboutToAllocate(10, 102400), B_ACCESS_DENIED);
   EXPECT_EQ(Slot(2), 102400u);
   EXPECT_EQ(b.GetReserve(), 102390u);

   // A member outside the area never refuses and touches nothing.
   SharedUsageLimitProxyMemoryAllocator outside(_key.c_str(), 7, 4, MemoryAllocatorRef(), 3 * 102400);
   EXPECT_EQ(outside.AboutToAllocate(0, 10 * 102400), B_NO_ERROR);
   size_t total = 0;
   ASSERT_EQ(a.GetCurrentMemoryUsage(nullptr, &total), B_NO_ERROR);
   EXPECT_EQ(total, 3u * 102400u);
}

TEST_F(SharedCapTest, DestructionClearsTheSlot)
{
   {
      SharedUsageLimitProxyMemoryAllocator a(_key.c_str(), 3, 4, MemoryAllocatorRef(), 1 << 30);
      ASSERT_EQ(a.AboutToAllocate(0, 5), B_NO_ERROR);
      EXPECT_EQ(Slot(3), 102400u);
   }
   EXPECT_EQ(Slot(3), 0u);

   SharedUsageLimitProxyMemoryAllocator negative(_key.c_str(), -1, 4, MemoryAllocatorRef(), 1 << 30);
   EXPECT_EQ(negative.AboutToAllocate(0, 5), B_ACCESS_DENIED);   // counting disabled: nothing can be registered
}
