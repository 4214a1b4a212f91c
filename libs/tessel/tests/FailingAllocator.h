#ifndef TESSEL_TESTS_FAILINGALLOCATOR_H
#define TESSEL_TESTS_FAILINGALLOCATOR_H

// Lets a test make the library's non-throwing allocations fail on purpose.
// The containers allocate with new (std::nothrow); this header replaces those
// two operators for the whole test program, so include it from exactly one
// source file of a test program.
//
//    FailingAllocator::FailNextAllocations(1);   // the next nothrow allocation fails
//    EXPECT_EQ(queue.AddTail(x), nullptr);

#include <atomic>
#include <cstddef>
#include <new>

class FailingAllocator
{
public:
   // The next numAllocations nothrow allocations (of any thread) return null.
   static void FailNextAllocations(int numAllocations) {_failuresLeft.store(numAllocations);}

   // Stops failing allocations.
   static void Reset() {_failuresLeft.store(0);}

   // True (once per allocation) while failures are pending.
   static bool ShouldFail()
   {
      int left = _failuresLeft.load();
      while (left > 0) if (_failuresLeft.compare_exchange_weak(left, left - 1)) return true;
      return false;
   }

private:
   static inline std::atomic<int> _failuresLeft{0};
};

// Allocations that succeed go through the ordinary operators, so the matching
// delete forms (and the sanitizers' bookkeeping) stay untouched.
void * operator new(std::size_t numBytes, const std::nothrow_t &) noexcept
{
   if (FailingAllocator::ShouldFail()) return nullptr;
   try {return ::operator new(numBytes);} catch (...) {return nullptr;}
}

void * operator new[](std::size_t numBytes, const std::nothrow_t &) noexcept
{
   if (FailingAllocator::ShouldFail()) return nullptr;
   try {return ::operator new[](numBytes);} catch (...) {return nullptr;}
}

#endif
