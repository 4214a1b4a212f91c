#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "StorageTestSupport.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/regex/NumericQueryFilter.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {
namespace {

using namespace storage_test;

// The nodes below (node) as relative path -> "v" (-1 without one).
void CollectTree(const DataNode & node, const std::string & prefix, std::map<std::string, int32> & out)
{
   if (node.GetChildren() == nullptr) return;
   for (HashtableIterator<String, DataNodeRef> iter(*node.GetChildren()); iter.HasData(); iter++)
   {
      const std::string path = prefix.empty() ? iter.GetKey().Cstr() : (prefix + "/" + iter.GetKey().Cstr());
      out[path] = ValueOf(iter.GetValue()->GetData());
      CollectTree(*iter.GetValue(), path, out);
   }
}

std::map<std::string, int32> TreeOf(const TestStorageSession & s)
{
   std::map<std::string, int32> ret;
   if (s.GetSessionNode()) CollectTree(*s.GetSessionNode(), "", ret);
   return ret;
}

class StorageReflectSessionTest : public StorageFixture {};

TEST_F(StorageReflectSessionTest, SetDataCreatesEveryClauseBelowTheHomeNode)
{
   TestStorageSession * s = AddSession();
   s->Send(SetCmd({{"a/b/c", 1}, {"/ignored", 2}, {"d", 3}}));
   EXPECT_EQ((std::map<std::string, int32>{{"a", -1}, {"a/b", -1}, {"a/b/c", 1}, {"d", 3}}), TreeOf(*s));
   EXPECT_EQ(4u, s->GetNodeCount());
   EXPECT_EQ(5u, s->Node("a/b/c")->GetDepth());
   EXPECT_TRUE(s->Take().empty());   // set-data never answers

   // Several values in one field: each is set in turn, the last one stays.
   MessageRef twice = Cmd(SRS_COMMAND_SET_DATA);
   ASSERT_TRUE(twice->AddMessage("d", Val(4)).IsOK());
   ASSERT_TRUE(twice->AddMessage("d", Val(5)).IsOK());
   s->Send(twice);
   EXPECT_EQ(5, ValueOf(s->Node("d")->GetData()));
}

TEST_F(StorageReflectSessionTest, NodeLimitStopsCreationPartWayWithoutTellingTheClient)
{
   ASSERT_TRUE(CentralState().AddInt32(SRS_NAME_MAX_NODES_PER_SESSION, 2).IsOK());
   TestStorageSession * s = AddSession();
   EXPECT_EQ(2u, s->GetNodeLimit());

   s->Send(SetCmd({{"a/b/c", 1}}));
   EXPECT_EQ((std::map<std::string, int32>{{"a", -1}, {"a/b", -1}}), TreeOf(*s));
   EXPECT_TRUE(s->Take().empty());
   EXPECT_EQ(B_ACCESS_DENIED, s->SetDataNode("a/b/c", Val(1)));

   // Existing nodes can still be updated, and removal makes room again.
   EXPECT_TRUE(s->SetDataNode("a", Val(7)).IsOK());
   s->Send(KeysCmd(SRS_COMMAND_REMOVE_DATA, {"a"}));
   EXPECT_EQ(0u, s->GetNodeCount());
   EXPECT_TRUE(s->SetDataNode("x", Val(1)).IsOK());
}

// What "!SnQ4" (bit chord or int32) and "!SnQ2" do to a set-data command.
TEST_F(StorageReflectSessionTest, SetDataFlagsDecideCreationOverwritingAndNotification)
{
   enum {AS_INT32, AS_BITCHORD, AS_QUIET_FIELD};
   const struct {const char * name; int form; uint32 word; bool existsBefore; int32 expectedValue; bool expectUpdate;} cases[] = {
      {"no flags",                 AS_INT32,       0,    true,  9, true},
      {"no-overwrite on existing", AS_INT32,       2,    true,  1, false},
      {"no-overwrite as chord",    AS_BITCHORD,    2,    true,  1, false},
      {"no-create on missing",     AS_INT32,       1,    false, -2, false},
      {"no-create as chord",       AS_BITCHORD,    1,    false, -2, false},
      {"no-create on existing",    AS_INT32,       1,    true,  9, true},
      {"quiet via int32",          AS_INT32,       4,    true,  9, false},
      {"quiet via !SnQ2",          AS_QUIET_FIELD, 0,    true,  9, false},
      {"high bits are ignored",    AS_INT32,       0x22, true,  1, false},
   };

   TestStorageSession * watcher = AddSession("hostW");
   watcher->Send([] {MessageRef m = Cmd(SRS_COMMAND_SET_PARAMS); EXPECT_TRUE(m->AddBool("SUBSCRIBE:k", true).IsOK()); return m;}());
   (void) watcher->Take();

   for (const auto & tc : cases)
   {
      TestStorageSession * s = AddSession();
      if (tc.existsBefore) {ASSERT_TRUE(s->SetDataNode("k", Val(1)).IsOK());}
      s->PushSubscriptionMessages();
      (void) watcher->Take();

      MessageRef cmd = SetCmd({{"k", 9}});
      if (tc.form == AS_INT32) {ASSERT_TRUE(cmd->AddInt32(SRS_NAME_FLAGS, static_cast<int32>(tc.word)).IsOK());}
      if (tc.form == AS_BITCHORD) {ASSERT_TRUE(SetDataNodeFlags::FromWord(tc.word).AddToMessage(*cmd, SRS_NAME_FLAGS).IsOK());}
      if (tc.form == AS_QUIET_FIELD) {ASSERT_TRUE(cmd->AddBool(SRS_NAME_SET_QUIETLY, true).IsOK());}
      s->Send(cmd);

      const DataNodeRef k = s->Node("k");
      EXPECT_EQ(tc.expectedValue, k ? ValueOf(k->GetData()) : -2) << tc.name;
      EXPECT_EQ(tc.expectUpdate, !watcher->Take(SRS_RESULT_NODE_DATA).empty()) << tc.name;
      RemoveSession(s);
      (void) watcher->Take();
   }
}

TEST_F(StorageReflectSessionTest, PathsTooDeepForTheTreeAreRefused)
{
   TestStorageSession * s = AddSession();
   std::string deep = "n";
   for (int i = 0; i < SRS_MAX_NODE_DEPTH; i++) deep += "/n";
   EXPECT_EQ(B_BAD_ARGUMENT, s->SetDataNode(deep.c_str(), Val(1)));
   EXPECT_EQ(0u, s->GetNodeCount());

   std::string deepest = "n";
   for (uint32 depth = 3; depth < SRS_MAX_NODE_DEPTH; depth++) deepest += "/n";
   EXPECT_TRUE(s->SetDataNode(deepest.c_str(), Val(1)).IsOK());
   EXPECT_EQ(static_cast<uint32>(SRS_MAX_NODE_DEPTH - 2), s->GetNodeCount());
}

TEST_F(StorageReflectSessionTest, GetDataReturnsOtherSessionsNodesInCutMessages)
{
   TestStorageSession * reader = AddSession("hostR");
   TestStorageSession * writer = AddSession("hostW");
   writer->Send(SetCmd({{"x/a", 1}, {"x/b", 2}, {"x/c", 3}, {"y", 4}}));
   reader->Send(SetCmd({{"x/own", 5}}));

   reader->Send(KeysCmd(SRS_COMMAND_GET_DATA, {"x/*"}));
   std::vector<MessageRef> replies = reader->Take();
   ASSERT_EQ(1u, replies.size());
   EXPECT_EQ(static_cast<uint32>(SRS_RESULT_NODE_DATA), replies[0]->what);
   EXPECT_EQ((std::vector<std::string>{writer->PathOf("x/a"), writer->PathOf("x/b"), writer->PathOf("x/c")}), FieldNames(*replies[0]));   // own nodes hidden
   EXPECT_EQ((std::vector<int32>{2}), ValuesIn(*replies[0], writer->PathOf("x/b").c_str()));

   // Cut at "!MxUp" fields per message; nothing selected gives no reply.
   MessageRef params = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(params->AddInt32(SRS_NAME_MAX_UPDATE_MESSAGE_ITEMS, 2).IsOK());
   ASSERT_TRUE(params->AddBool(SRS_NAME_REFLECT_TO_SELF, true).IsOK());
   reader->Send(params);
   reader->Send(KeysCmd(SRS_COMMAND_GET_DATA, {"x/*"}));
   replies = reader->Take(SRS_RESULT_NODE_DATA);
   ASSERT_EQ(2u, replies.size());
   EXPECT_EQ(2u, replies[0]->GetNumNames());
   EXPECT_EQ(2u, replies[1]->GetNumNames());   // the own node is visible with "!Self"

   reader->Send(KeysCmd(SRS_COMMAND_GET_DATA, {"nothing/here"}));
   EXPECT_TRUE(reader->Take().empty());

   // Absolute patterns are taken from the root.
   reader->Send(KeysCmd(SRS_COMMAND_GET_DATA, {"/hostW/*/y"}));
   replies = reader->Take(SRS_RESULT_NODE_DATA);
   ASSERT_EQ(1u, replies.size());
   EXPECT_EQ((std::vector<std::string>{writer->PathOf("y")}), FieldNames(*replies[0]));
}

TEST_F(StorageReflectSessionTest, GetDataFiltersByPayload)
{
   TestStorageSession * reader = AddSession("hostR");
   TestStorageSession * writer = AddSession("hostW");
   writer->Send(SetCmd({{"n/a", 1}, {"n/b", 20}, {"n/c", 30}}));

   MessageRef get = KeysCmd(SRS_COMMAND_GET_DATA, {"n/*"});
   MessageRef filterArchive = GetMessageFromPool();
   ASSERT_TRUE(Int32QueryFilter("v", QUERY_OP_GREATER, 10).SaveToArchive(*filterArchive).IsOK());
   ASSERT_TRUE(get->AddMessage(SRS_NAME_FILTERS, filterArchive).IsOK());
   reader->Send(get);
   const std::vector<MessageRef> replies = reader->Take(SRS_RESULT_NODE_DATA);
   ASSERT_EQ(1u, replies.size());
   EXPECT_EQ((std::vector<std::string>{writer->PathOf("n/b"), writer->PathOf("n/c")}), FieldNames(*replies[0]));
}

TEST_F(StorageReflectSessionTest, RemoveDataRemovesOwnNodesButNeverTheHomeNode)
{
   TestStorageSession * watcher = AddSession("hostW");
   TestStorageSession * s = AddSession();
   s->Send(SetCmd({{"a/b/c", 1}, {"a/d", 2}, {"e", 3}}));
   ASSERT_EQ(5u, s->GetNodeCount());
   watcher->Send([] {MessageRef m = Cmd(SRS_COMMAND_SET_PARAMS); EXPECT_TRUE(m->AddBool("SUBSCRIBE:*", true).IsOK()); EXPECT_TRUE(m->AddBool(SRS_NAME_SUBSCRIBE_QUIETLY, true).IsOK()); return m;}());

   s->Send(KeysCmd(SRS_COMMAND_REMOVE_DATA, {"a"}));
   EXPECT_EQ((std::map<std::string, int32>{{"e", 3}}), TreeOf(*s));
   EXPECT_EQ(1u, s->GetNodeCount());   // every node of the subtree counted
   std::vector<MessageRef> updates = watcher->Take(SRS_RESULT_NODE_DATA);
   ASSERT_EQ(1u, updates.size());
   EXPECT_EQ((std::vector<std::string>{s->PathOf("a")}), StringsIn(*updates[0], SRS_NAME_REMOVED_DATAITEMS));

   // Quietly: the subscriber is not told.
   MessageRef quiet = KeysCmd(SRS_COMMAND_REMOVE_DATA, {"*"});
   ASSERT_TRUE(quiet->AddBool(SRS_NAME_REMOVE_QUIETLY, true).IsOK());
   s->Send(quiet);
   EXPECT_TRUE(TreeOf(*s).empty());
   EXPECT_TRUE(s->GetSessionNode());
   EXPECT_TRUE(watcher->Take(SRS_RESULT_NODE_DATA).empty());

   // Absolute patterns still stay below the own node.
   s->Send(SetCmd({{"z", 1}}));
   s->Send(KeysCmd(SRS_COMMAND_REMOVE_DATA, {"/*"}));
   EXPECT_TRUE(TreeOf(*s).empty());
   EXPECT_EQ(2u, _server.GetSessions().GetNumItems());
}

TEST_F(StorageReflectSessionTest, InsertOrderedDataAndReorderMaintainTheIndex)
{
   TestStorageSession * watcher = AddSession("hostW");
   watcher->Send([] {MessageRef m = Cmd(SRS_COMMAND_SET_PARAMS); EXPECT_TRUE(m->AddBool("SUBSCRIBE:list", true).IsOK()); EXPECT_TRUE(m->AddBool(SRS_NAME_SUBSCRIBE_QUIETLY, true).IsOK()); return m;}());
   TestStorageSession * s = AddSession();
   s->Send(SetCmd({{"list", 0}}));
   (void) watcher->Take();

   // Field names are the children to insert before; an unknown one appends.
   MessageRef insert = KeysCmd(SRS_COMMAND_INSERT_ORDERED_DATA, {"list"});
   ASSERT_TRUE(insert->AddMessage("nobody", Val(1)).IsOK());
   ASSERT_TRUE(insert->AddMessage("nobody", Val(2)).IsOK());
   s->Send(insert);
   const DataNodeRef list = s->Node("list");
   ASSERT_TRUE(list->GetIndex());
   ASSERT_EQ(2u, list->GetIndex()->GetNumItems());
   const String first = (*list->GetIndex())[0]->GetNodeName();
   const String second = (*list->GetIndex())[1]->GetNodeName();

   MessageRef insertFront = KeysCmd(SRS_COMMAND_INSERT_ORDERED_DATA, {"list"});
   ASSERT_TRUE(insertFront->AddMessage(first, Val(3)).IsOK());
   s->Send(insertFront);
   ASSERT_EQ(3u, list->GetIndex()->GetNumItems());
   EXPECT_EQ(3, ValueOf((*list->GetIndex())[0]->GetData()));
   EXPECT_TRUE(s->HasOrderedChildren());
   EXPECT_EQ(4u, s->GetNodeCount());

   // Index changes reach every subscriber of the list node.
   std::vector<MessageRef> changes = watcher->Take(SRS_RESULT_INDEX_CHANGES);
   ASSERT_EQ(2u, changes.size());
   EXPECT_EQ(2u, StringsIn(*changes[0], s->PathOf("list").c_str()).size());
   EXPECT_EQ((std::vector<std::string>{"i0:" + std::string((*list->GetIndex())[0]->GetNodeName().Cstr())}), StringsIn(*changes[1], s->PathOf("list").c_str()));

   // Move the second-inserted child to the front.
   MessageRef reorder = Cmd(SRS_COMMAND_REORDER_DATA);
   ASSERT_TRUE(reorder->AddString(("list/" + std::string(second.Cstr())).c_str(), (*list->GetIndex())[0]->GetNodeName()).IsOK());
   s->Send(reorder);
   EXPECT_EQ(second, (*list->GetIndex())[0]->GetNodeName());
   changes = watcher->Take(SRS_RESULT_INDEX_CHANGES);
   ASSERT_EQ(1u, changes.size());
   EXPECT_EQ((std::vector<std::string>{"r2:" + std::string(second.Cstr()), "i0:" + std::string(second.Cstr())}), StringsIn(*changes[0], s->PathOf("list").c_str()));

   // The full index comes with a read: "c" first, then every slot.
   watcher->Send(KeysCmd(SRS_COMMAND_GET_DATA, {"list"}));
   const std::vector<MessageRef> indexReplies = watcher->Take(SRS_RESULT_INDEX_CHANGES);
   ASSERT_EQ(1u, indexReplies.size());
   const std::vector<std::string> slots = StringsIn(*indexReplies[0], s->PathOf("list").c_str());
   ASSERT_EQ(4u, slots.size());
   EXPECT_EQ("c", slots[0]);
   EXPECT_EQ("i0:" + std::string(second.Cstr()), slots[1]);
}

// A filter archive sent to select the parents used to be inserted as a new
// ordered child as well, since it is one of the request's message fields.
TEST_F(StorageReflectSessionTest, InsertOrderedDataDoesNotInsertItsOwnFilters)
{
   TestStorageSession * s = AddSession();
   s->Send(SetCmd({{"l1", 50}, {"l2", 1}}));
   MessageRef insert = KeysCmd(SRS_COMMAND_INSERT_ORDERED_DATA, {"l*"});
   MessageRef filterArchive = GetMessageFromPool();
   ASSERT_TRUE(Int32QueryFilter("v", QUERY_OP_GREATER, 10).SaveToArchive(*filterArchive).IsOK());
   ASSERT_TRUE(insert->AddMessage(SRS_NAME_FILTERS, filterArchive).IsOK());
   ASSERT_TRUE(insert->AddMessage("x", Val(7)).IsOK());
   s->Send(insert);
   EXPECT_EQ(1u, s->Node("l1")->GetNumChildren());
   EXPECT_EQ(0u, s->Node("l2")->GetNumChildren());
}

TEST_F(StorageReflectSessionTest, OrderedInsertFlagAppendsNamedOrGeneratedChildren)
{
   TestStorageSession * s = AddSession();
   SetDataNodeFlags ordered(SETDATANODE_FLAG_ORDERED_INSERT);
   ASSERT_TRUE(s->SetDataNode("q/first", Val(1), ordered).IsOK());
   ASSERT_TRUE(s->SetDataNode("q/", Val(2), ordered).IsOK());
   const String before("first");
   ASSERT_TRUE(s->SetDataNode("q/zero", Val(0), ordered, &before).IsOK());
   ASSERT_TRUE(s->SetDataNode("q/first", Val(9), ordered).IsOK());   // exists: nothing changes

   const DataNodeRef q = s->Node("q");
   ASSERT_EQ(3u, q->GetIndex()->GetNumItems());
   EXPECT_STREQ("zero", (*q->GetIndex())[0]->GetNodeName().Cstr());
   EXPECT_STREQ("first", (*q->GetIndex())[1]->GetNodeName().Cstr());
   EXPECT_EQ(1, ValueOf(q->GetChild("first")->GetData()));
   EXPECT_EQ(2, ValueOf((*q->GetIndex())[2]->GetData()));
   EXPECT_EQ(4u, s->GetNodeCount());
}

TEST_F(StorageReflectSessionTest, EchoReturnsTheWholeMessage)
{
   TestStorageSession * s = AddSession();
   MessageRef echo = Cmd(SRS_COMMAND_ECHO);
   ASSERT_TRUE(echo->AddString("a", "b").IsOK());
   ASSERT_TRUE(echo->AddMessage("m", Val(3)).IsOK());
   s->Send(echo);
   const std::vector<MessageRef> replies = s->Take();
   ASSERT_EQ(1u, replies.size());
   EXPECT_EQ(0x21507235u, replies[0]->what);
   EXPECT_EQ((std::vector<std::string>{"a", "m"}), FieldNames(*replies[0]));
}

// The gateway's synchronous ping is the storage session's echo command:
// against a real storage session on a socket, a request made with the
// literal echo code comes back with the literal echo-result code, and the
// gateway's own ping is answered in turn so the call returns.
TEST(StorageReflectSessionOverTCP, EchoAndPingCodesMatchTheGatewayOnes)
{
   ReflectServer server;
   server.SetDoLogging(false);
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, ReflectSessionFactoryRef(new StorageReflectSessionFactory), loopbackAddressIPv4, &port).IsOK());
   ConstSocketRef stop, theirs;
   ASSERT_TRUE(CreateConnectedSocketPair(stop, theirs, false).IsOK());
   class StopSession : public AbstractReflectSession
   {
   public:
      virtual void MessageReceivedFromGateway(const MessageRef &, void *) {/* empty */}
      virtual int32 DoInput(AbstractGatewayMessageReceiver &, uint32) {EndServer(); return 0;}
   };
   ASSERT_TRUE(server.AddNewSession(AbstractReflectSessionRef(new StopSession), theirs).IsOK());
   std::thread serverThread([&]() {(void) server.ServerProcessLoop(); server.Cleanup();});

   Message request(0x21506339);   // echo
   ASSERT_TRUE(request.AddString("tag", "x7").IsOK());
   MessageIOGateway gw;
   const MessageRef reply = gw.ExecuteSynchronousMessageRPCCall(request, IPAddressAndPort(loopbackAddressIPv4, port), 10 * 1000000ULL);

   (void) SendData(stop, "x", 1, false);
   serverThread.join();

   ASSERT_TRUE(reply);
   EXPECT_EQ(reply->what, 0x21507235u);   // echo result
   String tag;
   ASSERT_TRUE(reply->FindString("tag", 0, tag).IsOK());
   EXPECT_STREQ(tag.Cstr(), "x7");
}

// Names and strings of commands become patterns and node names that are
// matched against each other; past the limit the whole command is refused.
TEST_F(StorageReflectSessionTest, CommandsWithOverlongNamesOrStringsAreRefused)
{
   TestStorageSession * writer = AddSession("hostW");
   TestStorageSession * reader = AddSession("hostR");
   EXPECT_EQ(writer->GetMaxClientTextLength(), 1024u);
   const std::string atLimit(1024, 'n'), overLimit(1025, 'o');

   writer->Send(SetCmd({{atLimit, 1}}));
   writer->Send(SetCmd({{"short", 2}, {overLimit, 3}}));   // refused whole: "short" is not made either
   reader->Send(KeysCmd(SRS_COMMAND_GET_DATA, {"*"}));
   std::vector<MessageRef> replies = reader->Take(SRS_RESULT_NODE_DATA);
   ASSERT_EQ(1u, replies.size());
   EXPECT_EQ((std::vector<std::string>{writer->PathOf(atLimit)}), FieldNames(*replies[0]));

   struct Case {const char * what; MessageRef command; bool refused;};
   MessageRef batch = Cmd(SRS_COMMAND_BATCH);
   ASSERT_TRUE(batch->AddMessage(SRS_NAME_KEYS, KeysCmd(SRS_COMMAND_GET_DATA, {overLimit})).IsOK());
   MessageRef echo = Cmd(SRS_COMMAND_ECHO);
   ASSERT_TRUE(echo->AddString("text", overLimit.c_str()).IsOK());
   const Case cases[] = {
      {"pattern at the limit", KeysCmd(SRS_COMMAND_GET_DATA, {atLimit}), false},
      {"pattern past it", KeysCmd(SRS_COMMAND_GET_DATA, {atLimit + "*"}), true},
      {"pattern in a batch", batch, true},
      {"string of any command", echo, true},
   };
   for (const Case & c : cases)
   {
      reader->Send(c.command);
      EXPECT_EQ(reader->Take().empty(), c.refused) << c.what;
   }

   // A lower limit, as a daemon may set it.
   reader->SetMaxClientTextLength(6);   // the field name "!SnKy" counts too
   reader->Send(KeysCmd(SRS_COMMAND_GET_DATA, {"nnnnnn*"}));
   EXPECT_TRUE(reader->Take().empty());
   reader->Send(KeysCmd(SRS_COMMAND_GET_DATA, {"n*"}));
   EXPECT_EQ(1u, reader->Take(SRS_RESULT_NODE_DATA).size());
}

TEST_F(StorageReflectSessionTest, ReservedCommandCodesAreBouncedAndOthersPassedOn)
{
   TestStorageSession * s = AddSession();
   TestStorageSession * other = AddSession("hostO");
   std::vector<uint32> reserved = {0x21506330, 0x21506342};
   for (uint32 w = 0x21506345; w <= 0x21506351; w++) reserved.push_back(w);
   for (uint32 what : reserved)
   {
      s->Send(Cmd(what));
      const std::vector<MessageRef> replies = s->Take();
      ASSERT_EQ(1u, replies.size()) << std::hex << what;
      EXPECT_EQ(0x21507233u, replies[0]->what);
      MessageRef rejected;
      ASSERT_TRUE(replies[0]->FindMessage(SRS_NAME_REJECTED_MESSAGE, 0, rejected).IsOK());
      EXPECT_EQ(what, rejected->what);
   }

   s->Send(Cmd(SRS_COMMAND_IGNORED));
   EXPECT_TRUE(s->Take().empty());

   s->Send(Cmd(0x21506352));   // beyond the command range: an ordinary message
   EXPECT_TRUE(s->Take().empty());
   const std::vector<MessageRef> passed = other->Take();
   ASSERT_EQ(1u, passed.size());
   EXPECT_EQ(0x21506352u, passed[0]->what);
}

TEST_F(StorageReflectSessionTest, PrivilegedCommandsNeedTheirPrivilege)
{
   TestStorageSession * s = AddSession();
   const uint32 guarded[] = {SRS_COMMAND_KICK, SRS_COMMAND_PUT_BAN_PATTERNS, SRS_COMMAND_PUT_REQUIRE_PATTERNS, SRS_COMMAND_REMOVE_BAN_PATTERNS, SRS_COMMAND_REMOVE_REQUIRE_PATTERNS};
   for (uint32 what : guarded)
   {
      s->Send(KeysCmd(what, {"*"}));
      const std::vector<MessageRef> replies = s->Take();
      ASSERT_EQ(1u, replies.size());
      EXPECT_EQ(0x21507236u, replies[0]->what);
   }
}

TEST_F(StorageReflectSessionTest, KickEndsEveryOtherSessionButNeverTheSender)
{
   ASSERT_TRUE(CentralState().AddString("priv0", "boss*").IsOK());
   TestStorageSession * boss = AddSession("bossHost");
   (void) AddSession("hostA");
   (void) AddSession("hostB");
   EXPECT_TRUE(boss->HasPrivilege(SRS_PRIVILEGE_KICK));
   EXPECT_FALSE(boss->HasPrivilege(SRS_PRIVILEGE_PUT_PATTERNS));

   boss->Send(KeysCmd(SRS_COMMAND_KICK, {"/*/*"}));
   EXPECT_TRUE(boss->Take().empty());
   (void) _server.ClearLameDucks();
   ASSERT_EQ(1u, _server.GetSessions().GetNumItems());
   EXPECT_EQ(boss, _server.GetSessions().GetFirstValue()->GetObjectPointer());
}

TEST_F(StorageReflectSessionTest, BatchRunsItsCommandsInOrder)
{
   TestStorageSession * s = AddSession();
   ASSERT_TRUE([&] {MessageRef m = Cmd(SRS_COMMAND_SET_PARAMS); EXPECT_TRUE(m->AddBool(SRS_NAME_REFLECT_TO_SELF, true).IsOK()); s->Send(m); return true;}());

   MessageRef inner = Cmd(SRS_COMMAND_BATCH);
   ASSERT_TRUE(inner->AddMessage(SRS_NAME_KEYS, KeysCmd(SRS_COMMAND_GET_DATA, {"k"})).IsOK());
   MessageRef batch = Cmd(SRS_COMMAND_BATCH);
   ASSERT_TRUE(batch->AddMessage(SRS_NAME_KEYS, SetCmd({{"k", 42}})).IsOK());
   ASSERT_TRUE(batch->AddMessage(SRS_NAME_KEYS, inner).IsOK());
   s->Send(batch);

   const std::vector<MessageRef> replies = s->Take(SRS_RESULT_NODE_DATA);
   ASSERT_EQ(1u, replies.size());
   EXPECT_EQ((std::vector<int32>{42}), ValuesIn(*replies[0], s->PathOf("k").c_str()));
}

TEST_F(StorageReflectSessionTest, GetSubtreesSavesEachSelectedNodeUnderItsTag)
{
   TestStorageSession * reader = AddSession("hostR");
   TestStorageSession * writer = AddSession("hostW");
   writer->Send(SetCmd({{"t/a/b", 1}, {"t/c", 2}}));
   reader->Send(SetCmd({{"t/own", 3}}));

   MessageRef req = KeysCmd(SRS_COMMAND_GET_SUBTREES, {"t"});
   ASSERT_TRUE(req->AddString(SRS_NAME_TREE_REQUEST_ID, "tag1").IsOK());
   ASSERT_TRUE(req->AddInt32(SRS_NAME_MAXDEPTH, 1).IsOK());
   reader->Send(req);
   std::vector<MessageRef> replies = reader->Take();
   ASSERT_EQ(1u, replies.size());
   EXPECT_EQ(static_cast<uint32>(SRS_RESULT_SUBTREES), replies[0]->what);
   EXPECT_EQ((std::vector<std::string>{"tag1"}), StringsIn(*replies[0], SRS_NAME_TREE_REQUEST_ID));
   MessageRef saved, kids, a;
   ASSERT_TRUE(replies[0]->FindMessage(writer->PathOf("t").c_str(), 0, saved).IsOK());
   EXPECT_FALSE(replies[0]->GetMessageField(reader->PathOf("t").c_str(), B_ANY_TYPE));   // own subtree skipped
   ASSERT_TRUE(saved->FindMessage("kids", 0, kids).IsOK());
   ASSERT_TRUE(kids->FindMessage("a", 0, a).IsOK());
   EXPECT_FALSE(a->GetMessageField("kids", B_ANY_TYPE));   // "!MDep" 1 stops below the children

   // Without keys: only the tag comes back.
   MessageRef bare = Cmd(SRS_COMMAND_GET_SUBTREES);
   ASSERT_TRUE(bare->AddString(SRS_NAME_TREE_REQUEST_ID, "tag2").IsOK());
   reader->Send(bare);
   replies = reader->Take();
   ASSERT_EQ(1u, replies.size());
   EXPECT_EQ((std::vector<std::string>{SRS_NAME_TREE_REQUEST_ID}), FieldNames(*replies[0]));
}

TEST_F(StorageReflectSessionTest, JettisonDropsQueuedResultsSelectively)
{
   TestStorageSession * reader = AddSession("hostR");
   TestStorageSession * writer = AddSession("hostW");
   writer->Send(SetCmd({{"j/a", 1}, {"j/b", 2}}));

   // Two queued results; the first holds two values under j/a.
   MessageRef batch = Cmd(SRS_COMMAND_BATCH);
   ASSERT_TRUE(batch->AddMessage(SRS_NAME_KEYS, KeysCmd(SRS_COMMAND_GET_DATA, {"j/a", "j/b"})).IsOK());
   reader->Send(batch);
   ASSERT_EQ(1u, reader->Outgoing().GetNumItems());
   MessageRef queued = reader->Outgoing()[0];
   ASSERT_TRUE(queued->AddMessage(writer->PathOf("j/a").c_str(), Val(10)).IsOK());

   // A filtered jettison removes exactly the matching value.
   MessageRef jf = KeysCmd(SRS_COMMAND_JETTISON_RESULTS, {"j/a"});
   MessageRef filterArchive = GetMessageFromPool();
   ASSERT_TRUE(Int32QueryFilter("v", QUERY_OP_GREATER, 5).SaveToArchive(*filterArchive).IsOK());
   ASSERT_TRUE(jf->AddMessage(SRS_NAME_FILTERS, filterArchive).IsOK());
   reader->Send(jf);
   EXPECT_EQ((std::vector<int32>{1}), ValuesIn(*queued, writer->PathOf("j/a").c_str()));

   // Unfiltered: whole fields go; a result left empty leaves the queue.
   reader->Send(KeysCmd(SRS_COMMAND_JETTISON_RESULTS, {"j/*"}));
   EXPECT_EQ(0u, reader->Outgoing().GetNumItems());

   reader->Send(KeysCmd(SRS_COMMAND_GET_DATA, {"j/*"}));
   reader->Send(KeysCmd(SRS_COMMAND_GET_DATA, {"j/*"}));
   ASSERT_EQ(2u, reader->Outgoing().GetNumItems());
   reader->Send(Cmd(SRS_COMMAND_JETTISON_RESULTS));
   EXPECT_EQ(0u, reader->Outgoing().GetNumItems());
}

TEST_F(StorageReflectSessionTest, JettisonSubtreesMatchesTags)
{
   TestStorageSession * s = AddSession();
   for (const char * tag : {"keep", "", "drop1", "drop2"})
   {
      MessageRef req = Cmd(SRS_COMMAND_GET_SUBTREES);
      if (*tag) {ASSERT_TRUE(req->AddString(SRS_NAME_TREE_REQUEST_ID, tag).IsOK());}
      s->Send(req);
   }
   ASSERT_EQ(4u, s->Outgoing().GetNumItems());

   s->Send(Cmd(SRS_COMMAND_JETTISON_SUBTREES));   // no tag: only the untagged reply goes
   ASSERT_EQ(3u, s->Outgoing().GetNumItems());

   MessageRef j = Cmd(SRS_COMMAND_JETTISON_SUBTREES);
   ASSERT_TRUE(j->AddString(SRS_NAME_TREE_REQUEST_ID, "drop*").IsOK());
   s->Send(j);
   const std::vector<MessageRef> left = s->Take();
   ASSERT_EQ(1u, left.size());
   EXPECT_EQ((std::vector<std::string>{"keep"}), StringsIn(*left[0], SRS_NAME_TREE_REQUEST_ID));
}

// Random sets and removals by one client, checked against a plain map of
// paths, both in the tree itself and in the view another client builds
// from nothing but its subscription updates.
TEST_F(StorageReflectSessionTest, TreeAndSubscriberViewFollowAPlainModelInARandomWalk)
{
   TestStorageSession * writer = AddSession("hostW");
   TestStorageSession * watcher = AddSession("hostV");
   MessageRef sub = Cmd(SRS_COMMAND_SET_PARAMS);
   for (const char * p : {"SUBSCRIBE:*", "SUBSCRIBE:*/*", "SUBSCRIBE:*/*/*"}) {ASSERT_TRUE(sub->AddBool(p, true).IsOK());}
   watcher->Send(sub);
   (void) watcher->Take();

   std::mt19937 rng(20240611);
   const char * names[] = {"a", "b", "c"};
   std::map<std::string, int32> model;
   std::map<std::string, int32> view;
   const std::string prefix = std::string(writer->GetSessionRootPath().Cstr()) + "/";

   for (int step = 0; step < 600; step++)
   {
      std::string path = names[rng() % 3];
      const uint32 depth = 1 + (rng() % 3);
      for (uint32 d = 1; d < depth; d++) path += std::string("/") + names[rng() % 3];

      const uint32 action = rng() % 8;
      if (action == 0)
      {
         // Every child of one top-level node, by wildcard.
         const std::string top = names[rng() % 3];
         writer->Send(KeysCmd(SRS_COMMAND_REMOVE_DATA, {top + "/*"}));
         for (auto it = model.begin(); it != model.end();)
         {
            if (it->first.compare(0, top.size() + 1, top + "/") == 0) it = model.erase(it);
                                                                    else ++it;
         }
      }
      else if (action < 3)
      {
         writer->Send(KeysCmd(SRS_COMMAND_REMOVE_DATA, {path}));
         for (auto it = model.begin(); it != model.end();)
         {
            if ((it->first == path) || (it->first.compare(0, path.size() + 1, path + "/") == 0)) it = model.erase(it);
                                                                                           else ++it;
         }
      }
      else
      {
         const int32 v = static_cast<int32>(rng() % 1000);
         writer->Send(SetCmd({{path, v}}));
         for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
         {
            if (model.find(path.substr(0, slash)) == model.end()) model[path.substr(0, slash)] = -1;
         }
         model[path] = v;
      }

      for (const MessageRef & u : watcher->Take(SRS_RESULT_NODE_DATA))
      {
         for (const std::string & removed : StringsIn(*u, SRS_NAME_REMOVED_DATAITEMS)) view.erase(removed.substr(prefix.size()));
         for (const std::string & field : FieldNames(*u, B_MESSAGE_TYPE))
         {
            const std::vector<int32> values = ValuesIn(*u, field.c_str());
            view[field.substr(prefix.size())] = values.back();
         }
      }

      ASSERT_EQ(model, TreeOf(*writer)) << "step " << step;
      ASSERT_EQ(model, view) << "step " << step;
      ASSERT_EQ(model.size(), writer->GetNodeCount()) << "step " << step;
   }
}

// Subscribers that see the same changes share update messages; ones that
// see fewer (other paths, a filter, smaller updates) must not see changes of
// the others' updates, and a replaced value taken out of one subscriber's
// queued update must stay in the others'. Updates pile up in the queues for a
// few steps at a time so that replacements reach updates already queued.
TEST_F(StorageReflectSessionTest, SubscribersWithDifferentViewsEachFollowThePlainModel)
{
   struct Watcher
   {
      std::vector<const char *> paths;
      bool filtered;   // only payloads with "v" >= 500
      int32 maxItems;  // 0: the default
      TestStorageSession * session;
      std::map<std::string, int32> view;
   };
   std::vector<Watcher> watchers = {
      {{"SUBSCRIBE:*", "SUBSCRIBE:*/*", "SUBSCRIBE:*/*/*"}, false, 0, nullptr, {}},
      {{"SUBSCRIBE:*", "SUBSCRIBE:*/*", "SUBSCRIBE:*/*/*"}, false, 0, nullptr, {}},
      {{"SUBSCRIBE:*", "SUBSCRIBE:*/*", "SUBSCRIBE:*/*/*"}, false, 2, nullptr, {}},
      {{"SUBSCRIBE:*/*"},                                   false, 0, nullptr, {}},
      {{"SUBSCRIBE:*", "SUBSCRIBE:*/*", "SUBSCRIBE:*/*/*"}, true,  0, nullptr, {}},
   };

   TestStorageSession * writer = AddSession("hostW");
   const std::string prefix = std::string(writer->GetSessionRootPath().Cstr()) + "/";
   for (size_t i = 0; i < watchers.size(); i++)
   {
      Watcher & w = watchers[i];
      w.session = AddSession(("hostV" + std::to_string(i)).c_str());
      MessageRef sub = Cmd(SRS_COMMAND_SET_PARAMS);
      for (const char * p : w.paths)
      {
         if (w.filtered)
         {
            MessageRef filterArchive = GetMessageFromPool();
            ASSERT_TRUE(Int32QueryFilter("v", QUERY_OP_GREATER_OR_EQUAL, 500).SaveToArchive(*filterArchive).IsOK());
            ASSERT_TRUE(sub->AddMessage(p, filterArchive).IsOK());
         }
         else {ASSERT_TRUE(sub->AddBool(p, true).IsOK());}
      }
      if (w.maxItems > 0) {ASSERT_TRUE(sub->AddInt32(SRS_NAME_MAX_UPDATE_MESSAGE_ITEMS, w.maxItems).IsOK());}
      w.session->Send(sub);
      (void) w.session->Take();
   }

   std::mt19937 rng(20261218);
   const char * names[] = {"a", "b", "c"};
   std::map<std::string, int32> model;
   for (int step = 0; step < 800; step++)
   {
      const uint32 action = rng() % 6;
      if (action == 0)
      {
         const std::string path = names[rng() % 3];
         writer->Send(KeysCmd(SRS_COMMAND_REMOVE_DATA, {path}));
         for (auto it = model.begin(); it != model.end();)
         {
            if ((it->first == path) || (it->first.compare(0, path.size() + 1, path + "/") == 0)) it = model.erase(it);
                                                                                           else ++it;
         }
      }
      else
      {
         // One to three values (a path may repeat), sometimes replacing pending ones.
         MessageRef cmd = Cmd(SRS_COMMAND_SET_DATA);
         const uint32 numItems = 1 + (rng() % 3);
         for (uint32 i = 0; i < numItems; i++)
         {
            std::string path = names[rng() % 3];
            const uint32 depth = 1 + (rng() % 3);
            for (uint32 d = 1; d < depth; d++) path += std::string("/") + names[rng() % 3];
            const int32 v = static_cast<int32>(rng() % 1000);
            ASSERT_TRUE(cmd->AddMessage(path.c_str(), Val(v)).IsOK());
            for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            {
               if (model.find(path.substr(0, slash)) == model.end()) model[path.substr(0, slash)] = -1;
            }
            model[path] = v;
         }
         if (rng() % 2) {ASSERT_TRUE(cmd->AddInt32(SRS_NAME_FLAGS, 1 << SETDATANODE_FLAG_REPLACE_PENDING).IsOK());}
         writer->Send(cmd);
      }

      if ((rng() % 4 != 0) && (step != 799)) continue;
      for (Watcher & w : watchers)
      {
         for (const MessageRef & u : w.session->Take(SRS_RESULT_NODE_DATA))
         {
            for (const std::string & removed : StringsIn(*u, SRS_NAME_REMOVED_DATAITEMS)) w.view.erase(removed.substr(prefix.size()));
            for (const std::string & field : FieldNames(*u, B_MESSAGE_TYPE)) w.view[field.substr(prefix.size())] = ValuesIn(*u, field.c_str()).back();
         }

         std::map<std::string, int32> expected;
         for (const auto & kv : model)
         {
            const size_t depth = 1 + static_cast<size_t>(std::count(kv.first.begin(), kv.first.end(), '/'));
            const bool pathSeen = (w.paths.size() == 3) || (depth == 2);
            if ((pathSeen) && ((!w.filtered) || (kv.second >= 500))) expected.insert(kv);
         }
         ASSERT_EQ(expected, w.view) << "step " << step << ", watcher " << (&w - watchers.data());
      }
   }
}

// Over real connections: a client sets nodes by path; two others, one
// subscribed by a wildcard path and one by the same path with a filter,
// receive the changes batched, in order, as the server sends them.
TEST(StorageReflectSessionOverTCP, SubscribersReceiveBatchedUpdatesInOrder)
{
   StorageServerThread server;
   TestClient writer(server.GetPort()), plain(server.GetPort()), filtered(server.GetPort());

   MessageRef subPlain = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(subPlain->AddBool("SUBSCRIBE:fader/*", true).IsOK());
   ASSERT_TRUE(plain.Send(subPlain));
   MessageRef subFiltered = Cmd(SRS_COMMAND_SET_PARAMS);
   MessageRef filterArchive = GetMessageFromPool();
   ASSERT_TRUE(Int32QueryFilter("v", QUERY_OP_GREATER_OR_EQUAL, 50).SaveToArchive(*filterArchive).IsOK());
   ASSERT_TRUE(subFiltered->AddMessage("SUBSCRIBE:fader/*", filterArchive).IsOK());
   ASSERT_TRUE(filtered.Send(subFiltered));
   EXPECT_TRUE(plain.Sync().empty());
   EXPECT_TRUE(filtered.Sync().empty());

   // One message with three changes, then two more messages.
   ASSERT_TRUE(writer.Send(SetCmd({{"fader/1", 10}, {"fader/2", 60}, {"fader/1", 70}})));
   ASSERT_TRUE(writer.Send(SetCmd({{"fader/2", 20}})));
   ASSERT_TRUE(writer.Send(SetCmd({{"other", 1}})));
   EXPECT_TRUE(writer.Sync().empty());   // own changes are not reflected back

   const std::vector<MessageRef> toPlain = plain.Sync();
   ASSERT_EQ(2u, toPlain.size());
   ASSERT_EQ(2u, toPlain[0]->GetNumNames());   // the first command's changes in one message
   const std::vector<std::string> fields = FieldNames(*toPlain[0]);
   EXPECT_EQ((std::vector<int32>{10, 70}), ValuesIn(*toPlain[0], fields[0].c_str()));
   EXPECT_EQ((std::vector<int32>{60}), ValuesIn(*toPlain[0], fields[1].c_str()));
   EXPECT_EQ((std::vector<int32>{20}), ValuesIn(*toPlain[1], fields[1].c_str()));

   // The filtered view: 1 enters at 70, 2 enters at 60 and leaves at 20.
   const std::vector<MessageRef> toFiltered = filtered.Sync();
   ASSERT_EQ(2u, toFiltered.size());
   EXPECT_EQ((std::vector<int32>{70}), ValuesIn(*toFiltered[0], fields[0].c_str()));
   EXPECT_EQ((std::vector<int32>{60}), ValuesIn(*toFiltered[0], fields[1].c_str()));
   EXPECT_EQ((std::vector<std::string>{fields[1]}), StringsIn(*toFiltered[1], SRS_NAME_REMOVED_DATAITEMS));

   // Reading the current values back over the wire.
   MessageRef get = KeysCmd(SRS_COMMAND_GET_DATA, {"fader/*"});
   ASSERT_TRUE(plain.Send(get));
   const std::vector<MessageRef> got = plain.Sync();
   ASSERT_EQ(1u, got.size());
   EXPECT_EQ((std::vector<int32>{70}), ValuesIn(*got[0], fields[0].c_str()));
   EXPECT_EQ((std::vector<int32>{20}), ValuesIn(*got[0], fields[1].c_str()));

   server.Stop();
   EXPECT_TRUE(server.GetResult().IsOK());
}

TEST(StorageReflectSessionOverTCP, UpdatesAreCutAtMaxItemsPerUpdate)
{
   StorageServerThread server;
   TestClient writer(server.GetPort()), reader(server.GetPort());

   MessageRef params = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(params->AddBool("SUBSCRIBE:n/*", true).IsOK());
   ASSERT_TRUE(params->AddInt32(SRS_NAME_MAX_UPDATE_MESSAGE_ITEMS, 2).IsOK());
   ASSERT_TRUE(reader.Send(params));
   EXPECT_TRUE(reader.Sync().empty());

   ASSERT_TRUE(writer.Send(SetCmd({{"n/1", 1}, {"n/2", 2}, {"n/3", 3}, {"n/4", 4}, {"n/5", 5}})));
   EXPECT_TRUE(writer.Sync().empty());
   const std::vector<MessageRef> updates = reader.Sync();
   ASSERT_EQ(3u, updates.size());
   EXPECT_EQ(2u, updates[0]->GetNumNames());
   EXPECT_EQ(2u, updates[1]->GetNumNames());
   EXPECT_EQ(1u, updates[2]->GetNumNames());
}

// Hostile requests: each is refused or dropped, the server stays up and the
// other clients keep being served.
TEST(StorageReflectSessionOverTCP, HostileRequestsLeaveTheServerAndOtherClientsRunning)
{
   const uint32 maxMessageSize = 256 * 1024;
   // Nesting as deep as any reader allows, so the batch handler meets it.
   StorageServerThread server(maxMessageSize, 1000, [](ReflectServer & rs) {rs.SetDefaultMaxIncomingMessageDepth(MAX_MESSAGE_NESTING_DEPTH);});
   TestClient victim(server.GetPort()), bystander(server.GetPort());

   MessageRef sub = Cmd(SRS_COMMAND_SET_PARAMS);
   ASSERT_TRUE(sub->AddBool("SUBSCRIBE:ok", true).IsOK());
   ASSERT_TRUE(bystander.Send(sub));
   EXPECT_TRUE(bystander.Sync().empty());

   // A path of thousands of clauses, a pattern as deep, a malformed filter,
   // a batch nested as deep as the stream allows and a flood of new nodes.
   std::string deep = "d";
   for (int i = 0; i < 100000; i++) deep += "/d";
   ASSERT_TRUE(victim.Send(SetCmd({{deep, 1}})));
   ASSERT_TRUE(victim.Send(KeysCmd(SRS_COMMAND_GET_DATA, {deep})));
   ASSERT_TRUE(victim.Send(KeysCmd(SRS_COMMAND_GET_DATA, {"/*/*/" + deep})));
   ASSERT_TRUE(victim.Send(KeysCmd(SRS_COMMAND_REMOVE_DATA, {deep})));

   MessageRef badFilter = Cmd(SRS_COMMAND_SET_PARAMS);
   MessageRef junk = GetMessageFromPool(0x71666C3C);   // a message filter without its fields
   ASSERT_TRUE(junk->AddInt32("kid", 5).IsOK());
   ASSERT_TRUE(badFilter->AddMessage("SUBSCRIBE:ok", junk).IsOK());
   ASSERT_TRUE(victim.Send(badFilter));

   MessageRef nested = SetCmd({{"n", 1}});
   for (int i = 0; i < 100; i++)
   {
      MessageRef outer = Cmd(SRS_COMMAND_BATCH);
      ASSERT_TRUE(outer->AddMessage(SRS_NAME_KEYS, nested).IsOK());
      nested = outer;
   }
   ASSERT_TRUE(victim.Send(nested));

   for (int burst = 0; burst < 20; burst++)
   {
      std::vector<std::pair<std::string, int32> > items;
      for (int i = 0; i < 100; i++) items.push_back({"flood/" + std::to_string(burst) + "_" + std::to_string(i), i});
      ASSERT_TRUE(victim.Send(SetCmd(items)));
   }
   EXPECT_TRUE(victim.Sync().empty());

   // The node limit held: at most 1000 nodes exist below the victim.
   MessageRef count = KeysCmd(SRS_COMMAND_GET_DATA, {"flood/*"});
   ASSERT_TRUE(bystander.Send(count));
   uint32 numFlood = 0;
   for (const MessageRef & m : bystander.Sync()) numFlood += m->GetNumNames();
   EXPECT_GE(1000u, numFlood + 2);   // "n" and "flood" count too
   EXPECT_LT(900u, numFlood);

   // An oversized message ends only the sender's connection.
   std::vector<std::pair<std::string, int32> > big;
   for (int i = 0; i < 20000; i++) big.push_back({"big" + std::to_string(i), i});
   (void) victim.Send(SetCmd(big));
   EXPECT_TRUE(victim.WaitForClose());

   TestClient writer(server.GetPort());
   ASSERT_TRUE(writer.Send(SetCmd({{"ok", 5}})));
   EXPECT_TRUE(writer.Sync().empty());
   const std::vector<MessageRef> updates = bystander.Sync();
   ASSERT_EQ(1u, updates.size());
   EXPECT_EQ(1u, updates[0]->GetNumNames());

   server.Stop();
   EXPECT_TRUE(server.GetResult().IsOK());
}

} // namespace
} // namespace tessel
