#ifndef VEXA_CONTROLPOINTS_LISTADDRESSSET_H
#define VEXA_CONTROLPOINTS_LISTADDRESSSET_H

#include "tessel/util/Queue.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"

namespace vexa {

// The type code of list address sets ('csi1').
constexpr tessel::uint32 LIST_ADDRESS_SET_TYPE_CODE = 0x63736931;

// The simplest address set: an explicit, ordered list of addresses (order
// kept, duplicates kept, nothing sorted or merged). Code with a handful of
// hand-picked addresses wraps them in a list to pass them wherever an address
// set is taken, and sets that cannot be restored as themselves come back from
// archives as lists.
//
// Normally the set owns its list. Built on a caller's queue instead, it
// neither copies nor owns that queue: every operation reads and writes the
// caller's queue, which must outlive the set, and changes made through either
// side are seen by the other. This lets code that already holds a queue pass
// it as a set without copying it. Copying or assigning a set always gives a
// set that owns a copy of the addresses.
//
// Flat form: the address list (uint32 count, then 16 bytes per address).
class ListAddressSet : public IControlPointAddressSet
{
public:
   ListAddressSet() : _inUse(&_own) {/* empty */}

   // Copies of the (numAddresses) addresses at (addresses), in array order.
   ListAddressSet(const ControlPointAddress * addresses, tessel::uint32 numAddresses);

   explicit ListAddressSet(const ControlPointAddress & a);
   ListAddressSet(const ControlPointAddress & a, const ControlPointAddress & b);
   ListAddressSet(const ControlPointAddress & a, const ControlPointAddress & b, const ControlPointAddress & c);
   ListAddressSet(const ControlPointAddress & a, const ControlPointAddress & b, const ControlPointAddress & c, const ControlPointAddress & d);

   // Owns a copy of the addresses (rhs) currently shows.
   ListAddressSet(const ListAddressSet & rhs) : IControlPointAddressSet(), _own(*rhs._inUse), _inUse(&_own) {/* empty */}

   // Works on (addresses) itself, without copying it; the caller keeps the
   // queue alive for as long as the set is used.
   explicit ListAddressSet(tessel::Queue<ControlPointAddress> & addresses) : _inUse(&addresses) {/* empty */}

   // The set comes to own a copy of the addresses (rhs) shows; a set that
   // worked on a caller's queue stops touching it. Self-assignment changes
   // nothing.
   ListAddressSet & operator=(const ListAddressSet & rhs);

   // The list in use, which callers read and append to directly.
   tessel::Queue<ControlPointAddress> & GetAddresses() {return *_inUse;}
   const tessel::Queue<ControlPointAddress> & GetAddresses() const {return *_inUse;}

   virtual tessel::uint32 GetSize() const override {return _inUse->GetNumItems();}
   virtual const char * GetTypeName() const override {return "ListAddressSet";}

   // The type code plus every address's checksum.
   virtual tessel::uint32 CalculateChecksum() const override;

   // The first (last) address; the empty address for an empty list.
   virtual ControlPointAddress GetFirstAddress() const override {return _inUse->HasItems() ? _inUse->Head() : ControlPointAddress();}
   virtual ControlPointAddress GetLastAddress() const override {return _inUse->HasItems() ? _inUse->Tail() : ControlPointAddress();}

   // A pooled cursor yielding the addresses in list order (addresses
   // appended during the walk included); empty when the pool has none.
   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return LIST_ADDRESS_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return 4 + 16 * GetSize();}

   // Writes the address-list form.
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Empties the list in use (a caller's queue included), then reads an
   // address list into it; fewer than 4 bytes leave it empty and succeed.
   // B_ERROR, list empty, when the count does not fit the bytes that follow
   // or the list cannot grow. Bytes after the last address are ignored.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   tessel::Queue<ControlPointAddress> _own;
   tessel::Queue<ControlPointAddress> * _inUse;
};

typedef tessel::Ref<ListAddressSet> ListAddressSetRef;

// The cursor of a ListAddressSet: the index of the next address in the set's
// list in use. It compares that index with the list's size at every step, so
// addresses appended during the walk are yielded too. It does not hold the
// set, which must outlive it.
class ListAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
{
public:
   ListAddressSetIteratorImplementation() : _set(nullptr), _nextIndex(0) {/* empty */}

   void Init(const ListAddressSet * set, tessel::uint32 nextIndex) {_set = set; _nextIndex = nextIndex;}

   virtual ControlPointAddressSetIteratorImplementationRef Clone() const override;

   // The address at the next index (valid until the list changes), or null
   // past the end.
   virtual const ControlPointAddress * GetNextAddress() override;

private:
   const ListAddressSet * _set;
   tessel::uint32 _nextIndex;
};

} // namespace vexa

#endif
