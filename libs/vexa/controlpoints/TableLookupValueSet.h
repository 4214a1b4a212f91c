#ifndef VEXA_CONTROLPOINTS_TABLELOOKUPVALUESET_H
#define VEXA_CONTROLPOINTS_TABLELOOKUPVALUESET_H

#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/IControlPointValueSet.h"
#include "vexa/controlpoints/IControlPointValueLookup.h"

namespace vexa {

// A value set without values of its own: for each address of an address set
// it asks a lookup table for the value at the moment the value is walked.
// A gateway that keeps current values in a local table answers a value
// request (or a new subscriber's first delivery) with the requested address
// set and a lookup set over it and its table; the receiver walks both in step
// and nothing is copied. Walks at different times may therefore yield
// different values; an address the table does not hold yields an unset value.
//
// Made with new and passed by reference (no pool). It holds a reference to
// its address set but none to the lookup, which must outlive the set and its
// cursors; use both on the thread that owns the table.
//
// It cannot be rebuilt from bytes: it flattens as a list value set (eight
// 0xFF bytes, then the values as they are now) and archives under the list's
// code cvi1, so the factory turns its archive into a ListValueSet.
class TableLookupValueSet : public IControlPointValueSet
{
public:
   // (lookup) must not be null.
   TableLookupValueSet(const ControlPointAddressSetRef & addresses, const IControlPointValueLookup * lookup);

   const ControlPointAddressSetRef & GetAddresses() const {return _addresses;}
   const IControlPointValueLookup * GetLookup() const {return _lookup;}

   // The base's archive, relabelled with the list's what-code cvi1. B_ERROR
   // when the base fails.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;

   // Always B_ERROR.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   // The number of addresses (0 without an address set); always succeeds.
   virtual tessel::status_t GetNumValues(tessel::uint32 & count) const override;
   virtual const char * GetTypeName() const override {return "TableLookupValueSet";}

   // The type code plus the addresses' checksum; the table's values do not count.
   virtual tessel::uint32 CalculateChecksum() const override;

   // A new cursor (heap-made) over the addresses; an empty reference when the
   // address cursor or the memory for the cursor cannot be had.
   virtual ControlPointValueSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override;
   virtual tessel::uint32 FlattenedSize() const override;
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Always B_ERROR: a lookup set cannot be rebuilt from bytes.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

   // Yields one value per address, in address order, read from the table at
   // each step.
   class TableLookupValueSetIteratorImplementation : public IControlPointValueSetIteratorImplementation
   {
   public:
      explicit TableLookupValueSetIteratorImplementation(const IControlPointValueLookup * lookup) : _lookup(lookup) {/* empty */}

      // A new cursor at the same address position with the same lookup.
      virtual ControlPointValueSetIteratorImplementationRef Clone() const override;

      // The table's value for the next address, the unset no-value value
      // when the table holds none, or null after the last address.
      virtual const ControlPointValue * GetNextValue() override;

   private:
      friend class TableLookupValueSet;

      ControlPointValue _noValue;
      ControlPointAddressSetIterator _addressCursor;
      const IControlPointValueLookup * _lookup;
      ControlPointValue _scratch;
   };

private:
   ControlPointAddressSetRef _addresses;
   const IControlPointValueLookup * _lookup;
};

typedef tessel::Ref<TableLookupValueSet> TableLookupValueSetRef;

} // namespace vexa

#endif
