#ifndef VEXA_CONTROLPOINTS_RELATIVECHANGEWALK_H
#define VEXA_CONTROLPOINTS_RELATIVECHANGEWALK_H

#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/IControlPointValueSet.h"

namespace vexa {

// Walks the addresses of a relative change (AddControlPointValues) in step
// with their deltas and the limits in force: a limit set that runs out, or
// gives no value, leaves its last limit in force for the following
// addresses. Every gateway that applies relative changes uses it.
class RelativeChangeWalk
{
public:
   // (minimums) and (maximums) may be null. The sets must outlive the walk.
   RelativeChangeWalk(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums);

   // False when the addresses or the deltas cannot be walked.
   bool IsValid() const {return _valid;}

   // Steps to the next address and delta; false when either runs out.
   bool Next();

   const ControlPointAddress & GetAddress() const {return *_address;}
   const ControlPointValue & GetDelta() const {return *_delta;}

   // (start) plus the delta (numbers add, bools or, strings append), clamped
   // to the limits in force, carrying the delta's time and cue context.
   ControlPointValue Apply(const ControlPointValue & start) const;

private:
   bool _valid;
   ControlPointAddressSetIterator _addresses;
   ControlPointValueSetIterator _deltas, _minimums, _maximums;
   const ControlPointAddress * _address;
   const ControlPointValue * _delta;
   ControlPointValue _minimum, _maximum;
   bool _haveMinimum, _haveMaximum;
};

} // namespace vexa

#endif
