#include "vexa/controlpoints/TableLookupValueSet.h"

#include <new>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/TableValueSet.h"

namespace vexa {

using namespace tessel;

TableLookupValueSet :: TableLookupValueSet(const ControlPointAddressSetRef & addresses, const IControlPointValueLookup * lookup)
   : _addresses(addresses), _lookup(lookup)
{
   TASSERT(lookup != nullptr, "TableLookupValueSet needs a lookup table");
}

status_t TableLookupValueSet :: SaveToArchive(Message & archive) const
{
   if (IControlPointValueSet::SaveToArchive(archive).IsError()) return B_ERROR;
   archive.what = LIST_VALUE_SET_TYPE_CODE;
   return B_NO_ERROR;
}

status_t TableLookupValueSet :: SetFromArchive(const Message &)
{
   return B_ERROR;
}

status_t TableLookupValueSet :: GetNumValues(uint32 & count) const
{
   count = _addresses ? _addresses->GetSize() : 0;
   return B_NO_ERROR;
}

uint32 TableLookupValueSet :: CalculateChecksum() const
{
   return TypeCode() + (_addresses ? _addresses->CalculateChecksum() : 0);
}

ControlPointValueSetIteratorImplementationRef TableLookupValueSet :: CreateImplementation() const
{
   TableLookupValueSetIteratorImplementation * c = new (std::nothrow) TableLookupValueSetIteratorImplementation(_lookup);
   if (c == nullptr)
   {
      TWARN_OUT_OF_MEMORY;
      return ControlPointValueSetIteratorImplementationRef();
   }

   ControlPointValueSetIteratorImplementationRef ret(c);
   if ((_addresses) && (_addresses->GetIterator(c->_addressCursor).IsError())) return ControlPointValueSetIteratorImplementationRef();
   return ret;
}

uint32 TableLookupValueSet :: TypeCode() const
{
   return TABLE_VALUE_SET_TYPE_CODE;
}

uint32 TableLookupValueSet :: FlattenedSize() const
{
   return GetYieldedValuesListFlattenedSize(*this);
}

void TableLookupValueSet :: Flatten(uint8 * buffer) const
{
   FlattenYieldedValuesAsList(*this, buffer);
}

status_t TableLookupValueSet :: Unflatten(const uint8 *, uint32)
{
   return B_ERROR;
}

ControlPointValueSetIteratorImplementationRef TableLookupValueSet :: TableLookupValueSetIteratorImplementation :: Clone() const
{
   TableLookupValueSetIteratorImplementation * c = new (std::nothrow) TableLookupValueSetIteratorImplementation(_lookup);
   if (c == nullptr)
   {
      TWARN_OUT_OF_MEMORY;
      return ControlPointValueSetIteratorImplementationRef();
   }
   ControlPointValueSetIteratorImplementationRef ret(c);
   c->_addressCursor = _addressCursor;  // clones the address cursor at its position
   if ((_addressCursor.HasCursor()) && (!c->_addressCursor.HasCursor())) return ControlPointValueSetIteratorImplementationRef();
   return ret;
}

const ControlPointValue * TableLookupValueSet :: TableLookupValueSetIteratorImplementation :: GetNextValue()
{
   const ControlPointAddress * a = _addressCursor.GetNextAddress();
   if ((a == nullptr) || (_lookup == nullptr)) return nullptr;

   const ControlPointValue * v = _lookup->GetValueForAddress(*a, _scratch);
   return v ? v : &_noValue;
}

} // namespace vexa
