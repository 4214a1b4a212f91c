#ifndef TESSEL_SYSLOG_LOGFILES_H
#define TESSEL_SYSLOG_LOGFILES_H

// The file output of the process-wide log, and the settings that steer it.
//
// Lines whose level passes the file level go to a log file that is opened
// when the first such line arrives, named from a pattern with time tokens
// ("%f.log" by default, giving names like 2024-07-23_14h05m09.log),
// rotated when it reaches a size limit, optionally gzip-compressed when
// closed, and deleted, oldest first, when more than a maximum number of
// files would be kept. Files left by earlier runs can be adopted (see
// SetOldLogFilesPattern()) so that the count limit covers them as well and
// the series simply continues after a restart. The settings are normally
// made once, from the standard daemon options.
//
// A new file never replaces an existing one: when the expanded name is
// taken (two files opened within the same second, or a fixed name used by
// an earlier run), a number is added before the name's extension
// ("2024-07-23_14h05m09_1.log").

#include "tessel/dataio/FileDataIO.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace tessel {

// The log's file output. The process has one, owned by the log state and
// driven by the log entry points under the log lock; more instances are only
// useful for tests or for writing a second series of files. Its own
// messages ("Created Log file [...]", deletions, compression errors) are
// logged through the process-wide log, so they land in the process's file.
class DefaultFileLogger : public LogCallback
{
public:
   DefaultFileLogger();

   // Closes the open file as CloseLogFile() does.
   virtual ~DefaultFileLogger();

   // Writes the record to the file (opening one first if needed) when its
   // level is within the file level, flushes it, and rotates the file once
   // it has reached the maximum size. A file is only ever rotated after a
   // line's text, never between its preamble and its text, so it can exceed
   // the limit by the last line written to it.
   virtual void Log(const LogCallbackArgs & args);

   // Flushes the open file.
   virtual void Flush();

   // The text written (followed by a line-end) at the top of each new file,
   // right after the logger's own messages about it; empty (nothing
   // written) by default. (args) is the record of the line that opens the
   // file; its argument list is not passed on.
   virtual String GetLogFileHeaderString(const LogCallbackArgs & args) const;

   // Opens a file unless one is open. Once an open has failed, file logging
   // stays off for good and this returns B_IO_ERROR. On a successful open it
   // deletes the oldest remembered files while there are at least the
   // maximum number of them, so a maximum of N keeps N files in all.
   status_t EnsureLogFileCreated(const LogCallbackArgs & args);

   // Closes the open file (nothing when none is open), compresses it when
   // compression is enabled and, when the number of files is limited,
   // remembers it as the newest old file. A failed compression keeps the
   // uncompressed file.
   void CloseLogFile();

   // Adopts the existing regular files matching (pattern) (a folder, then a
   // file-name wildcard pattern, e.g. "logs/run_*.log*") as old files,
   // oldest creation time first (equal times in the order the folder lists
   // them), after those already remembered. Returns how many were
   // adopted. Adopted files are never compressed.
   uint32 AddPreExistingLogFiles(const String & pattern);

   void SetFileLogLevel(int logLevel) {_fileLogLevel = logLevel;}
   int GetFileLogLevel() const {return _fileLogLevel;}

   // The file-name pattern of files opened from now on (empty: "%f.log").
   void SetFileLogName(const String & pattern) {_fileNamePattern = pattern;}
   const String & GetFileLogName() const {return _fileNamePattern;}

   // Bytes at which a file is rotated; 0xFFFFFFFF (the default) for no limit.
   void SetMaxLogFileSize(uint32 maxSizeBytes) {_maxFileSize = maxSizeBytes;}
   uint32 GetMaxLogFileSize() const {return _maxFileSize;}

   // Files kept in all, the open one included; 0xFFFFFFFF (the default) for
   // no limit. Only files closed while a limit is set, and adopted files,
   // are remembered and counted. 0 acts as 1.
   void SetMaxNumLogFiles(uint32 maxNumFiles) {_maxNumFiles = maxNumFiles;}
   uint32 GetMaxNumLogFiles() const {return _maxNumFiles;}

   // Whether closed files are gzip-compressed (to the name plus ".gz").
   void SetFileCompressionEnabled(bool enable) {_compressionEnabled = enable;}
   bool GetFileCompressionEnabled() const {return _compressionEnabled;}

   // The name of the open file; empty when none is open.
   const String & GetActiveLogFileName() const {return _activeFileName;}

   // The remembered old files, oldest first.
   const Queue<String> & GetOldLogFileNames() const {return _oldFileNames;}

private:
   // Opens a new file named (name), or, when that is taken, the first free
   // name with a number added; with compression on, a name whose ".gz"
   // exists counts as taken. Sets (retName) to the name opened.
   FILE * OpenNewLogFile(const String & name, String & retName) const;

   // Compresses the closed file (fileName) and, on success, changes
   // (fileName) to the compressed file's name.
   void CompressLogFile(String & fileName);

   void DeleteOldestLogFiles();

   int32 _fileLogLevel;
   String _fileNamePattern;
   uint32 _maxFileSize;
   uint32 _maxNumFiles;
   bool _compressionEnabled;
   String _activeFileName;
   FileDataIO _file;
   bool _openFailed;
   Queue<String> _oldFileNames;

   // Raised while a file is being opened or closed: our own messages logged
   // meanwhile reach Log() again and must not start another rotation.
   uint32 _rotationBlockDepth;
};

// The settings of the process's file output. Each setter takes the log lock
// (B_LOCK_FAILED when it cannot) and logs the change at the debug level; the
// getters read without the lock.

// Sets the name pattern of files opened from now on; an open file stays open.
status_t SetFileLogName(const String & pattern);
String GetFileLogName();

// Adopts the existing files matching (pattern) as old files (see
// DefaultFileLogger::AddPreExistingLogFiles()).
status_t SetOldLogFilesPattern(const String & pattern);

// The size limit in bytes; 0xFFFFFFFF for none. Applies from the next line.
status_t SetFileLogMaximumSize(uint32 maxSizeBytes);
uint32 GetFileLogMaximumSize();

// The number of files kept; 0xFFFFFFFF for no limit.
status_t SetMaxNumLogFiles(uint32 maxNumFiles);
uint32 GetMaxNumLogFiles();

// Whether closed files are gzip-compressed.
status_t SetFileLogCompressionEnabled(bool enable);
bool GetFileLogCompressionEnabled();

// Closes the open file now (compressing and remembering it as usual); the
// next line opens a new one. Does nothing when the lock cannot be taken.
void CloseCurrentLogFile();

// For the log's own units: the process's file output (null once the log
// has been torn down at exit), and whether a line's preamble is being
// written at the moment.
DefaultFileLogger * GetDefaultFileLogger();
int32 GetLogPreambleDepth();

} // namespace tessel

#endif
