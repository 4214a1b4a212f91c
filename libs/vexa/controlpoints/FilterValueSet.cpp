#include "vexa/controlpoints/FilterValueSet.h"

#include "tessel/message/Message.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/ListValueSet.h"

namespace vexa {

using namespace tessel;

namespace {

class FilterValueSetIteratorImplementation : public IControlPointValueSetIteratorImplementation
{
public:
   FilterValueSetIteratorImplementation() {/* empty */}

   ControlPointAddressSetIterator _addressCursor;
   ControlPointValueSetIterator _valueCursor;
   AddressFilterRef _filter;

   virtual ControlPointValueSetIteratorImplementationRef Clone() const override;

   virtual const ControlPointValue * GetNextValue() override
   {
      if (_filter.GetObjectPointer() == nullptr)
      {
         (void) _addressCursor.GetNextAddress();
         return _valueCursor.GetNextValue();
      }

      const ControlPointAddress * a = _addressCursor.GetNextAddress();
      while (a)
      {
         const ControlPointValue * v = _valueCursor.GetNextValue();
         if (_filter->DoesAddressMatch(*a)) return v;
         a = _addressCursor.GetNextAddress();
      }
      return nullptr;
   }
};

ObjectPool<FilterValueSetIteratorImplementation> & GetFilterValueCursorPool()
{
   static ObjectPool<FilterValueSetIteratorImplementation> _pool;
   return _pool;
}

[[maybe_unused]] ObjectPool<FilterValueSetIteratorImplementation> & _poolAtStart = GetFilterValueCursorPool();

ControlPointValueSetIteratorImplementationRef FilterValueSetIteratorImplementation :: Clone() const
{
   FilterValueSetIteratorImplementation * c = GetFilterValueCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
   *c = *this;
   return ControlPointValueSetIteratorImplementationRef(c);
}

// A set read back from bytes shows a list whose value count came from those
// bytes, and a dozen bytes can claim two billion values (the last one
// repeated). No address set that long can be walked, so the values could
// never be paired with addresses anyway: such a set is written as an empty
// list rather than walked value by value. With addresses, the walk of the
// addresses already bounds what is written.
bool HasTooManyValuesToWrite(const FilterValueSet & set)
{
   uint32 count;
   return (set.GetAddresses().GetObjectPointer() == nullptr) && (set.GetValues()) && (set.GetValues()->GetNumValues(count).IsOK()) && (count > MAX_ITERABLE_ADDRESS_SET_SIZE);
}

const uint32 EMPTY_LIST_FLATTENED_SIZE = 12;  // both settings, then a count of 0

} // namespace

status_t FilterValueSet :: GetNumValues(uint32 & count) const
{
   if (_addresses)
   {
      if (_filter.GetObjectPointer() == nullptr) {count = _addresses->GetSize(); return B_NO_ERROR;}

      ControlPointValueSetIteratorImplementationRef c = CreateImplementation();
      if (c.GetObjectPointer() == nullptr) return B_ERROR;
      uint32 n = 0;
      while (c->GetNextValue()) n++;
      count = n;
      return B_NO_ERROR;
   }
   return _values ? _values->GetNumValues(count) : B_ERROR;
}

uint32 FilterValueSet :: CalculateChecksum() const
{
   return TypeCode() + (_addresses ? _addresses->CalculateChecksum() : 0) + (_values ? _values->CalculateChecksum() : 0);
}

ControlPointValueSetIteratorImplementationRef FilterValueSet :: CreateImplementation() const
{
   FilterValueSetIteratorImplementation * c = GetFilterValueCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
   ControlPointValueSetIteratorImplementationRef ret(c);
   if (_values)
   {
      const bool addressesOK = (_addresses.GetObjectPointer() == nullptr) || (_addresses->GetIterator(c->_addressCursor).IsOK());
      if ((addressesOK) && (_values->GetIterator(c->_valueCursor).IsOK())) c->_filter = _filter;
      else
      {
         c->_addressCursor = ControlPointAddressSetIterator();
         c->_valueCursor = ControlPointValueSetIterator();
      }
   }
   return ret;
}

uint32 FilterValueSet :: FlattenedSize() const
{
   return HasTooManyValuesToWrite(*this) ? EMPTY_LIST_FLATTENED_SIZE : GetYieldedValuesListFlattenedSize(*this);
}

void FilterValueSet :: Flatten(uint8 * buffer) const
{
   if (HasTooManyValuesToWrite(*this))
   {
      WriteLittleEndianInt32(buffer, -1);
      WriteLittleEndianInt32(buffer + 4, -1);
      WriteLittleEndianUint32(buffer + 8, 0);
   }
   else FlattenYieldedValuesAsList(*this, buffer);
}

status_t FilterValueSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   ControlPointValueSetRef list = GetDefaultValueSetFactory().GetControlPointValueSet(Message(LIST_VALUE_SET_TYPE_CODE));
   if ((list.GetObjectPointer() == nullptr) || (list->Unflatten(buffer, numBytes).IsError())) return B_ERROR;
   SetFilter(ControlPointAddressSetRef(), AddressFilterRef(), list);
   return B_NO_ERROR;
}

} // namespace vexa
