#ifndef STAGORA_BENCH_BENCHSUPPORT_H
#define STAGORA_BENCH_BENCHSUPPORT_H

// Counts the program's heap allocations, so that a benchmark can show what an
// operation costs the allocator (or that a steady state costs it nothing).
// Every replaceable form of global operator new and delete is taken over, so
// that no allocation escapes the count and every block is freed by the
// allocator that made it.
//
// The replacements are ordinary (non-inline) definitions: include this header
// from exactly one source file of a benchmark program.

#include <atomic>
#include <cstdlib>
#include <new>

#include "tessel/util/TesselSupport.h"

namespace bench_support {

inline std::atomic<tessel::uint64> & HeapAllocationCounter()
{
   static std::atomic<tessel::uint64> _count(0);
   return _count;
}

// The number of allocations made so far; take the difference around a run.
inline tessel::uint64 GetNumHeapAllocations() {return HeapAllocationCounter().load();}

inline void * CountedAlloc(std::size_t size) noexcept
{
   HeapAllocationCounter().fetch_add(1, std::memory_order_relaxed);
   return malloc(size ? size : 1);
}

inline void * CountedAllocOrThrow(std::size_t size)
{
   void * p = CountedAlloc(size);
   if (p == nullptr) throw std::bad_alloc();
   return p;
}

} // namespace bench_support

void * operator new(std::size_t size) {return bench_support::CountedAllocOrThrow(size);}
void * operator new[](std::size_t size) {return bench_support::CountedAllocOrThrow(size);}
void * operator new(std::size_t size, const std::nothrow_t &) noexcept {return bench_support::CountedAlloc(size);}
void * operator new[](std::size_t size, const std::nothrow_t &) noexcept {return bench_support::CountedAlloc(size);}
void operator delete(void * p) noexcept {free(p);}
void operator delete[](void * p) noexcept {free(p);}
void operator delete(void * p, std::size_t) noexcept {free(p);}
void operator delete[](void * p, std::size_t) noexcept {free(p);}
void operator delete(void * p, const std::nothrow_t &) noexcept {free(p);}
void operator delete[](void * p, const std::nothrow_t &) noexcept {free(p);}

#endif
