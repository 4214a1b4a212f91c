#ifndef TESSEL_SYSTEM_SHAREDMEMORY_H
#define TESSEL_SYSTEM_SHAREDMEMORY_H

// A named block of memory shared by every process of the machine, with a lock
// that many readers or one writer can hold at a time.

#include "tessel/system/ObjectCounter.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

// One process's view of a shared-memory area. An area is a System V segment
// paired with a one-element System V semaphore, both found by a key computed
// from the area's name, so unrelated processes that use the same name meet at
// the same area. The semaphore starts at 10000: a shared lock takes 1, an
// exclusive lock takes all 10000, so up to 10000 readers coexist and a writer
// excludes everyone. Every semaphore operation carries SEM_UNDO, so the units
// of a process that dies while holding a lock are given back by the system.
//
// Typical use:
//
//    SharedMemory sm;
//    if (sm.SetArea("my-area", 4096, true).IsOK())   // exclusively locked
//    {
//       if (sm.WasAreaCreatedHere()) memset(sm.GetAreaAddress(), 0, sm.GetAreaByteCount());
//       sm.UnlockArea();
//    }
//
// The segment and the semaphore outlive the processes that used them, until
// DeleteArea() removes them. One object is not meant for concurrent use by
// several threads; threads of one process use separate objects.
class SharedMemory : public NotCopyable, private CountedObject<SharedMemory>
{
public:
   SharedMemory();

   // Unsets the area (releasing a held lock); the area stays in the system.
   ~SharedMemory();

   // Releases any previous area, then finds the area named (keyText) or, when
   // it does not exist and (createSize) is above 0, creates it with that many
   // bytes, and maps it. With (stayLocked) the call returns holding the
   // exclusive lock (a creator fills the area while holding it). On failure no
   // area is set: "Bad Object" when the semaphore could not be set up, the
   // lock's error, or the system's text for a failed segment call (for example
   // a missing segment when (createSize) is 0).
   status_t SetArea(const char * keyText, uint32 createSize = 0, bool stayLocked = false);

   // Releases a held lock, unmaps the area and forgets it; the area and its
   // contents stay in the system for the next SetArea().
   void UnsetArea();

   // Takes the shared lock (sharedMode true) or the exclusive lock, waiting as
   // long as needed. "Lock Failed" when this object already holds a lock (locks
   // do not nest and a shared lock is not upgraded), "Bad Object" without an
   // area, else the system's text when the semaphore operation fails.
   status_t LockArea(bool sharedMode);

   // Gives back the held lock; does nothing when none is held.
   void UnlockArea();

   // Removes the segment and the semaphore from the system, first taking the
   // exclusive lock (a shared one is given up for it). On success no area is
   // set. "Bad Object" without an area, or the lock's error (nothing removed).
   status_t DeleteArea();

   // The mapped bytes, or null when no area is set.
   uint8 * GetAreaAddress() const {return _area;}

   // The size of the mapped area in bytes (0 when no area is set).
   uint32 GetAreaByteCount() const {return _areaSize;}

   // The name given to the last successful SetArea() (empty when no area is set).
   const String & GetAreaKeyName() const {return _areaName;}

   bool IsAreaLocked() const {return _isLocked;}
   bool IsAreaLockedShared() const {return _isLockedShared;}

   // True when the last successful SetArea() created the segment.
   bool WasAreaCreatedHere() const {return _isCreatedHere;}

private:
   status_t AdjustSemaphore(int16 delta);
   void ResetFields();
   status_t SetAreaAux(const char * keyText, uint32 createSize);

   int32 _key;
   int32 _areaID;
   int32 _semID;
   String _areaName;
   uint8 * _area;
   uint32 _areaSize;
   bool _isLocked;
   bool _isLockedShared;
   bool _isCreatedHere;
};

} // namespace tessel

#endif
