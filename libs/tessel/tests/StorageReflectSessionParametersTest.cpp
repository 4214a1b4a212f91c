#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StorageTestSupport.h"

namespace tessel {
namespace {

using namespace storage_test;

class StorageReflectSessionParametersTest : public StorageFixture
{
protected:
   MessageRef GetParams(TestStorageSession * s)
   {
      s->Send(Cmd(SRS_COMMAND_GET_PARAMS));
      const std::vector<MessageRef> replies = s->Take(SRS_RESULT_PARAMS);
      EXPECT_EQ(1u, replies.size());
      return replies.empty() ? MessageRef() : replies[0];
   }

   // A message to pass on, with what-code 0x12345678.
   static MessageRef Note(const std::vector<std::string> & keys = {})
   {
      MessageRef m = Cmd(0x12345678);
      for (const std::string & k : keys) {EXPECT_TRUE(m->AddString(SRS_NAME_KEYS, k.c_str()).IsOK());}
      return m;
   }

   static uint32 CountNotes(TestStorageSession * s)
   {
      uint32 n = 0;
      for (const MessageRef & m : s->Take()) if (m->what == 0x12345678) n++;
      return n;
   }
};

TEST_F(StorageReflectSessionParametersTest, SubscribingSendsCurrentValuesUnlessQuiet)
{
   TestStorageSession * w = AddSession("hostW");
   TestStorageSession * r = AddSession("hostR");
   w->Send(SetCmd({{"x", 1}}));
   r->Send(SetCmd({{"x", 2}}));

   MessageRef quiet = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(quiet->AddBool("SUBSCRIBE:x", true).IsOK());
   ASSERT_TRUE(quiet->AddBool(SRS_NAME_SUBSCRIBE_QUIETLY, true).IsOK());
   r->Send(quiet);
   EXPECT_TRUE(r->Take().empty());

   MessageRef loud = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(loud->AddBool("SUBSCRIBE:x", true).IsOK());
   r->Send(loud);
   const std::vector<MessageRef> values = r->Take(SRS_RESULT_NODE_DATA);
   ASSERT_EQ(1u, values.size());
   EXPECT_EQ((std::vector<std::string>{w->PathOf("x")}), FieldNames(*values[0]));   // own node hidden
}

TEST_F(StorageReflectSessionParametersTest, GetParamsReportsStoredAndServerValues)
{
   TestStorageSession * s = AddSession();
   MessageRef set = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(set->AddString("custom", "yes").IsOK());
   ASSERT_TRUE(set->AddInt32(SRS_NAME_PRIVILEGE_BITS, -1).IsOK());
   ASSERT_TRUE(set->AddBool(SRS_NAME_SUBSCRIBE_QUIETLY, true).IsOK());
   ASSERT_TRUE(set->AddBool(SRS_NAME_REFLECT_TO_SELF, true).IsOK());
   s->Send(set);
   EXPECT_FALSE(s->HasPrivilege(SRS_PRIVILEGE_KICK));

   const MessageRef p = GetParams(s);
   ASSERT_TRUE(p);
   EXPECT_EQ(static_cast<uint32>(SRS_RESULT_PARAMS), p->what);
   const struct {const char * name; uint32 type;} present[] = {
      {"custom", B_STRING_TYPE}, {"!Self", B_BOOL_TYPE}, {"!G2N", B_BOOL_TYPE}, {"!N2G", B_BOOL_TYPE}, {"!Root", B_STRING_TYPE},
      {"!Msv", B_STRING_TYPE}, {"!Mav", B_INT64_TYPE}, {"!Mus", B_INT64_TYPE}, {"!Mmx", B_INT64_TYPE}, {"!Mup", B_INT64_TYPE},
      {"!Mct", B_INT64_TYPE}, {"!Mcl", B_INT64_TYPE}, {"!Mrt", B_INT64_TYPE}, {"!Mns", B_INT64_TYPE}, {"!Ssi", B_INT64_TYPE},
   };
   for (const auto & f : present) {EXPECT_TRUE(p->GetMessageField(f.name, f.type)) << f.name;}
   for (const char * absent : {"!Priv", "!SnQs", "!Dsub"}) {EXPECT_FALSE(p->GetMessageField(absent, B_ANY_TYPE)) << absent;}

   EXPECT_EQ((std::vector<std::string>{"8.70"}), StringsIn(*p, "!Msv"));
   EXPECT_EQ((std::vector<std::string>{s->GetSessionRootPath().Cstr()}), StringsIn(*p, "!Root"));
   int64 limit = 0;
   ASSERT_TRUE(p->FindInt64("!Mns", 0, limit).IsOK());
   EXPECT_EQ(4294967295LL, limit);

   // A forwarding flag can be removed once it has been set, which turns it off.
   s->Send(KeysCmd(SRS_COMMAND_REMOVE_PARAMS, {"!G2N"}));
   EXPECT_TRUE(s->IsForwardingFlagSet(DUMB_REFLECT_FLAG_GATEWAY_TO_NEIGHBORS));
   MessageRef setG2N = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(setG2N->AddBool("!G2N", true).IsOK());
   s->Send(setG2N);
   s->Send(KeysCmd(SRS_COMMAND_REMOVE_PARAMS, {"!G2N"}));
   EXPECT_FALSE(GetParams(s)->GetMessageField("!G2N", B_ANY_TYPE));
   EXPECT_FALSE(s->IsForwardingFlagSet(DUMB_REFLECT_FLAG_GATEWAY_TO_NEIGHBORS));
}

TEST_F(StorageReflectSessionParametersTest, RemoveParamsTakesLiteralNamesAndPatterns)
{
   TestStorageSession * s = AddSession();
   MessageRef set = Cmd(SRS_COMMAND_SET_PARAMS);
   for (const char * name : {"SUBSCRIBE:a", "SUBSCRIBE:b/c", "keep", "drop1", "drop2", "we*rd"}) {ASSERT_TRUE(set->AddBool(name, true).IsOK());}
   ASSERT_TRUE(set->AddBool(SRS_NAME_SUBSCRIBE_QUIETLY, true).IsOK());
   s->Send(set);
   EXPECT_EQ(2u, s->GetSubscriptionPaths().GetEntries().GetNumItems());

   s->Send(KeysCmd(SRS_COMMAND_REMOVE_PARAMS, {"SUBSCRIBE:*", "drop?", "we\\*rd", "missing", "[bad"}));
   EXPECT_EQ(0u, s->GetSubscriptionPaths().GetEntries().GetNumItems());
   EXPECT_EQ((std::vector<std::string>{"keep"}), FieldNames(s->GetSessionParameters()));
   EXPECT_TRUE(s->Take().empty());
}

TEST_F(StorageReflectSessionParametersTest, PassedOnMessagesGoToTheOwnersOfTheNamedNodes)
{
   TestStorageSession * sender = AddSession("hostS");
   TestStorageSession * withNode = AddSession("hostA");
   TestStorageSession * without = AddSession("hostB");
   withNode->Send(SetCmd({{"x", 1}}));
   sender->Send(SetCmd({{"x", 1}}));

   const struct {const char * name; std::vector<std::string> keys; bool self; uint32 toSender, toWithNode, toWithout;} cases[] = {
      {"every home node",         {"/*/*"}, false, 0, 1, 1},
      {"every home node, !Self",  {"/*/*"}, true,  1, 1, 1},
      {"relative: below homes",   {"*"},    false, 0, 1, 0},
      {"named node only",         {"x"},    true,  1, 1, 0},
      {"no keys: broadcast",      {},       false, 0, 1, 1},
   };
   for (const auto & tc : cases)
   {
      MessageRef flags = Cmd(tc.self ? SRS_COMMAND_SET_PARAMS : SRS_COMMAND_REMOVE_PARAMS);
      if (tc.self) {ASSERT_TRUE(flags->AddBool(SRS_NAME_REFLECT_TO_SELF, true).IsOK());}
              else {ASSERT_TRUE(flags->AddString(SRS_NAME_KEYS, SRS_NAME_REFLECT_TO_SELF).IsOK());}
      sender->Send(flags);
      (void) sender->Take();

      sender->Send(Note(tc.keys));
      EXPECT_EQ(tc.toSender,   CountNotes(sender))   << tc.name;
      EXPECT_EQ(tc.toWithNode, CountNotes(withNode)) << tc.name;
      EXPECT_EQ(tc.toWithout,  CountNotes(without))  << tc.name;
   }

   // The "session" field carries the sender's id; a receiver without "!N2G" drops it.
   MessageRef tagged = Note({"/*/*"});
   ASSERT_TRUE(tagged->AddString(SRS_NAME_SESSION, "forged").IsOK());
   sender->Send(tagged);
   const std::vector<MessageRef> got = withNode->Take();
   ASSERT_EQ(1u, got.size());
   EXPECT_EQ((std::vector<std::string>{sender->GetSessionIDString().Cstr()}), StringsIn(*got[0], SRS_NAME_SESSION));
   EXPECT_EQ(1u, CountNotes(without));

   MessageRef setN2G = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(setN2G->AddBool("!N2G", true).IsOK());
   without->Send(setN2G);
   without->Send(KeysCmd(SRS_COMMAND_REMOVE_PARAMS, {"!N2G"}));
   sender->Send(Note({"/*/*"}));
   EXPECT_EQ(0u, CountNotes(without));
   EXPECT_EQ(1u, CountNotes(withNode));

   // Without "!G2N" an unaddressed message goes nowhere.
   MessageRef setG2N = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(setG2N->AddBool("!G2N", true).IsOK());
   sender->Send(setG2N);
   sender->Send(KeysCmd(SRS_COMMAND_REMOVE_PARAMS, {"!G2N"}));
   sender->Send(Note());
   EXPECT_EQ(0u, CountNotes(withNode));
}

TEST_F(StorageReflectSessionParametersTest, DefaultRouteSteersUnaddressedMessages)
{
   TestStorageSession * sender = AddSession("hostS");
   TestStorageSession * owner = AddSession("hostA");
   TestStorageSession * other = AddSession("hostB");
   owner->Send(SetCmd({{"x", 1}}));

   MessageRef route = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(route->AddString(SRS_NAME_KEYS, "x").IsOK());
   sender->Send(route);
   EXPECT_EQ((std::vector<std::string>{"x"}), StringsIn(*GetParams(sender), SRS_NAME_KEYS));

   sender->Send(Note());
   EXPECT_EQ(1u, CountNotes(owner));
   EXPECT_EQ(0u, CountNotes(other));

   sender->Send(KeysCmd(SRS_COMMAND_REMOVE_PARAMS, {SRS_NAME_KEYS}));
   sender->Send(Note());
   EXPECT_EQ(1u, CountNotes(owner));
   EXPECT_EQ(1u, CountNotes(other));
}

TEST_F(StorageReflectSessionParametersTest, PrivilegesComeFromHostPatternsInTheCentralState)
{
   ASSERT_TRUE(CentralState().AddString("priv1", "10.0.*").IsOK());
   ASSERT_TRUE(CentralState().AddString("priv2", "nomatch").IsOK());
   ASSERT_TRUE(CentralState().AddString("priv2", "10.0.0.?").IsOK());
   ASSERT_TRUE(CentralState().AddString("priv3", "admin").IsOK());

   const struct {const char * host; int32 expectedBits;} cases[] = {
      {"10.0.0.7", 6}, {"10.0.1.7", 2}, {"admin", -1}, {"guest", 0},
   };
   for (const auto & tc : cases)
   {
      TestStorageSession * s = AddSession(tc.host);
      int32 bits = 0;
      (void) s->GetSessionParameters().FindInt32(SRS_NAME_PRIVILEGE_BITS, 0, bits);
      EXPECT_EQ(tc.expectedBits, bits) << tc.host;
      for (int p = 0; p < SRS_NUM_PRIVILEGES; p++) {EXPECT_EQ(((tc.expectedBits >> p) & 1) != 0, s->HasPrivilege(p)) << tc.host << " " << p;}
   }
}

TEST_F(StorageReflectSessionParametersTest, FindMatchingSessionsAndNodes)
{
   TestStorageSession * me = AddSession("hostM");
   TestStorageSession * a = AddSession("hostA");
   TestStorageSession * b = AddSession("hostB");
   a->Send(SetCmd({{"x/y", 1}}));
   b->Send(SetCmd({{"z", 1}}));
   me->Send(SetCmd({{"x/q", 1}}));

   Hashtable<String, AbstractReflectSessionRef> found;
   ASSERT_TRUE(me->FindMatchingSessions("x", ConstQueryFilterRef(), found, false).IsOK());
   EXPECT_EQ(1u, found.GetNumItems());
   EXPECT_TRUE(found.ContainsKey(a->GetSessionIDString()));

   found.Clear();
   ASSERT_TRUE(me->FindMatchingSessions("", ConstQueryFilterRef(), found, true).IsOK());
   EXPECT_EQ(3u, found.GetNumItems());
   EXPECT_EQ(b, me->FindMatchingSession("z", ConstQueryFilterRef(), false).GetObjectPointer());

   Queue<DataNodeRef> nodes;
   ASSERT_TRUE(me->FindMatchingNodes("x/*", ConstQueryFilterRef(), nodes).IsOK());   // below the own node
   ASSERT_EQ(1u, nodes.GetNumItems());
   EXPECT_STREQ("q", nodes[0]->GetNodeName().Cstr());

   nodes.Clear();
   ASSERT_TRUE(me->FindMatchingNodes("/*/*/x/*", ConstQueryFilterRef(), nodes, 1).IsOK());
   EXPECT_EQ(1u, nodes.GetNumItems());
   EXPECT_TRUE(me->FindMatchingNode("/hostA/*/x/y", ConstQueryFilterRef()));
   EXPECT_FALSE(me->FindMatchingNode("nothing", ConstQueryFilterRef()));

   // Sending to the sessions a pattern selects.
   ASSERT_TRUE(me->SendMessageToMatchingSessions(Note(), "z", ConstQueryFilterRef(), false).IsOK());
   EXPECT_EQ(1u, CountNotes(b));
   EXPECT_EQ(0u, CountNotes(a));
}

} // namespace
} // namespace tessel
