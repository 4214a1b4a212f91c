#include "vexa/controlpoints/ListAddressSet.h"

#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"

namespace vexa {

using namespace tessel;

namespace {

ObjectPool<ListAddressSetIteratorImplementation> & GetListCursorPool()
{
   static ObjectPool<ListAddressSetIteratorImplementation> _pool;
   return _pool;
}

// Made during start-up so that the pool outlives every static set.
[[maybe_unused]] ObjectPool<ListAddressSetIteratorImplementation> & _poolAtStart = GetListCursorPool();

ControlPointAddressSetIteratorImplementationRef MakeListCursor(const ListAddressSet * set, uint32 nextIndex)
{
   ListAddressSetIteratorImplementation * c = GetListCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   c->Init(set, nextIndex);
   return ControlPointAddressSetIteratorImplementationRef(c);
}

} // namespace

ListAddressSet :: ListAddressSet(const ControlPointAddress * addresses, uint32 numAddresses) : _inUse(&_own)
{
   (void) _own.AddTailMulti(addresses, numAddresses);
}

ListAddressSet :: ListAddressSet(const ControlPointAddress & a) : _inUse(&_own)
{
   (void) _own.AddTail(a);
}

ListAddressSet :: ListAddressSet(const ControlPointAddress & a, const ControlPointAddress & b) : _inUse(&_own)
{
   const ControlPointAddress items[] = {a, b};
   (void) _own.AddTailMulti(items, TARRAYITEMS(items));
}

ListAddressSet :: ListAddressSet(const ControlPointAddress & a, const ControlPointAddress & b, const ControlPointAddress & c) : _inUse(&_own)
{
   const ControlPointAddress items[] = {a, b, c};
   (void) _own.AddTailMulti(items, TARRAYITEMS(items));
}

ListAddressSet :: ListAddressSet(const ControlPointAddress & a, const ControlPointAddress & b, const ControlPointAddress & c, const ControlPointAddress & d) : _inUse(&_own)
{
   const ControlPointAddress items[] = {a, b, c, d};
   (void) _own.AddTailMulti(items, TARRAYITEMS(items));
}

ListAddressSet & ListAddressSet :: operator=(const ListAddressSet & rhs)
{
   if (this != &rhs)
   {
      _own = *rhs._inUse;  // also right when rhs works on our own list
      _inUse = &_own;
   }
   return *this;
}

uint32 ListAddressSet :: CalculateChecksum() const
{
   uint32 ret = TypeCode();
   for (uint32 i = _inUse->GetNumItems(); i > 0; i--) ret += (*_inUse)[i - 1].CalculateChecksum();
   return ret;
}

ControlPointAddressSetIteratorImplementationRef ListAddressSet :: CreateImplementation() const
{
   return MakeListCursor(this, 0);
}

void ListAddressSet :: Flatten(uint8 * buffer) const
{
   const Queue<ControlPointAddress> & list = *_inUse;
   const uint32 n = list.GetNumItems();
   WriteLittleEndianUint32(buffer, n);
   for (uint32 i = 0; i < n; i++) WriteFlatAddress(buffer + 4 + 16 * i, list[i]);
}

status_t ListAddressSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   _inUse->Clear();
   if (UnflattenControlPointAddressesFromBuffer(*_inUse, buffer, numBytes).IsOK()) return B_NO_ERROR;
   _inUse->Clear();
   return B_ERROR;
}

ControlPointAddressSetIteratorImplementationRef ListAddressSetIteratorImplementation :: Clone() const
{
   return MakeListCursor(_set, _nextIndex);
}

const ControlPointAddress * ListAddressSetIteratorImplementation :: GetNextAddress()
{
   if ((_set == nullptr) || (_nextIndex >= _set->GetSize())) return nullptr;
   return &_set->GetAddresses()[_nextIndex++];
}

} // namespace vexa
