#ifndef VEXA_AUTOMATION_CONTROLPOINTQUERYFILTER_H
#define VEXA_AUTOMATION_CONTROLPOINTQUERYFILTER_H

// Selects the cue-list entries, cues, subcue headers and subcue entries whose
// mixer-parameter subcue data touches control points described by one or
// more address patterns. The table windows build it from the text the user
// types in their select dialog ("Input 1-8 Gain;Aux *") and the match
// operator picked there.

#include "tessel/util/Queue.h"
#include "vexa/automation/AutomationQueryFilters.h"
#include "vexa/automation/RecursiveSubcueMatchingQueryFilter.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"

namespace vexa {

// How a pattern of u levels is laid against an entry of v levels.
enum : tessel::int32
{
   CPQ_OP_CONTAINS = 0,    // u <= v; anchored at the first entry level the pattern's first level meets
   CPQ_OP_EQUAL_TO,        // u == v, level by level
   CPQ_OP_STARTS_WITH,     // u <= v, against the first u entry levels
   CPQ_OP_ENDS_WITH        // u <= v, against the last u entry levels
};

class ControlPointQueryFilter : public RecursiveSubcueMatchingQueryFilter
{
public:
   explicit ControlPointQueryFilter(tessel::uint32 op = CPQ_OP_CONTAINS) : _operator(static_cast<tessel::int32>(op)) {/* empty */}

   // What-code 'vsg5'; "cpq_op" (int32, left out for operator 0) and one
   // "cpq_s" item per pattern: the flattened pattern, typed with the
   // pattern's own type code.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;

   // Fails only for a foreign what-code. A "cpq_s" item that cannot be read
   // ends the list of patterns.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual tessel::uint32 TypeCode() const override {return VEXA_QUERY_FILTER_TYPE_CONTROL_POINTS;}

   // The position of the highest pattern that matches the last matching
   // entry of mixer-parameter subcue data; -1 for no match and for every
   // other kind of subcue data or data that cannot be read.
   virtual int GetSubcueMatchIndex(const tessel::MessageRef & subcueData) const override;

   tessel::int32 GetOperator() const {return _operator;}
   const tessel::Queue<IndexedBlockAddressSet> & GetPatterns() const {return _patterns;}
   tessel::Queue<IndexedBlockAddressSet> & GetPatterns() {return _patterns;}

   // Whether (pattern) matches the user-friendly levels (entry) under (op).
   static bool PatternMatches(tessel::int32 op, const tessel::Queue<IndexRangeSet> & pattern, const tessel::Queue<IndexRangeSet> & entry);

private:
   tessel::int32 _operator;
   tessel::Queue<IndexedBlockAddressSet> _patterns;
};
typedef tessel::Ref<ControlPointQueryFilter> ControlPointQueryFilterRef;

// A filter over the ';'-separated patterns of (patternText) (user-facing,
// one-based text). Pieces that do not parse are left out; an empty piece
// gives a pattern without levels. Null when it cannot be allocated.
ControlPointQueryFilterRef CreateControlPointQueryFilter(const tessel::String & patternText, tessel::uint32 op);

} // namespace vexa

#endif
