#include "vexa/controlpoints/DoubleMapping.h"

#include <cstdio>

#include "tessel/syslog/SysLog.h"

namespace vexa {

using namespace tessel;

namespace {

typedef HashtableIterator<IndexRangeSet, IndexRangeSet> EntryIterator;

bool KeyCovers(const IndexRangeSet & key, int16 primary)
{
   for (uint32 i = 0; i < key.GetNumRanges(); i++) if (key.GetRangeAt(i).Contains(primary)) return true;
   return false;
}

// A primary index with the secondary set it keeps after intersection.
struct PrimaryAndSecondaries
{
   int16 primary = 0;
   IndexRangeSet secondaries;
};

// Fewer ranges first; then range by range, low value then high value.
int CompareSecondaries(const IndexRangeSet & a, const IndexRangeSet & b)
{
   const uint32 na = a.GetNumRanges(), nb = b.GetNumRanges();
   if (na != nb) return (na < nb) ? -1 : 1;
   for (uint32 i = 0; i < na; i++)
   {
      const IndexRange & ra = a.GetRangeAt(i);
      const IndexRange & rb = b.GetRangeAt(i);
      if (ra.GetLow()  != rb.GetLow())  return (ra.GetLow()  < rb.GetLow())  ? -1 : 1;
      if (ra.GetHigh() != rb.GetHigh()) return (ra.GetHigh() < rb.GetHigh()) ? -1 : 1;
   }
   return 0;
}

} // namespace

status_t DoubleMapping::GetValuesFor(int16 primary, Queue<int16> & retValues) const
{
   const IndexRangeSet * values = GetValuesFor(primary);
   return values ? values->UnpackValues(retValues) : B_NO_ERROR;
}

const IndexRangeSet * DoubleMapping::GetValuesFor(int16 primary) const
{
   for (EntryIterator iter(_entries, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) if (KeyCovers(iter.GetKey(), primary)) return &iter.GetValue();
   return nullptr;
}

status_t DoubleMapping::UnpackPrimaryValues(Hashtable<int16, void *> & retValues) const
{
   for (EntryIterator iter(_entries, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const IndexRangeSet * value = &iter.GetValue();
      if (iter.GetKey().UnpackValues(retValues, const_cast<IndexRangeSet *>(value)).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t DoubleMapping::Intersect(const IndexRangeSet & allowed)
{
   EntryTable narrowed;
   for (EntryIterator iter(_entries, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      IndexRangeSet key(iter.GetKey());
      if (key.Intersect(allowed).IsError()) return B_ERROR;
      if ((key.GetNumValues() > 0) && (narrowed.Put(key, iter.GetValue()).IsError())) return B_ERROR;
   }
   _entries.SwapContents(narrowed);
   return B_NO_ERROR;
}

status_t DoubleMapping::Intersect(const DoubleMapping & other)
{
   Hashtable<int16, void *> mine, his;
   if ((UnpackPrimaryValues(mine).IsError()) || (other.UnpackPrimaryValues(his).IsError())) return B_ERROR;

   Queue<PrimaryAndSecondaries> kept;
   if (kept.EnsureSize(mine.GetNumItems()).IsError()) return B_ERROR;
   for (HashtableIterator<int16, void *> iter(mine, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      void * const * hisValues = his.Get(iter.GetKey());
      if (hisValues == nullptr) continue;

      PrimaryAndSecondaries * p = kept.AddTail();
      if (p == nullptr) return B_ERROR;
      p->primary     = iter.GetKey();
      p->secondaries = *static_cast<const IndexRangeSet *>(iter.GetValue());
      if (p->secondaries.Intersect(*static_cast<const IndexRangeSet *>(*hisValues)).IsError()) return B_ERROR;
   }

   _entries.Clear();
   kept.Sort([](const PrimaryAndSecondaries & a, const PrimaryAndSecondaries & b) {return CompareSecondaries(a.secondaries, b.secondaries);});

   Queue<int16> run;
   IndexRangeSet key;
   for (uint32 i = 0; i < kept.GetNumItems(); i++)
   {
      if (run.AddTail(kept[i].primary) == nullptr) return B_ERROR;
      const bool runEnds = (i + 1 == kept.GetNumItems()) || (kept[i + 1].secondaries != kept[i].secondaries);
      if (runEnds)
      {
         if ((key.SetFromUnpacked(run, 0, run.GetNumItems()).IsError()) || (_entries.Put(key, kept[i].secondaries).IsError())) return B_ERROR;
         run.Clear();
      }
   }
   return B_NO_ERROR;
}

void DoubleMapping::MergeRedundantRanges()
{
   Queue<IndexRangeSet> temp;
   bool copiedAll = (temp.EnsureSize(2 * _entries.GetNumItems()).IsOK());
   for (EntryIterator iter(_entries, HTIT_FLAG_NOREGISTER); (copiedAll) && (iter.HasData()); iter++)
   {
      copiedAll = (temp.AddTail(iter.GetKey()) != nullptr) && (temp.AddTail(iter.GetValue()) != nullptr);
   }
   if ((copiedAll == false) || ((temp.GetNumItems() % 2) != 0))
   {
      LogTime(TESSEL_LOG_ERROR, "MergeRedundantRanges:  tempLen is odd!  out of mem?\n");
      return;
   }

   _entries.Clear();
   for (uint32 i = 0; i < temp.GetNumItems(); i += 2)
   {
      temp[i].MergeRedundantRanges();
      temp[i + 1].MergeRedundantRanges();
      (void) _entries.Put(temp[i], temp[i + 1]);
   }
}

uint32 DoubleMapping::CalculateChecksum() const
{
   uint32 sum = 0;
   for (EntryIterator iter(_entries, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) sum += iter.GetKey().HashCode() + iter.GetValue().HashCode();
   return sum;
}

String DoubleMapping::ToString(bool starIfEmpty) const
{
   String ret;
   for (EntryIterator iter(_entries, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if (ret.HasChars()) ret += ' ';
      ret += '(';
      ret += iter.GetKey().ToString(starIfEmpty, true);
      ret += ")->(";
      ret += iter.GetValue().ToString(starIfEmpty, true);
      ret += ')';
   }
   return ret;
}

void DoubleMapping::PrintToStream() const
{
   printf("DoubleMapping: [%s]\n", ToString(true).Cstr());
}

} // namespace vexa
