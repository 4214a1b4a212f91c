#include <stdio.h>

#include "tessel/dataio/FileDataIO.h"
#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/util/AtomicFileWrite.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/FilePathInfo.h"
#include "tessel/util/FileUtilityFunctions.h"
#include "tessel/util/TesselSupport.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/settings/SettingsFiles.h"
#include "vexa/support/ModuleIdentity.h"

namespace vexa {

using namespace tessel;

String GetSettingsFolderPath()
{
   String home;
   if (GetSystemPath(PATH_KIND_HOME_FOLDER, home).IsError()) home = "/";
   home += "Stagora_Settings/";
   if (_perSystemPortBank != 0) home += String("System_ID%1/").Arg((uint32) _perSystemPortBank);
   return home;
}

DirectoryRef GetSettingsFolder(const String & subFolderName, bool create)
{
   DirectoryRef dir(new (std::nothrow) Directory);
   if (dir.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return DirectoryRef();}

   String path = GetSettingsFolderPath();
   if (create) (void) Directory::MakeDirectory(path.Cstr(), false, false);
   if (dir->SetDir(path.Cstr()).IsError()) return DirectoryRef();
   if (subFolderName.IsEmpty()) return dir;

   path += subFolderName;
   if (create) (void) Directory::MakeDirectory(path.Cstr(), true, false);
   if (dir->SetDir(path.Cstr()).IsError()) return DirectoryRef();
   return dir;
}

status_t ReadSettingsFile(const String & path, Message & msg)
{
   FileDataIO file(fopen(path.Cstr(), "rb"));
   if (file.GetFile() == nullptr) return B_ERRNO;

   const int64 length = file.GetLength();
   if ((length < 0)||(length > (int64) 0xFFFFFFFF)) return B_IO_ERROR;

   ByteBufferRef bytes = GetByteBufferFromPool((uint32) length);
   if (bytes.GetObjectPointer() == nullptr) return B_OUT_OF_MEMORY;
   if ((length > 0)&&(file.ReadFully(bytes->GetBuffer(), (uint32) length) != (uint32) length)) return B_IO_ERROR;

   return ReadSettingsBytes(bytes->GetBuffer(), bytes->GetNumBytes(), msg);
}

status_t ReadSettingsBytes(const uint8 * bytes, uint32 numBytes, Message & msg)
{
   // A compressed file starts with the codec header; anything else is read as it is.
   ByteBufferRef inflated = InflateByteBuffer(bytes, numBytes);
   return inflated.GetObjectPointer() ? msg.Unflatten(inflated->GetBuffer(), inflated->GetNumBytes()) : msg.Unflatten(bytes, numBytes);
}

String GetFileNameWithoutBackupInfix(const String & path)
{
   const int32 lastSlash = path.LastIndexOf('/');
   const String folder   = (lastSlash >= 0) ? path.Substring(0, (uint32) lastSlash + 1) : String();
   const String fileName = (lastSlash >= 0) ? path.Substring((uint32) lastSlash + 1) : path;

   // The infix always starts with a year of the 2000s.
   const int32 infix = fileName.IndexOf(" @ 2");
   if ((fileName.IsEmpty())||(infix < 0)) return path;

   const int32 dot = fileName.IndexOf('.', (uint32) infix);
   const String extension = (dot >= 0) ? fileName.Substring((uint32) dot) : String();
   return folder + fileName.Substring(0, (uint32) infix) + extension;
}

String GetBackupFileNameFor(const String & path, uint64 modificationTime)
{
   const int32 lastSlash = path.LastIndexOf('/');
   const String fileName = (lastSlash >= 0) ? path.Substring((uint32) lastSlash + 1) : path;

   const int32 dot = fileName.LastIndexOf('.');
   const String base      = GetFileNameWithoutBackupInfix((dot >= 0) ? fileName.Substring(0, (uint32) dot) : fileName);
   const String extension = (dot >= 0) ? fileName.Substring((uint32) dot) : String();

   // "2014/01/02 03:04:05" (local time) becomes "2014-01-02 03h04m05"
   String when = GetHumanReadableTimeString(modificationTime, TIME_TYPE_UTC);
   (void) when.Replace(":", "h", 1);
   (void) when.Replace(":", "m", 1);
   (void) when.Replace('/', '-');
   return base + " @ " + when + extension;
}

namespace {

// Copies the file at (path) into the backup folder. A failure is logged only:
// a backup never stops the write it precedes.
void BackUpSettingsFile(const String & path)
{
   const FilePathInfo info(path.Cstr());
   if (info.Exists() == false) return;

   DirectoryRef backups = GetSettingsFolder("Kalvex_Backups", true);
   if (backups.GetObjectPointer() == nullptr)
   {
      LogTime(TESSEL_LOG_WARNING, "WriteSettingsFile:  Could not create backup directory [%s]\n", (GetSettingsFolderPath() + "Kalvex_Backups").Cstr());
      return;
   }

   // Copy, never move: until the new file is renamed into place the old one
   // stays where it is, so a failed write cannot lose it.
   const String backupPath = String(backups->GetPath()) + GetBackupFileNameFor(path, info.GetModificationTime());
   if (CopyFile(path.Cstr(), backupPath.Cstr()).IsError()) LogTime(TESSEL_LOG_WARNING, "Could not create backup file [%s]\n", backupPath.Cstr());
}

} // anonymous namespace

status_t WriteSettingsFile(const String & path, const Message & msg, int compressionLevel, uint32 flags)
{
   ByteBufferRef flat = GetByteBufferFromPool(msg.FlattenedSize());
   if (flat.GetObjectPointer() == nullptr) return B_OUT_OF_MEMORY;
   msg.Flatten(flat->GetBuffer());

   if (compressionLevel > 0)
   {
      ByteBufferRef deflated = DeflateByteBuffer(*flat.GetObjectPointer(), (compressionLevel > 9) ? 9 : compressionLevel);
      if (deflated.GetObjectPointer()) flat = deflated;   // otherwise the plain bytes are written
   }

   if ((flags & WRITE_SETTINGS_FLAG_NO_BACKUP) == 0) BackUpSettingsFile(path);
   if (flags & WRITE_SETTINGS_FLAG_BACKUP_ONLY) return B_NO_ERROR;

   return WriteFileAtomically(path.Cstr(), flat->GetBuffer(), flat->GetNumBytes());
}

} // namespace vexa
