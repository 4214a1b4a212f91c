#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/support/AliasResolver.h"

using namespace tessel;
using namespace vexa;

namespace {

// A gateway that records what the resolver asks of it.
class RecordingGateway : public IAutomationUpdateGateway
{
public:
   virtual status_t SendMessageToGateway(const MessageRef &, IUpdateGatewaySubscriber *) override {return B_ERROR;}
   virtual void GatewayShutdown() override {}
   virtual bool IsConnected() const override {return connected;}
   virtual status_t AddAutomationSubscription(const String & path, const ConstQueryFilterRef &, IAutomationSubscriber *, bool) override {subscribedPath = path; return subscribeResult;}
   virtual status_t RemoveAutomationSubscription(const String &, const ConstQueryFilterRef &, IAutomationSubscriber *) override {return B_NO_ERROR;}
   virtual status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber *) override {return B_NO_ERROR;}
   virtual status_t RequestAutomationNodeValues(const String &, const ConstQueryFilterRef &) override {return B_NO_ERROR;}
   virtual status_t RequestAutomationNodeSubtrees(const Queue<String> &, const Queue<ConstQueryFilterRef> &, const String &, uint32, IAutomationSubscriber *) override {return B_NO_ERROR;}
   virtual status_t CancelAutomationNodeSubtreesRequest(const String &, IAutomationSubscriber *) override {return B_NO_ERROR;}
   virtual status_t UploadAutomationNodeValues(const String &, const MessageRef &) override {return B_NO_ERROR;}
   virtual status_t UploadAutomationNodeValue(const String &, const MessageRef &, IAutomationSubscriber *, uint32, const char *, const char *) override {return B_NO_ERROR;}
   virtual status_t UpdateLastInsertedNodes(const MessageRef &) override {return B_NO_ERROR;}
   virtual status_t MoveIndexEntry(const String &, const char *) override {return B_NO_ERROR;}
   virtual status_t PingServer(const String & tag, bool, IAutomationSubscriber *) override {pings++; lastPingTag = tag; return B_NO_ERROR;}
   virtual status_t SetSubscriberStatusSubscriptionString(const String &, IAutomationSubscriber *) override {return B_NO_ERROR;}
   virtual uint32 GetUpdateBatchAutomationAddsCounter() const override {return 0;}
   virtual void RegisterSubscriber(IAutomationSubscriber * s) override {registered = s;}
   virtual bool IsRegisteredSubscriber(const IAutomationSubscriber * s) const override {return s == registered;}
   virtual void UnregisterSubscriber(IAutomationSubscriber * s) override {if (s == registered) registered = nullptr;}

   bool connected = true;
   status_t subscribeResult;
   String subscribedPath;
   String lastPingTag;
   int pings = 0;
   IAutomationSubscriber * registered = nullptr;
};

class CountingTarget : public IAliasesChangedTarget
{
public:
   virtual void AliasesChanged() override {count++;}
   int count = 0;
};

const char * const ALIAS_PATH = "default/msetup/venues/10000/ipaliases/";

MessageRef MakeAliasArchive(const char * name, std::initializer_list<const char *> values, bool enabled = true)
{
   KalvexAlias a;
   a.SetName(name);
   for (const char * v : values) (void) a.GetValues().AddTail(v);
   if (enabled == false) a.ClearPermissionBit(2);
   return GetDBObjectArchive(a);
}

String Join(const NameSet & names)
{
   String ret;
   for (HashtableIterator<String, Void> iter(names); iter.HasData(); iter++) ret = ret.AppendWord(iter.GetKey(), " ");
   return ret;
}

class AliasResolverTest : public ::testing::Test
{
protected:
   AliasResolverTest() : resolver(&gateway, &target) {}

   void Put(int id, const char * name, std::initializer_list<const char *> values, bool enabled = true)
   {
      resolver.AutomationEntryUpdated(String(ALIAS_PATH) + String("%1").Arg(id), MakeAliasArchive(name, values, enabled));
   }

   String Resolve(const char * name, const NameSet & known = NameSet())
   {
      NameSet results;
      EXPECT_EQ(B_NO_ERROR, resolver.ResolveAddressesFromString(known, name, results)) << name;
      return Join(results);
   }

   RecordingGateway gateway;
   CountingTarget target;
   AliasResolver resolver;
};

}

TEST_F(AliasResolverTest, StartSubscribesAndPings)
{
   EXPECT_EQ(&resolver, gateway.registered);
   EXPECT_FALSE(resolver.IsStarted());
   ASSERT_EQ(B_NO_ERROR, resolver.Start());
   EXPECT_TRUE(resolver.IsStarted());
   EXPECT_STREQ("default/msetup/venues/10000/ipaliases/*", gateway.subscribedPath.Cstr());
   EXPECT_STREQ("startup", gateway.lastPingTag.Cstr());

   resolver.ServerPonged("other");
   EXPECT_FALSE(resolver.HasReceivedStartupPong());
   resolver.ServerPonged("startup");
   EXPECT_TRUE(resolver.HasReceivedStartupPong());

   gateway.connected = false;
   resolver.AutomationGatewayConnectionStateChanged();
   EXPECT_FALSE(resolver.HasReceivedStartupPong());
   EXPECT_EQ(1, gateway.pings);

   AliasResolver failing(nullptr, nullptr);   // the dummy gateway refuses
   EXPECT_EQ(B_ERROR, failing.Start());
   EXPECT_FALSE(failing.IsStarted());
}

TEST_F(AliasResolverTest, ResolvesAliasesOfAliasesIgnoringCase)
{
   Put(1, "Stage", {"10.0.0.5", "Booth"});
   Put(2, "booth", {"10.0.0.9"});
   EXPECT_STREQ("10.0.0.5 10.0.0.9", Resolve("stage").Cstr());
   NameSet results;
   ASSERT_EQ(B_NO_ERROR, resolver.ResolveAddressesFromStringList(NameSet(), " STAGE ; ;10.1.1.1", results));
   EXPECT_STREQ("10.0.0.5 10.0.0.9 10.1.1.1", Join(results).Cstr());
   EXPECT_STREQ("nobody", Resolve("nobody").Cstr());
   EXPECT_STREQ("10.0.0.5 10.0.0.9", Resolve("*").Cstr());
}

TEST_F(AliasResolverTest, CyclesEmptyAliasesAndKnownNames)
{
   Put(1, "A", {"B", "x"});
   Put(2, "B", {"A"});
   EXPECT_STREQ("x", Resolve("A").Cstr());
   Put(1, "A", {"B"});
   EXPECT_STREQ("", Resolve("A").Cstr());
   Put(3, "Empty", {});
   EXPECT_STREQ("", Resolve("empty").Cstr());

   AliasResolver plain(nullptr, nullptr);
   NameSet known;
   (void) known.PutWithDefault("Alice");
   (void) known.PutWithDefault("Bob");
   NameSet results;
   ASSERT_EQ(B_NO_ERROR, plain.ResolveAddressesFromString(known, "a*", results));
   EXPECT_STREQ("Alice", Join(results).Cstr());
   results.Clear();
   ASSERT_EQ(B_NO_ERROR, plain.ResolveAddressesFromString(known, "*", results));
   EXPECT_STREQ("Alice Bob", Join(results).Cstr());
}

TEST_F(AliasResolverTest, DisabledAliasesNeverExpand)
{
   Put(1, "Stage", {"10.0.0.5"}, false);
   EXPECT_STREQ("Stage", Resolve("Stage").Cstr());
   EXPECT_TRUE(resolver.IsDisabledAliasName("Stage"));
   EXPECT_FALSE(resolver.IsDisabledAliasName("stage"));
   resolver.FlushTargetNotification();
   EXPECT_EQ(0, target.count);   // disabled aliases never reach the target

   Put(1, "Stage", {"10.0.0.5"}, true);
   EXPECT_FALSE(resolver.IsDisabledAliasName("Stage"));
   Put(1, "Stage", {"10.0.0.5"}, false);   // enabled -> disabled is a change
   resolver.AutomationUpdateBatchEnding();
   EXPECT_EQ(1, target.count);
}

TEST_F(AliasResolverTest, UpdatesRemovalsAndForeignPaths)
{
   Put(7, "Seven", {"10.0.0.7"});
   resolver.AutomationUpdateBatchEnding();
   EXPECT_EQ(1, target.count);
   resolver.AutomationEntryUpdated("default/other/7", MakeAliasArchive("Other", {"1"}));
   EXPECT_STREQ("Other", Resolve("Other").Cstr());

   resolver.AutomationEntryUpdated(String(ALIAS_PATH) + "7", MessageRef());
   resolver.AutomationUpdateBatchEnding();
   EXPECT_EQ(2, target.count);
   EXPECT_STREQ("Seven", Resolve("Seven").Cstr());

   // A bad archive is logged and leaves the alias out.
   MessageRef bad = GetMessageFromPool(0x1234);
   resolver.AutomationEntryUpdated(String(ALIAS_PATH) + "8", bad);
   EXPECT_STREQ("x", Resolve("x").Cstr());
}

TEST_F(AliasResolverTest, ExpandsDollarTokensLongestFirst)
{
   Put(1, "Stage", {"10.0.0.5", "Booth"});
   Put(2, "booth", {"10.0.0.9"});
   Put(3, "StageLeft", {"10.0.0.6"});
   EXPECT_STREQ("play 10.0.0.5,10.0.0.9", resolver.ExpandAliasesInString("play $Stage").Cstr());
   EXPECT_STREQ("play $stage", resolver.ExpandAliasesInString("play $stage").Cstr());
   EXPECT_STREQ("to 10.0.0.6 and 10.0.0.5,10.0.0.9", resolver.ExpandAliasesInString("to $StageLeft and $Stage").Cstr());
   EXPECT_STREQ("no dollar", resolver.ExpandAliasesInString("no dollar").Cstr());
}

// An alias value could otherwise slip a path or shell text into script
// arguments and file paths through "$" expansion.
TEST_F(AliasResolverTest, UnsafeExpansionsAreLeftUnexpanded)
{
   Put(1, "Evil", {"../../etc/passwd"});
   Put(2, "Shell", {"a;rm -rf x"});
   Put(3, "Fine", {"fe80::1%eth0", "John Smith"});
   EXPECT_STREQ("open $Evil", resolver.ExpandAliasesInString("open $Evil").Cstr());
   EXPECT_STREQ("run $Shell", resolver.ExpandAliasesInString("run $Shell").Cstr());
   EXPECT_STREQ("ping fe80::1%eth0,John Smith", resolver.ExpandAliasesInString("ping $Fine").Cstr());
}

TEST_F(AliasResolverTest, EnvironmentVariablesAndLocalAliases)
{
   Put(1, "Stage", {"10.0.0.5", "Booth"});
   Put(2, "booth", {"10.0.0.9"});
   Put(3, "Loop", {"Loop"});
   KalvexAliasRef local(new KalvexAlias);
   local->SetName("RECALLING_CLIENT");
   (void) local->GetValues().AddTail("alice");
   (void) resolver.GetLocalAliases().Put(0, local);

   Hashtable<String, String> env;
   ASSERT_EQ(B_NO_ERROR, resolver.GetEnvironmentVariablesForPythonScript(env));
   EXPECT_STREQ("10.0.0.5,10.0.0.9", env.GetWithDefault("alias_Stage").Cstr());
   EXPECT_STREQ("10.0.0.9", env.GetWithDefault("alias_booth").Cstr());
   EXPECT_STREQ("alice", env.GetWithDefault("alias_RECALLING_CLIENT").Cstr());
   EXPECT_FALSE(env.ContainsKey("alias_Loop"));
   EXPECT_EQ(3u, env.GetNumItems());

   // A connection change forgets the database aliases but keeps the local ones.
   resolver.AutomationGatewayConnectionStateChanged();
   EXPECT_STREQ("stage", Resolve("stage").Cstr());
   EXPECT_STREQ("alice", Resolve("recalling_client").Cstr());
}
