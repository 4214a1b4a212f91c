#ifndef VEXA_CONTROLPOINTS_SINGLEADDRESSSET_H
#define VEXA_CONTROLPOINTS_SINGLEADDRESSSET_H

#include "vexa/controlpoints/IControlPointAddressSet.h"

namespace vexa {

// The type code of single address sets ('csi6').
constexpr tessel::uint32 SINGLE_ADDRESS_SET_TYPE_CODE = 0x63736936;

// An address set that views one address held elsewhere, without copying it:
// code with one address builds one on the stack to pass it where a set is
// taken. The address must outlive the set and its cursors. It cannot be
// restored as itself (Unflatten() always fails); its archives come back as
// SingleAddressSets.
//
// Flat form: the address list holding the one address (20 bytes).
class SingleReferenceAddressSet : public IControlPointAddressSet
{
public:
   explicit SingleReferenceAddressSet(const ControlPointAddress & address) : _address(&address) {/* empty */}

   const ControlPointAddress & GetAddress() const {return *_address;}

   virtual tessel::uint32 GetSize() const override {return 1;}
   virtual const char * GetTypeName() const override {return "SingleReferenceAddressSet";}

   // The type code plus the address's checksum.
   virtual tessel::uint32 CalculateChecksum() const override {return TypeCode() + _address->CalculateChecksum();}
   virtual ControlPointAddress GetFirstAddress() const override {return *_address;}
   virtual ControlPointAddress GetLastAddress() const override {return *_address;}

   // A pooled cursor that yields the address once; empty when the pool has none.
   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return SINGLE_ADDRESS_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return 4 + 16 * GetSize();}

   // Writes the address-list form with a count of 1.
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Always B_ERROR: the set has no storage of its own to read into.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

protected:
   const ControlPointAddress * _address;
};

// A single-address set that holds its address itself; what the set factory
// makes for 'csi6'.
class SingleAddressSet : public SingleReferenceAddressSet
{
public:
   SingleAddressSet() : SingleReferenceAddressSet(_ownAddress) {/* empty */}
   explicit SingleAddressSet(const ControlPointAddress & address) : SingleReferenceAddressSet(_ownAddress), _ownAddress(address) {/* empty */}
   SingleAddressSet(const SingleAddressSet & rhs) : SingleReferenceAddressSet(_ownAddress), _ownAddress(rhs.GetAddress()) {/* empty */}
   SingleAddressSet & operator=(const SingleAddressSet & rhs) {_ownAddress = rhs.GetAddress(); return *this;}

   void SetAddress(const ControlPointAddress & address) {_ownAddress = address;}

   virtual const char * GetTypeName() const override {return "SingleAddressSet";}

   // Takes the first address of an address list (later ones are ignored);
   // the empty address for an empty or unreadable list. Always succeeds.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   ControlPointAddress _ownAddress;
};

typedef tessel::Ref<SingleAddressSet> SingleAddressSetRef;

// The cursor of the single-address sets: yields its pending address once,
// then null. It points into the set without holding it.
class SingleAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
{
public:
   SingleAddressSetIteratorImplementation() : _pending(nullptr) {/* empty */}

   void Init(const ControlPointAddress * pending) {_pending = pending;}

   // A cursor with the same pending address (a finished cursor clones finished).
   virtual ControlPointAddressSetIteratorImplementationRef Clone() const override;

   virtual const ControlPointAddress * GetNextAddress() override
   {
      const ControlPointAddress * ret = _pending;
      _pending = nullptr;
      return ret;
   }

private:
   const ControlPointAddress * _pending;
};

} // namespace vexa

#endif
