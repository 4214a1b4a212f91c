#include <algorithm>
#include <cstdlib>
#include <new>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/util/ControlPointSetAlgebra.h"

namespace vexa {

using namespace tessel;

namespace {

// A new empty pooled set of class (T), or an empty reference.
template <class T> Ref<T> NewAddressSet(uint32 typeCode)
{
   ControlPointAddressSetRef s = GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(typeCode));
   return Ref<T>(static_cast<T *>(s.GetObjectPointer()));
}

template <class T> Ref<T> NewValueSet(uint32 typeCode)
{
   ControlPointValueSetRef s = GetDefaultValueSetFactory().GetControlPointValueSet(Message(typeCode));
   return Ref<T>(static_cast<T *>(s.GetObjectPointer()));
}

// The two set families differ only in their classes, type codes and how an
// item of the single set is reached and put into a list.
struct AddressSetKinds
{
   typedef IControlPointAddressSet Set;
   typedef ListAddressSet List;
   typedef MultiAddressSet Union;
   static constexpr uint32 LIST = LIST_ADDRESS_SET_TYPE_CODE;
   static constexpr uint32 UNION = MULTI_ADDRESS_SET_TYPE_CODE;

   static bool IsSingle(const Set & s) {return s.TypeCode() == SINGLE_ADDRESS_SET_TYPE_CODE;}
   static const ControlPointAddress & Item(const Set & s) {return static_cast<const SingleReferenceAddressSet &>(s).GetAddress();}
   static Queue<ControlPointAddress> & Items(Set & s) {return static_cast<List &>(s).GetAddresses();}
   static Ref<List> NewList() {return NewAddressSet<List>(LIST);}
   static Ref<Union> NewUnion() {return NewAddressSet<Union>(UNION);}
   static Queue<Ref<Set> > & Members(Set & s) {return static_cast<Union &>(s).GetSubsets();}
};

struct ValueSetKinds
{
   typedef IControlPointValueSet Set;
   typedef ListValueSet List;
   typedef MultiValueSet Union;
   static constexpr uint32 LIST = LIST_VALUE_SET_TYPE_CODE;
   static constexpr uint32 UNION = MULTI_VALUE_SET_TYPE_CODE;

   static bool IsSingle(const Set & s) {return (s.TypeCode() == SINGLE_VALUE_SET_TYPE_CODE)&&(static_cast<const SingleReferenceValueSet &>(s).GetCount() == 1);}
   static const ControlPointValue & Item(const Set & s) {return static_cast<const SingleReferenceValueSet &>(s).GetValue();}
   static Queue<ControlPointValue> & Items(Set & s) {return static_cast<List &>(s).GetValues();}
   static Ref<List> NewList() {return NewValueSet<List>(LIST);}
   static Ref<Union> NewUnion() {return NewValueSet<Union>(UNION);}
   static Queue<Ref<Set> > & Members(Set & s) {return static_cast<Union &>(s).GetSubsets();}
};

template <class K> status_t CombineSets(Ref<typename K::Set> & a, const Ref<typename K::Set> & b)
{
   typedef typename K::Set Set;
   if (b.GetObjectPointer() == nullptr) return B_NO_ERROR;
   if (a.GetObjectPointer() == nullptr) {a = b; return B_NO_ERROR;}

   Set & sa = *a.GetObjectPointer();
   Set & sb = *b.GetObjectPointer();
   const bool aSingle = K::IsSingle(sa), bSingle = K::IsSingle(sb);
   const bool aList = (sa.TypeCode() == K::LIST), bList = (sb.TypeCode() == K::LIST);
   const bool aUnion = (sa.TypeCode() == K::UNION), bUnion = (sb.TypeCode() == K::UNION);

   if ((aSingle)&&(bSingle))
   {
      Ref<typename K::List> list = K::NewList();
      if (list.GetObjectPointer() == nullptr) return B_ERROR;
      auto & items = K::Items(*list.GetObjectPointer());
      if ((items.AddTail(K::Item(sa)) == nullptr)||(items.AddTail(K::Item(sb)) == nullptr)) return B_OUT_OF_MEMORY;
      a = Ref<Set>(list.GetObjectPointer());
      return B_NO_ERROR;
   }
   if ((aList)&&(bList))
   {
      auto & dst = K::Items(sa);
      const auto & src = K::Items(sb);
      const uint32 n = src.GetNumItems();  // read once, in case (a) and (b) are one set
      if (dst.EnsureSize(dst.GetNumItems()+n).IsError()) return B_OUT_OF_MEMORY;
      for (uint32 i=0; i<n; i++) (void) dst.AddTail(src[i]);
      return B_NO_ERROR;
   }
   if ((aSingle)&&(bList))
   {
      if (K::Items(sb).AddHead(K::Item(sa)) == nullptr) return B_OUT_OF_MEMORY;
      a = b;
      return B_NO_ERROR;
   }
   if ((aList)&&(bSingle)) return (K::Items(sa).AddTail(K::Item(sb)) == nullptr) ? B_OUT_OF_MEMORY : B_NO_ERROR;
   if (aUnion)
   {
      auto & members = K::Members(sa);
      if (bUnion)
      {
         const auto & more = K::Members(sb);
         const uint32 n = more.GetNumItems();
         if (members.EnsureSize(members.GetNumItems()+n).IsError()) return B_OUT_OF_MEMORY;
         for (uint32 i=0; i<n; i++) (void) members.AddTail(more[i]);
         return B_NO_ERROR;
      }
      return (members.AddTail(b) == nullptr) ? B_OUT_OF_MEMORY : B_NO_ERROR;
   }
   if (bUnion)
   {
      if (K::Members(sb).AddHead(a) == nullptr) return B_OUT_OF_MEMORY;
      a = b;
      return B_NO_ERROR;
   }

   Ref<typename K::Union> u = K::NewUnion();
   if (u.GetObjectPointer() == nullptr) return B_ERROR;
   auto & members = K::Members(*u.GetObjectPointer());
   if ((members.AddTail(a) == nullptr)||(members.AddTail(b) == nullptr)) return B_OUT_OF_MEMORY;
   a = Ref<Set>(u.GetObjectPointer());
   return B_NO_ERROR;
}

} // anonymous namespace

status_t CombineAddressSets(ControlPointAddressSetRef & a, const ControlPointAddressSetRef & b) {return CombineSets<AddressSetKinds>(a, b);}
status_t CombineValueSets(ControlPointValueSetRef & a, const ControlPointValueSetRef & b)       {return CombineSets<ValueSetKinds>(a, b);}

namespace {

typedef TableAddressSet<ControlPointValue> WorkingTableSet;
typedef Ref<WorkingTableSet> WorkingTableSetRef;

// A new empty hash-table set (csi3) whose table is grown to (size) entries.
WorkingTableSetRef NewTableSet(uint32 size)
{
   WorkingTableSetRef t = NewAddressSet<WorkingTableSet>(TABLE_ADDRESS_SET_TYPE_CODE);
   if ((t.GetObjectPointer() == nullptr)||(t->GetTable().EnsureSize(size).IsError())) return WorkingTableSetRef();
   return t;
}

ControlPointAddressSetRef NewEmptyUnion() {return ControlPointAddressSetRef(NewAddressSet<MultiAddressSet>(MULTI_ADDRESS_SET_TYPE_CODE).GetObjectPointer());}

// Puts every address of (set) into (table) as a key.
template <class V> status_t PutAddresses(const IControlPointAddressSet & set, Hashtable<ControlPointAddress, V> & table)
{
   ControlPointAddressSetIterator it;
   TRETURN_ON_ERROR(set.GetIterator(it));
   const ControlPointAddress * a;
   while ((a = it.GetNextAddress()) != nullptr) TRETURN_ON_ERROR(table.PutWithDefault(*a));
   return B_NO_ERROR;
}

ControlPointAddressSetRef AsAddressSetRef(const WorkingTableSetRef & t) {return ControlPointAddressSetRef(t.GetObjectPointer());}

} // anonymous namespace

ControlPointAddressSetRef UnifyAddressSets(const ControlPointAddressSetRef & a, const ControlPointAddressSetRef & b, bool simplify)
{
   if ((a.GetObjectPointer() == nullptr)||(b.GetObjectPointer() == nullptr)) return ControlPointAddressSetRef();
   const uint32 aSize = a->GetSize(), bSize = b->GetSize();
   if (aSize == 0) return b;
   if (bSize == 0) return a;

   WorkingTableSetRef t = NewTableSet(aSize+bSize);
   if ((t.GetObjectPointer() == nullptr)||(PutAddresses(*a, t->GetTable()).IsError())||(PutAddresses(*b, t->GetTable()).IsError())) return ControlPointAddressSetRef();
   return simplify ? ConsolidateAddresses(*t) : AsAddressSetRef(t);
}

ControlPointAddressSetRef IntersectAddressSets(const ControlPointAddressSetRef & a, const ControlPointAddressSetRef & b, bool subtract, bool simplify)
{
   if ((a.GetObjectPointer() == nullptr)||(b.GetObjectPointer() == nullptr)) return ControlPointAddressSetRef();
   const uint32 aSize = a->GetSize();
   if (aSize == 0) return NewEmptyUnion();
   if (b->GetSize() == 0) return subtract ? a : NewEmptyUnion();

   WorkingTableSetRef t = NewTableSet(aSize);
   if ((t.GetObjectPointer() == nullptr)||(PutAddresses(*a, t->GetTable()).IsError())) return ControlPointAddressSetRef();
   Hashtable<ControlPointAddress, ControlPointValue> & table = t->GetTable();

   ControlPointAddressSetIterator it;
   if (b->GetIterator(it).IsError()) return ControlPointAddressSetRef();
   const ControlPointAddress * addr;
   if (subtract)
   {
      while ((addr = it.GetNextAddress()) != nullptr) (void) table.Remove(*addr);
   }
   else
   {
      Hashtable<ControlPointAddress, Void> found;
      if (found.EnsureSize(table.GetNumItems()).IsError()) return ControlPointAddressSetRef();
      while ((addr = it.GetNextAddress()) != nullptr) if ((table.ContainsKey(*addr))&&(found.PutWithDefault(*addr).IsError())) return ControlPointAddressSetRef();
      for (HashtableIterator<ControlPointAddress, ControlPointValue> iter(table); iter.HasData(); iter++) if (!found.ContainsKey(iter.GetKey())) (void) table.Remove(iter.GetKey());
   }

   if (table.IsEmpty()) return NewEmptyUnion();
   if (table.GetNumItems() == aSize) return a;
   return simplify ? ConsolidateAddresses(*t) : AsAddressSetRef(t);
}

ControlPointAddressSetRef ConsolidateAddresses(const IControlPointAddressSet & set)
{
   ControlPointAddressSetRef ret;
   return ConsolidateControlPointSet(set, nullptr, ret, nullptr).IsOK() ? ret : ControlPointAddressSetRef();
}

uint32 GetNumCPsInSetAThatAreNotInSetB(const IControlPointAddressSet * a, const IControlPointAddressSet * b)
{
   if ((a == nullptr)||(a->GetSize() == 0)) return 0;
   const bool bEmpty = ((b == nullptr)||(b->GetSize() == 0));
   const uint32 t = a->TypeCode();
   if ((bEmpty)&&((t == BLOCK_ADDRESS_SET_TYPE_CODE)||(t == TABLE_ADDRESS_SET_TYPE_CODE)||(t == SINGLE_ADDRESS_SET_TYPE_CODE))) return a->GetSize();  // no duplicates possible

   // Lists and unions may repeat an address, which counts once
   Hashtable<ControlPointAddress, Void> inA;
   if (UnpackAddresses(*a, inA).IsError()) return 0;
   if (bEmpty) return inA.GetNumItems();
   ControlPointAddressSetIterator it;
   if (b->GetIterator(it).IsError()) return 0;
   const ControlPointAddress * addr;
   while ((addr = it.GetNextAddress()) != nullptr) (void) inA.Remove(*addr);
   return inA.GetNumItems();
}

// ---- Chopping

namespace {

status_t AppendPiece(Queue<ControlPointAddressSetRef> & out, const ControlPointAddressSetRef & piece) {return out.AddTail(piece) ? B_NO_ERROR : B_OUT_OF_MEMORY;}

// Cuts any walkable set into new lists of at most (max) addresses.
status_t ChopIntoLists(const IControlPointAddressSet & set, Queue<ControlPointAddressSetRef> & out, uint32 max)
{
   ControlPointAddressSetIterator it;
   TRETURN_ON_ERROR(set.GetIterator(it));
   ListAddressSet * list = nullptr;
   const ControlPointAddress * a;
   while ((a = it.GetNextAddress()) != nullptr)
   {
      if ((list == nullptr)||(list->GetSize() >= max))
      {
         Ref<ListAddressSet> newList = NewAddressSet<ListAddressSet>(LIST_ADDRESS_SET_TYPE_CODE);
         if (newList.GetObjectPointer() == nullptr) return B_ERROR;
         TRETURN_ON_ERROR(AppendPiece(out, ControlPointAddressSetRef(newList.GetObjectPointer())));
         list = newList.GetObjectPointer();
         if (list->GetAddresses().EnsureSize(max).IsError()) return B_OUT_OF_MEMORY;
      }
      if (list->GetAddresses().AddTail(*a) == nullptr) return B_OUT_OF_MEMORY;
   }
   return B_NO_ERROR;
}

status_t ChopList(const ListAddressSet & list, Queue<ControlPointAddressSetRef> & out, uint32 max)
{
   const Queue<ControlPointAddress> & addresses = list.GetAddresses();
   for (uint32 first=0; first<addresses.GetNumItems(); first+=max)
   {
      const uint32 n = std::min(max, addresses.GetNumItems()-first);
      Ref<ListAddressSet> piece = NewAddressSet<ListAddressSet>(LIST_ADDRESS_SET_TYPE_CODE);
      if (piece.GetObjectPointer() == nullptr) return B_ERROR;
      Queue<ControlPointAddress> & dst = piece->GetAddresses();
      if (dst.EnsureSize(n).IsError()) return B_OUT_OF_MEMORY;
      for (uint32 i=0; i<n; i++) (void) dst.AddTail(addresses[first+i]);
      TRETURN_ON_ERROR(AppendPiece(out, ControlPointAddressSetRef(piece.GetObjectPointer())));
   }
   return B_NO_ERROR;
}

status_t ChopBlock(const BlockAddressSet & block, Queue<ControlPointAddressSetRef> & out, uint32 max)
{
   // The slot with the widest span (the later slot on a tie) is cut
   uint32 slot = 0;
   int32 widest = -1;
   for (uint32 i=0; i<CPA_NUM_TOKENS; i++)
   {
      const int32 span = std::abs(static_cast<int32>(block.GetCorner(1).GetToken(i))-block.GetCorner(0).GetToken(i));
      if (span >= widest) {widest = span; slot = i;}
   }
   if (widest <= 0) return B_ERROR;  // a single address is never larger than a non-zero maximum

   // Size of a slice with that slot fixed to one value
   uint64 sliceSize = 1;
   for (uint32 i=0; i<CPA_NUM_TOKENS; i++) if (i != slot) sliceSize *= static_cast<uint64>(std::abs(static_cast<int32>(block.GetCorner(1).GetToken(i))-block.GetCorner(0).GetToken(i)))+1;
   const int32 n = static_cast<int32>(std::max<uint64>(1, std::min<uint64>(max/sliceSize, 0x10000)));

   const int32 lo = std::min(block.GetCorner(0).GetToken(slot), block.GetCorner(1).GetToken(slot));
   const int32 hi = std::max(block.GetCorner(0).GetToken(slot), block.GetCorner(1).GetToken(slot));
   for (int32 v=lo; v<=hi; v+=n)
   {
      Ref<BlockAddressSet> piece = NewAddressSet<BlockAddressSet>(BLOCK_ADDRESS_SET_TYPE_CODE);
      if (piece.GetObjectPointer() == nullptr) return B_ERROR;
      ControlPointAddress c0 = block.GetCorner(0), c1 = block.GetCorner(1);
      c0.SetToken(slot, static_cast<int16>(v));
      c1.SetToken(slot, static_cast<int16>(std::min(v+n-1, hi)));
      piece->SetCorners(c0, c1);
      TRETURN_ON_ERROR(ChopControlPointAddressSet(ControlPointAddressSetRef(piece.GetObjectPointer()), out, max));
   }
   return B_NO_ERROR;
}

status_t ChopIndexedBlock(const IndexedBlockAddressSet & pattern, Queue<ControlPointAddressSetRef> & out, uint32 max)
{
   const Queue<IndexRangeSet> & slots = pattern.GetSlots();
   uint32 slot = 0, most = 0;
   for (uint32 i=0; i<slots.GetNumItems(); i++)
   {
      const uint32 count = slots[i].GetNumValues();
      if (count >= most) {most = count; slot = i;}
   }
   if (most <= 1) return B_ERROR;

   uint64 sliceSize = 1;
   for (uint32 i=0; i<slots.GetNumItems(); i++) if (i != slot) sliceSize *= slots[i].GetNumValues();
   if (sliceSize == 0) return B_ERROR;
   const uint32 n = static_cast<uint32>(std::max<uint64>(1, std::min<uint64>(max/sliceSize, most)));

   Queue<int16> indices;
   TRETURN_ON_ERROR(slots[slot].UnpackValues(indices));
   for (uint32 first=0; first<indices.GetNumItems(); first+=n)
   {
      Ref<IndexedBlockAddressSet> piece = NewAddressSet<IndexedBlockAddressSet>(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
      if (piece.GetObjectPointer() == nullptr) return B_ERROR;
      *piece = pattern;
      TRETURN_ON_ERROR(piece->GetSlots()[slot].SetFromUnpacked(indices, first, n));
      TRETURN_ON_ERROR(ChopControlPointAddressSet(ControlPointAddressSetRef(piece.GetObjectPointer()), out, max));
   }
   return B_NO_ERROR;
}

} // anonymous namespace

status_t ChopControlPointAddressSet(const ControlPointAddressSetRef & set, Queue<ControlPointAddressSetRef> & out, uint32 maxAddresses)
{
   if (set.GetObjectPointer() == nullptr) return B_NO_ERROR;
   if (set->GetSize() <= maxAddresses) return AppendPiece(out, set);
   if (maxAddresses == 0) return B_ERROR;

   switch(set->TypeCode())
   {
      case LIST_ADDRESS_SET_TYPE_CODE:          return ChopList(static_cast<const ListAddressSet &>(*set), out, maxAddresses);
      case BLOCK_ADDRESS_SET_TYPE_CODE:         return ChopBlock(static_cast<const BlockAddressSet &>(*set), out, maxAddresses);
      case INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE: return ChopIndexedBlock(static_cast<const IndexedBlockAddressSet &>(*set), out, maxAddresses);
      case MULTI_ADDRESS_SET_TYPE_CODE:
      {
         const Queue<ControlPointAddressSetRef> & members = static_cast<const MultiAddressSet &>(*set).GetSubsets();
         for (uint32 i=0; i<members.GetNumItems(); i++) TRETURN_ON_ERROR(ChopControlPointAddressSet(members[i], out, maxAddresses));
         return B_NO_ERROR;
      }
      default: return ChopIntoLists(*set, out, maxAddresses);
   }
}

status_t SimplifyAddressSet(MultiAddressSet & out, const ControlPointAddressSetRef & set, bool keepIndexedBlocks)
{
   if (set.GetObjectPointer() == nullptr) return B_ERROR;

   Queue<ControlPointAddressSetRef> & members = out.GetSubsets();
   const uint32 typeCode = set->TypeCode();
   if ((typeCode == INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE)&&(!keepIndexedBlocks))
   {
      Queue<BlockAddressSet> blocks;
      TRETURN_ON_ERROR(static_cast<const IndexedBlockAddressSet &>(*set).GenerateBlockAddressSets(blocks));
      for (uint32 i=0; i<blocks.GetNumItems(); i++)
      {
         Ref<BlockAddressSet> b = NewAddressSet<BlockAddressSet>(BLOCK_ADDRESS_SET_TYPE_CODE);
         if (b.GetObjectPointer() == nullptr) return B_ERROR;
         *b = blocks[i];
         if (members.AddTail(ControlPointAddressSetRef(b.GetObjectPointer())) == nullptr) return B_OUT_OF_MEMORY;
      }
      return B_NO_ERROR;
   }
   if (typeCode == MULTI_ADDRESS_SET_TYPE_CODE)
   {
      // Copy the member list first: (out) may be this very union
      const Queue<ControlPointAddressSetRef> subsets = static_cast<const MultiAddressSet &>(*set).GetSubsets();
      for (uint32 i=0; i<subsets.GetNumItems(); i++) if (subsets[i].GetObjectPointer()) TRETURN_ON_ERROR(SimplifyAddressSet(out, subsets[i], keepIndexedBlocks));
      return B_NO_ERROR;
   }
   return members.AddTail(set) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

// ---- Consolidation

namespace {

typedef Ref<RefCountedControlPointValue> RefCountedControlPointValueRef;

int CompareRecords(const ControlPointAddressAndValuePointer & x, const ControlPointAddressAndValuePointer & y)
{
   if (*x._value < *y._value) return -1;
   if (*y._value < *x._value) return 1;
   return x._address.SmartCompare(y._address);
}

} // anonymous namespace

status_t ConsolidateControlPointSet(const IControlPointAddressSet & addresses, const IControlPointValueSet * values, ControlPointAddressSetRef & outAddresses, ControlPointValueSetRef * outValues)
{
   const uint32 n = addresses.GetSize();

   // 1. One record per address; each distinct value is kept once
   Queue<ControlPointAddressAndValuePointer> records;
   Hashtable<ControlPointValue, RefCountedControlPointValueRef> distinct;
   if (records.EnsureSize(n).IsError()) return B_ERROR;

   RefCountedControlPointValueRef noValue(new (std::nothrow) RefCountedControlPointValue);
   if (noValue.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return B_ERROR;}

   ControlPointAddressSetIterator ait;
   ControlPointValueSetIterator vit;
   if ((addresses.GetIterator(ait).IsError())||((values)&&(values->GetIterator(vit).IsError()))) return B_ERROR;
   for (uint32 i=0; i<n; i++)
   {
      const ControlPointAddress * a = ait.GetNextAddress();
      if (a == nullptr) return B_ERROR;
      ControlPointAddressAndValuePointer r = {*a, &noValue->GetValue()};
      if (values)
      {
         const ControlPointValue * v = vit.GetNextValue();
         if (v == nullptr) return B_ERROR;
         RefCountedControlPointValueRef * shared = distinct.Get(*v);
         if (shared == nullptr)
         {
            RefCountedControlPointValueRef made(new (std::nothrow) RefCountedControlPointValue(*v));
            if ((made.GetObjectPointer() == nullptr)||((shared = distinct.PutAndGet(*v, made)) == nullptr)) {TWARN_OUT_OF_MEMORY; return B_ERROR;}
         }
         r._value = &(*shared)->GetValue();
      }
      (void) records.AddTail(r);
   }

   // 2. Sorted by value, then by address
   records.Sort(CompareRecords);

   // 3. Sorted neighbours of one value merge into blocks
   Queue<ControlPointAddressSetRef> blocks;
   for (uint32 i=0; i<records.GetNumItems(); i++)
   {
      const ControlPointAddressAndValuePointer & r = records[i];
      BlockAddressSet * last = blocks.HasItems() ? static_cast<BlockAddressSet *>(blocks.Tail().GetObjectPointer()) : nullptr;
      if ((last)&&(last->GetValue() == r._value)&&(last->Merge(BlockAddressSet(r._address, r._address), false).IsOK())) continue;

      Ref<BlockAddressSet> b = NewAddressSet<BlockAddressSet>(BLOCK_ADDRESS_SET_TYPE_CODE);
      if (b.GetObjectPointer() == nullptr) return B_ERROR;
      b->SetCorners(r._address, r._address);
      b->SetValue(r._value);
      if (blocks.AddTail(ControlPointAddressSetRef(b.GetObjectPointer())) == nullptr) return B_ERROR;
   }

   // 4. Blocks that are not neighbours in that order may still merge
   Queue<ControlPointAddressSetRef> merged;
   if (BlockAddressSet::MergeSetList(blocks, merged, (values != nullptr), false).IsError()) return B_ERROR;

   // 5. and 6. The outputs: larger blocks as members, single addresses in one list, last
   Ref<MultiAddressSet> aUnion = NewAddressSet<MultiAddressSet>(MULTI_ADDRESS_SET_TYPE_CODE);
   Ref<MultiValueSet> vUnion;
   if (outValues) vUnion = NewValueSet<MultiValueSet>(MULTI_VALUE_SET_TYPE_CODE);
   if ((aUnion.GetObjectPointer() == nullptr)||((outValues)&&(vUnion.GetObjectPointer() == nullptr))) return B_ERROR;

   Ref<ListAddressSet> singles;
   Ref<ListValueSet> singleValues;
   for (uint32 i=0; i<merged.GetNumItems(); i++)
   {
      const BlockAddressSet & b = static_cast<const BlockAddressSet &>(*merged[i]);
      const uint32 size = b.GetSize();
      if (size == 1)
      {
         if (singles.GetObjectPointer() == nullptr)
         {
            singles = NewAddressSet<ListAddressSet>(LIST_ADDRESS_SET_TYPE_CODE);
            if (singles.GetObjectPointer() == nullptr) return B_ERROR;
            if (outValues)
            {
               singleValues = NewValueSet<ListValueSet>(LIST_VALUE_SET_TYPE_CODE);
               if (singleValues.GetObjectPointer() == nullptr) return B_ERROR;
            }
         }
         if (singles->GetAddresses().AddTail(b.GetCorner(0)) == nullptr) return B_ERROR;
         if ((outValues)&&(singleValues->GetValues().AddTail(*b.GetValue()) == nullptr)) return B_ERROR;
      }
      else
      {
         if (aUnion->GetSubsets().AddTail(merged[i]) == nullptr) return B_ERROR;
         if (outValues)
         {
            Ref<ListValueSet> repeated = NewValueSet<ListValueSet>(LIST_VALUE_SET_TYPE_CODE);
            if ((repeated.GetObjectPointer() == nullptr)||(repeated->GetValues().AddTail(*b.GetValue()) == nullptr)) return B_ERROR;
            repeated->SetValueCount(static_cast<int32>(size));
            if (vUnion->GetSubsets().AddTail(ControlPointValueSetRef(repeated.GetObjectPointer())) == nullptr) return B_ERROR;
         }
      }
   }
   if (singles.GetObjectPointer())
   {
      if (aUnion->GetSubsets().AddTail(ControlPointAddressSetRef(singles.GetObjectPointer())) == nullptr) return B_ERROR;
      if ((outValues)&&(vUnion->GetSubsets().AddTail(ControlPointValueSetRef(singleValues.GetObjectPointer())) == nullptr)) return B_ERROR;
   }

   // The merged blocks point at values that die with this call; the outputs hold copies
   for (uint32 i=0; i<merged.GetNumItems(); i++) static_cast<BlockAddressSet &>(*merged[i]).SetValue(nullptr);

   // 7. A union of one member is that member
   outAddresses = (aUnion->GetSubsets().GetNumItems() == 1) ? aUnion->GetSubsets().Head() : ControlPointAddressSetRef(aUnion.GetObjectPointer());
   if (outValues) *outValues = (vUnion->GetSubsets().GetNumItems() == 1) ? vUnion->GetSubsets().Head() : ControlPointValueSetRef(vUnion.GetObjectPointer());
   return B_NO_ERROR;
}

// ---- Unpacking

status_t UnpackAddresses(const IControlPointAddressSet & set, Hashtable<ControlPointAddress, Void> & table)
{
   TRETURN_ON_ERROR(table.EnsureSize(table.GetNumItems()+set.GetSize()));
   return PutAddresses(set, table);
}

status_t UnpackAddressValuePairs(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, Hashtable<ControlPointAddress, ControlPointValue> & table, uint32 maxPairs)
{
   if (maxPairs == 0) return B_NO_ERROR;
   ControlPointAddressSetIterator ait;
   ControlPointValueSetIterator vit;
   TRETURN_ON_ERROR(addresses.GetIterator(ait));
   TRETURN_ON_ERROR(values.GetIterator(vit));
   for (uint32 i=0; i<maxPairs; i++)
   {
      const ControlPointAddress * a = ait.GetNextAddress();
      const ControlPointValue * v = a ? vit.GetNextValue() : nullptr;
      if (v == nullptr) break;
      TRETURN_ON_ERROR(table.Put(*a, *v));
   }
   return B_NO_ERROR;
}

status_t UnpackAddressValuePair(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, ControlPointAddress & address, ControlPointValue & value)
{
   ControlPointAddressSetIterator ait;
   ControlPointValueSetIterator vit;
   TRETURN_ON_ERROR(addresses.GetIterator(ait));
   TRETURN_ON_ERROR(values.GetIterator(vit));
   const ControlPointAddress * a = ait.GetNextAddress();
   const ControlPointValue * v = vit.GetNextValue();
   if ((a == nullptr)||(v == nullptr)) return B_ERROR;
   address = *a;
   value = *v;
   return B_NO_ERROR;
}

// ---- Messages

MessageRef MakeSetsCommand(uint32 what, const IControlPointAddressSet * addresses, const IControlPointValueSet * values, uint32 flags)
{
   MessageRef msg = GetMessageFromPool(what);
   if (msg.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return MessageRef();}

   if (addresses)
   {
      MessageRef a = GetMessageFromPool();
      if (a.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return MessageRef();}
      if ((addresses->SaveToArchive(*a).IsError())||(msg->AddMessage("a", a).IsError())) return MessageRef();
   }
   if (values)
   {
      MessageRef v = GetMessageFromPool();
      if (v.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return MessageRef();}
      if ((values->SaveToArchive(*v).IsError())||(msg->AddMessage("v", v).IsError())) return MessageRef();
   }
   if ((flags != 0)&&(msg->AddInt32("flags", static_cast<int32>(flags)).IsError())) return MessageRef();
   return msg;
}

ControlPointAddressSetRef GetAddressSet(const Message & msg, uint32 index, const char * fieldName)
{
   MessageRef sub;
   if (msg.FindMessage(fieldName ? fieldName : "a", index, sub).IsError()) return ControlPointAddressSetRef();
   return GetDefaultAddressSetFactory().GetControlPointAddressSet(*sub);
}

ControlPointValueSetRef GetValueSet(const Message & msg, uint32 index, const char * fieldName)
{
   MessageRef sub;
   if (msg.FindMessage(fieldName ? fieldName : "v", index, sub).IsError()) return ControlPointValueSetRef();
   return GetDefaultValueSetFactory().GetControlPointValueSet(*sub);
}

// ---- Stepping

ControlPointValue GetNextValueInSequence(const ControlPointValueSetIterator & it, const ControlPointValue & current, uint32 maxValues)
{
   ControlPointValueSetIterator walk(it);
   ControlPointValue first;
   bool takeNext = false;
   for (uint32 i=0; i<maxValues; i++)
   {
      const ControlPointValue * v = walk.GetNextValue();
      if (v == nullptr) break;
      if (i == 0) first = *v;
      else if (takeNext) return *v;
      takeNext = (*v == current);
   }
   return first;
}

} // namespace vexa
