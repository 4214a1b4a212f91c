#ifndef VEXA_CONTROLPOINTS_FILTERVALUESET_H
#define VEXA_CONTROLPOINTS_FILTERVALUESET_H

#include "vexa/controlpoints/IAddressFilter.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/IControlPointValueSet.h"

namespace vexa {

// The type code of filter value sets ('cvi5').
constexpr tessel::uint32 FILTER_VALUE_SET_TYPE_CODE = 0x63766935;

// The value-side twin of FilterAddressSet: walks an address set and its value
// set in step and shows only the values whose address passes the filter.
// Built from the same addresses and filter as a FilterAddressSet, the two
// walk in step. Without a filter the values pass unchanged.
//
// Flat form: a list value set's (eight 0xFF bytes, then the value list of the
// values it shows); it reads back as an unfiltered list. A set without
// addresses whose values claim more than MAX_ITERABLE_ADDRESS_SET_SIZE
// entries writes an empty list instead of walking them all.
class FilterValueSet : public IControlPointValueSet
{
public:
   FilterValueSet() {/* empty */}
   FilterValueSet(const ControlPointAddressSetRef & addresses, const AddressFilterRef & filter, const ControlPointValueSetRef & values) {SetFilter(addresses, filter, values);}
   FilterValueSet(const FilterValueSet & rhs) : IControlPointValueSet(), _addresses(rhs._addresses), _values(rhs._values), _filter(rhs._filter) {/* empty */}
   FilterValueSet & operator=(const FilterValueSet & rhs) {_addresses = rhs._addresses; _values = rhs._values; _filter = rhs._filter; return *this;}

   void SetFilter(const ControlPointAddressSetRef & addresses, const AddressFilterRef & filter, const ControlPointValueSetRef & values) {_addresses = addresses; _filter = filter; _values = values;}

   const ControlPointAddressSetRef & GetAddresses() const {return _addresses;}
   const ControlPointValueSetRef & GetValues() const {return _values;}
   const AddressFilterRef & GetFilter() const {return _filter;}

   // With addresses and a filter, the values a walk yields; with addresses
   // only, their count; without addresses, the values' own count (B_ERROR
   // without values either).
   virtual tessel::status_t GetNumValues(tessel::uint32 & count) const override;
   virtual const char * GetTypeName() const override {return "FilterValueSet";}

   // The type code plus the checksums of the addresses and the values.
   virtual tessel::uint32 CalculateChecksum() const override;

   virtual ControlPointValueSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return FILTER_VALUE_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override;
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Reads a list value set's flat form into a new pooled list and shows it
   // without addresses or filter. B_ERROR, set unchanged, on failure.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   ControlPointAddressSetRef _addresses;
   ControlPointValueSetRef _values;
   AddressFilterRef _filter;
};

typedef tessel::Ref<FilterValueSet> FilterValueSetRef;

} // namespace vexa

#endif
