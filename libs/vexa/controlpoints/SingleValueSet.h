#ifndef VEXA_CONTROLPOINTS_SINGLEVALUESET_H
#define VEXA_CONTROLPOINTS_SINGLEVALUESET_H

#include "vexa/controlpoints/IControlPointValueSet.h"

namespace vexa {

// The type code of single value sets ('cvi4').
constexpr tessel::uint32 SINGLE_VALUE_SET_TYPE_CODE = 0x63766934;

// A value set that views one value held elsewhere and gives it to (count)
// addresses: code that sets one value on a whole group of control points
// builds one on the stack for one call. Its cursor yields the value at every
// step; the count tells how many addresses it stands for. The value must
// outlive the set and its cursors. It cannot be restored as itself
// (Unflatten() always fails); its archives come back as SingleValueSets.
//
// Flat form: uint32 count, then the value's flat form.
class SingleReferenceValueSet : public IControlPointValueSet
{
public:
   SingleReferenceValueSet(const ControlPointValue & value, tessel::uint32 count = 1) : _value(&value), _count(count) {/* empty */}

   const ControlPointValue & GetValue() const {return *_value;}
   tessel::uint32 GetCount() const {return _count;}
   void SetCount(tessel::uint32 count) {_count = count;}

   virtual tessel::status_t GetNumValues(tessel::uint32 & count) const override {count = _count; return tessel::B_NO_ERROR;}
   virtual const char * GetTypeName() const override {return "SingleReferenceValueSet";}

   // The type code plus the value's checksum (the count does not count).
   virtual tessel::uint32 CalculateChecksum() const override {return TypeCode() + _value->CalculateChecksum();}

   virtual ControlPointValueSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return SINGLE_VALUE_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return 4 + _value->FlattenedSize();}
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Always B_ERROR: the set has no storage of its own to read into.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

protected:
   const ControlPointValue * _value;
   tessel::uint32 _count;
};

// A single-value set that holds its value itself; what the value-set factory
// makes for 'cvi4'.
class SingleValueSet : public SingleReferenceValueSet
{
public:
   SingleValueSet() : SingleReferenceValueSet(_ownValue, 1) {/* empty */}
   explicit SingleValueSet(const ControlPointValue & value, tessel::uint32 count = 1) : SingleReferenceValueSet(_ownValue, count), _ownValue(value) {/* empty */}
   SingleValueSet(const SingleValueSet & rhs) : SingleReferenceValueSet(_ownValue, rhs._count), _ownValue(rhs.GetValue()) {/* empty */}
   SingleValueSet & operator=(const SingleValueSet & rhs) {_ownValue = rhs.GetValue(); _count = rhs._count; return *this;}

   void SetValue(const ControlPointValue & value) {_ownValue = value;}

   virtual const char * GetTypeName() const override {return "SingleValueSet";}

   // Fewer than 4 bytes make the value unset (count unchanged) and succeed;
   // otherwise the count, then the value, whose read's status is returned.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   ControlPointValue _ownValue;
};

typedef tessel::Ref<SingleValueSet> SingleValueSetRef;

} // namespace vexa

#endif
