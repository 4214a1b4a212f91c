#include "tessel/util/Directory.h"

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel {

static DIR * AsDir(void * handle) {return static_cast<DIR *>(handle);}

// Reads the next entry's name, or null at the end.
static const char * ReadEntryName(DIR * dir)
{
   const struct dirent * entry = readdir(dir);
   return entry ? entry->d_name : nullptr;
}

static status_t ErrnoStatusFor(int errorCode)
{
   return status_t(strerror(errorCode));
}

status_t Directory :: SetDir(const char * dirPath)
{
   Reset();
   if (dirPath == nullptr) return B_NO_ERROR;

   _path = dirPath;
   if (_path.EndsWith('/') == false) _path += '/';

   // The path is opened as given: an empty path names no folder (the stored
   // "/" must not turn it into the root).
   DIR * dir = opendir(dirPath);
   if (dir == nullptr)
   {
      Reset();
      return B_DIRECTORY_NOT_FOUND;
   }
   _dirHandle = dir;
   _currentFileName = ReadEntryName(dir);
   return B_NO_ERROR;
}

void Directory :: operator++(int)
{
   _currentFileName = _dirHandle ? ReadEntryName(AsDir(_dirHandle)) : nullptr;
}

void Directory :: Rewind()
{
   if (_dirHandle == nullptr) return;
   rewinddir(AsDir(_dirHandle));
   _currentFileName = ReadEntryName(AsDir(_dirHandle));
}

void Directory :: Reset()
{
   if (_dirHandle)
   {
      (void) closedir(AsDir(_dirHandle));
      _dirHandle = nullptr;
   }
   _currentFileName = nullptr;
   _path.Clear();
}

bool Directory :: Exists(const char * dirPath)
{
   if (dirPath == nullptr) return false;
   DIR * dir = opendir(dirPath);
   if (dir == nullptr) return false;
   (void) closedir(dir);
   return true;
}

status_t Directory :: MakeDirectory(const char * dirPath, bool createMissingParents, bool errorIfAlreadyExists)
{
   if (dirPath == nullptr) return B_BAD_ARGUMENT;

   // Each missing parent costs one nested call; no path the system could
   // create is longer than this, so the nesting stays bounded.
   if (strlen(dirPath) >= PATH_MAX) return ErrnoStatusFor(ENAMETOOLONG);

   if (createMissingParents)
   {
      const char * lastSlash = strrchr(dirPath, '/');
      if ((lastSlash) && (lastSlash > dirPath))
      {
         const String parent(dirPath, (uint32) (lastSlash - dirPath));
         if (Exists(parent.Cstr()) == false) TRETURN_ON_ERROR(MakeDirectory(parent.Cstr(), true, false));
      }
   }

   if (mkdir(dirPath, 0777) != 0)
   {
      if ((errno == EEXIST) && (errorIfAlreadyExists == false)) return B_NO_ERROR;
      return B_ERRNO;
   }
   return B_NO_ERROR;
}

status_t Directory :: MakeDirectoryForFile(const char * filePath)
{
   if (filePath == nullptr) return B_BAD_ARGUMENT;
   const char * lastSlash = strrchr(filePath, '/');
   if ((lastSlash == nullptr) || (lastSlash == filePath)) return B_NO_ERROR;  // the working folder, or the root
   const String folder(filePath, (uint32) (lastSlash - filePath));
   return MakeDirectory(folder.Cstr(), true, false);
}

// Removes everything inside the open folder (dirFD), which this call owns
// and closes. Works relative to the folder's descriptor and never follows a
// symbolic link, so a link inside the tree, or one swapped in while we work,
// cannot lead the deletion outside it.
static status_t DeleteFolderContents(int dirFD)
{
   DIR * dir = fdopendir(dirFD);
   if (dir == nullptr)
   {
      const status_t ret = B_ERRNO;
      (void) close(dirFD);
      return ret;
   }

   status_t ret;
   for (const struct dirent * entry = readdir(dir); entry != nullptr; entry = readdir(dir))
   {
      const char * name = entry->d_name;
      if ((strcmp(name, ".") == 0) || (strcmp(name, "..") == 0)) continue;

      if (unlinkat(dirfd(dir), name, 0) == 0) continue;
      const status_t fileError = B_ERRNO;

      const int childFD = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (childFD < 0)
      {
         // Not a folder we may enter: what stopped us is the file deletion's failure.
         ret = ((errno == ENOTDIR) || (errno == ELOOP)) ? fileError : B_DIRECTORY_NOT_FOUND;
         break;
      }
      ret = DeleteFolderContents(childFD);
      if ((ret.IsOK()) && (unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0)) ret = B_ERRNO;
      if (ret.IsError()) break;
   }
   (void) closedir(dir);
   return ret;
}

status_t Directory :: DeleteDirectory(const char * dirPath, bool recursive)
{
   if (dirPath == nullptr) return B_BAD_ARGUMENT;

   if (recursive)
   {
      // Trailing slashes would make the system follow a final symbolic link.
      String path(dirPath);
      while ((path.Length() > 1) && (path.EndsWith('/'))) path = path.Substring(0, path.Length() - 1);

      const int fd = open(path.Cstr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return B_DIRECTORY_NOT_FOUND;
      TRETURN_ON_ERROR(DeleteFolderContents(fd));
   }
   return (rmdir(dirPath) == 0) ? B_NO_ERROR : B_ERRNO;
}

} // namespace tessel
