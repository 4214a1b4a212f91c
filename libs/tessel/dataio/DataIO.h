#ifndef TESSEL_DATAIO_DATAIO_H
#define TESSEL_DATAIO_DATAIO_H

#include <sys/uio.h>

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/Socket.h"

namespace tessel {

// A byte stream: a socket, a child process, a file or a buffer in memory.
// Gateways and the flattening helpers read and write through this interface
// and never touch descriptors themselves. Streams are shared through Ref
// handles and used by one thread at a time.
//
// Read() and Write() move up to the number of bytes asked and return how many
// they moved: 0 means nothing could be moved now (a non-blocking stream would
// block), -1 an error or the end of the stream.
//
// The event loop waits on the stream's select sockets before it reads or
// writes; a stream without a descriptor returns a null handle and is then
// never waited on.
class DataIO : public RefCountable, private NotCopyable
{
public:
   DataIO() {/* empty */}
   virtual ~DataIO() {/* empty */}

   // Copies up to (size) bytes from the stream into (buffer).
   virtual int32 Read(void * buffer, uint32 size) = 0;

   // Writes up to (size) bytes from (buffer) to the stream.
   virtual int32 Write(const void * buffer, uint32 size) = 0;

   // Writes the (count) pieces at (pieces) in order, as one write where the
   // stream can: the bytes moved (a short count when the stream took only
   // part), 0 when nothing could move now, -1 on error. The default writes
   // the pieces one by one and stops at the first short write.
   virtual int32 WriteGathered(const struct iovec * pieces, uint32 count)
   {
      int32 total = 0;
      for (uint32 i = 0; i < count; i++)
      {
         const uint32 size = static_cast<uint32>(pieces[i].iov_len);
         const int32 wrote = Write(pieces[i].iov_base, size);
         if (wrote < 0) return (total > 0) ? total : -1;
         total += wrote;
         if (static_cast<uint32>(wrote) < size) break;
      }
      return total;
   }

   // The longest time (microseconds) output may stay blocked before the event
   // loop gives up on the stream. TIME_FOREVER (the default) means no limit.
   virtual uint64 GetOutputStallLimit() const {return TIME_FOREVER;}

   // Pushes out whatever the stream holds back for efficiency.
   virtual void FlushOutput() = 0;

   // Closes the stream; later reads and writes fail.
   virtual void Shutdown() = 0;

   // The socket the event loop (or a synchronous gateway call) waits on for
   // readability. The default, for streams with no descriptor, is a null handle.
   virtual const ConstSocketRef & GetReadSelectSocket() const {return GetNullSocket();}

   // The socket waited on for writability; the default is a null handle.
   virtual const ConstSocketRef & GetWriteSelectSocket() const {return GetNullSocket();}

   // Reserved for a future status query. Every stream answers B_UNIMPLEMENTED.
   virtual status_t ReservedQuery() {return B_UNIMPLEMENTED;}

   // True while the stream still holds output of its own that it has not yet
   // passed to its descriptor. The default holds none.
   virtual bool HasBufferedOutput() const {return false;}

   // Asks the stream to push its held output on. The default does nothing.
   virtual void WriteBufferedOutput() {/* empty */}

   // Calls Write() with the unwritten remainder until all (size) bytes are
   // written or a call returns 0 or less. Returns the number of bytes written.
   uint32 WriteFully(const void * buffer, uint32 size);

   // Calls Read() for the missing remainder until all (size) bytes have arrived
   // or a call returns 0 or less. Returns the number of bytes read; fewer than
   // (size) on a short or non-blocking stream. Reports no error of its own.
   uint32 ReadFully(void * buffer, uint32 size);

protected:
   // One shared null handle, for streams that have nothing to wait on.
   static const ConstSocketRef & GetNullSocket()
   {
      static const ConstSocketRef _nullSocket;
      return _nullSocket;
   }
};

typedef Ref<DataIO> DataIORef;

inline uint32 DataIO::WriteFully(const void * buffer, uint32 size)
{
   const uint8 * b = static_cast<const uint8 *>(buffer);
   uint32 done = 0;
   while (done < size)
   {
      const int32 r = Write(b + done, size - done);
      if (r <= 0) break;
      done += static_cast<uint32>(r);
   }
   return done;
}

inline uint32 DataIO::ReadFully(void * buffer, uint32 size)
{
   uint8 * b = static_cast<uint8 *>(buffer);
   uint32 done = 0;
   while (done < size)
   {
      const int32 r = Read(b + done, size - done);
      if (r <= 0) break;
      done += static_cast<uint32>(r);
   }
   return done;
}

} // namespace tessel

#endif
