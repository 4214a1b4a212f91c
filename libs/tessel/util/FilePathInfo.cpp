#include "tessel/util/FilePathInfo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "tessel/util/String.h"

namespace tessel {

FilePathInfo :: FilePathInfo(bool exists, bool isRegularFile, bool isDirectory, bool isSymLink, uint64 sizeBytes, uint64 accessTime, uint64 creationTime, uint64 modificationTime)
   : _flags((exists ? FPI_FLAG_EXISTS : 0) | (isRegularFile ? FPI_FLAG_ISREGULARFILE : 0) | (isDirectory ? FPI_FLAG_ISDIRECTORY : 0) | (isSymLink ? FPI_FLAG_ISSYMLINK : 0))
   , _size(sizeBytes), _atime(accessTime), _ctime(creationTime), _mtime(modificationTime)
{
   // empty
}

void FilePathInfo :: Reset()
{
   _flags = 0;
   _size = _atime = _ctime = _mtime = 0;
}

static uint64 ToMicros(const struct statx_timestamp & t)
{
   return (t.tv_sec < 0) ? 0 : (((uint64) t.tv_sec) * 1000000) + (t.tv_nsec / 1000);
}

void FilePathInfo :: SetFilePath(const char * optPath)
{
   Reset();
   if (optPath == nullptr) return;

   // The root keeps its one slash.
   uint32 len = (uint32) strlen(optPath);
   while ((len > 1) && (optPath[len - 1] == '/')) len--;
   const String path(optPath, len);

   struct statx stx;
   if (statx(AT_FDCWD, path.Cstr(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return;

   _flags |= FPI_FLAG_EXISTS;
   if (S_ISDIR(stx.stx_mode)) _flags |= FPI_FLAG_ISDIRECTORY;
   else if (S_ISREG(stx.stx_mode)) _flags |= FPI_FLAG_ISREGULARFILE;
   _size  = stx.stx_size;
   _atime = ToMicros(stx.stx_atime);
   _mtime = ToMicros(stx.stx_mtime);
   if (stx.stx_mask & STATX_BTIME) _ctime = ToMicros(stx.stx_btime);
   else
   {
      const uint64 changed = ToMicros(stx.stx_ctime);
      _ctime = (changed < _mtime) ? changed : _mtime;
   }

   struct stat linkInfo;
   if ((lstat(path.Cstr(), &linkInfo) == 0) && (S_ISLNK(linkInfo.st_mode))) _flags |= FPI_FLAG_ISSYMLINK;
}

} // namespace tessel
