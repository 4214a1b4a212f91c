#include <gtest/gtest.h>

#include "vexa/controlpoints/BasicControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/PageControllers.h"
#include "vexa/controlpoints/SASRelativeMover.h"
#include "vexa/controlpoints/SingleAddressSubscriber.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "GatewayTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;
typedef std::vector<ControlPointAddress> Addrs;

A Level(int16 i) {return A(CPT_INPUT, CPT_LEVEL, i);}
A Pan(int16 i) {return A(CPT_INPUT, CPT_PAN, i);}
ControlPointValue Float(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}

class Modifiers : public IControlChangeModifiersProvider
{
public:
   uint32 bits = 0;
   virtual uint32 GetCurrentSASModifierBits() const override {return bits;}
   virtual status_t ExpandAddressList(const SingleAddressSubscriber &, Queue<ControlPointAddress> &) const override {return B_ERROR;}
};

// Denies setting one address.
class Policy : public IAccessPolicyProvider
{
public:
   A denied = A(1);
   virtual bool IsAccessAllowed(int, const ControlPointAddress * a) const override {return (a == nullptr)||(*a != denied);}
};

// A control that counts its redraws and can move relatively.
class Control : public SingleAddressSubscriber
{
public:
   Control(IControlPointValueUpdateGateway * g, IPageController * pc = nullptr) : SingleAddressSubscriber(g, pc, 0, false) {/* empty */}
   int redraws = 0, transparencyChanges = 0;
   bool relative = false;
   virtual void UpdateUserInterface() override {redraws++;}
   virtual void DesiredTransparencyStateChanged() override {transparencyChanges++;}
   virtual bool SupportsRelativeMoves() const override {return relative;}
};

class SingleAddressSubscriberTest : public testing::Test
{
protected:
   SingleAddressSubscriberTest() : down(new RecordingGateway), gateway(&policy, ControlPointValueUpdateGatewayRef(down.GetObjectPointer()), nullptr)
   {
      // Levels and pans here stand for any server-held point: with synthesis
      // on they would go to their fade companions instead.
      gateway.SetSynthesize(false);
      down->connected = true;
      gateway.GatewayConnected();
      down->calls.clear();
      SingleAddressSubscriber::SetControlChangeModifiersProvider(&modifiers);
      for (uint32 i = 0; i < 5; i++) (void) index.AddTail(i);
      (void) strip.SetIndex(&index, 0);
   }

   ~SingleAddressSubscriberTest() {SingleAddressSubscriber::SetControlChangeModifiersProvider(nullptr);}

   // Values the server reports.
   void Server(const A & a, const ControlPointValue & v) {gateway.ControlPointsUpdated(ListAddressSet(a), ListValueSet(v));}

   std::vector<GatewayCall> Sets() const {return down->CallsOf("set");}

   Policy policy;
   Modifiers modifiers;
   Ref<RecordingGateway> down;
   BasicControlPointValueUpdateGateway gateway;
   Queue<uint32> index;
   IndexedPageController strip;
};

TEST_F(SingleAddressSubscriberTest, PagedAddressFollowsPagesAndDisableBits)
{
   Control c(&gateway);
   c.SetDisableBit(3);
   c.SetBaseAddress(Level(0));
   EXPECT_TRUE(down->CallsOf("add").empty());
   EXPECT_FALSE(c.IsAcceptingUserInput());

   c.SetPageDelta(0, A(0, 0, 1));
   c.SetPages(PageIndexOffsets(5, 0, 0));
   c.ClearDisableBit(3);
   EXPECT_EQ(c.GetSubscribedAddress(), Level(5));
   ASSERT_EQ(down->CallsOf("add").size(), 1u);
   EXPECT_EQ(down->CallsOf("add")[0].addresses, Addrs({Level(5)}));
   EXPECT_TRUE(c.IsAcceptingUserInput());

   Server(Level(5), Int(9));
   EXPECT_EQ(c.GetValueRaw(), Int(9));

   // The same set-up again touches nothing.
   down->calls.clear();
   c.SetBaseAddress(Level(0));
   c.SetPageDelta(0, A(0, 0, 1));
   c.SetPages(PageIndexOffsets(5, 0, 0));
   EXPECT_TRUE(down->calls.empty());

   // No page: unsubscribed, unset and transparent; the page back subscribes again.
   const int redraws = c.redraws;
   c.SetPages(PageIndexOffsets(5, 0, 1));
   EXPECT_TRUE(c.IsTransparent());
   EXPECT_EQ(c.GetValueRaw().GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_GT(c.redraws, redraws);
   EXPECT_EQ(c.GetSubscribedAddress(), A());
   down->calls.clear();
   c.SetPages(PageIndexOffsets(5, 0, 0));
   EXPECT_FALSE(c.IsTransparent());
   EXPECT_EQ(down->CallsOf("add").size(), 1u);
   EXPECT_EQ(c.GetValueRaw().GetValueType(), VALUE_TYPE_UNSET);   // until the server's value arrives
   EXPECT_EQ(c.transparencyChanges, 2);
}

TEST_F(SingleAddressSubscriberTest, ServerValuesRefreshOnlyTheirOwnControl)
{
   Control c(&gateway);
   c.SetBaseAddress(Level(1));
   Server(Level(1), Int(3));
   const int redraws = c.redraws;

   c.ControlPointValueUpdated(Level(2), Int(4));   // another address
   ControlPointValue same = Int(3);
   c.ControlPointValueUpdated(Level(1), same);     // equal, context included
   EXPECT_EQ(c.redraws, redraws);
   same.SetTimeStamp(5);
   c.ControlPointValueUpdated(Level(1), same);     // another context: taken
   EXPECT_EQ(c.redraws, redraws + 1);
   c.ControlPointValueUpdated(Level(1), ControlPointValue());
   EXPECT_EQ(c.redraws, redraws + 2);
}

TEST_F(SingleAddressSubscriberTest, SetValueSendsChangesAndResendsOnlyWithModifiers)
{
   Control c(&gateway);
   c.SetBaseAddress(Level(1));
   Server(Level(1), Int(3));

   c.SetValue(Int(3), 0);            // unchanged: nothing
   EXPECT_TRUE(Sets().empty());
   c.SetValue(Int(4), 0);
   ASSERT_EQ(Sets().size(), 1u);
   EXPECT_EQ(Sets()[0].addresses, Addrs({Level(1)}));
   EXPECT_EQ(Sets()[0].values, std::vector<ControlPointValue>({Int(4)}));

   modifiers.bits = SAS_MODIFIER_MIDDLE;
   c.SetValue(Int(4), 0);            // held modifier: sent again
   EXPECT_EQ(Sets().size(), 2u);
   c.SetValue(Int(4), SAS_FLAG_QUIET);
   EXPECT_EQ(Sets().size(), 2u);
   modifiers.bits = 0;

   c.SetValue(Int(5), SAS_FLAG_STORE_ONLY);
   c.SetValue(Int(6), SAS_FLAG_QUIET | SAS_FLAG_STORE_ONLY);
   EXPECT_EQ(Sets().size(), 2u);
   EXPECT_EQ(c.GetValue(), Int(6));
}

TEST_F(SingleAddressSubscriberTest, FailedSubscriptionAndMissingGateway)
{
   down->connected = false;
   gateway.GatewayDisconnected();
   RecordingGateway refusing;
   refusing.result = B_ERROR;   // every request fails
   Control c(&refusing);
   c.SetValueRaw(Int(1), SAS_FLAG_STORE_ONLY);
   c.SetBaseAddress(Level(1));
   EXPECT_EQ(c.GetSubscribedAddress(), A());
   EXPECT_EQ(c.GetValueRaw().GetValueType(), VALUE_TYPE_UNSET);

   Control loose(nullptr);
   EXPECT_TRUE(loose.ShouldAcceptUserInput());
   loose.SetBaseAddress(Level(1));
   loose.SetValue(Int(2), 0);   // ends at the do-nothing gateway
   EXPECT_EQ(loose.GetDataTypeKeyString(), "s0");
}

TEST_F(SingleAddressSubscriberTest, ShiftReachesTheStereoPartnerWithMirroredPan)
{
   Control c(&gateway, &strip);
   c.SetBaseAddress(Pan(0));
   c.SetPageDelta(0, A(0, 0, 1));
   c.SetPages(PageIndexOffsets(2, 0, 0));
   ASSERT_EQ(c.GetSubscribedAddress(), Pan(2));

   modifiers.bits = SAS_MODIFIER_SHIFT;
   c.SetValue(Float(0.25f), 0);
   ASSERT_EQ(Sets().size(), 1u);
   EXPECT_EQ(Sets()[0].addresses, Addrs({Pan(2), Pan(3)}));
   EXPECT_EQ(Sets()[0].values, std::vector<ControlPointValue>({Float(0.25f), Float(-0.25f)}));

   modifiers.bits = SAS_MODIFIER_SHIFT | SAS_MODIFIER_CONTROL;
   c.SetValue(Float(0.5f), 0);
   ASSERT_EQ(Sets().size(), 2u);
   EXPECT_EQ(Sets()[1].addresses, Addrs({Pan(0), Pan(1), Pan(2), Pan(3), Pan(4)}));
   EXPECT_EQ(Sets()[1].values, std::vector<ControlPointValue>({Float(0.5f), Float(-0.5f), Float(0.5f), Float(-0.5f), Float(0.5f)}));

   // A controller that does not page by index gives modifier keys no effect.
   SimplePageController simple;
   Control other(&gateway, &simple);
   other.SetBaseAddress(Pan(1));
   other.SetPageDelta(0, A(0, 0, 1));
   other.SetValue(Float(0.1f), 0);
   EXPECT_EQ(Sets().back().addresses, Addrs({Pan(1)}));
}

TEST_F(SingleAddressSubscriberTest, ArchiveRoundTripsAndCopiesAddressFormsOnTheServer)
{
   Control c(&gateway);
   c.SetBaseAddress(Level(1));
   Server(Level(1), Int(7));

   Message archive;
   ASSERT_TRUE(c.SaveValueToArchive(archive, 0).IsOK());
   EXPECT_EQ(archive.what, SAS_ARCHIVE_WHAT);
   EXPECT_EQ(archive.GetNumValuesInName("subval"), 1u);

   Control target(&gateway);
   target.SetBaseAddress(Level(2));
   ASSERT_TRUE(target.SetValueFromArchive(archive, 0).IsOK());
   EXPECT_EQ(target.GetValueRaw(), Int(7));
   EXPECT_EQ(Sets().back().addresses, Addrs({Level(2)}));

   // Disable bit 0 keeps a control out of archives both ways.
   Control hidden(&gateway);
   hidden.SetDisableBits(1);
   Message untouched;
   EXPECT_TRUE(hidden.SaveValueToArchive(untouched, 0).IsOK());
   EXPECT_EQ(untouched.what, 0u);
   EXPECT_TRUE(hidden.SetValueFromArchive(archive, 0).IsOK());

   // An address form (a disabled control's paged address) copies on the server.
   Control paged(&gateway);
   paged.SetDisableBits(2);
   paged.SetBaseAddress(Level(3));
   Message form;
   ASSERT_TRUE(paged.SaveValueToArchive(form, 0).IsOK());
   ASSERT_TRUE(target.SetValueFromArchive(form, 0).IsOK());
   ASSERT_EQ(down->CallsOf("copy").size(), 1u);
   EXPECT_EQ(down->CallsOf("copy")[0].addresses, Addrs({Level(3)}));
   EXPECT_EQ(down->CallsOf("copy")[0].destination, Addrs({Level(2)}));

   Control same(&gateway);
   same.SetBaseAddress(Level(3));
   ASSERT_TRUE(same.SetValueFromArchive(form, 0).IsOK());
   EXPECT_EQ(down->CallsOf("copy").size(), 1u);

   EXPECT_EQ(c.SetValueFromArchive(Message(0x1234), 0), B_ERROR);
}

// Pasting or dropping an address form used to copy on the server without
// asking whether the user may set the controls involved.
TEST_F(SingleAddressSubscriberTest, PasteChecksAccessOnSourceAndDestination)
{
   Control paged(&gateway);
   paged.SetDisableBits(2);
   paged.SetBaseAddress(Level(3));
   Message form;
   ASSERT_TRUE(paged.SaveValueToArchive(form, 0).IsOK());

   Control target(&gateway);
   target.SetBaseAddress(Level(2));
   policy.denied = Level(3);   // the source
   EXPECT_EQ(target.SetValueFromArchive(form, 0), B_ACCESS_DENIED);
   policy.denied = Level(2);   // the destination
   EXPECT_EQ(target.SetValueFromArchive(form, 0), B_ACCESS_DENIED);
   EXPECT_TRUE(down->CallsOf("copy").empty());

   // A value loaded onto an unsubscribed control goes straight to the server: checked too.
   Control unsubscribed(nullptr);
   unsubscribed.SetBaseAddress(Level(2));
   Message value;
   Control source(&gateway);
   source.SetBaseAddress(Level(4));
   Server(Level(4), Int(1));
   ASSERT_TRUE(source.SaveValueToArchive(value, SAS_ARCHIVE_VALUE_ONLY).IsOK());
   Control denied(&gateway);
   denied.SetDisableBits(2);
   denied.SetBaseAddress(Level(2));
   EXPECT_EQ(denied.SetValueFromArchive(value, 0), B_ACCESS_DENIED);
   policy.denied = A(1);
   EXPECT_TRUE(denied.SetValueFromArchive(value, 0).IsOK());
   EXPECT_EQ(Sets().back().addresses, Addrs({Level(2)}));
}

TEST_F(SingleAddressSubscriberTest, RelativeMoveKeepsEachTargetsOwnDistance)
{
   RecordingSubscriber view(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(ListAddressSet(Level(0), Level(1), Level(3)), &view).IsOK());
   Server(Level(0), Int(1));
   Server(Level(1), Int(2));
   Server(Level(3), Int(3));

   Control fader(&gateway, &strip);
   fader.relative = true;
   fader.SetBaseAddress(Level(0));
   fader.SetPageDelta(0, A(0, 0, 1));
   fader.SetPages(PageIndexOffsets(2, 0, 0));
   Server(Level(2), Int(5));
   index.Clear();
   for (uint32 i : {0u, 1u, 2u, 3u}) (void) index.AddTail(i);
   down->calls.clear();

   modifiers.bits = SAS_MODIFIER_ALT | SAS_MODIFIER_CONTROL;
   fader.SetValue(Int(7), 0);
   ASSERT_NE(fader.GetRelativeMover(), nullptr);
   ASSERT_EQ(Sets().size(), 1u);
   EXPECT_EQ(Sets()[0].addresses, Addrs({Level(0), Level(1), Level(2), Level(3)}));
   EXPECT_EQ(Sets()[0].values, std::vector<ControlPointValue>({Int(3), Int(4), Int(7), Int(5)}));

   // Back to the start restores every target's own start value.
   fader.SetValue(Int(5), 0);
   EXPECT_EQ(Sets().back().values, std::vector<ControlPointValue>({Int(1), Int(2), Int(5), Int(3)}));

   // A target the gateway does not cache is asked for; its answer sends it too.
   (void) index.AddTail(4);
   fader.SetValue(Int(6), 0);
   ASSERT_EQ(down->CallsOf("request").size(), 1u);
   const GatewayCall request = down->CallsOf("request")[0];
   EXPECT_EQ(request.addresses, Addrs({Level(4)}));
   EXPECT_NE(request.key.find(":bv-0"), std::string::npos);
   EXPECT_EQ(Sets().back().addresses.size(), 4u);

   fader.ClearRelativeMover(false);   // the drag ends while the answer is outstanding
   ASSERT_NE(fader.GetRelativeMover(), nullptr);
   gateway.ControlPointValuesRequestReturned(request.key.c_str(), ControlPointAddressSetRef(new ListAddressSet(Level(4))), ControlPointValueSetRef(new ListValueSet(Int(10))));
   EXPECT_EQ(fader.GetRelativeMover(), nullptr);
   EXPECT_EQ(Sets().back().addresses, Addrs({Level(0), Level(1), Level(2), Level(3), Level(4)}));
   EXPECT_EQ(Sets().back().values.back(), Int(11));
}

} // namespace
