#ifndef TESSEL_REFLECTOR_ABSTRACTSESSIONIOPOLICY_H
#define TESSEL_REFLECTOR_ABSTRACTSESSIONIOPOLICY_H

#include "tessel/system/ObjectCounter.h"
#include "tessel/util/PulseNode.h"
#include "tessel/util/RefCount.h"

namespace tessel {

class AbstractReflectSession;

// The view of one session in one direction that a policy is shown. A
// short-lived value made by its caller. The session is null when it has
// nothing to move in the current pass.
class PolicyHolder
{
public:
   PolicyHolder(AbstractReflectSession * session, bool isInput) : _session(session), _isInput(isInput) {/* empty */}

   AbstractReflectSession * GetSession() const {return _session;}
   bool IsInput() const {return _isInput;}

private:
   AbstractReflectSession * _session;
   bool _isInput;
};

// Decides, pass by pass of the event loop, which sessions may read or write
// and how many bytes each may move. One policy may serve many sessions in
// either direction and then rations the bytes among all of them. The loop
// calls, in each pass: BeginIO() once before the first OkayToTransfer(),
// OkayToTransfer() once per holder that has something to move,
// GetMaxTransferChunkSize() for every okayed holder once all were asked,
// BytesTransferred() after each transfer, and EndIO() once at the end. A
// policy may ask to be pulsed, for instance to let a throttled transfer
// continue when no socket becomes ready. It belongs to the loop thread of the
// server whose sessions use it.
class AbstractSessionIOPolicy : public PulseNode, public RefCountable, private CountedObject<AbstractSessionIOPolicy>
{
public:
   AbstractSessionIOPolicy() : _hasBegun(false) {/* empty */}
   virtual ~AbstractSessionIOPolicy() {/* empty */}

   // A session started to use this policy (SetInputPolicy()/SetOutputPolicy()).
   virtual void PolicyHolderAdded(const PolicyHolder & holder) = 0;

   // A session stopped using it (replaced, or destroyed).
   virtual void PolicyHolderRemoved(const PolicyHolder & holder) = 0;

   // The first call of a pass, before any OkayToTransfer() of the pass.
   virtual void BeginIO(uint64 now) = 0;

   // May this holder move data in this pass?
   virtual bool OkayToTransfer(const PolicyHolder & holder) = 0;

   // The most bytes this holder may move now; asked only for okayed holders.
   virtual uint32 GetMaxTransferChunkSize(const PolicyHolder & holder) = 0;

   // What the holder actually moved.
   virtual void BytesTransferred(const PolicyHolder & holder, uint32 numBytes) = 0;

   // The last call of a pass.
   virtual void EndIO(uint64 now) = 0;

private:
   friend class ReflectServer;

   bool _hasBegun;   // set and cleared by the event loop only, so BeginIO()/EndIO() run once per pass
};

typedef Ref<AbstractSessionIOPolicy> AbstractSessionIOPolicyRef;

} // namespace tessel

#endif
