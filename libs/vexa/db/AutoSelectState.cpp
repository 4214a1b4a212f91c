#include "tessel/util/StringTokenizer.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/db/AutoSelectState.h"
#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

using namespace tessel;

int CompareAddressTokens(const ControlPointAddress & a, const ControlPointAddress & b)
{
   for (uint32 i=0; i<CPA_NUM_TOKENS; i++)
   {
      const int16 ta = a.GetToken(i), tb = b.GetToken(i);
      if (ta != tb) return (ta < tb) ? -1 : 1;
   }
   return 0;
}

status_t AutoSelectState :: SetFromArchive(const Message & archive)
{
   _autoSelects.Clear();
   Queue<ControlPointAddress> addresses;
   if (GetControlPointAddressesFromMessage(addresses, archive).IsError()) return B_NO_ERROR;

   for (uint32 i=0; i<addresses.GetNumItems(); i++)
   {
      String text;
      if (archive.FindString(AUTO_SELECT_KEY_RANGES, i, text).IsError()) continue;
      IndexRangeSetRef ranges(new (std::nothrow) IndexRangeSet);
      if (ranges.GetObjectPointer() == nullptr) continue;
      (void) ranges.GetObjectPointer()->FromString(text, true);   // whatever could be read is kept
      (void) _autoSelects.Put(addresses[i], ranges);
   }
   return B_NO_ERROR;
}

status_t AutoSelectState :: SaveToArchive(Message & archive) const
{
   if (_autoSelects.IsEmpty()) return B_NO_ERROR;

   AutoSelectTable sorted(_autoSelects);
   if (sorted.GetNumItems() != _autoSelects.GetNumItems()) return B_ERROR;
   sorted.SortByKey([](const ControlPointAddress & a, const ControlPointAddress & b) {return CompareAddressTokens(a, b);});

   TableAddressSet<IndexRangeSetRef> view(sorted);
   if (AddControlPointAddressesToMessage(view, archive).IsError()) return B_ERROR;

   for (HashtableIterator<ControlPointAddress, IndexRangeSetRef> iter(sorted, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      String text = iter.GetValue()->ToString(true, true);
      if (text == "*") text.Clear();
      if (archive.AddString(AUTO_SELECT_KEY_RANGES, text).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

uint32 AutoSelectState :: CalculateChecksum() const
{
   uint32 sum = 0;
   for (HashtableIterator<ControlPointAddress, IndexRangeSetRef> iter(_autoSelects, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      sum += iter.GetKey().CalculateChecksum();
      const IndexRangeSet & rs = *iter.GetValue().GetObjectPointer();
      for (uint32 r=0; r<rs.GetNumRanges(); r++) sum += static_cast<uint16>(rs.GetRangeAt(r).GetLow()) | (static_cast<uint32>(static_cast<uint16>(rs.GetRangeAt(r).GetHigh())) << 16);
   }
   return sum;
}

String AutoSelectState :: SaveAutoSelectsToString() const
{
   String s;
   for (HashtableIterator<ControlPointAddress, IndexRangeSetRef> iter(_autoSelects, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const IndexRangeSet & rs = *iter.GetValue().GetObjectPointer();
      if (rs.IsEmpty()) continue;
      if (s.HasChars()) s += "; ";
      s += iter.GetKey().ToString(false);
      s += ' ';
      s += rs.ToString(true, true);
   }
   return s;
}

static bool HoldsCategoryToken(const IndexRangeSet & slot)
{
   for (uint32 r=0; r<slot.GetNumRanges(); r++) if (slot.GetRangeAt(r).GetLow() < 0) return true;
   return false;
}

void AutoSelectState :: SetAutoSelectsFromString(const String & text)
{
   _autoSelects.Clear();
   StringTokenizer tok(text.Cstr(), ";;", '\0');
   const char * t;
   while ((t = tok.GetNextToken()) != nullptr)
   {
      IndexedBlockAddressSet parsed;
      (void) parsed.FromString(t, true);   // whatever could be read is used

      const Queue<IndexRangeSet> & slots = parsed.GetSlots();
      uint32 numAddressSlots = 0;
      while ((numAddressSlots < slots.GetNumItems()) && (HoldsCategoryToken(slots[numAddressSlots]))) numAddressSlots++;

      IndexedBlockAddressSet addressPart;
      for (uint32 i=0; i<numAddressSlots; i++) (void) addressPart.GetSlots().AddTail(slots[i]);
      const ControlPointAddress address = addressPart.GetFirstAddress();
      if ((address.GetToken(0) >= 0) || (numAddressSlots >= slots.GetNumItems())) continue;

      IndexRangeSet first = slots[numAddressSlots];
      for (uint32 i=slots.GetNumItems()-1; i>numAddressSlots; i--)
      {
         const IndexRangeSet & slot = slots[i];
         if ((slot.IsEmpty()) || (slot.GetRangeAt(0).GetLow() >= 0)) (void) first.Unify(slot);
      }

      IndexRangeSetRef ranges(new (std::nothrow) IndexRangeSet(first));
      if (ranges.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; continue;}
      (void) _autoSelects.Put(address, ranges);
   }
}

MessageRef AutoSelectState :: GenerateRecallAutoSelectsMessage(bool deflate) const
{
   if (_autoSelects.IsEmpty()) return GetMessageFromPool(0);

   MessageRef msg = GetMessageFromPool(CUEMIXER_COMMAND_SETAUTOSELECTS);
   if ((msg.GetObjectPointer() == nullptr) || (SaveToArchive(*msg.GetObjectPointer()).IsError())) return MessageRef();
   return deflate ? DeflateMessage(msg, 1, true) : msg;
}

template <class V> static const IndexRangeSet & RangesOf(const V & v);
template <> const IndexRangeSet & RangesOf<IndexRangeSet>(const IndexRangeSet & v) {return v;}
template <> const IndexRangeSet & RangesOf<IndexRangeSetRef>(const IndexRangeSetRef & v) {return *v;}

template <class V> static ControlPointAddressSetRef GetAddressSetFromSingleMappingsAux(const Hashtable<ControlPointAddress, V> & mappings)
{
   Ref<MultiAddressSet> multi(new (std::nothrow) MultiAddressSet);
   if (multi.GetObjectPointer() == nullptr) return ControlPointAddressSetRef();

   for (HashtableIterator<ControlPointAddress, V> iter(mappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      Ref<IndexedBlockAddressSet> block(new (std::nothrow) IndexedBlockAddressSet);
      IndexRangeSet select;
      if ((block.GetObjectPointer() == nullptr) || (block.GetObjectPointer()->SetFromControlPointAddress(iter.GetKey(), false).IsError())
       || (select.Merge(CPT_SELECT).IsError())
       || (block.GetObjectPointer()->GetSlots().AddTail(select) == nullptr)
       || (block.GetObjectPointer()->GetSlots().AddTail(RangesOf(iter.GetValue())) == nullptr)
       || (multi.GetObjectPointer()->GetSubsets().AddTail(ControlPointAddressSetRef(block)) == nullptr)) return ControlPointAddressSetRef();
   }
   return ControlPointAddressSetRef(multi);
}

ControlPointAddressSetRef GetAddressSetFromSingleMappings(const Hashtable<ControlPointAddress, IndexRangeSet> & mappings) {return GetAddressSetFromSingleMappingsAux(mappings);}
ControlPointAddressSetRef GetAddressSetFromSingleMappings(const Hashtable<ControlPointAddress, IndexRangeSetRef> & mappings) {return GetAddressSetFromSingleMappingsAux(mappings);}

} // end namespace vexa
