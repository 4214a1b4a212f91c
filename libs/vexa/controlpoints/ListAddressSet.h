#ifndef VEXA_CONTROLPOINTS_LISTADDRESSSET_H
#define VEXA_CONTROLPOINTS_LISTADDRESSSET_H

#include "tessel/util/Queue.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"

namespace vexa {

// The type code of list address sets ('csi1').
constexpr tessel::uint32 LIST_ADDRESS_SET_TYPE_CODE = 0x63736931;

// The simplest address set: an explicit, ordered list of addresses (order
// kept, duplicates kept). Code with a handful of addresses wraps them in a
// list to pass them wherever an address set is taken, and sets that cannot be
// restored as themselves come back from archives as lists.
//
// Flat form: the address list (uint32 count, 16 bytes per address).
class ListAddressSet : public IControlPointAddressSet
{
public:
   ListAddressSet() {/* empty */}
   explicit ListAddressSet(const ControlPointAddress & a) {(void) _addresses.AddTail(a);}
   ListAddressSet(const ControlPointAddress & a, const ControlPointAddress & b) {(void) _addresses.AddTail(a); (void) _addresses.AddTail(b);}
   ListAddressSet(const ListAddressSet & rhs) : IControlPointAddressSet(), _addresses(rhs._addresses) {/* empty */}
   ListAddressSet & operator=(const ListAddressSet & rhs) {_addresses = rhs._addresses; return *this;}

   // The addresses, which callers read and append to directly.
   tessel::Queue<ControlPointAddress> & GetAddresses() {return _addresses;}
   const tessel::Queue<ControlPointAddress> & GetAddresses() const {return _addresses;}

   virtual tessel::uint32 GetSize() const override {return _addresses.GetNumItems();}
   virtual const char * GetTypeName() const override {return "ListAddressSet";}

   // The type code plus every address's checksum.
   virtual tessel::uint32 CalculateChecksum() const override;

   virtual ControlPointAddress GetFirstAddress() const override {return _addresses.HasItems() ? _addresses.Head() : ControlPointAddress();}
   virtual ControlPointAddress GetLastAddress() const override {return _addresses.HasItems() ? _addresses.Tail() : ControlPointAddress();}

   // A pooled cursor yielding the addresses in list order (addresses
   // appended during the walk included).
   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return LIST_ADDRESS_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return 4 + 16 * _addresses.GetNumItems();}
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Empties the list, then reads an address list into it (fewer than 4
   // bytes: empty). B_ERROR, list empty, for a malformed list.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   tessel::Queue<ControlPointAddress> _addresses;
};

typedef tessel::Ref<ListAddressSet> ListAddressSetRef;

} // namespace vexa

#endif
