#ifndef VEXA_CONTROLPOINTS_INDEXEDBLOCKADDRESSSETITERATORIMPLEMENTATION_H
#define VEXA_CONTROLPOINTS_INDEXEDBLOCKADDRESSSETITERATORIMPLEMENTATION_H

#include "vexa/controlpoints/IControlPointAddressSet.h"

namespace vexa {

class IndexedBlockAddressSet;

// The plain cursor of an address pattern: an odometer over the slots, the
// last slot turning fastest, each slot taking its ranges in stored order and
// the values of a range in ascending order. A set with a wildcard slot, or
// without slots, yields nothing. Values stop at the None index (32766): the
// odometer never shows a value above it.
//
// The cursor holds the set by plain pointer: the set must outlive the cursor
// and stay unchanged while it walks. Cursors come from a pool; callers reach
// them through IndexedBlockAddressSet::CreateImplementation() and GetIterator().
class IndexedBlockAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
{
public:
   // Where one slot stands: its current range and the offset of the current
   // value from that range's low value (-1: just before the first value).
   struct IndexState
   {
      tessel::uint32 _rangeIndex;
      tessel::int32 _offset;  // a range can span all 65536 values, more than an int16 counts
   };

   IndexedBlockAddressSetIteratorImplementation() : _set(nullptr), _numSlots(0), _done(true) {/* empty */}

   // Positions the cursor before the first address of (set), which must have
   // at most eight slots.
   void Init(const IndexedBlockAddressSet * set);

   virtual ControlPointAddressSetIteratorImplementationRef Clone() const override;
   virtual const ControlPointAddress * GetNextAddress() override;

protected:
   // Moves slot (i) to its next value; true when it wrapped round to its first.
   bool StepSlot(tessel::uint32 i);

   const IndexedBlockAddressSet * _set;
   IndexState _states[CPA_NUM_TOKENS];
   tessel::uint32 _numSlots;
   ControlPointAddress _current;
   ControlPointAddress _returned;
   bool _done;
};

// The edges-only cursor: the set's first address, then every further value
// of slot 0 with the other slots at their first values, then every further
// value of slot 1, and so on; 1 + sum(values of slot i - 1) addresses. It
// touches the corners and edges of a large block without walking all of it.
class EdgesOnlyIndexedBlockAddressSetIteratorImplementation : public IndexedBlockAddressSetIteratorImplementation
{
public:
   EdgesOnlyIndexedBlockAddressSetIteratorImplementation() : _axis(0) {/* empty */}

   void Init(const IndexedBlockAddressSet * set) {IndexedBlockAddressSetIteratorImplementation::Init(set); _axis = 0;}

   virtual ControlPointAddressSetIteratorImplementationRef Clone() const override;
   virtual const ControlPointAddress * GetNextAddress() override;

private:
   tessel::uint32 _axis;
};

} // namespace vexa

#endif
