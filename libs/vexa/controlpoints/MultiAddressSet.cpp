#include "vexa/controlpoints/MultiAddressSet.h"

#include "tessel/message/Message.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointSetNesting.h"

namespace vexa {

using namespace tessel;

namespace {

// Walks the members in order, one member cursor at a time; a member that
// cannot be walked yields nothing.
class MultiAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
{
public:
   MultiAddressSetIteratorImplementation() : _set(nullptr), _nextMember(0) {/* empty */}

   void Init(const MultiAddressSet * set) {_set = set; _nextMember = 0; _inner = ControlPointAddressSetIterator();}

   virtual ControlPointAddressSetIteratorImplementationRef Clone() const override;

   virtual const ControlPointAddress * GetNextAddress() override
   {
      if (_set == nullptr) return nullptr;
      while (true)
      {
         const ControlPointAddress * a = _inner.GetNextAddress();
         if (a) return a;

         const Queue<ControlPointAddressSetRef> & subsets = _set->GetSubsets();
         if (_nextMember >= subsets.GetNumItems()) return nullptr;
         const IControlPointAddressSet * member = subsets[_nextMember++].GetObjectPointer();
         _inner = ControlPointAddressSetIterator();
         if (member) (void) member->GetIterator(_inner);
      }
   }

private:
   const MultiAddressSet * _set;
   uint32 _nextMember;
   ControlPointAddressSetIterator _inner;
};

ObjectPool<MultiAddressSetIteratorImplementation> & GetMultiCursorPool()
{
   static ObjectPool<MultiAddressSetIteratorImplementation> _pool;
   return _pool;
}

[[maybe_unused]] ObjectPool<MultiAddressSetIteratorImplementation> & _poolAtStart = GetMultiCursorPool();

ControlPointAddressSetIteratorImplementationRef MultiAddressSetIteratorImplementation :: Clone() const
{
   MultiAddressSetIteratorImplementation * c = GetMultiCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   *c = *this;  // copying the inner handle clones the member cursor
   return ControlPointAddressSetIteratorImplementationRef(c);
}

} // namespace

uint32 MultiAddressSet :: GetSize() const
{
   uint32 ret = 0;
   for (uint32 i = 0; i < _subsets.GetNumItems(); i++) if (_subsets[i]) ret += _subsets[i]->GetSize();
   return ret;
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
   uint32 ret = 0;
   for (uint32 i = 0; i < _subsets.GetNumItems(); i++) if (_subsets[i]) ret += 8 + _subsets[i]->FlattenedSize();
   return ret;
}

void MultiAddressSet :: Flatten(uint8 * buffer) const
{
   for (uint32 i = 0; i < _subsets.GetNumItems(); i++)
   {
      const IControlPointAddressSet * member = _subsets[i].GetObjectPointer();
      if (member == nullptr) continue;
      const uint32 size = member->FlattenedSize();
      WriteLittleEndianUint32(buffer, size);
      WriteLittleEndianUint32(buffer + 4, member->TypeCode());
      member->Flatten(buffer + 8);
      buffer += 8 + size;
   }
}

status_t MultiAddressSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   _subsets.Clear();

   const SetNestingGuard nesting;
   if (nesting.IsTooDeep()) return B_ERROR;

   while (numBytes > 0)
   {
      if (numBytes < 8) return B_ERROR;
      const uint32 size = ReadLittleEndianUint32(buffer);
      const uint32 typeCode = ReadLittleEndianUint32(buffer + 4);
      buffer += 8;
      numBytes -= 8;

      ControlPointAddressSetRef member = GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(typeCode));
      if ((member.GetObjectPointer() == nullptr) || (size > numBytes)) return B_ERROR;
      if (member->Unflatten(buffer, size).IsError()) return B_ERROR;
      if (_subsets.AddTail(member) == nullptr) return B_ERROR;
      buffer += size;
      numBytes -= size;
   }
   return B_NO_ERROR;
}

} // namespace vexa
