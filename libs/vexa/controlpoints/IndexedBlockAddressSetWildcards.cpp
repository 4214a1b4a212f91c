// The wildcard machinery of address patterns: naming each wildcard by its
// substitution key and filling the wildcards from an index-mapping lookup.

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/ControlPointSetNesting.h"
#include "vexa/controlpoints/ControlPointVocabulary.h"
#include "vexa/controlpoints/DoubleMapping.h"
#include "vexa/controlpoints/IWildcardLookup.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"

namespace vexa {

using namespace tessel;

// A leading category slot whose word's token is at most this one is a prefix
// slot that templates leave out.
static const int16 LAST_TEMPLATE_PREFIX_TOKEN = -32760;

void IndexedBlockAddressSet :: GetWildcardTemplate(IndexedBlockAddressSet & out, uint32 & removed) const
{
   removed = 0;
   out._slots = _slots;
   for (uint32 i = out._slots.GetNumItems(); i > 0; i--)
   {
      IndexRangeSet & slot = out._slots[i - 1];
      if (IsCategorySlot(slot) == false) {slot.Clear(); continue;}

      int16 m = slot.GetRangeAt(0).GetLow();
      for (uint32 r = 1; r < slot.GetNumRanges(); r++) if (slot.GetRangeAt(r).GetLow() < m) m = slot.GetRangeAt(r).GetLow();
      slot.Clear();
      (void) slot.AddRange(IndexRange(m));
   }

   if ((out._slots.HasItems()) && (out._slots[0].HasRanges()) && (out._slots[0].GetRangeAt(0).GetHigh() <= LAST_TEMPLATE_PREFIX_TOKEN))
   {
      (void) out._slots.RemoveHead();
      removed = 1;
   }
}

IndexedBlockAddressSet IndexedBlockAddressSet :: GetWildcardTemplate() const
{
   IndexedBlockAddressSet ret;
   uint32 removed;
   GetWildcardTemplate(ret, removed);
   return ret;
}

const Queue<ControlPointAddress> * IndexedBlockAddressSet :: GetSubstitutionKeys() const
{
   return GetValidSubcuePatternTable().Get(GetWildcardTemplate());
}

int32 IndexedBlockAddressSet :: GetIndexForKey(const ControlPointAddress & key) const
{
   IndexedBlockAddressSet tmpl;
   uint32 removed;
   GetWildcardTemplate(tmpl, removed);
   const Queue<ControlPointAddress> * keys = GetValidSubcuePatternTable().Get(tmpl);
   if (keys == nullptr) return -1;

   uint32 k = 0;
   for (uint32 t = 0; t < tmpl._slots.GetNumItems(); t++)
   {
      if (tmpl._slots[t].HasRanges()) continue;
      if (k >= keys->GetNumItems()) return -1;
      if ((*keys)[k++] == key) return static_cast<int32>(t + removed);
   }
   return -1;
}

status_t IndexedBlockAddressSet :: GetWildcardKeys(const IWildcardLookup & lookup, Hashtable<uint32, ControlPointAddress> & table, int32 * primary, int32 * secondary) const
{
   IndexedBlockAddressSet tmpl;
   uint32 removed;
   GetWildcardTemplate(tmpl, removed);
   const Queue<ControlPointAddress> * keys = GetValidSubcuePatternTable().Get(tmpl);
   if (keys == nullptr) return B_ERROR;

   if (primary)   *primary   = -1;
   if (secondary) *secondary = -1;

   uint32 k = 0;
   for (uint32 t = 0; (t < tmpl._slots.GetNumItems()) && (k < keys->GetNumItems()); t++)
   {
      if (tmpl._slots[t].HasRanges()) continue;

      const uint32 p = t + removed;
      const ControlPointAddress & key = (*keys)[k++];
      if ((primary) && (*primary < 0) && (lookup.GetDoubleMapping(key, false)))
      {
         if (secondary) *secondary = static_cast<int32>(p);
         const uint32 * lastAdded = table.GetLastKey();
         if (lastAdded) *primary = static_cast<int32>(*lastAdded);
      }
      if (table.Put(p, key).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

bool IndexedBlockAddressSet :: AreWildcardsExpandable(const IWildcardLookup * lookup) const
{
   const Queue<ControlPointAddress> * keys = GetSubstitutionKeys();
   if (keys == nullptr) return false;
   if (lookup == nullptr) return true;

   for (uint32 i = 0; i < keys->GetNumItems(); i++)
   {
      const ControlPointAddress & key = (*keys)[i];
      if ((lookup->GetSingleMapping(key).GetObjectPointer() == nullptr) && (lookup->GetDoubleMapping(key, false).GetObjectPointer() == nullptr)) return false;
   }
   return true;
}

IndexedBlockAddressSetRef IndexedBlockAddressSet :: NewEmptySetOfMyType() const
{
   IndexedBlockAddressSetRef ret;
   (void) ret.SetFromBaseRef(GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(TypeCode())));
   return ret;
}

void IndexedBlockAddressSet :: AddSubsetAux(Queue<ControlPointAddressSetRef> & members, const IndexRangeSet & primaryRanges, const IndexRangeSet & secondaryRanges, const IndexRangeSet * tertiaryRanges, int32 primary, int32 secondary, int32 tertiary) const
{
   IndexedBlockAddressSetRef member = NewEmptySetOfMyType();
   if (member.GetObjectPointer() == nullptr) return;

   Queue<IndexRangeSet> & slots = member->_slots;
   slots = _slots;
   const int32 n = static_cast<int32>(slots.GetNumItems());
   if ((primary >= 0) && (primary < n)) slots[primary] = primaryRanges;
   if ((secondary >= 0) && (secondary < n)) slots[secondary] = secondaryRanges;
   if ((tertiaryRanges) && (tertiary >= 0) && (tertiary < n)) slots[tertiary] = *tertiaryRanges;
   (void) members.AddTail(member);
}

ControlPointAddressSetRef IndexedBlockAddressSet :: ExpandWildcards(const IWildcardLookup & lookup) const
{
   Hashtable<uint32, ControlPointAddress> keys;
   int32 primary = -1, secondary = -1;
   (void) GetWildcardKeys(lookup, keys, &primary, &secondary);  // an invalid pattern is copied with its wildcards open
   const int32 tertiary = (keys.GetNumItems() > 2) ? static_cast<int32>(*keys.GetLastKey()) : -1;
   const int32 n = static_cast<int32>(_slots.GetNumItems());

   if ((primary < 0) || (secondary < 0))
   {
      IndexedBlockAddressSetRef ret = NewEmptySetOfMyType();
      if (ret.GetObjectPointer() == nullptr) return ControlPointAddressSetRef();
      ret->_slots = _slots;
      for (uint32 i = _slots.GetNumItems(); i > 0; i--)
      {
         IndexRangeSet & slot = ret->_slots[i - 1];
         const ControlPointAddress * key = keys.Get(i - 1);
         if ((slot.HasRanges()) || (key == nullptr)) continue;

         ConstIndexRangeSetRef mapping = lookup.GetSingleMapping(*key);
         if (mapping.GetObjectPointer() == nullptr) continue;
         if (mapping->IsNone()) return ControlPointAddressSetRef();
         slot = *mapping;
      }
      return ret;
   }

   const ControlPointAddress * secondaryKey = keys.Get(static_cast<uint32>(secondary));
   if (secondaryKey == nullptr) return ControlPointAddressSetRef();
   ConstDoubleMappingRef doubleMapping = lookup.GetDoubleMapping(*secondaryKey, false);
   if (doubleMapping.GetObjectPointer() == nullptr) return ControlPointAddressSetRef();

   const bool primaryOpen = (primary < n) && (_slots[primary].IsEmpty());
   if ((secondary < n) && (_slots[secondary].IsEmpty()))
   {
      MultiAddressSetRef multi;
      (void) multi.SetFromBaseRef(GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(MULTI_ADDRESS_SET_TYPE_CODE)));
      if (multi.GetObjectPointer() == nullptr) return ControlPointAddressSetRef();

      ConstIndexRangeSetRef tertiarySingle;
      ConstDoubleMappingRef tertiaryDouble;
      const ControlPointAddress * tertiaryKey = ((tertiary >= 0) && (tertiary < n) && (_slots[tertiary].IsEmpty())) ? keys.Get(static_cast<uint32>(tertiary)) : nullptr;
      if (tertiaryKey)
      {
         tertiarySingle = lookup.GetSingleMapping(*tertiaryKey);
         if (tertiarySingle.GetObjectPointer() == nullptr) tertiaryDouble = lookup.GetDoubleMapping(*tertiaryKey, true);
      }

      for (HashtableIterator<IndexRangeSet, IndexRangeSet> iter(doubleMapping->GetEntries(), HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         IndexRangeSet primaryRanges(iter.GetKey());
         const IndexRangeSet & secondaryRanges = iter.GetValue();
         if ((primaryOpen == false) && (primary < n) && (primaryRanges.Intersect(_slots[primary]).IsError())) continue;
         if ((primaryRanges.GetNumValues() == 0) || (secondaryRanges.GetNumValues() == 0)) continue;

         if (tertiaryDouble.GetObjectPointer() == nullptr) AddSubsetAux(multi->GetSubsets(), primaryRanges, secondaryRanges, tertiarySingle.GetObjectPointer(), primary, secondary, tertiary);
         else
         {
            for (HashtableIterator<IndexRangeSet, IndexRangeSet> t(tertiaryDouble->GetEntries(), HTIT_FLAG_NOREGISTER); t.HasData(); t++) AddSubsetAux(multi->GetSubsets(), primaryRanges, secondaryRanges, &t.GetValue(), primary, secondary, tertiary);
         }
      }

      if (multi->GetSubsets().GetNumItems() == 1) return multi->GetSubsets().Head();
      return multi;
   }

   IndexedBlockAddressSetRef ret = NewEmptySetOfMyType();
   if (ret.GetObjectPointer() == nullptr) return ControlPointAddressSetRef();
   ret->_slots = _slots;
   if (primaryOpen)
   {
      IndexRangeSet & slot = ret->_slots[primary];
      for (HashtableIterator<IndexRangeSet, IndexRangeSet> iter(doubleMapping->GetEntries(), HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) (void) slot.Unify(iter.GetKey());
   }
   return ret;
}

namespace {

IndexedBlockAddressSetRef NarrowToPattern(const ControlPointAddressSetRef & set, uint32 depth)
{
   IControlPointAddressSet * s = set.GetObjectPointer();
   if ((s == nullptr) || (depth > MAX_SET_NESTING_DEPTH)) return IndexedBlockAddressSetRef();

   if (s->TypeCode() == INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE)
   {
      IndexedBlockAddressSetRef ret;
      (void) ret.SetFromBaseRef(set);
      return ret;
   }

   const MultiAddressSet * multi = (s->TypeCode() == MULTI_ADDRESS_SET_TYPE_CODE) ? dynamic_cast<const MultiAddressSet *>(s) : nullptr;
   if (multi)
   {
      for (uint32 i = 0; i < multi->GetSubsets().GetNumItems(); i++)
      {
         IndexedBlockAddressSetRef ret = NarrowToPattern(multi->GetSubsets()[i], depth + 1);
         if (ret) return ret;
      }
   }
   return IndexedBlockAddressSetRef();
}

} // namespace

IndexedBlockAddressSetRef IndexedBlockAddressSet :: ExpandWildcardsAsIndexedBlockAddressSet(const IWildcardLookup & lookup) const
{
   return NarrowToPattern(ExpandWildcards(lookup), 0);
}

} // namespace vexa
