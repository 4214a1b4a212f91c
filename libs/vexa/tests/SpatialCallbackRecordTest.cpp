#include <gtest/gtest.h>

#include <cmath>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/BasicControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SpatialCallbackRecords.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "GatewayTestUtils.h"
#include "WatcherTestSupport.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef ControlPointAddress A;

const int16 BUS = 2;
const A MAP_A(CPT_BUS, CPT_VOXFIELD, CPT_ID, CPT_A, BUS), MAP_B(CPT_BUS, CPT_VOXFIELD, CPT_ID, CPT_B, BUS);
const A POSITION(CPT_BUS, CPT_POSITION, BUS);
const A ACTIVE_LEVEL(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_LEVEL, BUS), ACTIVE_PAN(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_PAN, BUS);
const A ACTIVE_DIVERGENCE(CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_DIVERGENCE, BUS);

ControlPointValue F(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}
ControlPointValue I32(int32 i) {ControlPointValue v; v.SetValueInt32(i); return v;}
ControlPointValue P(float x, float y) {ControlPointValue v; v.SetValuePoint(Point(x, y)); return v;}

// A companion value that is a Message: with "odb" a fixed level, without it
// the crosspoint follows the maps.
ControlPointValue Msg(bool withFixedLevel = false, float dB = 0.0f)
{
   MessageRef m = GetMessageFromPool(1234);
   if (withFixedLevel) (void) m.GetObjectPointer()->AddFloat("odb", dB);
   ControlPointValue v;
   v.SetValueMessage(m);
   return v;
}

float Db(float gain) {return 20.0f * std::log10(gain);}

// Map 8 swaps outputs 0 and 1 of map 7's front triset.
void FeedSwappedMap(VoxfieldWatcher & w)
{
   w.AutomationEntryUpdated(NodePath(1, 8), SpaceNodeArchive(0, 0, VEXA_SPACE_NODE_SPEAKER, 1));
   w.AutomationEntryUpdated(NodePath(2, 8), SpaceNodeArchive(1, 0, VEXA_SPACE_NODE_SPEAKER, 0));
   w.AutomationEntryUpdated(NodePath(3, 8), SpaceNodeArchive(0, 1, VEXA_SPACE_NODE_SPEAKER, 2));
   w.AutomationEntryUpdated(SetPath(1, 8), TrisetArchive(1, 2, 3, "Swapped"));
   w.AutomationUpdateBatchEnding();
}

class SpatialRecordTest : public testing::Test
{
protected:
   SpatialRecordTest() : down(new RecordingGateway), gateway(nullptr, ControlPointValueUpdateGatewayRef(down.GetObjectPointer()), &automation) {/* empty */}

   template<class T> Ref<T> Make(const A & address)
   {
      const CallbackRecordRef r = GetCallbackRecordFromPool(address, &gateway, &automation, true);
      Ref<T> ret;
      EXPECT_TRUE(ret.SetFromBaseRef(r).IsOK());
      EXPECT_NE(ret.GetObjectPointer(), nullptr);
      return ret;
   }

   VoxfieldWatcher & Watcher(uint32 map) {return *gateway.GetVoxfieldWatchers()->GetWithDefault(map);}

   RecordingAutomationGateway automation;
   Ref<RecordingGateway> down;
   BasicControlPointValueUpdateGateway gateway;
};

TEST_F(SpatialRecordTest, CrosspointFollowsTheMapsInSpatialMode)
{
   const A output0(CPT_BUS, CPT_OUTPUT, CPT_LEVEL, BUS, 0);
   Ref<MatrixLevelCallbackRecord> r = Make<MatrixLevelCallbackRecord>(output0);
   const A companion = r->GetSourceAddress();

   r->ControlPointValueUpdated(MAP_A, I32(7));
   r->ControlPointValueUpdated(MAP_B, I32(8));
   ASSERT_EQ(gateway.GetVoxfieldWatchers()->GetNumItems(), 2u);
   FeedReferenceMap(Watcher(7));
   FeedSwappedMap(Watcher(8));

   // Fading mode: the companion's plain value.
   r->ControlPointValueUpdated(companion, F(-5.0f));
   EXPECT_FALSE(r->IsSpatial());
   EXPECT_EQ(r->ComputeValue().GetValueFloat(0), -5.0f);

   // Spatial mode without a position: -90 dB.
   r->ControlPointValueUpdated(companion, Msg());
   ASSERT_TRUE(r->IsSpatial());
   EXPECT_FALSE(r->IsTimeDependent());
   EXPECT_EQ(r->ComputeValue().GetValueFloat(0), -90.0f);

   // At (0.25, 0.25) output 0 gets 0.70711 on map 7 and 0.5 on map 8.
   r->ControlPointValueUpdated(POSITION, P(0.25f, 0.25f));
   struct Case {float pan, levelDb, divergence, expectedDb;};
   const Case cases[] = {
      {-1.0f,  0.0f,  0.0f, Db(0.70711f)},                  // map A only
      { 1.0f,  0.0f,  0.0f, Db(0.5f)},                      // map B only
      { 0.0f,  0.0f,  0.0f, Db(0.5f * 0.70711f + 0.5f * 0.5f)},
      {-1.0f, -6.0f,  0.0f, Db(0.70711f) - 6.0f},           // trajectory level scales the gain
      {-1.0f, -90.0f, 0.0f, -90.0f},                        // a gain of 0
      {-1.0f, 20.0f,  0.0f, 10.0f},                         // clamped at +10 dB
      {-1.0f,  0.0f,  1.0f, Db(0.5f)},                      // fully divergent: a quarter of the power on each of four speakers
   };
   for (const Case & c : cases)
   {
      r->ControlPointValueUpdated(ACTIVE_PAN, F(c.pan));
      r->ControlPointValueUpdated(ACTIVE_LEVEL, F(c.levelDb));
      r->ControlPointValueUpdated(ACTIVE_DIVERGENCE, F(c.divergence));
      EXPECT_NEAR(r->ComputeValue().GetValueFloat(0), c.expectedDb, 1e-3f) << "pan " << c.pan << " level " << c.levelDb << " divergence " << c.divergence;
   }

   // A fixed level in the companion wins over the position.
   r->ControlPointValueUpdated(companion, Msg(true, -12.0f));
   EXPECT_FALSE(r->IsSpatial());
   EXPECT_EQ(r->ComputeValue().GetValueFloat(0), -12.0f);

   // Leaving spatial mode forgot the position: back in it, -90 dB until one arrives.
   r->ControlPointValueUpdated(companion, Msg());
   EXPECT_EQ(r->ComputeValue().GetValueFloat(0), -90.0f);
   r->ControlPointValueUpdated(POSITION, P(0.25f, 0.25f));
   EXPECT_NEAR(r->ComputeValue().GetValueFloat(0), Db(0.70711f), 1e-3f);

   // Only map B left, at its vertex for output 0.
   r->ControlPointValueUpdated(MAP_A, I32(-1));
   r->ControlPointValueUpdated(ACTIVE_PAN, F(0.0f));
   r->ControlPointValueUpdated(ACTIVE_LEVEL, F(0.0f));
   r->ControlPointValueUpdated(ACTIVE_DIVERGENCE, F(0.0f));
   r->ControlPointValueUpdated(POSITION, P(1.0f, 0.0f));
   EXPECT_NEAR(r->ComputeValue().GetValueFloat(0), 0.0f, 1e-4f);
   EXPECT_EQ(gateway.GetVoxfieldWatchers()->GetNumItems(), 1u);

   r->ResetRecord();
   EXPECT_TRUE(gateway.GetVoxfieldWatchers()->IsEmpty());
   EXPECT_FALSE(automation.IsRegisteredSubscriber(&r->GetMapA()));
}

TEST_F(SpatialRecordTest, AuxCrosspointReadsTheAuxGains)
{
   Ref<MatrixLevelCallbackRecord> r = Make<MatrixLevelCallbackRecord>(A(CPT_BUS, CPT_AUX, CPT_LEVEL, BUS, 0));
   r->ControlPointValueUpdated(MAP_A, I32(9));
   Watcher(9).AutomationEntryUpdated(NodePath(1, 9), SpaceNodeArchive(0, 0, VEXA_SPACE_NODE_SPEAKER, 0, 0.0f, CPT_AUX));
   Watcher(9).AutomationEntryUpdated(NodePath(2, 9), SpaceNodeArchive(1, 0, VEXA_SPACE_NODE_SPEAKER, 0));
   Watcher(9).AutomationEntryUpdated(NodePath(3, 9), SpaceNodeArchive(0, 1, VEXA_SPACE_NODE_SPEAKER, 1));
   Watcher(9).AutomationEntryUpdated(SetPath(1, 9), TrisetArchive(1, 2, 3));
   Watcher(9).AutomationUpdateBatchEnding();

   r->ControlPointValueUpdated(r->GetSourceAddress(), Msg());
   r->ControlPointValueUpdated(POSITION, P(0.0f, 0.0f));
   EXPECT_NEAR(r->ComputeValue().GetValueFloat(-1), 0.0f, 1e-4f);   // aux 0 at full gain
   r->ControlPointValueUpdated(POSITION, P(1.0f, 0.0f));
   EXPECT_EQ(r->ComputeValue().GetValueFloat(0), -90.0f);           // the output, not the aux, is fed there
}

// A map that arrives after the bus position updates the shown level by itself.
TEST_F(SpatialRecordTest, LevelFollowsAMapChange)
{
   const A output3(CPT_BUS, CPT_OUTPUT, CPT_LEVEL, BUS, 3);
   down->connected = true;
   gateway.GatewayConnected();
   RecordingSubscriber s(&gateway);
   ASSERT_TRUE(gateway.AddMixerSubscription(SingleAddressSet(output3), &s).IsOK());
   // The record asked for its two map IDs; the server answers.
   gateway.ControlPointsUpdated(ListAddressSet(MAP_A), ListValueSet(I32(7)));
   gateway.ControlPointsUpdated(ListAddressSet(A(CPT_TIMEBASE, CPT_BUS, CPT_OUTPUT, CPT_LEVEL, BUS, 3)), ListValueSet(Msg()));

   ASSERT_EQ(gateway.GetVoxfieldWatchers()->GetNumItems(), 1u);
   const ControlPointValue * shown = gateway.GetSubscribedLocalValue(output3);
   ASSERT_NE(shown, nullptr);
   EXPECT_EQ(shown->GetValueFloat(0), -90.0f);

   // Position and map together: the level appears when the map batch ends.
   gateway.SetControlPointValues(ListAddressSet(POSITION), ListValueSet(P(0.75f, 0.75f)), nullptr, 0);
   FeedReferenceMap(Watcher(7));
   shown = gateway.GetSubscribedLocalValue(output3);
   ASSERT_NE(shown, nullptr);
   EXPECT_NEAR(shown->GetValueFloat(0), Db(0.70711f), 1e-3f);

   // The bus moves to a map that another user already holds complete: no
   // change notice comes, and the level used to stay on the old map's value
   // until the bus moved. It follows the new map now (no output 3 there).
   ProxyVoxfieldWatcherHolder other;
   other.Init(&automation, gateway.GetVoxfieldWatchers());
   other.SetVoxfieldID(8);
   FeedSwappedMap(*other.GetWatcher());
   gateway.ControlPointsUpdated(ListAddressSet(MAP_A), ListValueSet(I32(8)));
   shown = gateway.GetSubscribedLocalValue(output3);
   ASSERT_NE(shown, nullptr);
   EXPECT_EQ(shown->GetValueFloat(0), -90.0f);
   gateway.GatewayShutdown();
}

TEST_F(SpatialRecordTest, TrisetNameWaitsForTheMapAndAPosition)
{
   Ref<TrisetNameCallbackRecord> r = Make<TrisetNameCallbackRecord>(A(CPT_BUS, CPT_ACTIVE, CPT_TRISET, CPT_NAME, CPT_B, BUS));
   EXPECT_TRUE(r->NeedsDownstreamSubscription());
   EXPECT_FALSE(r->IsReadyToCompute());

   r->ControlPointValueUpdated(MAP_B, I32(7));
   r->ControlPointValueUpdated(POSITION, P(0.75f, 0.75f));
   EXPECT_FALSE(r->IsReadyToCompute());   // the map has not arrived

   FeedReferenceMap(Watcher(7));          // tells the record through its holder
   EXPECT_TRUE(r->IsReadyToCompute());
   EXPECT_STREQ(r->GetValue().GetValueString().Cstr(), "Back");

   struct Case {float x, y; const char * name;};
   const Case cases[] = {{0.25f, 0.25f, "Front"}, {1.2f, 1.2f, "default"}, {9.0f, 9.0f, "none"}};
   for (const Case & c : cases)
   {
      r->ControlPointValueUpdated(POSITION, P(c.x, c.y));
      EXPECT_STREQ(r->ComputeValue().GetValueString().Cstr(), c.name);
   }

   r->ControlPointValueUpdated(POSITION, ControlPointValue());
   EXPECT_FALSE(r->IsReadyToCompute());
   r->ResetRecord();
   EXPECT_TRUE(gateway.GetVoxfieldWatchers()->IsEmpty());
}

// Paging through a mixer's channels reuses fading records instead of
// allocating them, and a reused record starts from scratch.
TEST_F(SpatialRecordTest, FadingRecordsComeFromTheirPools)
{
   const A level(CPT_INPUT, CPT_LEVEL, 3), pan(CPT_INPUT, CPT_PAN, 4);
   for (const A & address : {level, pan})
   {
      CallbackRecordRef first = GetCallbackRecordFromPool(address, &gateway, &automation, true);
      ASSERT_NE(first.GetObjectPointer(), nullptr);
      CallbackRecord * where = first.GetObjectPointer();
      EXPECT_NE(first->GetOwningManager(), nullptr);
      first->SetValue(F(-3.0f));
      first->ResetRecord();
      first.Reset();

      CallbackRecordRef again = GetCallbackRecordFromPool(A(address.GetToken(0), address.GetToken(1), 9), &gateway, &automation, true);
      EXPECT_EQ(again.GetObjectPointer(), where);
      EXPECT_FALSE(again->HasValue());
      EXPECT_EQ(again->GetAddress().GetToken(2), 9);
      FadingValueCallbackRecord * f = dynamic_cast<FadingValueCallbackRecord *>(again.GetObjectPointer());
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->GetSourceAddress().GetToken(3), 9);
      EXPECT_FALSE(f->IsTicking());
      again->ResetRecord();
   }
}

} // namespace
