#ifndef VEXA_CONTROLPOINTS_INDEXRANGESET_H
#define VEXA_CONTROLPOINTS_INDEXRANGESET_H

#include "tessel/util/Flattenable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/IndexRange.h"

namespace tessel {class Message;}

namespace vexa {

// An ordered list of index ranges: the values one token slot of an address
// pattern may take ('1-8,12'), the valid indices of a parameter family, the
// keys and values of index mappings.
//
// No normal form is kept: ranges stay in the order they were added and may
// overlap, touch or repeat, so equality is "same ranges in the same order".
// MergeRedundantRanges() merges and sorts; the set algebra states the order it
// produces. A set holding only [CPA_NONE_INDEX, CPA_NONE_INDEX] is the None
// set (text "None"): no index at all. An empty set is written "*" on request
// and is the wildcard of an address pattern.
//
// Most sets hold one range, which lives inside the object (no allocation).
// Shared through Ref/ConstRef when needed; no locking.
class IndexRangeSet : public tessel::PseudoFlattenable, public tessel::RefCountable
{
public:
   IndexRangeSet() {/* empty */}
   explicit IndexRangeSet(const IndexRange & range) {(void) _ranges.AddTail(range);}
   virtual ~IndexRangeSet() {/* empty */}

   // ---- the ranges

   tessel::uint32 GetNumRanges() const {return _ranges.GetNumItems();}
   bool IsEmpty() const {return _ranges.IsEmpty();}
   bool HasRanges() const {return _ranges.HasItems();}
   const IndexRange & GetRangeAt(tessel::uint32 idx) const {return _ranges[idx];}
   IndexRange & GetRangeAt(tessel::uint32 idx) {return _ranges[idx];}
   const tessel::Queue<IndexRange> & GetRanges() const {return _ranges;}
   tessel::Queue<IndexRange> & GetRanges() {return _ranges;}

   // Appends a range as it is; nothing is merged. "Out of Memory" on failure.
   tessel::status_t AddRange(const IndexRange & range) {return _ranges.AddTail(range) ? tessel::B_NO_ERROR : tessel::B_OUT_OF_MEMORY;}

   void Clear() {_ranges.Clear();}

   // True for the set that holds exactly the None range.
   bool IsNone() const {return (_ranges.GetNumItems() == 1) && (_ranges.Head().IsNoneRange());}

   // Same ranges in the same order.
   bool operator==(const IndexRangeSet & rhs) const {return _ranges == rhs._ranges;}
   bool operator!=(const IndexRangeSet & rhs) const {return !(*this == rhs);}

   // Sum of the range words, wrapping at 32 bits: the key hash of tables
   // keyed by range sets and the range sets' part of every checksum.
   tessel::uint32 HashCode() const;

   // ---- text

   // The ranges in order, comma-separated ('1-4,7'); "*" (or the empty text)
   // for no ranges; "None" for the None set. One-based, a zero index followed
   // by a range from index 0 to a higher index is written as one run ('0-8').
   tessel::String ToString(bool starIfEmpty, bool oneBased) const;

   // Replaces the ranges from text: "none" (any case), "*", or comma-separated
   // items as IndexRange::FromString() reads them, with '[1:4 7]' accepted for
   // '1-4,7'. Every comma separates, so an empty item becomes the Unknown
   // token. Text never fails as such: only storage failures give an error.
   tessel::status_t FromString(const tessel::String & text, bool oneBased);

   // ---- counting and queries

   // A copy holding only the first (count) values, in range order.
   IndexRangeSet Truncate(tessel::uint32 count) const;

   // Number of values; an inverted range counts 0.
   tessel::uint32 GetNumValues() const;

   // Sum over ranges of high - low + 1, without that guard.
   tessel::uint32 GetSize() const;

   // Whether the sets share a value. Both must be in ascending order; None
   // ranges never match.
   bool Intersects(const IndexRangeSet & other) const;

   // Whether one single range of this set covers (range). Ranges are not
   // combined; a None range is covered by every non-empty set.
   bool Contains(const IndexRange & range) const;

   // Whether every range of (other) is covered as above; always true for an
   // empty (other), false for an empty set otherwise.
   bool Contains(const IndexRangeSet & other) const;

   // Position of (value) among all values in range order, or -1.
   tessel::int32 GetPositionOfValue(tessel::int16 value) const;

   // The ordering by smallest low value (32767 for an empty set): with
   // lessThan, whether this set sorts first; without, whether it sorts after.
   bool CompareAux(const IndexRangeSet & other, bool lessThan) const;

   // ---- set algebra
   //
   // The None set is special: intersecting with it gives the None set,
   // uniting or subtracting it changes nothing. Results built from single
   // values are ascending by signed value, so the zero index comes last there.

   // Keeps the values both sets hold.
   tessel::status_t Intersect(const IndexRangeSet & other);

   // Adds the other set's values. Few ranges are merged as ranges (sorted the
   // one-based way, zero index first); many go through single values.
   tessel::status_t Unify(const IndexRangeSet & other);

   // Removes the other set's values.
   tessel::status_t Subtract(const IndexRangeSet & other);

   // Adds one value: it widens the last range (scanning backwards) that it
   // touches or lies in, which returns "Error" because no range was added;
   // otherwise [value, value] is inserted after the last range below it and
   // the result is success ("Out of Memory" when it cannot be stored).
   tessel::status_t Merge(tessel::int16 value);

   // Merges overlapping and touching ranges, then sorts by low value in the
   // order of one-based text (words, zero index, 0, 1, 2...).
   void MergeRedundantRanges();

   // ---- single values

   // Appends every value, then sorts the whole queue ascending. "Error" on failure.
   tessel::status_t UnpackValues(tessel::Queue<tessel::int16> & values) const;

   // Puts every value as a key with (value). "Error" on failure.
   tessel::status_t UnpackValues(tessel::Hashtable<tessel::int16, void *> & values, void * value) const;

   // Rebuilds the ranges from the table's keys (whose order is sorted in
   // the process) as runs of consecutive values.
   tessel::status_t SetFromUnpacked(tessel::Hashtable<tessel::int16, void *> & values);

   // Rebuilds the ranges from up to (maxCount) values of (values) starting at
   // (firstIndex); that window of the caller's list is sorted, duplicates skipped.
   tessel::status_t SetFromUnpacked(tessel::Queue<tessel::int16> & values, tessel::uint32 firstIndex, tessel::uint32 maxCount);

   // ---- archive and flat forms

   // Stores each range word as an int32 item of field (name); an empty set
   // as the bool true. "Error" when an add fails.
   tessel::status_t SaveToArchive(const tessel::String & name, tessel::Message & archive) const;

   // Replaces the ranges by the int32 items of field (name); a missing field
   // or one of another type gives the empty set. "Error" only for storage.
   tessel::status_t SetFromArchive(const tessel::String & name, const tessel::Message & archive);

   // The range words in order, little-endian, four bytes each, no count.
   bool IsFixedSize() const {return false;}
   tessel::uint32 FlattenedSize() const {return 4 * _ranges.GetNumItems();}
   void Flatten(tessel::uint8 * buffer) const;

   // "Error", ranges unchanged, when numBytes is not a multiple of 4.
   tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes);

private:
   tessel::Queue<IndexRange> _ranges;
};

typedef tessel::Ref<IndexRangeSet> IndexRangeSetRef;
typedef tessel::ConstRef<IndexRangeSet> ConstIndexRangeSetRef;

// Walks the single values of a set: range by range in the set's order, each
// range ascending, None ranges skipped. The set must outlive the iterator and
// stay unchanged while it is walked.
class IndexRangeSetIterator
{
public:
   explicit IndexRangeSetIterator(const IndexRangeSet & set) : _set(&set), _rangeIndex(0), _offset(0) {/* empty */}

   // Writes the next value into (retIndex); "Error" once all were given.
   tessel::status_t GetNextIndex(tessel::int16 & retIndex);

private:
   const IndexRangeSet * _set;
   tessel::uint32 _rangeIndex;
   tessel::int32 _offset;  // a range can span all 65536 values, more than an int16 can count
};

} // namespace vexa

#endif
