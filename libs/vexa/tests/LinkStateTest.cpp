#include <gtest/gtest.h>
#include <string.h>

#include "vexa/support/LinkState.h"

using namespace tessel;
using namespace vexa;

static LinkState MakeTwoRoleState()
{
   LinkState s(false, 0);
   s.SetNumPrimaryKCURoles(2);
   return s;
}

TEST(LinkState, NewStateHasNoRolesAndNoActiveMatrix)
{
   LinkState s(false, 0);
   EXPECT_EQ(0, s.GetNumRolesPassingAudio());
   EXPECT_EQ(0, s.CalculateScore(s));
   EXPECT_FALSE(s.GetKMXModule(0).IsActive());
   EXPECT_FALSE(s.GetKMXModule(1).IsActive());
   EXPECT_TRUE(s.LinkHasOnlineEndpoints(0, 0));
}

TEST(LinkState, TwoRolesActivateProcessorsAndStandbyTakesOver)
{
   LinkState s = MakeTwoRoleState();
   EXPECT_TRUE(s.GetKCUModule(0).IsActive());
   EXPECT_TRUE(s.GetKCUModule(1).IsActive());
   EXPECT_FALSE(s.GetKCUModule(2).IsActive());
   EXPECT_FALSE(s.GetKCUModule(4).IsActive());
   EXPECT_TRUE(s.GetKMXModule(0).IsActive());
   EXPECT_FALSE(s.GetKMXModule(1).IsActive());
   EXPECT_EQ(2, s.GetNumRolesPassingAudio());
   EXPECT_EQ(2000000, s.CalculateScore(s));

   s.SetKCUOnline(1, false);
   EXPECT_TRUE(s.GetKCUModule(4).IsActive());
   EXPECT_EQ(2, s.GetNumRolesPassingAudio());

   // Losing the active matrix moves the audio to the other one.
   s.SetKMXOnline(0, false);
   EXPECT_TRUE(s.GetKMXModule(1).IsActive());
   EXPECT_EQ(2, s.GetNumRolesPassingAudio());
   s.SetLinkCut(0, 1, true);
   EXPECT_FALSE(s.IsLinkPassingAudio(0, 1));
   EXPECT_EQ(1, s.GetNumRolesPassingAudio());
}

TEST(LinkState, OneRoleIgnoresMatricesAndLinks)
{
   LinkState s(false, 0);
   s.SetNumPrimaryKCURoles(1);
   for (int i = 0; i < 5; i++) for (int j = 0; j < 2; j++) s.SetLinkCut(i, j, true);
   s.SetKMXOnline(0, false);
   s.SetKMXOnline(1, false);
   EXPECT_EQ(1, s.GetNumRolesPassingAudio());
}

TEST(LinkState, BypassWithoutStandbyScoresZero)
{
   LinkState s = MakeTwoRoleState();
   s.SetKCUOnline(4, false);
   s.BypassKCU(2);
   EXPECT_EQ(0, s.CalculateScore(s));
}

TEST(LinkState, ConnectorMaskZeroMakesEverythingUnavailable)
{
   LinkState s(true, 0);
   s.SetNumPrimaryKCURoles(2);
   EXPECT_EQ(0, s.GetNumRolesPassingAudio());
   for (int i = 0; i < 5; i++) for (int j = 0; j < 2; j++) EXPECT_FALSE(s.IsLinkPassingAudio(i, j));

   // With connector 0 allowed, a processor with that connector broken drops out and the standby covers it.
   LinkState t(true, 1);
   t.SetNumPrimaryKCURoles(2);
   EXPECT_EQ(2, t.GetNumRolesPassingAudio());
   t.SetAVBConnectorBroken(0, 0, true);
   EXPECT_FALSE(t.GetKCUModule(0).IsActive());
   EXPECT_TRUE(t.GetKCUModule(4).IsActive());
   EXPECT_EQ(2, t.GetNumRolesPassingAudio());
}

TEST(LinkState, ExclusionsFindTheBypassThatRestoresAudio)
{
   // Processor 0's link to the active matrix is cut and the processor still
   // holds its role: bypassing it lets the standby carry role 0.
   LinkState s = MakeTwoRoleState();
   s.SetLinkCut(0, 0, true);
   s.SetLinkCut(0, 1, true);
   EXPECT_EQ(1, s.GetNumRolesPassingAudio());
   const LinkState best = s.GetWithExclusions();
   EXPECT_EQ(2, best.GetNumRolesPassingAudio());
   EXPECT_TRUE(best.GetKCUModule(0).IsBypassed());
   EXPECT_EQ(0, best.GetFailedKCURole());
   EXPECT_GT(best.CalculateScore(s), s.CalculateScore(s));
}

TEST(LinkState, ExclusionsWithoutAlternativesReturnEqualCopy)
{
   LinkState s = MakeTwoRoleState();
   for (int i = 1; i < 5; i++) s.SetKCUOnline(i, false);
   s.SetKMXOnline(1, false);
   EXPECT_TRUE(s.GetWithExclusions() == s);
}

TEST(LinkState, TiesKeepTheEarlierCandidate)
{
   // Every candidate that bypasses an idle processor scores the same as the
   // state itself minus the bypass penalty, so the state itself stays best.
   LinkState s = MakeTwoRoleState();
   EXPECT_TRUE(s.GetWithExclusions() == s);

   LinkState best = s;
   int32 bestScore = s.CalculateScore(s);
   LinkState equal = s;
   equal.SetKCUUnreliable(3, true);   // idle module: same score, different state
   ASSERT_EQ(bestScore, equal.CalculateScore(s));
   s.ConsiderPossibleState(bestScore, best, equal, s);
   EXPECT_FALSE(best.IsKCUUnreliable(3));
}

TEST(LinkState, UnreliableActiveModulesLowerTheScore)
{
   LinkState s = MakeTwoRoleState();
   LinkState u = s;
   u.SetKCUUnreliable(0, true);
   u.SetKMXUnreliable(0, true);
   EXPECT_EQ(2000000 - 28000, u.CalculateScore(s));
}

TEST(LinkState, FlattenRoundTripAndEquality)
{
   LinkState s(true, 0xFF);
   s.SetNumPrimaryKCURoles(3);
   s.SetLinkCut(2, 1, true);
   s.SetKCUUnreliable(1, true);
   s.SetAVBConnectorBroken(3, 1, true);
   ASSERT_EQ(-1, s.GetFailedKCURole());

   uint8 buf[20];
   s.Flatten(buf);
   EXPECT_EQ(3, buf[0]);
   EXPECT_EQ(255, buf[1]);
   EXPECT_EQ(2 | (0x3F << 2), buf[2]);          // only six mask bits survive
   EXPECT_EQ(1, buf[5 + 2 * 2 + 1]);           // processor 2 to matrix 1

   LinkState r(false, 0);
   EXPECT_EQ(B_ERROR, r.Unflatten(buf, 19));
   EXPECT_TRUE(r == LinkState(false, 0));       // a refused buffer changes nothing
   ASSERT_EQ(B_NO_ERROR, r.Unflatten(buf, 20));
   EXPECT_EQ(255, r.GetFailedKCURole());
   EXPECT_FALSE(r == s);                         // the failed role now reads 255
   r.SetFailedKCURole(-1);
   EXPECT_TRUE(r == s);

   LinkState differentMask(false, 3);
   differentMask.SetNumPrimaryKCURoles(3);
   differentMask.SetLinkCut(2, 1, true);
   differentMask.SetKCUUnreliable(1, true);
   differentMask.SetAVBConnectorBroken(3, 1, true);
   EXPECT_TRUE(differentMask == s);   // connector settings are not compared
}

// A flattened state from outside may claim any role count, and callers may
// pass any slot number: nothing may index past the slot arrays.
TEST(LinkState, OutsideRoleCountsAndSlotsAreRangeChecked)
{
   uint8 buf[20];
   memset(buf, 0xFF, sizeof(buf));
   LinkState s(false, 0);
   ASSERT_EQ(B_NO_ERROR, s.Unflatten(buf, sizeof(buf)));
   EXPECT_EQ(255, s.GetNumPrimaryKCURoles());
   EXPECT_EQ(0, s.GetNumRolesPassingAudio());   // every module bypassed
   (void) s.GetWithExclusions();
   (void) s.ToString();

   LinkState t(false, 0);
   t.SetNumPrimaryKCURoles(200);
   EXPECT_EQ(5, t.GetNumRolesPassingAudio());
   for (int bad : {-1, 5, 1000})
   {
      t.SetKCUOnline(bad, false);
      t.SetKMXOnline(bad, false);
      t.SetLinkCut(bad, bad, true);
      t.BypassKCU(bad);
      t.BypassKMX(bad);
      t.SetAVBConnectorBroken(bad, 0, true);
      EXPECT_FALSE(t.IsLinkPassingAudio(bad, 0));
      EXPECT_FALSE(t.LinkHasOnlineEndpoints(0, bad));
   }
   EXPECT_EQ(5, t.GetNumRolesPassingAudio());
}

TEST(LinkState, DumpListsScoreModulesAndConnections)
{
   const LinkState s = MakeTwoRoleState();
   const String dump = s.ToString();
   EXPECT_TRUE(dump.StartsWith("LinkState(2000000):  NumPrimaryKCURoles=2 _failedKCURole=-1\n>  KMX #0: online=1 bypassed=0 active=1 unreliable=0 avbBroken=0,0\n"));
   EXPECT_GE(dump.IndexOf(">      Connection kmx0->kcu1: [hasEnds=1 onlineEnds=1 passingAudio=1] cut=0\n"), 0);
   EXPECT_TRUE(dump.EndsWith(">  KCU #4: online=1 bypassed=0 active=0 unreliable=0 avbBroken=0,0\n"));
}
