#ifndef TESSEL_DATAIO_BYTEBUFFERDATAIO_H
#define TESSEL_DATAIO_BYTEBUFFERDATAIO_H

#include "tessel/dataio/SeekableDataIO.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/ByteBuffer.h"

namespace tessel {

// A seekable stream over a ByteBuffer in memory: reads come from the buffer at
// the position, writes overwrite and extend it. Used to build or parse a
// flattened form through the stream interface, and by tests that drive a
// gateway with raw bytes. Reading at the end gives 0 (not -1), so a gateway
// reading from it sees "nothing more for now" rather than a closed stream.
//
// A write past the end grows the allocation to twice the new end, so a run of
// small appends reallocates only about log2(n) times. Nothing to wait on: the
// select sockets are null handles.
class ByteBufferDataIO : public SeekableDataIO, private CountedObject<ByteBufferDataIO>
{
public:
   // Streams over (buf), which may be null (then reads and writes fail), from
   // position 0.
   explicit ByteBufferDataIO(const ByteBufferRef & buf = ByteBufferRef()) : _buf(buf), _seekPos(0) {/* empty */}

   // Copies up to (size) bytes from the position and advances it. 0 at or past
   // the end; -1 without a buffer.
   virtual int32 Read(void * buffer, uint32 size);

   // Writes (size) bytes at the position and advances it, extending the buffer
   // as needed; a gap left by seeking past the end reads back as zero bytes.
   // Returns (size), or -1 without a buffer or when the buffer cannot grow (the
   // position and the data are then unchanged).
   virtual int32 Write(const void * buffer, uint32 size);

   virtual void FlushOutput() {/* empty */}

   // Lets go of the buffer.
   virtual void Shutdown() {_buf.Reset();}

   // Moves the position: from the start, by (offset) from the position, or
   // (offset) bytes back from the end. A position past the end is allowed; a
   // negative one (or one beyond 2^31-1) gives B_BAD_ARGUMENT and leaves the
   // position alone, as does an unknown origin.
   virtual status_t Seek(int64 offset, int origin);

   virtual int64 GetPosition() const {return _seekPos;}

   // The buffer streamed over (may be null).
   const ByteBufferRef & GetBuffer() const {return _buf;}

   // Streams over (buf) from position 0.
   void SetBuffer(const ByteBufferRef & buf) {_buf = buf; _seekPos = 0;}

private:
   ByteBufferRef _buf;
   int32 _seekPos;
};

typedef Ref<ByteBufferDataIO> ByteBufferDataIORef;

} // namespace tessel

#endif
