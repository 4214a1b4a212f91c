#ifndef VEXA_CONTROLPOINTS_NEGATEVALUESET_H
#define VEXA_CONTROLPOINTS_NEGATEVALUESET_H

#include "vexa/controlpoints/IControlPointValueSet.h"

namespace vexa {

// The type code of negate value sets ('cvi6').
constexpr tessel::uint32 NEGATE_VALUE_SET_TYPE_CODE = 0x63766936;

// Shows every value of a wrapped value set negated (floats, integers and
// points; other values pass unchanged), without copying them. The reference
// may be uncounted, to wrap a caller's set for one call.
//
// Flat form: the wrapped set's type code (cvi2 written as cvi1), then its own
// flat form; nothing without a wrapped set. Reading needs at least the type
// code and restores the wrapped set through the default value-set factory.
class NegateValueSet : public IControlPointValueSet
{
public:
   NegateValueSet() {/* empty */}
   explicit NegateValueSet(const ControlPointValueSetRef & inner) : _inner(inner) {/* empty */}
   NegateValueSet(const NegateValueSet & rhs) : IControlPointValueSet(), _inner(rhs._inner) {/* empty */}
   NegateValueSet & operator=(const NegateValueSet & rhs) {_inner = rhs._inner; return *this;}

   const ControlPointValueSetRef & GetInner() const {return _inner;}
   void SetInner(const ControlPointValueSetRef & inner) {_inner = inner;}

   // The wrapped set's count; 0 without one.
   virtual tessel::status_t GetNumValues(tessel::uint32 & count) const override;
   virtual const char * GetTypeName() const override {return "NegateValueSet";}

   // The type code plus the wrapped set's checksum.
   virtual tessel::uint32 CalculateChecksum() const override {return TypeCode() + (_inner ? _inner->CalculateChecksum() : 0);}

   virtual ControlPointValueSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return NEGATE_VALUE_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return _inner ? (4 + _inner->FlattenedSize()) : 0;}
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // B_ERROR, wrapped set unchanged, for fewer than 4 bytes, an unknown type
   // code, bytes the wrapped set does not read, or nesting past the limit.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   ControlPointValueSetRef _inner;
};

typedef tessel::Ref<NegateValueSet> NegateValueSetRef;

} // namespace vexa

#endif
