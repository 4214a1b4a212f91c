#ifndef VEXA_UTIL_CONTROLPOINTSETALGEBRA_H
#define VEXA_UTIL_CONTROLPOINTSETALGEBRA_H

// Operations on whole address and value sets: union, intersection and
// difference, cheap concatenation, chopping a large set into chunks for
// transmission, flattening nested unions, rebuilding a compact set from
// addresses and values, unpacking sets into tables, packing them into
// command messages and stepping through the values of a set.
//
// Several operations hand back one of their inputs instead of a copy when
// nothing changed (a union with an empty set, an intersection that removed
// nothing), and the combine operations extend an input in place: callers
// treat results as shared and combine only sets they own. Working tables are
// grown once to their final size and hash addresses as raw 16-byte keys.

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/IControlPointValueSet.h"

namespace vexa {

class MultiAddressSet;

// One distinct value kept once and shared by every consolidation record that carries it.
class RefCountedControlPointValue : public tessel::RefCountable
{
public:
   RefCountedControlPointValue() {/* empty */}
   explicit RefCountedControlPointValue(const ControlPointValue & value) : _value(value) {/* empty */}

   const ControlPointValue & GetValue() const {return _value;}

private:
   ControlPointValue _value;
};

// A working record of consolidation: one address and the shared value it carries.
struct ControlPointAddressAndValuePointer
{
   ControlPointAddress _address;
   const ControlPointValue * _value;
};

// The union of (a) and (b), each address once: a new table set (csi3),
// consolidated when (simplify). When one input is empty the other is
// returned itself. Null when either input is null or on failure.
ControlPointAddressSetRef UnifyAddressSets(const ControlPointAddressSetRef & a, const ControlPointAddressSetRef & b, bool simplify);

// The addresses of (a) that are in (b), or with (subtract) those that are
// not. An empty result is an empty union set (csi4); a result that removed
// nothing is (a) itself; otherwise a table set, consolidated when (simplify).
// Null when either input is null or on failure.
ControlPointAddressSetRef IntersectAddressSets(const ControlPointAddressSetRef & a, const ControlPointAddressSetRef & b, bool subtract, bool simplify);

// The compact equivalent of (set): its addresses as merged blocks plus one
// list of the addresses left over. Null on failure.
ControlPointAddressSetRef ConsolidateAddresses(const IControlPointAddressSet & set);

// How many distinct addresses of (a) are missing from (b): 0 for a null or
// empty (a), every distinct address of (a) for a null or empty (b) (a list
// that repeats an address counts it once), 0 when a set cannot be walked.
tessel::uint32 GetNumCPsInSetAThatAreNotInSetB(const IControlPointAddressSet * a, const IControlPointAddressSet * b);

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

// Appends to (out) sets that together hold the addresses of (set), each of
// at most (maxAddresses) addresses, in the set's order. A set no larger than
// the maximum is appended itself; blocks and indexed patterns are cut along
// their widest slot into smaller sets of the same class, unions member by
// member, lists and other classes into lists. A null set adds nothing.
// B_ERROR for a maximum of 0 on a larger set or a pattern that cannot be cut;
// a failure stops the chop and (out) keeps the pieces made so far.
tessel::status_t ChopControlPointAddressSet(const ControlPointAddressSetRef & set, tessel::Queue<ControlPointAddressSetRef> & out, tessel::uint32 maxAddresses);

// Appends the leaves of (set) to (out)'s members: unions are flattened
// recursively and indexed patterns, unless (keepIndexedBlocks), become their
// plain blocks. B_ERROR for a null set; stops at the first failure.
tessel::status_t SimplifyAddressSet(MultiAddressSet & out, const ControlPointAddressSetRef & set, bool keepIndexedBlocks);

// Rebuilds (addresses), and with (values) the values walked in step with
// them, as few blocks as the addresses and equal values allow: addresses
// sorted by value then address merge into blocks of one value each; each
// larger block becomes a member with a one-value list repeated for its size,
// and the single addresses left over form one list (with one value list),
// appended last. A union of one member is that member. B_ERROR (outputs
// untouched) when a set ends early or on allocation failure.
tessel::status_t ConsolidateControlPointSet(const IControlPointAddressSet & addresses, const IControlPointValueSet * values, ControlPointAddressSetRef & outAddresses, ControlPointValueSetRef * outValues);

// Adds every address of (set) to (table), grown first by the set's size.
tessel::status_t UnpackAddresses(const IControlPointAddressSet & set, tessel::Hashtable<ControlPointAddress, tessel::Void> & table);

// Puts at most (maxPairs) address and value pairs, walked in step, into
// (table); a later pair of an address replaces an earlier one; the walk ends
// with the shorter set. A (maxPairs) of 0 stores nothing and succeeds.
tessel::status_t UnpackAddressValuePairs(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, tessel::Hashtable<ControlPointAddress, ControlPointValue> & table, tessel::uint32 maxPairs);

// Calls fn(address, value) for each pair of (addresses) and (values) walked
// in step, until the shorter set ends; the first error (fn returns
// tessel::status_t) ends the walk and is returned, as is a set that cannot
// be walked.
template <typename F> tessel::status_t ForEachAddressValuePair(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, F && fn)
{
   ControlPointAddressSetIterator ai;
   ControlPointValueSetIterator vi;
   TRETURN_ON_ERROR(addresses.GetIterator(ai));
   TRETURN_ON_ERROR(values.GetIterator(vi));
   while(true)
   {
      const ControlPointAddress * a = ai.GetNextAddress();
      const ControlPointValue * v = a ? vi.GetNextValue() : nullptr;
      if (v == nullptr) return tessel::B_NO_ERROR;
      TRETURN_ON_ERROR(fn(*a, *v));
   }
}

// The first address and the first value; B_ERROR when either set is empty.
tessel::status_t UnpackAddressValuePair(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, ControlPointAddress & address, ControlPointValue & value);

// A pooled command message (what): the archive of (addresses) in "a", of
// (values) in "v" (each only when given) and (flags) in "flags" when not 0.
// Null when no message can be had (logged) or a set does not archive.
tessel::MessageRef MakeSetsCommand(tessel::uint32 what, const IControlPointAddressSet * addresses, const IControlPointValueSet * values, tessel::uint32 flags);

// The set archived in item (index) of (fieldName) ("a" or "v" when null),
// built through the default factory; null when the item is missing or does
// not make a set.
ControlPointAddressSetRef GetAddressSet(const tessel::Message & msg, tessel::uint32 index, const char * fieldName);
ControlPointValueSetRef GetValueSet(const tessel::Message & msg, tessel::uint32 index, const char * fieldName);

// The value after (current) among the first (maxValues) values of (it),
// wrapping to the first: steps a control through the choices of a value set.
// The first value when (current) is the last or not found; an empty value for
// an empty sequence.
ControlPointValue GetNextValueInSequence(const ControlPointValueSetIterator & it, const ControlPointValue & current, tessel::uint32 maxValues);

} // namespace vexa

#endif
