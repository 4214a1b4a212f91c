#include "tessel/system/SharedMemory.h"

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include "tessel/util/HashFunctions.h"

namespace tessel {

// Units of the semaphore: a shared lock takes one, an exclusive lock takes all.
static const int16 SEMAPHORE_START_VALUE = 10000;

// Read and write for the service user only: an area can steer what a daemon
// admits (address lists) or how it behaves, so no other user may write it.
static const int IPC_PERMISSIONS = 0600;

// The caller of semctl() defines this union (the C library does not).
union SemaphoreControlArg
{
   int val;
   struct semid_ds * buf;
   unsigned short * array;
};

SharedMemory::SharedMemory()
{
   ResetFields();
}

SharedMemory::~SharedMemory()
{
   UnsetArea();
}

void SharedMemory::ResetFields()
{
   _key = 0;
   _areaID = -1;
   _semID = -1;
   _areaName.Clear();
   _area = nullptr;
   _areaSize = 0;
   _isLocked = false;
   _isLockedShared = false;
   _isCreatedHere = false;
}

// The System V key of an area name; 0 is the private key and is never used for a name.
static int32 GetKeyForAreaName(const char * keyText)
{
   const uint32 hash = CalculateHashCode(keyText, static_cast<uint32>(strlen(keyText)), 0);
   return static_cast<int32>((hash == 0) ? 1 : hash);
}

status_t SharedMemory::SetArea(const char * keyText, uint32 createSize, bool stayLocked)
{
   UnsetArea();

   const status_t ret = SetAreaAux(keyText, createSize);
   if (ret.IsError())
   {
      UnsetArea();
      return ret;
   }
   if (stayLocked == false) UnlockArea();
   return B_NO_ERROR;
}

status_t SharedMemory::SetAreaAux(const char * keyText, uint32 createSize)
{
   int32 key = 0;  // IPC_PRIVATE
   if (keyText)
   {
      key = GetKeyForAreaName(keyText);
      if (_areaName.SetCstr(keyText).IsError()) return B_OUT_OF_MEMORY;
   }
   else if (_areaName.SetCstr("private").IsError()) return B_OUT_OF_MEMORY;

   _semID = semget(key, 1, IPC_CREAT | IPC_EXCL | IPC_PERMISSIONS);
   if (_semID >= 0)
   {
      SemaphoreControlArg arg;
      arg.val = SEMAPHORE_START_VALUE;
      if (semctl(_semID, 0, SETVAL, arg) != 0)
      {
         // A semaphore stuck at 0 would make every later lock wait forever, so
         // it is removed rather than left behind for the next caller.
         (void) semctl(_semID, 0, IPC_RMID);
         _semID = -1;
         return B_BAD_OBJECT;
      }
   }
   else if (keyText)
   {
      _semID = semget(key, 1, IPC_PERMISSIONS);
      if (_semID < 0) return B_BAD_OBJECT;
   }
   else return B_BAD_OBJECT;

   if (keyText == nullptr)
   {
      // A private area is only usable when the system hands back a real key for it.
      struct semid_ds ds;
      SemaphoreControlArg arg;
      arg.buf = &ds;
      if (semctl(_semID, 0, IPC_STAT, arg) == 0) key = static_cast<int32>(ds.sem_perm.__key);
      if (key == 0)
      {
         (void) semctl(_semID, 0, IPC_RMID);
         _semID = -1;
         return B_BAD_OBJECT;
      }
   }

   // An area (or its lock) that another user made is not ours to trust,
   // whatever its permission bits say.
   {
      struct semid_ds ds;
      SemaphoreControlArg arg;
      arg.buf = &ds;
      if (semctl(_semID, 0, IPC_STAT, arg) != 0) return B_ERRNO;
      if ((ds.sem_perm.uid != geteuid()) || (ds.sem_perm.cuid != geteuid())) {_semID = -1; return B_ACCESS_DENIED;}
   }

   _key = key;
   TRETURN_ON_ERROR(LockArea(false));

   _areaID = shmget(_key, 0, IPC_PERMISSIONS);
   if ((_areaID < 0) && (createSize > 0))
   {
      _areaID = shmget(_key, createSize, IPC_CREAT | IPC_EXCL | IPC_PERMISSIONS);
      _isCreatedHere = (_areaID >= 0);
   }
   if (_areaID < 0) return B_ERRNO;

   struct shmid_ds ds;
   if (shmctl(_areaID, IPC_STAT, &ds) != 0) return B_ERRNO;
   if ((ds.shm_perm.uid != geteuid()) || (ds.shm_perm.cuid != geteuid())) return B_ACCESS_DENIED;

   void * area = shmat(_areaID, nullptr, 0);
   if (area == reinterpret_cast<void *>(-1)) return B_ERRNO;
   _area = static_cast<uint8 *>(area);
   _areaSize = static_cast<uint32>(ds.shm_segsz);
   return B_NO_ERROR;
}

void SharedMemory::UnsetArea()
{
   UnlockArea();
   if (_area) (void) shmdt(_area);
   ResetFields();
}

status_t SharedMemory::AdjustSemaphore(int16 delta)
{
   if (_semID < 0) return B_BAD_OBJECT;

   struct sembuf op;
   op.sem_num = 0;
   op.sem_op = delta;
   op.sem_flg = SEM_UNDO;
   while (semop(_semID, &op, 1) != 0) if (errno != EINTR) return B_ERRNO;
   return B_NO_ERROR;
}

status_t SharedMemory::LockArea(bool sharedMode)
{
   if (_isLocked) return B_LOCK_FAILED;

   _isLocked = true;
   _isLockedShared = sharedMode;
   const status_t ret = AdjustSemaphore(sharedMode ? -1 : -SEMAPHORE_START_VALUE);
   if (ret.IsError()) _isLocked = _isLockedShared = false;
   return ret;
}

void SharedMemory::UnlockArea()
{
   if (_isLocked == false) return;
   (void) AdjustSemaphore(_isLockedShared ? 1 : SEMAPHORE_START_VALUE);
   _isLocked = _isLockedShared = false;
}

status_t SharedMemory::DeleteArea()
{
   if (_semID < 0) return B_BAD_OBJECT;

   if ((_isLocked == false) || _isLockedShared)
   {
      UnlockArea();
      TRETURN_ON_ERROR(LockArea(false));
   }

   if (_areaID >= 0) (void) shmctl(_areaID, IPC_RMID, nullptr);
   (void) semctl(_semID, 0, IPC_RMID);

   // The semaphore is gone, and with it the lock: nothing to give back.
   _isLocked = _isLockedShared = false;
   UnsetArea();
   return B_NO_ERROR;
}

} // namespace tessel
