#ifndef VEXA_CONTROLPOINTS_FILTERADDRESSSET_H
#define VEXA_CONTROLPOINTS_FILTERADDRESSSET_H

#include "vexa/controlpoints/IAddressFilter.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"

namespace vexa {

// The type code of filter address sets ('csi7').
constexpr tessel::uint32 FILTER_ADDRESS_SET_TYPE_CODE = 0x63736937;

// Shows the addresses of a source set that pass a filter, in the source's
// order, without copying them: a window restricts a set to what its access
// checks allow, a preview leaves out what it already holds. Without a filter
// every address passes; without a source the set is empty.
//
// The size is counted once (a walk of the whole source through the filter)
// and kept until the next SetFilter() or Unflatten(), so the source and the
// filter's answers must not change meanwhile; a caller that changes either
// calls SetFilter() again. The set's cursors point into the source without
// holding the set, so the set must outlive them.
//
// Flat form: the address list of the addresses that pass (the filter itself
// is never written); it reads back as an unfiltered view of a list set.
class FilterAddressSet : public IControlPointAddressSet
{
public:
   FilterAddressSet() : _countedSize(0) {/* empty */}
   FilterAddressSet(const ControlPointAddressSetRef & source, const AddressFilterRef & filter) : _countedSize(0) {SetFilter(source, filter);}
   FilterAddressSet(const FilterAddressSet & rhs) : IControlPointAddressSet(), _source(rhs._source), _filter(rhs._filter), _countedSize(rhs._countedSize) {/* empty */}
   FilterAddressSet & operator=(const FilterAddressSet & rhs) {_source = rhs._source; _filter = rhs._filter; _countedSize = rhs._countedSize; return *this;}

   // Replaces both references (either may be empty); the size is counted
   // again on demand, even when the references are the same as before.
   void SetFilter(const ControlPointAddressSetRef & source, const AddressFilterRef & filter) {_source = source; _filter = filter; _countedSize = -1;}

   const ControlPointAddressSetRef & GetSource() const {return _source;}
   const AddressFilterRef & GetFilter() const {return _filter;}

   // The number of addresses that pass: the source's size without a filter
   // (0 without a source), otherwise counted by a walk. Kept once counted.
   virtual tessel::uint32 GetSize() const override;
   virtual const char * GetTypeName() const override {return "FilterAddressSet";}

   // The type code plus the source's checksum; the filter does not enter it.
   virtual tessel::uint32 CalculateChecksum() const override {return TypeCode() + (_source ? _source->CalculateChecksum() : 0);}

   // The first (last) address that passes, found by walking; the empty
   // address when none passes or the set cannot be walked.
   virtual ControlPointAddress GetFirstAddress() const override;
   virtual ControlPointAddress GetLastAddress() const override;

   // A pooled cursor over the source through the filter; it yields nothing
   // when there is no source or the source cannot be walked. Empty when the
   // pool has none.
   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return FILTER_ADDRESS_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return GetFlattenedControlPointAddressesSize(*this);}

   // Writes the address-list form of the addresses that pass.
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Reads an address list into a new pooled list set and makes it the
   // source, without filter. B_ERROR, set unchanged, when no list can be had
   // or the bytes are not a valid address list.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   ControlPointAddressSetRef _source;
   AddressFilterRef _filter;
   mutable tessel::int64 _countedSize;  // -1: not counted yet
};

typedef tessel::Ref<FilterAddressSet> FilterAddressSetRef;

// The cursor of a FilterAddressSet: a cursor over the source and the filter
// in force when it was made. Asks the filter once per source address.
class FilterAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
{
public:
   FilterAddressSetIteratorImplementation() {/* empty */}

   // Takes over (inner) and shares (filter).
   void Init(ControlPointAddressSetIterator && inner, const AddressFilterRef & filter) {_inner = std::move(inner); _filter = filter;}

   // A cursor with the source cursor cloned at the same position and the same filter.
   virtual ControlPointAddressSetIteratorImplementationRef Clone() const override;

   // The next source address that passes the filter, or null.
   virtual const ControlPointAddress * GetNextAddress() override;

private:
   ControlPointAddressSetIterator _inner;
   AddressFilterRef _filter;
};

} // namespace vexa

#endif
