#ifndef VEXA_AUTOMATION_RECURSIVESUBCUEMATCHINGQUERYFILTER_H
#define VEXA_AUTOMATION_RECURSIVESUBCUEMATCHINGQUERYFILTER_H

// The base of the query filters that select project-database records by
// what their subcues contain. Whatever record the node database offers (a
// cue-list entry, a cue, a subcue header or a subcue entry), the filter
// follows its references down to the subcue data beneath it and asks the
// subclass to judge that data; judgements are kept per subcue for as long
// as the subcue's data stays the same.

#include "tessel/reflector/DataNode.h"
#include "tessel/regex/QueryFilter.h"
#include "tessel/util/Hashtable.h"

namespace vexa {

class RecursiveSubcueMatchingQueryFilter : public tessel::QueryFilter
{
public:
   RecursiveSubcueMatchingQueryFilter() {/* empty */}

   // On a match (msg) may be replaced by the message to report instead: for
   // a cue-list entry or a cue, the one of the first matching subcue entry.
   virtual bool Matches(tessel::ConstRef<tessel::Message> & msg, const tessel::DataNode * optNode) const override;

   // The match index of one subcue's data; below 0: no match.
   virtual int GetSubcueMatchIndex(const tessel::MessageRef & subcueData) const = 0;

   // Called after every subcue-level judgement with the message to be
   // reported; does nothing by default.
   virtual void ModifyResult(int matchIndex, tessel::ConstRef<tessel::Message> & msg) const {(void) matchIndex; (void) msg;}

   // The child (name) of the "default" node at or above (node); null when none.
   const tessel::DataNode * GetCategoryNode(const tessel::DataNode & node, const char * name) const;

   // Judges (subcueData) of subcue (subcueID) and remembers the result with the data judged.
   int GetSubcueMatchIndexAux(tessel::int32 subcueID, const tessel::MessageRef & subcueData) const;

private:
   struct CachedJudgement
   {
      CachedJudgement() : _index(-1) {/* empty */}
      CachedJudgement(int index, const tessel::MessageRef & data) : _index(index), _data(data) {/* empty */}

      int _index;
      tessel::MessageRef _data;   // held, so that a changed node never looks like the judged one
   };

   // The match index of the subcue whose data node is (scd).
   int JudgeSubcue(tessel::int32 subcueID, const tessel::DataNode & scd) const;

   mutable tessel::Hashtable<tessel::int32, CachedJudgement> _cache;
};

} // namespace vexa

#endif
