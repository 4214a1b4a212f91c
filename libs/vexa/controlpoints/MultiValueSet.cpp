#include "vexa/controlpoints/MultiValueSet.h"

#include <cstdio>

#include "tessel/message/Message.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "vexa/controlpoints/UnionSetByteForm.h"

namespace vexa {

using namespace tessel;

uint32 GetEmbeddedValueSetTypeCode(const IControlPointValueSet & set)
{
   const uint32 code = set.TypeCode();
   return (code == TABLE_VALUE_SET_TYPE_CODE) ? LIST_VALUE_SET_TYPE_CODE : code;
}

namespace {

class MultiValueSetIteratorImplementation : public IControlPointValueSetIteratorImplementation
{
public:
   MultiValueSetIteratorImplementation() : _set(nullptr), _nextMember(0), _memberLimit(0), _taken(0) {/* empty */}

   void Init(const MultiValueSet * set) {_set = set; _nextMember = 0; _memberLimit = 0; _taken = 0; _inner = ControlPointValueSetIterator();}

   virtual ControlPointValueSetIteratorImplementationRef Clone() const override;

   virtual const ControlPointValue * GetNextValue() override
   {
      if (_set == nullptr) return nullptr;
      while (true)
      {
         if ((_memberLimit < 0) || (_taken < static_cast<uint32>(_memberLimit)))
         {
            const ControlPointValue * v = _inner.GetNextValue();
            if (v) {_taken++; return v;}
         }

         const Queue<ControlPointValueSetRef> & subsets = _set->GetSubsets();
         const IControlPointValueSet * member = nullptr;
         while ((member == nullptr) && (_nextMember < subsets.GetNumItems())) member = subsets[_nextMember++].GetObjectPointer();
         if (member == nullptr) return nullptr;

         _inner = ControlPointValueSetIterator();
         (void) member->GetIterator(_inner);
         _taken = 0;
         uint32 count;
         _memberLimit = member->GetNumValues(count).IsOK() ? static_cast<int64>(count) : -1;
      }
   }

private:
   const MultiValueSet * _set;
   uint32 _nextMember;
   int64 _memberLimit;  // -1: no limit (the member cannot tell its count)
   uint32 _taken;
   ControlPointValueSetIterator _inner;
};

ObjectPool<MultiValueSetIteratorImplementation> & GetMultiValueCursorPool()
{
   static ObjectPool<MultiValueSetIteratorImplementation> _pool;
   return _pool;
}

[[maybe_unused]] ObjectPool<MultiValueSetIteratorImplementation> & _poolAtStart = GetMultiValueCursorPool();

ControlPointValueSetIteratorImplementationRef MultiValueSetIteratorImplementation :: Clone() const
{
   MultiValueSetIteratorImplementation * c = GetMultiValueCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
   *c = *this;  // copying the inner handle clones the member cursor
   return ControlPointValueSetIteratorImplementationRef(c);
}

} // namespace

status_t MultiValueSet :: GetNumValues(uint32 & count) const
{
   uint32 sum = 0;
   for (uint32 i = _subsets.GetNumItems(); i > 0; i--)
   {
      const IControlPointValueSet * member = _subsets[i - 1].GetObjectPointer();
      if (member == nullptr) continue;
      uint32 c;
      if (member->GetNumValues(c).IsError()) return B_ERROR;
      sum += c;
   }
   count = sum;
   return B_NO_ERROR;
}

void MultiValueSet :: PrintToStream() const
{
   const void * self = static_cast<const void *>(this);
   printf("MultiValueSet %p:  contains %u subsets.  Subsets are:\n", self, _subsets.GetNumItems());
   for (uint32 i = 0; i < _subsets.GetNumItems(); i++)
   {
      if (_subsets[i].GetObjectPointer() == nullptr) continue;
      printf("Subset %u: ", i);
      _subsets[i]->PrintToStream();
   }
   printf("End MultiValueSet %p\n", self);
}

uint32 MultiValueSet :: CalculateChecksum() const
{
   uint32 ret = TypeCode();
   for (uint32 i = _subsets.GetNumItems(); i > 0; i--) if (_subsets[i - 1]) ret += _subsets[i - 1]->CalculateChecksum();
   return ret;
}

ControlPointValueSetIteratorImplementationRef MultiValueSet :: CreateImplementation() const
{
   MultiValueSetIteratorImplementation * c = GetMultiValueCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
   c->Init(this);
   return ControlPointValueSetIteratorImplementationRef(c);
}

uint32 MultiValueSet :: FlattenedSize() const
{
   return GetUnionFlattenedSize(_subsets);
}

void MultiValueSet :: Flatten(uint8 * buffer) const
{
   FlattenUnionMembers(_subsets, buffer, [](const IControlPointValueSet & member) {return GetEmbeddedValueSetTypeCode(member);});
}

status_t MultiValueSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   return UnflattenUnionMembers(_subsets, buffer, numBytes, [](uint32 typeCode) {return GetDefaultValueSetFactory().GetEmptyControlPointValueSet(typeCode);});
}

} // namespace vexa
