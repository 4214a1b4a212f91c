#ifndef TESSEL_DATAIO_MULTIDATAIO_H
#define TESSEL_DATAIO_MULTIDATAIO_H

#include "tessel/dataio/SeekableDataIO.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/Queue.h"

namespace tessel {

// Fans one stream out over several children so that copies of a file stay
// identical: reads come from the first child (the others skip the same
// bytes), writes go to every child, seeks move them all. With absorbing on, a
// failing child is dropped as long as another one remains.
class MultiDataIO : public SeekableDataIO, private CountedObject<MultiDataIO>
{
public:
   explicit MultiDataIO(bool absorbPartialErrors = false) : _absorbPartialErrors(absorbPartialErrors) {/* empty */}
   virtual ~MultiDataIO() {/* empty */}

   // Without children: 0. A read failure of the first child is -1 (or, when
   // absorbing, that child is dropped and the next one is read).
   virtual int32 Read(void * buffer, uint32 size);

   // Writes to every child, last to first, never more than the fewest bytes an
   // earlier child took; children that took more are seeked back so that all
   // stand at one place. Returns the fewest bytes written.
   virtual int32 Write(const void * buffer, uint32 size);

   virtual status_t Seek(int64 offset, int whence) {return SeekAll(0, offset, whence);}

   // The first child's position, -1 when it is not seekable or there is none.
   virtual int64 GetPosition() const;

   virtual uint64 GetOutputStallLimit() const {return _childIOs.HasItems() ? _childIOs.Head()->GetOutputStallLimit() : TIME_FOREVER;}
   virtual void FlushOutput();
   virtual void Shutdown() {_childIOs.Clear();}
   virtual const ConstSocketRef & GetReadSelectSocket() const {return _childIOs.HasItems() ? _childIOs.Head()->GetReadSelectSocket() : GetNullSocket();}
   virtual const ConstSocketRef & GetWriteSelectSocket() const {return _childIOs.HasItems() ? _childIOs.Head()->GetWriteSelectSocket() : GetNullSocket();}
   virtual bool HasBufferedOutput() const;
   virtual void WriteBufferedOutput();

   // Seeks the children from the last down to index (first).
   status_t SeekAll(uint32 first, int64 offset, int whence);

   Queue<DataIORef> & GetChildDataIOs() {return _childIOs;}
   const Queue<DataIORef> & GetChildDataIOs() const {return _childIOs;}
   status_t AddChild(const DataIORef & child) {return _childIOs.AddTail(child) ? B_NO_ERROR : B_OUT_OF_MEMORY;}

   void SetAbsorbPartialErrors(bool absorb) {_absorbPartialErrors = absorb;}
   bool IsAbsorbPartialErrors() const {return _absorbPartialErrors;}

private:
   bool CanDrop() const {return (_absorbPartialErrors) && (_childIOs.GetNumItems() > 1);}

   Queue<DataIORef> _childIOs;
   bool _absorbPartialErrors;
};

typedef Ref<MultiDataIO> MultiDataIORef;

} // namespace tessel

#endif
