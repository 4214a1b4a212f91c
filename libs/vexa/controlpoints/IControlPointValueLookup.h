#ifndef VEXA_CONTROLPOINTS_ICONTROLPOINTVALUELOOKUP_H
#define VEXA_CONTROLPOINTS_ICONTROLPOINTVALUELOOKUP_H

#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/controlpoints/ControlPointValue.h"

namespace vexa {

// A table of current control-point values that a TableLookupValueSet reads
// from at the moment each value is asked for. Gateways that keep a local
// address-to-value table (the client's value store, a window's preview) and
// the mixer state engine implement it. Not reference counted: the implementer
// outlives every lookup set and cursor over it.
class IControlPointValueLookup
{
public:
   IControlPointValueLookup() {/* empty */}
   virtual ~IControlPointValueLookup() {/* empty */}

   // Called by a lookup set's cursor, on the thread that owns the table, once
   // per address it walks. Returns the value the table holds for (address),
   // or null when it holds none; an implementation may instead fill
   // (scratch), which the caller provides, and return a pointer to it. The
   // pointer stays valid until the table changes or the next call with the
   // same (scratch).
   virtual const ControlPointValue * GetValueForAddress(const ControlPointAddress & address, ControlPointValue & scratch) const = 0;
};

} // namespace vexa

#endif
