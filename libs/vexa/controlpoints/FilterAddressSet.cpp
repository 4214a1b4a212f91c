#include "vexa/controlpoints/FilterAddressSet.h"

#include "tessel/message/Message.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ListAddressSet.h"

namespace vexa {

using namespace tessel;

namespace {

ObjectPool<FilterAddressSetIteratorImplementation> & GetFilterCursorPool()
{
   static ObjectPool<FilterAddressSetIteratorImplementation> _pool;
   return _pool;
}

// Made during start-up so that the pool outlives every static set.
[[maybe_unused]] ObjectPool<FilterAddressSetIteratorImplementation> & _poolAtStart = GetFilterCursorPool();

} // namespace

ControlPointAddressSetIteratorImplementationRef FilterAddressSetIteratorImplementation :: Clone() const
{
   FilterAddressSetIteratorImplementation * c = GetFilterCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   *c = *this;  // copying the inner handle clones the source cursor
   return ControlPointAddressSetIteratorImplementationRef(c);
}

const ControlPointAddress * FilterAddressSetIteratorImplementation :: GetNextAddress()
{
   const IAddressFilter * filter = _filter.GetObjectPointer();
   const ControlPointAddress * a;
   while ((a = _inner.GetNextAddress()) != nullptr) if ((filter == nullptr) || (filter->DoesAddressMatch(*a))) return a;
   return nullptr;
}

uint32 FilterAddressSet :: GetSize() const
{
   if (_countedSize >= 0) return static_cast<uint32>(_countedSize);

   if (_filter.GetObjectPointer() == nullptr) _countedSize = _source ? _source->GetSize() : 0;
   else
   {
      _countedSize = 0;
      ControlPointAddressSetIteratorImplementationRef c = CreateImplementation();
      if (c) while (c->GetNextAddress()) _countedSize++;
   }
   return static_cast<uint32>(_countedSize);
}

ControlPointAddress FilterAddressSet :: GetFirstAddress() const
{
   ControlPointAddressSetIterator iter;
   const ControlPointAddress * a = (GetIterator(iter).IsOK()) ? iter.GetNextAddress() : nullptr;
   return a ? *a : ControlPointAddress();
}

ControlPointAddress FilterAddressSet :: GetLastAddress() const
{
   ControlPointAddress ret;
   ControlPointAddressSetIterator iter;
   if (GetIterator(iter).IsOK())
   {
      const ControlPointAddress * a;
      while ((a = iter.GetNextAddress()) != nullptr) ret = *a;
   }
   return ret;
}

ControlPointAddressSetIteratorImplementationRef FilterAddressSet :: CreateImplementation() const
{
   FilterAddressSetIteratorImplementation * c = GetFilterCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   ControlPointAddressSetIteratorImplementationRef ret(c);

   ControlPointAddressSetIterator inner;
   if ((_source) && (_source->GetIterator(inner).IsOK())) c->Init(std::move(inner), _filter);
   return ret;
}

void FilterAddressSet :: Flatten(uint8 * buffer) const
{
   // A set too large to walk still writes a readable list (an empty one)
   // rather than a count left undefined.
   if (FlattenControlPointAddressesToBuffer(*this, buffer).IsError()) WriteLittleEndianUint32(buffer, 0);
}

status_t FilterAddressSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   ControlPointAddressSetRef list = GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(LIST_ADDRESS_SET_TYPE_CODE));
   if ((list.GetObjectPointer() == nullptr) || (list->Unflatten(buffer, numBytes).IsError())) return B_ERROR;
   SetFilter(list, AddressFilterRef());
   return B_NO_ERROR;
}

} // namespace vexa
