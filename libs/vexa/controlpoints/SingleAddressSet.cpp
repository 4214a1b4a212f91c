#include "vexa/controlpoints/SingleAddressSet.h"

#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"

namespace vexa {

using namespace tessel;

namespace {

// Yields its address once.
class SingleAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
{
public:
   SingleAddressSetIteratorImplementation() : _pending(nullptr) {/* empty */}

   void Init(const ControlPointAddress * pending) {_pending = pending;}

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

ObjectPool<SingleAddressSetIteratorImplementation> & GetSingleCursorPool()
{
   static ObjectPool<SingleAddressSetIteratorImplementation> _pool;
   return _pool;
}

[[maybe_unused]] ObjectPool<SingleAddressSetIteratorImplementation> & _poolAtStart = GetSingleCursorPool();

ControlPointAddressSetIteratorImplementationRef MakeCursor(const ControlPointAddress * pending)
{
   SingleAddressSetIteratorImplementation * c = GetSingleCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   c->Init(pending);
   return ControlPointAddressSetIteratorImplementationRef(c);
}

ControlPointAddressSetIteratorImplementationRef SingleAddressSetIteratorImplementation :: Clone() const
{
   return MakeCursor(_pending);
}

} // namespace

ControlPointAddressSetIteratorImplementationRef SingleReferenceAddressSet :: CreateImplementation() const
{
   return MakeCursor(_address);
}

void SingleReferenceAddressSet :: Flatten(uint8 * buffer) const
{
   WriteLittleEndianUint32(buffer, 1);
   WriteFlatAddress(buffer + 4, *_address);
}

status_t SingleReferenceAddressSet :: Unflatten(const uint8 *, uint32)
{
   return B_ERROR;
}

status_t SingleAddressSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if ((numBytes >= 20) && (ReadLittleEndianUint32(buffer) >= 1) && (static_cast<uint64>(ReadLittleEndianUint32(buffer)) * 16 <= numBytes - 4)) _ownAddress = ReadFlatAddress(buffer + 4);
                                                                                                                                             else _ownAddress = ControlPointAddress();
   return B_NO_ERROR;
}

} // namespace vexa
