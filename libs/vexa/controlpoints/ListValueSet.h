#ifndef VEXA_CONTROLPOINTS_LISTVALUESET_H
#define VEXA_CONTROLPOINTS_LISTVALUESET_H

#include "tessel/util/Queue.h"
#include "vexa/controlpoints/IControlPointValueSet.h"

namespace vexa {

// The type code of list value sets ('cvi1').
constexpr tessel::uint32 LIST_VALUE_SET_TYPE_CODE = 0x63766931;

// The basic value set: an explicit, ordered list of values. Code that has a
// few values, or appends them one by one, wraps them in a list to pass them
// wherever a value set is taken; a list is also the payload of a list value
// (OSC argument lists, timed fade trajectories).
//
// Two settings decide how a short list covers a longer run of addresses. The
// loop index is where a walk continues after the last stored value (negative
// counts from the end, results outside the list are clamped); the value count,
// when 0 or more, is how many values the set reports and a cursor yields.
// With both at -1, a list of k values gives its last value to every further
// address, so callers bound a walk by GetNumValues() or by their address set.
//
// Flat form: loop index (int32), value count (int32), then the value-list
// form of every stored value, whatever the two settings say.
class ListValueSet : public IControlPointValueSet
{
public:
   // An empty list with both settings -1.
   ListValueSet() : _loopIndex(-1), _valueCount(-1) {/* empty */}

   // Lists holding copies of the given values in argument order, both
   // settings -1.
   explicit ListValueSet(const ControlPointValue & a);
   ListValueSet(const ControlPointValue & a, const ControlPointValue & b);
   ListValueSet(const ControlPointValue & a, const ControlPointValue & b, const ControlPointValue & c);
   ListValueSet(const ControlPointValue & a, const ControlPointValue & b, const ControlPointValue & c, const ControlPointValue & d);

   // Copies the stored values and the two settings.
   ListValueSet(const ListValueSet & rhs);
   ListValueSet & operator=(const ListValueSet & rhs);

   // The stored values, which callers read and append to directly.
   tessel::Queue<ControlPointValue> & GetValues() {return _values;}
   const tessel::Queue<ControlPointValue> & GetValues() const {return _values;}

   tessel::int32 GetLoopIndex() const {return _loopIndex;}
   void SetLoopIndex(tessel::int32 loopIndex) {_loopIndex = loopIndex;}
   tessel::int32 GetValueCount() const {return _valueCount;}
   void SetValueCount(tessel::int32 valueCount) {_valueCount = valueCount;}

   // Always succeeds: the value count when it is 0 or more, else the number
   // of stored values.
   virtual tessel::status_t GetNumValues(tessel::uint32 & count) const override;
   virtual const char * GetTypeName() const override {return "ListValueSet";}

   // The type code, plus both settings, plus every value's checksum.
   virtual tessel::uint32 CalculateChecksum() const override;

   virtual ControlPointValueSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return LIST_VALUE_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override;
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Fewer than 8 bytes empty the list, set both settings to -1 and succeed.
   // Otherwise the settings come from the first 8 bytes and the stored values
   // from the value list after them; B_ERROR when that is malformed.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

   // "ListValueSet(loop,count): [sub0={...} sub1={...}]"
   tessel::String ToString() const;

   // Reads the stored values as a timed fade by their time stamps (the same
   // time base as (now)) and returns the value to apply, or null for an empty
   // list. A first value stamped with the largest int64 is untimed: it is
   // returned with both durations 0. Otherwise the target is the last value:
   // (waitTime) is how long from (now) until the second-to-last value's time
   // and (fadeTime) how long from then (or from (now), if later) until the
   // last value's time, both at least 0 (0 for a single value). Values before
   // the second-to-last play no part.
   const ControlPointValue * ComputeSimpleWaitFadeValues(tessel::int64 now, tessel::int64 & waitTime, tessel::int64 & fadeTime) const;

private:
   tessel::Queue<ControlPointValue> _values;
   tessel::int32 _loopIndex;
   tessel::int32 _valueCount;
};

typedef tessel::Ref<ListValueSet> ListValueSetRef;

// Sets that cannot be rebuilt as themselves (table-backed and filtered sets)
// flatten to a list's flat form: eight 0xFF bytes (loop index and value count
// -1), then the value list of the values their cursor yields, counted by
// their GetNumValues(). A set that cannot tell its count or give a cursor
// writes an empty value list.
tessel::uint32 GetYieldedValuesListFlattenedSize(const IControlPointValueSet & set);
void FlattenYieldedValuesAsList(const IControlPointValueSet & set, tessel::uint8 * buffer);

} // namespace vexa

#endif
