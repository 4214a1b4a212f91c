#include "tessel/util/FileUtilityFunctions.h"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessel/util/Directory.h"
#include "tessel/util/FilePathInfo.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/String.h"

namespace tessel {

static const uint32 COPY_CHUNK_SIZE = 4096;

// Identifies one file on the machine, whatever path names it.
struct FileIdentity
{
   dev_t _device;
   ino_t _inode;
   bool _valid;
};

static FileIdentity GetIdentity(const struct stat & st)
{
   FileIdentity ret;
   ret._device = st.st_dev;
   ret._inode  = st.st_ino;
   ret._valid  = true;
   return ret;
}

static bool IsSameFile(const FileIdentity & id, const struct stat & st)
{
   return (id._valid) && (id._device == st.st_dev) && (id._inode == st.st_ino);
}

static status_t CopyRegularFile(const char * sourcePath, const char * destPath)
{
   FILE * in = fopen(sourcePath, "rb");
   if (in == nullptr) return B_ERRNO;

   // Opening the destination truncates it: when it is the source under
   // another name, that would destroy the very data to be copied.
   struct stat sourceInfo, destInfo;
   if ((fstat(fileno(in), &sourceInfo) == 0) && (stat(destPath, &destInfo) == 0) && (IsSameFile(GetIdentity(sourceInfo), destInfo)))
   {
      (void) fclose(in);
      return B_NO_ERROR;
   }

   FILE * out = fopen(destPath, "wb");
   if (out == nullptr)
   {
      const status_t ret = B_ERRNO;
      (void) fclose(in);
      return ret;
   }

   status_t ret;
   char buf[COPY_CHUNK_SIZE];
   while (true)
   {
      const size_t numRead = fread(buf, 1, sizeof(buf), in);
      if ((numRead < sizeof(buf)) && (ferror(in))) {ret = B_ERRNO; break;}
      if ((numRead > 0) && (fwrite(buf, 1, numRead, out) != numRead)) {ret = B_ERRNO; break;}
      if (numRead < sizeof(buf)) break;  // end of file
   }
   (void) fclose(in);

   // Buffered data is written by fclose(), so its failure is a failed copy too.
   if ((fclose(out) != 0) && (ret.IsOK())) ret = B_ERRNO;
   if (ret.IsError()) (void) DeleteFile(destPath);
   return ret;
}

// Recreates the symbolic link (sourcePath) at (destPath) with the same target.
static status_t CopySymLink(const char * sourcePath, const char * destPath)
{
   char target[PATH_MAX + 1];
   const ssize_t len = readlink(sourcePath, target, PATH_MAX);
   if (len < 0) return B_ERRNO;
   target[len] = '\0';
   return (symlink(target, destPath) == 0) ? B_NO_ERROR : B_ERRNO;
}

// Copies the folder tree (sourcePath) to the new folder (destPath).
// (topDest) is the identity of the tree's top destination folder, which is
// skipped should it appear inside the source.
static status_t CopyFolder(const char * sourcePath, const char * destPath, FileIdentity & topDest)
{
   Directory sourceDir(sourcePath);
   if (sourceDir.IsValid() == false) return B_FILE_NOT_FOUND;

   TRETURN_ON_ERROR(Directory::MakeDirectory(destPath, true, true));

   Directory destDir(destPath);
   if (destDir.IsValid() == false) return B_FILE_NOT_FOUND;

   struct stat st;
   if ((topDest._valid == false) && (stat(destPath, &st) == 0)) topDest = GetIdentity(st);

   for (; sourceDir.GetCurrentFileName() != nullptr; sourceDir++)
   {
      const char * name = sourceDir.GetCurrentFileName();
      if ((strcmp(name, ".") == 0) || (strcmp(name, "..") == 0)) continue;

      const String from = String(sourceDir.GetPath()) + name;
      const String to   = String(destDir.GetPath()) + name;
      if (lstat(from.Cstr(), &st) != 0) return B_ERRNO;

      if (S_ISLNK(st.st_mode)) TRETURN_ON_ERROR(CopySymLink(from.Cstr(), to.Cstr()));
      else if (S_ISDIR(st.st_mode))
      {
         if (IsSameFile(topDest, st)) continue;
         TRETURN_ON_ERROR(CopyFolder(from.Cstr(), to.Cstr(), topDest));
      }
      else TRETURN_ON_ERROR(CopyRegularFile(from.Cstr(), to.Cstr()));
   }
   return B_NO_ERROR;
}

status_t CopyFile(const char * sourcePath, const char * destPath, bool allowFolder)
{
   if ((sourcePath == nullptr) || (destPath == nullptr)) return B_BAD_ARGUMENT;
   if (strcmp(sourcePath, destPath) == 0) return B_NO_ERROR;

   if ((allowFolder) && (FilePathInfo(sourcePath).IsDirectory()))
   {
      FileIdentity topDest = {};  // not known until the top folder exists
      return CopyFolder(sourcePath, destPath, topDest);
   }
   return CopyRegularFile(sourcePath, destPath);
}

FILE * OpenRegularFileForReading(const char * path, bool * optRetNotRegular)
{
   if (optRetNotRegular) *optRetNotRegular = false;
   if (path == nullptr) return nullptr;
   const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
   if (fd < 0) return nullptr;

   struct stat st;
   if ((fstat(fd, &st) != 0) || (!S_ISREG(st.st_mode)))
   {
      if (optRetNotRegular) *optRetNotRegular = true;
      (void) close(fd);
      return nullptr;
   }

   const int flags = fcntl(fd, F_GETFL);
   if (flags >= 0) (void) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
   FILE * f = fdopen(fd, "rb");
   if (f == nullptr) (void) close(fd);
   return f;
}

} // namespace tessel
