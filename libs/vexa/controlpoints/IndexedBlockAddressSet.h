#ifndef VEXA_CONTROLPOINTS_INDEXEDBLOCKADDRESSSET_H
#define VEXA_CONTROLPOINTS_INDEXEDBLOCKADDRESSSET_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/IndexRangeSet.h"

namespace vexa {

class BlockAddressSet;
class IWildcardLookup;

// The type code of indexed block address sets ('csi5').
constexpr tessel::uint32 INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE = 0x63736935;

// An address pattern: per token slot of an address, the set of token values
// allowed there (an IndexRangeSet); the pattern stands for the cross product.
// Subcue entries, parameter sets, filters and user buttons store their
// parameter groups this way ('Input 1-8 EQ 1-4 Gain' is one pattern).
//
// Slots come in three kinds, read from their content: a wildcard has no
// ranges and is filled later from the index-mapping configuration (written
// "*"); a category slot has a range with a negative low value (vocabulary
// words); every other slot is an index slot. Slots are stored category slots
// first, as addresses store their tokens; ToUserFriendly() gives the order
// operators read and type, each word followed by its indices.
//
// Eight slots carry meaning. Text parsing stops after eight, address-building
// operations read eight, and sets of more than eight slots (only foreign flat
// data makes them) are not walked.
//
// Flat form: uint32 slot count, then per slot a uint32 byte count and its
// range words (int16 low, int16 high), all little-endian.
class IndexedBlockAddressSet : public IControlPointAddressSet
{
public:
   IndexedBlockAddressSet() {/* empty */}
   IndexedBlockAddressSet(const IndexedBlockAddressSet & rhs) : IControlPointAddressSet(), _slots(rhs._slots) {/* empty */}
   IndexedBlockAddressSet & operator=(const IndexedBlockAddressSet & rhs) {_slots = rhs._slots; return *this;}

   // The slots, which callers may read and edit directly.
   const tessel::Queue<IndexRangeSet> & GetSlots() const {return _slots;}
   tessel::Queue<IndexRangeSet> & GetSlots() {return _slots;}
   tessel::uint32 GetNumSlots() const {return _slots.GetNumItems();}

   // Same number of slots, each with the same ranges in the same order.
   bool operator==(const IndexedBlockAddressSet & rhs) const {return _slots == rhs._slots;}
   bool operator!=(const IndexedBlockAddressSet & rhs) const {return !(*this == rhs);}

   // Sum over slots of (position + the slot's range words), wrapping: the key
   // hash of tables keyed by patterns.
   tessel::uint32 HashCode() const;

   // ---- Slot kinds (read from content)

   static bool IsWildcardSlot(const IndexRangeSet & slot) {return slot.IsEmpty();}
   static bool IsCategorySlot(const IndexRangeSet & slot);

   // ---- Construction and filling

   // One slot [token, token] per token: as many slots as the vocabulary says
   // addresses of this kind have when (useAddressInfo) and it knows the kind,
   // otherwise the address's length. B_ERROR when a slot cannot be added.
   tessel::status_t SetFromControlPointAddress(const ControlPointAddress & address, bool useAddressInfo);

   // Slot i holds the ascending run of the block's corner tokens in slot i.
   // The slot count is the vocabulary's count for corner 0 with
   // (useAddressInfo) (0: an empty set), else the longer corner's length.
   tessel::status_t SetFromBlockAddressSet(const BlockAddressSet & block, bool useAddressInfo);

   // Parses blank-separated slot texts (IndexRangeSet text), at most eight.
   // On B_ERROR the slots read so far stay.
   tessel::status_t FromString(const tessel::String & text, bool oneBased);

   // As FromString(), one string per slot.
   tessel::status_t FromStringQueue(const tessel::Queue<tessel::String> & texts, bool oneBased);

   // ---- Queries

   tessel::uint32 GetNumCategoryIndices() const;
   tessel::uint32 GetNumNumericIndices() const;
   bool HasWildcards() const;
   tessel::uint32 GetNumWildcards() const;

   // Every slot one single value (not the None index); true without slots.
   bool IsSingleAddress() const;

   // Every slot one range (not the None index); true without slots.
   bool IsSingleBlock() const;

   // Whether (address) falls in the pattern: token i within slot i for every
   // slot. A wildcard accepts everything with (wildcardsMatchAll), else
   // nothing. A set without slots contains every address, one of more than
   // eight slots none.
   bool Contains(const ControlPointAddress & address, bool wildcardsMatchAll) const;

   // Whether this set falls under one of (patterns): the first
   // (numExactSlots) slots must equal the pattern's, a wildcard pattern slot
   // accepts anything, and the others must contain (containsMode) or meet
   // this set's slot.
   bool MatchesRanges(const tessel::Queue<IndexedBlockAddressSet> & patterns, bool containsMode, tessel::uint32 numExactSlots) const;

   // Sort order by each slot's smallest low value: "less than" with
   // (lessThan), "greater than" without.
   bool CompareAux(const IndexedBlockAddressSet & other, bool lessThan) const;

   // ---- Text

   // The slots' texts joined by single blanks.
   tessel::String ToString(bool starIfEmpty, bool oneBased) const;
   tessel::Queue<tessel::String> ToStringQueue(bool starIfEmpty, bool oneBased) const;

   // The slots in display order: each category slot followed by one index
   // slot, except that a leading prefix word (Minimum...) is followed by the
   // next word. Slots that cannot be added are left out.
   IndexedBlockAddressSet ToUserFriendly() const;

   // The slots back in stored order: category slots, then the others.
   IndexedBlockAddressSet FromUserFriendly() const;

   // One string per slot (per-slot annotations) put in display order the
   // way ToUserFriendly() moves the slots.
   tessel::Queue<tessel::String> SuffixesToUserFriendly(const tessel::Queue<tessel::String> & suffixes) const;

   // ---- Editing

   void MergeRedundantRanges();

   // Index slots become wildcards.
   void ReplaceNumbersWithWildcards();

   // Every slot with ranges keeps only the first value of its first range.
   void ReduceToFirstAddress();

   // Every run of neighbouring index slots (wildcards too with
   // (includeWildcards)) becomes one slot holding their union.
   tessel::status_t MergeAdjacentNumericIndices(bool includeWildcards);

   // Merges (address) in when the slot-wise union adds no address that is in
   // neither. Category slots may differ only with (allowCategoryMerge).
   // B_ERROR, set unchanged, otherwise.
   tessel::status_t Merge(const ControlPointAddress & address, bool allowCategoryMerge);

   // As above for another set of the same slot count.
   tessel::status_t Merge(const IndexedBlockAddressSet & other, bool allowCategoryMerge);

   // Slot-wise intersection over the common slots. With (wildcardAware) a
   // wildcard here takes the other's slot and a wildcard there is ignored.
   // On B_ERROR the slots before the failing one stay changed.
   tessel::status_t Intersect(const IndexedBlockAddressSet & other, bool wildcardAware);

   // Slot-wise union (slots added as needed); nothing when the other set is
   // empty or holds a wildcard.
   tessel::status_t Unify(const IndexedBlockAddressSet & other);

   // Appends one pattern per combination of the words of the category slots
   // (the first slot's words varying slowest).
   tessel::status_t SplitNegativeIndices(tessel::Queue<IndexedBlockAddressSet> & out) const;

   // Appends one block per combination of ranges (the first slot's ranges
   // varying slowest); nothing below a wildcard.
   tessel::status_t GenerateBlockAddressSets(tessel::Queue<BlockAddressSet> & out) const;

   // ---- The address set interface

   // Product of the slots' value counts; 0 without slots, with a wildcard,
   // and (logged) when it does not fit 32 bits.
   virtual tessel::uint32 GetSize() const override;

   // The product of the slots' value counts in (retCount), without logging;
   // false when it does not fit 32 bits.
   bool CountAddresses(tessel::uint32 & retCount) const;

   // ToString(true, true) and a line end.
   virtual void PrintToStream() const override;

   virtual const char * GetTypeName() const override {return "IndexedBlockAddressSet";}

   // The type code plus the range words of all slots.
   virtual tessel::uint32 CalculateChecksum() const override;

   // Token i is slot i's first low value (last high value for the last
   // address), 0 for a wildcard.
   virtual ControlPointAddress GetFirstAddress() const override;
   virtual ControlPointAddress GetLastAddress() const override;

   // A cursor over the whole cross product, the last slot varying fastest.
   // An empty reference for a set of more than eight slots, and for one
   // whose size does not fit 32 bits (it reports size 0, which the iteration
   // limit would let through, and would walk for hours).
   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

   // (it) receives a cursor over the first address and every address that
   // differs from it in one slot. B_ERROR when none can be made.
   tessel::status_t GetEdgesOnlyIterator(ControlPointAddressSetIterator & it) const;

   virtual tessel::uint32 TypeCode() const override {return INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override;
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Fewer than 4 bytes give an empty set. B_ERROR for a slot header or
   // byte count that does not fit the data, or a count that is not a
   // multiple of 4; the set is then partly restored.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

   // ---- Wildcards
   //
   // A subcue pattern's wildcards are named by substitution keys: the
   // pattern's template (index slots emptied, category slots reduced to one
   // word, a leading prefix slot removed) is looked up in the vocabulary's
   // table of valid subcue patterns, which gives one key per wildcard. The
   // keys are asked of an IWildcardLookup for the indices to fill in.
   // Positions below are positions in this pattern (template position plus
   // the removed prefix slot).

   // (out) becomes the template; (removed) the number of removed prefix slots (0 or 1).
   void GetWildcardTemplate(IndexedBlockAddressSet & out, tessel::uint32 & removed) const;
   IndexedBlockAddressSet GetWildcardTemplate() const;

   // The template's keys in the valid-pattern table, or null when the
   // template is not a valid subcue pattern.
   const tessel::Queue<ControlPointAddress> * GetSubstitutionKeys() const;

   // The position of the wildcard that (key) belongs to, or -1.
   tessel::int32 GetIndexForKey(const ControlPointAddress & key) const;

   // Puts (position -> key) for every wildcard into (table). With
   // (primary) given, also finds the first wildcard after another one whose
   // key has a double mapping: (secondary) becomes its position and
   // (primary) that of the wildcard before it (both -1 when there is none).
   // B_ERROR, nothing changed, when the template is not a valid pattern.
   tessel::status_t GetWildcardKeys(const IWildcardLookup & lookup, tessel::Hashtable<tessel::uint32, ControlPointAddress> & table, tessel::int32 * primary, tessel::int32 * secondary) const;

   // Whether the pattern is valid and every key has a single or a double
   // mapping (true without a lookup).
   bool AreWildcardsExpandable(const IWildcardLookup * lookup) const;

   // A new set with the wildcards filled in: one pattern when every wildcard
   // has its own indices, a union of patterns (MultiAddressSet) when one
   // position's indices depend on another's. A pattern that is not a valid
   // subcue pattern comes back as a copy with its wildcards open. Null when a
   // key maps to the None index, a needed double mapping is missing, or no
   // set can be made.
   ControlPointAddressSetRef ExpandWildcards(const IWildcardLookup & lookup) const;

   // ExpandWildcards() narrowed to one pattern: a union gives its first
   // member that narrows to one; anything else gives null.
   tessel::Ref<IndexedBlockAddressSet> ExpandWildcardsAsIndexedBlockAddressSet(const IWildcardLookup & lookup) const;

   // Appends to (members) a copy of this pattern with the primary slot set to
   // (primaryRanges), the secondary to (secondaryRanges) and, when given, the
   // tertiary to (tertiaryRanges). Nothing when no set can be made.
   void AddSubsetAux(tessel::Queue<ControlPointAddressSetRef> & members, const IndexRangeSet & primaryRanges, const IndexRangeSet & secondaryRanges, const IndexRangeSet * tertiaryRanges, tessel::int32 primary, tessel::int32 secondary, tessel::int32 tertiary) const;

private:
   tessel::status_t MergeAux(const IndexedBlockAddressSet & other, bool allowCategoryMerge);
   tessel::Ref<IndexedBlockAddressSet> NewEmptySetOfMyType() const;

   tessel::Queue<IndexRangeSet> _slots;
};

typedef tessel::Ref<IndexedBlockAddressSet> IndexedBlockAddressSetRef;

// True when (address) matches one of (patterns) over its first (numTokens)
// tokens: the first (numExactTokens) pattern slots must be exactly
// [token, token], a wildcard accepts anything, other slots must hold the
// token. Patterns with more slots than (numTokens) are skipped.
bool AddressMatchesRanges(const ControlPointAddress & address, const tessel::Queue<IndexedBlockAddressSet> & patterns, tessel::uint32 numTokens, tessel::uint32 numExactTokens);

} // namespace vexa

#endif
