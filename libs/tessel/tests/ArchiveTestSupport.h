#ifndef TESSEL_TESTS_ARCHIVETESTSUPPORT_H
#define TESSEL_TESTS_ARCHIVETESTSUPPORT_H

// Support for the tests of the compression and archive code: small in-memory
// streams (one that can seek and one that cannot, with limits that make reads
// and writes fall short where a test wants them to), and the running of the
// standard tools (tar, unzip, python3) that check our output from outside.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>

#include "tessel/dataio/SeekableDataIO.h"

#if defined(__SANITIZE_ADDRESS__)
# define TESSEL_TEST_CAN_WATCH_ALLOCATIONS 1
#elif defined(__has_feature)
# if __has_feature(address_sanitizer)
#  define TESSEL_TEST_CAN_WATCH_ALLOCATIONS 1
# endif
#endif

#ifdef TESSEL_TEST_CAN_WATCH_ALLOCATIONS
#include <atomic>
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, size_t), void (*freeHook)(const volatile void *));
#endif

namespace tessel_test {

using tessel::int32;
using tessel::int64;
using tessel::status_t;
using tessel::uint32;

// A seekable stream over a std::string: writes overwrite and extend, reads
// stop at the end (-1 once nothing is left), seeks may go past the end (a
// later write fills the gap with zero bytes).
class MemorySeekableDataIO : public tessel::SeekableDataIO
{
public:
   explicit MemorySeekableDataIO(const std::string & initial = std::string()) : _data(initial), _pos(0) {/* empty */}

   virtual int32 Read(void * buffer, uint32 size)
   {
      if (_pos >= _data.size()) return -1;
      const size_t n = std::min<size_t>(size, _data.size() - _pos);
      memcpy(buffer, _data.data() + _pos, n);
      _pos += n;
      return static_cast<int32>(n);
   }

   virtual int32 Write(const void * buffer, uint32 size)
   {
      if (_data.size() < _pos + size) _data.resize(_pos + size, '\0');
      memcpy(&_data[_pos], buffer, size);
      _pos += size;
      return static_cast<int32>(size);
   }

   virtual status_t Seek(int64 offset, int origin)
   {
      int64 base;
      switch (origin)
      {
         case IO_SEEK_SET: base = 0; break;
         case IO_SEEK_CUR: base = static_cast<int64>(_pos); break;
         case IO_SEEK_END: base = static_cast<int64>(_data.size()); break;
         default:          return tessel::B_BAD_ARGUMENT;
      }
      if (base + offset < 0) return tessel::B_BAD_ARGUMENT;
      _pos = static_cast<size_t>(base + offset);
      return tessel::B_NO_ERROR;
   }

   virtual int64 GetPosition() const {return static_cast<int64>(_pos);}
   virtual void FlushOutput() {/* empty */}
   virtual void Shutdown() {/* empty */}

   std::string _data;
   size_t _pos;
};

// A stream that cannot seek: writes append to (_written) until (_writeLimit)
// bytes have been taken (then -1); reads hand out (_toRead) at most
// (_readChunk) bytes per call (then -1 at its end).
class MemoryStreamDataIO : public tessel::DataIO
{
public:
   explicit MemoryStreamDataIO(const std::string & toRead = std::string(), size_t readChunk = 0xFFFFFFFF)
      : _toRead(toRead), _readPos(0), _readChunk(readChunk), _writeLimit(std::string::npos) {/* empty */}

   virtual int32 Read(void * buffer, uint32 size)
   {
      if (_readPos >= _toRead.size()) return -1;
      const size_t n = std::min(std::min<size_t>(size, _readChunk), _toRead.size() - _readPos);
      memcpy(buffer, _toRead.data() + _readPos, n);
      _readPos += n;
      return static_cast<int32>(n);
   }

   virtual int32 Write(const void * buffer, uint32 size)
   {
      if (_written.size() >= _writeLimit) return -1;
      const size_t n = std::min<size_t>(size, _writeLimit - _written.size());
      _written.append(static_cast<const char *>(buffer), n);
      return static_cast<int32>(n);
   }

   virtual void FlushOutput() {/* empty */}
   virtual void Shutdown() {/* empty */}

   std::string _toRead;
   size_t _readPos;
   size_t _readChunk;
   std::string _written;
   size_t _writeLimit;
};

// Records the largest single allocation made while it watches, through the
// address sanitizer's allocation hooks; without the sanitizer it sees nothing
// and IsAvailable() is false. Checks that hostile input cannot make the code
// allocate what the input merely claims.
class AllocationWatcher
{
public:
   static bool IsAvailable()
   {
#ifdef TESSEL_TEST_CAN_WATCH_ALLOCATIONS
      return true;
#else
      return false;
#endif
   }

   // Forgets what was seen so far and starts watching.
   static void Start()
   {
#ifdef TESSEL_TEST_CAN_WATCH_ALLOCATIONS
      static const bool installed = (__sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0);
      (void) installed;
      GetLargest().store(0);
#endif
   }

   // The largest allocation since Start(), in bytes.
   static size_t GetLargestAllocation()
   {
#ifdef TESSEL_TEST_CAN_WATCH_ALLOCATIONS
      return GetLargest().load();
#else
      return 0;
#endif
   }

private:
#ifdef TESSEL_TEST_CAN_WATCH_ALLOCATIONS
   static std::atomic<size_t> & GetLargest() {static std::atomic<size_t> largest{0}; return largest;}

   static void OnMalloc(const volatile void *, size_t size)
   {
      size_t seen = GetLargest().load();
      while ((size > seen) && (!GetLargest().compare_exchange_weak(seen, size))) {/* retry */}
   }

   static void OnFree(const volatile void *) {/* empty */}
#endif
};

// True when (program) is found on the search path.
inline bool HaveProgram(const std::string & program)
{
   return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

// Runs (command) through the shell and returns its exit code (-1 when it
// could not be run or was killed).
inline int RunCommand(const std::string & command)
{
   const int status = std::system(command.c_str());
   return ((status != -1) && (WIFEXITED(status))) ? WEXITSTATUS(status) : -1;
}

// (text) quoted for the shell.
inline std::string ShellQuote(const std::string & text)
{
   std::string ret = "'";
   for (char c : text) ret += (c == '\'') ? std::string("'\\''") : std::string(1, c);
   return ret + "'";
}

} // namespace tessel_test

#endif
