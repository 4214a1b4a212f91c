#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexa/automation/TrajectoryWatcher.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/norm/VexaNormalizers.h"

using namespace tessel;
using namespace vexa;

namespace {

const uint64 SEC = 1000000000ULL;

struct P {float x, y; uint64 dur; float pan, div, level; const char * cmd; int32 frames;};

MessageRef NodeArchive(const P & p)
{
   VexaTrajectoryNode n;
   n.SetPosition(Point(p.x, p.y));
   n.SetDuration(p.dur);
   n.SetPan(p.pan); n.SetDivergence(p.div); n.SetLevel(p.level);
   n.SetTextCommand(p.cmd);
   n.SetSMPTEPosition(p.frames);
   MessageRef m = GetMessageFromPool();
   EXPECT_TRUE(n.SaveToArchive(*m.GetObjectPointer()).IsOK());
   return m;
}

// Feeds (points) to (w) as the gateway would: index entries, then records, then the batch end.
void Feed(TrajectoryWatcher & w, const std::vector<P> & points)
{
   const String traj = "default/traj/5";
   for (uint32 i = 0; i < points.size(); i++)
   {
      const String name = String("I") + String(std::to_string(100 + i).c_str());
      w.NodeIndexEntryInserted(traj, i, name);
      w.AutomationEntryUpdated(traj + "/" + name, NodeArchive(points[i]));
   }
   w.AutomationUpdateBatchEnding();
}

P Pt(float x, float y, uint64 dur, const char * cmd = "", int32 frames = -1) {return P{x, y, dur, 0.0f, 0.0f, 0.0f, cmd, frames};}

std::vector<uint64> Counts(const TrajectoryWatcher & w, uint32 timing)
{
   std::vector<uint64> r;
   const Queue<uint64> & c = w.GetNanosecondCounts(timing);
   for (uint32 i = 0; i < c.GetNumItems(); i++) r.push_back(c[i]);
   return r;
}

std::vector<std::string> Commands(const TrajectoryWatcher & w, float rate, uint64 from, uint64 to, uint64 playDuration)
{
   Queue<String> q;
   int fi = 0, ti = 0;
   EXPECT_TRUE(w.GetTextCommandsInRange(TRAJECTORY_TIMING_DURATION, rate, from, to, playDuration, q, fi, ti).IsOK());
   std::vector<std::string> r;
   for (uint32 i = 0; i < q.GetNumItems(); i++) r.push_back(q[i].Cstr());
   return r;
}

TEST(TrajectoryWatcher, EmptyAndSinglePointTrajectories)
{
   TrajectoryWatcher w(5, nullptr);
   Point p(9.0f, 9.0f);
   float f = 9.0f;
   int idx = 3;
   EXPECT_EQ(w.GetTrajectoryLength(0), 0u);
   EXPECT_TRUE(w.GetPositionAtNanosecondOffset(0, 0, 0, p, idx).IsError());
   EXPECT_EQ(idx, 0);
   EXPECT_TRUE(w.GetParameterAtNanosecondOffset(0, CPT_PAN, 0, 0, f, idx).IsError());
   EXPECT_EQ(p, Point(9.0f, 9.0f));
   EXPECT_TRUE(Commands(w, 1.0f, 0, 100, 1000).empty());

   Feed(w, {P{1.0f, 2.0f, 5 * SEC, 0.5f, 0.25f, -10.0f, "go", -1}});
   EXPECT_EQ(w.GetTrajectoryLength(0), 0u);
   for (uint64 off : {uint64(0), 3 * SEC, 100 * SEC})
   {
      ASSERT_TRUE(w.GetPositionAtNanosecondOffset(0, off, 10 * SEC, p, idx).IsOK());
      EXPECT_EQ(p, Point(1.0f, 2.0f));
      ASSERT_TRUE(w.GetParameterAtNanosecondOffset(0, CPT_LEVEL, off, 10 * SEC, f, idx).IsOK());
      EXPECT_EQ(f, -10.0f);
   }
   EXPECT_TRUE(w.GetParameterAtNanosecondOffset(0, CPT_MUTE, 0, 0, f, idx).IsError());
   EXPECT_TRUE(Commands(w, 1.0f, 0, 100, 1000).empty());
}

TEST(TrajectoryWatcher, LoopingWithinThePlayDuration)
{
   // 0 -> 10 along x over 10 s.
   TrajectoryWatcher w(5, nullptr);
   Feed(w, {Pt(0.0f, 0.0f, 10 * SEC), Pt(10.0f, 0.0f, 0)});
   const uint64 L = 10 * SEC;
   ASSERT_EQ(w.GetTrajectoryLength(0), L);

   struct Case {uint64 offset; float x;};
   const Case cases[] = {
      {0, 0.0f},
      {L / 4, 2.5f},
      {L * 5 / 2, 5.0f},                                   // third pass, halfway
      {3 * L, 10.0f - 1e-8f * 10.0f},                       // the very end of play: L - 1 ns
      {3 * L + 1, 10.0f},                                   // past the play duration: the last point
   };
   for (const Case & c : cases)
   {
      Point p; int idx = 0;
      ASSERT_TRUE(w.GetPositionAtNanosecondOffset(0, c.offset, 3 * L, p, idx).IsOK());
      EXPECT_NEAR(p.x(), c.x, 1e-5f) << c.offset;
   }

   uint64 off = 3 * L;
   int idx = 0;
   ASSERT_TRUE(w.FindPosition(0, off, 3 * L, idx).IsOK());
   EXPECT_EQ(off, L - 1);
   EXPECT_EQ(idx, 0);
}

TEST(TrajectoryWatcher, TimeCodeAnchorsStretchThePointsBetween)
{
   TrajectoryWatcher w(5, nullptr);
   Feed(w, {Pt(0, 0, SEC), Pt(1, 0, SEC), Pt(2, 0, SEC), Pt(3, 0, SEC, "", 30)});
   EXPECT_EQ(Counts(w, 0), std::vector<uint64>({0, SEC, 2 * SEC, 3 * SEC}));
   EXPECT_EQ(Counts(w, 1), std::vector<uint64>({0, SEC / 3, 2 * SEC / 3, SEC}));
   EXPECT_EQ(w.GetTrajectoryLength(1), SEC);

   // An anchor earlier than the previous one is raised to it; the points in
   // between collapse onto it; points after the last anchor keep their durations.
   TrajectoryWatcher v(6, nullptr);
   Feed(v, {Pt(0, 0, SEC, "", 60), Pt(1, 0, SEC), Pt(2, 0, SEC, "", 30), Pt(3, 0, SEC)});
   EXPECT_EQ(Counts(v, 1), std::vector<uint64>({2 * SEC, 2 * SEC, 2 * SEC, 3 * SEC}));

   // Time-code timing does not wrap.
   Point p; int idx = 0;
   ASSERT_TRUE(w.GetPositionAtNanosecondOffset(1, 5 * SEC, 10 * SEC, p, idx).IsOK());
   EXPECT_EQ(p, Point(3, 0));
}

TEST(TrajectoryWatcher, LevelsBlendOnTheFaderScale)
{
   TrajectoryWatcher w(5, nullptr);
   Feed(w, {P{0, 0, 2 * SEC, -1.0f, 0.0f, -90.0f, "", -1}, P{0, 0, 0, 1.0f, 1.0f, 0.0f, "", -1}});

   ControlPointValue a, b;
   a.SetValueFloat(-90.0f); b.SetValueFloat(0.0f);
   const ConstRef<IControlPointValueNormalizer> db = GetDecibelsNormalizer(false);
   ControlPointValue mid;
   mid.SetValueFloat(static_cast<float>((db->NormalizeValue(a, 0).GetValueFloat(-1.0f) + db->NormalizeValue(b, 0).GetValueFloat(-1.0f)) / 2.0));
   const float expected = db->DenormalizeValue(mid, 0).GetValueFloat(-1.0f);

   float f = 0.0f; int idx = 0;
   ASSERT_TRUE(w.GetParameterAtNanosecondOffset(0, CPT_LEVEL, SEC, 2 * SEC, f, idx).IsOK());
   EXPECT_NEAR(f, expected, 1e-4f);
   EXPECT_GT(std::abs(f + 45.0f), 1.0f);
   ASSERT_TRUE(w.GetParameterAtNanosecondOffset(0, CPT_PAN, SEC / 2, 2 * SEC, f, idx).IsOK());
   EXPECT_FLOAT_EQ(f, -0.5f);
   ASSERT_TRUE(w.GetParameterAtNanosecondOffset(0, CPT_DIVERGENCE, SEC, 2 * SEC, f, idx).IsOK());
   EXPECT_FLOAT_EQ(f, 0.5f);

   // A segment of zero length gives its first point's value.
   TrajectoryWatcher z(6, nullptr);
   Feed(z, {Pt(1, 1, 0), Pt(2, 2, 0), Pt(3, 3, SEC), Pt(4, 4, 0)});
   Point p;
   ASSERT_TRUE(z.InterpolatePosition(0, 0, p, 0).IsOK());
   EXPECT_EQ(p, Point(1, 1));
}

TEST(TrajectoryWatcher, TextCommandsCrossedInEitherDirection)
{
   // Points at 0, 1, ... 9 s, commands "c0".."c9", length 9 s.
   std::vector<P> points;
   static const char * names[] = {"c0", "c1", "c2", "c3", "", "c5", "c6", "c7", "c8", "c9"};
   for (int i = 0; i < 10; i++) points.push_back(Pt(static_cast<float>(i), 0, (i < 9) ? SEC : 0, names[i]));
   TrajectoryWatcher w(5, nullptr);
   Feed(w, points);
   const uint64 L = 9 * SEC;
   ASSERT_EQ(w.GetTrajectoryLength(0), L);

   typedef std::vector<std::string> V;
   EXPECT_EQ(Commands(w, 1.0f, 2 * SEC, 5 * SEC, 3 * L), V({"c2", "c3", "c5"}));          // both ends included, empty skipped
   EXPECT_EQ(Commands(w, 1.0f, 8 * SEC + 1, L + SEC, 3 * L), V({"c9", "c0", "c1"}));      // wrapped: end of pass first
   EXPECT_EQ(Commands(w, 1.0f, 8 * SEC + 1, L + SEC, L + SEC), V({"c9"}));               // at the play duration: no second part
   EXPECT_EQ(Commands(w, -1.0f, 5 * SEC, 2 * SEC, 3 * L), V({"c2", "c3", "c5"}));
   EXPECT_TRUE(Commands(w, 0.0f, 0, 5 * SEC, 3 * L).empty());
}

class CountingHolder : public TrajectoryWatcherHolder
{
public:
   CountingHolder(TrajectoryWatcherTable * t) : TrajectoryWatcherHolder(nullptr, t) {/* empty */}
   int updates = 0;
   virtual void TrajectoryDataUpdated() override {updates++;}
};

TEST(TrajectoryWatcherHolder, HoldersShareOneWatcherPerTrajectory)
{
   TrajectoryWatcherTable table;
   CountingHolder a(&table), b(&table);
   a.SetTrajectoryID(3);
   b.SetTrajectoryID(3);
   ASSERT_NE(a.GetWatcher(), nullptr);
   EXPECT_EQ(a.GetWatcher(), b.GetWatcher());
   EXPECT_EQ(table.GetNumItems(), 1u);

   // A batch that changed something tells every holder once; the trajectory
   // record itself counts as a change.
   TrajectoryWatcher * w = const_cast<RefCountableTrajectoryWatcher *>(a.GetWatcher());
   w->AutomationEntryUpdated("default/traj/3", GetMessageFromPool());
   w->AutomationUpdateBatchEnding();
   w->AutomationUpdateBatchEnding();
   EXPECT_EQ(a.updates, 1);
   EXPECT_EQ(b.updates, 1);
   EXPECT_EQ(w->GetNumPoints(), 0u);

   a.SetTrajectoryID(-1);
   EXPECT_EQ(table.GetNumItems(), 1u);
   EXPECT_EQ(b.GetWatcher()->GetTrajectoryID(), 3u);
   b.SetTrajectoryID(4);
   EXPECT_EQ(table.GetNumItems(), 1u);
   EXPECT_TRUE(table.ContainsKey(4));
   b.Reset();
   EXPECT_TRUE(table.IsEmpty());

   // Without a table every holder has its own watcher.
   CountingHolder c(nullptr), d(nullptr);
   c.SetTrajectoryID(3); d.SetTrajectoryID(3);
   EXPECT_NE(c.GetWatcher(), d.GetWatcher());
}

// A holder that lets go of its trajectory when told of a change.
class LeavingHolder : public TrajectoryWatcherHolder
{
public:
   LeavingHolder(TrajectoryWatcherTable * t) : TrajectoryWatcherHolder(nullptr, t) {/* empty */}
   virtual void TrajectoryDataUpdated() override {SetTrajectoryID(-1);}
};

TEST(TrajectoryWatcherHolder, LastHolderMayLeaveDuringTheNotice)
{
   TrajectoryWatcherTable table;
   LeavingHolder a(&table), b(&table);
   a.SetTrajectoryID(8);
   b.SetTrajectoryID(8);
   TrajectoryWatcher * w = const_cast<RefCountableTrajectoryWatcher *>(a.GetWatcher());
   Feed(*w, {Pt(0, 0, SEC)});   // both leave; the watcher outlives its own notice
   EXPECT_EQ(a.GetWatcher(), nullptr);
   EXPECT_EQ(b.GetWatcher(), nullptr);
   EXPECT_TRUE(table.IsEmpty());
}

TEST(TrajectoryWatcher, IndexAndRecordUpdates)
{
   TrajectoryWatcher w(5, nullptr);
   // A child whose name does not begin with "I" is not indexed but stored under -1.
   w.NodeIndexEntryInserted("default/traj/5", 0, "X7");
   w.AutomationEntryUpdated("default/traj/5/X7", NodeArchive(Pt(1, 1, SEC)));
   EXPECT_EQ(w.GetNumPoints(), 0u);
   EXPECT_TRUE(w.GetNodes().ContainsKey(static_cast<uint32>(-1)));

   Feed(w, {Pt(0, 0, SEC), Pt(1, 0, 2 * SEC), Pt(2, 0, 0)});
   EXPECT_EQ(Counts(w, 0), std::vector<uint64>({0, SEC, 3 * SEC}));

   // A changed duration moves the later points; a removed record counts as 0.
   w.AutomationEntryUpdated("default/traj/5/I100", NodeArchive(Pt(0, 0, 4 * SEC)));
   EXPECT_EQ(Counts(w, 0), std::vector<uint64>({0, 4 * SEC, 6 * SEC}));
   w.AutomationEntryUpdated("default/traj/5/I101", MessageRef());
   EXPECT_EQ(Counts(w, 0), std::vector<uint64>({0, 4 * SEC, 4 * SEC}));
   Point p;
   EXPECT_TRUE(w.GetNodePoint(1, p).IsError());

   w.NodeIndexEntryRemoved("default/traj/5", 0, "I100");
   EXPECT_EQ(w.GetNumPoints(), 2u);

   // Copies share the records.
   TrajectoryWatcher copy(9, nullptr);
   ASSERT_TRUE(copy.CopyTrajectoryContentsFrom(w).IsOK());
   EXPECT_EQ(Counts(copy, 0), Counts(w, 0));

   // A connection change empties the watcher.
   w.AutomationGatewayConnectionStateChanged();
   EXPECT_EQ(w.GetNumPoints(), 0u);
   EXPECT_EQ(w.GetTrajectoryLength(0), 0u);
   EXPECT_FALSE(w.HasReceivedBatch());
}

} // namespace
