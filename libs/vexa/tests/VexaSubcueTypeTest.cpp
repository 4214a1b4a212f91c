#include <gtest/gtest.h>

#include <cmath>

#include "vexa/db/VexaSubcueType.h"

using namespace tessel;
using namespace vexa;

namespace {

const ControlPointAddress SELECTOR_A(-32760, 2);
const ControlPointAddress SELECTOR_B(-32761);

TEST(VexaSubcueTypeData, NewRecordArchivesAnEmptySelectorMessage)
{
   VexaSubcueTypeData d;
   MessageRef msg = GetDBObjectArchive(d);
   EXPECT_EQ(msg->GetNumValuesInName("cps_ps"), 0u);
   MessageRef cs;
   ASSERT_TRUE(msg->FindMessage("cps_cs", 0, cs).IsOK());
   EXPECT_EQ(cs->GetNumNames(), 0u);

   VexaSubcueTypeData back;
   (void) back.GetParameterSets().AddTail(1);
   (void) back.GetSelectorStates().Put(SELECTOR_A, SelectorSavedState());
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   EXPECT_EQ(back.GetParameterSets().GetNumItems(), 0u);
   EXPECT_EQ(back.GetSelectorStates().GetNumItems(), 0u);
}

TEST(SelectorSavedState, DefaultArchive)
{
   SelectorSavedState s;
   Message m;
   ASSERT_TRUE(s.SaveToArchive(m).IsOK());
   int32 id = 0;
   ASSERT_TRUE(m.FindInt32("sss_id", 0, id).IsOK());
   EXPECT_EQ(id, -1);
   bool empty = false;
   ASSERT_TRUE(m.FindBool("sss_man", 0, empty).IsOK());   // the empty form of a range set
   EXPECT_TRUE(empty);
   EXPECT_EQ(m.GetNumValuesInName("sss_iuh"), 0u);
   EXPECT_EQ(m.GetNumNames(), 2u);
}

TEST(VexaSubcueTypeData, InUseFlagIsNotComparedButIsChecksummed)
{
   VexaSubcueTypeData a, b;
   SelectorSavedState s;
   s.SetSelectedID(3);
   (void) a.GetSelectorStates().Put(SELECTOR_A, s);
   (void) a.GetSelectorStates().Put(SELECTOR_B, s);
   s.SetInUse(true);
   (void) b.GetSelectorStates().Put(SELECTOR_B, s);   // other order too
   (void) b.GetSelectorStates().Put(SELECTOR_A, s);
   EXPECT_TRUE(a.IsEqualTo(b));
   EXPECT_EQ(b.CalculateChecksum() - a.CalculateChecksum(), 2u);

   s.SetSelectedID(4);
   (void) b.GetSelectorStates().Put(SELECTOR_A, s);
   EXPECT_FALSE(a.IsEqualTo(b));
}

TEST(VexaSubcueTypeData, ParameterSetOrderMattersForEqualityOnly)
{
   VexaSubcueTypeData a, b;
   (void) a.GetParameterSets().AddTail(3);
   (void) a.GetParameterSets().AddTail(5);
   (void) b.GetParameterSets().AddTail(5);
   (void) b.GetParameterSets().AddTail(3);
   EXPECT_FALSE(a.IsEqualTo(b));
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());
}

// Damaged selector entries are skipped one by one; the good ones stay.
TEST(VexaSubcueTypeData, BadSelectorEntriesAreSkipped)
{
   VexaSubcueTypeData d;
   SelectorSavedState s;
   s.SetSelectedID(9);
   (void) d.GetSelectorStates().Put(SELECTOR_A, s);
   MessageRef msg = GetDBObjectArchive(d);
   MessageRef cs;
   ASSERT_TRUE(msg->FindMessage("cps_cs", 0, cs).IsOK());
   ASSERT_TRUE(cs->AddMessage("not an address at all ((", GetMessageFromPool()).IsOK());
   ASSERT_TRUE(cs->AddInt32(SELECTOR_B.ToString(false, ControlPointAddress::GetNullTranslator()), 5).IsOK());

   VexaSubcueTypeData back;
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   ASSERT_EQ(back.GetSelectorStates().GetNumItems(), 1u);
   EXPECT_EQ(back.GetSelectorStates().Get(SELECTOR_A)->GetSelectedID(), 9);
}

TEST(VexaSubcueTypeHeader, NegativeZeroAndNaNDisplayOrders)
{
   VexaSubcueTypeHeader zero, negZero, nan;
   negZero.SetDisplayOrder(-0.0f);
   MessageRef msg = GetDBObjectArchive(negZero);
   EXPECT_EQ(msg->GetNumValuesInName("sth_dow"), 0u);
   EXPECT_EQ(negZero.CalculateChecksum(), zero.CalculateChecksum());
   VexaSubcueTypeHeader back;
   back.SetDisplayOrder(4.0f);
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   EXPECT_EQ(back.GetDisplayOrder(), 0.0f);

   nan.SetDisplayOrder(NAN);
   EXPECT_EQ(GetDBObjectArchive(nan)->GetNumValuesInName("sth_dow"), 1u);
   EXPECT_FALSE(nan.IsEqualTo(nan));
}

TEST(VexaSubcueTypeHeader, TextForms)
{
   VexaSubcueTypeHeader h;
   h.SetDisplayOrder(2.0f);
   EXPECT_EQ(h.ToString(), "VexaSubcueTypeHeader: name=[] category=[] weight=[2]");
   EXPECT_EQ(h.ToReportString(), "(Unnamed)\nCategory:\t\nDisplay Order:\t2\n");
   h.SetCategory("a]");
   h.SetDisplayOrder(0.5f);
   EXPECT_EQ(h.ToString(), "VexaSubcueTypeHeader: name=[] category=[[a]] weight=[0.5]");
}

TEST(IsCapturableSubcueType, OnlyMixerAndDeckSubcues)
{
   const struct {uint32 type; bool capturable;} table[] = {{0, true}, {1, false}, {2, false}, {3, true}, {4, false}};
   for (const auto & t : table) EXPECT_EQ(IsCapturableSubcueType(t.type), t.capturable) << t.type;
}

} // namespace
