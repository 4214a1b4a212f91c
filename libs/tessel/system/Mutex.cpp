#include "tessel/system/Mutex.h"
#include "tessel/system/SetupSystem.h"

namespace tessel {

Mutex::Mutex() : _enabled(!_tesselSingleThreadOnly)
{
   // glibc's recursive mutex initialisation cannot fail, so there is no
   // half-built state to remember.
   pthread_mutexattr_t attr;
   pthread_mutexattr_init(&attr);
   pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
   pthread_mutex_init(&_mutex, &attr);
   pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex()
{
   pthread_mutex_destroy(&_mutex);
}

MutexGuard::MutexGuard(const Mutex & m) : _mutex(m)
{
   if (_mutex.Lock().IsError()) AssertionFailed(__FILE__, __LINE__, "MutexGuard:  Mutex Lock() failed!\n");
}

MutexGuard::~MutexGuard()
{
   (void) _mutex.Unlock();
}

} // namespace tessel
