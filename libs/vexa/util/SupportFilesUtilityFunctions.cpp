#include "vexa/util/SupportFilesUtilityFunctions.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/AtomicFileWrite.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/zlib/ZLibCodec.h"
#include "vexa/db/VexaSupportFileHeader.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"

namespace vexa {

using namespace tessel;

static const char * const SUPPORT_FILE_DATA_FIELD = "filedata";

uint8 GetSupportFilesLocationCode(uint32 portKey)
{
   return IsPortKeyOverridden(portKey) ? 255 : static_cast<uint8>(portKey >> 24);
}

String GetSupportFilesDirectoryPath(uint8 code)
{
   String ret("/tmp/supportfiles");
   if (code != 0) ret += String("_%1").Arg(code);
   ret += '/';
   return ret;
}

String GetSupportFilePath(const String & fileName, uint8 code)
{
   if ((fileName.IsEmpty()) || (fileName.StartsWith('/'))) return fileName;
   return GetSupportFilesDirectoryPath(code) + fileName;
}

bool IsSupportFileNameInsideFolder(const String & fileName)
{
   if ((fileName.IsEmpty()) || (fileName.StartsWith('/'))) return false;

   const char * s = fileName.Cstr();
   while (true)
   {
      const char * slash = strchr(s, '/');
      const size_t len = slash ? static_cast<size_t>(slash - s) : strlen(s);
      if ((len == 2) && (s[0] == '.') && (s[1] == '.')) return false;
      if (slash == nullptr) return true;
      s = slash + 1;
   }
}

// Creates (path) as a folder of ours when missing and checks that it is one:
// a real directory (not a link) owned by this user.
static status_t MakePrivateFolder(const String & path, bool tightenMode)
{
   if ((mkdir(path.Cstr(), 0700) != 0) && (errno != EEXIST)) return B_ERRNO;

   struct stat st;
   if (lstat(path.Cstr(), &st) != 0) return B_ERRNO;
   if ((S_ISLNK(st.st_mode)) || (!S_ISDIR(st.st_mode)) || (st.st_uid != geteuid())) return B_ACCESS_DENIED;
   if ((tightenMode) && ((st.st_mode & 077) != 0) && (chmod(path.Cstr(), 0700) != 0)) return B_ERRNO;
   return B_NO_ERROR;
}

status_t PrepareSupportFilesDirectory(uint8 code)
{
   const String withSlash = GetSupportFilesDirectoryPath(code);
   const String dir = withSlash.Substring(0, withSlash.Length() - 1);  // lstat() of "x/" would follow a link named x
   const status_t ret = MakePrivateFolder(dir, true);
   if (ret.IsError()) LogTime(TESSEL_LOG_ERROR, "Support files folder [%s] is not a private folder of this user, not used [%s]\n", dir.Cstr(), ret.GetDescription());
   return ret;
}

// Creates the folders between the support-files folder of (code) and the
// file (fileName) that are missing.
static status_t MakeParentFolders(const String & fileName, uint8 code)
{
   TRETURN_ON_ERROR(PrepareSupportFilesDirectory(code));

   const String dir = GetSupportFilesDirectoryPath(code);
   for (int32 slash = fileName.IndexOf('/'); slash >= 0; slash = fileName.IndexOf('/', slash + 1))
   {
      if (slash == 0) continue;
      TRETURN_ON_ERROR(MakePrivateFolder(dir + fileName.Substring(0, slash), false));
   }
   return B_NO_ERROR;
}

// Removes the mirrored copy of (fileName) when there is one.
static void DeleteSupportFile(const String & fileName, uint8 code)
{
   const String path = GetSupportFilePath(fileName, code);
   if ((unlink(path.Cstr()) != 0) && (errno != ENOENT)) LogTime(TESSEL_LOG_ERROR, "Could not delete support file [%s] [%s]\n", path.Cstr(), B_ERRNO.GetDescription());
}

// The inflated content of (content)'s first "filedata" value, or null.
static ByteBufferRef InflateSupportFileContent(const Message & content)
{
   const void * data = nullptr;
   uint32 numBytes = 0;
   if (content.FindData(SUPPORT_FILE_DATA_FIELD, B_ANY_TYPE, 0, &data, &numBytes).IsError())
   {
      Ref<FlatCountable> flat;
      if (content.FindFlat(SUPPORT_FILE_DATA_FIELD, 0, flat).IsError()) return ByteBufferRef();
      const ByteBuffer * buf = dynamic_cast<const ByteBuffer *>(flat.GetObjectPointer());
      if (buf == nullptr) return ByteBufferRef();
      data     = buf->GetBuffer();
      numBytes = buf->GetNumBytes();
      ZLibCodec codec(6);
      return codec.Inflate(static_cast<const uint8 *>(data), numBytes);
   }
   if (content.GetNumValuesInName(SUPPORT_FILE_DATA_FIELD, B_MESSAGE_TYPE) > 0) return ByteBufferRef();  // a nested message is not file data

   ZLibCodec codec(6);
   return codec.Inflate(static_cast<const uint8 *>(data), numBytes);
}

bool UpdateSupportFileOnDisk(const MessageRef & record, const MessageRef & content, const Message * oldRecord, bool isBeingRemoved)
{
   return UpdateSupportFileOnDisk(record, content, oldRecord, isBeingRemoved, GetSupportFilesLocationCode(GetLocalPortKey()));
}

bool UpdateSupportFileOnDisk(const MessageRef & record, const MessageRef & content, const Message * oldRecord, bool isBeingRemoved, uint8 code)
{
   if (!record) return false;

   if (oldRecord)
   {
      VexaSupportFileHeader old;
      if ((old.SetFromArchive(*oldRecord).IsOK()) && ((old.GetPermissionBits() & VEXA_PERMISSION_ENABLED) != 0) && (IsSupportFileNameInsideFolder(old.GetName()))) DeleteSupportFile(old.GetName(), code);
   }

   VexaSupportFileHeader header;
   if ((header.SetFromArchive(*record).IsError()) || (header.GetName().IsEmpty())) return false;

   const String & name = header.GetName();
   if (!IsSupportFileNameInsideFolder(name))
   {
      LogTime(TESSEL_LOG_ERROR, "Support file name [%s] lies outside the support files folder, not mirrored\n", name.Cstr());
      return false;
   }

   ByteBufferRef data;
   if ((!isBeingRemoved) && ((header.GetPermissionBits() & VEXA_PERMISSION_ENABLED) != 0) && (content)) data = InflateSupportFileContent(*content);

   const String path = GetSupportFilePath(name, code);
   if (!data)
   {
      DeleteSupportFile(name, code);
      return false;
   }

   status_t ret = MakeParentFolders(name, code);
   if (ret.IsOK()) ret = WriteFileAtomically(path.Cstr(), data.GetObjectPointer()->GetBuffer(), data.GetObjectPointer()->GetNumBytes());
   if (ret.IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "Could not open support file [%s] to write to it.\n", path.Cstr());
      return false;
   }
   return true;
}

} // namespace vexa
