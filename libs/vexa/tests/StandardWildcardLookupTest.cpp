#include <gtest/gtest.h>

#include "vexa/controlpoints/StandardWildcardLookup.h"
#include "vexa/db/VexaChannelSet.h"
#include "vexa/db/VexaSubcueType.h"
#include "vexa/kalvex/ControlPointTokens.h"

using namespace tessel;
using namespace vexa;

namespace {

typedef ControlPointAddress A;

IndexRangeSet Set(std::initializer_list<IndexRange> ranges)
{
   IndexRangeSet s;
   for (const IndexRange & r : ranges) (void) s.AddRange(r);
   return s;
}

std::string Text(const ConstRef<IndexRangeSet> & s) {return s.GetObjectPointer() ? s->ToString(false, false).Cstr() : "none";}
std::string Text(const IndexRangeSet & s) {return s.ToString(false, false).Cstr();}

const A INPUT_KEY(CPT_INPUT), AUX_KEY(CPT_AUX), INPUT_AUX_KEY(CPT_INPUT, CPT_AUX);

class TestLookup : public StandardWildcardLookup
{
public:
   TestLookup() : config(new Config), op(0) {/* empty */}
   virtual ~TestLookup() {/* empty */}

   virtual Ref<Config> GetStandardLookupConfig() const override {return config;}
   virtual int32 GetStandardLookupOperator() const override {return op;}
   virtual ConstRef<IndexRangeSet> GetStandardLookupAutoSelectRange(const A & key) const override
   {
      const IndexRangeSet * s = selections.Get(key);
      return s ? ConstRef<IndexRangeSet>(s, false) : ConstRef<IndexRangeSet>();
   }
   virtual const VexaSubcueTypeData * GetStandardLookupCurrentSubcueType() const override {return hasType ? &type : nullptr;}
   virtual const VexaChannelSet * GetStandardLookupChannelSet(int32 number) const override {return (number == 7) ? &channelSet : nullptr;}

   void SetManual(const A & key, const IndexRangeSet & ranges)
   {
      SelectorSavedState st;
      st.GetManualRanges() = ranges;
      (void) type.GetSelectorStates().Put(key, st);
      hasType = true;
   }
   void SetChannelSet(const A & key)
   {
      SelectorSavedState st;
      st.SetSelectedID(7);
      (void) type.GetSelectorStates().Put(key, st);
      hasType = true;
   }

   Ref<Config> config;
   int32 op;
   Hashtable<A, IndexRangeSet> selections;
   VexaSubcueTypeData type;
   bool hasType = false;
   VexaChannelSet channelSet;
};

TEST(StandardWildcardLookup, SingleMappingFollowsTheOperator)
{
   TestLookup l;
   (void) l.config->GetSingleMappings().Put(INPUT_KEY, Set({IndexRange(0, 9)}));
   EXPECT_EQ(Text(l.GetSingleMapping(INPUT_KEY)), Text(Set({IndexRange(0, 9)})));   // operator 0, no type

   (void) l.selections.Put(INPUT_KEY, Set({IndexRange(1, 8)}));
   l.op = 1;
   EXPECT_EQ(Text(l.GetSingleMapping(INPUT_KEY)), Text(Set({IndexRange(1, 8)})));

   // Manual ranges {5-12} with the selection {1-8}, then the configuration's {0-9}.
   l.SetManual(INPUT_KEY, Set({IndexRange(5, 12)}));
   struct Case {int32 op; IndexRangeSet expected;};
   for (const Case & c : {Case{2, Set({IndexRange(5, 8)})}, Case{3, Set({IndexRange(1, 9)})}, Case{0, Set({IndexRange(5, 9)})}})
   {
      l.op = c.op;
      EXPECT_EQ(Text(l.GetSingleMapping(INPUT_KEY)), Text(c.expected)) << c.op;
   }

   // Empty manual ranges with operator 3: the selection united with the whole mapping.
   l.SetManual(INPUT_KEY, IndexRangeSet());
   l.op = 3;
   (void) l.selections.Put(INPUT_KEY, Set({IndexRange(12, 14)}));
   ConstRef<IndexRangeSet> allowed;
   EXPECT_EQ(Text(l.GetUserSingleMapping(INPUT_KEY, allowed)), Text(Set({IndexRange(0, 9), IndexRange(12, 14)})));
   (void) l.selections.Remove(INPUT_KEY);
   EXPECT_EQ(Text(l.GetUserSingleMapping(INPUT_KEY, allowed)), Text(Set({IndexRange(0, 9)})));

   // Without a configuration nothing is known.
   l.config.Reset();
   EXPECT_EQ(l.GetSingleMapping(INPUT_KEY).GetObjectPointer(), nullptr);
   EXPECT_EQ(l.GetDoubleMapping(INPUT_AUX_KEY, false).GetObjectPointer(), nullptr);
}

TEST(StandardWildcardLookup, ChannelSetsAndTheAuxInfoKey)
{
   TestLookup l;
   (void) l.config->GetSingleMappings().Put(INPUT_KEY, Set({IndexRange(0, 20)}));
   l.channelSet.GetDefaultRanges() = Set({IndexRange(2, 4)});
   l.channelSet.GetAllowedRanges() = Set({IndexRange(0, 5)});
   l.SetChannelSet(INPUT_KEY);
   l.op = 2;

   EXPECT_EQ(Text(l.GetSingleMapping(INPUT_KEY)), Text(Set({IndexRange(2, 4)})));          // the default ranges
   (void) l.selections.Put(INPUT_KEY, Set({IndexRange(3, 9)}));
   EXPECT_EQ(Text(l.GetSingleMapping(INPUT_KEY)), Text(Set({IndexRange(3, 5)})));          // selection, clipped to allowed

   // Aux Info takes the state stored under Aux.
   l.SetManual(AUX_KEY, Set({IndexRange(1, 2)}));
   l.op = 0;
   ConstRef<IndexRangeSet> allowed;
   EXPECT_EQ(Text(l.GetUserSingleMapping(A(CPT_AUX, CPT_INFO), allowed)), Text(Set({IndexRange(1, 2)})));
}

TEST(StandardWildcardLookup, DoubleMappingNarrowedByChoiceAndAllowedRanges)
{
   TestLookup l;
   Ref<DoubleMapping> dm(new DoubleMapping);
   (void) dm->GetEntries().Put(Set({IndexRange(0, 3)}), Set({IndexRange(0, 7)}));
   (void) dm->GetEntries().Put(Set({IndexRange(8, 9)}), Set({IndexRange(0, 1)}));
   (void) l.config->GetDoubleMappings().Put(INPUT_AUX_KEY, dm);
   (void) l.config->GetSingleMappings().Put(INPUT_KEY, Set({IndexRange(0, 9)}));
   (void) l.config->GetSingleMappings().Put(INPUT_AUX_KEY, Set({IndexRange(0, 7)}));

   // No choice: the configuration's mapping itself.
   EXPECT_EQ(l.GetDoubleMapping(INPUT_AUX_KEY, false).GetObjectPointer(), dm.GetObjectPointer());

   // A chosen primary {1-2} and secondary {5-9}.
   l.SetManual(INPUT_KEY, Set({IndexRange(1, 2)}));
   l.SetManual(INPUT_AUX_KEY, Set({IndexRange(5, 9)}));
   ConstRef<DoubleMapping> m = l.GetDoubleMapping(INPUT_AUX_KEY, false);
   ASSERT_NE(m.GetObjectPointer(), nullptr);
   const IndexRangeSet * sec = m->GetValuesFor(1);
   ASSERT_NE(sec, nullptr);
   EXPECT_EQ(Text(*sec), Text(Set({IndexRange(5, 7)})));
   EXPECT_EQ(m->GetValuesFor(8), nullptr);
   EXPECT_EQ(m->GetValuesFor(0), nullptr);

   // Allowed ranges that exclude every primary index of a pair drop it.
   l.channelSet.GetAllowedRanges() = Set({IndexRange(8, 9)});
   l.SetChannelSet(INPUT_KEY);
   l.SetManual(INPUT_AUX_KEY, Set({IndexRange(0, 9)}));
   m = l.GetDoubleMapping(INPUT_AUX_KEY, false);
   ASSERT_NE(m.GetObjectPointer(), nullptr);
   EXPECT_EQ(m->GetValuesFor(1), nullptr);
   ASSERT_NE(m->GetValuesFor(8), nullptr);
   EXPECT_EQ(Text(*m->GetValuesFor(8)), Text(Set({IndexRange(0, 1)})));

   // A choice that exists but is empty matches nothing.
   l.SetManual(INPUT_KEY, Set({IndexRange(1, 2)}));
   (void) l.selections.Put(INPUT_AUX_KEY, IndexRangeSet());
   l.op = 1;
   EXPECT_EQ(l.GetDoubleMapping(INPUT_AUX_KEY, false).GetObjectPointer(), nullptr);
}

} // namespace
