#include "tessel/zlib/TarFileWriter.h"

#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "tessel/dataio/FileDataIO.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/MiscUtilityFunctions.h"

namespace tessel {

namespace {

// Header fields: offset and size in the 512-byte block.
enum {
   TAR_NAME_OFFSET     = 0,   TAR_NAME_SIZE     = 100,
   TAR_MODE_OFFSET     = 100, TAR_MODE_SIZE     = 8,
   TAR_OWNER_OFFSET    = 108, TAR_OWNER_SIZE    = 8,
   TAR_GROUP_OFFSET    = 116, TAR_GROUP_SIZE    = 8,
   TAR_SIZE_OFFSET     = 124, TAR_SIZE_SIZE     = 12,
   TAR_MTIME_OFFSET    = 136, TAR_MTIME_SIZE    = 12,
   TAR_CHECKSUM_OFFSET = 148, TAR_CHECKSUM_SIZE = 8,
   TAR_TYPE_OFFSET     = 156,
   TAR_LINK_OFFSET     = 157, TAR_LINK_SIZE     = 100,
   TAR_MAX_LINK_INDICATOR = 7   // the classic types: '0' file ... '5' folder, '6' FIFO, '7' contiguous file
};

const uint64 MICROS_PER_SECOND = 1000000;

// True when (value) fits the octal digits of a field of (fieldSize) bytes
// (all but the last, which holds the terminating zero byte).
bool FitsOctalField(uint64 value, uint32 fieldSize)
{
   const uint32 numBits = 3 * (fieldSize - 1);
   return (numBits >= 64) || ((value >> numBits) == 0);
}

// Writes (value) as zero-padded octal digits and a zero byte; the caller has
// checked that it fits.
void WriteOctalField(uint8 * field, uint32 fieldSize, uint64 value)
{
   for (int32 i = static_cast<int32>(fieldSize) - 2; i >= 0; i--)
   {
      field[i] = static_cast<uint8>('0' + (value & 7));
      value >>= 3;
   }
   field[fieldSize - 1] = '\0';
}

} // namespace

TarFileWriter :: TarFileWriter()
   : _seekableWriterIO(nullptr), _currentHeaderOffset(-1), _prestatedFileSize(0), _currentSeekPosition(0), _streamStartOffset(0)
{
   memset(_currentHeaderBytes, 0, sizeof(_currentHeaderBytes));
}

TarFileWriter :: TarFileWriter(const char * outputFileName, bool append)
   : _seekableWriterIO(nullptr), _currentHeaderOffset(-1), _prestatedFileSize(0), _currentSeekPosition(0), _streamStartOffset(0)
{
   memset(_currentHeaderBytes, 0, sizeof(_currentHeaderBytes));
   (void) SetFile(outputFileName, append);
}

TarFileWriter :: TarFileWriter(const DataIORef & dio)
   : _seekableWriterIO(nullptr), _currentHeaderOffset(-1), _prestatedFileSize(0), _currentSeekPosition(0), _streamStartOffset(0)
{
   memset(_currentHeaderBytes, 0, sizeof(_currentHeaderBytes));
   SetFile(dio);
}

TarFileWriter :: ~TarFileWriter()
{
   (void) Close();
}

status_t TarFileWriter :: Close()
{
   status_t ret;
   if (_writerIO) ret = FinishCurrentFileDataBlock();

   _writerIO.Reset();
   _seekableWriterIO    = nullptr;
   _currentHeaderOffset = -1;
   _prestatedFileSize   = 0;
   _currentSeekPosition = 0;
   _streamStartOffset   = 0;
   return ret;
}

void TarFileWriter :: SetFile(const DataIORef & dio)
{
   (void) Close();

   _writerIO = dio;
   SeekableDataIO * seekable = dynamic_cast<SeekableDataIO *>(dio.GetObjectPointer());
   const int64 startOffset = seekable ? seekable->GetPosition() : -1;
   if (startOffset >= 0)
   {
      // Offsets are kept relative to here, so an archive written after other
      // data in the stream has its headers rewritten in the right place.
      _seekableWriterIO  = seekable;
      _streamStartOffset = startOffset;
   }
}

status_t TarFileWriter :: SetFile(const char * outputFileName, bool append)
{
   (void) Close();
   if (outputFileName == nullptr) return B_NO_ERROR;

   FILE * file;
   if (append)
   {
      // Not "ab": in append mode every write goes to the end of the file, so
      // the header rewritten by FinishCurrentFileDataBlock() would land after
      // the data instead of over the entry's header.
      const int fd = open(outputFileName, O_RDWR | O_CREAT, 0666);
      if (fd < 0) return B_ERRNO;
      file = fdopen(fd, "r+b");
      if (file == nullptr)
      {
         const int savedErrno = errno;
         close(fd);
         errno = savedErrno;
         return B_ERRNO;
      }
      if (fseeko(file, 0, SEEK_END) != 0)
      {
         const int savedErrno = errno;
         fclose(file);
         errno = savedErrno;
         return B_ERRNO;
      }
   }
   else
   {
      (void) DeleteFile(outputFileName);
      file = fopen(outputFileName, "wb");
      if (file == nullptr) return B_ERRNO;
   }

   FileDataIO * fileIO = new (std::nothrow) FileDataIO(file);
   if (fileIO == nullptr)
   {
      fclose(file);
      TRETURN_OUT_OF_MEMORY;
   }

   _writerIO.SetRef(fileIO);
   _seekableWriterIO = fileIO;
   const int64 length = fileIO->GetPosition();
   _currentSeekPosition = (length > 0) ? static_cast<uint64>(length) : 0;
   return B_NO_ERROR;
}

status_t TarFileWriter :: WriteFileHeader(const char * fileName, uint32 fileMode, uint32 ownerID, uint32 groupID, uint64 modificationTime, int linkIndicator, const char * linkedFileName, uint64 prestatedFileSize)
{
   if (fileName == nullptr) return B_BAD_ARGUMENT;
   const size_t nameLength = strlen(fileName);
   const size_t linkLength = linkedFileName ? strlen(linkedFileName) : 0;
   if ((nameLength > TAR_NAME_SIZE) || (linkLength > TAR_LINK_SIZE)) return B_BAD_ARGUMENT;

   // Any other value would put a type character into the header that no tar
   // reader knows ('0' + 200 is not even a digit).
   if ((linkIndicator < 0) || (linkIndicator > TAR_MAX_LINK_INDICATOR))
   {
      LogTime(TESSEL_LOG_ERROR, "TarFileWriter::WriteFileHeader():  link indicator %i of entry [%s] is not a tar entry type (0 to %i)\n", linkIndicator, fileName, static_cast<int>(TAR_MAX_LINK_INDICATOR));
      return B_BAD_ARGUMENT;
   }

   const uint64 modificationSeconds = (modificationTime >= MICROS_PER_SECOND) ? (modificationTime / MICROS_PER_SECOND) : 0;
   if ((!FitsOctalField(fileMode, TAR_MODE_SIZE)) || (!FitsOctalField(ownerID, TAR_OWNER_SIZE)) || (!FitsOctalField(groupID, TAR_GROUP_SIZE))
    || (!FitsOctalField(prestatedFileSize, TAR_SIZE_SIZE)) || (!FitsOctalField(modificationSeconds, TAR_MTIME_SIZE))) return B_BAD_ARGUMENT;

   TRETURN_ON_ERROR(FinishCurrentFileDataBlock());
   if ((_currentSeekPosition % TAR_BLOCK_SIZE) != 0) return B_BAD_OBJECT;

   _currentHeaderOffset = static_cast<int64>(_currentSeekPosition);

   uint8 * h = _currentHeaderBytes;
   memset(h, 0, sizeof(_currentHeaderBytes));
   memcpy(h + TAR_NAME_OFFSET, fileName, nameLength);
   WriteOctalField(h + TAR_MODE_OFFSET,  TAR_MODE_SIZE,  fileMode);
   WriteOctalField(h + TAR_OWNER_OFFSET, TAR_OWNER_SIZE, ownerID);
   WriteOctalField(h + TAR_GROUP_OFFSET, TAR_GROUP_SIZE, groupID);
   WriteOctalField(h + TAR_SIZE_OFFSET,  TAR_SIZE_SIZE,  prestatedFileSize);
   if (modificationTime >= MICROS_PER_SECOND) WriteOctalField(h + TAR_MTIME_OFFSET, TAR_MTIME_SIZE, modificationSeconds);
   h[TAR_TYPE_OFFSET] = static_cast<uint8>('0' + linkIndicator);
   if (linkedFileName) memcpy(h + TAR_LINK_OFFSET, linkedFileName, linkLength);
   UpdateCurrentHeaderChecksum();

   const uint32 numWritten = _writerIO->WriteFully(h, TAR_BLOCK_SIZE);
   _currentSeekPosition += numWritten;
   if (numWritten < TAR_BLOCK_SIZE) return B_IO_ERROR;

   _prestatedFileSize = prestatedFileSize;
   return B_NO_ERROR;
}

status_t TarFileWriter :: WriteFileData(const uint8 * fileData, uint32 numBytes)
{
   if ((!_writerIO) || (_currentHeaderOffset < 0)) return B_BAD_OBJECT;

   const uint32 numWritten = _writerIO->WriteFully(fileData, numBytes);
   _currentSeekPosition += numWritten;
   return (numWritten < numBytes) ? B_IO_ERROR : B_NO_ERROR;
}

status_t TarFileWriter :: WritePaddingBytes(uint32 numBytes)
{
   static const uint8 zeros[TAR_BLOCK_SIZE] = {0};
   const uint32 numWritten = _writerIO->WriteFully(zeros, numBytes);
   _currentSeekPosition += numWritten;
   return (numWritten < numBytes) ? B_IO_ERROR : B_NO_ERROR;
}

status_t TarFileWriter :: FinishCurrentFileDataBlock()
{
   if (!_writerIO) return B_BAD_OBJECT;
   if (_currentHeaderOffset < 0) return B_NO_ERROR;

   const uint64 dataEnd = _currentSeekPosition;
   const uint32 partial = static_cast<uint32>(dataEnd % TAR_BLOCK_SIZE);
   if (partial > 0) TRETURN_ON_ERROR(WritePaddingBytes(TAR_BLOCK_SIZE - partial));

   const uint64 fileSize = dataEnd - (static_cast<uint64>(_currentHeaderOffset) + TAR_BLOCK_SIZE);
   if (_seekableWriterIO)
   {
      if (!FitsOctalField(fileSize, TAR_SIZE_SIZE)) return B_BAD_ARGUMENT;
      WriteOctalField(_currentHeaderBytes + TAR_SIZE_OFFSET, TAR_SIZE_SIZE, fileSize);
      UpdateCurrentHeaderChecksum();

      TRETURN_ON_ERROR(_seekableWriterIO->Seek(_streamStartOffset + _currentHeaderOffset, SeekableDataIO::IO_SEEK_SET));
      if (_writerIO->WriteFully(_currentHeaderBytes, TAR_BLOCK_SIZE) < TAR_BLOCK_SIZE) return B_IO_ERROR;
      TRETURN_ON_ERROR(_seekableWriterIO->Seek(_streamStartOffset + static_cast<int64>(_currentSeekPosition), SeekableDataIO::IO_SEEK_SET));
   }
   else if (fileSize != _prestatedFileSize)
   {
      char name[TAR_NAME_SIZE + 1];
      memcpy(name, _currentHeaderBytes + TAR_NAME_OFFSET, TAR_NAME_SIZE);
      name[TAR_NAME_SIZE] = '\0';
      LogTime(TESSEL_LOG_ERROR, "TarFileWriter::FinishCurrentFileDataBlock():  DataIO isn't seekable, and the file-length (%llu) of the current entry [%s] doesn't match the prestated file-length (%llu)!  Can't update the tar entry header!\n",
              static_cast<unsigned long long>(fileSize), name, static_cast<unsigned long long>(_prestatedFileSize));
      return B_BAD_ARGUMENT;
   }

   _currentHeaderOffset = -1;
   _prestatedFileSize   = 0;
   return B_NO_ERROR;
}

void TarFileWriter :: UpdateCurrentHeaderChecksum()
{
   uint8 * checksumField = _currentHeaderBytes + TAR_CHECKSUM_OFFSET;
   memset(checksumField, ' ', TAR_CHECKSUM_SIZE);

   uint32 checksum = 0;
   for (uint32 i = 0; i < TAR_BLOCK_SIZE; i++) checksum += _currentHeaderBytes[i];
   WriteOctalField(checksumField, TAR_CHECKSUM_SIZE, checksum);
}

} // namespace tessel
