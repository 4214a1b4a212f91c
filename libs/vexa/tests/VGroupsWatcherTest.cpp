#include <gtest/gtest.h>

#include "vexa/automation/VGroupsWatcher.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "CachingGatewayFixture.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;


// A fader that hands every value it hears to its watcher, as the widgets do.
class Fader : public SingleAddressSubscriber
{
public:
   explicit Fader(IControlPointValueUpdateGateway * g) : SingleAddressSubscriber(g, nullptr, 0, false) {/* empty */}
   VGroupsWatcher * watcher = nullptr;
   virtual void ControlPointValueUpdated(const ControlPointAddress & a, const ControlPointValue & v) override
   {
      SingleAddressSubscriber::ControlPointValueUpdated(a, v);
      if (watcher) watcher->ControlPointValueUpdated(a, v);
   }
};

class VGroupsWatcherTest : public CachingGatewayTest
{
protected:
   VGroupsWatcherTest() : fader(&gateway)
   {
      gateway.SetSynthesize(false);
      fader.SetBaseAddress(A(CPT_INPUT, CPT_LEVEL, 0));
   }
   ~VGroupsWatcherTest() {fader.watcher = nullptr;}

   // A configuration with VGroups 0 to 7.
   void SendConfig()
   {
      Ref<Config> c(new Config);
      (void) c->GetSingleMappings().Put(A(CPT_VGROUP), IndexRangeSet(IndexRange(0, 7)));
      ControlPointValue v;
      v.SetValueConfig(c);
      Receive(A(CPT_SYSTEM, CPT_CONFIG), v);
   }

   void ShowChannelStrip(VGroupsWatcher & w)
   {
      fader.watcher = &w;
      w.SetHidden(false);
      w.SetBaseAddress(fader.GetBaseAddress());
   }

   Fader fader;
};

const A ASSIGN0(CPT_INPUT, CPT_VGROUP, 0, 0), ASSIGN1(CPT_INPUT, CPT_VGROUP, 0, 1);

TEST_F(VGroupsWatcherTest, EffectiveGainCombinesLevelAndTrim)
{
   VGroupsWatcher w(&gateway, &fader, VGROUPS_ADDRESS_FORM_CHANNEL_STRIP, 3);
   EXPECT_TRUE(w.GetAssignSubscriber(0).GetSubscribedAddress().GetToken(0) == 0);   // hidden: nothing followed
   ShowChannelStrip(w);
   EXPECT_EQ(w.GetAssignSubscriber(0).GetSubscribedAddress(), ASSIGN0);
   EXPECT_EQ(w.GetCurrentVGroupAssign(0), -1);
   EXPECT_TRUE(w.HasAllNecessaryValueData());   // no configuration yet: never holds back

   SendConfig();
   EXPECT_EQ(w.GetVGroupCount(), 8u);
   EXPECT_FALSE(w.HasAllNecessaryValueData());  // slot 0 counts as VGroup 0 until its assignment arrives

   Receive(A(CPT_INPUT, CPT_LEVEL, 0), F(-10.0f));
   Receive(ASSIGN0, I32(3));
   Receive(ASSIGN1, I32(-1));
   EXPECT_EQ(w.GetTrimSubscriber(0).GetSubscribedAddress(), A(CPT_VGROUP, CPT_TRIM, 3));
   EXPECT_FALSE(w.HasAllNecessaryValueData());
   Receive(A(CPT_VGROUP, CPT_LEVEL, 3), F(-5.0f));
   Receive(A(CPT_VGROUP, CPT_TRIM, 3), F(2.0f));
   Receive(A(CPT_VGROUP, CPT_MUTE, 3), B(false));
   EXPECT_TRUE(w.HasAllNecessaryValueData());

   bool assigned = false, muted = true;
   EXPECT_FLOAT_EQ(w.GetEffectiveVGroupGain(&assigned, &muted, 3), -13.0f);
   EXPECT_TRUE(assigned);
   EXPECT_FALSE(muted);
   EXPECT_FLOAT_EQ(w.GetEffectiveVGroupGain(&assigned, &muted, 2), -10.0f);   // slot 0 ignored
   EXPECT_FALSE(assigned);

   // -90 in any term is off; sums of terms above -90 are not limited.
   Receive(A(CPT_VGROUP, CPT_LEVEL, 3), F(-90.0f));
   EXPECT_FLOAT_EQ(w.GetEffectiveVGroupGain(nullptr, nullptr, 3), -90.0f);
   Receive(A(CPT_VGROUP, CPT_LEVEL, 3), F(-30.0f));
   Receive(A(CPT_VGROUP, CPT_TRIM, 3), F(-20.0f));
   Receive(A(CPT_INPUT, CPT_LEVEL, 0), F(-50.0f));
   EXPECT_FLOAT_EQ(w.GetEffectiveVGroupGain(nullptr, nullptr, 3), -100.0f);
   Receive(A(CPT_VGROUP, CPT_TRIM, 3), F(2.0f));

   // Slot 1 on a muted VGroup: muted, gain unchanged by the mute.
   Receive(A(CPT_INPUT, CPT_LEVEL, 0), F(-10.0f));
   Receive(A(CPT_VGROUP, CPT_LEVEL, 3), F(-5.0f));
   Receive(ASSIGN1, I32(4));
   Receive(A(CPT_VGROUP, CPT_LEVEL, 4), F(0.0f));
   Receive(A(CPT_VGROUP, CPT_TRIM, 4), F(0.0f));
   Receive(A(CPT_VGROUP, CPT_MUTE, 4), B(true));
   EXPECT_FLOAT_EQ(w.GetEffectiveVGroupGain(&assigned, &muted, 3), -13.0f);
   EXPECT_TRUE(muted);

   // An assignment equal to the VGroup count is none: its subscribers let go and empty.
   Receive(ASSIGN0, I32(8));
   EXPECT_EQ(w.GetTrimSubscriber(0).GetSubscribedAddress(), A());
   EXPECT_EQ(w.GetLevelSubscriber(0).GetValueRaw().GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_FLOAT_EQ(w.GetEffectiveVGroupGain(&assigned, &muted, 1), -10.0f);
   EXPECT_FALSE(assigned);
   fader.watcher = nullptr;
}

TEST_F(VGroupsWatcherTest, InputAuxDisablesAndMaskOneLeavesSlotOneAlone)
{
   VGroupsWatcher w(&gateway, &fader, VGROUPS_ADDRESS_FORM_CHANNEL_STRIP, 1);
   ShowChannelStrip(w);
   SendConfig();
   EXPECT_EQ(w.GetAssignSubscriber(1).GetSubscribedAddress(), A());
   EXPECT_EQ(w.GetAssignSubscriber(1).GetDisableBits(), 0u);   // never touched

   Receive(A(CPT_INPUT, CPT_LEVEL, 0), F(-20.0f));
   Receive(ASSIGN0, I32(1));
   Receive(A(CPT_VGROUP, CPT_LEVEL, 1), F(-6.0f));
   EXPECT_FLOAT_EQ(w.GetEffectiveVGroupGain(nullptr, nullptr, 3), -26.0f);

   w.SetBaseAddress(A(CPT_INPUT, CPT_AUX, 0, 0));
   EXPECT_FALSE(w.IsEnabled());
   EXPECT_EQ(w.GetTrimSubscriber(0).GetSubscribedAddress(), A());   // suspended
   bool assigned = true, muted = true;
   EXPECT_FLOAT_EQ(w.GetEffectiveVGroupGain(&assigned, &muted, 3), -20.0f);
   EXPECT_TRUE(assigned);   // left as they were
   EXPECT_TRUE(muted);
   EXPECT_TRUE(w.HasAllNecessaryValueData());

   // Enabled again, the slot follows the assignment the server sends anew.
   w.SetBaseAddress(A(CPT_INPUT, CPT_LEVEL, 0));
   EXPECT_TRUE(w.IsEnabled());
   EXPECT_EQ(w.GetAssignSubscriber(0).GetSubscribedAddress(), ASSIGN0);
   Receive(ASSIGN0, I32(1));
   EXPECT_EQ(w.GetTrimSubscriber(0).GetSubscribedAddress(), A(CPT_VGROUP, CPT_TRIM, 1));

   // Hiding suspends every followed subscription.
   w.SetHidden(true);
   EXPECT_EQ(w.GetAssignSubscriber(0).GetSubscribedAddress(), A());
   fader.watcher = nullptr;
}

TEST(VGroupsWatcher, AssignmentAddressesByForm)
{
   Ref<RecordingGateway> down(new RecordingGateway);
   SingleAddressSubscriber owner(down.GetObjectPointer(), nullptr, 0, false);
   struct Case {uint32 form; A base; A slot0; A slot1;};
   const Case cases[] = {
      {VGROUPS_ADDRESS_FORM_ROOM_STRIP,  A(CPT_OUTPUT, CPT_LEVEL, 2), A(CPT_OUTPUT, CPT_CHANNEL, CPT_VGROUP, 0, 0, 0), A(CPT_OUTPUT, CPT_CHANNEL, CPT_VGROUP, 0, 0, 1)},
      {VGROUPS_ADDRESS_FORM_MATRIX_CELL, A(CPT_INPUT, CPT_BUS, 1, 2),   A(CPT_INPUT, CPT_BUS, CPT_VGROUP, 0, 0, 0),     A(CPT_INPUT, CPT_BUS, CPT_VGROUP, 0, 0, 1)},
      {7,                                A(CPT_INPUT, CPT_LEVEL, 2),    A(),                                             A()},
   };
   for (const Case & c : cases)
   {
      VGroupsWatcher w(down.GetObjectPointer(), &owner, c.form, 3);
      w.SetHidden(false);
      w.SetBaseAddress(c.base);
      EXPECT_EQ(w.GetAssignSubscriber(0).GetSubscribedAddress(), c.slot0) << c.form;
      EXPECT_EQ(w.GetAssignSubscriber(1).GetSubscribedAddress(), c.slot1) << c.form;
   }
}

} // namespace
