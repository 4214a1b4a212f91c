#ifndef VEXA_CONTROLPOINTS_ICONTROLPOINTADDRESSSET_H
#define VEXA_CONTROLPOINTS_ICONTROLPOINTADDRESSSET_H

#include <utility>

#include "tessel/util/FlatCountable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace tessel {class Message;}

namespace vexa {

// The largest address set that is ever walked (10485760 addresses). Larger
// sets refuse GetIterator(), so that a hostile or corrupt size cannot keep a
// process busy for minutes or exhaust its memory while flattening or printing.
constexpr tessel::uint32 MAX_ITERABLE_ADDRESS_SET_SIZE = 0xA00000;

// A cursor over the addresses of one set, made by the set's
// CreateImplementation() and positioned before the first address. It holds
// no reference to its set: the set must outlive the cursor and stay unchanged
// while it is in use. Callers reach cursors through a
// ControlPointAddressSetIterator handle.
class IControlPointAddressSetIteratorImplementation : public tessel::RefCountable
{
public:
   IControlPointAddressSetIteratorImplementation() {/* empty */}
   virtual ~IControlPointAddressSetIteratorImplementation() {/* empty */}

   // A new cursor of the same class at the same position; the two then
   // advance independently. An empty reference when none can be had.
   virtual tessel::Ref<IControlPointAddressSetIteratorImplementation> Clone() const = 0;

   // The next address, or null once the set is exhausted (and on every later
   // call). The pointer is valid until the next call on this cursor.
   virtual const ControlPointAddress * GetNextAddress() = 0;
};

typedef tessel::Ref<IControlPointAddressSetIteratorImplementation> ControlPointAddressSetIteratorImplementationRef;

// A by-value handle on one address cursor. Copying a handle clones its
// cursor, so two handles never share a position; a default handle is empty
// and yields nothing.
class ControlPointAddressSetIterator
{
public:
   ControlPointAddressSetIterator() {/* empty */}
   ControlPointAddressSetIterator(const ControlPointAddressSetIterator & rhs) : _impl(CloneOf(rhs._impl)) {/* empty */}
   ControlPointAddressSetIterator(ControlPointAddressSetIterator && rhs) noexcept : _impl(std::move(rhs._impl)) {/* empty */}

   ControlPointAddressSetIterator & operator=(const ControlPointAddressSetIterator & rhs) {if (this != &rhs) _impl = CloneOf(rhs._impl); return *this;}
   ControlPointAddressSetIterator & operator=(ControlPointAddressSetIterator && rhs) noexcept {_impl = std::move(rhs._impl); return *this;}

   // The cursor's next address, or null (always null for an empty handle).
   const ControlPointAddress * GetNextAddress() {return _impl ? _impl->GetNextAddress() : nullptr;}

   // True when the handle holds a cursor.
   bool HasCursor() const {return static_cast<bool>(_impl);}

private:
   friend class IControlPointAddressSet;

   static ControlPointAddressSetIteratorImplementationRef CloneOf(const ControlPointAddressSetIteratorImplementationRef & r) {return r ? r.GetObjectPointer()->Clone() : ControlPointAddressSetIteratorImplementationRef();}

   ControlPointAddressSetIteratorImplementationRef _impl;
};

// The interface of every address set: a group of mixer parameters that is
// named, subscribed to, sent or stored (list, block, indexed-block, table,
// union, single and filter sets implement it). Code that holds a set sees
// only this interface: it walks, counts, checksums and archives a set without
// knowing its class, and the set factories rebuild the right class from an
// archive by its type code.
//
// A set travels as a Message whose what-code is the set's TypeCode() and
// whose field "cpas" holds the set's flattened bytes as a raw-data item.
// Sets are shared by counted references and carry no lock.
class IControlPointAddressSet : public tessel::FlatCountable
{
public:
   IControlPointAddressSet() {/* empty */}
   virtual ~IControlPointAddressSet() {/* empty */}

   // Sets vary in size.
   virtual bool IsFixedSize() const override {return false;}

   // Sets the archive's what-code to TypeCode() (even when a later step
   // fails) and appends the flattened set to its field "cpas". B_ERROR when
   // no buffer can be had or the field refuses it.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const;

   // Restores the set from the first item of the archive's field "cpas".
   // B_ERROR, with the set unchanged, when the what-code is not TypeCode();
   // an archive without the field gives what Unflatten() of no bytes gives
   // (for most classes an empty set); B_ERROR for an item that is not a byte
   // buffer or bytes that do not unflatten.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive);

   // The number of addresses in the set.
   virtual tessel::uint32 GetSize() const = 0;

   // Prints the class name, the count and every address to standard output.
   virtual void PrintToStream() const;

   // The concrete class's name, e.g. "FilterAddressSet".
   virtual const char * GetTypeName() const = 0;

   // The content checksum: the type code plus the checksums of what the set
   // holds, wrapping at 32 bits. This base version reports the type code.
   virtual tessel::uint32 CalculateChecksum() const {return TypeCode();}

   // The first and last address in iteration order; the null address for an
   // empty set.
   virtual ControlPointAddress GetFirstAddress() const = 0;
   virtual ControlPointAddress GetLastAddress() const = 0;

   // A new cursor positioned before the first address, or an empty reference
   // when none can be had. Callers use GetIterator() instead.
   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const = 0;

   // Starts a walk: (iter) receives a new cursor. B_ERROR, leaving (iter) as
   // it was, when the set holds more than MAX_ITERABLE_ADDRESS_SET_SIZE
   // addresses (logged at error level) or no cursor can be had.
   tessel::status_t GetIterator(ControlPointAddressSetIterator & iter) const;
};

typedef tessel::Ref<IControlPointAddressSet> ControlPointAddressSetRef;
typedef tessel::ConstRef<IControlPointAddressSet> ConstControlPointAddressSetRef;

// ---- Address lists: a uint32 count followed by 16 bytes per address (the
// eight tokens, slot 0 first, each int16 little-endian). Messages carry them
// as raw-data items of the field "a_n", one list per item.

// Bytes of the address-list form of (set): 4 + 16 * GetSize().
inline tessel::uint32 GetFlattenedControlPointAddressesSize(const IControlPointAddressSet & set) {return 4 + 16 * set.GetSize();}

// Writes the address-list form of (set) to (out), which must hold
// GetFlattenedControlPointAddressesSize(set) bytes. B_ERROR, writing nothing,
// when the set cannot be walked.
tessel::status_t FlattenControlPointAddressesToBuffer(const IControlPointAddressSet & set, tessel::uint8 * out);

// Appends the addresses of an address-list form to (queue). Fewer than four
// bytes add nothing and succeed; B_ERROR when the count claims more addresses
// than the bytes hold or the queue cannot grow. Bytes after the last address
// are ignored.
tessel::status_t UnflattenControlPointAddressesFromBuffer(tessel::Queue<ControlPointAddress> & queue, const tessel::uint8 * data, tessel::uint32 numBytes);

// Adds (set) in address-list form to (msg) as one more item of "a_n".
tessel::status_t AddControlPointAddressesToMessage(const IControlPointAddressSet & set, tessel::Message & msg);

// Appends the addresses of every "a_n" item of (msg) to (queue), in item
// order; a message without the field adds nothing. B_ERROR for an item that
// does not unflatten (addresses of earlier items stay in the queue).
tessel::status_t GetControlPointAddressesFromMessage(tessel::Queue<ControlPointAddress> & queue, const tessel::Message & msg);

} // namespace vexa

#endif
