#ifndef TESSEL_SYSTEM_MUTEX_H
#define TESSEL_SYSTEM_MUTEX_H

#include <pthread.h>

#include "tessel/util/TesselSupport.h"

namespace tessel {

// A recursive mutual-exclusion lock with an enabled flag. The thread that holds
// it may lock it again; it is free once every Lock() has been matched by an
// Unlock(). A Mutex built while the process runs in single-thread mode starts
// disabled, and a disabled Mutex does nothing: locking succeeds at once and
// unlocking is a no-op. Each object pool holds one, and so does the process-wide
// library lock. Take it with a MutexGuard where a scope fits.
class Mutex
{
public:
   // Builds the lock, enabled unless single-thread mode is on at this moment.
   Mutex();

   // The owner must not destroy a Mutex that a thread still holds.
   ~Mutex();

   Mutex(const Mutex &) = delete;
   Mutex & operator=(const Mutex &) = delete;

   // Blocks until the calling thread holds the lock. Returns B_NO_ERROR, or
   // B_LOCK_FAILED when the underlying lock reports an error; in that case the
   // lock is not held and the caller goes on without it.
   status_t Lock() const
   {
      if (!_enabled) return B_NO_ERROR;
      return (pthread_mutex_lock(&_mutex) == 0) ? B_NO_ERROR : B_LOCK_FAILED;
   }

   // Releases one level of the calling thread's hold. Returns B_LOCK_FAILED when
   // the underlying lock reports an error (for example when the caller does not
   // hold it).
   status_t Unlock() const
   {
      if (!_enabled) return B_NO_ERROR;
      return (pthread_mutex_unlock(&_mutex) == 0) ? B_NO_ERROR : B_LOCK_FAILED;
   }

   // Switches the lock on or off. Its owner switches it off before destroying
   // it, or for good when it is only ever used by one thread. Must not be called
   // while any thread holds the lock.
   void SetEnabled(bool enabled) {_enabled = enabled;}

   // Returns true while locking and unlocking do real work.
   bool IsEnabled() const {return _enabled;}

private:
   bool _enabled;
   mutable pthread_mutex_t _mutex;
};

// Holds a Mutex locked for its own lifetime. Failing to lock is a fatal
// assertion, so code inside the guard's scope always runs with the lock held
// (or with a disabled lock, which guards nothing by design).
class MutexGuard
{
public:
   explicit MutexGuard(const Mutex & m);
   ~MutexGuard();

   MutexGuard(const MutexGuard &) = delete;
   MutexGuard & operator=(const MutexGuard &) = delete;

private:
   const Mutex & _mutex;
};

} // namespace tessel

#endif
