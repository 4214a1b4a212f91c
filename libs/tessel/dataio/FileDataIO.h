#ifndef TESSEL_DATAIO_FILEDATAIO_H
#define TESSEL_DATAIO_FILEDATAIO_H

#include <cstdio>

#include "tessel/dataio/SeekableDataIO.h"
#include "tessel/system/ObjectCounter.h"

namespace tessel {

// A seekable byte stream over a C stream (FILE), which it owns and closes on
// Shutdown(), SetFile() and destruction. It can also be built from a path and
// a mode, in which case the file is opened only on the first Read(), Write()
// or Seek() (or EnsureDeferredModeFopenCalled()), and only that once: a file
// that fails to open then leaves the stream closed for good. The log files
// use it and test GetFile() to see whether a file is held.
//
// Both select sockets are one uncounted handle to a Socket member that holds
// the file's descriptor (or none) and never closes it: the FILE owns it.
class FileDataIO : public SeekableDataIO, private CountedObject<FileDataIO>
{
public:
   // Adopts (file), which may be null (then the stream holds no file).
   explicit FileDataIO(FILE * file = nullptr);

   // Stores copies of (path) and (mode) and opens nothing yet. A null mode
   // opens for binary reading ("rb"); a null path leaves nothing to open.
   FileDataIO(const char * path, const char * mode);

   // Closes the file, if any.
   virtual ~FileDataIO();

   // Reads up to (size) bytes with the C library's buffered read. Returns the
   // count read, or -1 when nothing could be read (end of file, error, no file).
   virtual int32 Read(void * buffer, uint32 size);

   // Writes up to (size) bytes. Returns the count written, or -1 when nothing
   // could be written (error, no file).
   virtual int32 Write(const void * buffer, uint32 size);

   // Flushes the C stream (nothing without a file).
   virtual void FlushOutput();

   // Closes the file, if any, and drops a pending path.
   virtual void Shutdown();

   // B_BAD_ARGUMENT for an origin other than IO_SEEK_*, B_BAD_OBJECT without a
   // file (or when the deferred open failed), the errno status when the C
   // library's seek fails.
   virtual status_t Seek(int64 offset, int origin);

   // The C stream's position (-1 on error). Without a file: 0 while a path is
   // still pending, else -1.
   virtual int64 GetPosition() const;

   // The file's descriptor, held without owning it; -1 without a file.
   virtual const ConstSocketRef & GetReadSelectSocket() const {return _selectSocketRef;}
   virtual const ConstSocketRef & GetWriteSelectSocket() const {return _selectSocketRef;}

   // The file we hold, or null.
   FILE * GetFile() const {return _file;}

   // Closes the current file and drops any pending path, then adopts (file).
   void SetFile(FILE * file);

   // Forgets the file without closing it: the caller now owns it. A pending
   // path stays pending.
   void ReleaseFile() {_file = nullptr; UpdateSelectSocket();}

   // When a path is pending and no file is open, opens it now and returns
   // whether a file is open afterwards; otherwise returns false.
   bool EnsureDeferredModeFopenCalled();

   // Frees the pending path and mode.
   void FreePendingFileInfo();

private:
   // Points the select socket at the current file's descriptor, or at none.
   void UpdateSelectSocket();

   char * _pendingFilePath;
   char * _pendingFileMode;
   FILE * _file;
   ConstSocketRef _selectSocketRef;   // uncounted, always points at _selectSocket
   Socket _selectSocket;              // never closes what it holds
};

typedef Ref<FileDataIO> FileDataIORef;

} // namespace tessel

#endif
