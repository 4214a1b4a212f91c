#include "tessel/syslog/SysLog.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <execinfo.h>
#include <unistd.h>

#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/LogFiles.h"
#include "tessel/system/Mutex.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/String.h"

namespace tessel {

static const char * const _logLevelNames[NUM_TESSEL_LOG_LEVELS] = {
   "None", "Critical Errors Only", "Errors Only", "Warnings and Errors Only", "Informational", "Debug", "Trace"
};

static const char * const _logLevelKeywords[NUM_TESSEL_LOG_LEVELS] = {
   "none", "critical", "errors", "warnings", "info", "debug", "trace"
};

// The key alphabet leaves out 0, 1 and 5, the vowels, L and Q, so that a key
// read aloud or copied from a screen is hard to get wrong.
static const char _locationKeyAlphabet[] = "2346789BCDFGHJKMNPRSTVWXYZ";
static_assert(sizeof(_locationKeyAlphabet) == 27, "the key alphabet must have 26 letters");

// Stack traces never look deeper than this.
static const uint32 MAX_STACK_TRACE_DEPTH = 256;

// Allocation failures print at most one stack trace in this many microseconds.
static const uint64 OUT_OF_MEMORY_TRACE_INTERVAL = 5000000;

// Raised while a preamble is being written, so that the file output knows not
// to rotate its file between a line's preamble and its text.
static int32 _preambleDepth = 0;

// Raised while an allocation failure is being reported. Above 1, an allocation
// failed inside that report, and logging goes quiet so the report cannot recurse.
static std::atomic<int32> _outOfMemoryDepth(0);

// Run time of the last out-of-memory stack trace.
static uint64 _lastOutOfMemoryTraceTime = 0;

// Everything the log owns, built before main() and torn down after it.
// Members are built in declaration order and destroyed in reverse.
class LogState
{
public:
   LogState() {/* empty */}
   ~LogState();

   Mutex _lock;
   Hashtable<LogCallbackRef, Void> _callbacks;
   DefaultConsoleLogger _consoleLogger;
   DefaultFileLogger _fileLogger;
};

// Code that logs from a static object's destructor may run after the log state
// has gone. It then writes straight to the console with the last settings.
static bool _logStateGone = false;
static int32 _finalConsoleLogLevel = TESSEL_LOG_INFO;
static bool _finalLogToStderr = false;

LogState :: ~LogState()
{
   _finalConsoleLogLevel = _consoleLogger.GetConsoleLogLevel();
   _finalLogToStderr = _consoleLogger.GetLogToStderr();
   _logStateGone = true;
}

static LogState * GetLogState()
{
   static LogState _logState;
   return _logStateGone ? nullptr : &_logState;
}

DefaultFileLogger * GetDefaultFileLogger()
{
   LogState * ls = GetLogState();
   return ls ? &ls->_fileLogger : nullptr;
}

int32 GetLogPreambleDepth()
{
   return _preambleDepth;
}

// Builds the log state during static initialisation, so that logging is ready
// before main() and is not first built by a second thread.
[[maybe_unused]] static const bool _logStateBuilt = (GetLogState() != nullptr);

// Hands the record to one output with a fresh copy of the argument list, so
// that each output may consume its own.
static void PassToOutput(LogCallback & output, LogCallbackArgs & args, va_list argList)
{
   va_list outputArgs;
   va_copy(outputArgs, argList);
   args.SetArgList(&outputArgs);
   output.Log(args);
   va_end(outputArgs);
   args.SetArgList(nullptr);
}

static status_t WriteAfterLogStateGone(int logLevel, const char * fmt, va_list argList)
{
   if (logLevel <= _finalConsoleLogLevel)
   {
      FILE * out = _finalLogToStderr ? stderr : stdout;
      vfprintf(out, fmt, argList);
      fflush(out);
   }
   return B_NO_ERROR;
}

// The body of _LogTime() (withPreamble true) and of Log() (false).
static status_t WriteToOutputs(bool withPreamble, const char * sourceFile, const char * sourceFunction, int sourceLine, int logLevel, const char * fmt, va_list argList)
{
   LogState * ls = GetLogState();
   if (ls == nullptr) return WriteAfterLogStateGone(logLevel, fmt, argList);

   const bool locked = ls->_lock.Lock().IsOK();
   if ((withPreamble == false) || (_outOfMemoryDepth.load() <= 1))
   {
      LogCallbackArgs args((int64) time(nullptr), logLevel, sourceFile, sourceFunction, sourceLine, fmt, nullptr);

      // The preamble holds only the level letter, digits and key letters, so
      // it is safe to pass on as a format together with the caller's arguments.
      char preamble[128];
      if (withPreamble)
      {
         _preambleDepth++;
         GetStandardLogLinePreamble(preamble, args);
         args.SetText(preamble);
         PassToOutput(ls->_fileLogger, args, argList);
         args.SetText(fmt);
         _preambleDepth--;
      }
      PassToOutput(ls->_fileLogger, args, argList);

      if (withPreamble)
      {
         _preambleDepth++;
         args.SetText(preamble);
         PassToOutput(ls->_consoleLogger, args, argList);
         args.SetText(fmt);
         _preambleDepth--;
      }
      PassToOutput(ls->_consoleLogger, args, argList);

      if (locked)
      {
         for (HashtableIterator<LogCallbackRef, Void> iter(ls->_callbacks); iter.HasData(); iter++)
         {
            // Our own reference keeps the callback alive should it unregister itself.
            const LogCallbackRef cb = iter.GetKey();
            if (cb) PassToOutput(*cb, args, argList);
         }
      }
   }
   if (locked) (void) ls->_lock.Unlock();
   return locked ? B_NO_ERROR : B_LOCK_FAILED;
}

status_t _LogTime(const char * sourceFile, const char * sourceFunction, int sourceLine, int logLevel, const char * fmt, ...)
{
   va_list argList;
   va_start(argList, fmt);
   const status_t ret = WriteToOutputs(true, sourceFile ? sourceFile : "", sourceFunction ? sourceFunction : "", sourceLine, logLevel, fmt, argList);
   va_end(argList);
   return ret;
}

status_t Log(int logLevel, const char * fmt, ...)
{
   va_list argList;
   va_start(argList, fmt);
   const status_t ret = WriteToOutputs(false, "", "", -1, logLevel, fmt, argList);
   va_end(argList);
   return ret;
}

status_t LockLog()
{
   LogState * ls = GetLogState();
   return ls ? ls->_lock.Lock() : B_NO_ERROR;
}

status_t UnlockLog()
{
   LogState * ls = GetLogState();
   return ls ? ls->_lock.Unlock() : B_NO_ERROR;
}

status_t LogFlush()
{
   LogState * ls = GetLogState();
   if (ls == nullptr) return B_NO_ERROR;
   TRETURN_ON_ERROR(ls->_lock.Lock());
   for (HashtableIterator<LogCallbackRef, Void> iter(ls->_callbacks); iter.HasData(); iter++)
   {
      const LogCallbackRef cb = iter.GetKey();
      if (cb) cb->Flush();
   }
   (void) ls->_lock.Unlock();
   return B_NO_ERROR;
}

const char * GetLogLevelName(int logLevel)
{
   return ((uint32) logLevel < NUM_TESSEL_LOG_LEVELS) ? _logLevelNames[logLevel] : "???";
}

const char * GetLogLevelKeyword(int logLevel)
{
   return ((uint32) logLevel < NUM_TESSEL_LOG_LEVELS) ? _logLevelKeywords[logLevel] : "???";
}

int ParseLogLevelKeyword(const char * keyword)
{
   if (keyword == nullptr) return -1;
   for (int i = 0; i < NUM_TESSEL_LOG_LEVELS; i++) if (strcmp(keyword, _logLevelKeywords[i]) == 0) return i;
   return -1;
}

int GetConsoleLogLevel()
{
   const LogState * ls = GetLogState();
   return ls ? ls->_consoleLogger.GetConsoleLogLevel() : _finalConsoleLogLevel;
}

status_t SetConsoleLogLevel(int logLevel)
{
   LogState * ls = GetLogState();
   if (ls == nullptr) return B_BAD_OBJECT;
   TRETURN_ON_ERROR(ls->_lock.Lock());
   ls->_consoleLogger.SetConsoleLogLevel(logLevel);
   LogTime(TESSEL_LOG_DEBUG, "Console logging level set to: %s\n", GetLogLevelName(logLevel));
   (void) ls->_lock.Unlock();
   return B_NO_ERROR;
}

status_t SetConsoleLogToStderr(bool toStderr)
{
   LogState * ls = GetLogState();
   if (ls == nullptr) return B_BAD_OBJECT;
   TRETURN_ON_ERROR(ls->_lock.Lock());
   ls->_consoleLogger.SetLogToStderr(toStderr);
   LogTime(TESSEL_LOG_DEBUG, "Console logging target set to: %s\n", toStderr ? "stderr" : "stdout");
   (void) ls->_lock.Unlock();
   return B_NO_ERROR;
}

int GetFileLogLevel()
{
   const LogState * ls = GetLogState();
   return ls ? ls->_fileLogger.GetFileLogLevel() : TESSEL_LOG_NONE;
}

status_t SetFileLogLevel(int logLevel)
{
   LogState * ls = GetLogState();
   if (ls == nullptr) return B_BAD_OBJECT;
   TRETURN_ON_ERROR(ls->_lock.Lock());
   ls->_fileLogger.SetFileLogLevel(logLevel);
   LogTime(TESSEL_LOG_DEBUG, "File logging level set to: %s\n", GetLogLevelName(logLevel));
   (void) ls->_lock.Unlock();
   return B_NO_ERROR;
}

int GetMaxLogLevel()
{
   const int c = GetConsoleLogLevel();
   const int f = GetFileLogLevel();
   return (c > f) ? c : f;
}

status_t PutLogCallback(const LogCallbackRef & cb)
{
   LogState * ls = GetLogState();
   if (ls == nullptr) return B_BAD_OBJECT;
   TRETURN_ON_ERROR(ls->_lock.Lock());
   const status_t ret = ls->_callbacks.Put(cb, Void());
   (void) ls->_lock.Unlock();
   return ret;
}

status_t RemoveLogCallback(const LogCallbackRef & cb)
{
   LogState * ls = GetLogState();
   if (ls == nullptr) return B_BAD_OBJECT;

   // Held until after the lock is released, so that a callback whose last
   // reference was the table's is destroyed while the table is consistent.
   LogCallbackRef keep(cb);
   TRETURN_ON_ERROR(ls->_lock.Lock());
   const status_t ret = ls->_callbacks.Remove(keep);
   (void) ls->_lock.Unlock();
   return ret;
}

status_t ClearLogCallbacks()
{
   LogState * ls = GetLogState();
   if (ls == nullptr) return B_BAD_OBJECT;
   TRETURN_ON_ERROR(ls->_lock.Lock());

   // One at a time, each dropped only after it has left the table: a
   // callback's destructor may log, and must find the table in order.
   while (ls->_callbacks.HasItems())
   {
      LogCallbackRef keep = *ls->_callbacks.GetFirstKey();
      if (ls->_callbacks.Remove(keep).IsError())
      {
         // A key just read from the table must be removable; should the table
         // ever disagree, never spin here with the whole log locked.
         ls->_callbacks.Clear();
         break;
      }
      keep.Reset();
   }
   (void) ls->_lock.Unlock();
   return B_NO_ERROR;
}

// Writes the four-letter text of `key` into `buf` (5 bytes).
static void SourceCodeLocationKeyToChars(uint32 key, char * buf)
{
   if (key == 0) buf[0] = '\0';
   else if (key >= TESSEL_NUM_SOURCE_LOCATION_KEYS) strcpy(buf, "????");
   else
   {
      buf[0] = _locationKeyAlphabet[(key / (26 * 26 * 26)) % 26];
      buf[1] = _locationKeyAlphabet[(key / (26 * 26)) % 26];
      buf[2] = _locationKeyAlphabet[(key / 26) % 26];
      buf[3] = _locationKeyAlphabet[key % 26];
      buf[4] = '\0';
   }
}

uint32 GenerateSourceCodeLocationKey(const char * fileName, uint32 lineNumber)
{
   if (fileName == nullptr) fileName = "";
   const char * lastSlash = strrchr(fileName, '/');
   if (lastSlash) fileName = lastSlash + 1;
   const uint32 sum = CalculateHashCode(fileName, (uint32) strlen(fileName), 0) + lineNumber;
   return (sum % (TESSEL_NUM_SOURCE_LOCATION_KEYS - 1)) + 1;
}

String SourceCodeLocationKeyToString(uint32 key)
{
   char buf[5];
   SourceCodeLocationKeyToChars(key, buf);
   return String(buf);
}

uint32 SourceCodeLocationKeyFromString(const String & s)
{
   const char * b = s.Cstr();
   const char * e = b + s.Length();
   while ((b < e) && (isspace((unsigned char) *b))) b++;
   while ((e > b) && (isspace((unsigned char) e[-1]))) e--;
   if (e - b != 4) return 0;

   uint32 key = 0;
   for (; b < e; b++)
   {
      char c = (char) toupper((unsigned char) *b);
      if (c == '5') c = 'S';  // the two are easily confused
      const char * p = (c != '\0') ? strchr(_locationKeyAlphabet, c) : nullptr;
      if (p == nullptr) return 0;
      key = (key * 26) + (uint32) (p - _locationKeyAlphabet);
   }
   return key;
}

void GetStandardLogLinePreamble(char * buf, const LogCallbackArgs & args)
{
   char keyBuf[5];
   SourceCodeLocationKeyToChars(GenerateSourceCodeLocationKey(args.GetSourceFile(), (uint32) args.GetSourceLineNumber()), keyBuf);

   const time_t when = (time_t) args.GetWhen();
   struct tm ltm;
   if (localtime_r(&when, &ltm) == nullptr)
   {
      // Shows as 00/00 00:00:00 rather than inventing a date.
      memset(&ltm, 0, sizeof(ltm));
      ltm.tm_mon = -1;
   }
   snprintf(buf, TESSEL_MIN_LOG_PREAMBLE_BUFFER_SIZE, "[%c %02i/%02i %02i:%02i:%02i] [%s] ", GetLogLevelName(args.GetLogLevel())[0], ltm.tm_mon + 1, ltm.tm_mday, ltm.tm_hour, ltm.tm_min, ltm.tm_sec, keyBuf);
}

void DefaultConsoleLogger :: Log(const LogCallbackArgs & args)
{
   if (args.GetLogLevel() > _consoleLogLevel) return;
   FILE * out = GetStream();
   if (args.GetArgList()) vfprintf(out, args.GetText(), *args.GetArgList());
                     else fputs(args.GetText(), out);
   fflush(out);
}

void DefaultConsoleLogger :: Flush()
{
   fflush(GetStream());
}

LogLineCallback :: LogLineCallback() : _writeTo(_buf)
{
   _buf[0] = '\0';
   _buf[sizeof(_buf) - 1] = '\0';
}

void LogLineCallback :: Log(const LogCallbackArgs & args)
{
   // The last byte of the buffer is never written, so there is always room
   // for a terminator after the kept text.
   const uint32 room = (uint32) ((&_buf[sizeof(_buf) - 1]) - _writeTo);
   int wanted;
   if (args.GetArgList()) wanted = vsnprintf(_writeTo, room, args.GetText(), *args.GetArgList());
                     else wanted = snprintf(_writeTo, room, "%s", args.GetText());
   if (wanted < 0) {*_writeTo = '\0'; wanted = 0;}
   const uint32 stored = ((uint32) wanted < room) ? (uint32) wanted : (room - 1);
   char * const appendedEnd = _writeTo + stored;

   LogCallbackArgs lineArgs(args);
   lineArgs.SetArgList(nullptr);

   bool passedLine = false;
   char * lineStart = _buf;
   for (char * p = _writeTo; p < appendedEnd; p++)
   {
      if (*p == '\n')
      {
         *p = '\0';
         lineArgs.SetText(lineStart);
         LogLine(lineArgs);
         lineStart = p + 1;
         passedLine = true;
      }
   }

   if ((uint32) wanted == stored)
   {
      if (passedLine)
      {
         const size_t restLen = (size_t) (appendedEnd - lineStart);
         memmove(_buf, lineStart, restLen);
         _writeTo = _buf + restLen;
         *_writeTo = '\0';
      }
      else _writeTo = appendedEnd;
   }
   else
   {
      // The buffer is full: hand on what we have as one line and start
      // afresh; the rest of this call's text is lost.
      if (lineStart < appendedEnd)
      {
         lineArgs.SetText(lineStart);
         LogLine(lineArgs);
      }
      _writeTo = _buf;
      _buf[0] = '\0';
   }

   _lastLog = args;
   _lastLog.SetArgList(nullptr);
}

void LogLineCallback :: Flush()
{
   if (_writeTo > _buf)
   {
      LogCallbackArgs lineArgs(_lastLog);
      lineArgs.SetText(_buf);
      LogLine(lineArgs);
      _writeTo = _buf;
      _buf[0] = '\0';
   }
}

// Collects up to min(maxDepth, MAX_STACK_TRACE_DEPTH) return addresses of the caller.
static int CaptureStackFrames(void ** frames, uint32 maxDepth)
{
   if (maxDepth > MAX_STACK_TRACE_DEPTH) maxDepth = MAX_STACK_TRACE_DEPTH;
   return (maxDepth > 0) ? backtrace(frames, (int) maxDepth) : 0;
}

status_t PrintStackTrace(FILE * optFile, uint32 maxDepth)
{
   FILE * out = optFile ? optFile : stdout;
   void * frames[MAX_STACK_TRACE_DEPTH] = {};
   const int numFrames = CaptureStackFrames(frames, maxDepth);
   fprintf(out, "--Stack trace follows (%i frames):\n", numFrames);
   fflush(out);

   // Written straight to the descriptor: this needs no memory, so it also
   // works when an allocation has just failed.
   backtrace_symbols_fd(frames, numFrames, fileno(out));
   fputs("--End Stack trace\n", out);
   fflush(out);
   return B_NO_ERROR;
}

status_t GetStackTrace(String & retStr, uint32 maxDepth)
{
   void * frames[MAX_STACK_TRACE_DEPTH] = {};
   const int numFrames = CaptureStackFrames(frames, maxDepth);
   char ** symbols = backtrace_symbols(frames, numFrames);
   if (symbols == nullptr) return B_OUT_OF_MEMORY;

   char header[64];
   snprintf(header, sizeof(header), "--Stack trace follows (%zd frames):", (ssize_t) numFrames);
   retStr += header;
   for (int i = 0; i < numFrames; i++)
   {
      retStr += "\n  ";
      retStr += symbols[i];
   }
   retStr += "\n--End Stack trace\n";
   free(symbols);
   return B_NO_ERROR;
}

status_t LogStackTrace(int logLevel, uint32 maxDepth)
{
   void * frames[MAX_STACK_TRACE_DEPTH] = {};
   const int numFrames = CaptureStackFrames(frames, maxDepth);
   char ** symbols = backtrace_symbols(frames, numFrames);
   if (symbols == nullptr) return B_OUT_OF_MEMORY;

   (void) _LogTime(__FILE__, "LogStackTrace", __LINE__, logLevel, "--Stack trace follows (%zd frames):\n", (ssize_t) numFrames);
   for (int i = 0; i < numFrames; i++) (void) _LogTime(__FILE__, "LogStackTrace", __LINE__, logLevel, "  %s\n", symbols[i]);
   (void) _LogTime(__FILE__, "LogStackTrace", __LINE__, logLevel, "--End Stack trace\n");
   free(symbols);
   return B_NO_ERROR;
}

void WarnOutOfMemory(const char * file, int line)
{
   const int32 depth = ++_outOfMemoryDepth;
   const uint32 failedSize = GetAndClearFailedMemoryRequestSize();
   (void) _LogTime(__FILE__, "WarnOutOfMemory", __LINE__, TESSEL_LOG_CRITICALERROR, "ERROR--MEMORY ALLOCATION FAILURE!  (%i bytes at %s:%i)\n", (int) failedSize, file, line);
   if (depth == 1)
   {
      // A failure often comes in a burst; one trace per interval is enough.
      const uint64 now = GetRunTime64();
      if (now - _lastOutOfMemoryTraceTime >= OUT_OF_MEMORY_TRACE_INTERVAL)
      {
         _lastOutOfMemoryTraceTime = now;
         (void) PrintStackTrace(stdout, 64);
      }
   }
   --_outOfMemoryDepth;
}

void AssertionFailed(const char * file, int line, const char * message)
{
   (void) _LogTime(file, "AssertionFailed", line, TESSEL_LOG_CRITICALERROR, "ASSERTION FAILED: (%s:%i) %s\n", file, line, message);
   (void) LogStackTrace(TESSEL_LOG_CRITICALERROR, 64);
   abort();
}

} // namespace tessel
