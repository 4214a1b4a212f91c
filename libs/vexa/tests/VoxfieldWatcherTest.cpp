#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexa/automation/VoxfieldWatcher.h"
#include "WatcherTestSupport.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

class CountingHolder : public VoxfieldWatcherHolder
{
public:
   CountingHolder(IAutomationUpdateGateway * g, VoxfieldWatcherTable * t) : VoxfieldWatcherHolder(g, t) {/* empty */}
   virtual void VoxfieldContentsChanged() override {changes++;}
   int changes = 0;
};

class CountingWatcher : public IVoxfieldChangeWatcher
{
public:
   virtual void VoxfieldContentsChanged() override {changes++;}
   int changes = 0;
};

TEST(VoxfieldWatcher, SubscribesTheMapInOneBatchAndLeavesWithItsGateway)
{
   RecordingAutomationGateway g;
   {
      VoxfieldWatcher w(7, &g);
      EXPECT_EQ(g.Take(), (std::vector<std::string>{"begin -", "sub default/maps/7/nodes/*", "sub default/maps/7/nodes/*/*", "sub default/maps/7/sets/*", "end -"}));
      EXPECT_EQ(g.registered.size(), 1u);
      EXPECT_FALSE(w.IsContentsValid());
      EXPECT_EQ(w.CalculateChecksum(), 0u);
   }
   EXPECT_TRUE(g.registered.empty());

   // A refused subscription is logged; the other two are still made.
   g.subscribeResult = B_ERROR;
   VoxfieldWatcher refused(8, &g);
   EXPECT_EQ(g.Take().size(), 5u);
}

// The must-show table: triset, weights and matrix gains of the reference map.
TEST(VoxfieldWatcher, ReferenceMapTrisetsAndGains)
{
   VoxfieldWatcher w(7, nullptr);
   FeedReferenceMap(w);
   ASSERT_TRUE(w.IsContentsValid());

   struct Case {float x, y, divergence; const char * name; int32 triset; float weights[3]; float gains[5];};
   const Case cases[] = {
      {0.25f, 0.25f, 0.0f,  "Front",   10, {500, 250, 250},  {0.70711f, 0.5f, 0.5f, 0.0f, 0.35355f}},   // derived 7 takes half of 3's power
      {1.0f,  0.0f,  0.0f,  "Front",   10, {0, 1000, 0},     {0.0f, 1.0f, 0.0f, 0.0f, 0.0f}},           // on a vertex: 0 dB there
      {0.75f, 0.75f, 0.0f,  "Back",    11, {250, 500, 250},  {0.0f, 0.5f, 0.5f, 0.70711f, 0.35355f}},
      {1.5f,  0.25f, 0.0f,  "Wing",    12, {500, 250, 250},  {0.0f, 0.64952f, 0.0f, 0.375f, 0.0f}},     // virtual 5 feeds 2 and 4 by 1:3; silent 6 takes its share out
      {1.75f, 0.5f,  0.0f,  "Wing",    12, {250, 250, 500},  {0.0f, 0.39528f, 0.0f, 0.30619f, 0.0f}},
      {1.2f,  1.2f,  0.0f,  "default", 13, {400, 400, 200},  {0.0f, 0.0f, 0.0f, 0.4899f, 0.0f}},        // a derived vertex's share is lost
      {0.5f,  1.25f, 0.0f,  "none",    -1, {-1, -1, -1},     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
      {5.0f,  5.0f,  1.0f,  "none",    -1, {-1, -1, -1},     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},           // outside: silent even when fully divergent
      {0.25f, 0.25f, 0.5f,  "Front",   10, {500, 250, 250},  {0.61237f, 0.5f, 0.5f, 0.35355f, 0.35355f}},
      {0.25f, 0.25f, 1.0f,  "Front",   10, {500, 250, 250},  {0.5f, 0.5f, 0.5f, 0.5f, 0.35355f}},       // position no longer matters
   };
   int16 bus = 0;
   for (const Case & c : cases)
   {
      SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") divergence " << c.divergence);
      bus++;   // a bus of its own, so no cached row is reused
      int32 hint = -1;
      EXPECT_STREQ(w.GetTrisetNameForPosition(Point(c.x, c.y), bus, hint).Cstr(), c.name);
      EXPECT_EQ(hint, c.triset);
      const VoxfieldWatcher::TrisetNameLookupResult * r = w.GetTrisetNameLookupResult(Point(c.x, c.y), bus, -1);
      ASSERT_NE(r, nullptr);
      for (int i = 0; i < 3; i++) EXPECT_NEAR(r->_weights[i], c.weights[i], 0.01f) << "vertex " << i;
      for (int16 out = 0; out < 5; out++)
      {
         int32 t = -1;
         EXPECT_NEAR(w.GetMatrixLinearValueForPosition(Point(c.x, c.y), c.divergence, static_cast<int16>(0x800B), bus, out, t), c.gains[out], 1e-4f) << "output " << out;
         EXPECT_EQ(t, c.triset);
      }
      int32 t = -1;
      EXPECT_EQ(w.GetMatrixLinearValueForPosition(Point(c.x, c.y), c.divergence, static_cast<int16>(0x800C), bus, 0, t), 0.0f);   // no aux nodes on this map
   }
}

TEST(VoxfieldWatcher, PointInTrisetEdgeCases)
{
   VoxfieldWatcher w(7, nullptr);
   w.AutomationEntryUpdated(NodePath(1), SpaceNodeArchive(0, 0, VEXA_SPACE_NODE_SPEAKER, 0));
   w.AutomationEntryUpdated(NodePath(2), SpaceNodeArchive(1, 0, VEXA_SPACE_NODE_SPEAKER, 1));
   w.AutomationEntryUpdated(NodePath(3), SpaceNodeArchive(0, 1, VEXA_SPACE_NODE_SPEAKER, 2));
   w.AutomationEntryUpdated(NodePath(4), SpaceNodeArchive(2, 0, VEXA_SPACE_NODE_SPEAKER, 3));
   w.AutomationEntryUpdated(NodePath(5), SpaceNodeArchive(0, 2, VEXA_SPACE_NODE_SPEAKER, 4));
   w.AutomationUpdateBatchEnding();

   VexaTriset abc, line, vertical, missing;
   abc.SetNodeID(0, 1); abc.SetNodeID(1, 2); abc.SetNodeID(2, 3);
   line.SetNodeID(0, 1); line.SetNodeID(1, 2); line.SetNodeID(2, 4);        // all on y = 0
   vertical.SetNodeID(0, 1); vertical.SetNodeID(1, 3); vertical.SetNodeID(2, 5);   // all on x = 0
   missing.SetNodeID(0, 1); missing.SetNodeID(1, 2); missing.SetNodeID(2, 99);

   float wts[3] = {7, 7, 7};
   EXPECT_TRUE(w.TrisetContainsPoint(abc, Point(0.0f, 0.5f), wts));
   EXPECT_EQ(wts[1], 0.0f);   // on the edge A-C: exactly 0 for B
   EXPECT_NEAR(wts[0], 500.0f, 0.01f);

   // Inside the box margin but half a per mille below the edge A-B.
   wts[0] = wts[1] = wts[2] = 7;
   EXPECT_FALSE(w.TrisetContainsPoint(abc, Point(0.5f, -0.0005f), wts));
   EXPECT_EQ(wts[0], 7.0f);   // nothing written

   const float nan = std::numeric_limits<float>::quiet_NaN();
   EXPECT_FALSE(w.TrisetContainsPoint(abc, Point(nan, 0.2f), wts));
   EXPECT_FALSE(w.TrisetContainsPoint(line, Point(0.5f, 0.0f), nullptr));
   EXPECT_FALSE(w.TrisetContainsPoint(vertical, Point(0.0f, 0.5f), nullptr));
   EXPECT_FALSE(w.TrisetContainsPoint(missing, Point(0.2f, 0.2f), nullptr));

   // A position within the tolerance outside an edge weighs 0 there, never less.
   wts[0] = wts[1] = wts[2] = 7;
   ASSERT_TRUE(w.TrisetContainsPoint(abc, Point(0.5f, -0.0000001f), wts));
   EXPECT_EQ(wts[2], 0.0f);
   EXPECT_NEAR(wts[0] + wts[1], 1000.0f, 0.01f);
}

TEST(VoxfieldWatcher, SharedEdgeStaysInTheHintedTriset)
{
   VoxfieldWatcher w(7, nullptr);
   FeedReferenceMap(w);

   // (0.5, 0.5) lies on the edge 2-3 shared by Front and Back.
   int32 hint = -1;
   EXPECT_STREQ(w.GetTrisetNameForPosition(Point(0.5f, 0.5f), 1, hint).Cstr(), "Front");   // first in table order
   hint = 11;
   EXPECT_STREQ(w.GetTrisetNameForPosition(Point(0.5f, 0.5f), 2, hint).Cstr(), "Back");
   EXPECT_EQ(hint, 11);

   // Same position on the same bus: the cached answer, whatever the hint.
   hint = 10;
   EXPECT_STREQ(w.GetTrisetNameForPosition(Point(0.5f, 0.5f), 2, hint).Cstr(), "Back");
}

// A divergence outside 0..1, a boosting attenuation, negative link weights
// or a NaN used to give gains above unity, negative powers or NaN; gains are
// amplitude factors within 0..1.
TEST(VoxfieldWatcher, GainsStayWithinUnity)
{
   VoxfieldWatcher w(7, nullptr);
   FeedReferenceMap(w);

   const float nan = std::numeric_limits<float>::quiet_NaN();
   struct Case {float divergence; float gain0;};
   const Case cases[] = {{1.5f, 0.5f}, {-0.5f, 0.70711f}, {nan, 0.70711f}};
   int16 bus = 20;
   for (const Case & c : cases)
   {
      int32 t = -1;
      EXPECT_NEAR(w.GetMatrixLinearValueForPosition(Point(0.25f, 0.25f), c.divergence, 0, bus++, 0, t), c.gain0, 1e-4f) << c.divergence;
   }

   // +6 dB on a node and a link weight below 0.
   w.AutomationEntryUpdated(NodePath(2), SpaceNodeArchive(1, 0, VEXA_SPACE_NODE_SPEAKER, 1, 6.0f));
   w.AutomationEntryUpdated(LinkPath(5, 2), SpaceLinkArchive(4, -3.0f));
   w.AutomationUpdateBatchEnding();
   int32 t = -1;
   EXPECT_EQ(w.GetMatrixLinearValueForPosition(Point(1.0f, 0.0f), 0.0f, 0, 30, 1, t), 1.0f);
   for (int16 out = 0; out < 5; out++)
   {
      const float g = w.GetMatrixLinearValueForPosition(Point(1.5f, 0.25f), 0.0f, 0, 31, out, t);
      EXPECT_TRUE((g >= 0.0f)&&(g <= 1.0f)) << out << " " << g;
   }
   EXPECT_EQ(w.GetMatrixLinearValueForPosition(Point(1.5f, 0.25f), 0.0f, 0, 31, 3, t), 0.0f);   // the negative link adds nothing
}

TEST(VoxfieldWatcher, AttenuationAuxAndSharedOutputs)
{
   VoxfieldWatcher w(7, nullptr);
   const int16 aux = static_cast<int16>(0x800C);
   w.AutomationEntryUpdated(NodePath(1), SpaceNodeArchive(0, 0, VEXA_SPACE_NODE_SPEAKER, 0, -6.0f));
   w.AutomationEntryUpdated(NodePath(2), SpaceNodeArchive(1, 0, VEXA_SPACE_NODE_SPEAKER, 0));          // same output as 1
   w.AutomationEntryUpdated(NodePath(3), SpaceNodeArchive(0, 1, VEXA_SPACE_NODE_SPEAKER, 0, 0.0f, aux)); // aux 0
   w.AutomationEntryUpdated(NodePath(4), SpaceNodeArchive(1, 1, VEXA_SPACE_NODE_SPEAKER, 1, -90.0f));
   w.AutomationEntryUpdated(SetPath(1), TrisetArchive(1, 2, 3));
   w.AutomationEntryUpdated(SetPath(2), TrisetArchive(2, 4, 3));
   w.AutomationUpdateBatchEnding();

   int32 t = -1;
   EXPECT_NEAR(w.GetMatrixLinearValueForPosition(Point(0, 0), 0.0f, 0, 1, 0, t), std::sqrt(std::pow(10.0f, -0.6f)), 1e-4f);
   EXPECT_NEAR(w.GetMatrixLinearValueForPosition(Point(0.5f, 0), 0.0f, 0, 2, 0, t), std::sqrt(0.5f * std::pow(10.0f, -0.6f) + 0.5f), 1e-4f);   // powers add
   EXPECT_NEAR(w.GetMatrixLinearValueForPosition(Point(0, 1), 0.0f, aux, 3, 0, t), 1.0f, 1e-6f);
   EXPECT_EQ(w.GetMatrixLinearValueForPosition(Point(0, 1), 0.0f, 0, 3, 0, t), 0.0f);
   EXPECT_EQ(w.GetMatrixLinearValueForPosition(Point(1, 1), 0.0f, 0, 4, 1, t), 0.0f);       // -90 dB silences
   // ... but the silenced speaker still counts in the divergence share.
   EXPECT_NEAR(w.GetMatrixLinearValueForPosition(Point(5, 5), 1.0f, 0, 5, 0, t), 0.0f, 1e-6f);
   EXPECT_NEAR(w.GetMatrixLinearValueForPosition(Point(0, 0), 1.0f, 0, 6, 0, t), std::sqrt(0.25f * std::pow(10.0f, -0.6f) + 0.25f), 1e-4f);
}

TEST(VoxfieldWatcher, EntriesOutsideTheMapChangeNothing)
{
   VoxfieldWatcher w(7, nullptr);
   CountingWatcher cw;
   ASSERT_TRUE(w.AddChangeWatcher(&cw).IsOK());
   FeedReferenceMap(w);
   ASSERT_EQ(cw.changes, 1);
   const uint32 sum = w.CalculateChecksum();

   const char * const ignored[] = {"", "default/maps/7/pictures/3", "default/maps/7/nodes/1/2/3", "default/maps/7/nodes"};
   for (const char * p : ignored) w.AutomationEntryUpdated(p, SpaceNodeArchive(9, 9, VEXA_SPACE_NODE_SPEAKER, 9));
   w.AutomationEntryUpdated(NodePath(42), MessageRef());   // not stored: no change at all
   w.AutomationEntryUpdated(SetPath(42), MessageRef());
   w.AutomationUpdateBatchEnding();
   EXPECT_EQ(cw.changes, 1);
   EXPECT_EQ(w.CalculateChecksum(), sum);

   // Two changes in one batch: one notice.
   w.AutomationEntryUpdated(SetPath(13), MessageRef());
   w.AutomationEntryUpdated(NodePath(1), SpaceNodeArchive(0, 0, VEXA_SPACE_NODE_SPEAKER, 5));
   w.AutomationUpdateBatchEnding();
   EXPECT_EQ(cw.changes, 2);
   (void) w.RemoveChangeWatcher(&cw);
}

TEST(VoxfieldWatcher, CountsAndLinkMetaData)
{
   VoxfieldWatcher w(7, nullptr);
   FeedReferenceMap(w);
   w.AutomationEntryUpdated(NodePath(20), SpaceNodeArchive(3, 3, 5, -1));
   w.AutomationEntryUpdated(NodePath(21), SpaceNodeArchive(3, 3, -1, -1));
   w.AutomationEntryUpdated(LinkPath(1, 1), SpaceLinkArchive(2, 1.0f));     // from a Speaker: no metadata
   w.AutomationEntryUpdated(LinkPath(99, 1), SpaceLinkArchive(2, 1.0f));    // from a missing node
   w.AutomationUpdateBatchEnding();

   const uint32 expected[5] = {0, 4, 1, 1, 1};
   for (uint32 t = 0; t < 5; t++) EXPECT_EQ(w.GetNodeTypeCount(t), expected[t]) << t;

   const VoxfieldWatcher::LinkMetaData * v = w.GetVirtualLinkMetaData(5);
   ASSERT_NE(v, nullptr);
   EXPECT_EQ(v->_totalWeight, 4.0f);
   EXPECT_EQ(v->_linkIDs.GetNumItems(), 2u);
   ASSERT_NE(w.GetDerivedLinkMetaData(7), nullptr);
   EXPECT_EQ(w.GetVirtualLinkMetaData(1), nullptr);
   EXPECT_EQ(w.GetVirtualLinkMetaData(99), nullptr);

   // Virtual to Derived without a link change: filed as Virtual until a link moves.
   w.AutomationEntryUpdated(NodePath(5), SpaceNodeArchive(2, 0, VEXA_SPACE_NODE_DERIVED, -1));
   w.AutomationUpdateBatchEnding();
   EXPECT_NE(w.GetVirtualLinkMetaData(5), nullptr);
   w.AutomationEntryUpdated(LinkPath(5, 1), SpaceLinkArchive(2, 2.0f));
   w.AutomationUpdateBatchEnding();
   EXPECT_EQ(w.GetVirtualLinkMetaData(5), nullptr);
   ASSERT_NE(w.GetDerivedLinkMetaData(5), nullptr);
   EXPECT_EQ(w.GetDerivedLinkMetaData(5)->_totalWeight, 5.0f);
}

TEST(VoxfieldWatcher, ConnectionChangeEmptiesUntilTheNextBatch)
{
   VoxfieldWatcher w(7, nullptr);
   CountingWatcher cw;
   ASSERT_TRUE(w.AddChangeWatcher(&cw).IsOK());
   FeedReferenceMap(w);
   int32 t = -1;
   EXPECT_GT(w.GetMatrixLinearValueForPosition(Point(0.25f, 0.25f), 0.0f, 0, 1, 0, t), 0.0f);

   w.AutomationGatewayConnectionStateChanged();
   EXPECT_FALSE(w.IsContentsValid());
   EXPECT_EQ(w.CalculateChecksum(), 0u);
   EXPECT_EQ(w.GetNodeTypeCount(1), 0u);
   EXPECT_EQ(cw.changes, 1);   // holders are not told
   EXPECT_EQ(w.GetMatrixLinearValueForPosition(Point(0.25f, 0.25f), 0.0f, 0, 1, 0, t), 0.0f);
   EXPECT_EQ(t, -1);

   w.AutomationEntryUpdated(NodePath(1), SpaceNodeArchive(0, 0, VEXA_SPACE_NODE_SPEAKER, 0));
   EXPECT_FALSE(w.IsContentsValid());
   w.AutomationUpdateBatchEnding();
   EXPECT_TRUE(w.IsContentsValid());
   (void) w.RemoveChangeWatcher(&cw);
}

// A copy used to share its node, link and triset records with its source, so
// an update that reached either side changed the map of the other as well.
TEST(VoxfieldWatcher, CopiesAreIndependent)
{
   VoxfieldWatcher source(7, nullptr), copy(8, nullptr);
   FeedReferenceMap(source);
   const uint32 sum = source.CalculateChecksum();
   ASSERT_TRUE(copy.CopyVoxfieldContentsFrom(source).IsOK());
   EXPECT_EQ(copy.CalculateChecksum(), sum);
   EXPECT_FALSE(copy.IsContentsValid());

   int32 t = -1;
   EXPECT_NEAR(copy.GetMatrixLinearValueForPosition(Point(1.0f, 0.0f), 0.0f, 0, 1, 1, t), 1.0f, 1e-6f);

   // An update of the copy leaves the source alone, and the other way round.
   copy.AutomationEntryUpdated(NodePath(2), SpaceNodeArchive(1, 0, VEXA_SPACE_NODE_SPEAKER, 3));
   copy.AutomationEntryUpdated(SetPath(10), TrisetArchive(1, 2, 3, "Renamed"));
   copy.AutomationUpdateBatchEnding();
   EXPECT_EQ(source.CalculateChecksum(), sum);
   EXPECT_EQ(source.GetNodes().GetWithDefault(2)->GetOutput(), 1);
   t = -1;
   EXPECT_STREQ(source.GetTrisetNameForPosition(Point(0.25f, 0.25f), 1, t).Cstr(), "Front");

   source.AutomationEntryUpdated(LinkPath(5, 1), SpaceLinkArchive(1, 9.0f));
   source.AutomationUpdateBatchEnding();
   EXPECT_EQ(copy.GetLinks().GetWithDefault((uint64(5) << 32) | 1)->GetTargetSpeaker(), 2);
   EXPECT_EQ(copy.GetNodes().GetWithDefault(2)->GetOutput(), 3);

   // Copying onto itself keeps everything.
   const uint32 before = copy.CalculateChecksum();
   ASSERT_TRUE(copy.CopyVoxfieldContentsFrom(copy).IsOK());
   EXPECT_EQ(copy.CalculateChecksum(), before);
}

TEST(VoxfieldWatcherHolder, HoldersShareOneWatcherPerMap)
{
   RecordingAutomationGateway g;
   VoxfieldWatcherTable table;
   CountingHolder a(&g, &table), b(&g, &table);

   a.SetVoxfieldID(7);
   b.SetVoxfieldID(7);
   EXPECT_EQ(table.GetNumItems(), 1u);
   EXPECT_EQ(a.GetWatcher().GetObjectPointer(), b.GetWatcher().GetObjectPointer());
   EXPECT_EQ(g.Take().size(), 5u);   // subscribed once

   FeedReferenceMap(*a.GetWatcher());
   EXPECT_EQ(a.changes, 1);
   EXPECT_EQ(b.changes, 1);

   int32 t = 3;
   CountingHolder none(&g, &table);
   EXPECT_STREQ(none.GetTrisetNameForPosition(Point(0.25f, 0.25f), 1, t).Cstr(), "none");
   EXPECT_EQ(t, 3);
   EXPECT_STREQ(a.GetTrisetNameForPosition(Point(0.25f, 0.25f), 1, t).Cstr(), "Front");

   const size_t registeredBefore = g.registered.size();
   a.SetVoxfieldID(7);      // the map it holds
   none.SetVoxfieldID(-5);  // no watcher and none wanted
   EXPECT_EQ(g.registered.size(), registeredBefore);
   EXPECT_EQ(none.GetVoxfieldID(), -1);

   a.SetVoxfieldID(-1);
   EXPECT_EQ(table.GetNumItems(), 1u);       // b still uses it
   const size_t withWatcher = g.registered.size();
   b.SetVoxfieldID(-1);
   EXPECT_TRUE(table.IsEmpty());               // the last holder left: destroyed
   EXPECT_EQ(g.registered.size(), withWatcher - 1);
   b.SetVoxfieldID(8);
   EXPECT_EQ(table.GetNumItems(), 1u);
   EXPECT_EQ(*table.GetFirstKey(), 8u);

   // A holder joining a complete shared watcher is not told at the switch.
   FeedReferenceMap(*b.GetWatcher());
   a.SetVoxfieldID(8);
   EXPECT_EQ(a.changes, 1);
   EXPECT_TRUE(a.GetWatcher()->IsContentsValid());

   b.Reset();
   a.Reset();
   EXPECT_TRUE(table.IsEmpty());
   EXPECT_FALSE(g.IsRegisteredSubscriber(&a));
}

} // namespace
