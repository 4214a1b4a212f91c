#ifndef TESSEL_SYSTEM_MEMORYALLOCATOR_H
#define TESSEL_SYSTEM_MEMORYALLOCATOR_H

#include <cstddef>

#include "tessel/system/Mutex.h"
#include "tessel/system/SharedMemory.h"
#include "tessel/util/GenericCallback.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"

namespace tessel {

// Consulted before every tracked allocation and after every tracked free; it
// may refuse an allocation. The classes below chain: each proxy forwards to
// its slave after doing its own part.
class MemoryAllocator : public RefCountable
{
public:
   MemoryAllocator() : _hasAllocationFailed(false) {/* empty */}
   virtual ~MemoryAllocator() {/* empty */}

   // An error refuses the allocation of (requestBytes) while (currentlyAllocated) are in use.
   virtual status_t AboutToAllocate(size_t currentlyAllocated, size_t requestBytes) = 0;
   virtual void AboutToFree(size_t currentlyAllocated, size_t freeBytes) = 0;

   // Called when an allocation could not be had (refused, or the system had none).
   virtual void AllocationFailed(size_t currentlyAllocated, size_t requestBytes) = 0;

   virtual void SetAllocationHasFailed(bool hasFailed) {_hasAllocationFailed = hasFailed;}
   bool HasAllocationFailed() const {return _hasAllocationFailed;}

   virtual size_t GetMaxNumBytes() const = 0;
   virtual size_t GetNumAvailableBytes(size_t currentlyAllocated) const = 0;

private:
   bool _hasAllocationFailed;
};

typedef Ref<MemoryAllocator> MemoryAllocatorRef;

// Forwards everything to the slave (which may be empty: then it allows all).
class ProxyMemoryAllocator : public MemoryAllocator
{
public:
   explicit ProxyMemoryAllocator(const MemoryAllocatorRef & slave) : _slave(slave) {/* empty */}

   virtual status_t AboutToAllocate(size_t currentlyAllocated, size_t requestBytes);
   virtual void AboutToFree(size_t currentlyAllocated, size_t freeBytes);
   virtual void AllocationFailed(size_t currentlyAllocated, size_t requestBytes);
   virtual void SetAllocationHasFailed(bool hasFailed);

   // Without a slave: 4294967295 (no limit) and the largest size_t.
   virtual size_t GetMaxNumBytes() const;
   virtual size_t GetNumAvailableBytes(size_t currentlyAllocated) const;

   const MemoryAllocatorRef & GetSlaveAllocator() const {return _slave;}

private:
   MemoryAllocatorRef _slave;
};

// Caps this process's tracked bytes at (maxBytes): "Out of Memory" beyond.
class UsageLimitProxyMemoryAllocator : public ProxyMemoryAllocator
{
public:
   UsageLimitProxyMemoryAllocator(const MemoryAllocatorRef & slave, size_t maxBytes) : ProxyMemoryAllocator(slave), _maxBytes(maxBytes) {/* empty */}

   virtual status_t AboutToAllocate(size_t currentlyAllocated, size_t requestBytes);
   virtual size_t GetMaxNumBytes() const;
   virtual size_t GetNumAvailableBytes(size_t currentlyAllocated) const;

private:
   size_t _maxBytes;
};

// Runs its clean-up callbacks (with a null argument, in order) after a failed
// allocation, so that the caller can retry with memory set free.
class AutoCleanupProxyMemoryAllocator : public ProxyMemoryAllocator
{
public:
   explicit AutoCleanupProxyMemoryAllocator(const MemoryAllocatorRef & slave) : ProxyMemoryAllocator(slave) {/* empty */}

   virtual void AllocationFailed(size_t currentlyAllocated, size_t requestBytes);

   Queue<GenericCallbackRef> & GetCallbacksQueue() {return _callbacks;}

private:
   Queue<GenericCallbackRef> _callbacks;
};

// A cap shared by a group of processes through a shared-memory area of 64-bit
// counters, one slot per member: an allocation is refused ("Access Denied")
// when the sum of all slots would pass the cap. Bytes are registered in this
// process's slot ahead of use, in chunks of 100 KiB, and surplus beyond one
// chunk is handed back once more than two chunks lie idle, so most calls touch
// no shared state.
class SharedUsageLimitProxyMemoryAllocator : public ProxyMemoryAllocator
{
public:
   enum {
      CHUNK_BYTES              = 102400,
      RESERVE_GIVE_BACK_BYTES  = 204800
   };

   SharedUsageLimitProxyMemoryAllocator(const char * areaKey, int32 memberID, uint32 groupSize, const MemoryAllocatorRef & slave, size_t maxBytes);
   virtual ~SharedUsageLimitProxyMemoryAllocator();

   virtual status_t AboutToAllocate(size_t currentlyAllocated, size_t requestBytes);
   virtual void AboutToFree(size_t currentlyAllocated, size_t freeBytes);
   virtual size_t GetMaxNumBytes() const {return _maxBytes;}
   virtual size_t GetNumAvailableBytes(size_t currentlyAllocated) const;

   // Copies every slot into (retCounts) (room for the area's slot count) when
   // given, and the total into (optRetTotal) when given.
   status_t GetCurrentMemoryUsage(size_t * retCounts, size_t * optRetTotal = nullptr) const;

   // Zeroes this member's slot, the local counter and the reserve (no lock taken).
   void ResetDaemonCounter();

   // Registers (byteDelta) bytes (negative: frees) through the reserve.
   status_t ChangeDaemonCounter(int64 byteDelta);

   // The sum of all slots; the caller holds the area's lock.
   size_t CalculateTotalAllocationSum() const;

   size_t GetLocalCounter() const {return _localCounter;}
   size_t GetReserve() const {return _reserve;}
   uint32 GetGroupSize() const {return _groupSize;}

private:
   status_t ChangeDaemonCounterAux(int64 byteDelta);
   uint32 GetNumSlots() const {return _area.GetAreaByteCount() / sizeof(uint64);}
   uint64 * GetSlots() const {return reinterpret_cast<uint64 *>(_area.GetAreaAddress());}
   bool HasOwnSlot() const {return (_memberID >= 0) && (GetSlots() != nullptr) && (static_cast<uint32>(_memberID) < GetNumSlots());}

   size_t _localCounter;
   size_t _maxBytes;
   mutable SharedMemory _area;
   int32 _memberID;
   uint32 _groupSize;
   size_t _reserve;
   Mutex _counterLock;   // guards _localCounter and _reserve: any thread may allocate
};

} // namespace tessel

#endif
