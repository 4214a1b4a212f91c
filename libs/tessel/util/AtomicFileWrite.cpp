#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "tessel/util/AtomicFileWrite.h"
#include "tessel/util/String.h"

namespace tessel {

namespace {

// Writes every byte, resuming after interruptions and partial writes.
status_t WriteAll(int fd, const uint8 * bytes, uint32 numBytes)
{
   while(numBytes > 0)
   {
      const ssize_t n = write(fd, bytes, numBytes);
      if (n < 0)
      {
         if (errno == EINTR) continue;
         return B_ERRNO;
      }
      if (n == 0) return B_IO_ERROR;
      bytes    += n;
      numBytes -= (uint32) n;
   }
   return B_NO_ERROR;
}

// Flushes the folder holding (path), so that the rename itself is on the disk.
void SyncParentFolder(const String & folder)
{
   const int dfd = open(folder.IsEmpty() ? "." : folder.Cstr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
   if (dfd < 0) return;
   (void) fsync(dfd);
   (void) close(dfd);
}

} // anonymous namespace

status_t WriteFileAtomically(const char * path, const void * bytes, uint32 numBytes)
{
   if ((path == nullptr)||(path[0] == '\0')||((bytes == nullptr)&&(numBytes > 0))) return B_BAD_ARGUMENT;

   const String target(path);
   const int32 lastSlash = target.LastIndexOf('/');
   const String folder   = (lastSlash >= 0) ? target.Substring(0, (uint32) lastSlash + 1) : String();
   const String fileName = (lastSlash >= 0) ? target.Substring((uint32) lastSlash + 1) : target;
   if (fileName.IsEmpty()) return B_BAD_ARGUMENT;

   // A name no other writer (another thread or process) picks at the same moment.
   static std::atomic<uint32> _counter(0);
   const String tempPath = folder + String(".%1.tmp-%2-%3").Arg(fileName).Arg((int) getpid()).Arg((uint32) ++_counter);

   struct stat oldInfo;
   const bool hadFile = (stat(path, &oldInfo) == 0)&&(S_ISREG(oldInfo.st_mode));

   const int fd = open(tempPath.Cstr(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
   if (fd < 0) return B_ERRNO;

   status_t ret = WriteAll(fd, static_cast<const uint8 *>(bytes), numBytes);
   if ((ret.IsOK())&&(hadFile)&&(fchmod(fd, oldInfo.st_mode & 07777) != 0)) ret = B_ERRNO;
   if ((ret.IsOK())&&(fsync(fd) != 0)) ret = B_ERRNO;
   if ((close(fd) != 0)&&(ret.IsOK())) ret = B_ERRNO;
   if ((ret.IsOK())&&(rename(tempPath.Cstr(), path) != 0)) ret = B_ERRNO;

   if (ret.IsError())
   {
      const int savedErrno = errno;
      (void) unlink(tempPath.Cstr());
      errno = savedErrno;
      return ret;
   }

   SyncParentFolder(folder);
   return B_NO_ERROR;
}

} // namespace tessel
