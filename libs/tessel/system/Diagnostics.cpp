#include "tessel/system/Diagnostics.h"

#include <cstdlib>
#include <sys/time.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/system/TimeUtilityFunctions.h"

namespace tessel {

// Descriptions this long or longer are left out of a table dump's header.
static const size_t MAX_HEX_DUMP_DESCRIPTION_LENGTH = 200;

namespace {

// Where a hex dump goes. Text that begins a line is marked, because the log
// gives such text the standard preamble.
class HexDumpSink
{
public:
   virtual ~HexDumpSink() {/* empty */}
   virtual void Write(bool beginsLine, const char * text) = 0;
};

class FileHexDumpSink : public HexDumpSink
{
public:
   explicit FileHexDumpSink(FILE * optFile) : _file(optFile ? optFile : stdout) {/* empty */}
   virtual void Write(bool, const char * text) {fputs(text, _file);}

private:
   FILE * _file;
};

class StringHexDumpSink : public HexDumpSink
{
public:
   explicit StringHexDumpSink(String & s) : _string(s) {/* empty */}
   virtual void Write(bool, const char * text) {_string += text;}

private:
   String & _string;
};

class LogHexDumpSink : public HexDumpSink
{
public:
   explicit LogHexDumpSink(int logLevel) : _logLevel(logLevel) {/* empty */}

   virtual void Write(bool beginsLine, const char * text)
   {
      if (beginsLine) (void) _LogTime(__FILE__, "LogHexBytes", __LINE__, _logLevel, "%s", text);
                 else (void) Log(_logLevel, "%s", text);
   }

private:
   int _logLevel;
};

// Byte access for a contiguous range.
class PointerBytes
{
public:
   explicit PointerBytes(const void * bytes) : _bytes(static_cast<const uint8 *>(bytes)) {/* empty */}
   uint8 operator()(uint32 i) const {return _bytes[i];}

private:
   const uint8 * _bytes;
};

// Byte access for the items of a queue of bytes.
class QueueBytes
{
public:
   explicit QueueBytes(const Queue<uint8> & q) : _queue(q) {/* empty */}
   uint8 operator()(uint32 i) const {return _queue[i];}

private:
   const Queue<uint8> & _queue;
};

} // namespace

static const char _hexDigits[] = "0123456789abcdef";

// Writes the bytes as hex pairs separated by spaces, in pieces of a stack buffer.
template <typename ByteAt> static void WriteHexPairs(HexDumpSink & sink, const ByteAt & byteAt, uint32 firstByte, uint32 numBytes)
{
   char buf[3 * 64 + 1];
   uint32 len = 0;
   for (uint32 i = 0; i < numBytes; i++)
   {
      if (len + 3 >= sizeof(buf)) {buf[len] = '\0'; sink.Write(false, buf); len = 0;}
      if (i > 0) buf[len++] = ' ';
      const uint8 b = byteAt(firstByte + i);
      buf[len++] = _hexDigits[b >> 4];
      buf[len++] = _hexDigits[b & 0x0F];
   }
   buf[len] = '\0';
   if (len > 0) sink.Write(false, buf);
}

// The one dump routine behind every form. (isNull) stands for a null byte
// pointer; (forString) drops the line end that would follow the last piece.
template <typename ByteAt> static void WriteHexDump(HexDumpSink & sink, bool isNull, const ByteAt & byteAt, uint32 numBytes, const char * description, uint32 rowWidth, bool forString)
{
   if (rowWidth == 0)
   {
      if (description)
      {
         sink.Write(true, description);
         sink.Write(false, ": ");
      }
      sink.Write(false, "[");
      if (isNull) sink.Write(false, "NULL buffer");
             else WriteHexPairs(sink, byteAt, 0, numBytes);
      sink.Write(false, forString ? "]" : "]\n");
      return;
   }

   if ((description == nullptr) || (strlen(description) >= MAX_HEX_DUMP_DESCRIPTION_LENGTH)) description = "";
   char header[MAX_HEX_DUMP_DESCRIPTION_LENGTH + 64];
   snprintf(header, sizeof(header), "--- %s (%u bytes): ", description, numBytes);
   sink.Write(true, header);

   // Dashes bring the header to the width of a full row.
   const uint64 rowChars = ((uint64) rowWidth * 4) + 8;
   uint64 numDashes = rowChars - strlen(header);
   if (strlen(header) >= rowChars) numDashes = 0;
   char dashes[129];
   while (numDashes > 0)
   {
      const uint32 n = (numDashes < sizeof(dashes) - 1) ? (uint32) numDashes : (uint32) (sizeof(dashes) - 1);
      memset(dashes, '-', n);
      dashes[n] = '\0';
      sink.Write(false, dashes);
      numDashes -= n;
   }
   sink.Write(false, "\n");

   if (isNull)
   {
      sink.Write(true, forString ? "NULL buffer" : "NULL buffer\n");
      return;
   }
   if (numBytes == 0) return;

   // Offset (up to 10 digits), ": ", the characters, " [", the hex pairs, "]\n".
   const uint64 rowBufSize = rowChars + 16;
   char stackRow[1024];
   char * row = stackRow;
   if (rowBufSize > sizeof(stackRow))
   {
      row = static_cast<char *>((rowBufSize <= 0xFFFFFFFF) ? malloc((size_t) rowBufSize) : nullptr);
      if (row == nullptr)
      {
         SetFailedMemoryRequestSize((rowBufSize <= 0xFFFFFFFF) ? (uint32) rowBufSize : 0xFFFFFFFF);
         TWARN_OUT_OF_MEMORY;
         return;
      }
   }

   for (uint32 rowStart = 0; rowStart < numBytes; rowStart += rowWidth)
   {
      const uint32 rowBytes = ((numBytes - rowStart) < rowWidth) ? (numBytes - rowStart) : rowWidth;
      char * p = row + sprintf(row, "%04u: ", rowStart);
      for (uint32 i = 0; i < rowWidth; i++)
      {
         if (i < rowBytes)
         {
            const uint8 b = byteAt(rowStart + i);
            *p++ = ((b >= 0x20) && (b <= 0x7E)) ? (char) b : '.';
         }
         else *p++ = ' ';
      }
      *p++ = ' ';
      *p++ = '[';
      for (uint32 i = 0; i < rowBytes; i++)
      {
         if (i > 0) *p++ = ' ';
         const uint8 b = byteAt(rowStart + i);
         *p++ = _hexDigits[b >> 4];
         *p++ = _hexDigits[b & 0x0F];
      }
      *p++ = ']';
      *p++ = '\n';
      *p = '\0';
      sink.Write(true, row);
      if (rowStart > 0xFFFFFFFF - rowWidth) break;  // the next row would start past 4 GB
   }

   if (row != stackRow) free(row);
}

void PrintHexBytes(const void * bytes, uint32 numBytes, const char * description, uint32 rowWidth, FILE * outFile)
{
   FileHexDumpSink sink(outFile);
   WriteHexDump(sink, bytes == nullptr, PointerBytes(bytes), numBytes, description, rowWidth, false);
}

void PrintHexBytes(const ByteBuffer & bb, const char * description, uint32 rowWidth, FILE * outFile)
{
   PrintHexBytes(bb.GetBuffer(), bb.GetNumBytes(), description, rowWidth, outFile);
}

void PrintHexBytes(const ConstRef<ByteBuffer> & bb, const char * description, uint32 rowWidth, FILE * outFile)
{
   if (bb) PrintHexBytes(*bb, description, rowWidth, outFile);
      else PrintHexBytes(nullptr, 0, description, rowWidth, outFile);
}

void PrintHexBytes(const Queue<uint8> & bytes, const char * description, uint32 rowWidth, FILE * outFile)
{
   FileHexDumpSink sink(outFile);
   WriteHexDump(sink, false, QueueBytes(bytes), bytes.GetNumItems(), description, rowWidth, false);
}

void LogHexBytes(int logLevel, const void * bytes, uint32 numBytes, const char * description, uint32 rowWidth)
{
   // One lock around the whole dump keeps other threads' lines out of it.
   (void) LockLog();
   LogHexDumpSink sink(logLevel);
   WriteHexDump(sink, bytes == nullptr, PointerBytes(bytes), numBytes, description, rowWidth, false);
   (void) UnlockLog();
}

void LogHexBytes(int logLevel, const ByteBuffer & bb, const char * description, uint32 rowWidth)
{
   LogHexBytes(logLevel, bb.GetBuffer(), bb.GetNumBytes(), description, rowWidth);
}

void LogHexBytes(int logLevel, const ConstRef<ByteBuffer> & bb, const char * description, uint32 rowWidth)
{
   if (bb) LogHexBytes(logLevel, *bb, description, rowWidth);
      else LogHexBytes(logLevel, nullptr, 0, description, rowWidth);
}

void LogHexBytes(int logLevel, const Queue<uint8> & bytes, const char * description, uint32 rowWidth)
{
   (void) LockLog();
   LogHexDumpSink sink(logLevel);
   WriteHexDump(sink, false, QueueBytes(bytes), bytes.GetNumItems(), description, rowWidth, false);
   (void) UnlockLog();
}

String HexBytesToAnnotatedString(const void * bytes, uint32 numBytes, const char * description, uint32 rowWidth)
{
   String ret;
   StringHexDumpSink sink(ret);
   WriteHexDump(sink, bytes == nullptr, PointerBytes(bytes), numBytes, description, rowWidth, true);
   return ret;
}

String HexBytesToAnnotatedString(const ByteBuffer & bb, const char * description, uint32 rowWidth)
{
   return HexBytesToAnnotatedString(bb.GetBuffer(), bb.GetNumBytes(), description, rowWidth);
}

String HexBytesToAnnotatedString(const ConstRef<ByteBuffer> & bb, const char * description, uint32 rowWidth)
{
   return bb ? HexBytesToAnnotatedString(*bb, description, rowWidth) : HexBytesToAnnotatedString(nullptr, 0, description, rowWidth);
}

String HexBytesToAnnotatedString(const Queue<uint8> & bytes, const char * description, uint32 rowWidth)
{
   String ret;
   StringHexDumpSink sink(ret);
   WriteHexDump(sink, false, QueueBytes(bytes), bytes.GetNumItems(), description, rowWidth, true);
   return ret;
}

String HexBytesToString(const uint8 * bytes, uint32 numBytes)
{
   String ret;
   if ((bytes == nullptr) || (numBytes == 0)) return ret;
   StringHexDumpSink sink(ret);
   WriteHexPairs(sink, PointerBytes(bytes), 0, numBytes);
   return ret;
}

String HexBytesToString(const ByteBuffer & bb)
{
   return HexBytesToString(bb.GetBuffer(), bb.GetNumBytes());
}

String HexBytesToString(const ConstRef<ByteBuffer> & bb)
{
   return bb ? HexBytesToString(*bb) : String("(null)");
}

String HexBytesToString(const Queue<uint8> & bytes)
{
   String ret;
   StringHexDumpSink sink(ret);
   WriteHexPairs(sink, QueueBytes(bytes), 0, bytes.GetNumItems());
   return ret;
}

// Wall-clock microseconds: a debug timer measures what a person waiting sees.
static uint64 GetWallClockMicros()
{
   struct timeval tv;
   gettimeofday(&tv, nullptr);
   return ((uint64) tv.tv_sec * 1000000) + (uint64) tv.tv_usec;
}

DebugTimer :: DebugTimer(const String & title, uint64 reportThreshold, uint32 firstMode, int reportLevel)
   : _currentMode(firstMode + 1)  // so that the SetMode() below registers
   , _startTime(0)
   , _title(title)
   , _minReportTime(reportThreshold)
   , _reportLevel(reportLevel)
   , _reportEnabled(true)
{
   SetMode(firstMode);
   _startTime = GetWallClockMicros();
}

DebugTimer :: ~DebugTimer()
{
   if (_reportEnabled == false) return;

   uint64 * running = _modeToElapsed.Get(_currentMode);
   if (running) *running += (GetWallClockMicros() - _startTime);

   for (HashtableIterator<uint32, uint64> iter(_modeToElapsed); iter.HasData(); iter++)
   {
      const uint64 micros = iter.GetValue();
      if (micros < _minReportTime) continue;

      const bool inMicros = (micros < 1000);
      const char * fmt = inMicros ? "%s: mode %u: %llu microseconds elapsed\n" : "%s: mode %u: %llu milliseconds elapsed\n";
      const unsigned long long shown = inMicros ? micros : (micros / 1000);
      if (_reportLevel >= 0) (void) _LogTime(__FILE__, "~DebugTimer", __LINE__, _reportLevel, fmt, _title.Cstr(), iter.GetKey(), shown);
                        else printf(fmt, _title.Cstr(), iter.GetKey(), shown);
   }
}

void DebugTimer :: SetMode(uint32 newMode)
{
   if (newMode == _currentMode) return;

   const uint64 now = GetWallClockMicros();
   uint64 * elapsed = _modeToElapsed.Get(_currentMode);
   if (elapsed) *elapsed += (now - _startTime);
   _currentMode = newMode;
   (void) _modeToElapsed.GetOrPut(newMode, 0);  // a mode that cannot be entered is simply not reported
   _startTime = now;
}

status_t GetCountedObjectInfo(Hashtable<const char *, uint64> & results)
{
   Mutex * lock = GetGlobalTesselLock();
   if ((lock) && (lock->IsEnabled() == false)) lock = nullptr;
   if ((lock) && (lock->Lock().IsError())) return B_LOCK_FAILED;

   status_t ret;
   for (const ObjectCounterBase * c = ObjectCounterBase::GetGlobalCountersListHead(); c != nullptr; c = c->GetNextCounter())
   {
      const uint64 value = (((uint64) c->GetObjectSize()) << 32) | c->GetCount();
      if (results.Put(c->GetCounterTypeName(), value).IsError()) ret = B_OUT_OF_MEMORY;
   }

   if (lock) (void) lock->Unlock();
   return ret;
}

// Bytes in use by the objects of one counted class, from its report value.
static uint64 GetBytesInUse(uint64 value)
{
   return (value >> 32) * (value & 0xFFFFFFFF);
}

void PrintCountedObjectInfo()
{
   Hashtable<const char *, uint64> table;
   if (GetCountedObjectInfo(table).IsError())
   {
      printf("PrintCountedObjectInfo:  GetCountedObjectInfo() failed!\n");
      return;
   }

   table.SortByValue([](const uint64 & a, const uint64 & b) -> int
   {
      const uint64 ba = GetBytesInUse(a);
      const uint64 bb = GetBytesInUse(b);
      return (ba < bb) ? -1 : ((ba > bb) ? 1 : 0);
   });

   uint64 totalObjects = 0;
   uint64 totalBytes = 0;
   for (HashtableIterator<const char *, uint64> iter(table); iter.HasData(); iter++)
   {
      totalObjects += iter.GetValue() & 0xFFFFFFFF;
      totalBytes += GetBytesInUse(iter.GetValue());
   }

   printf("Counted Object Info report follows: (%u types counted, %llu total objects, %.02f total MB, average %llu bytes/object)\n",
          table.GetNumItems(), (unsigned long long) totalObjects, ((double) totalBytes) / (1024.0 * 1024.0),
          (unsigned long long) ((totalObjects > 0) ? (totalBytes / totalObjects) : 0));
   for (HashtableIterator<const char *, uint64> iter(table); iter.HasData(); iter++)
   {
      const uint64 v = iter.GetValue();
      printf("   %6u %s (%u bytes/object, %ikB used))\n", (unsigned) (v & 0xFFFFFFFF), iter.GetKey(), (unsigned) (v >> 32), (int) ((GetBytesInUse(v) + 512) / 1024));
   }
}

// Each build option is a name, or a name with "%1" where its value goes.
struct BuildFlag
{
   const char * pattern;
   uint64 value;
};

// The builds differ in their options; the simulator build is the one with
// TLS support.
static const BuildFlag _buildFlags[] = {
#ifdef TESSEL_ENABLE_SSL
   {"TESSEL_ENABLE_SSL", 0},
#endif
   {"TESSEL_MAX_ASYNC_CONNECT_DELAY_MICROSECONDS=%1", TIME_FOREVER},
   {"TESSEL_64_BIT_PLATFORM", 0},
#ifndef TESSEL_ENABLE_SSL
   {"TESSEL_ENABLE_MEMORY_PARANOIA=%1", 0},
#endif
   {"TESSEL_AVOID_ASSERTIONS", 0},
   {"TESSEL_ENABLE_ZLIB_ENCODING", 0},
#ifdef TESSEL_ENABLE_SSL
   {"TESSEL_USE_PTHREADS", 0},
   {"TESSEL_USE_CPLUSPLUS11_THREADS", 0},
#else
   {"TESSEL_AVOID_NEWNOTHROW", 0},
#endif
   {"TESSEL_HASHTABLE_DEFAULT_CAPACITY=%1", TESSEL_HASHTABLE_DEFAULT_CAPACITY},
   {"SMALL_QUEUE_SIZE=%1", SMALL_QUEUE_SIZE},
   {"SMALL_TESSEL_STRING_LENGTH=%1", SMALL_TESSEL_STRING_LENGTH},
   {"TESSEL_INCLUDE_SOURCE_LOCATION_IN_LOGTIME", 0},
   {"TESSEL_ENABLE_OBJECT_COUNTING", 0},
#ifdef TESSEL_AVOID_THREAD_SAFE_HASHTABLE_ITERATORS
   {"TESSEL_AVOID_THREAD_SAFE_HASHTABLE_ITERATORS", 0},
#endif
};

// Writes the text of one build option into buf.
static void FormatBuildFlag(const BuildFlag & flag, char * buf, size_t bufSize)
{
   const char * v = strstr(flag.pattern, "%1");
   if (v) snprintf(buf, bufSize, "%.*s%llu%s", (int) (v - flag.pattern), flag.pattern, (unsigned long long) flag.value, v + 2);
     else snprintf(buf, bufSize, "%s", flag.pattern);
}

Queue<String> GetBuildFlags()
{
   Queue<String> ret;
   for (const BuildFlag & flag : _buildFlags)
   {
      char buf[128];
      FormatBuildFlag(flag, buf, sizeof(buf));
      if (ret.AddTail(String(buf)) == nullptr) break;  // already logged; the caller gets what fitted
   }
   return ret;
}

void LogBuildFlags(int logLevel)
{
   if (GetMaxLogLevel() < logLevel) return;
   for (const BuildFlag & flag : _buildFlags)
   {
      char buf[128];
      FormatBuildFlag(flag, buf, sizeof(buf));
      (void) _LogTime(__FILE__, "LogBuildFlags", __LINE__, logLevel, "TESSEL code was compiled with preprocessor flag -D%s\n", buf);
   }
}

void PrintBuildFlags()
{
   for (const BuildFlag & flag : _buildFlags)
   {
      char buf[128];
      FormatBuildFlag(flag, buf, sizeof(buf));
      printf("TESSEL code was compiled with preprocessor flag -D%s\n", buf);
   }
}

} // namespace tessel
