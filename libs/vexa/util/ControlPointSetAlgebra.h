#ifndef VEXA_UTIL_CONTROLPOINTSETALGEBRA_H
#define VEXA_UTIL_CONTROLPOINTSETALGEBRA_H

// Operations on whole address and value sets.

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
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

// Appends to (out) sets that together hold the addresses of (set), each of at
// most (maxAddresses) addresses, in the set's order. A null set adds nothing;
// a set that already fits is appended itself. Lists are cut into runs, unions
// member by member, any other set into new lists. "Error" for a maximum of 0
// with a set that does not fit or a set that cannot be walked, "Out of
// Memory" when a list or the queue cannot grow; (out) then keeps the pieces
// made so far.
tessel::status_t ChopControlPointAddressSet(const ControlPointAddressSetRef & set, tessel::Queue<ControlPointAddressSetRef> & out, tessel::uint32 maxAddresses);

// Walks (addresses) and (values) in step and puts at most (maxPairs) pairs
// into (table); a later pair of an address replaces the earlier one. Stops at
// the end of the shorter set; a maximum of 0 stores nothing. "Error" when a
// set cannot be walked or an entry cannot be stored.
tessel::status_t UnpackAddressValuePairs(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, tessel::Hashtable<ControlPointAddress, ControlPointValue> & table, tessel::uint32 maxPairs);

// A pooled command message with what-code (what) holding "a" (the archive of
// (addresses), when given), "v" (the archive of (values), when given) and
// "flags" (int32, only when not 0). An empty reference when a message cannot
// be had or a set does not archive.
tessel::MessageRef MakeSetsCommand(tessel::uint32 what, const IControlPointAddressSet * addresses, const IControlPointValueSet * values, tessel::uint32 flags);

// The set archived in the (index)-th sub-message of field (fieldName) of
// (msg) ("a" or "v" when the name is null), rebuilt through the default set
// factory; an empty reference when the field is missing or does not restore.
ControlPointAddressSetRef GetAddressSet(const tessel::Message & msg, tessel::uint32 index, const char * fieldName);
ControlPointValueSetRef GetValueSet(const tessel::Message & msg, tessel::uint32 index, const char * fieldName);

} // namespace vexa

#endif
