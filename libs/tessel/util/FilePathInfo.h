#ifndef TESSEL_UTIL_FILEPATHINFO_H
#define TESSEL_UTIL_FILEPATHINFO_H

// A snapshot of what the file system says about one path: whether it exists,
// its kind, its size and its times (microseconds since 1970). The snapshot
// is taken once, by the constructor or SetFilePath(), and never refreshed.

#include "tessel/util/TesselSupport.h"

namespace tessel {

class FilePathInfo
{
public:
   // A snapshot of nothing: every field 0, so the path "does not exist".
   FilePathInfo() {Reset();}

   // Takes a snapshot of (optPath), as SetFilePath() does.
   explicit FilePathInfo(const char * optPath) {SetFilePath(optPath);}

   // A snapshot with the given values.
   FilePathInfo(bool exists, bool isRegularFile, bool isDirectory, bool isSymLink, uint64 sizeBytes, uint64 accessTime, uint64 creationTime, uint64 modificationTime);

   // Takes a snapshot of (optPath), following symbolic links; the link flag
   // says whether the path itself is one. Trailing '/' characters are
   // ignored, so "dir/" describes the folder "dir". A null path, or one the
   // file system does not know, gives the empty snapshot. The creation time
   // is the file's birth time; where the file system records none, the older
   // of its status-change and modification times stands in.
   void SetFilePath(const char * optPath);

   // Clears every field.
   void Reset();

   bool Exists() const {return (_flags & FPI_FLAG_EXISTS) != 0;}
   bool IsRegularFile() const {return (_flags & FPI_FLAG_ISREGULARFILE) != 0;}
   bool IsDirectory() const {return (_flags & FPI_FLAG_ISDIRECTORY) != 0;}
   bool IsSymLink() const {return (_flags & FPI_FLAG_ISSYMLINK) != 0;}

   uint32 GetFlags() const {return _flags;}
   uint64 GetFileSize() const {return _size;}
   uint64 GetAccessTime() const {return _atime;}
   uint64 GetCreationTime() const {return _ctime;}
   uint64 GetModificationTime() const {return _mtime;}

   enum {
      FPI_FLAG_EXISTS        = (1 << 0),
      FPI_FLAG_ISREGULARFILE = (1 << 1),
      FPI_FLAG_ISDIRECTORY   = (1 << 2),
      FPI_FLAG_ISSYMLINK     = (1 << 3)
   };

private:
   uint32 _flags;
   uint64 _size;
   uint64 _atime;
   uint64 _ctime;
   uint64 _mtime;
};

} // namespace tessel

#endif
