#ifndef VEXA_CONTROLPOINTS_MULTIVALUESET_H
#define VEXA_CONTROLPOINTS_MULTIVALUESET_H

#include "tessel/util/Queue.h"
#include "vexa/controlpoints/IControlPointValueSet.h"

namespace vexa {

// The type code of union value sets ('cvi3').
constexpr tessel::uint32 MULTI_VALUE_SET_TYPE_CODE = 0x63766933;

// The union of member value sets, the twin of MultiAddressSet: member after
// member, each contributing exactly as many values as it reports (a member
// whose count is unknown gives values until its cursor stops). Callers append
// member references to GetSubsets() directly; empty references are passed over.
//
// Flat form: one record per member, with no count: uint32 byte size, uint32
// type code (cvi2 written as cvi1, since table-backed sets read back as
// lists), then the member's own flat form; members are read back through the
// default value-set factory, so unions nest (to a bounded depth).
class MultiValueSet : public IControlPointValueSet
{
public:
   MultiValueSet() {/* empty */}
   MultiValueSet(const MultiValueSet & rhs) : IControlPointValueSet(), _subsets(rhs._subsets) {/* empty */}
   MultiValueSet & operator=(const MultiValueSet & rhs) {_subsets = rhs._subsets; return *this;}

   tessel::Queue<ControlPointValueSetRef> & GetSubsets() {return _subsets;}
   const tessel::Queue<ControlPointValueSetRef> & GetSubsets() const {return _subsets;}

   // The sum of the members' counts; B_ERROR when a member cannot tell.
   virtual tessel::status_t GetNumValues(tessel::uint32 & count) const override;
   virtual const char * GetTypeName() const override {return "MultiValueSet";}

   // Prints a header with the number of member references (empty ones
   // included), then each member that holds a set with its index and its own
   // printout, then a footer; to standard output.
   virtual void PrintToStream() const override;

   // The type code plus every member's checksum.
   virtual tessel::uint32 CalculateChecksum() const override;

   virtual ControlPointValueSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return MULTI_VALUE_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override;
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Rebuilds the members from their records. B_ERROR for a truncated
   // record, an unknown type code, a member that does not read or nesting
   // past the limit; the members read before stay.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   tessel::Queue<ControlPointValueSetRef> _subsets;
};

typedef tessel::Ref<MultiValueSet> MultiValueSetRef;

// The type code a set that embeds (set) records for it: cvi2 (table-backed
// sets, which cannot be restored as themselves) becomes cvi1, the list they
// flatten as.
tessel::uint32 GetEmbeddedValueSetTypeCode(const IControlPointValueSet & set);

} // namespace vexa

#endif
