#include "vexa/controlpoints/SingleValueSet.h"

#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"

namespace vexa {

using namespace tessel;

namespace {

// Yields its value at every step.
class SingleValueSetIteratorImplementation : public IControlPointValueSetIteratorImplementation
{
public:
   SingleValueSetIteratorImplementation() : _value(nullptr) {/* empty */}

   void Init(const ControlPointValue * value) {_value = value;}

   virtual ControlPointValueSetIteratorImplementationRef Clone() const override;
   virtual const ControlPointValue * GetNextValue() override {return _value;}

private:
   const ControlPointValue * _value;
};

ObjectPool<SingleValueSetIteratorImplementation> & GetSingleValueCursorPool()
{
   static ObjectPool<SingleValueSetIteratorImplementation> _pool;
   return _pool;
}

[[maybe_unused]] ObjectPool<SingleValueSetIteratorImplementation> & _poolAtStart = GetSingleValueCursorPool();

ControlPointValueSetIteratorImplementationRef MakeCursor(const ControlPointValue * value)
{
   SingleValueSetIteratorImplementation * c = GetSingleValueCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
   c->Init(value);
   return ControlPointValueSetIteratorImplementationRef(c);
}

ControlPointValueSetIteratorImplementationRef SingleValueSetIteratorImplementation :: Clone() const
{
   return MakeCursor(_value);
}

} // namespace

ControlPointValueSetIteratorImplementationRef SingleReferenceValueSet :: CreateImplementation() const
{
   return MakeCursor(_value);
}

void SingleReferenceValueSet :: Flatten(uint8 * buffer) const
{
   WriteLittleEndianUint32(buffer, _count);
   _value->Flatten(buffer + 4);
}

status_t SingleReferenceValueSet :: Unflatten(const uint8 *, uint32)
{
   return B_ERROR;
}

status_t SingleValueSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if (numBytes < 4)
   {
      _ownValue.ChangeType(VALUE_TYPE_UNSET);
      return B_NO_ERROR;
   }
   _count = ReadLittleEndianUint32(buffer);
   return _ownValue.Unflatten(buffer + 4, numBytes - 4);
}

} // namespace vexa
