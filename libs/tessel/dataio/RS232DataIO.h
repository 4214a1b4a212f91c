#ifndef TESSEL_DATAIO_RS232DATAIO_H
#define TESSEL_DATAIO_RS232DATAIO_H

#include "tessel/dataio/DataIO.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace tessel {

// A serial port in raw 8-bit mode.
class RS232DataIO : public DataIO, private CountedObject<RS232DataIO>
{
public:
   // Opens (port) read-write without making it our controlling terminal and
   // sets a raw 8N line at (baudRate), which must be 1200, 9600, 19200, 38400,
   // 57600 or 115200; on any failure the object has no port.
   RS232DataIO(const char * port, uint32 baudRate, bool blocking);
   virtual ~RS232DataIO() {/* empty */}

   bool IsPortAvailable() const {return GetFileDescriptorOf(_handle) >= 0;}

   // -1 without a port.
   virtual int32 Read(void * buffer, uint32 size);
   virtual int32 Write(const void * buffer, uint32 size);

   // Waits until all output has been transmitted.
   virtual void FlushOutput();

   virtual void Shutdown() {Close();}
   void Close() {_handle.Reset();}

   virtual const ConstSocketRef & GetReadSelectSocket() const {return _handle;}
   virtual const ConstSocketRef & GetWriteSelectSocket() const {return _handle;}
   const ConstSocketRef & GetSerialSelectSocket() const {return _handle;}

   // Appends the device path of every serial port of the computer: the tty
   // devices backed by a serial driver, and the open pseudo-terminal slaves
   // (the usual stand-in for a serial line between two programs).
   static status_t GetAvailableSerialPortNames(Queue<String> & retNames);

private:
   bool _blocking;
   ConstSocketRef _handle;
};

typedef Ref<RS232DataIO> RS232DataIORef;

} // namespace tessel

#endif
