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
// The union holds one reference to each member; members may be shared with
// other holders (the union only reads them) and the same set may appear more
// than once, its addresses then counted and yielded once per appearance.
//
// Flat form: one record per member, with no count: uint32 byte size, uint32
// type code, then the member's own flat form. Members are read back through
// the default address-set factory, so unions nest; reading follows at most
// MAX_SET_NESTING_DEPTH levels, so that hostile bytes cannot exhaust the stack.
class MultiAddressSet : public IControlPointAddressSet
{
public:
   MultiAddressSet() {/* empty */}
   MultiAddressSet(const MultiAddressSet & rhs) : IControlPointAddressSet(), _subsets(rhs._subsets) {/* empty */}
   MultiAddressSet & operator=(const MultiAddressSet & rhs) {_subsets = rhs._subsets; return *this;}

   // The member list itself, in order; callers append members with AddTail().
   tessel::Queue<ControlPointAddressSetRef> & GetSubsets() {return _subsets;}
   const tessel::Queue<ControlPointAddressSetRef> & GetSubsets() const {return _subsets;}

   // Sum of the members' sizes, held at 0xFFFFFFFF should it pass 32 bits
   // (a wrapped sum would look small enough to walk).
   virtual tessel::uint32 GetSize() const override;

   // Prints the union's header, then each member's own print-out.
   virtual void PrintToStream() const override;

   virtual const char * GetTypeName() const override {return "MultiAddressSet";}

   // The type code plus every member's checksum.
   virtual tessel::uint32 CalculateChecksum() const override;

   // The first (last) member's first (last) address; the empty address
   // without members. Only that member is asked, even when it is empty.
   virtual ControlPointAddress GetFirstAddress() const override;
   virtual ControlPointAddress GetLastAddress() const override;

   // A pooled cursor walking member after member; empty when the pool has none.
   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return MULTI_ADDRESS_SET_TYPE_CODE;}

   // The sum over the members of 8 plus the member's flattened size.
   virtual tessel::uint32 FlattenedSize() const override;
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Releases every member, then rebuilds the members from their records;
   // no bytes give an empty union. B_ERROR for a truncated record header, a
   // type code the factory does not know, a size past the remaining bytes,
   // a member that does not read, a member that cannot be appended, or
   // nesting past MAX_SET_NESTING_DEPTH; the members read before stay.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   tessel::Queue<ControlPointAddressSetRef> _subsets;
};

typedef tessel::Ref<MultiAddressSet> MultiAddressSetRef;

// The cursor of a MultiAddressSet: walks the members in order, one member
// cursor at a time, passing over empty member references and members that
// cannot be walked. It does not hold the union, which must outlive it.
class MultiAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
{
public:
   MultiAddressSetIteratorImplementation() : _set(nullptr), _nextMember(0) {/* empty */}

   void Init(const MultiAddressSet * set) {_set = set; _nextMember = 0; _inner = ControlPointAddressSetIterator();}

   // A cursor at the same member, its member cursor cloned at the same position.
   virtual ControlPointAddressSetIteratorImplementationRef Clone() const override;

   virtual const ControlPointAddress * GetNextAddress() override;

private:
   const MultiAddressSet * _set;
   tessel::uint32 _nextMember;
   ControlPointAddressSetIterator _inner;
};

} // namespace vexa

#endif
