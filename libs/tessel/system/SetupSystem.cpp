#include "tessel/system/SetupSystem.h"

#include <cstdio>
#include <cstdlib>
#include <climits>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/AbstractObjectManager.h"
#include "tessel/util/String.h"

namespace tessel {

// Process-wide state. Set-up objects are built and ended on the main thread
// only, so these are plain variables.
bool _tesselSingleThreadOnly = false;

static int32 _threadSetupCount = 0;
static int32 _networkSetupCount = 0;
static pthread_t _mainThreadID;
static Mutex * _globalTesselLock = nullptr;
static uint32 _failedMemoryRequestSize = 0xFFFFFFFF;
static CompleteSetupSystem * _currentCompleteSetupSystem = nullptr;

Mutex * GetGlobalTesselLock() {return _globalTesselLock;}

bool IsCurrentThreadMainThread()
{
   TASSERT(_threadSetupCount > 0, "IsCurrentThreadMainThread() cannot be called unless there is a CompleteSetupSystem object on the stack!");
   return pthread_equal(pthread_self(), _mainThreadID) != 0;
}

void PrintMutexLockingReport()
{
   printf("PrintMutexLockingReport:  TESSEL_ENABLE_DEADLOCK_FINDER wasn't specified during compilation, so no locking-logs were recorded.\n");
}

void SetFailedMemoryRequestSize(uint32 numBytes) {_failedMemoryRequestSize = numBytes;}

uint32 GetAndClearFailedMemoryRequestSize()
{
   const uint32 ret = _failedMemoryRequestSize;
   _failedMemoryRequestSize = 0xFFFFFFFF;
   return ret;
}

void ExitWithoutCleanup(int exitCode) {_exit(exitCode);}

void Crash() {abort();}

uint64 GetProcessMemoryUsage()
{
   // /proc/self/statm: total program size, then resident pages, ... (all in pages)
   const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
   if (fd < 0) return 0;
   char buf[128];
   const ssize_t numRead = read(fd, buf, sizeof(buf) - 1);
   (void) close(fd);
   if (numRead <= 0) return 0;
   buf[numRead] = '\0';

   unsigned long long totalPages, residentPages;
   if (sscanf(buf, "%llu %llu", &totalPages, &residentPages) != 2) return 0;
   const long pageSize = sysconf(_SC_PAGESIZE);
   return (pageSize > 0) ? (((uint64)residentPages) * (uint64)pageSize) : 0;
}

const char * GetOSName(const char * /*unused*/)
{
   static const struct OSName {
      OSName() {struct utsname u; if (uname(&u) == 0) snprintf(_name, sizeof(_name), "%s", u.sysname); else snprintf(_name, sizeof(_name), "Linux");}
      char _name[sizeof(((struct utsname *)nullptr)->sysname)];
   } _osName;
   return _osName._name;
}

status_t GetNumberOfProcessors(uint32 & outNumProcessors)
{
   errno = 0;
   const long count = sysconf(_SC_NPROCESSORS_CONF);
   if (count <= 0)
   {
      if (errno == 0) errno = EINVAL;  // an unreadable count that set no errno still needs a reason
      return B_ERRNO;
   }
   outNumProcessors = (uint32)count;
   return B_NO_ERROR;
}

// The two integer byte-swap forms checked at start-up: the compiler's built-in
// and a portable shift-and-mask form.
static uint16 SwapOne16(uint16 v) {return __builtin_bswap16(v);}
static uint32 SwapOne32(uint32 v) {return __builtin_bswap32(v);}
static uint64 SwapOne64(uint64 v) {return __builtin_bswap64(v);}
static uint16 SwapTwo16(uint16 v) {return (uint16)((v >> 8) | (v << 8));}
static uint32 SwapTwo32(uint32 v) {return ((uint32)SwapTwo16((uint16)v) << 16) | SwapTwo16((uint16)(v >> 16));}
static uint64 SwapTwo64(uint64 v) {return ((uint64)SwapTwo32((uint32)v) << 32) | SwapTwo32((uint32)(v >> 32));}

static float SwapFloat(float f)
{
   uint32 bits;
   memcpy(&bits, &f, sizeof(bits));
   bits = SwapOne32(bits);
   memcpy(&f, &bits, sizeof(f));
   return f;
}

static double SwapDouble(double d)
{
   uint64 bits;
   memcpy(&bits, &d, sizeof(bits));
   bits = SwapOne64(bits);
   memcpy(&d, &bits, sizeof(d));
   return d;
}

[[noreturn]] static void SanityCheckFailed(const char * message, const char * tag)
{
   printf("SanitySetupSystem:  TESSEL COMPILATION RUNTIME SANITY CHECK FAILED!\n");
   printf("REASON:  %s %s\n", message, tag);
   printf("PLEASE CHECK YOUR COMPILATION SETTINGS!  THIS PROGRAM WILL NOW EXIT.\n");
   fflush(stdout);
   ExitWithoutCleanup(10);
}

static bool SameBytes(const void * a, const void * b, size_t numBytes) {return memcmp(a, b, numBytes) == 0;}

// Checks one integer type's two swap forms against the expected result and
// that swapping back restores the sample.
template <typename T> static void CheckIntegerSwap(T sample, T expected, T (*swapOne)(T), T (*swapTwo)(T), const char * message)
{
   const T one = swapOne(sample);
   if (!SameBytes(&one, &expected, sizeof(T))) SanityCheckFailed(message, "(swapOne)");
   const T two = swapTwo(sample);
   if (!SameBytes(&two, &expected, sizeof(T))) SanityCheckFailed(message, "(swapTwo)");
   const T origOne = swapOne(one);
   if (!SameBytes(&origOne, &sample, sizeof(T))) SanityCheckFailed(message, "(origOne)");
   const T origTwo = swapTwo(two);
   if (!SameBytes(&origTwo, &sample, sizeof(T))) SanityCheckFailed(message, "(origTwo)");
}

// As CheckIntegerSwap() for a floating-point type with one swap form; the two
// values swapped back are made from the swapped value and from a copy of it.
template <typename T, typename B> static void CheckFloatSwap(B sampleBits, B expectedBits, T (*swapFunc)(T), const char * message)
{
   T sample;
   memcpy(&sample, &sampleBits, sizeof(T));
   const T one = swapFunc(sample);
   if (!SameBytes(&one, &expectedBits, sizeof(T))) SanityCheckFailed(message, "(swapOne)");
   const T origOne = swapFunc(one);
   if (!SameBytes(&origOne, &sampleBits, sizeof(T))) SanityCheckFailed(message, "(origOne)");
   T copy;
   memcpy(&copy, &one, sizeof(T));
   const T origTwo = swapFunc(copy);
   if (!SameBytes(&origTwo, &sampleBits, sizeof(T))) SanityCheckFailed(message, "(origTwo)");
}

SanitySetupSystem::SanitySetupSystem()
{
   // volatile keeps the compiler from folding the checks away at build time:
   // they are meant to exercise the code that runs.
   volatile uint16 s16 = 0x1234;
   volatile uint32 s32 = 0x12345678;
   volatile uint64 s64 = 0x1234567812312312ULL;
   volatile uint32 sFloat  = 0xC996B43F;  // -1234567.875f
   volatile uint64 sDouble = 0xC31153E21E9E378DULL;

   CheckIntegerSwap<uint16>(s16, 0x3412, SwapOne16, SwapTwo16, "16-bit swap macro does not work!");
   CheckIntegerSwap<uint32>(s32, 0x78563412, SwapOne32, SwapTwo32, "32-bit swap macro does not work!");
   CheckIntegerSwap<uint64>(s64, 0x1223311278563412ULL, SwapOne64, SwapTwo64, "64-bit swap macro does not work!");
   CheckFloatSwap<float, uint32>(sFloat, 0x3FB496C9, SwapFloat, "float swap macro does not work!");
   CheckFloatSwap<double, uint64>(sDouble, 0x8D379E1EE25311C3ULL, SwapDouble, "double swap macro does not work!");
}

TimeSetupSystem::TimeSetupSystem()
{
   InitClockFrequency();
}

NetworkSetupSystem::NetworkSetupSystem()
{
   if (++_networkSetupCount == 1)
   {
      struct sigaction sa;
      memset(&sa, 0, sizeof(sa));
      sa.sa_handler = SIG_IGN;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = 0;
      TASSERT(sigaction(SIGPIPE, &sa, nullptr) == 0, "NetworkSetupSystem:  Could not ignore SIGPIPE signal!");
   }
}

NetworkSetupSystem::~NetworkSetupSystem()
{
   --_networkSetupCount;
}

ThreadSetupSystem::ThreadSetupSystem(bool singleThreadOnly)
{
   if (++_threadSetupCount == 1)
   {
      _mainThreadID = pthread_self();
      _tesselSingleThreadOnly = singleThreadOnly;
      // Set both ways: the lock was built under the flag left behind by an
      // earlier single-thread run, which must not leave it off now.
      _lock.SetEnabled(!singleThreadOnly);
      _globalTesselLock = &_lock;
   }
   else TASSERT(pthread_equal(pthread_self(), _mainThreadID) != 0, "All SetupSystem objects should be declared in the same thread");
}

ThreadSetupSystem::~ThreadSetupSystem()
{
   if (--_threadSetupCount == 0) _globalTesselLock = nullptr;
}

CompleteSetupSystem::CompleteSetupSystem(bool singleThreadOnly)
   : _threadSetup(singleThreadOnly)
   , _prevInstance(_currentCompleteSetupSystem)
   , _initialMemoryUsage(_prevInstance ? _prevInstance->_initialMemoryUsage : GetProcessMemoryUsage())
{
   _currentCompleteSetupSystem = this;
}

CompleteSetupSystem::~CompleteSetupSystem()
{
   // Last-added first; a callback that appends another makes that one run next.
   GenericCallbackRef lastCallback;
   while (!_cleanupCallbacks.IsEmpty())
   {
      lastCallback = _cleanupCallbacks.Tail();
      (void) _cleanupCallbacks.RemoveTail();
      if (lastCallback) (void) lastCallback->InvokeCallback(nullptr);
   }
   lastCallback.Reset();

   // After the callbacks, so that they could still use pooled objects.
   AbstractObjectRecycler::GlobalFlushAllCachedObjects();

   TASSERT(_currentCompleteSetupSystem == this, "CompleteSetupSystem objects should be destroyed in the opposite order of how they were declared");
   _currentCompleteSetupSystem = _prevInstance;
}

CompleteSetupSystem * CompleteSetupSystem::GetCurrentCompleteSetupSystem() {return _currentCompleteSetupSystem;}

// Appends the final "/" that every path from GetSystemPath() ends with.
static status_t FinishFolderPath(String & path)
{
   if (!path.EndsWith('/')) path += '/';
   return path.EndsWith('/') ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

static status_t GetHomeFolderPath(String & outPath)
{
   const char * home = getenv("HOME");
   if (home == nullptr) home = getenv("USERPROFILE");
   if (home == nullptr)
   {
      const struct passwd * pw = getpwuid(geteuid());
      if (pw) home = pw->pw_dir;
   }
   if (home == nullptr) return B_BAD_ARGUMENT;
   outPath = home;
   return FinishFolderPath(outPath);
}

status_t GetSystemPath(uint32 pathKind, String & outPath)
{
   switch (pathKind)
   {
      case PATH_KIND_WORKING_FOLDER:
      {
         char buf[2048];
         if (getcwd(buf, sizeof(buf)) == nullptr) return B_BAD_ARGUMENT;
         outPath = buf;
      }
      break;

      case PATH_KIND_EXECUTABLE_FOLDER:
      {
         char buf[PATH_MAX + 1];
         const ssize_t len = readlink("/proc/self/exe", buf, sizeof(buf));
         if ((len <= 0) || (len >= (ssize_t)sizeof(buf))) return B_BAD_ARGUMENT;  // a full buffer may mean a cut-off path
         buf[len] = '\0';
         char * lastSlash = strrchr(buf, '/');
         if (lastSlash) lastSlash[1] = '\0';
         outPath = buf;
      }
      break;

      case PATH_KIND_TEMP_FOLDER: outPath = "/tmp"; break;
      case PATH_KIND_HOME_FOLDER: return GetHomeFolderPath(outPath);

      case PATH_KIND_DESKTOP_FOLDER:
      case PATH_KIND_DOCUMENTS_FOLDER:
         if (GetHomeFolderPath(outPath).IsError()) return B_BAD_ARGUMENT;
         outPath += (pathKind == PATH_KIND_DESKTOP_FOLDER) ? "Desktop" : "Documents";
      break;

      case PATH_KIND_ROOT_FOLDER: outPath = "/"; break;

      default: return B_BAD_ARGUMENT;
   }
   return FinishFolderPath(outPath);
}

} // namespace tessel
