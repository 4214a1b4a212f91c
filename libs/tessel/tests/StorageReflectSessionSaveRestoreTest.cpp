#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StorageTestSupport.h"

namespace tessel {
namespace {

using namespace storage_test;

std::vector<std::string> IndexNames(const DataNode & n)
{
   std::vector<std::string> ret;
   if (n.GetIndex()) for (uint32 i = 0; i < n.GetIndex()->GetNumItems(); i++) ret.push_back((*n.GetIndex())[i]->GetNodeName().Cstr());
   return ret;
}

class StorageReflectSessionSaveRestoreTest : public StorageFixture
{
protected:
   virtual void SetUp() override
   {
      _s = AddSession();
      // src/top: plain children (one with grandchildren) and an ordered list.
      ASSERT_TRUE(_s->SetDataNode("src/top", Val(1)).IsOK());
      ASSERT_TRUE(_s->SetDataNode("src/top/plain", Val(2)).IsOK());
      ASSERT_TRUE(_s->SetDataNode("src/top/plain/deep", Val(3)).IsOK());
      ASSERT_TRUE(_s->SetDataNode("src/top/list", Val(4)).IsOK());
      const SetDataNodeFlags ordered(SETDATANODE_FLAG_ORDERED_INSERT);
      for (const char * name : {"one", "two", "three"}) {ASSERT_TRUE(_s->SetDataNode((std::string("src/top/list/") + name).c_str(), Val(10), ordered).IsOK());}
      const String beforeOne("one");
      ASSERT_TRUE(_s->SetDataNode("src/top/list/zero", Val(11), ordered, &beforeOne).IsOK());
      _top = _s->Node("src/top");
      ASSERT_TRUE(_top);
   }

   MessageRef Save(const DataNode & node, bool saveData = true, uint32 maxDepth = 0xFFFFFFFF, ITraversalPruner * pruner = nullptr)
   {
      MessageRef msg = GetMessageFromPool();
      EXPECT_TRUE(_s->SaveNodeTreeToMessage(*msg, &node, "", saveData, maxDepth, pruner).IsOK());
      return msg;
   }

   TestStorageSession * _s = nullptr;
   DataNodeRef _top;
};

TEST_F(StorageReflectSessionSaveRestoreTest, SavedTreeRestoresExactlyElsewhere)
{
   const MessageRef saved = Save(*_top);
   ASSERT_TRUE(_s->RestoreNodeTreeFromMessage(*saved, "dst/top", true).IsOK());

   const DataNodeRef copy = _s->Node("dst/top");
   ASSERT_TRUE(copy);
   EXPECT_EQ(_top->CalculateChecksum(), copy->CalculateChecksum());
   EXPECT_EQ((std::vector<std::string>{"zero", "one", "two", "three"}), IndexNames(*copy->GetChild("list")));
   EXPECT_EQ(_top->GetChild("plain")->GetData().GetObjectPointer(), copy->GetChild("plain")->GetData().GetObjectPointer());   // shared, not copied

   // The saved form survives the wire: flattened and read back it restores the same tree.
   ByteBufferRef flat = GetByteBufferFromPool(saved->FlattenedSize());
   ASSERT_TRUE(flat);
   saved->Flatten(flat->GetBuffer());
   Message back;
   ASSERT_TRUE(back.Unflatten(flat->GetBuffer(), flat->GetNumBytes()).IsOK());
   ASSERT_TRUE(_s->RestoreNodeTreeFromMessage(back, "wire/top", true).IsOK());
   EXPECT_EQ(_top->CalculateChecksum(), _s->Node("wire/top")->CalculateChecksum());
}

TEST_F(StorageReflectSessionSaveRestoreTest, SaveFormAtItsLimits)
{
   EXPECT_EQ((std::vector<std::string>{"data"}), FieldNames(*Save(*_top, true, 0)));
   EXPECT_TRUE(FieldNames(*Save(*_top, false, 0)).empty());
   EXPECT_EQ((std::vector<std::string>{"index", "kids"}), FieldNames(*Save(*_s->Node("src/top/list"), false)));

   // An index that exists but is empty is not saved.
   ASSERT_TRUE(_s->SetDataNode("e/child", Val(1)).IsOK());
   ASSERT_TRUE(_s->SetDataNode("e/gone", Val(1), SetDataNodeFlags(SETDATANODE_FLAG_ORDERED_INSERT)).IsOK());
   ASSERT_TRUE(_s->Node("e")->RemoveIndexEntryAt(0).IsOK());
   EXPECT_EQ((std::vector<std::string>{"data", "kids"}), FieldNames(*Save(*_s->Node("e"))));
}

TEST_F(StorageReflectSessionSaveRestoreTest, RestoringOverAnExistingTreeKeepsOrderedNodes)
{
   const MessageRef saved = Save(*_top);
   ASSERT_TRUE(_s->RestoreNodeTreeFromMessage(*saved, "dst/top", true).IsOK());
   const uint32 nodesBefore = _s->GetNodeCount();

   // Change the copy, then restore over it again.
   ASSERT_TRUE(_s->SetDataNode("dst/top/plain", Val(99)).IsOK());
   ASSERT_TRUE(_s->Node("dst/top/list")->ReorderChild(_s->Node("dst/top/list/three"), nullptr).IsOK());
   _s->Node("dst/top/list/one")->SetData(Val(77), nullptr);
   ASSERT_TRUE(_s->RestoreNodeTreeFromMessage(*saved, "dst/top", true).IsOK());

   EXPECT_EQ(2, ValueOf(_s->Node("dst/top/plain")->GetData()));                // unordered: overwritten
   EXPECT_EQ(77, ValueOf(_s->Node("dst/top/list/one")->GetData()));            // ordered: left alone
   EXPECT_EQ((std::vector<std::string>{"zero", "one", "two", "three"}), IndexNames(*_s->Node("dst/top/list")));
   EXPECT_EQ(nodesBefore, _s->GetNodeCount());

   // With no-overwrite the first existing unordered node stops it.
   EXPECT_EQ(B_ACCESS_DENIED, _s->RestoreNodeTreeFromMessage(*saved, "dst/top", true, SetDataNodeFlags(SETDATANODE_FLAG_NO_OVERWRITE)));
}

// Leaves out every node whose path ends in (_skip) and doubles the "v" of the others.
class TestPruner : public ITraversalPruner
{
public:
   explicit TestPruner(const char * skip) : _skip(skip) {/* empty */}
   virtual bool ShouldVisitNode(const String & path, MessageRef & payload) override
   {
      _paths.push_back(path.Cstr());
      if (path.EndsWith(_skip)) return false;
      if (payload) payload = Val(ValueOf(payload) * 2);
      return true;
   }
   String _skip;
   std::vector<std::string> _paths;
};

TEST_F(StorageReflectSessionSaveRestoreTest, PrunedSavesKeepEmptyEntriesThatRestoreRefuses)
{
   TestPruner pruner("plain");
   const MessageRef saved = Save(*_top, true, 0xFFFFFFFF, &pruner);
   EXPECT_EQ("", pruner._paths[0]);
   EXPECT_NE(pruner._paths.end(), std::find(pruner._paths.begin(), pruner._paths.end(), "list/two"));

   MessageRef kids, plain, data;
   ASSERT_TRUE(saved->FindMessage("kids", 0, kids).IsOK());
   ASSERT_TRUE(kids->FindMessage("plain", 0, plain).IsOK());
   EXPECT_EQ(0u, plain->GetNumNames());
   ASSERT_TRUE(saved->FindMessage("data", 0, data).IsOK());
   EXPECT_EQ(2, ValueOf(data));   // the pruner's replacement was saved

   EXPECT_EQ(B_DATA_NOT_FOUND, _s->RestoreNodeTreeFromMessage(*saved, "dst/top", true));
   EXPECT_TRUE(_s->Node("dst/top"));   // restored before the failure, not rolled back
   EXPECT_FALSE(_s->Node("dst/top/plain"));
   EXPECT_FALSE(_s->Node("dst/top/list"));
}

TEST_F(StorageReflectSessionSaveRestoreTest, IndexAndKidsAreReconciledByName)
{
   MessageRef msg = GetMessageFromPool(), kids = GetMessageFromPool(), index = GetMessageFromPool();
   ASSERT_TRUE(msg->AddMessage("data", Val(0)).IsOK());
   ASSERT_TRUE(msg->AddMessage("index", index).IsOK());
   ASSERT_TRUE(msg->AddMessage("kids", kids).IsOK());
   for (const char * name : {"b", "ghost", "a"}) {ASSERT_TRUE(index->AddString(SRS_NAME_KEYS, name).IsOK());}
   for (const char * name : {"a", "b", "c"})
   {
      MessageRef kid = GetMessageFromPool();
      ASSERT_TRUE(kid->AddMessage("data", Val(1)).IsOK());
      ASSERT_TRUE(kids->AddMessage(name, kid).IsOK());
   }

   ASSERT_TRUE(_s->RestoreNodeTreeFromMessage(*msg, "r", true).IsOK());
   const DataNodeRef r = _s->Node("r");
   EXPECT_EQ(3u, r->GetNumChildren());
   EXPECT_EQ((std::vector<std::string>{"b", "a"}), IndexNames(*r));

   // Restoring with a depth limit stops below it.
   ASSERT_TRUE(_s->RestoreNodeTreeFromMessage(*msg, "shallow", true, SetDataNodeFlags(), 0).IsOK());
   EXPECT_EQ(0u, _s->Node("shallow")->GetNumChildren());
}

TEST_F(StorageReflectSessionSaveRestoreTest, CloneCopiesASubtreeSharingItsPayloads)
{
   ASSERT_TRUE(_s->CloneDataNodeSubtree(*_top, "dup/top").IsOK());
   const DataNodeRef dup = _s->Node("dup/top");
   ASSERT_TRUE(dup);
   EXPECT_EQ(_top->CalculateChecksum(), dup->CalculateChecksum());
   EXPECT_EQ((std::vector<std::string>{"zero", "one", "two", "three"}), IndexNames(*dup->GetChild("list")));
   EXPECT_EQ(_top->GetData().GetObjectPointer(), dup->GetData().GetObjectPointer());

   // Onto a partly existing place: the top node is updated, then the first
   // existing descendant stops the copy.
   ASSERT_TRUE(_s->SetDataNode("part/top/plain", Val(50)).IsOK());
   EXPECT_EQ(B_ACCESS_DENIED, _s->CloneDataNodeSubtree(*_top, "part/top"));
   EXPECT_EQ(1, ValueOf(_s->Node("part/top")->GetData()));
   EXPECT_EQ(50, ValueOf(_s->Node("part/top/plain")->GetData()));

   TestPruner pruner("list");
   ASSERT_TRUE(_s->CloneDataNodeSubtree(*_top, "pruned/top", SetDataNodeFlags(), nullptr, &pruner).IsOK());
   EXPECT_FALSE(_s->Node("pruned/top/list"));
   EXPECT_EQ(6, ValueOf(_s->Node("pruned/top/plain/deep")->GetData()));

   DataNodeRef noPayload = StorageReflectSession::GetNewDataNode("bare", MessageRef());
   EXPECT_EQ(B_BAD_OBJECT, _s->CloneDataNodeSubtree(*noPayload, "bare"));
}

// Cloning a node into its own subtree adds children to the node being
// copied while its children are walked; the copy must end (the depth limit
// stops the chase) instead of recursing without bound.
TEST_F(StorageReflectSessionSaveRestoreTest, CloningIntoItsOwnSubtreeEnds)
{
   const status_t r = _s->CloneDataNodeSubtree(*_top, "src/top/plain/again");
   EXPECT_TRUE(r.IsError());
   uint32 deepest = 0;
   Queue<DataNodeRef> all;
   ASSERT_TRUE(_s->FindMatchingNodes("src", ConstQueryFilterRef(), all).IsOK());
   while (all.HasItems())
   {
      const DataNodeRef n = all.Head();
      (void) all.RemoveHead();
      if (n->GetDepth() > deepest) deepest = n->GetDepth();
      if (n->GetChildren()) for (HashtableIterator<String, DataNodeRef> iter(*n->GetChildren()); iter.HasData(); iter++) (void) all.AddTail(iter.GetValue());
   }
   EXPECT_EQ(static_cast<uint32>(SRS_MAX_NODE_DEPTH), deepest);
}

TEST_F(StorageReflectSessionSaveRestoreTest, TallyCountsNodesAndPayloadBytes)
{
   uint32 numNodes = 0, numBytes = 0;
   _s->TallyNodeBytes(*_s->Node("src/top/plain"), numNodes, numBytes);
   EXPECT_EQ(2u, numNodes);
   EXPECT_EQ(_s->Node("src/top/plain")->GetData()->FlattenedSize() * 2, numBytes);

   TestStorageSession detached("nowhere");
   uint32 maxTables = 7, n = 0, b = 0;
   detached.TallySubscriberTablesInfo(maxTables, n, b);
   EXPECT_EQ(7u, maxTables);
   EXPECT_EQ(0u, n);
}

} // namespace
} // namespace tessel
