#ifndef TESSEL_DATAIO_ZLIBDATAIO_H
#define TESSEL_DATAIO_ZLIBDATAIO_H

#include <zlib.h>

#include "tessel/dataio/DataIO.h"
#include "tessel/system/ObjectCounter.h"

namespace tessel {

// A filter in front of another stream (the child): bytes written are deflated
// before they reach the child, bytes read from the child are inflated. zlib
// framing by default, gzip framing on request. Buffers are fixed (2048 bytes
// per direction and stage), so streaming allocates nothing beyond zlib's state.
//
// The end of the compressed stream (and the gzip trailer) is written when the
// stream is shut down, given a new child, or destroyed.
class ZLibDataIO : public DataIO, private CountedObject<ZLibDataIO>
{
public:
   enum {ZLIB_BUFFER_SIZE = 2048};

   explicit ZLibDataIO(int32 compressionLevel = 6);
   ZLibDataIO(const DataIORef & child, int32 compressionLevel = 6);
   ZLibDataIO(const DataIORef & child, int32 compressionLevel, bool gzipFormat);
   virtual ~ZLibDataIO();

   // Inflated bytes: the count, 0 when none are available yet, -1 at the end
   // of the compressed stream, on corrupt data, or when the child fails.
   virtual int32 Read(void * buffer, uint32 size);

   // Accepts up to the free room of the 2048-byte input buffer and deflates
   // what it can: the count accepted, -1 on error or without a child.
   virtual int32 Write(const void * buffer, uint32 size);

   // Deflates everything accepted up to a sync point and hands it to the child.
   virtual void FlushOutput();

   // Flushes, finishes the compressed stream into the child, and shuts it down.
   virtual void Shutdown();

   virtual const ConstSocketRef & GetReadSelectSocket() const {return _child ? _child->GetReadSelectSocket() : GetNullSocket();}
   virtual const ConstSocketRef & GetWriteSelectSocket() const {return _child ? _child->GetWriteSelectSocket() : GetNullSocket();}
   virtual bool HasBufferedOutput() const;
   virtual void WriteBufferedOutput() {(void) WriteAux(nullptr, 0, Z_NO_FLUSH);}

   // Finishes the old child's stream and starts fresh ones on (child).
   // "zlib init failure" when either stream cannot start (also for no child).
   status_t SetChildDataIO(const DataIORef & child);
   const DataIORef & GetChildDataIO() const {return _child;}

   bool IsGZipFormat() const {return _gzipFormat;}

private:
   void InitStreams();
   void EndInflate();
   void FinishDeflate();
   int32 WriteAux(const uint8 * data, uint32 size, int flushMode);
   int32 HandDeflatedToChild(bool & retHanded);
   uint32 HandOutInflated(uint8 * out, uint32 size);
   void RunInflate();

   DataIORef _child;
   int32 _compressionLevel;

   uint8 _inflateInput[ZLIB_BUFFER_SIZE];
   uint8 _inflateOutput[ZLIB_BUFFER_SIZE];
   const uint8 * _readPosition;
   bool _inflateReady;
   bool _inflateLive;
   bool _childReadable;
   z_stream _inflater;

   uint8 _deflateInput[ZLIB_BUFFER_SIZE];
   uint8 _deflateOutput[ZLIB_BUFFER_SIZE];
   const uint8 * _sendPosition;
   bool _deflateReady;
   bool _deflateFinished;
   z_stream _deflater;

   bool _gzipFormat;
};

// A ZLibDataIO that always speaks gzip framing.
class GZLibDataIO : public ZLibDataIO
{
public:
   GZLibDataIO(const DataIORef & child, int32 compressionLevel = 6) : ZLibDataIO(child, compressionLevel, true) {/* empty */}
};

typedef Ref<ZLibDataIO> ZLibDataIORef;

} // namespace tessel

#endif
