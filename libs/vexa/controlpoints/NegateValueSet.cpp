#include "vexa/controlpoints/NegateValueSet.h"

#include "tessel/message/Message.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointSetNesting.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/MultiValueSet.h"

namespace vexa {

using namespace tessel;

namespace {

// Yields the negation of each wrapped value, kept in the cursor until the next step.
class NegateValueSetIteratorImplementation : public IControlPointValueSetIteratorImplementation
{
public:
   NegateValueSetIteratorImplementation() {/* empty */}

   ControlPointValueSetIterator _inner;

   virtual ControlPointValueSetIteratorImplementationRef Clone() const override;

   virtual const ControlPointValue * GetNextValue() override
   {
      const ControlPointValue * v = _inner.GetNextValue();
      if (v == nullptr) return nullptr;
      _current = -(*v);
      return &_current;
   }

private:
   ControlPointValue _current;
};

ObjectPool<NegateValueSetIteratorImplementation> & GetNegateCursorPool()
{
   static ObjectPool<NegateValueSetIteratorImplementation> _pool;
   return _pool;
}

[[maybe_unused]] ObjectPool<NegateValueSetIteratorImplementation> & _poolAtStart = GetNegateCursorPool();

ControlPointValueSetIteratorImplementationRef NegateValueSetIteratorImplementation :: Clone() const
{
   NegateValueSetIteratorImplementation * c = GetNegateCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
   c->_inner = _inner;
   return ControlPointValueSetIteratorImplementationRef(c);
}

} // namespace

status_t NegateValueSet :: GetNumValues(uint32 & count) const
{
   if (_inner) return _inner->GetNumValues(count);
   count = 0;
   return B_NO_ERROR;
}

ControlPointValueSetIteratorImplementationRef NegateValueSet :: CreateImplementation() const
{
   NegateValueSetIteratorImplementation * c = GetNegateCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
   if (_inner) (void) _inner->GetIterator(c->_inner);
   return ControlPointValueSetIteratorImplementationRef(c);
}

void NegateValueSet :: Flatten(uint8 * buffer) const
{
   if (_inner.GetObjectPointer() == nullptr) return;
   WriteLittleEndianUint32(buffer, GetEmbeddedValueSetTypeCode(*_inner));
   _inner->Flatten(buffer + 4);
}

status_t NegateValueSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if (numBytes < 4) return B_ERROR;

   const SetNestingGuard nesting;
   if (nesting.IsTooDeep()) return B_ERROR;

   ControlPointValueSetRef inner = GetDefaultValueSetFactory().GetEmptyControlPointValueSet(ReadLittleEndianUint32(buffer));
   if ((inner.GetObjectPointer() == nullptr) || (inner->Unflatten(buffer + 4, numBytes - 4).IsError())) return B_ERROR;
   _inner = inner;
   return B_NO_ERROR;
}

} // namespace vexa
