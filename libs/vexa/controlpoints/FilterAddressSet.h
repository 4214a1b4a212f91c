#ifndef VEXA_CONTROLPOINTS_FILTERADDRESSSET_H
#define VEXA_CONTROLPOINTS_FILTERADDRESSSET_H

#include "vexa/controlpoints/IAddressFilter.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"

namespace vexa {

// The type code of filter address sets ('csi7').
constexpr tessel::uint32 FILTER_ADDRESS_SET_TYPE_CODE = 0x63736937;

// Shows the addresses of a wrapped set that pass a filter, in the wrapped
// set's order, without copying them. Without a filter every address passes;
// without a wrapped set the set is empty. The size is counted once and kept
// until the references are replaced, so the wrapped set and the filter's
// answers must not change meanwhile.
//
// Flat form: the address list of the addresses it shows; it reads back as an
// unfiltered view of a list.
class FilterAddressSet : public IControlPointAddressSet
{
public:
   FilterAddressSet() : _countedSize(0) {/* empty */}
   FilterAddressSet(const ControlPointAddressSetRef & source, const AddressFilterRef & filter) : _countedSize(0) {SetFilter(source, filter);}
   FilterAddressSet(const FilterAddressSet & rhs) : IControlPointAddressSet(), _source(rhs._source), _filter(rhs._filter), _countedSize(rhs._countedSize) {/* empty */}
   FilterAddressSet & operator=(const FilterAddressSet & rhs) {_source = rhs._source; _filter = rhs._filter; _countedSize = rhs._countedSize; return *this;}

   // Replaces both references; the size is counted again on demand.
   void SetFilter(const ControlPointAddressSetRef & source, const AddressFilterRef & filter) {_source = source; _filter = filter; _countedSize = -1;}

   const ControlPointAddressSetRef & GetSource() const {return _source;}
   const AddressFilterRef & GetFilter() const {return _filter;}

   virtual tessel::uint32 GetSize() const override;
   virtual const char * GetTypeName() const override {return "FilterAddressSet";}

   // The type code plus the wrapped set's checksum.
   virtual tessel::uint32 CalculateChecksum() const override {return TypeCode() + (_source ? _source->CalculateChecksum() : 0);}

   virtual ControlPointAddress GetFirstAddress() const override;
   virtual ControlPointAddress GetLastAddress() const override;
   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return FILTER_ADDRESS_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return GetFlattenedControlPointAddressesSize(*this);}
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Reads an address list into a new pooled list set and shows it without
   // filter. B_ERROR, set unchanged, when no list can be had or it does not read.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   ControlPointAddressSetRef _source;
   AddressFilterRef _filter;
   mutable tessel::int32 _countedSize;
};

typedef tessel::Ref<FilterAddressSet> FilterAddressSetRef;

} // namespace vexa

#endif
