#include "vexa/controlpoints/IndexRangeSet.h"

#include <strings.h>

#include "tessel/message/Message.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/controlpoints/LeadingInteger.h"

namespace vexa {

using namespace tessel;

namespace {

typedef Hashtable<int16, void *> ValueTable;

// Where MergeRedundantRanges() sorts a low value: words first, then the zero
// index, then 0, 1, 2... (the order of one-based text), in 16 bits.
int16 SortKey(int16 v)
{
   if (v < 0) return v;
   if (v == CPA_ZERO_INDEX) return 0;
   return static_cast<int16>(static_cast<uint16>(v + 1));
}

// Operator text may use the bracketed list syntax of numeric tools:
// '[1:4 7]' means '1-4,7'.
String RewriteBracketedIndexSyntax(const String & text)
{
   String ret;
   (void) ret.EnsureBufferSize(text.Length() + 1, false);
   for (const char * p = text.Cstr(); *p; p++)
   {
      switch (*p)
      {
         case ':': ret += '-'; break;
         case ' ': ret += ','; break;
         case '[': case ']': break;
         default:  ret += *p; break;
      }
   }
   return ret;
}

// Builds runs of consecutive values from ascending values fed one at a time.
class RunBuilder
{
public:
   explicit RunBuilder(Queue<IndexRange> & ranges) : _ranges(ranges), _open(false) {/* empty */}

   status_t Add(int16 v)
   {
      if ((_open) && (static_cast<int32>(v) == static_cast<int32>(_current.GetHigh()) + 1)) {_current.SetHigh(v); return B_NO_ERROR;}
      if ((_open) && (_ranges.AddTail(_current) == nullptr)) return B_ERROR;
      _current.Set(v, v);
      _open = true;
      return B_NO_ERROR;
   }

   status_t Finish() {return ((_open == false) || (_ranges.AddTail(_current) != nullptr)) ? B_NO_ERROR : B_OUT_OF_MEMORY;}

private:
   Queue<IndexRange> & _ranges;
   IndexRange _current;
   bool _open;
};

} // namespace

uint32 IndexRangeSet::HashCode() const
{
   uint32 sum = 0;
   for (uint32 i = 0; i < _ranges.GetNumItems(); i++) sum += _ranges[i].GetRangeWord();
   return sum;
}

String IndexRangeSet::ToString(bool starIfEmpty, bool oneBased) const
{
   const uint32 n = _ranges.GetNumItems();
   if (n == 0) return starIfEmpty ? String("*") : String();
   if (IsNone()) return String("None");

   String ret;
   for (uint32 i = 0; i < n; i++)
   {
      if ((i > 0) && (ret.HasChars())) ret += ',';
      const IndexRange & r = _ranges[i];
      // One-based, the zero index and a range from index 0 read as one run
      // ('0-8'). A lone index 0 stays apart ('0,1'): joined it would read
      // back as the zero index alone.
      if ((oneBased) && (r == IndexRange(CPA_ZERO_INDEX)) && (i + 1 < n) && (_ranges[i + 1].GetLow() == 0) && (_ranges[i + 1].GetHigh() != 0))
      {
         String joined = _ranges[++i].ToString(true);
         if (joined.HasChars()) joined[0] = '0';
                           else joined = "0";
         ret += joined;
      }
      else ret += r.ToString(oneBased);
   }
   return ret;
}

status_t IndexRangeSet::FromString(const String & text, bool oneBased)
{
   _ranges.Clear();
   if (strcasecmp(text.Cstr(), "none") == 0) return AddRange(IndexRange(CPA_NONE_INDEX));
   if (text == "*") return B_NO_ERROR;

   const String rewritten = RewriteBracketedIndexSyntax(text);
   StringTokenizer tok(rewritten.Cstr(), ",,");
   const char * item;
   String itemString;
   while ((item = tok.GetNextToken()) != nullptr)
   {
      const char * dash = strchr(item, '-');
      if ((oneBased) && (dash) && (dash != item))
      {
         // Only a written number 0 starts a zero run: a side without digits,
         // such as a word, must not turn 'Minimum-Average' into the zero index.
         bool aHasDigits, bHasDigits;
         const int16 a = static_cast<int16>(vexa_private::ParseLeadingInteger(item, &aHasDigits));
         const int16 b = static_cast<int16>(vexa_private::ParseLeadingInteger(dash + 1, &bHasDigits));
         if (((aHasDigits) && (a == 0)) || ((bHasDigits) && (b == 0)))
         {
            // A run starting at the zero index: the zero index, then internal
            // index 0 up to the higher end.
            if (AddRange(IndexRange(CPA_ZERO_INDEX)).IsError()) return B_ERROR;
            if (a != b)
            {
               const int16 am1 = static_cast<int16>(a - 1), bm1 = static_cast<int16>(b - 1);
               int16 h = (am1 > bm1) ? am1 : bm1;
               if (h < 1) h = 1;
               if (AddRange(IndexRange(0, h)).IsError()) return B_ERROR;
            }
            continue;
         }
      }

      IndexRange r;
      itemString = item;
      r.FromString(itemString, oneBased);
      if (AddRange(r).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

IndexRangeSet IndexRangeSet::Truncate(uint32 count) const
{
   IndexRangeSet ret(*this);
   uint32 total = ret.GetNumValues();
   while ((ret._ranges.HasItems()) && (total > count))
   {
      IndexRange & last = ret._ranges.Tail();
      const uint32 m = last.GetNumValues();
      const uint32 surplus = total - count;
      if (m > surplus)
      {
         last.SetHigh(static_cast<int16>(static_cast<int32>(last.GetLow()) + static_cast<int32>(m - surplus) - 1));
         break;
      }
      (void) ret._ranges.RemoveTail();
      total -= m;
   }
   return ret;
}

uint32 IndexRangeSet::GetNumValues() const
{
   uint32 sum = 0;
   for (uint32 i = 0; i < _ranges.GetNumItems(); i++) sum += _ranges[i].GetNumValues();
   return sum;
}

uint32 IndexRangeSet::GetSize() const
{
   uint32 sum = 0;
   for (uint32 i = 0; i < _ranges.GetNumItems(); i++) sum += static_cast<uint32>(static_cast<int32>(_ranges[i].GetHigh()) - _ranges[i].GetLow() + 1);
   return sum;
}

bool IndexRangeSet::Intersects(const IndexRangeSet & other) const
{
   const uint32 myCount = _ranges.GetNumItems(), hisCount = other._ranges.GetNumItems();
   uint32 i = 0, j = 0;
   while ((i < myCount) && (j < hisCount))
   {
      const IndexRange & a = _ranges[i];
      const IndexRange & b = other._ranges[j];
      const bool overlap = (a.Contains(b.GetLow())) || (a.Contains(b.GetHigh())) || (b.Contains(a.GetLow())) || (b.Contains(a.GetHigh()));
      if ((overlap) && (a.IsNoneRange() == false) && (b.IsNoneRange() == false)) return true;
      if (a.GetHigh() < b.GetHigh()) i++;
                                else j++;
   }
   return false;
}

bool IndexRangeSet::Contains(const IndexRange & range) const
{
   if (_ranges.IsEmpty()) return false;
   if (range.IsNoneRange()) return true;
   for (uint32 i = 0; i < _ranges.GetNumItems(); i++)
   {
      const IndexRange & r = _ranges[i];
      if ((r.IsNoneRange() == false) && (r.GetLow() <= range.GetLow()) && (range.GetHigh() <= r.GetHigh())) return true;
   }
   return false;
}

bool IndexRangeSet::Contains(const IndexRangeSet & other) const
{
   if (other._ranges.IsEmpty()) return true;
   if (_ranges.IsEmpty()) return false;
   for (uint32 i = 0; i < other._ranges.GetNumItems(); i++) if (Contains(other._ranges[i]) == false) return false;
   return true;
}

int32 IndexRangeSet::GetPositionOfValue(int16 value) const
{
   uint32 passed = 0;
   for (uint32 i = 0; i < _ranges.GetNumItems(); i++)
   {
      const IndexRange & r = _ranges[i];
      if (r.Contains(value)) return static_cast<int32>(passed + static_cast<uint32>(static_cast<int32>(value) - r.GetLow()));
      passed += r.GetNumValues();
   }
   return -1;
}

bool IndexRangeSet::CompareAux(const IndexRangeSet & other, bool lessThan) const
{
   auto smallestLow = [](const Queue<IndexRange> & q) -> int16
   {
      int16 ret = 32767;
      for (uint32 i = 0; i < q.GetNumItems(); i++) if (q[i].GetLow() < ret) ret = q[i].GetLow();
      return ret;
   };
   const int16 a = smallestLow(_ranges), b = smallestLow(other._ranges);
   if (a < b) return lessThan;
   if (a > b) return !lessThan;
   return false;
}

status_t IndexRangeSet::Intersect(const IndexRangeSet & other)
{
   if (IsNone()) return B_NO_ERROR;
   if (&other == this) return B_NO_ERROR;
   if (other.IsNone()) {_ranges = other._ranges; return B_NO_ERROR;}
   if (other.Contains(*this)) return B_NO_ERROR;
   if (Contains(other)) {_ranges = other._ranges; return B_NO_ERROR;}

   ValueTable mine, his;
   if ((UnpackValues(mine, nullptr).IsError()) || (other.UnpackValues(his, nullptr).IsError())) return B_ERROR;
   bool removedAny = false;
   for (HashtableIterator<int16, void *> iter(mine); iter.HasData(); iter++)
   {
      if (his.ContainsKey(iter.GetKey()) == false)
      {
         (void) mine.Remove(iter.GetKey());
         removedAny = true;
      }
   }
   return removedAny ? SetFromUnpacked(mine) : B_NO_ERROR;
}

status_t IndexRangeSet::Unify(const IndexRangeSet & other)
{
   if (&other == this)
   {
      const IndexRangeSet copy(other);
      return Unify(copy);
   }
   if (other.IsNone()) return B_NO_ERROR;
   if (IsNone()) {_ranges = other._ranges; return B_NO_ERROR;}

   const uint32 n = _ranges.GetNumItems() + other._ranges.GetNumItems();
   const uint32 v = GetNumValues() + other.GetNumValues();
   if ((n < 5) || (n * n < v))
   {
      if (_ranges.AddTailMulti(other._ranges).IsError()) return B_ERROR;
      MergeRedundantRanges();
      return B_NO_ERROR;
   }

   ValueTable mine, his;
   if ((UnpackValues(mine, nullptr).IsError()) || (other.UnpackValues(his, nullptr).IsError())) return B_ERROR;
   const uint32 oldCount = mine.GetNumItems();
   for (HashtableIterator<int16, void *> iter(his, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) if (mine.Put(iter.GetKey(), nullptr).IsError()) return B_ERROR;
   return (mine.GetNumItems() == oldCount) ? B_NO_ERROR : SetFromUnpacked(mine);
}

status_t IndexRangeSet::Subtract(const IndexRangeSet & other)
{
   if (&other == this)
   {
      const IndexRangeSet copy(other);
      return Subtract(copy);
   }
   if ((IsNone()) || (other.IsNone())) return B_NO_ERROR;

   if (other._ranges.HasItems())
   {
      for (uint32 i = _ranges.GetNumItems(); i > 0; i--)
      {
         const IndexRange & r = _ranges[i - 1];
         if ((r.IsNoneRange()) || (other.Contains(r))) (void) _ranges.RemoveItemAt(i - 1);
      }
   }
   if (_ranges.IsEmpty()) return B_NO_ERROR;

   ValueTable mine, his;
   if ((UnpackValues(mine, nullptr).IsError()) || (other.UnpackValues(his, nullptr).IsError())) return B_ERROR;
   const uint32 oldCount = mine.GetNumItems();
   for (HashtableIterator<int16, void *> iter(his, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) (void) mine.Remove(iter.GetKey());
   return (mine.GetNumItems() == oldCount) ? B_NO_ERROR : SetFromUnpacked(mine);
}

status_t IndexRangeSet::Merge(int16 value)
{
   const int32 v = value;
   for (uint32 i = _ranges.GetNumItems(); i > 0; i--)
   {
      IndexRange & r = _ranges[i - 1];
      if (v == static_cast<int32>(r.GetHigh()) + 1) {r.SetHigh(value); return B_ERROR;}
      if (v == static_cast<int32>(r.GetLow()) - 1)  {r.SetLow(value);  return B_ERROR;}
      if (r.Contains(value)) return B_ERROR;
   }

   uint32 insertAt = 0;
   for (uint32 i = _ranges.GetNumItems(); i > 0; i--)
   {
      if (_ranges[i - 1].GetHigh() < value) {insertAt = i; break;}
   }
   return (_ranges.InsertItemAt(insertAt, IndexRange(value)).IsOK()) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

void IndexRangeSet::MergeRedundantRanges()
{
   // Pairwise merging restarts from the end after every merge: quadratic per
   // pass, so meant for the short lists operators type. Long lists of single
   // values go through the table path of Unify() instead.
   bool mergedOne = true;
   while (mergedOne)
   {
      mergedOne = false;
      const uint32 n = _ranges.GetNumItems();
      for (uint32 i = n; (i > 0) && (mergedOne == false); i--)
      {
         for (uint32 j = n; j > 0; j--)
         {
            if ((j != i) && (_ranges[i - 1].Merge(_ranges[j - 1]).IsOK()))
            {
               (void) _ranges.RemoveItemAt(j - 1);
               mergedOne = true;
               break;
            }
         }
      }
   }
   _ranges.Sort([](const IndexRange & a, const IndexRange & b) -> int
   {
      const int16 ka = SortKey(a.GetLow()), kb = SortKey(b.GetLow());
      return (ka < kb) ? -1 : ((ka > kb) ? 1 : 0);
   });
}

status_t IndexRangeSet::UnpackValues(Queue<int16> & values) const
{
   if (values.EnsureSize(values.GetNumItems() + GetNumValues()).IsError()) return B_ERROR;
   for (uint32 i = 0; i < _ranges.GetNumItems(); i++) if (_ranges[i].UnpackValues(values).IsError()) return B_ERROR;
   values.Sort();
   return B_NO_ERROR;
}

status_t IndexRangeSet::UnpackValues(ValueTable & values, void * value) const
{
   if (values.EnsureSize(values.GetNumItems() + GetNumValues()).IsError()) return B_ERROR;
   for (uint32 i = 0; i < _ranges.GetNumItems(); i++) if (_ranges[i].UnpackValues(values, value).IsError()) return B_ERROR;
   return B_NO_ERROR;
}

status_t IndexRangeSet::SetFromUnpacked(ValueTable & values)
{
   _ranges.Clear();
   values.SortByKey();
   RunBuilder builder(_ranges);
   for (HashtableIterator<int16, void *> iter(values, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) TRETURN_ON_ERROR(builder.Add(iter.GetKey()));
   return builder.Finish();
}

status_t IndexRangeSet::SetFromUnpacked(Queue<int16> & values, uint32 firstIndex, uint32 maxCount)
{
   _ranges.Clear();
   const uint32 numItems = values.GetNumItems();
   if (firstIndex >= numItems) return B_NO_ERROR;
   const uint32 endIndex = (maxCount < numItems - firstIndex) ? (firstIndex + maxCount) : numItems;
   values.Sort(firstIndex, endIndex);

   RunBuilder builder(_ranges);
   for (uint32 i = firstIndex; i < endIndex; i++)
   {
      if ((i > firstIndex) && (values[i] == values[i - 1])) continue;
      TRETURN_ON_ERROR(builder.Add(values[i]));
   }
   return builder.Finish();
}

status_t IndexRangeSet::SaveToArchive(const String & name, Message & archive) const
{
   if (_ranges.IsEmpty())
   {
      (void) archive.AddBool(name, true);
      return B_NO_ERROR;
   }
   for (uint32 i = 0; i < _ranges.GetNumItems(); i++) if (archive.AddInt32(name, static_cast<int32>(_ranges[i].GetRangeWord())).IsError()) return B_ERROR;
   return B_NO_ERROR;
}

status_t IndexRangeSet::SetFromArchive(const String & name, const Message & archive)
{
   _ranges.Clear();
   int32 word;
   for (uint32 i = 0; archive.FindInt32(name, i, word).IsOK(); i++) if (AddRange(IndexRange::FromRangeWord(static_cast<uint32>(word))).IsError()) return B_ERROR;
   return B_NO_ERROR;
}

void IndexRangeSet::Flatten(uint8 * buffer) const
{
   for (uint32 i = 0; i < _ranges.GetNumItems(); i++)
   {
      const uint32 w = _ranges[i].GetRangeWord();
      buffer[0] = static_cast<uint8>(w);
      buffer[1] = static_cast<uint8>(w >> 8);
      buffer[2] = static_cast<uint8>(w >> 16);
      buffer[3] = static_cast<uint8>(w >> 24);
      buffer += 4;
   }
}

status_t IndexRangeSet::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if ((numBytes % 4) != 0) return B_ERROR;
   const uint32 numRanges = numBytes / 4;
   if (_ranges.EnsureSize(numRanges).IsError()) return B_ERROR;
   _ranges.Clear();
   for (uint32 i = 0; i < numRanges; i++)
   {
      const uint8 * b = buffer + (4 * i);
      const uint32 w = static_cast<uint32>(b[0]) | (static_cast<uint32>(b[1]) << 8) | (static_cast<uint32>(b[2]) << 16) | (static_cast<uint32>(b[3]) << 24);
      (void) _ranges.AddTail(IndexRange::FromRangeWord(w));  // room was made above
   }
   return B_NO_ERROR;
}

status_t IndexRangeSetIterator::GetNextIndex(int16 & retIndex)
{
   const Queue<IndexRange> & ranges = _set->GetRanges();
   while (_rangeIndex < ranges.GetNumItems())
   {
      const IndexRange & r = ranges[_rangeIndex];
      const int32 candidate = static_cast<int32>(r.GetLow()) + _offset;
      if ((candidate > r.GetHigh()) || (r.IsNoneRange()))
      {
         _rangeIndex++;
         _offset = 0;
         continue;
      }
      retIndex = static_cast<int16>(candidate);
      _offset++;
      return B_NO_ERROR;
   }
   return B_ERROR;
}

} // namespace vexa
