#ifndef TESSEL_REFLECTOR_RATELIMITSESSIONIOPOLICY_H
#define TESSEL_REFLECTOR_RATELIMITSESSIONIOPOLICY_H

#include "tessel/reflector/AbstractSessionIOPolicy.h"

namespace tessel {

// A byte-rate limiter with a burst allowance, shared by any number of
// sessions in either direction. It keeps a tally of the bytes moved that the
// elapsed time has not yet paid for, at (maxRate) bytes per second. While the
// tally is below half of (byteLimit), every session with something to move is
// let through and the room left under the limit is split equally among them;
// once the tally reaches half the limit nobody moves until time has paid it
// down, and the policy asks the loop to wake it when that will be.
//
//    AbstractSessionIOPolicyRef slow(new RateLimitSessionIOPolicy(10000, 4000));
//    session->SetOutputPolicy(slow);   // at most ~10 kB/s, bursts of up to 2000 bytes each
//
// Every operation is constant-time and allocation-free. Nothing is locked: the
// policy belongs to the loop thread of the server whose sessions use it.
class RateLimitSessionIOPolicy : public AbstractSessionIOPolicy, private CountedObject<RateLimitSessionIOPolicy>
{
public:
   // (maxRate) is in bytes per second; 0 stops all transfers. (byteLimit) is
   // the burst allowance; a limit of 0 or 1 lets nothing through.
   RateLimitSessionIOPolicy(uint32 maxRate, uint32 byteLimit);
   virtual ~RateLimitSessionIOPolicy();

   // While throttled, the time at which the whole tally will have been paid
   // for, counted from the callback time; otherwise never.
   virtual uint64 GetPulseTime(const PulseArgs & args);

   // Pays the tally down by the time elapsed since the last BeginIO().
   virtual void Pulse(const PulseArgs & args);

   virtual void PolicyHolderAdded(const PolicyHolder & holder);
   virtual void PolicyHolderRemoved(const PolicyHolder & holder);
   virtual void BeginIO(uint64 now);
   virtual bool OkayToTransfer(const PolicyHolder & holder);
   virtual uint32 GetMaxTransferChunkSize(const PolicyHolder & holder);
   virtual void BytesTransferred(const PolicyHolder & holder, uint32 numBytes);
   virtual void EndIO(uint64 now);

   uint32 GetMaxRate() const {return _maxRate;}
   uint32 GetByteLimit() const {return _byteLimit;}

private:
   // The bytes that the time from the last BeginIO() to (now) pays for; all
   // bits set before the first BeginIO().
   uint32 GetBudget(uint64 now) const;
   void UpdateTransferTally(uint64 now);
   bool IsThrottled() const {return _transferTally >= (_byteLimit >> 1);}

   uint32 _maxRate;
   uint32 _byteLimit;
   uint64 _lastTransferAt;   // run-time of the last BeginIO(); 0 means never
   uint32 _transferTally;    // bytes moved that elapsed time has not paid for yet
   uint32 _numParticipants;  // holders okayed in the current pass
};

typedef Ref<RateLimitSessionIOPolicy> RateLimitSessionIOPolicyRef;

} // namespace tessel

#endif
