#include "vexa/controlpoints/MultiAddressSet.h"

#include <cstdio>

#include "tessel/message/Message.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/UnionSetByteForm.h"

namespace vexa {

using namespace tessel;

namespace {

ObjectPool<MultiAddressSetIteratorImplementation> & GetMultiCursorPool()
{
   static ObjectPool<MultiAddressSetIteratorImplementation> _pool;
   return _pool;
}

// Made during start-up so that the pool outlives every static set.
[[maybe_unused]] ObjectPool<MultiAddressSetIteratorImplementation> & _poolAtStart = GetMultiCursorPool();

} // namespace

ControlPointAddressSetIteratorImplementationRef MultiAddressSetIteratorImplementation :: Clone() const
{
   MultiAddressSetIteratorImplementation * c = GetMultiCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   *c = *this;  // copying the inner handle clones the member cursor
   return ControlPointAddressSetIteratorImplementationRef(c);
}

const ControlPointAddress * MultiAddressSetIteratorImplementation :: GetNextAddress()
{
   if (_set == nullptr) return nullptr;

   const Queue<ControlPointAddressSetRef> & members = _set->GetSubsets();
   while (true)
   {
      const ControlPointAddress * a = _inner.GetNextAddress();
      if (a) return a;

      // Find the next member that holds a set; one that cannot be walked
      // leaves the inner handle empty and so yields nothing.
      const IControlPointAddressSet * member = nullptr;
      while ((member == nullptr) && (_nextMember < members.GetNumItems())) member = members[_nextMember++].GetObjectPointer();
      if (member == nullptr) return nullptr;

      _inner = ControlPointAddressSetIterator();
      (void) member->GetIterator(_inner);
   }
}

uint32 MultiAddressSet :: GetSize() const
{
   uint64 ret = 0;
   for (uint32 i = 0; i < _subsets.GetNumItems(); i++)
   {
      if (_subsets[i]) ret += _subsets[i]->GetSize();
      if (ret >= 0xFFFFFFFF) return 0xFFFFFFFF;
   }
   return static_cast<uint32>(ret);
}

void MultiAddressSet :: PrintToStream() const
{
   printf("MultiAddressSet %p:  contains %u subsets.  Subsets are:\n", static_cast<const void *>(this), _subsets.GetNumItems());
   for (uint32 i = 0; i < _subsets.GetNumItems(); i++)
   {
      const IControlPointAddressSet * member = _subsets[i].GetObjectPointer();
      if (member == nullptr) continue;
      printf("Subset %u: ", i);
      member->PrintToStream();
   }
   printf("End MultiAddressSet %p\n", static_cast<const void *>(this));
}

uint32 MultiAddressSet :: CalculateChecksum() const
{
   uint32 ret = TypeCode();
   for (uint32 i = _subsets.GetNumItems(); i > 0; i--) if (_subsets[i - 1]) ret += _subsets[i - 1]->CalculateChecksum();
   return ret;
}

ControlPointAddress MultiAddressSet :: GetFirstAddress() const
{
   return ((_subsets.HasItems()) && (_subsets.Head())) ? _subsets.Head()->GetFirstAddress() : ControlPointAddress();
}

ControlPointAddress MultiAddressSet :: GetLastAddress() const
{
   return ((_subsets.HasItems()) && (_subsets.Tail())) ? _subsets.Tail()->GetLastAddress() : ControlPointAddress();
}

ControlPointAddressSetIteratorImplementationRef MultiAddressSet :: CreateImplementation() const
{
   MultiAddressSetIteratorImplementation * c = GetMultiCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   c->Init(this);
   return ControlPointAddressSetIteratorImplementationRef(c);
}

uint32 MultiAddressSet :: FlattenedSize() const
{
   return GetUnionFlattenedSize(_subsets);
}

void MultiAddressSet :: Flatten(uint8 * buffer) const
{
   FlattenUnionMembers(_subsets, buffer, [](const IControlPointAddressSet & member) {return member.TypeCode();});
}

status_t MultiAddressSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   return UnflattenUnionMembers(_subsets, buffer, numBytes, [](uint32 typeCode) {return GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(typeCode));});
}

} // namespace vexa
