#ifndef TESSEL_DATAIO_SEEKABLEDATAIO_H
#define TESSEL_DATAIO_SEEKABLEDATAIO_H

#include "tessel/dataio/DataIO.h"

namespace tessel {

// A byte stream with a position that can be moved: files and buffers in memory.
class SeekableDataIO : public virtual DataIO
{
public:
   // Seek origins: from the start, from the current position, from the end.
   enum {
      IO_SEEK_SET = 0,
      IO_SEEK_CUR,
      IO_SEEK_END,
      NUM_IO_SEEKS
   };

   SeekableDataIO() {/* empty */}
   virtual ~SeekableDataIO() {/* empty */}

   // Moves the stream position by (offset) from (origin), one of IO_SEEK_*.
   // B_BAD_ARGUMENT for any other origin.
   virtual status_t Seek(int64 offset, int origin) = 0;

   // The current position, or -1 when the stream has no position.
   virtual int64 GetPosition() const = 0;

   // The length of the stream, found by seeking to its end and back to the
   // current position; -1 when the stream has no position or either seek fails.
   virtual int64 GetLength();
};

typedef Ref<SeekableDataIO> SeekableDataIORef;

inline int64 SeekableDataIO::GetLength()
{
   const int64 oldPos = GetPosition();
   if (oldPos < 0) return -1;
   if (Seek(0, IO_SEEK_END).IsError()) return -1;
   const int64 length = GetPosition();
   if (Seek(oldPos, IO_SEEK_SET).IsError()) return -1;
   return length;
}

} // namespace tessel

#endif
