#ifndef VEXA_CONTROLPOINTS_ICONTROLPOINTVALUESET_H
#define VEXA_CONTROLPOINTS_ICONTROLPOINTVALUESET_H

#include <utility>

#include "tessel/util/FlatCountable.h"
#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/ControlPointValue.h"

namespace tessel {class Message;}

namespace vexa {

// A cursor over the values of one set, made by the set's
// CreateImplementation(). It holds no reference to its set: the set must
// outlive the cursor and stay unchanged while it is in use. Callers reach
// cursors through a ControlPointValueSetIterator handle.
class IControlPointValueSetIteratorImplementation : public tessel::RefCountable
{
public:
   IControlPointValueSetIteratorImplementation() {/* empty */}
   virtual ~IControlPointValueSetIteratorImplementation() {/* empty */}

   // A new cursor of the same class at the same position; the two then
   // advance independently. An empty reference when none can be had.
   virtual tessel::Ref<IControlPointValueSetIteratorImplementation> Clone() const = 0;

   // The next value, or null once the set is exhausted. The pointer is valid
   // until the next call on this cursor; a cursor may hand out a value it
   // computed and keeps itself (a negated value, for instance).
   virtual const ControlPointValue * GetNextValue() = 0;
};

typedef tessel::Ref<IControlPointValueSetIteratorImplementation> ControlPointValueSetIteratorImplementationRef;

// A by-value handle on one value cursor. Copying a handle clones its cursor,
// so two handles never share a position; a default handle is empty and
// yields nothing.
class ControlPointValueSetIterator
{
public:
   ControlPointValueSetIterator() {/* empty */}
   ControlPointValueSetIterator(const ControlPointValueSetIterator & rhs) : _impl(CloneOf(rhs._impl)) {/* empty */}
   ControlPointValueSetIterator(ControlPointValueSetIterator && rhs) noexcept : _impl(std::move(rhs._impl)) {/* empty */}

   ControlPointValueSetIterator & operator=(const ControlPointValueSetIterator & rhs) {if (this != &rhs) _impl = CloneOf(rhs._impl); return *this;}
   ControlPointValueSetIterator & operator=(ControlPointValueSetIterator && rhs) noexcept {_impl = std::move(rhs._impl); return *this;}

   // The cursor's next value, or null (always null for an empty handle).
   const ControlPointValue * GetNextValue() {return _impl ? _impl->GetNextValue() : nullptr;}

   // True when the handle holds a cursor.
   bool HasCursor() const {return static_cast<bool>(_impl);}

private:
   friend class IControlPointValueSet;

   static ControlPointValueSetIteratorImplementationRef CloneOf(const ControlPointValueSetIteratorImplementationRef & r) {return r ? r.GetObjectPointer()->Clone() : ControlPointValueSetIteratorImplementationRef();}

   ControlPointValueSetIteratorImplementationRef _impl;
};

// The interface of every value set: the values that go with an address set,
// walked in step with it (the n-th value belongs to the n-th address). A
// value set holds values, not pairs. List, table, union, single, filter and
// negate sets implement it.
//
// A set travels as a Message whose what-code is the set's TypeCode() and
// whose field "cpvs" holds the set's flattened bytes as a raw-data item.
// Sets are shared by counted references and carry no lock.
class IControlPointValueSet : public tessel::FlatCountable
{
public:
   IControlPointValueSet() {/* empty */}
   virtual ~IControlPointValueSet() {/* empty */}

   // Sets the archive's what-code to TypeCode() (even when a later step
   // fails) and appends the flattened set to its field "cpvs". B_ERROR when
   // no buffer can be had or the field refuses it.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const;

   // Restores the set from the first item of the archive's field "cpvs", as
   // IControlPointAddressSet::SetFromArchive() does from "cpas".
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive);

   // Sets vary in size.
   virtual bool IsFixedSize() const override {return false;}

   // Writes the number of values to (count); an error when the class cannot tell.
   virtual tessel::status_t GetNumValues(tessel::uint32 & count) const = 0;

   // The concrete class's name, e.g. "NegateValueSet".
   virtual const char * GetTypeName() const = 0;

   // Prints the class name, the count and (when the count is known) the
   // values to standard output.
   virtual void PrintToStream() const;

   // The content checksum: the type code plus the checksums of what the set
   // holds, wrapping at 32 bits. This base version reports the type code.
   virtual tessel::uint32 CalculateChecksum() const {return TypeCode();}

   // A new cursor positioned before the first value, or an empty reference
   // when none can be had. Callers use GetIterator() instead.
   virtual ControlPointValueSetIteratorImplementationRef CreateImplementation() const = 0;

   // Starts a walk: (iter) receives a new cursor. B_ERROR, leaving (iter) as
   // it was, when no cursor can be had. There is no size limit: a value
   // walk is always bounded by its address set or by GetNumValues().
   tessel::status_t GetIterator(ControlPointValueSetIterator & iter) const;
};

typedef tessel::Ref<IControlPointValueSet> ControlPointValueSetRef;
typedef tessel::ConstRef<IControlPointValueSet> ConstControlPointValueSetRef;

} // namespace vexa

#endif
