#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "tessel/regex/NumericQueryFilter.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/util/HashFunctions.h"

namespace tessel {
namespace {

using storage_test::Val;
using storage_test::ValueOf;

DataNodeRef MakeNode(const char * name, int32 v = -1)
{
   DataNodeRef n = StorageReflectSession::GetNewDataNode(name, (v >= 0) ? Val(v) : MessageRef());
   EXPECT_TRUE(n);
   return n;
}

// A node whose name counter stands at 0: pooled nodes keep theirs, so a
// node of its own is made for tests that check generated names.
DataNodeRef FreshNode(const char * name)
{
   DataNode * n = new DataNode;
   n->Init(name, MessageRef());
   return DataNodeRef(n);
}

// A detached storage session that records what the nodes report to it.
class ReportRecorder : public StorageReflectSession
{
public:
   virtual void NotifySubscribersThatNodeChanged(DataNode & node, const MessageRef & oldData, NodeChangeFlags flags) override
   {
      String path;
      (void) node.GetNodePath(path);
      _reports.push_back(std::string(flags.IsBitSet(NODE_CHANGE_FLAG_REMOVAL) ? "removed " : "changed ") + path.Cstr() + " old=" + std::to_string(oldData ? ValueOf(oldData) : -2) + (flags.IsBitSet(NODE_CHANGE_FLAG_REPLACE_PENDING) ? " replace" : ""));
   }

   virtual void NotifySubscribersThatNodeIndexChanged(DataNode & node, char op, uint32 index, const String & key) override
   {
      _reports.push_back(std::string("index ") + node.GetNodeName().Cstr() + " " + op + std::to_string(index) + ":" + key.Cstr());
   }

   std::vector<std::string> Take() {std::vector<std::string> r; r.swap(_reports); return r;}

private:
   std::vector<std::string> _reports;
};

// Captures warnings while it lives.
class WarningCapture
{
public:
   WarningCapture() : _cb(new Collector) {EXPECT_TRUE(PutLogCallback(_cb).IsOK());}
   ~WarningCapture() {(void) RemoveLogCallback(_cb);}
   bool Contains(const std::string & text) const
   {
      for (const std::string & line : static_cast<const Collector *>(_cb.GetObjectPointer())->_lines) if (line.find(text) != std::string::npos) return true;
      return false;
   }

private:
   class Collector : public LogLineCallback
   {
   public:
      virtual void LogLine(const LogCallbackArgs & args) override {if (args.GetLogLevel() <= TESSEL_LOG_WARNING) _lines.push_back(args.GetText());}
      std::vector<std::string> _lines;
   };
   LogCallbackRef _cb;
};

std::vector<std::string> IndexNames(const DataNode & n)
{
   std::vector<std::string> ret;
   if (n.GetIndex()) for (uint32 i = 0; i < n.GetIndex()->GetNumItems(); i++) ret.push_back((*n.GetIndex())[i]->GetNodeName().Cstr());
   return ret;
}

// root - a - b - c
struct ChainFixture
{
   ChainFixture() : root(MakeNode("")), a(MakeNode("a")), b(MakeNode("b")), c(MakeNode("c"))
   {
      EXPECT_TRUE(root->PutChild(a).IsOK());
      EXPECT_TRUE(a->PutChild(b).IsOK());
      EXPECT_TRUE(b->PutChild(c).IsOK());
   }
   DataNodeRef root, a, b, c;
};

TEST(DataNode, NodePathFromEachStartDepth)
{
   ChainFixture t;
   const struct {const DataNode * node; uint32 startDepth; const char * expected;} cases[] = {
      {t.c.GetObjectPointer(), 0, "/a/b/c"}, {t.c.GetObjectPointer(), 1, "a/b/c"}, {t.c.GetObjectPointer(), 2, "b/c"}, {t.c.GetObjectPointer(), 3, "c"}, {t.c.GetObjectPointer(), 4, ""}, {t.c.GetObjectPointer(), 9, ""},
      {t.root.GetObjectPointer(), 0, "/"}, {t.root.GetObjectPointer(), 1, ""}, {t.a.GetObjectPointer(), 0, "/a"},
   };
   for (const auto & tc : cases)
   {
      String path("junk");
      ASSERT_TRUE(tc.node->GetNodePath(path, tc.startDepth).IsOK());
      EXPECT_STREQ(tc.expected, path.Cstr()) << tc.node->GetNodeName().Cstr() << " from " << tc.startDepth;
   }
   EXPECT_EQ(3u, t.c->GetDepth());
   EXPECT_STREQ("b", t.c->GetPathClause(2)->Cstr());
   EXPECT_STREQ("c", t.c->GetPathClause(3)->Cstr());
   EXPECT_STREQ("", t.c->GetPathClause(0)->Cstr());
   EXPECT_EQ(nullptr, t.c->GetPathClause(4));
}

TEST(DataNode, LongPathsLeaveTheLocalBuffer)
{
   const std::string longName(300, 'x');
   DataNodeRef root = MakeNode(""), n = MakeNode(longName.c_str()), m = MakeNode("y");
   ASSERT_TRUE(root->PutChild(n).IsOK());
   ASSERT_TRUE(n->PutChild(m).IsOK());
   String path;
   ASSERT_TRUE(m->GetNodePath(path).IsOK());
   EXPECT_EQ("/" + longName + "/y", std::string(path.Cstr()));
}

TEST(DataNode, FindFirstMatchingNodeFollowsClausesFromHereOrFromTheRoot)
{
   ChainFixture t;
   DataNodeRef b2 = MakeNode("bee");
   ASSERT_TRUE(t.a->PutChild(b2).IsOK());
   DataNodeRef c2 = MakeNode("c");
   ASSERT_TRUE(b2->PutChild(c2).IsOK());

   EXPECT_EQ(t.b.GetObjectPointer(), t.b->FindFirstMatchingNode(""));
   EXPECT_EQ(t.root.GetObjectPointer(), t.c->FindFirstMatchingNode("/"));
   EXPECT_EQ(nullptr, t.root->FindFirstMatchingNode("a", 0));
   EXPECT_EQ(t.a.GetObjectPointer(), t.root->FindFirstMatchingNode("a", 1));
   EXPECT_EQ(nullptr, t.root->FindFirstMatchingNode("a/b", 1));
   EXPECT_EQ(t.c.GetObjectPointer(), t.root->FindFirstMatchingNode("a/b/c"));
   EXPECT_EQ(t.c.GetObjectPointer(), t.root->FindFirstMatchingNode("a/b*/c"));      // first match in insertion order
   EXPECT_EQ(c2.GetObjectPointer(), t.root->FindFirstMatchingNode("a/be?/c"));
   EXPECT_EQ(t.a.GetObjectPointer(), t.c->FindFirstMatchingNode("/a"));
   EXPECT_EQ(t.c.GetObjectPointer(), t.root->FindFirstMatchingNode("a//a/b/c"));   // "//" starts again at the root
   EXPECT_EQ(nullptr, t.c->FindFirstMatchingNode("x//a"));
   EXPECT_EQ(nullptr, t.root->FindFirstMatchingNode("a/q"));
}

TEST(DataNode, DescendantLookupIsLiteral)
{
   ChainFixture t;
   EXPECT_EQ(t.c.GetObjectPointer(), t.root->GetDescendantAux("a/b/c").GetObjectPointer());
   EXPECT_FALSE(t.root->GetDescendantAux("a/*/c"));
   EXPECT_FALSE(t.root->GetDescendantAux("a/"));
   DataNodeRef empty = MakeNode("");
   ASSERT_TRUE(t.a->PutChild(empty).IsOK());
   EXPECT_EQ(empty.GetObjectPointer(), t.root->GetDescendantAux("a/").GetObjectPointer());
}

TEST(DataNode, ChildIDHintFollowsNumericChildNames)
{
   const struct {const char * name; uint32 expectedHint;} cases[] = {
      {"I17", 17}, {"17", 17}, {"abc", 0}, {"I", 0}, {"9x", 9}, {"I99999999999999999999999", 0xFFFFFFFF},
   };
   for (const auto & tc : cases)
   {
      DataNodeRef parent = MakeNode("p");
      ASSERT_TRUE(parent->PutChild(MakeNode(tc.name)).IsOK());
      EXPECT_EQ(tc.expectedHint, parent->GetMaxKnownChildIDHint()) << tc.name;
   }

   DataNodeRef parent = MakeNode("p");
   ASSERT_TRUE(parent->PutChild(MakeNode("I17")).IsOK());
   ASSERT_TRUE(parent->PutChild(MakeNode("I3")).IsOK());
   EXPECT_EQ(17u, parent->GetMaxKnownChildIDHint());
   ASSERT_TRUE(parent->RemoveChild("I17").IsOK());
   EXPECT_EQ(17u, parent->GetMaxKnownChildIDHint());
}

TEST(DataNode, PutChildReportsTheReplacedPayloadAndWarnsOnReattachment)
{
   ReportRecorder rec;
   DataNodeRef root = MakeNode("");
   ASSERT_TRUE(root->PutChild(MakeNode("x", 1), nullptr, &rec).IsOK());
   ASSERT_TRUE(root->PutChild(MakeNode("x", 2), nullptr, &rec).IsOK());
   EXPECT_EQ((std::vector<std::string>{"changed /x old=-2", "changed /x old=1"}), rec.Take());
   EXPECT_EQ(B_BAD_ARGUMENT, root->PutChild(DataNodeRef()));

   WarningCapture warnings;
   DataNodeRef x = root->GetChild("x");
   ASSERT_TRUE(root->PutChild(x).IsOK());
   EXPECT_TRUE(warnings.Contains("Warning, overwriting previous parent of node [x]"));
   EXPECT_EQ(1u, root->GetNumChildren());
}

// A child replaced under its name used to keep pointing at its old parent,
// which dangled once the parent was released while the child was still held.
TEST(DataNode, ReplacedOrReleasedParentsAreNotLeftBehindInHeldChildren)
{
   DataNodeRef held;
   DataNodeRef heldGrandchild;
   {
      DataNodeRef root = MakeNode(""), parent = MakeNode("p");
      ASSERT_TRUE(root->PutChild(parent).IsOK());
      held = MakeNode("x", 1);
      ASSERT_TRUE(parent->PutChild(held).IsOK());
      ASSERT_TRUE(parent->PutChild(MakeNode("x", 2)).IsOK());
      EXPECT_EQ(nullptr, held->GetParent());

      heldGrandchild = MakeNode("g");
      ASSERT_TRUE(parent->GetChild("x")->PutChild(heldGrandchild).IsOK());
   }
   String path;
   EXPECT_TRUE(held->GetNodePath(path).IsOK());
   EXPECT_EQ(nullptr, heldGrandchild->GetParent());
   EXPECT_TRUE(heldGrandchild->GetNodePath(path).IsOK());
}

TEST(DataNode, RecursiveRemovalReportsAndCountsEveryNodeBeforeItsParent)
{
   ReportRecorder rec;
   ChainFixture t;
   DataNodeRef c2 = MakeNode("c2");
   ASSERT_TRUE(t.b->PutChild(c2).IsOK());

   uint32 count = 10;
   ASSERT_TRUE(t.root->RemoveChild("a", &rec, true, &count).IsOK());
   EXPECT_EQ((std::vector<std::string>{"removed /a/b/c old=-2", "removed /a/b/c2 old=-2", "removed /a/b old=-2", "removed /a old=-2"}), rec.Take());
   EXPECT_EQ(6u, count);
   EXPECT_EQ(nullptr, t.a->GetParent());
   EXPECT_EQ(0u, t.a->GetDepth());
   EXPECT_EQ(0u, t.root->GetNumChildren());

   EXPECT_EQ(B_DATA_NOT_FOUND, t.root->RemoveChild("a"));

   // A counter that did not count these nodes must not wrap below zero:
   // at 0xFFFFFFFF a session would be locked out by its node limit.
   ChainFixture v;
   uint32 uncounted = 1;
   ASSERT_TRUE(v.root->RemoveChild("a", nullptr, true, &uncounted).IsOK());
   EXPECT_EQ(0u, uncounted);

   // Without recursion the subtree leaves with its top node.
   ChainFixture u;
   ASSERT_TRUE(u.root->RemoveChild("a", &rec, false, nullptr).IsOK());
   EXPECT_EQ((std::vector<std::string>{"removed /a old=-2"}), rec.Take());
   EXPECT_EQ(u.b.GetObjectPointer(), u.a->GetChild("b").GetObjectPointer());
}

TEST(DataNode, OrderedInsertionNamesSkipTakenNumbersAndHonourInsertBefore)
{
   ReportRecorder rec;
   DataNodeRef list = FreshNode("list");
   for (int i = 0; i < 3; i++) {ASSERT_TRUE(list->InsertOrderedChild(Val(i), nullptr, nullptr, &rec).IsOK());}
   ASSERT_TRUE(list->PutChild(MakeNode("I3")).IsOK());   // the counter's next name is taken
   ASSERT_TRUE(list->InsertOrderedChild(Val(4), nullptr, nullptr, &rec).IsOK());
   const String before("I1");
   ASSERT_TRUE(list->InsertOrderedChild(Val(5), &before, nullptr, &rec).IsOK());
   const String absent("nope");
   ASSERT_TRUE(list->InsertOrderedChild(Val(6), &absent, nullptr, &rec).IsOK());
   const String explicitName("named");
   ASSERT_TRUE(list->InsertOrderedChild(Val(7), nullptr, &explicitName, &rec).IsOK());

   EXPECT_EQ((std::vector<std::string>{"I0", "I5", "I1", "I2", "I4", "I6", "named"}), IndexNames(*list));
   EXPECT_EQ(8u, list->GetNumChildren());
   EXPECT_EQ(5, ValueOf(list->GetChild("I5")->GetData()));
   const std::vector<std::string> reports = rec.Take();
   ASSERT_EQ(7u, reports.size());
   EXPECT_EQ("index list i1:I5", reports[4]);
   EXPECT_EQ("index list i5:I6", reports[5]);

   Hashtable<String, DataNodeRef> added;
   DataNodeRef root = MakeNode("");
   ASSERT_TRUE(root->PutChild(list).IsOK());
   ASSERT_TRUE(list->InsertOrderedChild(Val(8), nullptr, nullptr, &rec, nullptr, &added).IsOK());
   EXPECT_TRUE(added.ContainsKey("/list/I7"));
}

TEST(DataNode, OrderedIndexFollowsAPlainListThroughARandomWalk)
{
   // Inserts (appended, or before a listed, an unknown or a just-removed
   // name), moves and removals, checked against a plain list after each step.
   for (const uint32 seed : {1u, 2u, 77u})
   {
      std::mt19937 rng(seed);
      ReportRecorder rec;
      DataNodeRef list = FreshNode("list");
      std::vector<std::string> model;
      std::string lastRemoved = "none";
      uint32 nextName = 0;
      for (int step = 0; step < 1500; step++)
      {
         const uint32 op = rng() % 10;
         const std::string pick = model.empty() ? std::string("none") : model[rng() % model.size()];
         if ((op < 5) || (model.size() < 3))
         {
            const std::string name = "n" + std::to_string(nextName++);
            const uint32 where = rng() % 4;
            const std::string before = (where == 0) ? pick : ((where == 1) ? std::string("absent") : lastRemoved);
            const String beforeName(before.c_str()), newName(name.c_str());
            ASSERT_TRUE(list->InsertOrderedChild(Val(step), (where < 3) ? &beforeName : nullptr, &newName, &rec).IsOK());
            const auto it = (where < 3) ? std::find(model.begin(), model.end(), before) : model.end();
            model.insert(it, name);
         }
         else if (op < 8)
         {
            const uint32 how = rng() % 4;   // 0: to the end, 1: before an unknown name, else before a listed one
            const std::string target = (how == 0) ? std::string() : ((how == 1) ? std::string("absent") : model[rng() % model.size()]);
            const String targetName(target.c_str());
            ASSERT_TRUE(list->ReorderChild(list->GetChild(pick.c_str()), (how == 0) ? nullptr : &targetName, &rec).IsOK());
            if (target != pick)
            {
               model.erase(std::find(model.begin(), model.end(), pick));
               model.insert(std::find(model.begin(), model.end(), target), pick);
            }
         }
         else
         {
            ASSERT_TRUE(list->RemoveChild(pick.c_str(), &rec).IsOK());
            model.erase(std::find(model.begin(), model.end(), pick));
            lastRemoved = pick;
         }
         ASSERT_EQ(model, IndexNames(*list)) << "seed " << seed << " step " << step;
      }
      EXPECT_EQ(model.size(), list->GetNumChildren());
   }
}

// As above, with entries listed more than once, removed by position, and
// left behind by removed children: lookups by name find a child's last entry,
// and names that are no longer children's are never found.
TEST(DataNode, OrderedIndexWithRepeatedEntriesFollowsAPlainList)
{
   const auto lastIndexOf = [](const std::vector<std::string> & v, const std::string & name) -> size_t {
      for (size_t i = v.size(); i > 0; i--) if (v[i - 1] == name) return i - 1;
      return v.size();
   };
   for (const uint32 seed : {3u, 4u, 99u})
   {
      std::mt19937 rng(seed);
      ReportRecorder rec;
      DataNodeRef list = FreshNode("list");
      std::vector<std::string> model;
      std::vector<std::string> children;
      std::string lastRemoved = "none";
      uint32 nextName = 0;
      for (int step = 0; step < 2000; step++)
      {
         const uint32 op = rng() % 10;
         const std::string pick = children.empty() ? std::string("none") : children[rng() % children.size()];
         const bool isChild = (pick != "none");
         if ((op < 3) || (children.size() < 3))
         {
            const std::string name = "n" + std::to_string(nextName++);
            const uint32 where = rng() % 3;
            const std::string before = (where == 0) ? pick : ((where == 1) ? std::string("absent") : lastRemoved);
            const String beforeName(before.c_str()), newName(name.c_str());
            ASSERT_TRUE(list->InsertOrderedChild(Val(step), &beforeName, &newName, &rec).IsOK());
            const bool beforeIsChild = std::find(children.begin(), children.end(), before) != children.end();
            model.insert(model.begin() + static_cast<long>(beforeIsChild ? lastIndexOf(model, before) : model.size()), name);
            children.push_back(name);
         }
         else if (op < 5)
         {
            const uint32 pos = rng() % static_cast<uint32>(model.size() + 2);
            ASSERT_TRUE(list->InsertIndexEntryAt(pos, &rec, pick.c_str()).IsOK());
            model.insert(model.begin() + static_cast<long>(std::min<size_t>(pos, model.size())), pick);
         }
         else if (op < 7)
         {
            if (model.empty()) continue;
            const uint32 pos = rng() % static_cast<uint32>(model.size());
            ASSERT_TRUE(list->RemoveIndexEntryAt(pos, &rec).IsOK());
            model.erase(model.begin() + static_cast<long>(pos));
         }
         else if (op < 9)
         {
            const std::string target = children[rng() % children.size()];
            const String targetName(target.c_str());
            const size_t from = lastIndexOf(model, pick);
            const status_t ret = list->ReorderChild(list->GetChild(pick.c_str()), &targetName, &rec);
            if (target == pick) {ASSERT_TRUE(ret.IsOK());}
            else if (from == model.size()) {ASSERT_EQ(B_DATA_NOT_FOUND, ret);}
            else
            {
               ASSERT_TRUE(ret.IsOK());
               model.erase(model.begin() + static_cast<long>(from));
               model.insert(model.begin() + static_cast<long>(lastIndexOf(model, target)), pick);
            }
         }
         else if (isChild)
         {
            ASSERT_TRUE(list->RemoveChild(pick.c_str(), &rec).IsOK());
            const size_t at = lastIndexOf(model, pick);
            if (at < model.size()) model.erase(model.begin() + static_cast<long>(at));
            children.erase(std::find(children.begin(), children.end(), pick));
            lastRemoved = pick;
         }
         ASSERT_EQ(model, IndexNames(*list)) << "seed " << seed << " step " << step;
      }
   }
}

TEST(DataNode, RecycledNodeContinuesItsNameCounter)
{
   ReportRecorder rec;
   const DataNode * first;
   std::string lastName;
   {
      DataNodeRef n = MakeNode("n");
      first = n.GetObjectPointer();
      ASSERT_TRUE(n->InsertOrderedChild(Val(0), nullptr, nullptr, &rec).IsOK());
      ASSERT_TRUE(n->InsertOrderedChild(Val(1), nullptr, nullptr, &rec).IsOK());
      lastName = IndexNames(*n).back();
   }
   DataNodeRef again = MakeNode("again");
   if (again.GetObjectPointer() != first) GTEST_SKIP() << "the pool handed out another object";
   EXPECT_EQ(0u, again->GetNumChildren());
   EXPECT_EQ(nullptr, again->GetIndex());
   ASSERT_TRUE(again->InsertOrderedChild(Val(2), nullptr, nullptr, &rec).IsOK());
   EXPECT_EQ((std::vector<std::string>{"I" + std::to_string(std::stoi(lastName.substr(1)) + 1)}), IndexNames(*again));
}

TEST(DataNode, IndexEntryOperationsAndTheirErrors)
{
   ReportRecorder rec;
   DataNodeRef p = MakeNode("p");
   EXPECT_EQ(B_BAD_OBJECT, p->InsertIndexEntryAt(0, &rec, "a"));
   for (const char * name : {"a", "b", "c"}) {ASSERT_TRUE(p->PutChild(MakeNode(name)).IsOK());}
   EXPECT_EQ(B_DATA_NOT_FOUND, p->InsertIndexEntryAt(0, &rec, "zz"));
   EXPECT_EQ(B_DATA_NOT_FOUND, p->RemoveIndexEntryAt(0, &rec));
   EXPECT_EQ(B_DATA_NOT_FOUND, p->ReorderChild(p->GetChild("a"), nullptr, &rec));

   ASSERT_TRUE(p->InsertIndexEntryAt(0, &rec, "a").IsOK());
   ASSERT_TRUE(p->InsertIndexEntryAt(7, &rec, "b").IsOK());   // beyond the end: appended, reported as 7
   ASSERT_TRUE(p->InsertIndexEntryAt(0, &rec, "c").IsOK());
   EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), IndexNames(*p));
   EXPECT_EQ((std::vector<std::string>{"index p i0:a", "index p i7:b", "index p i0:c"}), rec.Take());

   EXPECT_EQ(B_DATA_NOT_FOUND, p->RemoveIndexEntryAt(3, &rec));
   EXPECT_TRUE(rec.Take().empty());

   const String self("a");
   ASSERT_TRUE(p->ReorderChild(p->GetChild("a"), &self, &rec).IsOK());
   EXPECT_TRUE(rec.Take().empty());

   const String beforeC("c");
   ASSERT_TRUE(p->ReorderChild(p->GetChild("b"), &beforeC, &rec).IsOK());
   EXPECT_EQ((std::vector<std::string>{"b", "c", "a"}), IndexNames(*p));
   EXPECT_EQ((std::vector<std::string>{"index p r2:b", "index p i0:b"}), rec.Take());

   ASSERT_TRUE(p->ReorderChild(p->GetChild("b"), nullptr, &rec).IsOK());
   EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), IndexNames(*p));
   (void) rec.Take();

   // A child that is not indexed stays out of the index.
   ASSERT_TRUE(p->PutChild(MakeNode("d")).IsOK());
   EXPECT_EQ(B_DATA_NOT_FOUND, p->ReorderChild(p->GetChild("d"), nullptr, &rec));
   EXPECT_EQ(3u, p->GetIndex()->GetNumItems());

   ASSERT_TRUE(p->RemoveIndexEntryAt(1, &rec).IsOK());
   EXPECT_EQ((std::vector<std::string>{"index p r1:a"}), rec.Take());
   ASSERT_TRUE(p->RemoveChild("c", &rec, true, nullptr).IsOK());
   EXPECT_EQ((std::vector<std::string>{"index p r0:c", "removed /c old=-2"}), rec.Take());
   EXPECT_EQ((std::vector<std::string>{"b"}), IndexNames(*p));
}

TEST(DataNode, SetDataReportsOldPayloadAndFlags)
{
   ReportRecorder rec;
   DataNodeRef root = MakeNode(""), x = MakeNode("x", 1);
   ASSERT_TRUE(root->PutChild(x).IsOK());
   x->SetData(Val(2), &rec);
   x->SetData(Val(3), &rec, SetDataFlags(SET_DATA_FLAG_NEW_NODE));
   x->SetData(Val(4), &rec, SetDataFlags(SET_DATA_FLAG_REPLACE_PENDING));
   x->SetData(Val(5), nullptr);
   EXPECT_EQ((std::vector<std::string>{"changed /x old=1", "changed /x old=-2", "changed /x old=3 replace"}), rec.Take());
   EXPECT_EQ(5, ValueOf(x->GetData()));
}

TEST(DataNode, ChecksumCoversNamesPayloadsAndIndexedNames)
{
   DataNodeRef n = MakeNode("node");
   EXPECT_EQ(CalculateHashCode("node", 4, 0), n->CalculateChecksum(0));

   DataNodeRef withData = MakeNode("node", 5);
   EXPECT_EQ(CalculateHashCode("node", 4, 0) + withData->GetData()->CalculateChecksum(false), withData->CalculateChecksum(0));

   ReportRecorder rec;
   const String k0("k0"), k1("k1");
   ASSERT_TRUE(n->InsertOrderedChild(Val(1), nullptr, &k0, &rec).IsOK());
   ASSERT_TRUE(n->InsertOrderedChild(Val(2), nullptr, &k1, &rec).IsOK());
   const uint32 own = n->CalculateChecksum(0);
   const uint32 names = CalculateHashCode("k0", 2, 0) + CalculateHashCode("k1", 2, 0);
   const uint32 kids = n->GetChild("k0")->CalculateChecksum(0) + n->GetChild("k1")->CalculateChecksum(0);
   EXPECT_EQ(own + names + kids, n->CalculateChecksum(1));
   EXPECT_EQ(n->CalculateChecksum(1), n->CalculateChecksum());

   // A new payload changes it; the cache does not hide the change.
   const uint32 before = n->CalculateChecksum();
   n->GetChild("k0")->SetData(Val(9), nullptr);
   EXPECT_NE(before, n->CalculateChecksum());
}

TEST(DataNode, PrintToStreamShowsIndexAndChildTableState)
{
   FILE * f = tmpfile();
   ASSERT_NE(nullptr, f);
   DataNodeRef root = MakeNode(""), a = MakeNode("a", 1), b = MakeNode("b");
   ASSERT_TRUE(root->PutChild(a).IsOK());
   ASSERT_TRUE(a->PutChild(b).IsOK());
   ASSERT_TRUE(a->RemoveChild("b").IsOK());   // leaves an empty, existing child table
   a->PrintToStream(f, 5, 0);

   rewind(f);
   std::string text;
   char buf[256];
   while (fgets(buf, sizeof(buf), f)) text += buf;
   fclose(f);
   EXPECT_NE(std::string::npos, text.find("DataNode [/a] numChildren=0 orderedIndex=-1 checksum="));
   EXPECT_NE(std::string::npos, text.find("Children for node [/a] follow:"));
}

TEST(DataNode, ChildCountFilterSeesTheRealChildCount)
{
   DataNodeRef p = MakeNode("p");
   for (const char * name : {"a", "b", "c"}) {ASSERT_TRUE(p->PutChild(MakeNode(name)).IsOK());}
   ChildCountQueryFilter three(QUERY_OP_EQUAL, 3);
   ChildCountQueryFilter two(QUERY_OP_EQUAL, 2);
   ConstMessageRef msg(Val(0));
   EXPECT_TRUE(three.Matches(msg, p.GetObjectPointer()));
   EXPECT_FALSE(two.Matches(msg, p.GetObjectPointer()));
   EXPECT_EQ(3u, GetDataNodeChildCount(p.GetObjectPointer()));
   EXPECT_EQ(0u, GetDataNodeChildCount(nullptr));
}

} // namespace
} // namespace tessel
