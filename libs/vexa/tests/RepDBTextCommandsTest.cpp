#include <gtest/gtest.h>

#include "RepDBTestPeer.h"
#include "tessel/system/TimeUtilityFunctions.h"

using namespace tessel;
using namespace vexa;
using vexa_test::Cluster;
using vexa_test::SetRequest;

TEST(RepDBTextCommandsTest, OnlyDiagnosticsComeFromOtherPeers)
{
   const struct {const char * text; bool diagnostic;} cases[] = {
      {"printdbstats", true}, {"printdb x y", true}, {"printpeers", true}, {"printdbchecksums", true}, {"verifydb", true}, {"uptime", true},
      {"die", false}, {"system rm -rf /", false}, {"set roles 1", false}, {"clearlocaldb", false}, {"set deafness 100", false},
      {"allpeers die", false}, {"heartattack", false}, {"printdbx", false}, {"undo", false},
   };
   for (const auto & c : cases) EXPECT_EQ(c.diagnostic, IsReplicationDiagnosticCommand(c.text)) << c.text;

   // "allpeers" reaches this peer itself (and runs there) but the other
   // peers refuse a command that would change them.
   Cluster c({100, 200, 300});
   uint64 now = GetRunTime64();
   ASSERT_TRUE(c.Settle(now));
   EXPECT_TRUE(c.peers[1]->TextCommandReceived("allpeers set transactionlog false"));
   for (int i = 0; i < 5; i++) c.PulseAll(now += 250000);
   EXPECT_TRUE(c.peers[0]->GetDatabase("")->_transactionLogEnabled);
   EXPECT_FALSE(c.peers[1]->GetDatabase("")->_transactionLogEnabled);
   EXPECT_TRUE(c.peers[2]->GetDatabase("")->_transactionLogEnabled);
}

TEST(RepDBTextCommandsTest, OperatorCommands)
{
   Cluster c({100, 200});
   uint64 now = GetRunTime64();
   ASSERT_TRUE(c.Settle(now));
   RepDBPeer & junior = *c.peers[c.peers[0]->IAmTheSeniorPeer() ? 1 : 0];
   ASSERT_NE((uint32) -1, junior.UploadDatabaseUpdateMessage("", SetRequest("a", "1"), "", "Set A", 0));
   ASSERT_TRUE(c.Settle(now));

   EXPECT_TRUE(junior.TextCommandReceived("undo"));
   ASSERT_TRUE(c.Settle(now));
   for (auto & p : c.peers) EXPECT_EQ(nullptr, p->Value("a"));
   EXPECT_TRUE(junior.TextCommandReceived("redo"));
   ASSERT_TRUE(c.Settle(now));
   for (auto & p : c.peers) EXPECT_NE(nullptr, p->Value("a"));

   EXPECT_TRUE(junior.TextCommandReceived(String("revert tag=%1 delta=-1").Arg(junior.GetDatabase("")->_nextTag - 3)));   // before "a"
   ASSERT_TRUE(c.Settle(now));
   for (auto & p : c.peers) EXPECT_EQ(nullptr, p->Value("a"));

   EXPECT_TRUE(junior.TextCommandReceived("set autorestoredb false"));
   EXPECT_FALSE(junior.GetDatabase("")->_autoRestoreOnChecksumError);
   EXPECT_TRUE(junior.TextCommandReceived("set curdb nope"));   // unknown: the target stays
   EXPECT_TRUE(junior.TextCommandReceived("set autorestoredb"));
   EXPECT_TRUE(junior.GetDatabase("")->_autoRestoreOnChecksumError);

   EXPECT_TRUE(junior.TextCommandReceived("in 5 seconds no comma"));
   EXPECT_TRUE(junior.TextCommandReceived("in 1 second, set autorestoredb false"));
   EXPECT_TRUE(junior.GetDatabase("")->_autoRestoreOnChecksumError);
   c.PulseAll(now += 2000000);
   EXPECT_FALSE(junior.GetDatabase("")->_autoRestoreOnChecksumError);

   junior.IncrementTally(REPDB_TALLY_UNKNOWN_MESSAGE);
   EXPECT_TRUE(junior.TextCommandReceived("cleardbstats"));
   EXPECT_EQ(0u, junior.GetEventTally(REPDB_TALLY_UNKNOWN_MESSAGE));
   EXPECT_EQ(0u, junior.GetNotSynchedChord());
   EXPECT_TRUE(junior.TextCommandReceived("printdblog"));
   EXPECT_TRUE(junior.TextCommandReceived("printdbstats"));
   EXPECT_TRUE(junior.TextCommandReceived("printpeers"));
}
