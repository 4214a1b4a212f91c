#ifndef VEXA_AUTOMATION_SUBCUEREFERENCESQUERYFILTER_H
#define VEXA_AUTOMATION_SUBCUEREFERENCESQUERYFILTER_H

// Finds the subcues that refer to one project record (a cue, a subcue, a cue
// list, ...), named by its command reference name and ID. The references menu
// sends it with a subtree request for "default/subcues/*"; the project
// database daemon rebuilds it by type code and runs the same code over its
// nodes, and calls GetSubcueDataMatchIndex() itself when it swaps two IDs.
// Each reported result carries "srqf_subidx": the index of the referring
// entry inside the subcue.

#include "vexa/automation/AutomationQueryFilters.h"
#include "vexa/automation/RecursiveSubcueMatchingQueryFilter.h"

namespace vexa {

// The result field naming the referring entry.
#define SUBCUE_REFERENCES_RESULT_KEY_INDEX "srqf_subidx"

class SubcueReferencesQueryFilter : public RecursiveSubcueMatchingQueryFilter
{
public:
   SubcueReferencesQueryFilter() : _referenceID(-1) {/* empty */}
   SubcueReferencesQueryFilter(const tessel::String & referenceTypeName, tessel::int32 referenceID) : _referenceTypeName(referenceTypeName), _referenceID(referenceID) {/* empty */}

   // What-code 'vsg6'; "srq_id" (int32) unless the ID is 0 and "srq_type"
   // (string) unless the name is empty.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;

   // Fails only for a foreign what-code (and then changes nothing); absent
   // fields read as ID 0 and an empty name.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual tessel::uint32 TypeCode() const override {return VEXA_QUERY_FILTER_TYPE_SUBCUE_REFERENCES;}

   // The index of the referring entry of (subcueData), or -1.
   virtual int GetSubcueMatchIndex(const tessel::MessageRef & subcueData) const override;

   // Stamps a copy of (msg) with "srqf_subidx" = (matchIndex) when it is not
   // negative; the stored message is never touched.
   virtual void ModifyResult(int matchIndex, tessel::ConstRef<tessel::Message> & msg) const override;

   // The index of the highest entry of (subcueData) that refers to record
   // (id), or to (alternativeID) when that is not negative, of kind
   // (referenceTypeName); -1 when none does or the data cannot be read.
   // Playback-deck data answers with its command track (8000 for the
   // on-complete command).
   static tessel::int32 GetSubcueDataMatchIndex(const tessel::String & referenceTypeName, tessel::int32 id, const tessel::MessageRef & subcueData, tessel::int32 alternativeID);

   const tessel::String & GetReferenceTypeName() const {return _referenceTypeName;}
   tessel::int32 GetReferenceID() const {return _referenceID;}

private:
   tessel::String _referenceTypeName;
   tessel::int32 _referenceID;
};
typedef tessel::Ref<SubcueReferencesQueryFilter> SubcueReferencesQueryFilterRef;

} // namespace vexa

#endif
