#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tessel/dataio/FileDataIO.h"

namespace tessel {

// A heap copy of (s), or null for a null (s) or when memory runs out (logged).
static char * CopyCstr(const char * s)
{
   if (s == nullptr) return nullptr;
   char * ret = strdup(s);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

FileDataIO :: FileDataIO(FILE * file)
   : _pendingFilePath(nullptr), _pendingFileMode(nullptr), _file(file), _selectSocketRef(&_selectSocket, false)
{
   UpdateSelectSocket();
}

FileDataIO :: FileDataIO(const char * path, const char * mode)
   : _pendingFilePath(CopyCstr(path)), _pendingFileMode(CopyCstr(mode)), _file(nullptr), _selectSocketRef(&_selectSocket, false)
{
   // empty
}

void FileDataIO :: UpdateSelectSocket()
{
   const int fd = _file ? fileno(_file) : -1;
   _selectSocket.SetFileDescriptor((fd >= 0) ? fd : -1, false);
}

FileDataIO :: ~FileDataIO()
{
   FreePendingFileInfo();
   if (_file) fclose(_file);
}

void FileDataIO :: FreePendingFileInfo()
{
   free(_pendingFilePath);
   _pendingFilePath = nullptr;
   free(_pendingFileMode);
   _pendingFileMode = nullptr;
}

void FileDataIO :: Shutdown()
{
   if (_file)
   {
      fclose(_file);
      _file = nullptr;
   }
   UpdateSelectSocket();
   FreePendingFileInfo();
}

void FileDataIO :: SetFile(FILE * file)
{
   Shutdown();
   _file = file;
   UpdateSelectSocket();
}

bool FileDataIO :: EnsureDeferredModeFopenCalled()
{
   if ((_file) || (_pendingFilePath == nullptr)) return false;

   // Shutdown() drops the pending path, so a failed open is never retried.
   FILE * f = fopen(_pendingFilePath, _pendingFileMode ? _pendingFileMode : "rb");
   SetFile(f);
   return (_file != nullptr);
}

int32 FileDataIO :: Read(void * buffer, uint32 size)
{
   if ((_file == nullptr) && (!EnsureDeferredModeFopenCalled())) return -1;

   // The count is returned as int32, so one call moves at most 2 GB.
   const size_t chunk = (size > 0x7FFFFFFF) ? 0x7FFFFFFF : size;
   const size_t r = fread(buffer, 1, chunk, _file);
   return (r > 0) ? static_cast<int32>(r) : -1;
}

int32 FileDataIO :: Write(const void * buffer, uint32 size)
{
   if ((_file == nullptr) && (!EnsureDeferredModeFopenCalled())) return -1;

   const size_t chunk = (size > 0x7FFFFFFF) ? 0x7FFFFFFF : size;
   const size_t w = fwrite(buffer, 1, chunk, _file);
   return (w > 0) ? static_cast<int32>(w) : -1;
}

void FileDataIO :: FlushOutput()
{
   if (_file) fflush(_file);
}

status_t FileDataIO :: Seek(int64 offset, int origin)
{
   if ((_file == nullptr) && (!EnsureDeferredModeFopenCalled())) return B_BAD_OBJECT;

   int whence;
   switch (origin)
   {
      case IO_SEEK_SET: whence = SEEK_SET; break;
      case IO_SEEK_CUR: whence = SEEK_CUR; break;
      case IO_SEEK_END: whence = SEEK_END; break;
      default:          return B_BAD_ARGUMENT;
   }
   return (fseeko(_file, static_cast<off_t>(offset), whence) == 0) ? B_NO_ERROR : B_ERRNO;
}

int64 FileDataIO :: GetPosition() const
{
   if (_file) return static_cast<int64>(ftello(_file));
   return _pendingFilePath ? 0 : -1;
}

} // namespace tessel
