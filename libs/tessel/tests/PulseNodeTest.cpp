#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tessel/util/PulseNode.h"

namespace tessel {
namespace {

// A node that answers a programmable time and records every call made to it.
class TestNode : public PulseNode
{
public:
   explicit TestNode(const char * name, uint64 when = TIME_FOREVER, std::vector<std::string> * log = nullptr) : _name(name), _when(when), _log(log) {/* empty */}

   virtual uint64 GetPulseTime(const PulseArgs & args)
   {
      _numAsked++;
      _lastAskedPrev = args.GetScheduledTime();
      return _when;
   }

   virtual void Pulse(const PulseArgs & args)
   {
      _numPulses++;
      _lastPulseScheduled = args.GetScheduledTime();
      _lastPulseNow = args.GetCallbackTime();
      if (_log) _log->push_back(_name);
      if (_reschedulePeriod) {_when += _reschedulePeriod; InvalidatePulseTime(false);}
   }

   // Asks for a new time and says so, as a derived class would.
   void SetWhen(uint64 when) {_when = when; InvalidatePulseTime();}

   std::string _name;
   uint64 _when;
   std::vector<std::string> * _log;
   uint64 _reschedulePeriod = 0;
   uint32 _numAsked = 0;
   uint32 _numPulses = 0;
   uint64 _lastAskedPrev = 0;
   uint64 _lastPulseScheduled = 0;
   uint64 _lastPulseNow = 0;
};

// Plays the event loop: one recalculation and one pulsing of a root per pass.
class Driver : private PulseNodeManager
{
public:
   uint64 Recalc(PulseNode & root, uint64 now)
   {
      uint64 next = TIME_FOREVER;
      CallGetPulseTimeAux(root, now, next);
      return next;
   }

   void Pass(PulseNode & root, uint64 now)
   {
      (void) Recalc(root, now);
      SetCycleStartTime(root, now);
      if (root.GetAggregatePulseTime() <= now) CallPulseAux(root, now);
   }
};

TEST(PulseNode, EarliestTimeOfTreeReachesTheLoopAndUnscheduledChildrenAreIgnored)
{
   Driver d;
   TestNode root("root");
   TestNode a("a", 500), b("b", 300), never("never");
   ASSERT_TRUE(root.PutPulseChild(&a).IsOK());
   ASSERT_TRUE(root.PutPulseChild(&never).IsOK());
   ASSERT_TRUE(root.PutPulseChild(&b).IsOK());

   EXPECT_EQ(d.Recalc(root, 100), 300u);
   EXPECT_EQ(root.GetAggregatePulseTime(), 300u);
   EXPECT_EQ(never.GetAggregatePulseTime(), TIME_FOREVER);

   // Nothing is stale: a second pass asks nobody again.
   EXPECT_EQ(d.Recalc(root, 150), 300u);
   EXPECT_EQ(a._numAsked + b._numAsked + never._numAsked + root._numAsked, 4u);

   // The never-node is never pulsed, however late it gets.
   d.Pass(root, 1000000);
   EXPECT_EQ(never._numPulses, 0u);
   EXPECT_EQ(a._numPulses, 1u);
   EXPECT_EQ(b._numPulses, 1u);
}

TEST(PulseNode, DueNodeIsPulsedInTheSamePassAndAskedAgainWithTheServedTime)
{
   Driver d;
   TestNode root("root", 100);
   d.Pass(root, 100);
   EXPECT_EQ(root._numPulses, 1u);
   EXPECT_EQ(root._lastPulseScheduled, 100u);
   EXPECT_EQ(root._lastPulseNow, 100u);

   root._when = 250;
   EXPECT_EQ(d.Recalc(root, 120), 250u);
   EXPECT_EQ(root._numAsked, 2u);
   EXPECT_EQ(root._lastAskedPrev, 100u);
}

TEST(PulseNode, ChildrenArePulsedInTimeOrderAndOnlyWhenDue)
{
   Driver d;
   std::vector<std::string> log;
   TestNode root("root");
   TestNode a("a", 30, &log), b("b", 10, &log), c("c", 20, &log), late("late", 1000, &log);
   for (TestNode * n : {&a, &b, &c, &late}) ASSERT_TRUE(root.PutPulseChild(n).IsOK());

   d.Pass(root, 25);
   EXPECT_EQ(log, (std::vector<std::string>{"b", "c"}));
   b._when = c._when = TIME_FOREVER;   // served; they are asked again after their pulse
   d.Pass(root, 999);
   EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
   EXPECT_EQ(late._numPulses, 0u);
}

TEST(PulseNode, EqualTimesGoAfterTheTailButBeforeEarlierEntries)
{
   // Tie-breaking inside the sorted list: equal to the tail's time appends; an
   // equal time that is not the latest goes before the equal entries.
   struct Case {const char * what; std::vector<uint64> times; std::vector<std::string> expectedOrder;};
   const Case cases[] = {
      {"tie at the tail", {10, 20, 20}, {"n0", "n1", "n2"}},
      {"tie below the tail", {10, 20, 30, 20}, {"n0", "n3", "n1", "n2"}},
   };
   for (const Case & c : cases)
   {
      Driver d;
      std::vector<std::string> log;
      TestNode root("root");
      std::vector<std::unique_ptr<TestNode> > nodes;
      for (size_t i = 0; i < c.times.size(); i++)
      {
         nodes.emplace_back(new TestNode(("n" + std::to_string(i)).c_str(), c.times[i], &log));
         ASSERT_TRUE(root.PutPulseChild(nodes.back().get()).IsOK());
         (void) d.Recalc(root, 0);   // insert one at a time, in this order
      }
      d.Pass(root, 1000);
      EXPECT_EQ(log, c.expectedOrder) << c.what;
   }
}

TEST(PulseNode, InvalidateTwiceActsOnceAndOnStaleNodeDoesNothing)
{
   Driver d;
   TestNode root("root", 500);
   (void) d.Recalc(root, 0);
   root._when = 700;
   root.InvalidatePulseTime(false);
   root.InvalidatePulseTime(true);   // already stale: must not forget the previous answer
   EXPECT_EQ(d.Recalc(root, 0), 700u);
   EXPECT_EQ(root._numAsked, 2u);
   EXPECT_EQ(root._lastAskedPrev, 500u);

   root._when = 800;
   root.InvalidatePulseTime(true);
   EXPECT_EQ(d.Recalc(root, 0), 800u);
   EXPECT_EQ(root._lastAskedPrev, TIME_FOREVER);
}

TEST(PulseNode, InvalidatingADeepNodeReachesTheRoot)
{
   Driver d;
   TestNode root("root"), mid("mid"), leaf("leaf", 900);
   ASSERT_TRUE(root.PutPulseChild(&mid).IsOK());
   ASSERT_TRUE(mid.PutPulseChild(&leaf).IsOK());
   EXPECT_EQ(d.Recalc(root, 0), 900u);

   leaf.SetWhen(400);
   EXPECT_EQ(d.Recalc(root, 0), 400u);
   leaf.SetWhen(TIME_FOREVER);
   EXPECT_EQ(d.Recalc(root, 0), TIME_FOREVER);
   EXPECT_EQ(mid._numAsked, 1u);   // only the stale node is asked again
}

TEST(PulseNode, PeriodicNodeRearmsItselfFromItsPulse)
{
   Driver d;
   TestNode root("root");
   TestNode tick("tick", 100);
   tick._reschedulePeriod = 100;
   ASSERT_TRUE(root.PutPulseChild(&tick).IsOK());
   uint64 now = 0;
   for (int i = 0; i < 5; i++)
   {
      now = d.Recalc(root, now);
      d.Pass(root, now);
   }
   EXPECT_EQ(tick._numPulses, 5u);
   EXPECT_EQ(tick._lastPulseScheduled, 500u);
}

TEST(PulseNode, MovingTheEarliestChildMakesTheOldParentRecalculate)
{
   Driver d;
   TestNode root("root"), p1("p1"), p2("p2");
   TestNode early("early", 100), late("late", 900);
   ASSERT_TRUE(root.PutPulseChild(&p1).IsOK());
   ASSERT_TRUE(root.PutPulseChild(&p2).IsOK());
   ASSERT_TRUE(p1.PutPulseChild(&early).IsOK());
   ASSERT_TRUE(p1.PutPulseChild(&late).IsOK());
   EXPECT_EQ(d.Recalc(root, 0), 100u);

   ASSERT_TRUE(p2.PutPulseChild(&early).IsOK());
   EXPECT_EQ(early.GetPulseParent(), &p2);
   EXPECT_EQ(d.Recalc(root, 0), 100u);
   EXPECT_EQ(p1.GetAggregatePulseTime(), 900u);
   EXPECT_EQ(p2.GetAggregatePulseTime(), 100u);

   // Removing the earliest child alone also makes the parent recalculate.
   ASSERT_TRUE(p2.RemovePulseChild(&early).IsOK());
   EXPECT_EQ(d.Recalc(root, 0), 900u);
}

TEST(PulseNode, RemovingFromTheWrongParentFailsAndChangesNothing)
{
   Driver d;
   TestNode root("root"), other("other"), child("child", 50);
   ASSERT_TRUE(root.PutPulseChild(&child).IsOK());
   EXPECT_EQ(other.RemovePulseChild(&child), B_BAD_ARGUMENT);
   EXPECT_EQ(child.GetPulseParent(), &root);
   EXPECT_EQ(d.Recalc(root, 0), 50u);
}

TEST(PulseNode, DestroyingNodesLeavesTheRestOfTheTreeConsistent)
{
   Driver d;
   TestNode root("root");
   TestNode keep("keep", 700);
   TestNode orphan1("orphan1", 10), orphan2("orphan2", 20);
   ASSERT_TRUE(root.PutPulseChild(&keep).IsOK());
   {
      TestNode parent("parent");
      ASSERT_TRUE(parent.PutPulseChild(&orphan1).IsOK());
      ASSERT_TRUE(parent.PutPulseChild(&orphan2).IsOK());
      {
         TestNode earliest("earliest", 5);
         ASSERT_TRUE(root.PutPulseChild(&earliest).IsOK());
         EXPECT_EQ(d.Recalc(root, 0), 5u);
      }
      // The destroyed child was the root's earliest: the root must forget it.
      EXPECT_EQ(d.Recalc(root, 0), 700u);
      (void) d.Recalc(parent, 0);
   }
   EXPECT_EQ(orphan1.GetPulseParent(), nullptr);
   EXPECT_EQ(orphan2.GetPulseParent(), nullptr);
   EXPECT_EQ(d.Recalc(orphan2, 0), 20u);   // a working root of its own
   d.Pass(root, 700);
   EXPECT_EQ(keep._numPulses, 1u);
}

TEST(PulseNode, CycleStartTimeIsReadFromTheRoot)
{
   class CycleReader : public PulseNode
   {
   public:
      virtual uint64 GetPulseTime(const PulseArgs &) {return 10;}
      virtual void Pulse(const PulseArgs &) {_seen = GetCycleStartTime();}
      uint64 _seen = 0;
   };
   Driver d;
   TestNode root("root"), mid("mid");
   CycleReader leaf;
   ASSERT_TRUE(root.PutPulseChild(&mid).IsOK());
   ASSERT_TRUE(mid.PutPulseChild(&leaf).IsOK());
   d.Pass(root, 12345);
   EXPECT_EQ(leaf._seen, 12345u);
}

// A seeded random walk checked against a plain model: after any mix of puts,
// removals and time changes, the tree's earliest time equals the minimum of
// the attached leaves' times, and exactly the due leaves are pulsed.
TEST(PulseNode, RandomOperationsAgreeWithAPlainModel)
{
   Driver d;
   TestNode root("root"), groupA("A"), groupB("B");
   ASSERT_TRUE(root.PutPulseChild(&groupA).IsOK());
   ASSERT_TRUE(root.PutPulseChild(&groupB).IsOK());
   std::vector<std::unique_ptr<TestNode> > leaves;
   for (int i = 0; i < 40; i++) leaves.emplace_back(new TestNode("leaf"));

   uint32 seed = 12345;
   auto rnd = [&seed](uint32 n) {seed = seed * 1103515245u + 12345u; return (seed >> 8) % n;};

   uint64 now = 0;
   for (int step = 0; step < 2000; step++)
   {
      TestNode & leaf = *leaves[rnd(40)];
      switch(rnd(4))
      {
         case 0: (void) ((rnd(2) == 0) ? groupA : groupB).PutPulseChild(&leaf); break;
         case 1: if (leaf.GetPulseParent()) (void) leaf.GetPulseParent()->RemovePulseChild(&leaf); break;
         case 2: leaf.SetWhen((rnd(5) == 0) ? TIME_FOREVER : now + rnd(1000)); break;
         default: break;
      }

      uint64 expected = TIME_FOREVER;
      for (auto & l : leaves) if ((l->GetPulseParent()) && (l->_when < expected)) expected = l->_when;
      ASSERT_EQ(d.Recalc(root, now), expected) << "step " << step;

      if (rnd(10) == 0)
      {
         now += rnd(300);
         std::vector<uint32> before;
         for (auto & l : leaves) before.push_back(l->_numPulses);
         d.Pass(root, now);
         for (size_t i = 0; i < leaves.size(); i++)
         {
            const bool due = (leaves[i]->GetPulseParent()) && (leaves[i]->_when <= now);
            ASSERT_EQ(leaves[i]->_numPulses - before[i], due ? 1u : 0u) << "step " << step;
            if (due) leaves[i]->SetWhen(TIME_FOREVER);   // served: stop asking
         }
      }
   }
}

} // namespace
} // namespace tessel
