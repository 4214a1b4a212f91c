// Following cue-list entries, cues, subcue headers and subcue entries down
// to their subcue data, the per-subcue cache and its invalidation, and the
// application filter factory.

#include <gtest/gtest.h>

#include "tessel/reflector/StorageReflectSession.h"
#include "vexa/automation/AutomationQueryFilters.h"
#include "vexa/automation/RecursiveSubcueMatchingQueryFilter.h"
#include "vexa/db/DBObjectTypeCodes.h"

using namespace tessel;
using namespace vexa;

namespace {

// Judges subcue data by its int32 "m" (the match index, -1 when absent) and
// counts judgements and result adjustments.
class TestFilter : public RecursiveSubcueMatchingQueryFilter
{
public:
   virtual uint32 TypeCode() const override {return 0x74657374;}
   virtual int GetSubcueMatchIndex(const MessageRef & data) const override
   {
      judged++;
      int32 m = -1;
      if (data.GetObjectPointer()) (void) data->FindInt32("m", 0, m);
      return m;
   }
   virtual void ModifyResult(int, ConstRef<Message> &) const override {modified++;}

   mutable int judged = 0;
   mutable int modified = 0;
};

MessageRef Rec(uint32 what, const char * field = nullptr, int32 v = 0)
{
   MessageRef m = GetMessageFromPool(what);
   if (field) (void) m->AddInt32(field, v);
   return m;
}

DataNodeRef Node(const DataNodeRef & parent, const char * name, const MessageRef & data)
{
   DataNodeRef n = StorageReflectSession::GetNewDataNode(name, data);
   if (parent.GetObjectPointer()) {EXPECT_TRUE(parent->PutChild(n).IsOK());}
   return n;
}

// default/cues/{1: entries a (subcue 10), b (subcue 11)}, default/cues/2 (empty),
// default/subcues/{10: scd m=-1, 11: scd m=4}, default/cuelists/1/e (cue 1), .../f (cue 7)
struct Tree
{
   Tree()
   {
      root = Node(DataNodeRef(), "", MessageRef());
      def = Node(root, "default", MessageRef());
      DataNodeRef cues = Node(def, "cues", MessageRef()), subcues = Node(def, "subcues", MessageRef()), lists = Node(def, "cuelists", MessageRef());
      cue1 = Node(cues, "1", Rec(VEXA_DBOBJECT_TYPE_CUE));
      entryA = Node(cue1, "a", Rec(VEXA_DBOBJECT_TYPE_SUBCUE_ENTRY, "se_scid", 10));
      entryB = Node(cue1, "b", Rec(VEXA_DBOBJECT_TYPE_SUBCUE_ENTRY, "se_scid", 11));
      cue2 = Node(cues, "2", Rec(VEXA_DBOBJECT_TYPE_CUE));
      DataNodeRef s10 = Node(subcues, "10", Rec(VEXA_DBOBJECT_TYPE_SUBCUE_HEADER));
      scd10 = Node(s10, "scd", Rec(0, "m", -1));
      s11 = Node(subcues, "11", Rec(VEXA_DBOBJECT_TYPE_SUBCUE_HEADER));
      scd11 = Node(s11, "scd", Rec(0, "m", 4));
      DataNodeRef list = Node(lists, "1", Rec(VEXA_DBOBJECT_TYPE_CUE_LIST));
      listEntry = Node(list, "e", Rec(VEXA_DBOBJECT_TYPE_CUE_ENTRY, "ce_cueid", 1));
      badEntry = Node(list, "f", Rec(VEXA_DBOBJECT_TYPE_CUE_ENTRY, "ce_cueid", 7));
      negEntry = Node(list, "g", Rec(VEXA_DBOBJECT_TYPE_CUE_ENTRY, "ce_cueid", -1));
   }

   DataNodeRef root, def, cue1, cue2, entryA, entryB, s11, scd10, scd11, listEntry, badEntry, negEntry;
};

bool Match(const TestFilter & f, const DataNodeRef & n, ConstRef<Message> * optOut = nullptr)
{
   ConstRef<Message> m = n->GetData();
   const bool r = f.Matches(m, n.GetObjectPointer());
   if (optOut) *optOut = m;
   return r;
}

}  // namespace

TEST(RecursiveSubcueMatchingTest, FollowsReferencesDownToSubcueData)
{
   Tree t;
   TestFilter f;
   ConstRef<Message> reported;

   EXPECT_FALSE(Match(f, t.entryA));
   EXPECT_TRUE(Match(f, t.entryB));
   EXPECT_TRUE(Match(f, t.s11));
   EXPECT_FALSE(Match(f, t.cue2));                       // no children
   EXPECT_FALSE(Match(f, t.badEntry));                   // no such cue
   EXPECT_FALSE(Match(f, t.negEntry));
   EXPECT_TRUE(Match(f, t.listEntry, &reported));        // via cue 1, via entry b
   EXPECT_EQ(reported.GetObjectPointer(), t.entryB->GetData().GetObjectPointer());

   ConstRef<Message> m = t.entryB->GetData();
   EXPECT_FALSE(f.Matches(m, nullptr));
}

TEST(RecursiveSubcueMatchingTest, CachesPerSubcueUntilItsDataChanges)
{
   Tree t;
   TestFilter f;
   EXPECT_TRUE(Match(f, t.entryB));
   EXPECT_TRUE(Match(f, t.s11));                         // header and entry of the same subcue
   EXPECT_EQ(f.judged, 1);
   EXPECT_EQ(f.modified, 2);

   // The subcue's data changes: the next look judges it again.
   t.scd11->SetData(Rec(0, "m", -1), nullptr);
   EXPECT_FALSE(Match(f, t.entryB));
   EXPECT_EQ(f.judged, 2);
   EXPECT_FALSE(Match(f, t.listEntry));

   // A tree without a "default" ancestor never leads anywhere.
   DataNodeRef lone = Node(DataNodeRef(), "x", Rec(VEXA_DBOBJECT_TYPE_SUBCUE_ENTRY, "se_scid", 11));
   EXPECT_FALSE(Match(f, lone));
}

TEST(AutomationQueryFiltersTest, FactoryAndClientTypeFilter)
{
   AutomationQueryFilterFactory factory;
   QueryFilterRef text = factory.CreateQueryFilter(VEXA_QUERY_FILTER_TYPE_TEXT_REPORT);
   ASSERT_TRUE(text.GetObjectPointer() != nullptr);
   Message archive;
   ASSERT_TRUE(text->SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.what, static_cast<uint32>(VEXA_QUERY_FILTER_TYPE_TEXT_REPORT));
   QueryFilterRef back = factory.CreateQueryFilter(archive);
   ASSERT_TRUE(back.GetObjectPointer() != nullptr);
   EXPECT_EQ(back->TypeCode(), static_cast<uint32>(VEXA_QUERY_FILTER_TYPE_TEXT_REPORT));
   ConstRef<Message> rec = GetMessageFromPool(1);
   EXPECT_FALSE(back->Matches(rec, nullptr));
   EXPECT_TRUE(factory.CreateQueryFilter(QUERY_FILTER_TYPE_MINMATCH).GetObjectPointer() != nullptr);   // the library's own codes pass on

   struct Case {const char * cltype; bool match;};
   for (const Case & c : {Case{"Stagora", true}, Case{"stagora", false}, Case{"Stagora2", false}})
   {
      MessageRef ad = GetMessageFromPool(2);
      (void) ad->AddString("cltype", c.cltype);
      ConstRef<Message> adc = ad;
      EXPECT_EQ(GetStagoraClientTypeQueryFilter()->Matches(adc, nullptr), c.match) << c.cltype;
   }
}
