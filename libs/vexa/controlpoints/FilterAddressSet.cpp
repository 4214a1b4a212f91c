#include "vexa/controlpoints/FilterAddressSet.h"

#include "tessel/message/Message.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/ListAddressSet.h"

namespace vexa {

using namespace tessel;

namespace {

class FilterAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
{
public:
   FilterAddressSetIteratorImplementation() {/* empty */}

   ControlPointAddressSetIterator _inner;
   AddressFilterRef _filter;

   virtual ControlPointAddressSetIteratorImplementationRef Clone() const override;

   virtual const ControlPointAddress * GetNextAddress() override
   {
      const ControlPointAddress * a;
      while ((a = _inner.GetNextAddress()) != nullptr) if ((_filter.GetObjectPointer() == nullptr) || (_filter->DoesAddressMatch(*a))) return a;
      return nullptr;
   }
};

ObjectPool<FilterAddressSetIteratorImplementation> & GetFilterCursorPool()
{
   static ObjectPool<FilterAddressSetIteratorImplementation> _pool;
   return _pool;
}

[[maybe_unused]] ObjectPool<FilterAddressSetIteratorImplementation> & _poolAtStart = GetFilterCursorPool();

ControlPointAddressSetIteratorImplementationRef FilterAddressSetIteratorImplementation :: Clone() const
{
   FilterAddressSetIteratorImplementation * c = GetFilterCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   *c = *this;
   return ControlPointAddressSetIteratorImplementationRef(c);
}

} // namespace

uint32 FilterAddressSet :: GetSize() const
{
   if (_countedSize >= 0) return static_cast<uint32>(_countedSize);

   if (_filter.GetObjectPointer() == nullptr) _countedSize = _source ? static_cast<int32>(_source->GetSize()) : 0;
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
   if ((_source) && (_source->GetIterator(c->_inner).IsOK())) c->_filter = _filter;
   return ret;
}

void FilterAddressSet :: Flatten(uint8 * buffer) const
{
   (void) FlattenControlPointAddressesToBuffer(*this, buffer);
}

status_t FilterAddressSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   ControlPointAddressSetRef list = GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(LIST_ADDRESS_SET_TYPE_CODE));
   if ((list.GetObjectPointer() == nullptr) || (list->Unflatten(buffer, numBytes).IsError())) return B_ERROR;
   SetFilter(list, AddressFilterRef());
   return B_NO_ERROR;
}

} // namespace vexa
