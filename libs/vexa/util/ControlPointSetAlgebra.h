#ifndef VEXA_UTIL_CONTROLPOINTSETALGEBRA_H
#define VEXA_UTIL_CONTROLPOINTSETALGEBRA_H

// Operations on whole address and value sets.

#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/IControlPointValueSet.h"

namespace vexa {

// Appends the addresses of (b) to (a), keeping duplicates. An empty (b)
// changes nothing; an empty (a) becomes (b), shared. Two single-address sets
// become a new list; lists are extended in place; a union takes (b) (or b's
// members) in place; otherwise (a) becomes a new union of (a) and (b).
// Where a set is extended in place, every holder of it sees the change: only
// combine sets you own. Returns "Error" when a new set cannot be made and
// "Out of Memory" when a list cannot grow.
tessel::status_t CombineAddressSets(ControlPointAddressSetRef & a, const ControlPointAddressSetRef & b);

// The same for value sets, a single-value set with a repeat count of 1 in the
// role of the single-address set.
tessel::status_t CombineValueSets(ControlPointValueSetRef & a, const ControlPointValueSetRef & b);

} // namespace vexa

#endif
