#include "tessel/syslog/LogFiles.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/util/Directory.h"
#include "tessel/util/FilePathInfo.h"

namespace tessel {

static const uint32 NO_LIMIT = 0xFFFFFFFF;

// Compression copies through one buffer of this size.
static const uint32 COMPRESSION_CHUNK_SIZE = 131072;

// Numbered names tried when a file's name is taken, before giving up.
static const uint32 MAX_NUMBERED_NAMES = 1000;

DefaultFileLogger :: DefaultFileLogger()
   : _fileLogLevel(TESSEL_LOG_NONE)
   , _maxFileSize(NO_LIMIT)
   , _maxNumFiles(NO_LIMIT)
   , _compressionEnabled(false)
   , _openFailed(false)
   , _rotationBlockDepth(0)
{
   // empty
}

DefaultFileLogger :: ~DefaultFileLogger()
{
   CloseLogFile();
}

void DefaultFileLogger :: Log(const LogCallbackArgs & args)
{
   if (args.GetLogLevel() > _fileLogLevel) return;
   if (EnsureLogFileCreated(args).IsError()) return;

   FILE * f = _file.GetFile();
   if (args.GetArgList()) vfprintf(f, args.GetText(), *args.GetArgList());
                     else fputs(args.GetText(), f);
   fflush(f);

   if ((_maxFileSize != NO_LIMIT) && (GetLogPreambleDepth() == 0) && (_rotationBlockDepth == 0))
   {
      const int64 pos = _file.GetPosition();
      if ((pos < 0) || (pos >= (int64) _maxFileSize))
      {
         // The next file is named from the time of the line that filled this one.
         const uint32 savedMaxSize = _maxFileSize;
         _maxFileSize = NO_LIMIT;
         CloseLogFile();
         _maxFileSize = savedMaxSize;
         (void) EnsureLogFileCreated(args);
      }
   }
}

void DefaultFileLogger :: Flush()
{
   _file.FlushOutput();
}

String DefaultFileLogger :: GetLogFileHeaderString(const LogCallbackArgs & /*args*/) const
{
   return String();
}

FILE * DefaultFileLogger :: OpenNewLogFile(const String & name, String & retName) const
{
   // A number goes before the extension of the name's last component.
   const int32 lastSlash = name.LastIndexOf('/');
   const int32 lastDot   = name.LastIndexOf('.');
   const uint32 insertAt = (lastDot > lastSlash + 1) ? (uint32) lastDot : name.Length();

   for (uint32 i = 0; i < MAX_NUMBERED_NAMES; i++)
   {
      if (i == 0) retName = name;
      else
      {
         char suffix[16];
         snprintf(suffix, sizeof(suffix), "_%u", (unsigned) i);
         retName = name.Substring(0, insertAt) + suffix + name.Substring(insertAt);
      }

      // With compression on, a taken compressed name (a link that leads
      // nowhere included) counts as taken too: compressing this file later
      // would need it.
      struct stat st;
      if ((_compressionEnabled) && (lstat((retName + ".gz").Cstr(), &st) == 0)) continue;

      // Exclusive creation: an existing file of that name is never truncated.
      FILE * f = fopen(retName.Cstr(), "wx");
      if ((f != nullptr) || (errno != EEXIST)) return f;
   }
   errno = EEXIST;
   return nullptr;
}

void DefaultFileLogger :: DeleteOldestLogFiles()
{
   while ((_oldFileNames.HasItems()) && (_oldFileNames.GetNumItems() >= _maxNumFiles))
   {
      const String & oldest = _oldFileNames.Head();
      if (unlink(oldest.Cstr()) == 0) LogTime(TESSEL_LOG_DEBUG, "Deleted old Log file [%s]\n", oldest.Cstr());
      else if (errno != ENOENT) LogTime(TESSEL_LOG_ERROR, "Error [%s] deleting old Log file [%s]\n", strerror(errno), oldest.Cstr());
      (void) _oldFileNames.RemoveHead();
   }
}

status_t DefaultFileLogger :: EnsureLogFileCreated(const LogCallbackArgs & args)
{
   if (_file.GetFile()) return B_NO_ERROR;
   if (_openFailed) return B_IO_ERROR;

   const String pattern = _fileNamePattern.HasChars() ? _fileNamePattern : String("%f.log");
   HumanReadableTimeValues when;
   const int64 seconds = args.GetWhen();
   if ((seconds < 0) || (GetHumanReadableTimeValues(((uint64) seconds) * 1000000, when, TIME_TYPE_UTC).IsError())) when = HumanReadableTimeValues();
   const String expandedName = when.ExpandTokens(pattern);

   String openedName;
   errno = 0;
   FILE * f = OpenNewLogFile(expandedName, openedName);
   if (f)
   {
      _file.SetFile(f);
      _activeFileName = openedName;

      _rotationBlockDepth++;
      LogTime(TESSEL_LOG_DEBUG, "Created Log file [%s]\n", _activeFileName.Cstr());
      DeleteOldestLogFiles();

      LogCallbackArgs headerArgs(args);
      headerArgs.SetArgList(nullptr);
      const String header = GetLogFileHeaderString(headerArgs);
      if ((header.HasChars()) && (_file.GetFile()))
      {
         fprintf(_file.GetFile(), "%s\n", header.Cstr());
         fflush(_file.GetFile());
      }
      _rotationBlockDepth--;
   }
   else
   {
      const char * error = (errno != 0) ? strerror(errno) : "OK";
      _activeFileName.Clear();
      _openFailed = true;

      // This line reaches us again and stops at the open-failed test above.
      LogTime(TESSEL_LOG_ERROR, "Failed to open Log file [%s], logging to file is now disabled. [%s]\n", expandedName.Cstr(), error);
   }
   return _file.GetFile() ? B_NO_ERROR : B_IO_ERROR;
}

void DefaultFileLogger :: CompressLogFile(String & fileName)
{
   FILE * in = fopen(fileName.Cstr(), "rb");
   if (in == nullptr)
   {
      LogTime(TESSEL_LOG_ERROR, "Could not reopen Log file [%s] to compress it! [%s]\n", fileName.Cstr(), strerror(errno));
      return;
   }

   // The compressed file must be new: whatever is at that name already (a
   // file, or a link leading elsewhere) is neither overwritten nor followed.
   const String gzName = fileName + ".gz";
   const int gzFD = open(gzName.Cstr(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
   gzFile gz = (gzFD >= 0) ? gzdopen(gzFD, "wb9") : nullptr;
   if (gz == nullptr)
   {
      const int error = (gzFD >= 0) ? ENOMEM : errno;
      if (gzFD >= 0)
      {
         (void) close(gzFD);
         (void) unlink(gzName.Cstr());
      }
      LogTime(TESSEL_LOG_ERROR, "Could not open compressed Log file [%s]! [%s]\n", gzName.Cstr(), strerror(error));
      (void) fclose(in);
      return;
   }

   bool reachedEnd = false;
   uint8 * buf = static_cast<uint8 *>(malloc(COMPRESSION_CHUNK_SIZE));
   if (buf)
   {
      while (true)
      {
         const size_t numRead = fread(buf, 1, COMPRESSION_CHUNK_SIZE, in);
         if ((numRead > 0) && (gzwrite(gz, buf, (unsigned) numRead) != (int) numRead)) break;
         if (numRead < COMPRESSION_CHUNK_SIZE)
         {
            reachedEnd = (ferror(in) == 0);
            break;
         }
      }
      free(buf);
   }
   else
   {
      SetFailedMemoryRequestSize(COMPRESSION_CHUNK_SIZE);
      TWARN_OUT_OF_MEMORY;
   }

   // Closing writes the last compressed block and the trailer: if that
   // fails, the compressed file is incomplete and the original must stay.
   if (gzclose(gz) != Z_OK) reachedEnd = false;
   (void) fclose(in);

   if (reachedEnd)
   {
      if (unlink(fileName.Cstr()) != 0) LogTime(TESSEL_LOG_ERROR, "Error deleting log file [%s] after compressing it to [%s] [%s]!\n", fileName.Cstr(), gzName.Cstr(), strerror(errno));
      fileName = gzName;
   }
   else if (unlink(gzName.Cstr()) != 0) LogTime(TESSEL_LOG_ERROR, "Error deleting gzip'd log file [%s] after compression failed! [%s]\n", gzName.Cstr(), strerror(errno));
}

void DefaultFileLogger :: CloseLogFile()
{
   if (_file.GetFile() == nullptr) return;

   _rotationBlockDepth++;

   // Logged while the file is still open, so it can be the file's last line.
   LogTime(TESSEL_LOG_DEBUG, "Closing Log file [%s]\n", _activeFileName.Cstr());

   String fileName = _activeFileName;
   _activeFileName.Clear();
   _file.Shutdown();

   if (_compressionEnabled) CompressLogFile(fileName);
   if ((_maxNumFiles != NO_LIMIT) && (_oldFileNames.Contains(fileName) == false) && (_oldFileNames.AddTail(fileName) == nullptr)) TWARN_OUT_OF_MEMORY;

   _rotationBlockDepth--;
}

uint32 DefaultFileLogger :: AddPreExistingLogFiles(const String & pattern)
{
   String folder, filePattern;
   const int32 lastSlash = pattern.LastIndexOf('/');
   if (lastSlash >= 0)
   {
      folder      = pattern.Substring(0, (uint32) lastSlash);
      filePattern = pattern.Substring((uint32) lastSlash + 1);
   }
   else
   {
      folder      = ".";
      filePattern = pattern;
   }
   if (filePattern.IsEmpty()) return 0;

   StringMatcher matcher;
   if (matcher.SetPattern(filePattern, true).IsError()) return 0;

   struct FoundFile
   {
      String _path;
      uint64 _creationTime;
   };
   Queue<FoundFile> found;

   // A pattern like "/run_*.log" names files in the root folder.
   Directory dir(folder.HasChars() ? folder.Cstr() : "/");
   for (; dir.GetCurrentFileName() != nullptr; dir++)
   {
      const char * name = dir.GetCurrentFileName();
      if (matcher.Match(name) == false) continue;

      FoundFile ff;
      ff._path = folder + "/" + name;
      const FilePathInfo info(ff._path.Cstr());
      if ((info.Exists() == false) || (info.IsRegularFile() == false)) continue;
      ff._creationTime = info.GetCreationTime();
      if (found.AddTail(ff) == nullptr) {TWARN_OUT_OF_MEMORY; break;}
   }

   // Oldest first; the sort is stable, so equal times keep the listing order.
   found.Sort([](const FoundFile & a, const FoundFile & b) {
      return (a._creationTime < b._creationTime) ? -1 : ((a._creationTime > b._creationTime) ? 1 : 0);
   });

   uint32 numAdded = 0;
   for (uint32 i = 0; i < found.GetNumItems(); i++)
   {
      if (_oldFileNames.AddTail(found[i]._path) == nullptr) {TWARN_OUT_OF_MEMORY; break;}
      numAdded++;
   }
   return numAdded;
}

// Runs (func) on the process's file output under the log lock. (Lines logged
// from inside (func) name their setter explicitly: within a lambda the
// compiler's function name would be "operator()".)
template <typename Func> static status_t WithFileLogger(Func func)
{
   DefaultFileLogger * logger = GetDefaultFileLogger();
   if (logger == nullptr) return B_BAD_OBJECT;
   TRETURN_ON_ERROR(LockLog());
   func(*logger);
   (void) UnlockLog();
   return B_NO_ERROR;
}

status_t SetFileLogName(const String & pattern)
{
   return WithFileLogger([&](DefaultFileLogger & logger) {
      logger.SetFileLogName(pattern);
      _LogTime(__FILE__, "SetFileLogName", __LINE__, TESSEL_LOG_DEBUG, "File log name set to: %s\n", pattern.Cstr());
   });
}

String GetFileLogName()
{
   const DefaultFileLogger * logger = GetDefaultFileLogger();
   return logger ? logger->GetFileLogName() : String();
}

status_t SetOldLogFilesPattern(const String & pattern)
{
   return WithFileLogger([&](DefaultFileLogger & logger) {
      const uint32 numAdopted = logger.AddPreExistingLogFiles(pattern);
      _LogTime(__FILE__, "SetOldLogFilesPattern", __LINE__, TESSEL_LOG_DEBUG, "Old Log Files pattern set to: [%s] (%u files matched)\n", pattern.Cstr(), (unsigned) numAdopted);
   });
}

status_t SetFileLogMaximumSize(uint32 maxSizeBytes)
{
   return WithFileLogger([&](DefaultFileLogger & logger) {
      logger.SetMaxLogFileSize(maxSizeBytes);
      if (maxSizeBytes == NO_LIMIT) _LogTime(__FILE__, "SetFileLogMaximumSize", __LINE__, TESSEL_LOG_DEBUG, "File log maximum size set to: (unlimited).\n");
                               else _LogTime(__FILE__, "SetFileLogMaximumSize", __LINE__, TESSEL_LOG_DEBUG, "File log maximum size set to: %u bytes.\n", (unsigned) maxSizeBytes);
   });
}

uint32 GetFileLogMaximumSize()
{
   const DefaultFileLogger * logger = GetDefaultFileLogger();
   return logger ? logger->GetMaxLogFileSize() : NO_LIMIT;
}

status_t SetMaxNumLogFiles(uint32 maxNumFiles)
{
   return WithFileLogger([&](DefaultFileLogger & logger) {
      logger.SetMaxNumLogFiles(maxNumFiles);
      if (maxNumFiles == NO_LIMIT) _LogTime(__FILE__, "SetMaxNumLogFiles", __LINE__, TESSEL_LOG_DEBUG, "Maximum number of log files set to: (unlimited).\n");
                              else _LogTime(__FILE__, "SetMaxNumLogFiles", __LINE__, TESSEL_LOG_DEBUG, "Maximum number of log files to: %u\n", (unsigned) maxNumFiles);
   });
}

uint32 GetMaxNumLogFiles()
{
   const DefaultFileLogger * logger = GetDefaultFileLogger();
   return logger ? logger->GetMaxNumLogFiles() : NO_LIMIT;
}

status_t SetFileLogCompressionEnabled(bool enable)
{
   return WithFileLogger([&](DefaultFileLogger & logger) {
      logger.SetFileCompressionEnabled(enable);
      _LogTime(__FILE__, "SetFileLogCompressionEnabled", __LINE__, TESSEL_LOG_DEBUG, "File log compression %s.\n", enable ? "enabled" : "disabled");
   });
}

bool GetFileLogCompressionEnabled()
{
   const DefaultFileLogger * logger = GetDefaultFileLogger();
   return logger ? logger->GetFileCompressionEnabled() : false;
}

void CloseCurrentLogFile()
{
   (void) WithFileLogger([](DefaultFileLogger & logger) {logger.CloseLogFile();});
}

} // namespace tessel
