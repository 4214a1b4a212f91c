#include "tessel/system/MemoryAllocator.h"

#include <cstdio>
#include <cstring>

#include "tessel/syslog/SysLog.h"

namespace tessel {

status_t ProxyMemoryAllocator :: AboutToAllocate(size_t currentlyAllocated, size_t requestBytes)
{
   return _slave ? _slave->AboutToAllocate(currentlyAllocated, requestBytes) : B_NO_ERROR;
}

void ProxyMemoryAllocator :: AboutToFree(size_t currentlyAllocated, size_t freeBytes)
{
   if (_slave) _slave->AboutToFree(currentlyAllocated, freeBytes);
}

void ProxyMemoryAllocator :: AllocationFailed(size_t currentlyAllocated, size_t requestBytes)
{
   if (_slave) _slave->AllocationFailed(currentlyAllocated, requestBytes);
}

void ProxyMemoryAllocator :: SetAllocationHasFailed(bool hasFailed)
{
   MemoryAllocator::SetAllocationHasFailed(hasFailed);
   if (_slave) _slave->SetAllocationHasFailed(hasFailed);
}

size_t ProxyMemoryAllocator :: GetMaxNumBytes() const
{
   return _slave ? _slave->GetMaxNumBytes() : static_cast<size_t>(0xFFFFFFFF);
}

size_t ProxyMemoryAllocator :: GetNumAvailableBytes(size_t currentlyAllocated) const
{
   return _slave ? _slave->GetNumAvailableBytes(currentlyAllocated) : static_cast<size_t>(-1);
}

status_t UsageLimitProxyMemoryAllocator :: AboutToAllocate(size_t currentlyAllocated, size_t requestBytes)
{
   if ((_maxBytes < requestBytes) || (_maxBytes - requestBytes < currentlyAllocated)) return B_OUT_OF_MEMORY;
   return ProxyMemoryAllocator::AboutToAllocate(currentlyAllocated, requestBytes);
}

size_t UsageLimitProxyMemoryAllocator :: GetMaxNumBytes() const
{
   const size_t p = ProxyMemoryAllocator::GetMaxNumBytes();
   return (_maxBytes < p) ? _maxBytes : p;
}

size_t UsageLimitProxyMemoryAllocator :: GetNumAvailableBytes(size_t currentlyAllocated) const
{
   const size_t mine = (currentlyAllocated > _maxBytes) ? 0 : (_maxBytes - currentlyAllocated);
   const size_t p = ProxyMemoryAllocator::GetNumAvailableBytes(currentlyAllocated);
   return (mine < p) ? mine : p;
}

void AutoCleanupProxyMemoryAllocator :: AllocationFailed(size_t currentlyAllocated, size_t requestBytes)
{
   ProxyMemoryAllocator::AllocationFailed(currentlyAllocated, requestBytes);
   for (uint32 i = 0; i < _callbacks.GetNumItems(); i++)
   {
      GenericCallback * cb = _callbacks[i].GetObjectPointer();
      if (cb) (void) cb->InvokeCallback(nullptr);
   }
}

SharedUsageLimitProxyMemoryAllocator :: SharedUsageLimitProxyMemoryAllocator(const char * areaKey, int32 memberID, uint32 groupSize, const MemoryAllocatorRef & slave, size_t maxBytes)
   : ProxyMemoryAllocator(slave)
   , _localCounter(0)
   , _maxBytes(maxBytes)
   , _memberID(memberID)
   , _groupSize(groupSize)
   , _reserve(0)
{
   const status_t ret = _area.SetArea(areaKey, groupSize * static_cast<uint32>(sizeof(uint64)), true);
   if (ret.IsError())
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "SharedUsageLimitProxyMemoryAllocator:  Could not initialize shared memory area [%s]! [%s]\n", areaKey, ret.GetDescription());
      return;
   }
   if (_area.WasAreaCreatedHere()) memset(_area.GetAreaAddress(), 0, GetNumSlots() * sizeof(uint64));
                              else ResetDaemonCounter();
   _area.UnlockArea();
}

SharedUsageLimitProxyMemoryAllocator :: ~SharedUsageLimitProxyMemoryAllocator()
{
   if ((GetSlots()) && (_area.LockArea(false).IsOK()))
   {
      ResetDaemonCounter();
      _area.UnlockArea();
   }
   _area.UnsetArea();
}

void SharedUsageLimitProxyMemoryAllocator :: ResetDaemonCounter()
{
   if (HasOwnSlot()) GetSlots()[_memberID] = 0;
   _localCounter = _reserve = 0;
}

size_t SharedUsageLimitProxyMemoryAllocator :: CalculateTotalAllocationSum() const
{
   const uint64 * slots = GetSlots();
   if (slots == nullptr) return 0;
   uint64 total = 0;
   for (uint32 i = 0; i < GetNumSlots(); i++) total += slots[i];
   return static_cast<size_t>(total);
}

status_t SharedUsageLimitProxyMemoryAllocator :: AboutToAllocate(size_t currentlyAllocated, size_t requestBytes)
{
   TRETURN_ON_ERROR(ChangeDaemonCounter(static_cast<int64>(requestBytes)));
   const status_t ret = ProxyMemoryAllocator::AboutToAllocate(currentlyAllocated, requestBytes);
   if (ret.IsError()) (void) ChangeDaemonCounter(-static_cast<int64>(requestBytes));
   return ret;
}

void SharedUsageLimitProxyMemoryAllocator :: AboutToFree(size_t currentlyAllocated, size_t freeBytes)
{
   (void) ChangeDaemonCounter(-static_cast<int64>(freeBytes));
   ProxyMemoryAllocator::AboutToFree(currentlyAllocated, freeBytes);
}

size_t SharedUsageLimitProxyMemoryAllocator :: GetNumAvailableBytes(size_t currentlyAllocated) const
{
   size_t total = static_cast<size_t>(-1);
   if (_area.LockArea(true).IsOK())
   {
      total = (GetNumSlots() > 0) ? CalculateTotalAllocationSum() : 0;
      _area.UnlockArea();
   }
   const size_t mine = (total > _maxBytes) ? 0 : (_maxBytes - total);
   const size_t p = ProxyMemoryAllocator::GetNumAvailableBytes(currentlyAllocated);
   return (mine < p) ? mine : p;
}

status_t SharedUsageLimitProxyMemoryAllocator :: GetCurrentMemoryUsage(size_t * retCounts, size_t * optRetTotal) const
{
   TRETURN_ON_ERROR(_area.LockArea(true));
   const uint64 * slots = GetSlots();
   if ((retCounts) && (slots)) for (uint32 i = 0; i < GetNumSlots(); i++) retCounts[i] = static_cast<size_t>(slots[i]);
   if (optRetTotal) *optRetTotal = CalculateTotalAllocationSum();
   _area.UnlockArea();
   return B_NO_ERROR;
}

status_t SharedUsageLimitProxyMemoryAllocator :: ChangeDaemonCounter(int64 byteDelta)
{
   MutexGuard mg(_counterLock);
   if (byteDelta <= 0)
   {
      _reserve += static_cast<size_t>(-byteDelta);
      if ((_reserve > RESERVE_GIVE_BACK_BYTES) && (ChangeDaemonCounterAux(static_cast<int64>(CHUNK_BYTES) - static_cast<int64>(_reserve)).IsOK())) _reserve = CHUNK_BYTES;
      return B_NO_ERROR;
   }

   const size_t delta = static_cast<size_t>(byteDelta);
   if (_reserve < delta)
   {
      const size_t request = ((delta / CHUNK_BYTES) * CHUNK_BYTES) + CHUNK_BYTES;
      if (ChangeDaemonCounterAux(static_cast<int64>(request)).IsOK()) _reserve += request;
   }
   if (_reserve < delta) return B_ACCESS_DENIED;
   _reserve -= delta;
   return B_NO_ERROR;
}

status_t SharedUsageLimitProxyMemoryAllocator :: ChangeDaemonCounterAux(int64 byteDelta)
{
   if (_memberID < 0) return B_BAD_OBJECT;
   TRETURN_ON_ERROR(_area.LockArea(false));
   if (HasOwnSlot())
   {
      if (byteDelta <= 0)
      {
         const size_t down = static_cast<size_t>(-byteDelta);
         if (_localCounter < down)
         {
            printf("Error, Attempted to reduce slot %i's counter (currently %llu) by %llu!  Setting counter at zero instead.\n", _memberID, (unsigned long long) _localCounter, (unsigned long long) down);
            _localCounter = 0;
         }
         else _localCounter -= down;
      }
      else
      {
         const size_t up = static_cast<size_t>(byteDelta);
         const size_t total = CalculateTotalAllocationSum();
         if ((total > _maxBytes) || (up > _maxBytes - total))
         {
            _area.UnlockArea();
            return B_ACCESS_DENIED;
         }
         _localCounter += up;
      }
      GetSlots()[_memberID] = _localCounter;
   }
   _area.UnlockArea();
   return B_NO_ERROR;
}

} // namespace tessel
