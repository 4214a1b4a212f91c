#include "vexa/controlpoints/ListAddressSet.h"

#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"

namespace vexa {

using namespace tessel;

namespace {

class ListAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
{
public:
   ListAddressSetIteratorImplementation() : _set(nullptr), _nextIndex(0) {/* empty */}

   void Init(const ListAddressSet * set, uint32 nextIndex) {_set = set; _nextIndex = nextIndex;}

   virtual ControlPointAddressSetIteratorImplementationRef Clone() const override;

   virtual const ControlPointAddress * GetNextAddress() override
   {
      return _set ? _set->GetAddresses().GetItemPointer(_nextIndex++) : nullptr;
   }

private:
   const ListAddressSet * _set;
   uint32 _nextIndex;
};

ObjectPool<ListAddressSetIteratorImplementation> & GetListCursorPool()
{
   static ObjectPool<ListAddressSetIteratorImplementation> _pool;
   return _pool;
}

[[maybe_unused]] ObjectPool<ListAddressSetIteratorImplementation> & _poolAtStart = GetListCursorPool();

ControlPointAddressSetIteratorImplementationRef MakeCursor(const ListAddressSet * set, uint32 nextIndex)
{
   ListAddressSetIteratorImplementation * c = GetListCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   c->Init(set, nextIndex);
   return ControlPointAddressSetIteratorImplementationRef(c);
}

ControlPointAddressSetIteratorImplementationRef ListAddressSetIteratorImplementation :: Clone() const
{
   return MakeCursor(_set, _nextIndex);
}

} // namespace

uint32 ListAddressSet :: CalculateChecksum() const
{
   uint32 ret = TypeCode();
   for (uint32 i = _addresses.GetNumItems(); i > 0; i--) ret += _addresses[i - 1].CalculateChecksum();
   return ret;
}

ControlPointAddressSetIteratorImplementationRef ListAddressSet :: CreateImplementation() const
{
   return MakeCursor(this, 0);
}

void ListAddressSet :: Flatten(uint8 * buffer) const
{
   WriteLittleEndianUint32(buffer, _addresses.GetNumItems());
   for (uint32 i = 0; i < _addresses.GetNumItems(); i++) WriteFlatAddress(buffer + 4 + 16 * i, _addresses[i]);
}

status_t ListAddressSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   _addresses.Clear();
   if (UnflattenControlPointAddressesFromBuffer(_addresses, buffer, numBytes).IsOK()) return B_NO_ERROR;
   _addresses.Clear();
   return B_ERROR;
}

} // namespace vexa
