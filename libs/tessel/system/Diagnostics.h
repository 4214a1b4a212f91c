#ifndef TESSEL_SYSTEM_DIAGNOSTICS_H
#define TESSEL_SYSTEM_DIAGNOSTICS_H

// Developer aids the whole system shares: hex dumps of byte ranges (printed,
// logged or returned as text), a stopwatch that reports the time spent per
// mode, the live-object report of the counted classes (ObjectCounter.h) and
// the list of build options the library was compiled with.

#include <cstdio>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace tessel {

// Hex dumps. With rowWidth 0 the dump is one line: "desc: [01 02 ff]". With a
// row width (callers use 16) it is a table: a header line
// "--- desc (N bytes): ----" as wide as a row, then rows of
// "OFFS: chars [hex bytes]" where unprintable characters show as '.'.
// A null byte pointer shows as "NULL buffer". A null description is left out.

// Prints the dump to outFile, standard output when null.
void PrintHexBytes(const void * bytes, uint32 numBytes, const char * description = nullptr, uint32 rowWidth = 16, FILE * outFile = nullptr);
void PrintHexBytes(const ByteBuffer & bb, const char * description = nullptr, uint32 rowWidth = 16, FILE * outFile = nullptr);
void PrintHexBytes(const ConstRef<ByteBuffer> & bb, const char * description = nullptr, uint32 rowWidth = 16, FILE * outFile = nullptr);
void PrintHexBytes(const Queue<uint8> & bytes, const char * description = nullptr, uint32 rowWidth = 16, FILE * outFile = nullptr);

// Writes the dump to the log at logLevel; lines begin with the standard log
// preamble (a one-line dump only when it has a description).
void LogHexBytes(int logLevel, const void * bytes, uint32 numBytes, const char * description = nullptr, uint32 rowWidth = 16);
void LogHexBytes(int logLevel, const ByteBuffer & bb, const char * description = nullptr, uint32 rowWidth = 16);
void LogHexBytes(int logLevel, const ConstRef<ByteBuffer> & bb, const char * description = nullptr, uint32 rowWidth = 16);
void LogHexBytes(int logLevel, const Queue<uint8> & bytes, const char * description = nullptr, uint32 rowWidth = 16);

// Returns the dump as text. The one-line form ends with "]" and no line end.
String HexBytesToAnnotatedString(const void * bytes, uint32 numBytes, const char * description = nullptr, uint32 rowWidth = 16);
String HexBytesToAnnotatedString(const ByteBuffer & bb, const char * description = nullptr, uint32 rowWidth = 16);
String HexBytesToAnnotatedString(const ConstRef<ByteBuffer> & bb, const char * description = nullptr, uint32 rowWidth = 16);
String HexBytesToAnnotatedString(const Queue<uint8> & bytes, const char * description = nullptr, uint32 rowWidth = 16);

// Returns the bytes as plain hex, "01 ab"; empty for no bytes, "(null)" for a
// null buffer handle.
String HexBytesToString(const uint8 * bytes, uint32 numBytes);
String HexBytesToString(const ByteBuffer & bb);
String HexBytesToString(const ConstRef<ByteBuffer> & bb);
String HexBytesToString(const Queue<uint8> & bytes);

// A stopwatch for finding where time goes. Code switches the timer between
// numbered modes as it passes from one stage to the next; when the timer ends
// it reports the wall-clock time spent in each mode that took at least the
// report threshold, in the order the modes were first entered:
//
//    DebugTimer t("Rebuild", 0, STAGE_PARSE, TESSEL_LOG_DEBUG);
//    ... parse ...
//    t.SetMode(STAGE_SORT);
//    ... sort ...
//
// The report goes to the log at reportLevel, or to standard output when
// reportLevel is negative. A timer belongs to one thread.
class DebugTimer
{
public:
   // Starts timing firstMode. Modes below reportThreshold microseconds are
   // left out of the report.
   DebugTimer(const String & title, uint64 reportThreshold, uint32 firstMode, int reportLevel);

   // Reports the time per mode (when the report is enabled).
   ~DebugTimer();

   DebugTimer(const DebugTimer &) = delete;
   DebugTimer & operator=(const DebugTimer &) = delete;

   // Adds the time since the last switch to the current mode and starts
   // timing newMode. Switching to the current mode does nothing.
   void SetMode(uint32 newMode);

   // Turns the report at destruction on (the default) or off.
   void SetReportEnabled(bool enabled) {_reportEnabled = enabled;}

private:
   uint32 _currentMode;
   uint64 _startTime;
   Hashtable<uint32, uint64> _modeToElapsed;
   String _title;
   uint64 _minReportTime;
   int32 _reportLevel;
   bool _reportEnabled;
};

// Fills (results) with one entry per counted class: its type name, and as
// value (object size << 32) + live count. Entries already in (results) stay
// unless replaced. Returns B_LOCK_FAILED when the library lock could not be
// taken, B_OUT_OF_MEMORY when an entry could not be added (the others still are).
status_t GetCountedObjectInfo(Hashtable<const char *, uint64> & results);

// Prints the counted-object report to standard output: a summary line, then
// one line per counted class, smallest memory use first.
void PrintCountedObjectInfo();

// The build options of the library, one text per option ("NAME" or
// "NAME=value"), in a fixed order.
Queue<String> GetBuildFlags();

// Logs "TESSEL code was compiled with preprocessor flag -D<flag>" once per
// build option at logLevel, when any log output takes that level.
void LogBuildFlags(int logLevel);

// Prints the same lines as LogBuildFlags() to standard output.
void PrintBuildFlags();

} // namespace tessel

#endif
