#include "tessel/zlib/ZipFileUtilityFunctions.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include "tessel/dataio/FileDataIO.h"
#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/FileUtilityFunctions.h"

namespace tessel {

namespace {

std::atomic<uint64> _maxZipFileExpandedSize(DEFAULT_MAX_ZIP_FILE_EXPANDED_SIZE);

enum {
   MAX_ENTRY_NAME_LENGTH = 8192,
   FIRST_READ_BUFFER_SIZE = 1024 * 1024,   // entries up to this size get their buffer at once
   MAX_READ_CHUNK_SIZE    = 1024 * 1024    // unzReadCurrentFile() counts in int
};

// ---- Stream callbacks for the zip library: the opaque handle is the DataIO.

voidpf ZCALLBACK OpenStream(voidpf opaque, const char * /*fileName*/, int /*mode*/)
{
   return opaque;
}

uLong ZCALLBACK ReadStream(voidpf /*opaque*/, voidpf stream, void * buf, uLong size)
{
   DataIO * dio = static_cast<DataIO *>(stream);
   return dio ? dio->ReadFully(buf, static_cast<uint32>((size > 0xFFFFFFFF) ? 0xFFFFFFFF : size)) : 0;
}

uLong ZCALLBACK WriteStream(voidpf /*opaque*/, voidpf stream, const void * buf, uLong size)
{
   DataIO * dio = static_cast<DataIO *>(stream);
   return dio ? dio->WriteFully(buf, static_cast<uint32>((size > 0xFFFFFFFF) ? 0xFFFFFFFF : size)) : 0;
}

long ZCALLBACK TellStream(voidpf /*opaque*/, voidpf stream)
{
   SeekableDataIO * sdio = dynamic_cast<SeekableDataIO *>(static_cast<DataIO *>(stream));
   return sdio ? static_cast<long>(sdio->GetPosition()) : -1;
}

long ZCALLBACK SeekStream(voidpf /*opaque*/, voidpf stream, uLong offset, int origin)
{
   SeekableDataIO * sdio = dynamic_cast<SeekableDataIO *>(static_cast<DataIO *>(stream));
   if (sdio == nullptr) return -1;

   int whence;
   switch (origin)
   {
      case ZLIB_FILEFUNC_SEEK_SET: whence = SeekableDataIO::IO_SEEK_SET; break;
      case ZLIB_FILEFUNC_SEEK_CUR: whence = SeekableDataIO::IO_SEEK_CUR; break;
      case ZLIB_FILEFUNC_SEEK_END: whence = SeekableDataIO::IO_SEEK_END; break;
      default:                     return -1;
   }
   // Offsets relative to the current position or the end arrive as unsigned
   // two's-complement values; the cast gives back their sign.
   return sdio->Seek(static_cast<int64>(offset), whence).IsOK() ? 0 : -1;
}

int ZCALLBACK CloseStream(voidpf /*opaque*/, voidpf /*stream*/)
{
   return 0;
}

int ZCALLBACK TestStreamError(voidpf /*opaque*/, voidpf /*stream*/)
{
   return -1;
}

void SetUpStreamCallbacks(zlib_filefunc_def & funcs, DataIO & dio)
{
   funcs.zopen_file  = OpenStream;
   funcs.zread_file  = ReadStream;
   funcs.zwrite_file = WriteStream;
   funcs.ztell_file  = TellStream;
   funcs.zseek_file  = SeekStream;
   funcs.zclose_file = CloseStream;
   funcs.zerror_file = TestStreamError;
   funcs.opaque      = &dio;
}

// ---- Writing

// Fills (info) with the local calendar date of (when), clamped to what a zip
// entry's date can hold. False when the time cannot be converted.
bool GetZipFileInfo(uint64 when, zip_fileinfo & info)
{
   HumanReadableTimeValues v;
   if (GetHumanReadableTimeValues(when, v, TIME_TYPE_UTC).IsError()) return false;

   memset(&info, 0, sizeof(info));
   tm_zip & d = info.tmz_date;
   if (v.GetYear() < 1980)
   {
      d.tm_year = 1980;
      d.tm_mday = 1;
   }
   else if (v.GetYear() > 2107)
   {
      d.tm_year = 2107;
      d.tm_mon  = 11;
      d.tm_mday = 31;
      d.tm_hour = 23;
      d.tm_min  = 59;
      d.tm_sec  = 59;
   }
   else
   {
      d.tm_year = static_cast<uInt>(v.GetYear());
      d.tm_mon  = static_cast<uInt>(v.GetMonth());
      d.tm_mday = static_cast<uInt>(v.GetDayOfMonth() + 1);
      d.tm_hour = static_cast<uInt>(v.GetHour());
      d.tm_min  = static_cast<uInt>(v.GetMinute());
      d.tm_sec  = static_cast<uInt>(v.GetSecond());
   }
   return true;
}

status_t WriteFileEntry(zipFile zf, const String & entryName, const zip_fileinfo * info, int compressionLevel, const void * data, uint32 numBytes)
{
   const int method = (compressionLevel > 0) ? Z_DEFLATED : 0;
   if (zipOpenNewFileInZip2(zf, entryName.Cstr(), info, nullptr, 0, nullptr, 0, nullptr, method, compressionLevel, 0) != ZIP_OK) return B_ZLIB_ERROR;
   if ((numBytes > 0) && (zipWriteInFileInZip(zf, data, numBytes) != ZIP_OK)) return B_ZLIB_ERROR;
   return (zipCloseFileInZip(zf) == ZIP_OK) ? B_NO_ERROR : B_ZLIB_ERROR;
}

status_t WriteMessageEntries(zipFile zf, const String & prefix, const Message & msg, const zip_fileinfo * info, int compressionLevel)
{
   for (MessageFieldNameIterator iter(msg); iter.HasData(); iter++)
   {
      const String & fieldName = iter.GetFieldName();
      String entryName = prefix;
      if ((entryName.HasChars()) && (!entryName.EndsWith('/'))) entryName += '/';
      entryName += fieldName;

      uint32 typeCode = 0;
      uint32 numItems = 0;
      if (msg.GetInfo(fieldName, &typeCode, &numItems).IsError()) continue;

      if (typeCode == B_RAW_TYPE)
      {
         for (uint32 i = 0; i < numItems; i++)
         {
            Ref<FlatCountable> item;
            TRETURN_ON_ERROR(msg.FindFlat(fieldName, i, item));
            const ByteBuffer * buf = dynamic_cast<const ByteBuffer *>(item.GetObjectPointer());
            ByteBufferRef flattened;
            if (buf == nullptr)
            {
               // Another flattenable object stored as raw data: its flattened form is its content.
               flattened = item->FlattenToByteBuffer();
               if (!flattened) TRETURN_OUT_OF_MEMORY;
               buf = flattened.GetObjectPointer();
            }
            TRETURN_ON_ERROR(WriteFileEntry(zf, entryName, info, compressionLevel, buf->GetBuffer(), buf->GetNumBytes()));
         }
      }
      else if (typeCode == B_MESSAGE_TYPE)
      {
         for (uint32 i = 0; i < numItems; i++)
         {
            MessageRef subMsg;
            if (msg.FindMessage(fieldName, i, subMsg).IsOK()) TRETURN_ON_ERROR(WriteMessageEntries(zf, entryName, *subMsg, info, compressionLevel));
         }
      }
   }
   return B_NO_ERROR;
}

// ---- Reading

// Reads the current entry's (numBytes) bytes. The buffer grows with the bytes
// that actually arrive, so an entry claiming a huge size costs nothing until
// its data shows up. Null when fewer bytes arrive or memory runs out.
ByteBufferRef ReadEntryData(unzFile uf, uint32 numBytes)
{
   ByteBufferRef buf = GetByteBufferFromPool((numBytes < FIRST_READ_BUFFER_SIZE) ? numBytes : static_cast<uint32>(FIRST_READ_BUFFER_SIZE));
   if (!buf)
   {
      TWARN_OUT_OF_MEMORY;
      return buf;
   }

   uint32 numRead = 0;
   while (numRead < numBytes)
   {
      if (numRead == buf->GetNumBytes())
      {
         const uint32 grown = ((numBytes - numRead) > numRead) ? (2 * numRead) : numBytes;
         if (buf->SetNumBytes(grown, true).IsError()) return ByteBufferRef();   // already logged
      }

      const uint32 room  = buf->GetNumBytes() - numRead;
      const uint32 chunk = (room < MAX_READ_CHUNK_SIZE) ? room : static_cast<uint32>(MAX_READ_CHUNK_SIZE);
      const int r = unzReadCurrentFile(uf, buf->GetBuffer() + numRead, chunk);
      if (r <= 0) return ByteBufferRef();
      numRead += static_cast<uint32>(r);
   }
   return buf;
}

// Adds the current entry, named (path) (changed in place), to the tree under
// (root). (retExpanded) counts the data bytes loaded so far; an entry that
// would take it past (maxExpanded) is refused before any of it is expanded
// (the zip library never yields more than the size an entry announces).
status_t AddEntryToMessage(unzFile uf, Message & root, char * path, const unz_file_info & info, bool loadData, uint64 & retExpanded, uint64 maxExpanded, const char * archiveName)
{
   const size_t pathLength = strlen(path);
   const bool isFolderEntry = ((pathLength > 0) && (path[pathLength - 1] == '/'));
   if (isFolderEntry) path[pathLength - 1] = '\0';   // the slash only marks the last component a folder

   Message * current = &root;
   char * component = path;
   uint32 depth = 0;
   while (true)
   {
      char * slash = strchr(component, '/');
      if (slash) *slash = '\0';

      if ((slash) || (isFolderEntry))
      {
         if (++depth > MAX_MESSAGE_NESTING_DEPTH)
         {
            LogTime(TESSEL_LOG_DEBUG, "ReadZipFile:  entry nested more than %u folders deep\n", MAX_MESSAGE_NESTING_DEPTH);
            return B_BAD_DATA;
         }
         MessageRef subMsg;
         if (current->FindMessage(component, 0, subMsg).IsError())
         {
            subMsg = GetMessageFromPool();
            if (!subMsg) return B_OUT_OF_MEMORY;
            TRETURN_ON_ERROR(current->AddMessage(component, subMsg));
         }
         current = subMsg.GetObjectPointer();   // kept alive by its parent
      }
      else if (loadData)
      {
         if ((info.uncompressed_size > maxExpanded) || (retExpanded > maxExpanded - info.uncompressed_size))
         {
            LogTime(TESSEL_LOG_ERROR, "ReadZipFile:  archive [%s] expands past the limit of %llu bytes; refused\n", archiveName, static_cast<unsigned long long>(maxExpanded));
            return B_BAD_DATA;
         }
         if (info.uncompressed_size > 0xFFFFFFFF) return B_BAD_DATA;
         retExpanded += info.uncompressed_size;
         ByteBufferRef data = ReadEntryData(uf, static_cast<uint32>(info.uncompressed_size));
         if (!data) return B_IO_ERROR;
         TRETURN_ON_ERROR(current->AddFlat(component, data));
      }
      else TRETURN_ON_ERROR(current->AddInt64(component, static_cast<int64>(info.uncompressed_size)));

      if (slash == nullptr) return B_NO_ERROR;
      component = slash + 1;
   }
}

// True when (dio) holds a zip archive without entries: nothing but the
// end-of-archive record (and its comment). The zip library cannot open such an
// archive, because it takes a record found at offset 0 for no record at all.
bool IsArchiveWithoutEntries(DataIO & dio)
{
   SeekableDataIO * sdio = dynamic_cast<SeekableDataIO *>(&dio);
   if ((sdio == nullptr) || (sdio->Seek(0, SeekableDataIO::IO_SEEK_SET).IsError())) return false;

   uint8 record[22];
   if (dio.ReadFully(record, sizeof(record)) != sizeof(record)) return false;
   static const uint8 signature[] = {'P', 'K', 5, 6};
   if (memcmp(record, signature, sizeof(signature)) != 0) return false;
   for (uint32 i = 4; i < 20; i++) if (record[i] != 0) return false;   // disks, entry counts, directory size and offset

   const int64 commentLength = record[20] | (record[21] << 8);
   return (sdio->GetLength() == static_cast<int64>(sizeof(record)) + commentLength);
}

// Closes the archive on every way out of ReadZipFile().
class UnzipCloser
{
public:
   explicit UnzipCloser(unzFile uf) : _uf(uf) {/* empty */}
   ~UnzipCloser() {(void) unzClose(_uf);}

   UnzipCloser(const UnzipCloser &) = delete;
   UnzipCloser & operator=(const UnzipCloser &) = delete;

private:
   unzFile _uf;
};

} // namespace

status_t WriteZipFile(const char * fileName, const Message & msg, int compressionLevel, uint64 fileCreationTime)
{
   FileDataIO fileIO(fileName, "wb");
   return WriteZipFile(fileIO, msg, compressionLevel, fileCreationTime);
}

status_t WriteZipFile(DataIO & dio, const Message & msg, int compressionLevel, uint64 fileCreationTime)
{
   zlib_filefunc_def funcs;
   SetUpStreamCallbacks(funcs, dio);
   zipFile zf = zipOpen2(nullptr, APPEND_STATUS_CREATE, nullptr, &funcs);
   if (zf == nullptr) return B_ZLIB_ERROR;

   zip_fileinfo info;
   const uint64 when = (fileCreationTime == TIME_FOREVER) ? GetCurrentTime64(TIME_TYPE_UTC) : fileCreationTime;
   const zip_fileinfo * optInfo = GetZipFileInfo(when, info) ? &info : nullptr;

   const status_t ret = WriteMessageEntries(zf, GetDefaultObjectForType<String>(), msg, optInfo, compressionLevel);
   (void) zipClose(zf, nullptr);
   return ret;
}

namespace {

MessageRef ReadZipFileAux(DataIO & dio, bool loadData, const char * archiveName)
{
   MessageRef ret = GetMessageFromPool();
   if (!ret) return ret;

   zlib_filefunc_def funcs;
   SetUpStreamCallbacks(funcs, dio);
   unzFile uf = unzOpen2(nullptr, &funcs);
   if (uf == nullptr) return IsArchiveWithoutEntries(dio) ? ret : MessageRef();
   UnzipCloser closer(uf);

   // The central directory says how many entries there are; an entry that
   // cannot be reached or opened is damage, never the end of the archive.
   unz_global_info globalInfo;
   if (unzGetGlobalInfo(uf, &globalInfo) != UNZ_OK) return MessageRef();
   if (globalInfo.number_entry == 0) return ret;

   const uint64 maxExpanded = GetMaxZipFileExpandedSize();
   uint64 expanded = 0;
   char path[MAX_ENTRY_NAME_LENGTH + 1];
   for (uLong entryIdx = 0; entryIdx < globalInfo.number_entry; entryIdx++)
   {
      if ((entryIdx > 0) && (unzGoToNextFile(uf) != UNZ_OK)) return MessageRef();
      if (unzOpenCurrentFile(uf) != UNZ_OK)
      {
         LogTime(TESSEL_LOG_ERROR, "ReadZipFile:  entry %lu of archive [%s] cannot be opened; the archive is damaged\n", static_cast<unsigned long>(entryIdx + 1), archiveName);
         return MessageRef();
      }

      // The zip library leaves a name that fills the buffer unterminated.
      path[MAX_ENTRY_NAME_LENGTH] = '\0';
      unz_file_info info;
      if (unzGetCurrentFileInfo(uf, &info, path, MAX_ENTRY_NAME_LENGTH, nullptr, 0, nullptr, 0) != UNZ_OK) return MessageRef();
      if (AddEntryToMessage(uf, *ret, path, info, loadData, expanded, maxExpanded, archiveName).IsError()) return MessageRef();
      if (unzCloseCurrentFile(uf) != UNZ_OK) return MessageRef();
   }
   return ret;
}

} // namespace

void SetMaxZipFileExpandedSize(uint64 maxBytes) {_maxZipFileExpandedSize.store(maxBytes);}
uint64 GetMaxZipFileExpandedSize() {return _maxZipFileExpandedSize.load();}

MessageRef ReadZipFile(const char * fileName, bool loadData)
{
   bool notRegular;
   FILE * f = OpenRegularFileForReading(fileName, &notRegular);
   if (f == nullptr)
   {
      if (notRegular) LogTime(TESSEL_LOG_ERROR, "ReadZipFile:  [%s] is not a regular file; refused\n", fileName);
      return MessageRef();   // a missing file shows as a failed read, as before
   }
   FileDataIO fileIO(f);
   return ReadZipFileAux(fileIO, loadData, fileName);
}

MessageRef ReadZipFile(DataIO & dio, bool loadData)
{
   return ReadZipFileAux(dio, loadData, "(stream)");
}

} // namespace tessel
