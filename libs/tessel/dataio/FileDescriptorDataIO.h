#ifndef TESSEL_DATAIO_FILEDESCRIPTORDATAIO_H
#define TESSEL_DATAIO_FILEDESCRIPTORDATAIO_H

#include "tessel/dataio/SeekableDataIO.h"
#include "tessel/system/ObjectCounter.h"

namespace tessel {

// A seekable stream over a descriptor that is already open: a pipe, a
// terminal, a device or a regular file. It opens nothing itself; the
// descriptor arrives in a ConstSocketRef, which closes it (when it owns it)
// once the last handle goes.
class FileDescriptorDataIO : public SeekableDataIO, private CountedObject<FileDescriptorDataIO>
{
public:
   // Holds (fd) and applies the blocking mode as SetBlockingIOEnabled() does;
   // when that fails the stream stays non-blocking.
   FileDescriptorDataIO(const ConstSocketRef & fd, bool blocking);
   virtual ~FileDescriptorDataIO() {/* empty */}

   // Seek origins 0..2 as lseek(); B_BAD_OBJECT without a descriptor,
   // B_BAD_ARGUMENT for another origin, the errno text when lseek() fails.
   virtual status_t Seek(int64 offset, int whence);

   // The descriptor's offset, -1 without a descriptor or on failure.
   virtual int64 GetPosition() const;

   // Blocking: the count moved (0 at the end of a file). Non-blocking: the
   // count moved, 0 when nothing can move now, -1 at the end of the stream.
   // -1 on error and without a descriptor.
   virtual int32 Read(void * buffer, uint32 size);
   virtual int32 Write(const void * buffer, uint32 size);

   virtual void FlushOutput() {/* empty */}

   // Drops our handle to the descriptor.
   virtual void Shutdown() {_fd.Reset();}

   virtual const ConstSocketRef & GetReadSelectSocket() const {return _fd;}
   virtual const ConstSocketRef & GetWriteSelectSocket() const {return _fd;}

   // Switches O_NONBLOCK on the descriptor and nothing else: the other status
   // flags (O_APPEND on a shared standard output, say) are kept. The stream's
   // flag follows only on success.
   status_t SetBlockingIOEnabled(bool blocking);
   bool IsBlockingIOEnabled() const {return _blocking;}

   const ConstSocketRef & GetFileDescriptor() const {return _fd;}

private:
   int32 Result(long n, uint32 size) const;

   ConstSocketRef _fd;
   bool _blocking;
};

typedef Ref<FileDescriptorDataIO> FileDescriptorDataIORef;

} // namespace tessel

#endif
