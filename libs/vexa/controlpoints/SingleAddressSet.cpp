#include "vexa/controlpoints/SingleAddressSet.h"

#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"

namespace vexa {

using namespace tessel;

namespace {

ObjectPool<SingleAddressSetIteratorImplementation> & GetSingleCursorPool()
{
   static ObjectPool<SingleAddressSetIteratorImplementation> _pool;
   return _pool;
}

// Made during start-up so that the pool outlives every static set.
[[maybe_unused]] ObjectPool<SingleAddressSetIteratorImplementation> & _poolAtStart = GetSingleCursorPool();

ControlPointAddressSetIteratorImplementationRef MakeSingleCursor(const ControlPointAddress * pending)
{
   SingleAddressSetIteratorImplementation * c = GetSingleCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   c->Init(pending);
   return ControlPointAddressSetIteratorImplementationRef(c);
}

} // namespace

ControlPointAddressSetIteratorImplementationRef SingleAddressSetIteratorImplementation :: Clone() const
{
   return MakeSingleCursor(_pending);
}

ControlPointAddressSetIteratorImplementationRef SingleReferenceAddressSet :: CreateImplementation() const
{
   return MakeSingleCursor(_address);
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
   // The same acceptance as reading the whole address list, without building
   // a list only to keep its first entry: fewer than 4 bytes read as an empty
   // list, and a count that claims more records than follow is unreadable.
   bool haveFirst = false;
   if (numBytes >= 4)
   {
      const uint64 count = ReadLittleEndianUint32(buffer);
      haveFirst = (count > 0) && ((16 * count) <= (numBytes - 4));
   }
   _ownAddress = haveFirst ? ReadFlatAddress(buffer + 4) : ControlPointAddress();
   return B_NO_ERROR;
}

} // namespace vexa
