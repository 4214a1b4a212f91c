#ifndef VEXA_CONTROLPOINTS_DOUBLEVALUERANGEMAPPING_H
#define VEXA_CONTROLPOINTS_DOUBLEVALUERANGEMAPPING_H

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/IndexRangeSet.h"

namespace vexa {

// The value descriptions of a two-index parameter family: per set of primary
// indices, an opaque message describing the values allowed there. Part of
// the index-mapping configuration; made with plain allocation, shared through
// Ref/ConstRef. Stored messages are never null in practice; the text form and
// equality still accept a null one.
class DoubleValueRangeMapping : public tessel::RefCountable
{
public:
   typedef tessel::Hashtable<IndexRangeSet, tessel::MessageRef> RangeTable;

   DoubleValueRangeMapping() {/* empty */}
   virtual ~DoubleValueRangeMapping() {_valueRanges.Clear();}

   // Direct access to the entries, for builders and readers.
   const RangeTable & GetValueRanges() const {return _valueRanges;}
   RangeTable & GetValueRanges() {return _valueRanges;}

   // Appends every primary index covered by any key, once each, sorted.
   // "Error" on the first failing step.
   tessel::status_t UnpackRanges(tessel::Queue<tessel::int16> & retIndices) const;

   // Puts every primary index of every key, each with a pointer to that
   // entry's message reference (a const tessel::MessageRef *), valid while the
   // entry is unchanged. "Error" on the first failure, keeping what was put.
   tessel::status_t UnpackRanges(tessel::Hashtable<tessel::int16, void *> & retIndices) const;

   // "DoubleValueRangeMapping: [((keys): message)...]".
   tessel::String ToString() const;

   // Sum over entries of the key's range words plus the message checksum.
   tessel::uint32 CalculateChecksum() const;

   // Same keys with equal messages (or both null), order not considered.
   bool operator==(const DoubleValueRangeMapping & rhs) const;
   bool operator!=(const DoubleValueRangeMapping & rhs) const {return !(*this == rhs);}

private:
   RangeTable _valueRanges;
};

typedef tessel::Ref<DoubleValueRangeMapping> DoubleValueRangeMappingRef;
typedef tessel::ConstRef<DoubleValueRangeMapping> ConstDoubleValueRangeMappingRef;

} // namespace vexa

#endif
