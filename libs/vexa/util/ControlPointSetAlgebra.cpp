#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/ControlPointValueSetFactory.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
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

status_t ChopControlPointAddressSet(const ControlPointAddressSetRef & set, Queue<ControlPointAddressSetRef> & out, uint32 maxAddresses)
{
   const IControlPointAddressSet * s = set.GetObjectPointer();
   if (s == nullptr) return B_NO_ERROR;
   if (s->GetSize() <= maxAddresses) return (out.AddTail(set) == nullptr) ? B_OUT_OF_MEMORY : B_NO_ERROR;
   if (maxAddresses == 0) return B_ERROR;

   if (s->TypeCode() == MULTI_ADDRESS_SET_TYPE_CODE)
   {
      const Queue<ControlPointAddressSetRef> & members = static_cast<const MultiAddressSet *>(s)->GetSubsets();
      for (uint32 i=0; i<members.GetNumItems(); i++)
      {
         const status_t ret = ChopControlPointAddressSet(members[i], out, maxAddresses);
         if (ret.IsError()) return ret;
      }
      return B_NO_ERROR;
   }

   // Lists and every other class: runs of consecutive addresses in new lists.
   ControlPointAddressSetIterator iter;
   if (s->GetIterator(iter).IsError()) return B_ERROR;
   Ref<ListAddressSet> chunk;
   while(const ControlPointAddress * a = iter.GetNextAddress())
   {
      if ((chunk.GetObjectPointer() == nullptr)||(chunk->GetSize() >= maxAddresses))
      {
         chunk = AddressSetKinds::NewList();
         if (chunk.GetObjectPointer() == nullptr) return B_ERROR;
         if (chunk->GetAddresses().EnsureSize(maxAddresses).IsError()) return B_OUT_OF_MEMORY;
         if (out.AddTail(ControlPointAddressSetRef(chunk.GetObjectPointer())) == nullptr) return B_OUT_OF_MEMORY;
      }
      if (chunk->GetAddresses().AddTail(*a) == nullptr) return B_OUT_OF_MEMORY;
   }
   return B_NO_ERROR;
}

status_t UnpackAddressValuePairs(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, Hashtable<ControlPointAddress, ControlPointValue> & table, uint32 maxPairs)
{
   if (maxPairs == 0) return B_NO_ERROR;

   ControlPointAddressSetIterator ai;
   ControlPointValueSetIterator vi;
   if ((addresses.GetIterator(ai).IsError())||(values.GetIterator(vi).IsError())) return B_ERROR;
   for (uint32 n=0; n<maxPairs; n++)
   {
      const ControlPointAddress * a = ai.GetNextAddress();
      if (a == nullptr) break;
      const ControlPointValue * v = vi.GetNextValue();
      if (v == nullptr) break;
      if (table.Put(*a, *v).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

MessageRef MakeSetsCommand(uint32 what, const IControlPointAddressSet * addresses, const IControlPointValueSet * values, uint32 flags)
{
   MessageRef cmd = GetMessageFromPool(what);
   if (cmd.GetObjectPointer() == nullptr) return MessageRef();

   if (addresses)
   {
      MessageRef a = GetMessageFromPool();
      if ((a.GetObjectPointer() == nullptr)||(addresses->SaveToArchive(*a.GetObjectPointer()).IsError())||(cmd->AddMessage("a", a).IsError())) return MessageRef();
   }
   if (values)
   {
      MessageRef v = GetMessageFromPool();
      if ((v.GetObjectPointer() == nullptr)||(values->SaveToArchive(*v.GetObjectPointer()).IsError())||(cmd->AddMessage("v", v).IsError())) return MessageRef();
   }
   if ((flags != 0)&&(cmd->AddInt32("flags", static_cast<int32>(flags)).IsError())) return MessageRef();
   return cmd;
}

ControlPointAddressSetRef GetAddressSet(const Message & msg, uint32 index, const char * fieldName)
{
   MessageRef archive;
   if (msg.FindMessage(fieldName ? fieldName : "a", index, archive).IsError()) return ControlPointAddressSetRef();
   return GetDefaultAddressSetFactory().GetControlPointAddressSet(*archive.GetObjectPointer());
}

ControlPointValueSetRef GetValueSet(const Message & msg, uint32 index, const char * fieldName)
{
   MessageRef archive;
   if (msg.FindMessage(fieldName ? fieldName : "v", index, archive).IsError()) return ControlPointValueSetRef();
   return GetDefaultValueSetFactory().GetControlPointValueSet(*archive.GetObjectPointer());
}

} // namespace vexa
