#ifndef TESSEL_SYSLOG_SYSLOG_H
#define TESSEL_SYSLOG_SYSLOG_H

// The process-wide log. Every call carries a level, the caller's source
// location and a printf-style format; it goes to the log file, the console and
// every registered log callback (see LogCallback.h), each of which decides by
// its own level what it keeps. This header stays light (it is included almost
// everywhere): the callback classes and their registry live in LogCallback.h.

#include <cstdarg>
#include <cstdio>

#include "tessel/util/TesselSupport.h"

namespace tessel {

class String;

// Log levels, lowest (most severe) first. A line reaches an output when its
// level is less than or equal to that output's level.
enum {
   TESSEL_LOG_NONE = 0,
   TESSEL_LOG_CRITICALERROR,
   TESSEL_LOG_ERROR,
   TESSEL_LOG_WARNING,
   TESSEL_LOG_INFO,
   TESSEL_LOG_DEBUG,
   TESSEL_LOG_TRACE,
   NUM_TESSEL_LOG_LEVELS
};

// Source-location keys run from 1 to TESSEL_NUM_SOURCE_LOCATION_KEYS - 1;
// 0 means "no key". Their text form is four letters of a 26-letter alphabet.
enum {TESSEL_NUM_SOURCE_LOCATION_KEYS = 26 * 26 * 26 * 26};

// Room a caller must give GetStandardLogLinePreamble().
enum {TESSEL_MIN_LOG_PREAMBLE_BUFFER_SIZE = 64};

// The description of one log call, handed by reference to every output. It
// owns nothing and is valid only during the call: an output that keeps a copy
// must not touch the argument list once the call has returned.
class LogCallbackArgs
{
public:
   LogCallbackArgs()
      : _when(0), _logLevel(TESSEL_LOG_INFO), _sourceFile(""), _sourceFunction(""), _sourceLine(0), _text(""), _argList(nullptr) {/* empty */}

   LogCallbackArgs(int64 when, int logLevel, const char * sourceFile, const char * sourceFunction, int sourceLine, const char * text, va_list * argList)
      : _when(when), _logLevel(logLevel), _sourceFile(sourceFile), _sourceFunction(sourceFunction), _sourceLine(sourceLine), _text(text), _argList(argList) {/* empty */}

   // Seconds since 1970, taken once per log call.
   int64 GetWhen() const {return _when;}
   int GetLogLevel() const {return _logLevel;}

   // The caller's source path and function; empty texts for calls without a location.
   const char * GetSourceFile() const {return _sourceFile;}
   const char * GetSourceFunction() const {return _sourceFunction;}

   // The caller's source line; -1 for calls without a location.
   int GetSourceLineNumber() const {return _sourceLine;}

   // The printf-style format of the line (or a finished text, see GetArgList()).
   const char * GetText() const {return _text;}

   // The arguments that belong to GetText(), or null when the text is already
   // formatted and must be used literally.
   va_list * GetArgList() const {return _argList;}

   void SetLogLevel(int logLevel) {_logLevel = logLevel;}
   void SetText(const char * text) {_text = text;}
   void SetArgList(va_list * argList) {_argList = argList;}

private:
   int64 _when;
   int32 _logLevel;
   const char * _sourceFile;
   const char * _sourceFunction;
   int32 _sourceLine;
   const char * _text;
   va_list * _argList;
};

// Writes one line with the standard preamble (level letter, date, time and
// source-location key) to the log file, the console and every registered
// callback. Returns B_LOCK_FAILED when the log lock could not be taken (the
// callbacks are then skipped); errors inside an output never come back here.
status_t _LogTime(const char * sourceFile, const char * sourceFunction, int sourceLine, int logLevel, const char * fmt, ...)
#if defined(__GNUC__)
   __attribute__((format(printf, 5, 6)))
#endif
   ;

// Writes the formatted text with no preamble and no location: used to continue
// a line that _LogTime() began.
status_t Log(int logLevel, const char * fmt, ...)
#if defined(__GNUC__)
   __attribute__((format(printf, 2, 3)))
#endif
   ;

// Calls Flush() on every registered callback. The console and the log file
// flush after every write and are not touched.
status_t LogFlush();

// Take and release the recursive log lock, to keep several lines together.
// Calls must be balanced.
status_t LockLog();
status_t UnlockLog();

// The level's descriptive name ("Informational"), or "???" outside 0..6.
const char * GetLogLevelName(int logLevel);

// The level's keyword ("info"), or "???" outside 0..6.
const char * GetLogLevelKeyword(int logLevel);

// The level whose keyword is exactly (case-sensitively) `keyword`, or -1.
int ParseLogLevelKeyword(const char * keyword);

// The console output's level (info at start-up) and its setter; the setter
// logs the change at the debug level.
int GetConsoleLogLevel();
status_t SetConsoleLogLevel(int logLevel);

// Sends console output to standard error (true) or standard output (false).
status_t SetConsoleLogToStderr(bool toStderr);

// The log file's level (none at start-up, so no file is written) and its setter.
int GetFileLogLevel();
status_t SetFileLogLevel(int logLevel);

// The larger of the console and file levels: callers that would spend effort
// building a log text compare their level with this first.
int GetMaxLogLevel();

// Writes the standard preamble "[L MM/DD hh:mm:ss] [KEY] " for the record into
// `buf`, which must hold at least TESSEL_MIN_LOG_PREAMBLE_BUFFER_SIZE bytes.
void GetStandardLogLinePreamble(char * buf, const LogCallbackArgs & args);

// The key (1 to TESSEL_NUM_SOURCE_LOCATION_KEYS - 1) of a source file name and
// line. Only the name after the last '/' counts, so the same file built from
// different folders gives the same keys.
uint32 GenerateSourceCodeLocationKey(const char * fileName, uint32 lineNumber);

// The four-letter text of a key: empty for 0, "????" for keys out of range.
String SourceCodeLocationKeyToString(uint32 key);

// The key of a four-letter text (case and surrounding blanks ignored, '5' read
// as 'S'), or 0 when the text is not a valid key.
uint32 SourceCodeLocationKeyFromString(const String & s);

// Prints the caller's stack (at most min(maxDepth, 256) frames) to `optFile`,
// standard output when null.
status_t PrintStackTrace(FILE * optFile = nullptr, uint32 maxDepth = 64);

// Appends the caller's stack as text to `retStr`. B_OUT_OF_MEMORY (and nothing
// appended) when the symbol texts cannot be obtained.
status_t GetStackTrace(String & retStr, uint32 maxDepth = 64);

// Logs the caller's stack at `logLevel`, one line per frame. B_OUT_OF_MEMORY
// when the symbol texts cannot be obtained.
status_t LogStackTrace(int logLevel, uint32 maxDepth = 64);

} // namespace tessel

#define LogTime(level, ...) tessel::_LogTime(__FILE__, __FUNCTION__, __LINE__, (level), __VA_ARGS__)

#endif
