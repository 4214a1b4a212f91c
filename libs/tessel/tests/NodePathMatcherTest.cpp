#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StorageTestSupport.h"

namespace tessel {
namespace {

using storage_test::Val;
using storage_test::ValueOf;
typedef StorageReflectSession::NodePathMatcher NodePathMatcher;

// Adds the nodes of every "/"-separated path below (root), in order; each
// node's payload holds its depth.
void Build(DataNode & root, const std::vector<std::string> & paths)
{
   for (const std::string & path : paths)
   {
      DataNode * node = &root;
      size_t start = 0;
      while (start <= path.size())
      {
         size_t slash = path.find('/', start);
         if (slash == std::string::npos) slash = path.size();
         const String name(path.substr(start, slash - start).c_str());
         DataNodeRef child = node->GetChild(name);
         if (!child)
         {
            child = StorageReflectSession::GetNewDataNode(name, Val(static_cast<int32>(node->GetDepth() + 1)));
            ASSERT_TRUE(node->PutChild(child).IsOK());
         }
         node = child.GetObjectPointer();
         start = slash + 1;
      }
   }
}

std::string PathOf(const DataNode & node)
{
   String p;
   (void) node.GetNodePath(p);
   return p.Cstr();
}

// Records every visit; returns what (_returnAt) says for a path, else the
// node's depth.
struct Visits
{
   std::vector<std::string> _paths;
   std::vector<int32> _payloadValues;
   std::string _returnAt;
   int32 _returnValue = 0;

   static int32 Callback(StorageReflectSession *, DataNode & node, void * userData)
   {
      Visits & v = *static_cast<Visits *>(userData);
      v._paths.push_back(PathOf(node));
      v._payloadValues.push_back(ValueOf(node.GetData()));
      return (PathOf(node) == v._returnAt) ? v._returnValue : static_cast<int32>(node.GetDepth());
   }
};

std::vector<std::string> Walk(DataNode & start, const std::vector<std::string> & patterns, Visits * optVisits = nullptr, uint32 * optCount = nullptr)
{
   NodePathMatcher matcher;
   for (const std::string & p : patterns) {EXPECT_TRUE(matcher.PutPathString(p.c_str(), ConstQueryFilterRef()).IsOK()) << p;}
   Visits local;
   Visits & v = optVisits ? *optVisits : local;
   const uint32 count = matcher.DoTraversal(Visits::Callback, nullptr, start, true, &v);
   if (optCount) *optCount = count;
   return v._paths;
}

typedef std::vector<std::string> Paths;

TEST(NodePathMatcher, WalksSelectEachNodeOnceInTheExpectedOrder)
{
   DataNodeRef root = StorageReflectSession::GetNewDataNode("", Val(0));
   Build(*root, {"b/y", "a/b", "a/x", "x", "y", "x,y", "ch1", "ch2", "c", "3", "7"});

   const struct {Paths patterns; Paths expected;} cases[] = {
      {{"a/b", "a"},   {"/a/b", "/a"}},                   // /a descended into and offered, once each, in entry order
      {{"x", "x,y"},   {"/x", "/y"}},                     // a direct-lookup level examines x once
      {{"y,x"},        {"/y", "/x"}},                     // literal lists are looked up in pattern order
      {{"x\\,y"},      {"/x,y"}},                         // an escaped comma is part of one literal name
      {{"x,,y"},       {"/x", "/y"}},                     // empty items are skipped
      {{"*"},          {"/b", "/a", "/x", "/y", "/x,y", "/ch1", "/ch2", "/c", "/3", "/7"}},
      {{"ch*"},        {"/ch1", "/ch2"}},
      {{"~c*"},        {"/b", "/a", "/x", "/y", "/x,y", "/3", "/7"}},   // negation scans, in table order
      {{"<5-9>"},      {"/7"}},
      {{"a/x", "b/y"}, {"/a/x", "/b/y"}},                 // never /a/y: acceptance rechecks a whole path
      {{"*/x", "b/y"}, {"/b/y", "/a/x"}},
      {{"*/*"},        {"/b/y", "/a/b", "/a/x"}},
      {{"q", "a/q"},   {}},
   };
   for (const auto & tc : cases)
   {
      EXPECT_EQ(tc.expected, Walk(*root, tc.patterns)) << tc.patterns[0];
   }
}

TEST(NodePathMatcher, WalkFromASessionNodeMatchesBelowIt)
{
   DataNodeRef root = StorageReflectSession::GetNewDataNode("", Val(0));
   Build(*root, {"h/1/a/b", "h/1/c", "h/2/a"});
   DataNodeRef session = root->GetDescendantAux("h/1");
   ASSERT_TRUE(session);

   EXPECT_EQ((Paths{"/h/1/a", "/h/1/c"}), Walk(*session, {"*"}));
   EXPECT_EQ((Paths{"/h/1/a/b"}), Walk(*session, {"a/b", "c/b"}));
   EXPECT_EQ((Paths{"/h/1/a/b", "/h/1/c"}), Walk(*session, {"a/b", "c"}));
}

TEST(NodePathMatcher, CallbackResultsUnwindOrEndTheWalk)
{
   DataNodeRef root = StorageReflectSession::GetNewDataNode("", Val(0));
   Build(*root, {"a/b/c/d/e", "a/b/c/d/f", "a/z/c/d/e", "k/b/c/d/e"});

   // 0 at depth 5: the rest of /a is abandoned, the walk goes on with /k.
   Visits v;
   v._returnAt = "/a/b/c/d/e";
   v._returnValue = 0;
   EXPECT_EQ((Paths{"/a/b/c/d/e", "/k/b/c/d/e"}), Walk(*root, {"*/*/*/*/*"}, &v));

   // 2 at depth 5: only the rest of /a/b is abandoned.
   Visits w;
   w._returnAt = "/a/b/c/d/e";
   w._returnValue = 2;
   EXPECT_EQ((Paths{"/a/b/c/d/e", "/a/z/c/d/e", "/k/b/c/d/e"}), Walk(*root, {"*/*/*/*/*"}, &w));

   // -1 ends the walk; the count includes the call that ended it.
   Visits x;
   x._returnAt = "/a/b/c/d/f";
   x._returnValue = -1;
   uint32 count = 0;
   EXPECT_EQ((Paths{"/a/b/c/d/e", "/a/b/c/d/f"}), Walk(*root, {"*/*/*/*/*"}, &x, &count));
   EXPECT_EQ(2u, count);

   DataNodeRef leaf = root->GetDescendantAux("a/b/c/d/e");
   EXPECT_EQ((Paths{}), Walk(*leaf, {"*"}, nullptr, &count));
   EXPECT_EQ(0u, count);
}

// Accepts a payload whose "v" is at least (_min) and hands back a copy whose
// "v" is multiplied by 100.
class RewritingFilter : public QueryFilter
{
public:
   explicit RewritingFilter(int32 min) : _min(min) {/* empty */}
   virtual uint32 TypeCode() const override {return 0x74657374;}
   virtual bool Matches(ConstRef<Message> & msg, const DataNode *) const override
   {
      const int32 v = ValueOf(msg);
      if (v < _min) return false;
      msg = ConstRef<Message>(Val(v * 100));
      return true;
   }

private:
   int32 _min;
};

TEST(NodePathMatcher, FiltersSelectAndSubstituteWithoutChangingTheTree)
{
   DataNodeRef root = StorageReflectSession::GetNewDataNode("", Val(0));
   Build(*root, {"a", "b"});
   root->GetChild("a")->SetData(Val(1), nullptr);
   root->GetChild("b")->SetData(Val(5), nullptr);
   const MessageRef bPayload = root->GetChild("b")->GetData();

   NodePathMatcher matcher;
   ASSERT_TRUE(matcher.PutPathString("*", ConstQueryFilterRef(new RewritingFilter(3))).IsOK());

   Visits on;
   (void) matcher.DoTraversal(Visits::Callback, nullptr, *root, true, &on);
   EXPECT_EQ((Paths{"/b"}), on._paths);
   EXPECT_EQ((std::vector<int32>{500}), on._payloadValues);            // the callback saw the substitute
   EXPECT_EQ(bPayload.GetObjectPointer(), root->GetChild("b")->GetData().GetObjectPointer());   // and the node has its own back

   Visits off;
   (void) matcher.DoTraversal(Visits::Callback, nullptr, *root, false, &off);
   EXPECT_EQ((Paths{"/a", "/b"}), off._paths);
   EXPECT_EQ((std::vector<int32>{1, 5}), off._payloadValues);

   ConstMessageRef none;
   EXPECT_TRUE(matcher.MatchesNode(*root->GetChild("a"), none, 0));     // no payload given: paths only
   ConstMessageRef low(root->GetChild("a")->GetData());
   EXPECT_FALSE(matcher.MatchesNode(*root->GetChild("a"), low, 0));

   ASSERT_TRUE(matcher.PutPathString("a", ConstQueryFilterRef()).IsOK());
   EXPECT_EQ(2u, matcher.GetMatchCount(*root->GetChild("a"), nullptr, 0));
   EXPECT_EQ(1u, matcher.GetMatchCount(*root->GetChild("a"), root->GetChild("a")->GetData().GetObjectPointer(), 0));
}

// A pattern deeper than any node can lie selects nothing; it is refused
// before its clauses are compiled, which a client could otherwise make the
// server do by the hundred thousand with one message.
TEST(NodePathMatcher, PatternsDeeperThanTheTreeAreRefused)
{
   std::string deepest = "x";
   for (int i = 1; i < SRS_MAX_NODE_DEPTH; i++) deepest += "/x";
   const std::string tooDeep = deepest + "/x";

   NodePathMatcher matcher;
   EXPECT_TRUE(matcher.PutPathString(deepest.c_str(), ConstQueryFilterRef()).IsOK());
   EXPECT_EQ(B_BAD_ARGUMENT, matcher.PutPathString(tooDeep.c_str(), ConstQueryFilterRef()));
   EXPECT_EQ(B_BAD_ARGUMENT, matcher.PutPathFromString(deepest.c_str(), ConstQueryFilterRef(), "*/*"));

   MessageRef msg = GetMessageFromPool();
   ASSERT_TRUE(msg->AddString(SRS_NAME_KEYS, tooDeep.c_str()).IsOK());
   ASSERT_TRUE(msg->AddString(SRS_NAME_KEYS, "ok").IsOK());
   EXPECT_EQ(B_BAD_ARGUMENT, matcher.PutPathsFromMessage(SRS_NAME_KEYS, SRS_NAME_FILTERS, *msg, nullptr));
   EXPECT_EQ(2u, matcher.GetEntries().GetNumItems());
   EXPECT_TRUE(matcher.GetEntries().ContainsKey("ok"));
}

} // namespace
} // namespace tessel
