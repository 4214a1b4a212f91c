#include "tessel/reflector/RateLimitSessionIOPolicy.h"

namespace tessel {

namespace {

const uint32 ALL_BITS = 0xFFFFFFFF;
const uint64 MICROS_PER_SECOND = 1000000;

} // namespace

RateLimitSessionIOPolicy::RateLimitSessionIOPolicy(uint32 maxRate, uint32 byteLimit)
   : _maxRate(maxRate)
   , _byteLimit(byteLimit)
   , _lastTransferAt(0)
   , _transferTally(0)
   , _numParticipants(0)
{
   // empty
}

RateLimitSessionIOPolicy::~RateLimitSessionIOPolicy()
{
   // empty
}

uint32 RateLimitSessionIOPolicy::GetBudget(uint64 now) const
{
   if (_lastTransferAt == 0) return ALL_BITS;
   if (now <= _lastTransferAt) return 0;

   // A long quiet spell must pay off everything, so both the product and the
   // budget saturate instead of wrapping round to a small number.
   const uint64 elapsed = now - _lastTransferAt;
   if ((_maxRate > 0) && (elapsed > (0xFFFFFFFFFFFFFFFFULL / _maxRate))) return ALL_BITS;
   const uint64 budget = (elapsed * _maxRate) / MICROS_PER_SECOND;
   return (budget > ALL_BITS) ? ALL_BITS : static_cast<uint32>(budget);
}

void RateLimitSessionIOPolicy::UpdateTransferTally(uint64 now)
{
   if (_maxRate == 0) {_transferTally = ALL_BITS; return;}

   const uint32 budget = GetBudget(now);
   _transferTally = (budget >= _transferTally) ? 0 : (_transferTally - budget);
}

uint64 RateLimitSessionIOPolicy::GetPulseTime(const PulseArgs & args)
{
   if ((_maxRate == 0) || (IsThrottled() == false)) return TIME_FOREVER;
   return args.GetCallbackTime() + ((static_cast<uint64>(_transferTally) * MICROS_PER_SECOND) / _maxRate);
}

void RateLimitSessionIOPolicy::Pulse(const PulseArgs & args)
{
   // The last transfer time stays where BeginIO() put it, so the next
   // BeginIO() pays for the same interval again; the tally cannot drop below 0.
   UpdateTransferTally(args.GetCallbackTime());
}

void RateLimitSessionIOPolicy::PolicyHolderAdded(const PolicyHolder &)
{
   // empty
}

void RateLimitSessionIOPolicy::PolicyHolderRemoved(const PolicyHolder &)
{
   // empty
}

void RateLimitSessionIOPolicy::BeginIO(uint64 now)
{
   UpdateTransferTally(now);
   _lastTransferAt = now;
   _numParticipants = 0;
   if ((_maxRate == 0) || (IsThrottled())) InvalidatePulseTime();
}

bool RateLimitSessionIOPolicy::OkayToTransfer(const PolicyHolder &)
{
   if ((_maxRate == 0) || (IsThrottled())) return false;
   _numParticipants++;
   return true;
}

uint32 RateLimitSessionIOPolicy::GetMaxTransferChunkSize(const PolicyHolder &)
{
   // Asked out of turn (nobody okayed in this pass) there is no share to give.
   if ((_numParticipants == 0) || (_byteLimit <= _transferTally)) return 0;
   return (_byteLimit - _transferTally) / _numParticipants;
}

void RateLimitSessionIOPolicy::BytesTransferred(const PolicyHolder &, uint32 numBytes)
{
   // Saturating: a wrapped tally would open the gate to a session that just moved the most.
   _transferTally = (numBytes > (ALL_BITS - _transferTally)) ? ALL_BITS : (_transferTally + numBytes);
}

void RateLimitSessionIOPolicy::EndIO(uint64)
{
   // empty
}

} // namespace tessel
