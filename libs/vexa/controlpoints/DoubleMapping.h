#ifndef VEXA_CONTROLPOINTS_DOUBLEMAPPING_H
#define VEXA_CONTROLPOINTS_DOUBLEMAPPING_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/IndexRangeSet.h"

namespace vexa {

// For a pair of linked index positions (for example an output and the buses
// feeding it), the secondary indices that belong to each primary index: a
// table from a set of primary indices to a set of secondary indices, in
// insertion order. Keys may overlap: the queries take the first covering
// entry, the unpacking the last.
//
// Made with plain allocation and shared through Ref/ConstRef; a mapping
// handed out by a lookup is only read. No locking.
class DoubleMapping : public tessel::RefCountable
{
public:
   typedef tessel::Hashtable<IndexRangeSet, IndexRangeSet> EntryTable;

   DoubleMapping() {/* empty */}
   virtual ~DoubleMapping() {/* empty */}

   // Direct access to the entries, for builders and readers.
   const EntryTable & GetEntries() const {return _entries;}
   EntryTable & GetEntries() {return _entries;}

   // Appends the secondary indices of the first entry whose key covers
   // (primary) (sorting the queue, as IndexRangeSet::UnpackValues() does).
   // Appends nothing, successfully, when no entry covers it.
   tessel::status_t GetValuesFor(tessel::int16 primary, tessel::Queue<tessel::int16> & retValues) const;

   // The secondary set of that first covering entry, or null.
   const IndexRangeSet * GetValuesFor(tessel::int16 primary) const;

   // Puts every primary index with a pointer to its entry's secondary set
   // (a const IndexRangeSet *); a later entry wins for an index covered twice.
   // The pointers are valid while this mapping is unchanged.
   tessel::status_t UnpackPrimaryValues(tessel::Hashtable<tessel::int16, void *> & retValues) const;

   // Keeps only the primary indices in (allowed); entries left without one
   // disappear. "Error" leaves the mapping unchanged.
   tessel::status_t Intersect(const IndexRangeSet & allowed);

   // Keeps, for every primary index both mappings map, the secondary indices
   // both give it; entries are regrouped by equal secondary sets, fewer and
   // smaller sets first. "Error" may leave the mapping partly rebuilt.
   tessel::status_t Intersect(const DoubleMapping & other);

   // Merges the redundant ranges of every key and value.
   void MergeRedundantRanges();

   // Sum of the range words of all keys and values, wrapping at 32 bits.
   tessel::uint32 CalculateChecksum() const;

   // "(key)->(value)" per entry, one-based, separated by single blanks.
   tessel::String ToString(bool starIfEmpty) const;

   // Prints "DoubleMapping: [...]" to standard output.
   void PrintToStream() const;

private:
   EntryTable _entries;
};

typedef tessel::Ref<DoubleMapping> DoubleMappingRef;
typedef tessel::ConstRef<DoubleMapping> ConstDoubleMappingRef;

} // namespace vexa

#endif
