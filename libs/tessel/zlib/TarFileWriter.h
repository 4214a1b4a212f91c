#ifndef TESSEL_ZLIB_TARFILEWRITER_H
#define TESSEL_ZLIB_TARFILEWRITER_H

#include "tessel/dataio/DataIO.h"

namespace tessel {

class SeekableDataIO;

// Writes a tar archive entry by entry, to a file or to any DataIO: a header
// (WriteFileHeader()), then the entry's data in as many WriteFileData() calls
// as the caller likes; the next header, FinishCurrentFileDataBlock() or Close()
// pads the data to a 512-byte boundary. Headers are the classic 512-byte form
// without format magic or extended headers, and no end-of-archive blocks are
// written, so an archive can be appended to later.
//
// On a seekable stream the entry's size field is corrected from the data
// actually written, so a caller that does not know the size in advance may
// announce 0. On a stream that cannot seek the announced size must be right;
// a mismatch is refused when the entry is finished.
//
// Used by one thread; nothing is locked.
class TarFileWriter : public RefCountable, private NotCopyable
{
public:
   // A writer with no output; call SetFile() before writing.
   TarFileWriter();

   // As SetFile(outputFileName, append); check the first write's result.
   TarFileWriter(const char * outputFileName, bool append);

   // As SetFile(dio).
   explicit TarFileWriter(const DataIORef & dio);

   // Calls Close().
   virtual ~TarFileWriter();

   // Closes the current output, then opens (outputFileName). With (append) the
   // file keeps its content and its length becomes the position (a file whose
   // length is not a multiple of 512 cannot take further entries); otherwise
   // any existing file is deleted first and a new one created. A null name only
   // closes. The system's error text when the file cannot be opened.
   status_t SetFile(const char * outputFileName, bool append);

   // Closes the current output, then writes to (dio), seeking in it when it is
   // a SeekableDataIO. Positions count from where the stream stands now.
   void SetFile(const DataIORef & dio);

   // Finishes the open entry and starts one named (fileName) (at most 100
   // characters; as is (linkedFileName) when given). (modificationTime) is in
   // microseconds since 1970 and stored in whole seconds; (linkIndicator) 0 is a
   // regular file, 5 a folder (it becomes the type character '0' + indicator);
   // only the classic types 0 to 7 are taken.
   // (prestatedFileSize) goes into the header; it must be the exact data size
   // when the stream cannot seek. B_BAD_ARGUMENT for a name that is too long, a
   // number that does not fit its header field or another link indicator, B_BAD_OBJECT without output or
   // when the archive's length is not a multiple of 512, B_IO_ERROR for a
   // short write, or the error of finishing the previous entry.
   status_t WriteFileHeader(const char * fileName, uint32 fileMode, uint32 ownerID, uint32 groupID, uint64 modificationTime, int linkIndicator, const char * linkedFileName, uint64 prestatedFileSize);

   // Appends data to the open entry. B_BAD_OBJECT without output or without an
   // open entry, B_IO_ERROR when the stream took fewer bytes.
   status_t WriteFileData(const uint8 * fileData, uint32 numBytes);

   // Pads the open entry's data to a 512-byte boundary and, on a seekable
   // stream, rewrites its header with the size actually written. Succeeds at
   // once with no open entry. B_BAD_OBJECT without output, B_IO_ERROR for a
   // short write, the stream's error for a failed seek, and B_BAD_ARGUMENT (with
   // an error log line; the entry stays open) when the stream cannot seek and the
   // size written differs from the announced one.
   status_t FinishCurrentFileDataBlock();

   // Recomputes the checksum field of the open entry's header in memory.
   void UpdateCurrentHeaderChecksum();

   // Finishes the open entry (its result is returned) and lets go of the stream.
   status_t Close();

private:
   enum {TAR_BLOCK_SIZE = 512};

   status_t WritePaddingBytes(uint32 numBytes);

   DataIORef _writerIO;
   SeekableDataIO * _seekableWriterIO;   // the same stream when it can seek, else null
   int64 _currentHeaderOffset;           // -1 while no entry is open
   uint8 _currentHeaderBytes[TAR_BLOCK_SIZE];
   uint64 _prestatedFileSize;
   uint64 _currentSeekPosition;          // archive bytes so far
   int64 _streamStartOffset;             // where the archive begins in a seekable stream
};

typedef Ref<TarFileWriter> TarFileWriterRef;

} // namespace tessel

#endif
