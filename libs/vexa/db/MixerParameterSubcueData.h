#ifndef VEXA_DB_MIXERPARAMETERSUBCUEDATA_H
#define VEXA_DB_MIXERPARAMETERSUBCUEDATA_H

#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Queue.h"
#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/IControlPointValueSet.h"
#include "vexa/db/AutoSelectState.h"
#include "vexa/db/MixerParameterAddressesEntry.h"
#include "vexa/db/SubcueData.h"

namespace vexa {

// Archive field holding one message per full entry.
#define MIXER_SUBCUE_KEY_ENTRIES "mpsd_ae"

typedef tessel::Queue<MixerParameterAddressesEntryRef> MixerParameterEntryList;

// Operations of a batch modification.
enum : tessel::uint32
{
   FILTER_OPERATION_ENABLE = 0,
   FILTER_OPERATION_DISABLE,
   FILTER_OPERATION_DELETE,
   FILTER_OPERATION_SET,
   FILTER_OPERATION_INCREASE,
   FILTER_OPERATION_DECREASE,
   FILTER_OPERATION_MULTIPLY,
   FILTER_OPERATION_DIVIDE,
   FILTER_OPERATION_ADJUST_CHANNEL_INDICES,
   NUM_FILTER_OPERATIONS
};

// Value-filter comparisons of a batch modification.
enum : tessel::int32
{
   FILTER_COMPARISON_EQUAL_TO = 0,
   FILTER_COMPARISON_CONTAINING,
   FILTER_COMPARISON_LESS_THAN,
   FILTER_COMPARISON_GREATER_THAN,
   FILTER_COMPARISON_IN_THE_RANGE,
   FILTER_COMPARISON_STARTING_WITH,
   FILTER_COMPARISON_ENDING_WITH,
   FILTER_COMPARISON_MATCHING,
   NUM_FILTER_COMPARISONS
};

// Lets the caller of a bulk operation veto single entries.
class IBatchModifyMaster
{
public:
   virtual ~IBatchModifyMaster() {/* empty */}
   // False leaves the entry at (rowIndex) out of the batch.
   virtual bool IsRowBatchModifiable(tessel::uint32 rowIndex, const MixerParameterAddressesEntry & entry) const = 0;
};

class IControlPointValueNormalizer;

// One row per concrete control point.
typedef tessel::Hashtable<ControlPointAddress, ControlPointValue> MixerValueTable;
typedef tessel::Hashtable<ControlPointAddress, MixerParameterValueTarget> MixerTargetTable;
typedef tessel::Hashtable<ControlPointAddress, tessel::Void> MixerAddressTable;

// ---- Orders of value targets and entries

// Enabled, mode, fade, wait and (withValue) the value: negative, 0 or positive.
int CompareValueTargets(const MixerParameterValueTarget & a, const MixerParameterValueTarget & b, bool withValue);

// The order entries are archived in: by target with value, ties by address set.
int CompareEntriesForArchive(const MixerParameterAddressesEntryRef & a, const MixerParameterAddressesEntryRef & b);

// The orders used when simplifying: by target (with or without the value),
// ties by the smart order of each set's first address.
int CompareEntriesForSimplify(const MixerParameterAddressesEntryRef & a, const MixerParameterAddressesEntryRef & b, bool withValue);

// The data of a mixer-parameter subcue (type 0): recall entries, the
// channels selected on recall and, when restored with packing, a compact
// byte form of its plain entries.
class MixerParameterSubcueData : public SubcueData, public AutoSelectState
{
public:
   MixerParameterSubcueData() : _maxTotalTime(0), _numFlaggedAddresses(0), _numUnflaggedAddresses(0), _trivialEntriesCompressed(false), _reportStyle(-1) {/* empty */}
   // Shares the entries; copies the auto-selects and the other fields.
   MixerParameterSubcueData(const MixerParameterSubcueData & rhs);
   virtual ~MixerParameterSubcueData() {/* empty */}

   virtual tessel::uint32 GetSubcueType() const override {return SUBCUE_TYPE_MIXER_PARAMETERS;}

   // Sum of the auto-selects' and the entries' checksums (order does not matter).
   virtual tessel::uint32 CalculateChecksum() const override;

   // Restores the entries; with (packTrivial), plain enabled entries are
   // kept only in the packed byte form and disabled ones are dropped.
   virtual tessel::status_t SetFromArchive(const tessel::Message & msg, bool packTrivial) override;

   // Full entries in archive order, then the auto-selects. Packed entries are not written.
   virtual tessel::status_t SaveToArchive(tessel::Message & msg) const override;

   virtual tessel::String ToString() const override {return ToStringAux(_entries);}
   virtual tessel::String ToReportString() const override;

   // The longest wait plus fade, the flagged and the other address counts
   // computed by the last SetFromArchive().
   virtual void CalculateMetaData(tessel::uint32 & maxTime, tessel::uint32 & numFlagged, tessel::uint32 & numUnflagged) const override;

   virtual SubcueReferenceTable GetReferences() const override;

   // The enabled entries that have a value, one text command per line.
   virtual tessel::String ToTextCommands(tessel::uint32 normalizerFlags) const;

   // Each entry's ToString() and a newline.
   tessel::String ToStringAux(const MixerParameterEntryList & list) const;

   // Number of addresses the full entries name.
   tessel::uint32 GetSize() const;

   // Appends (entry) to the packed records; "Error" when it cannot be packed
   // (the caller keeps it as a full entry). The scratch objects are reused.
   tessel::status_t AddTrivialEntry(const MixerParameterAddressesEntry & entry, tessel::ByteBuffer & recordScratch, tessel::ByteBuffer & blockScratch, tessel::Queue<BlockAddressSet> & blockScratchQueue);

   // ---- Expanded tables

   // Adds address -> value rows for every address of the full entries
   // (wildcards expanded through (lookup), skipped without one) and then of
   // the packed entries; later rows replace earlier ones. With
   // (includeTimes), also the WaitTime and FadeTime rows of full entries.
   tessel::status_t SaveToExpandedTable(MixerValueTable & values, const IWildcardLookup * lookup, bool includeTimes) const;

   // As above with whole targets; sets (wildcardsExpanded) when a lookup was used.
   tessel::status_t SaveToExpandedTable(MixerTargetTable & targets, const IWildcardLookup * lookup, bool & wildcardsExpanded) const;

   // Rebuilds entries from rows: addresses of equal target become as few
   // entries as possible, added at the tail (after removing all full
   // entries when (clearFirst)).
   tessel::status_t SetFromExpandedTable(const MixerTargetTable & targets, bool clearFirst, bool allowNegativeIndices);
   tessel::status_t SetFromExpandedTable(const MixerValueTable & values, bool clearFirst, bool allowNegativeIndices);
   // (addresses) is sorted in place.
   tessel::status_t SetFromExpandedTable(MixerAddressTable & addresses, const MixerParameterValueTarget & target, bool clearFirst, bool allowNegativeIndices);

   // ---- Intersection, updates and merging

   // Keeps only the addresses that lie in (addresses).
   tessel::status_t Intersect(const IControlPointAddressSet & addresses, const IWildcardLookup * optWildcardLookup, bool * optRetChanged);

   // Takes the values (and the WaitTime/FadeTime values) paired by position
   // with (addresses). Counters: [0] addresses added, [1] targets changed.
   tessel::status_t UpdateFromControlPoints(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, bool addNewAddresses,
                                            const IWildcardLookup * optWildcardLookup, bool * optRetChanged, tessel::uint32 * optRetCounts);

   // Replaces this subcue's entries of the parameter kinds that (newData)
   // holds by the merge of both, and takes its auto-selects. The newer
   // entries keep their mode and a disabled entry stays disabled.
   tessel::status_t UpdateFromNewData(const MixerParameterSubcueData & newData, bool addNewAddresses, bool includeDisabledEntries,
                                      const IWildcardLookup * optWildcardLookup, bool * optRetChanged, tessel::uint32 * optRetCounts);

   // Every address of the full entries (then their capture-time addresses)
   // and, in the same order, every value. Without (copySets) the result
   // shares the entries' own sets and is valid only while they are unchanged.
   ControlPointAddressSetRef GetAllAddresses(bool includeCaptureTimes, bool copySets, bool includeDisabledEntries, const IWildcardLookup * optWildcardLookup) const;
   ControlPointValueSetRef GetAllValues(bool includeCaptureTimes, bool includeDisabledEntries) const;

   // ---- Simplification, removal, order and reports

   // Stable sort of the entries by their address sets (parameter kind, then indices).
   void SortEntries();

   // Joins entries of equal target into as few sets as possible; entries
   // with wildcards come out unchanged, at the front.
   tessel::status_t Simplify();
   tessel::status_t SimplifyAux(MixerParameterEntryList & entries, bool ignoreValues) const;
   tessel::status_t SimplifyAux(const MixerParameterEntryList & group, MixerParameterEntryList & output, tessel::Queue<ControlPointAddressSetRef> & scratchBlocks,
                                tessel::Queue<ControlPointAddressSetRef> & scratchMerged, tessel::Queue<BlockAddressSet> & scratchBlockList,
                                tessel::Hashtable<tessel::uint32, ControlPointAddressSetRef> & scratchTable) const;

   // (keepSetValues) true removes the entries without a value, false those with one.
   tessel::status_t RemoveEntriesAux(bool keepSetValues);
   // Removes the entries whose sets begin with (pattern)'s slots.
   tessel::status_t RemoveMatchingEntries(const IndexedBlockAddressSet & pattern);
   tessel::status_t RemoveDisabledEntries();

   void PrintToStream() const;

   // ---- Batch modification

   // Applies (operation) to the entries matching (patterns) (1-based,
   // user-friendly; patterns starting with WaitTime or FadeTime address those
   // times), splitting partly matching entries. Success only when something changed.
   tessel::status_t BatchModifyEntries(tessel::uint32 operation, bool invertAddressMatch, const tessel::Queue<IndexedBlockAddressSet> & patterns, const tessel::String & valueText,
                                       tessel::uint32 timeCodeFormat, const IBatchModifyMaster * master, const tessel::String * valueFilter, bool invertValueFilter, tessel::int32 comparison);

   tessel::status_t BatchModifyEntriesAux(tessel::uint32 entryIndex, tessel::int16 selector, tessel::uint32 operation, bool invertAddressMatch, const tessel::Queue<IndexedBlockAddressSet> & patterns,
                                          const ControlPointValue & value, const tessel::ConstRef<IControlPointValueNormalizer> & normalizer, bool & changed,
                                          IndexedBlockAddressSet & scratchSet, MixerAddressTable & matching, MixerAddressTable & nonMatching);

   // Applies (operation) to one target; (address) selects the parameter's metadata.
   static void BatchModifyValueTarget(tessel::int16 selector, const ControlPointAddress & address, MixerParameterValueTarget & target, tessel::uint32 operation,
                                      const ControlPointValue & value, const tessel::ConstRef<IControlPointValueNormalizer> & normalizer, bool & changed);

   // The whole-entry form, without matching. (entryIndex) must be valid.
   void BatchModifyEntry(tessel::int16 selector, tessel::uint32 entryIndex, tessel::uint32 operation, const ControlPointValue & value,
                         const tessel::ConstRef<IControlPointValueNormalizer> & normalizer, bool & changed);

   // Appends entries giving (target) to exactly the (user-friendly) addresses.
   tessel::status_t AddBatchModifiedSets(const MixerParameterValueTarget & target, MixerAddressTable & userFriendlyAddresses);

   // ---- Renumbering and index swaps

   // Renumbers the indices of (channelType) in all entries through
   // (oldToNew), completed so that no two channels end up sharing an index.
   // Success only when an entry changed.
   tessel::status_t ChangeAddressIndicesOfType(const ControlPointAddress & channelType, const tessel::Hashtable<tessel::int16, tessel::int16> & oldToNew, const IBatchModifyMaster * master);

   // Exchanges (indexA) and (indexB) in the (numericSlotOrdinal)th numeric
   // slot of the entries whose slots firstSlot.. hold (categoryToken), and
   // in the auto-selects of that category.
   tessel::status_t SwapIndexAssignments(tessel::int32 firstSlot, tessel::int32 slotCount, tessel::int16 categoryToken, tessel::int16 indexA, tessel::int16 indexB, tessel::int32 numericSlotOrdinal);

   // Per category prefix, the smallest block covering the entries' addresses.
   void GetCategoriesSummary(tessel::Hashtable<ControlPointAddress, BlockAddressSet> & summary, tessel::Queue<BlockAddressSet> & scratch) const;

   // ---- Splitting, titles

   // Moves the entries whose value is a Message (of (whatCode) when given)
   // out into one new single-address subcue per address, with a title
   // suffix such as " (1,3)" per new subcue.
   tessel::status_t SeparateMessageValuesAux(tessel::Queue<tessel::Ref<MixerParameterSubcueData> > & newSubcues, tessel::Queue<tessel::String> & titles, const tessel::uint32 * whatCode);

   // True for a subcue of exactly one Message-valued entry on Tapeloft Deck Media.
   bool IsEncodedTapeloftDeckData() const;

   // The title of the one set the entries simplify to (values ignored), else "".
   tessel::String GetSuggestedTitle() const;

   // True when an enabled entry has no value yet.
   bool HasUnsetValueTargets() const;

   // Turns collected blocks into entries of (target).
   void FinalizeSets(tessel::Queue<ControlPointAddressSetRef> & blocks, const MixerParameterValueTarget & target, bool allowNegativeIndices);

   // Joins the table's sets pairwise as long as any two can be joined. The
   // table's keys are 0..n-1 and its sets indexed block address sets.
   void MergeSets(tessel::Hashtable<tessel::uint32, ControlPointAddressSetRef> & table, bool allowNegativeIndices) const;

   // Pads (with index 0) or cuts the set to its kind's token count.
   tessel::status_t EnsureProperIndexCount(IndexedBlockAddressSet & set) const;

   // Walks the packed records one address at a time.
   class TrivialEntryIterator
   {
   public:
      explicit TrivialEntryIterator(const MixerParameterSubcueData & data);

      bool HasData() const {return _buffer.GetObjectPointer() != nullptr;}
      TrivialEntryIterator & operator++();
      TrivialEntryIterator & operator++(int) {return ++(*this);}

      tessel::ConstByteBufferRef _buffer;
      tessel::uint32 _offset;
      tessel::uint32 _blocksLeft;
      tessel::uint32 _singlesLeft;
      tessel::uint32 _numTokens;
      ControlPointAddress _address;
      ControlPointValue _value;
      tessel::uint32 _waitTime;
      tessel::uint32 _fadeTime;
      tessel::uint8 _mode;
      ControlPointAddressSetIterator _blockIterator;

   private:
      bool ReadBytes(void * out, tessel::uint32 numBytes);
      tessel::int32 ReadInt32();
   };

private:
   // Rebuilds from (table), keeping the wildcard entries that the table
   // cannot hold because there was no lookup to expand them.
   tessel::status_t RebuildFromTargets(const MixerTargetTable & table, const IWildcardLookup * lookup);

public:
   MixerParameterEntryList _entries;
   tessel::uint32 _maxTotalTime;
   tessel::uint32 _numFlaggedAddresses;
   tessel::uint32 _numUnflaggedAddresses;
   tessel::ByteBufferRef _trivialEntries;
   bool _trivialEntriesCompressed;
   tessel::int32 _reportStyle;
};
typedef tessel::Ref<MixerParameterSubcueData> MixerParameterSubcueDataRef;

} // end namespace vexa

#endif
