#ifndef TESSEL_DATAIO_STDINDATAIO_H
#define TESSEL_DATAIO_STDINDATAIO_H

#include "tessel/dataio/DataIO.h"
#include "tessel/system/ObjectCounter.h"

namespace tessel {

// A stream on the process's standard input (descriptor 0), optionally
// writing to its standard output. Descriptor 0 is never closed by it: other
// code of the process may still read it after the stream is gone.
//
// A non-blocking stream switches descriptor 0 to non-blocking mode only for
// the duration of each read, because the descriptor (and its mode) is shared
// with every process that inherited it, such as the terminal's shell.
class StdinDataIO : public DataIO, private CountedObject<StdinDataIO>
{
public:
   // (blocking): whether reads may block. (writeToStdout): whether writes go
   // to standard output (otherwise they are accepted and dropped).
   StdinDataIO(bool blocking, bool writeToStdout);
   virtual ~StdinDataIO() {/* empty */}

   // The byte count, 0 when a non-blocking read would block, -1 at the end
   // of input or on error (and always after Shutdown()).
   virtual int32 Read(void * buffer, uint32 size);

   // With standard-output writing: the count written; else (size), unwritten.
   virtual int32 Write(const void * buffer, uint32 size);

   virtual void FlushOutput();

   // Stops reading; descriptor 0 itself stays open.
   virtual void Shutdown() {_stdinSocket.Reset();}

   virtual const ConstSocketRef & GetReadSelectSocket() const {return _stdinSocket;}
   virtual const ConstSocketRef & GetWriteSelectSocket() const {return _writeToStdout ? _stdinSocket : GetNullSocket();}

private:
   const bool _blocking;
   const bool _writeToStdout;
   ConstSocketRef _stdinSocket;   // descriptor 0, never closed by us
};

} // namespace tessel

#endif
