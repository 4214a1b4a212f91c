#include "vexa/controlpoints/IndexedBlockAddressSet.h"

#include <cstdio>

#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointVocabulary.h"

namespace vexa {

using namespace tessel;

namespace {

const IndexRange NONE_RANGE(CPA_NONE_INDEX);

// True when one of the slot's ranges covers a prefix word.
bool CoversPrefixToken(const IndexRangeSet & slot)
{
   uint32 numPrefixes;
   const int16 * prefixes = GetPrefixCategoryTokens(numPrefixes);
   for (uint32 i = 0; i < slot.GetNumRanges(); i++)
   {
      const IndexRange & r = slot.GetRangeAt(i);
      for (uint32 j = 0; j < numPrefixes; j++) if (r.Contains(prefixes[j])) return true;
   }
   return false;
}

// Lays out positions 0..n-1, classified by (isCategory), in display order:
// each pass takes the next category position and then the next other one,
// except that a first category position covering a prefix word stands alone
// in its pass.
template <class IsCategory> void ArrangeUserFriendly(uint32 n, const IsCategory & isCategory, bool firstIsPrefix, Queue<uint32> & order)
{
   Queue<uint32> cats, others;
   for (uint32 i = 0; i < n; i++) (void) (isCategory(i) ? cats : others).AddTail(i);

   uint32 ci = 0, oi = 0;
   bool prefixPass = (firstIsPrefix) && (cats.HasItems());
   while (true)
   {
      if (ci < cats.GetNumItems()) (void) order.AddTail(cats[ci++]);
      else if (oi >= others.GetNumItems()) break;
      if ((prefixPass == false) && (oi < others.GetNumItems())) (void) order.AddTail(others[oi++]);
      prefixPass = false;
   }
}

// The first pattern slot that holds a category range, for the prefix rule.
const IndexRangeSet * GetFirstCategorySlot(const Queue<IndexRangeSet> & slots)
{
   for (uint32 i = 0; i < slots.GetNumItems(); i++) if (IndexedBlockAddressSet::IsCategorySlot(slots[i])) return &slots[i];
   return nullptr;
}

bool SlotAccepts(const IndexRangeSet & slot, int16 token)
{
   for (uint32 i = 0; i < slot.GetNumRanges(); i++) if (slot.GetRangeAt(i).Contains(token)) return true;
   return false;
}

// Number of values of a slot for a single-value test: sum of high - low + 1.
int64 SlotValueSum(const IndexRangeSet & slot)
{
   int64 sum = 0;
   for (uint32 i = 0; i < slot.GetNumRanges(); i++) sum += static_cast<int64>(slot.GetRangeAt(i).GetHigh()) - slot.GetRangeAt(i).GetLow() + 1;
   return sum;
}

bool IsBlankChar(char c) {return (c == ' ') || (c == '\t');}

} // namespace

bool IndexedBlockAddressSet :: IsCategorySlot(const IndexRangeSet & slot)
{
   for (uint32 i = 0; i < slot.GetNumRanges(); i++) if (slot.GetRangeAt(i).GetLow() < 0) return true;
   return false;
}

uint32 IndexedBlockAddressSet :: HashCode() const
{
   uint32 ret = 0;
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) ret += i + _slots[i].HashCode();
   return ret;
}

status_t IndexedBlockAddressSet :: SetFromControlPointAddress(const ControlPointAddress & address, bool useAddressInfo)
{
   _slots.Clear();
   uint32 n = useAddressInfo ? GetNumTokensForAddressKind(address) : 0;
   if (n == 0) n = address.GetLength();
   if (n > CPA_NUM_TOKENS) n = CPA_NUM_TOKENS;
   for (uint32 i = 0; i < n; i++) if (_slots.AddTail(IndexRangeSet(IndexRange(address.GetToken(i)))) == nullptr) return B_ERROR;
   return B_NO_ERROR;
}

status_t IndexedBlockAddressSet :: SetFromBlockAddressSet(const BlockAddressSet & block, bool useAddressInfo)
{
   _slots.Clear();
   const ControlPointAddress & c0 = block.GetCorner(0);
   const ControlPointAddress & c1 = block.GetCorner(1);
   uint32 n;
   if (useAddressInfo) n = GetNumTokensForAddressKind(c0);
   else
   {
      const uint32 n0 = c0.GetLength(), n1 = c1.GetLength();
      n = (n0 > n1) ? n0 : n1;
   }
   if (n > CPA_NUM_TOKENS) n = CPA_NUM_TOKENS;
   for (uint32 i = 0; i < n; i++)
   {
      const int16 a = c0.GetToken(i), b = c1.GetToken(i);
      if (_slots.AddTail(IndexRangeSet((a < b) ? IndexRange(a, b) : IndexRange(b, a))) == nullptr) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t IndexedBlockAddressSet :: FromString(const String & text, bool oneBased)
{
   _slots.Clear();

   const char * s = text.Cstr();
   const uint32 len = text.Length();
   uint32 pos = 0;
   String token;
   while ((pos < len) && (_slots.GetNumItems() < CPA_NUM_TOKENS))
   {
      while ((pos < len) && (IsBlankChar(s[pos]))) pos++;
      if (pos >= len) break;
      const uint32 start = pos;
      while ((pos < len) && (IsBlankChar(s[pos]) == false)) pos++;

      token.SetCstr(s + start, pos - start);
      IndexRangeSet * slot = _slots.AddTail();
      if ((slot == nullptr) || (slot->FromString(token, oneBased).IsError())) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t IndexedBlockAddressSet :: FromStringQueue(const Queue<String> & texts, bool oneBased)
{
   _slots.Clear();
   for (uint32 i = 0; (i < texts.GetNumItems()) && (_slots.GetNumItems() < CPA_NUM_TOKENS); i++)
   {
      IndexRangeSet * slot = _slots.AddTail();
      if ((slot == nullptr) || (slot->FromString(texts[i], oneBased).IsError())) return B_ERROR;
   }
   return B_NO_ERROR;
}

uint32 IndexedBlockAddressSet :: GetNumCategoryIndices() const
{
   uint32 ret = 0;
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) if (IsCategorySlot(_slots[i])) ret++;
   return ret;
}

uint32 IndexedBlockAddressSet :: GetNumNumericIndices() const
{
   return _slots.GetNumItems() - GetNumCategoryIndices();
}

bool IndexedBlockAddressSet :: HasWildcards() const
{
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) if (_slots[i].IsEmpty()) return true;
   return false;
}

uint32 IndexedBlockAddressSet :: GetNumWildcards() const
{
   uint32 ret = 0;
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) if (_slots[i].IsEmpty()) ret++;
   return ret;
}

bool IndexedBlockAddressSet :: IsSingleAddress() const
{
   for (uint32 i = 0; i < _slots.GetNumItems(); i++)
   {
      const IndexRangeSet & s = _slots[i];
      if ((s.GetNumRanges() != 1) || (s.GetRangeAt(0).GetLow() != s.GetRangeAt(0).GetHigh()) || (s.GetRangeAt(0) == NONE_RANGE)) return false;
   }
   return true;
}

bool IndexedBlockAddressSet :: IsSingleBlock() const
{
   for (uint32 i = 0; i < _slots.GetNumItems(); i++)
   {
      const IndexRangeSet & s = _slots[i];
      if ((s.GetNumRanges() != 1) || (s.GetRangeAt(0) == NONE_RANGE)) return false;
   }
   return true;
}

bool IndexedBlockAddressSet :: Contains(const ControlPointAddress & address, bool wildcardsMatchAll) const
{
   const uint32 n = _slots.GetNumItems();
   if (n > CPA_NUM_TOKENS) return false;
   for (uint32 i = 0; i < n; i++)
   {
      const IndexRangeSet & slot = _slots[i];
      if ((slot.IsEmpty()) && (wildcardsMatchAll)) continue;
      if (SlotAccepts(slot, address.GetToken(i)) == false) return false;
   }
   return true;
}

bool IndexedBlockAddressSet :: MatchesRanges(const Queue<IndexedBlockAddressSet> & patterns, bool containsMode, uint32 numExactSlots) const
{
   const uint32 n = _slots.GetNumItems();
   if (n < numExactSlots) return false;

   for (uint32 p = patterns.GetNumItems(); p > 0; p--)
   {
      const Queue<IndexRangeSet> & ps = patterns[p - 1]._slots;
      if (ps.GetNumItems() > n) continue;

      bool allPass = true;
      for (uint32 j = 0; (allPass) && (j < ps.GetNumItems()); j++)
      {
         const IndexRangeSet & pat = ps[j];
         const IndexRangeSet & mine = _slots[j];
         if (j < numExactSlots) allPass = (pat == mine);
         else if (pat.IsEmpty()) continue;
         else allPass = containsMode ? pat.Contains(mine) : pat.Intersects(mine);
      }
      if (allPass) return true;
   }
   return false;
}

bool AddressMatchesRanges(const ControlPointAddress & address, const Queue<IndexedBlockAddressSet> & patterns, uint32 numTokens, uint32 numExactTokens)
{
   if (numExactTokens > numTokens) return false;

   for (uint32 p = patterns.GetNumItems(); p > 0; p--)
   {
      const Queue<IndexRangeSet> & ps = patterns[p - 1].GetSlots();
      if (ps.GetNumItems() > numTokens) continue;

      bool allPass = true;
      for (uint32 i = 0; (allPass) && (i < ps.GetNumItems()); i++)
      {
         const IndexRangeSet & pat = ps[i];
         const int16 token = (i < CPA_NUM_TOKENS) ? address.GetToken(i) : 0;
         if (i < numExactTokens) allPass = ((pat.GetNumRanges() == 1) && (pat.GetRangeAt(0) == IndexRange(token)));
         else if (pat.IsEmpty()) continue;
         else allPass = SlotAccepts(pat, token);
      }
      if (allPass) return true;
   }
   return false;
}

bool IndexedBlockAddressSet :: CompareAux(const IndexedBlockAddressSet & other, bool lessThan) const
{
   const IndexRangeSet empty;
   const uint32 n = (_slots.GetNumItems() > other._slots.GetNumItems()) ? _slots.GetNumItems() : other._slots.GetNumItems();
   for (uint32 i = 0; i < n; i++)
   {
      const IndexRangeSet & a = (i < _slots.GetNumItems()) ? _slots[i] : empty;
      const IndexRangeSet & b = (i < other._slots.GetNumItems()) ? other._slots[i] : empty;
      if (a.CompareAux(b, true)) return lessThan;
      if (a.CompareAux(b, false)) return !lessThan;
   }
   return false;
}

String IndexedBlockAddressSet :: ToString(bool starIfEmpty, bool oneBased) const
{
   String ret;
   for (uint32 i = 0; i < _slots.GetNumItems(); i++)
   {
      if (ret.HasChars()) ret += ' ';
      ret += _slots[i].ToString(starIfEmpty, oneBased);
   }
   return ret;
}

Queue<String> IndexedBlockAddressSet :: ToStringQueue(bool starIfEmpty, bool oneBased) const
{
   Queue<String> ret;
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) (void) ret.AddTail(_slots[i].ToString(starIfEmpty, oneBased));
   return ret;
}

IndexedBlockAddressSet IndexedBlockAddressSet :: ToUserFriendly() const
{
   const IndexRangeSet * firstCat = GetFirstCategorySlot(_slots);
   Queue<uint32> order;
   ArrangeUserFriendly(_slots.GetNumItems(), [this](uint32 i) {return IsCategorySlot(_slots[i]);}, (firstCat) && (CoversPrefixToken(*firstCat)), order);

   IndexedBlockAddressSet ret;
   for (uint32 i = 0; i < order.GetNumItems(); i++) (void) ret._slots.AddTail(_slots[order[i]]);
   return ret;
}

IndexedBlockAddressSet IndexedBlockAddressSet :: FromUserFriendly() const
{
   IndexedBlockAddressSet ret;
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) if (IsCategorySlot(_slots[i]))         (void) ret._slots.AddTail(_slots[i]);
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) if (IsCategorySlot(_slots[i]) == false) (void) ret._slots.AddTail(_slots[i]);
   return ret;
}

Queue<String> IndexedBlockAddressSet :: SuffixesToUserFriendly(const Queue<String> & suffixes) const
{
   const uint32 n = (_slots.GetNumItems() < suffixes.GetNumItems()) ? _slots.GetNumItems() : suffixes.GetNumItems();
   const IndexRangeSet * firstCat = nullptr;
   for (uint32 i = 0; (i < n) && (firstCat == nullptr); i++) if (IsCategorySlot(_slots[i])) firstCat = &_slots[i];

   Queue<uint32> order;
   ArrangeUserFriendly(n, [this](uint32 i) {return IsCategorySlot(_slots[i]);}, (firstCat) && (CoversPrefixToken(*firstCat)), order);

   Queue<String> ret;
   for (uint32 i = 0; i < order.GetNumItems(); i++) (void) ret.AddTail(suffixes[order[i]]);
   return ret;
}

void IndexedBlockAddressSet :: MergeRedundantRanges()
{
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) _slots[i].MergeRedundantRanges();
}

void IndexedBlockAddressSet :: ReplaceNumbersWithWildcards()
{
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) if (IsCategorySlot(_slots[i]) == false) _slots[i].Clear();
}

void IndexedBlockAddressSet :: ReduceToFirstAddress()
{
   for (uint32 i = 0; i < _slots.GetNumItems(); i++)
   {
      IndexRangeSet & s = _slots[i];
      if (s.IsEmpty()) continue;
      const int16 low = s.GetRangeAt(0).GetLow();
      s.Clear();
      (void) s.AddRange(IndexRange(low));
   }
}

status_t IndexedBlockAddressSet :: MergeAdjacentNumericIndices(bool includeWildcards)
{
   bool nextIsIndex = false;
   for (uint32 i = _slots.GetNumItems(); i > 0; i--)
   {
      IndexRangeSet & slot = _slots[i - 1];
      const bool isIndex = ((slot.IsEmpty()) && (includeWildcards == false)) ? false : (IsCategorySlot(slot) == false);
      if ((isIndex) && (nextIsIndex))
      {
         if (slot.Unify(_slots[i]).IsError()) return B_ERROR;
         (void) _slots.RemoveItemAt(i);
      }
      nextIsIndex = isIndex;
   }
   return B_NO_ERROR;
}

status_t IndexedBlockAddressSet :: MergeAux(const IndexedBlockAddressSet & other, bool allowCategoryMerge)
{
   const uint32 sA = GetSize(), sB = other.GetSize();
   for (uint32 i = _slots.GetNumItems(); i > 0; i--)
   {
      IndexRangeSet & a = _slots[i - 1];
      const IndexRangeSet & b = other._slots[i - 1];
      if ((&a == &b) || (a == b)) continue;
      if ((allowCategoryMerge == false) && ((IsCategorySlot(a)) || (IsCategorySlot(b)))) return B_ERROR;
      if (a.Unify(b).IsError()) return B_ERROR;
   }
   return (GetSize() > sA + sB) ? B_ERROR : B_NO_ERROR;
}

status_t IndexedBlockAddressSet :: Merge(const IndexedBlockAddressSet & other, bool allowCategoryMerge)
{
   if (_slots.GetNumItems() != other._slots.GetNumItems()) return B_ERROR;
   IndexedBlockAddressSet copy(*this);
   TRETURN_ON_ERROR(copy.MergeAux(other, allowCategoryMerge));
   _slots.SwapContents(copy._slots);
   return B_NO_ERROR;
}

status_t IndexedBlockAddressSet :: Merge(const ControlPointAddress & address, bool allowCategoryMerge)
{
   const uint32 b = address.GetLength();
   const uint32 n = _slots.GetNumItems();
   const IndexRangeSet zeroSlot((IndexRange(0)));

   IndexedBlockAddressSet fromAddress;
   if (fromAddress.SetFromControlPointAddress(address, false).IsError()) return B_ERROR;

   if (n < b)
   {
      IndexedBlockAddressSet copy(*this);
      for (uint32 i = n; i < b; i++) if (copy._slots.AddTail(zeroSlot) == nullptr) return B_ERROR;
      TRETURN_ON_ERROR(copy.MergeAux(fromAddress, allowCategoryMerge));
      _slots.SwapContents(copy._slots);
   }
   else
   {
      for (uint32 i = b; i < n; i++) if (fromAddress._slots.AddTail(zeroSlot) == nullptr) return B_ERROR;
      TRETURN_ON_ERROR(fromAddress.MergeAux(*this, allowCategoryMerge));
      _slots.SwapContents(fromAddress._slots);
   }
   return B_NO_ERROR;
}

status_t IndexedBlockAddressSet :: Intersect(const IndexedBlockAddressSet & other, bool wildcardAware)
{
   const uint32 n = (_slots.GetNumItems() < other._slots.GetNumItems()) ? _slots.GetNumItems() : other._slots.GetNumItems();
   for (uint32 i = 0; i < n; i++)
   {
      IndexRangeSet & mine = _slots[i];
      const IndexRangeSet & theirs = other._slots[i];
      if (wildcardAware)
      {
         if (mine.IsEmpty()) {mine = theirs; continue;}
         if (theirs.IsEmpty()) continue;
      }
      if (mine.Intersect(theirs).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t IndexedBlockAddressSet :: Unify(const IndexedBlockAddressSet & other)
{
   if (other.GetSize() == 0) return B_NO_ERROR;
   if (GetSize() == 0) {_slots = other._slots; return B_NO_ERROR;}

   for (uint32 i = 0; i < other._slots.GetNumItems(); i++)
   {
      if ((i >= _slots.GetNumItems()) && (_slots.AddTail() == nullptr)) return B_ERROR;
      if (_slots[i].Unify(other._slots[i]).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

namespace {

// Builds the split patterns below slot (i); (built) holds the slots before
// it. Returns the number of patterns appended, or -1 on failure.
int64 SplitAux(const Queue<IndexRangeSet> & slots, uint32 i, IndexedBlockAddressSet & built, Queue<IndexedBlockAddressSet> & out)
{
   const uint32 n = slots.GetNumItems();
   const uint32 builtBefore = built.GetNumSlots();
   int64 appended = 0;
   for (uint32 j = i; j < n; j++)
   {
      if (IndexedBlockAddressSet::IsCategorySlot(slots[j]) == false)
      {
         if (built.GetSlots().AddTail(slots[j]) == nullptr) return -1;
         continue;
      }

      Queue<int16> values;
      if (slots[j].UnpackValues(values).IsError()) break;  // no output from this branch, and no error

      for (uint32 k = 0; k < values.GetNumItems(); k++)
      {
         IndexRangeSet * slot = built.GetSlots().AddTail(IndexRangeSet(IndexRange(values[k])));
         if (slot == nullptr) return -1;

         const int64 below = SplitAux(slots, j + 1, built, out);
         if (below < 0) return -1;
         if (below == 0)
         {
            // Nothing was split further down: the pattern so far plus this
            // set's remaining slots is one result.
            IndexedBlockAddressSet * r = out.AddTail(built);
            if (r == nullptr) return -1;
            for (uint32 m = j + 1; m < n; m++) if (r->GetSlots().AddTail(slots[m]) == nullptr) return -1;
            appended++;
         }
         else appended += below;

         built.GetSlots().TruncateToLength(j - i + builtBefore);
      }
      break;
   }
   built.GetSlots().TruncateToLength(builtBefore);
   return appended;
}

bool GenerateBlocksAux(const Queue<IndexRangeSet> & slots, uint32 d, uint32 numSlots, ControlPointAddress & c0, ControlPointAddress & c1, Queue<BlockAddressSet> & out)
{
   const IndexRangeSet & slot = slots[d];
   for (uint32 r = 0; r < slot.GetNumRanges(); r++)
   {
      c0.SetToken(d, slot.GetRangeAt(r).GetLow());
      c1.SetToken(d, slot.GetRangeAt(r).GetHigh());
      if (d + 1 >= numSlots)
      {
         if (out.AddTail(BlockAddressSet(c0, c1)) == nullptr) return false;
      }
      else if (GenerateBlocksAux(slots, d + 1, numSlots, c0, c1, out) == false) return false;
   }
   return true;
}

} // namespace

status_t IndexedBlockAddressSet :: SplitNegativeIndices(Queue<IndexedBlockAddressSet> & out) const
{
   bool anyMulti = false;
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) if ((IsCategorySlot(_slots[i])) && (SlotValueSum(_slots[i]) > 1)) anyMulti = true;
   if (anyMulti == false) return out.AddTail(*this) ? B_NO_ERROR : B_OUT_OF_MEMORY;

   IndexedBlockAddressSet built;
   const int64 appended = SplitAux(_slots, 0, built, out);
   if (appended < 0) return B_ERROR;
   if ((appended == 0) && (out.AddTail(*this) == nullptr)) return B_ERROR;
   return B_NO_ERROR;
}

status_t IndexedBlockAddressSet :: GenerateBlockAddressSets(Queue<BlockAddressSet> & out) const
{
   if (_slots.IsEmpty()) return B_NO_ERROR;
   const uint32 n = (_slots.GetNumItems() < CPA_NUM_TOKENS) ? _slots.GetNumItems() : CPA_NUM_TOKENS;
   ControlPointAddress c0, c1;
   return GenerateBlocksAux(_slots, 0, n, c0, c1, out) ? B_NO_ERROR : B_ERROR;
}

bool IndexedBlockAddressSet :: CountAddresses(uint32 & retCount) const
{
   retCount = 0;
   if (_slots.IsEmpty()) return true;

   uint64 total = 1;
   for (uint32 i = 0; i < _slots.GetNumItems(); i++)
   {
      // A range whose high value lies below its low value (only foreign flat
      // data has one) holds no value, as the walk sees it.
      total *= _slots[i].GetNumValues();
      if (total > 0xFFFFFFFFu) return false;
   }
   retCount = static_cast<uint32>(total);
   return true;
}

uint32 IndexedBlockAddressSet :: GetSize() const
{
   uint32 count;
   if (CountAddresses(count)) return count;
   LogTime(TESSEL_LOG_ERROR, "IndexedBlockAddressSet::GetSize():  multiplication overflow error!\n");
   return 0;
}

void IndexedBlockAddressSet :: PrintToStream() const
{
   printf("%s\n", ToString(true, true).Cstr());
}

uint32 IndexedBlockAddressSet :: CalculateChecksum() const
{
   uint32 ret = TypeCode();
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) ret += _slots[i].HashCode();
   return ret;
}

ControlPointAddress IndexedBlockAddressSet :: GetFirstAddress() const
{
   ControlPointAddress ret;
   for (uint32 i = 0; (i < CPA_NUM_TOKENS) && (i < _slots.GetNumItems()); i++) if (_slots[i].HasRanges()) ret.SetToken(i, _slots[i].GetRangeAt(0).GetLow());
   return ret;
}

ControlPointAddress IndexedBlockAddressSet :: GetLastAddress() const
{
   ControlPointAddress ret;
   for (uint32 i = 0; (i < CPA_NUM_TOKENS) && (i < _slots.GetNumItems()); i++) if (_slots[i].HasRanges()) ret.SetToken(i, _slots[i].GetRanges().Tail().GetHigh());
   return ret;
}

uint32 IndexedBlockAddressSet :: FlattenedSize() const
{
   uint32 ret = 4;
   for (uint32 i = 0; i < _slots.GetNumItems(); i++) ret += 4 + _slots[i].FlattenedSize();
   return ret;
}

void IndexedBlockAddressSet :: Flatten(uint8 * buffer) const
{
   WriteLittleEndianUint32(buffer, _slots.GetNumItems());
   buffer += 4;
   for (uint32 i = 0; i < _slots.GetNumItems(); i++)
   {
      const uint32 numBytes = _slots[i].FlattenedSize();
      WriteLittleEndianUint32(buffer, numBytes);
      _slots[i].Flatten(buffer + 4);
      buffer += 4 + numBytes;
   }
}

status_t IndexedBlockAddressSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if (numBytes < 4) {_slots.Clear(); return B_NO_ERROR;}

   const uint32 n = ReadLittleEndianUint32(buffer);

   // Every slot takes at least its 4-byte header, so a count the data cannot
   // hold is refused before any storage is set aside for it.
   if (n > (numBytes - 4) / 4) {_slots.Clear(); return B_ERROR;}
   if (_slots.EnsureSize(n, true).IsError()) return B_ERROR;

   uint32 pos = 4;
   for (uint32 i = 0; i < n; i++)
   {
      if (numBytes - pos < 4) return B_ERROR;
      const uint32 slotBytes = ReadLittleEndianUint32(buffer + pos);
      pos += 4;
      if ((slotBytes > numBytes - pos) || ((slotBytes % 4) != 0)) return B_ERROR;
      if (_slots[i].Unflatten(buffer + pos, slotBytes).IsError()) return B_ERROR;
      pos += slotBytes;
   }
   return B_NO_ERROR;
}

} // namespace vexa
