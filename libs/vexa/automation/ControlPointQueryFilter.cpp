#include "vexa/automation/ControlPointQueryFilter.h"

#include "tessel/util/ByteBuffer.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/db/MixerParameterSubcueData.h"

namespace vexa {

using namespace tessel;

static const char * const CPQ_FIELD_OPERATOR = "cpq_op";
static const char * const CPQ_FIELD_PATTERNS = "cpq_s";

status_t ControlPointQueryFilter :: SaveToArchive(Message & archive) const
{
   status_t ret;
   if ((ret = QueryFilter::SaveToArchive(archive)).IsError()) return ret;
   if ((_operator != CPQ_OP_CONTAINS)&&((ret = archive.AddInt32(CPQ_FIELD_OPERATOR, _operator)).IsError())) return ret;

   for (uint32 i=0; i<_patterns.GetNumItems(); i++)
   {
      const IndexedBlockAddressSet & p = _patterns[i];
      const uint32 numBytes = p.FlattenedSize();
      ByteBufferRef buf = GetByteBufferFromPool(numBytes);
      if (buf.GetObjectPointer() == nullptr) return B_OUT_OF_MEMORY;
      if (numBytes > 0) p.Flatten(buf->GetBuffer());
      if ((ret = archive.AddFlatAux(CPQ_FIELD_PATTERNS, buf, p.TypeCode(), false)).IsError()) return ret;
   }
   return B_NO_ERROR;
}

status_t ControlPointQueryFilter :: SetFromArchive(const Message & archive)
{
   status_t ret;
   if ((ret = QueryFilter::SetFromArchive(archive)).IsError()) return ret;

   int32 op;
   _operator = archive.FindInt32(CPQ_FIELD_OPERATOR, 0, op).IsOK() ? op : CPQ_OP_CONTAINS;
   _patterns.Clear();

   uint32 fieldType = 0, count = 0;
   if (archive.GetInfo(CPQ_FIELD_PATTERNS, &fieldType, &count).IsError()) return B_NO_ERROR;

   // A pattern from a newer or damaged client ends the list rather than
   // leaving a hole that would shift the match indices of those behind it.
   IndexedBlockAddressSet scratch;
   for (uint32 i=0; i<count; i++)
   {
      Ref<FlatCountable> item;
      if (archive.FindFlat(CPQ_FIELD_PATTERNS, i, item).IsError()) break;

      const ByteBuffer * bytes = dynamic_cast<const ByteBuffer *>(item.GetObjectPointer());
      if (bytes)
      {
         if ((scratch.AllowsTypeCode(fieldType) == false)||(scratch.Unflatten(bytes->GetBuffer(), bytes->GetNumBytes()).IsError())) break;
      }
      else
      {
         const IndexedBlockAddressSet * set = dynamic_cast<const IndexedBlockAddressSet *>(item.GetObjectPointer());
         if (set == nullptr) break;
         scratch = *set;
      }
      if (_patterns.AddTail(scratch) == nullptr) break;
   }
   return B_NO_ERROR;
}

static inline bool LevelMatches(const IndexRangeSet & patternLevel, const IndexRangeSet & entryLevel)
{
   return (patternLevel.IsEmpty())||(patternLevel.Intersects(entryLevel));
}

bool ControlPointQueryFilter :: PatternMatches(int32 op, const Queue<IndexRangeSet> & p, const Queue<IndexRangeSet> & e)
{
   const uint32 u = p.GetNumItems(), v = e.GetNumItems();
   if (u > v) return false;

   switch(op)
   {
      case CPQ_OP_EQUAL_TO:
         if (u != v) return false;
      // fall through
      case CPQ_OP_STARTS_WITH:
         for (uint32 k=0; k<u; k++) if (LevelMatches(p[k], e[k]) == false) return false;
         return true;

      case CPQ_OP_ENDS_WITH:
         for (uint32 k=u; k>0; k--) if (LevelMatches(p[k-1], e[v-u+k-1]) == false) return false;
         return true;

      default:   // contains
      {
         if (u == 0) return true;

         // Only the first place the pattern's first level meets is tried.
         uint32 j = 0;
         if (p[0].HasRanges())
         {
            while((j <= v-u)&&(p[0].Intersects(e[j]) == false)) j++;
            if (j > v-u) return false;
         }
         for (uint32 k=1; k<u; k++) if (LevelMatches(p[k], e[j+k]) == false) return false;
         return true;
      }
   }
}

int ControlPointQueryFilter :: GetSubcueMatchIndex(const MessageRef & subcueData) const
{
   if ((subcueData.GetObjectPointer() == nullptr)||(subcueData->what != SUBCUE_TYPE_MIXER_PARAMETERS)) return -1;

   const MessageRef plain = InflateMessage(subcueData);
   if (plain.GetObjectPointer() == nullptr) return -1;

   MixerParameterSubcueData data;
   if (data.SetFromArchive(*plain, false).IsError()) return -1;

   for (uint32 i=data._entries.GetNumItems(); i>0; i--)
   {
      const MixerParameterAddressesEntry * entry = data._entries[i-1].GetObjectPointer();
      if (entry == nullptr) continue;

      const IndexedBlockAddressSet levels = entry->_addresses.ToUserFriendly();
      for (uint32 j=_patterns.GetNumItems(); j>0; j--)
      {
         if (PatternMatches(_operator, _patterns[j-1].GetSlots(), levels.GetSlots())) return static_cast<int>(j-1);
      }
   }
   return -1;
}

ControlPointQueryFilterRef CreateControlPointQueryFilter(const String & patternText, uint32 op)
{
   ControlPointQueryFilterRef ret(new (std::nothrow) ControlPointQueryFilter(op));
   if (ret.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return ret;}

   // Every ';' ends a piece, so "a;;b" and "a;" hold empty pieces: a pattern
   // without levels, which matches every entry.
   const String text = patternText.Trim();
   Queue<IndexedBlockAddressSet> & patterns = ret->GetPatterns();
   uint32 start = 0;
   while(true)
   {
      const int32 semi = text.IndexOf(';', start);
      const uint32 end = (semi >= 0) ? static_cast<uint32>(semi) : text.Length();
      IndexedBlockAddressSet * p = patterns.AddTail();
      if (p)
      {
         if (p->FromString(text.Substring(start, end), true).IsError()) (void) patterns.RemoveTail();
         else
         {
            (void) p->MergeAdjacentNumericIndices(false);
            p->MergeRedundantRanges();
         }
      }
      if (semi < 0) break;
      start = end + 1;
   }
   return ret;
}

} // namespace vexa
