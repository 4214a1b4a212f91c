#ifndef TESSEL_SYSLOG_LOGCALLBACK_H
#define TESSEL_SYSLOG_LOGCALLBACK_H

// Outputs of the process-wide log (SysLog.h) and their registry. The console
// and the log file are built in; other outputs (a window's log view, a network
// uploader) derive from LogCallback, or from LogLineCallback when they want
// whole lines, and register with PutLogCallback().

#include "tessel/syslog/SysLog.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/RefCount.h"

namespace tessel {

// One output of the log. Log() is called for every log call, under the log
// lock, whatever the line's level: each output filters for itself. An output
// may log from within Log() (the lock is recursive), but not block on a thread
// that is itself waiting to log.
class LogCallback : public RefCountable, private CountedObject<LogCallback>
{
public:
   LogCallback() {/* empty */}
   virtual ~LogCallback() {/* empty */}

   // Writes one log call's output. When args.GetArgList() is not null it
   // belongs to args.GetText() and may be consumed once.
   virtual void Log(const LogCallbackArgs & args) = 0;

   // Pushes out anything buffered. Called by LogFlush().
   virtual void Flush() = 0;
};

// The console output: formats each call straight onto standard output (or
// standard error) and flushes it, when the call's level is within its own.
class DefaultConsoleLogger : public LogCallback
{
public:
   DefaultConsoleLogger() : _consoleLogLevel(TESSEL_LOG_INFO), _logToStderr(false) {/* empty */}

   virtual void Log(const LogCallbackArgs & args);
   virtual void Flush();

   void SetConsoleLogLevel(int logLevel) {_consoleLogLevel = logLevel;}
   int GetConsoleLogLevel() const {return _consoleLogLevel;}

   void SetLogToStderr(bool toStderr) {_logToStderr = toStderr;}
   bool GetLogToStderr() const {return _logToStderr;}

private:
   FILE * GetStream() const {return _logToStderr ? stderr : stdout;}

   int32 _consoleLogLevel;
   bool _logToStderr;
};

// An output that wants whole lines. It assembles the text of successive log
// calls in a fixed 2048-byte buffer and hands each completed line to
// LogLine(), so a line begun by _LogTime() and continued by Log() arrives in
// one piece. A line longer than 2046 characters arrives in pieces of at most
// 2046 characters; the part of a single call's text that does not fit into
// the buffer is dropped. Nothing is allocated after construction.
class LogLineCallback : public LogCallback
{
public:
   LogLineCallback();
   virtual ~LogLineCallback() {/* empty */}

   virtual void Log(const LogCallbackArgs & args);

   // Hands any unfinished line to LogLine() and empties the buffer.
   virtual void Flush();

protected:
   // Receives one line without its line-end as args.GetText(); the text is
   // finished (args.GetArgList() is null) and valid only during the call. The
   // record's time, level and location are those of the call that completed
   // the line.
   virtual void LogLine(const LogCallbackArgs & args) = 0;

private:
   enum {LINE_BUFFER_SIZE = 2048};

   LogCallbackArgs _lastLog;
   char * _writeTo;
   char _buf[LINE_BUFFER_SIZE];
};

typedef Ref<LogCallback> LogCallbackRef;

// Registers an output; registering the same object twice keeps one entry.
// B_OUT_OF_MEMORY when the table cannot grow.
status_t PutLogCallback(const LogCallbackRef & cb);

// Unregisters an output; B_DATA_NOT_FOUND when it was not registered.
status_t RemoveLogCallback(const LogCallbackRef & cb);

// Unregisters every output, dropping the log's references to them.
status_t ClearLogCallbacks();

} // namespace tessel

#endif
