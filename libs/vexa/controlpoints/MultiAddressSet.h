#ifndef VEXA_CONTROLPOINTS_MULTIADDRESSSET_H
#define VEXA_CONTROLPOINTS_MULTIADDRESSSET_H

#include "tessel/util/Queue.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"

namespace vexa {

// The type code of union address sets ('csi4').
constexpr tessel::uint32 MULTI_ADDRESS_SET_TYPE_CODE = 0x63736934;

// The union of member address sets: their addresses one member after the
// other, in member order (a concatenation: nothing is merged or
// de-duplicated). Callers append member references to GetSubsets() directly;
// empty references are passed over.
//
// Flat form: one record per member, with no count: uint32 byte size, uint32
// type code, then the member's own flat form. Members are read back through
// the default address-set factory, so unions nest (to a bounded depth).
class MultiAddressSet : public IControlPointAddressSet
{
public:
   MultiAddressSet() {/* empty */}
   MultiAddressSet(const MultiAddressSet & rhs) : IControlPointAddressSet(), _subsets(rhs._subsets) {/* empty */}
   MultiAddressSet & operator=(const MultiAddressSet & rhs) {_subsets = rhs._subsets; return *this;}

   tessel::Queue<ControlPointAddressSetRef> & GetSubsets() {return _subsets;}
   const tessel::Queue<ControlPointAddressSetRef> & GetSubsets() const {return _subsets;}

   // Sum of the members' sizes.
   virtual tessel::uint32 GetSize() const override;
   virtual const char * GetTypeName() const override {return "MultiAddressSet";}

   // The type code plus every member's checksum.
   virtual tessel::uint32 CalculateChecksum() const override;

   // The first (last) member's first (last) address; the null address without members.
   virtual ControlPointAddress GetFirstAddress() const override;
   virtual ControlPointAddress GetLastAddress() const override;

   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return MULTI_ADDRESS_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override;
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Rebuilds the members from their records. B_ERROR for a truncated
   // record, an unknown type code, a member that does not read or nesting
   // past the limit; the members read before stay.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   tessel::Queue<ControlPointAddressSetRef> _subsets;
};

typedef tessel::Ref<MultiAddressSet> MultiAddressSetRef;

} // namespace vexa

#endif
