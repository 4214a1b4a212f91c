#ifndef TESSEL_SYSTEM_SETUPSYSTEM_H
#define TESSEL_SYSTEM_SETUPSYSTEM_H

// The process set-up objects and the small process services beside them.
//
// Every executable declares one CompleteSetupSystem at the top of main(),
// before it uses anything else of the library, and keeps it until main()
// returns:
//
//    int main(int argc, char ** argv)
//    {
//       tessel::CompleteSetupSystem css;
//       ...
//    }
//
// Building it reads the clock's tick ratio, ignores SIGPIPE, records the main
// thread, publishes the process-wide library lock and checks that the byte-swap
// operations work. Destroying it runs the registered clean-up callbacks (last
// added first), empties every object pool's cache and takes the state down.

#include "tessel/system/Mutex.h"
#include "tessel/util/GenericCallback.h"
#include "tessel/util/Queue.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

class String;

// The base of the set-up objects: each prepares one share of the process-wide
// state when built and takes it down when destroyed.
class SetupSystem
{
public:
   SetupSystem() {/* empty */}
   virtual ~SetupSystem() {/* empty */}

   SetupSystem(const SetupSystem &) = delete;
   SetupSystem & operator=(const SetupSystem &) = delete;
};

// Checks that the byte-swap operations work; a failed check prints the reason
// and ends the process with exit code 10.
class SanitySetupSystem : public SetupSystem
{
public:
   SanitySetupSystem();
};

// Prepares the floating-point state; nothing is needed on this platform.
class MathSetupSystem : public SetupSystem
{
public:
   MathSetupSystem() {/* empty */}
};

// Reads the monotonic clock's tick ratio (again at every construction).
class TimeSetupSystem : public SetupSystem
{
public:
   TimeSetupSystem();
};

// The first live one makes writes to closed sockets and pipes fail with an
// error instead of ending the process (SIGPIPE ignored). Ending the last one
// leaves that as it is.
class NetworkSetupSystem : public SetupSystem
{
public:
   NetworkSetupSystem();
   virtual ~NetworkSetupSystem();
};

// The first live one records the calling thread as the main thread, sets the
// single-thread flag and publishes its Mutex as the process-wide library lock;
// the end of the last one clears the lock again. Every one must be built on the
// main thread (else a fatal assertion).
class ThreadSetupSystem : public SetupSystem
{
public:
   explicit ThreadSetupSystem(bool singleThreadOnly = false);
   virtual ~ThreadSetupSystem();

private:
   Mutex _lock;
};

// The set-up object every executable declares first in main() (see the top of
// this file). Complete set-up objects nest: each new one remembers the current
// one and takes its place, and each must end before the one built before it.
// Build and end them on the main thread.
class CompleteSetupSystem : public SetupSystem
{
public:
   // Builds the time, network, thread, math and sanity set-up objects in that
   // order and becomes the current complete set-up object. (singleThreadOnly)
   // is handed to the ThreadSetupSystem: when this is the first one, every
   // Mutex built afterwards does nothing.
   explicit CompleteSetupSystem(bool singleThreadOnly = false);

   // Runs the clean-up callbacks last-added first (a callback added while they
   // run runs next), then empties every object pool's cache, then ends the
   // parts in the reverse order of their construction. Ending one that is not
   // the current one is a fatal assertion.
   virtual ~CompleteSetupSystem();

   // The innermost live complete set-up object, or null when none is alive.
   static CompleteSetupSystem * GetCurrentCompleteSetupSystem();

   // The callbacks to run when this object ends; append at the tail. Entries
   // must not be null. Each is invoked with a null argument and its result is
   // ignored.
   Queue<GenericCallbackRef> & GetCleanupCallbackQueue() {return _cleanupCallbacks;}

   // The process's memory usage (bytes) when the outermost complete set-up
   // object was built; 0 when it could not be read.
   uint64 GetMemoryUsageAtStartup() const {return _initialMemoryUsage;}

private:
   TimeSetupSystem _timeSetup;
   NetworkSetupSystem _networkSetup;
   ThreadSetupSystem _threadSetup;
   MathSetupSystem _mathSetup;
   SanitySetupSystem _sanitySetup;
   Queue<GenericCallbackRef> _cleanupCallbacks;
   CompleteSetupSystem * _prevInstance;
   uint64 _initialMemoryUsage;
};

// When true, every Mutex built afterwards starts disabled (its Lock() and
// Unlock() do nothing). Set once, by the first ThreadSetupSystem.
extern bool _tesselSingleThreadOnly;

// The process-wide library lock: a recursive Mutex for short process-wide
// updates, taken with a MutexGuard. Null while no ThreadSetupSystem is alive.
// Lock order: this lock before any pool's lock.
Mutex * GetGlobalTesselLock();

// True when the calling thread is the one that built the first ThreadSetupSystem.
// May be called from any thread, but only while a ThreadSetupSystem is alive:
// before that it is a fatal assertion.
bool IsCurrentThreadMainThread();

// Writes one fixed line to standard output: this build records no lock logs.
void PrintMutexLockingReport();

// Returns the size recorded by the last SetFailedMemoryRequestSize() call and
// sets it back to 0xFFFFFFFF ("unknown"). Called when an allocation failure is
// logged.
uint32 GetAndClearFailedMemoryRequestSize();

// Ends the process at once with the exit code: no destructors, no exit
// handlers, no flushing of standard streams.
[[noreturn]] void ExitWithoutCleanup(int exitCode);

// Aborts the process.
[[noreturn]] void Crash();

// The process's physical memory footprint (its resident set) in bytes; 0 when
// it cannot be read.
uint64 GetProcessMemoryUsage();

// The operating system's name (as uname() gives it). The argument is not used.
const char * GetOSName(const char * unused = nullptr);

// Kinds of well-known folders for GetSystemPath().
enum {
   PATH_KIND_WORKING_FOLDER = 0,  // the current working folder
   PATH_KIND_EXECUTABLE_FOLDER,   // the folder of the running executable
   PATH_KIND_TEMP_FOLDER,         // "/tmp"
   PATH_KIND_HOME_FOLDER,         // $HOME, else $USERPROFILE, else the user database's entry
   PATH_KIND_DESKTOP_FOLDER,      // the home folder's "Desktop"
   PATH_KIND_DOCUMENTS_FOLDER,    // the home folder's "Documents"
   PATH_KIND_ROOT_FOLDER          // "/"
};

// Sets (outPath) to the folder of that kind; on success it always ends with "/".
// Returns B_BAD_ARGUMENT for an unknown kind and for a path that cannot be found
// (outPath is then unspecified).
status_t GetSystemPath(uint32 pathKind, String & outPath);

// Sets (outNumProcessors) to the host's processor count. Returns the errno
// status when it cannot be read, leaving (outNumProcessors) unchanged.
status_t GetNumberOfProcessors(uint32 & outNumProcessors);

} // namespace tessel

#endif
