#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "tessel/regex/NumericQueryFilter.h"
#include "tessel/regex/PathMatcher.h"

using namespace tessel;

namespace {

// A filter with a fixed verdict that counts how often it was asked.
class CountingFilter : public QueryFilter
{
public:
   explicit CountingFilter(bool verdict) : _verdict(verdict), _numCalls(0) {/* empty */}
   virtual uint32 TypeCode() const override {return 0x74737466;}
   virtual bool Matches(ConstRef<Message> &, const DataNode *) const override {_numCalls++; return _verdict;}
   uint32 GetNumCalls() const {return _numCalls;}

private:
   bool _verdict;
   mutable uint32 _numCalls;
};

bool Matches(const char * pattern, const char * path)
{
   PathMatcher pm;
   EXPECT_TRUE(pm.PutPathString(pattern, ConstQueryFilterRef()).IsOK()) << pattern;
   return pm.MatchesPath(path, nullptr, nullptr);
}

} // namespace

TEST(PathMatcher, MatchesSegmentsAtTheSameDepth)
{
   struct Case {const char * pattern; const char * path; bool expected;};
   const Case cases[] = {
      {"a/*/c", "a/b/c",   true},
      {"a/*/c", "/a/b/c",  true},
      {"a/*/c", "a/b/c/",  true},    // a trailing "/" adds no segment
      {"a/*/c", "a/b",     false},
      {"a/*/c", "a/b/c/d", false},
      {"a/*/c", "a/b/d",   false},
      {"a//c",  "a//c",    true},    // an empty segment matches only an empty one
      {"a//c",  "a/b/c",   false},
      {"a/x*,y*/z", "a/yes/z", true},
      {"a/x*,y*/z", "a/no/z",  false},
      {"a/x*,y*",   "a/z,x",   false}, // the alternatives belong to their segment only
      {"n/<1-9>",   "n/5",     true},
      {"n/<1-9>",   "n/10",    false},
      {"n/~a*",     "n/bcd",   true},
      {"lists/*/item*", "lists/l1/item7", true},
      {"lists/*/item*", "lists/l1/l2/item7", false},
      {"*",  "anything", true},
      {"*",  "",         false},
      {"*",  "/",        false},
   };
   for (const Case & c : cases) EXPECT_EQ(Matches(c.pattern, c.path), c.expected) << "pattern '" << c.pattern << "' path '" << c.path << "'";
}

TEST(PathMatcher, AnyEntryMayMatch)
{
   PathMatcher pm;
   ASSERT_TRUE(pm.PutPathString("a/b", ConstQueryFilterRef()).IsOK());
   ASSERT_TRUE(pm.PutPathString("x/*/z", ConstQueryFilterRef()).IsOK());
   EXPECT_TRUE(pm.MatchesPath("a/b", nullptr, nullptr));
   EXPECT_TRUE(pm.MatchesPath("x/y/z", nullptr, nullptr));
   EXPECT_FALSE(pm.MatchesPath("a/y/z", nullptr, nullptr));
   EXPECT_FALSE(pm.MatchesPath(nullptr, nullptr, nullptr));
   pm.Clear();
   EXPECT_FALSE(pm.MatchesPath("a/b", nullptr, nullptr));
   EXPECT_EQ(pm.GetEntries().GetNumItems(), 0u);
}

TEST(PathMatcher, EmptyPathStoresNothing)
{
   PathMatcher pm;
   EXPECT_TRUE(pm.PutPathString("", ConstQueryFilterRef()).IsOK());
   EXPECT_EQ(pm.GetEntries().GetNumItems(), 0u);
}

TEST(PathMatcher, RefusedSegmentStoresNothing)
{
   PathMatcher pm;
   const ConstQueryFilterRef filter(new CountingFilter(true));
   EXPECT_EQ(pm.PutPathString("a/b[/c", filter), B_BAD_ARGUMENT);
   EXPECT_EQ(pm.GetEntries().GetNumItems(), 0u);
   EXPECT_EQ(pm.GetNumFilters(), 0u);
}

TEST(PathMatcher, FilterIsAskedOnlyWithAMessage)
{
   PathMatcher pm;
   const Ref<CountingFilter> no(new CountingFilter(false));
   ASSERT_TRUE(pm.PutPathString("a/*", no).IsOK());

   EXPECT_TRUE(pm.MatchesPath("a/b", nullptr, nullptr));
   EXPECT_EQ(no->GetNumCalls(), 0u);

   Message m;
   EXPECT_FALSE(pm.MatchesPath("a/b", &m, nullptr));
   EXPECT_EQ(no->GetNumCalls(), 1u);

   // The filter is asked only after the segments matched.
   EXPECT_FALSE(pm.MatchesPath("b/b", &m, nullptr));
   EXPECT_EQ(no->GetNumCalls(), 1u);

   // A real filter sees the message.
   PathMatcher typed;
   ASSERT_TRUE(typed.PutPathString("n/*", ConstQueryFilterRef(new Int32QueryFilter("v", QUERY_OP_EQUAL, 3))).IsOK());
   Message three;
   ASSERT_TRUE(three.AddInt32("v", 3).IsOK());
   EXPECT_TRUE(typed.MatchesPath("n/x", &three, nullptr));
   EXPECT_FALSE(typed.MatchesPath("n/x", &m, nullptr));
}

TEST(PathMatcher, AdjustStringPrefixNormalizesPatterns)
{
   struct Case {const char * path; const char * prefix; const char * expected;};
   const Case cases[] = {
      {"x",   "p",     "p/x"},
      {"/x",  "p",     "x"},
      {"x",   nullptr, "x"},
      {"/x",  nullptr, "x"},
      {"",    "p",     ""},
      {"a/b", "p/q",   "p/q/a/b"},
   };
   PathMatcher pm;
   for (const Case & c : cases)
   {
      String s(c.path);
      pm.AdjustStringPrefix(s, c.prefix);
      EXPECT_EQ(s, c.expected) << c.path;
   }
}

TEST(PathMatcher, KeysAreStoredAfterPrefixAdjustment)
{
   PathMatcher pm;
   ASSERT_TRUE(pm.PutPathFromString("/x", ConstQueryFilterRef(), "ignored").IsOK());
   ASSERT_TRUE(pm.PutPathFromString("y", ConstQueryFilterRef(), "p").IsOK());
   EXPECT_TRUE(pm.GetEntries().ContainsKey("x"));
   EXPECT_TRUE(pm.GetEntries().ContainsKey("p/y"));
   EXPECT_TRUE(pm.MatchesPath("p/y", nullptr, nullptr));
   EXPECT_EQ(pm.RemovePathString("/x"), B_DATA_NOT_FOUND);
   EXPECT_TRUE(pm.RemovePathString("x").IsOK());
   EXPECT_EQ(pm.GetEntries().GetNumItems(), 1u);
}

TEST(PathMatcher, FilterCountFollowsTheEntries)
{
   const ConstQueryFilterRef f1(new CountingFilter(true));
   const ConstQueryFilterRef f2(new CountingFilter(true));

   PathMatcher pm;
   ASSERT_TRUE(pm.PutPathString("a", f1).IsOK());
   ASSERT_TRUE(pm.PutPathString("a", f1).IsOK());   // replaces; still one filtered entry
   ASSERT_TRUE(pm.PutPathString("b", f2).IsOK());
   ASSERT_TRUE(pm.PutPathString("c", ConstQueryFilterRef()).IsOK());
   EXPECT_EQ(pm.GetNumFilters(), 2u);

   // The same filtered keys from another matcher are counted once each.
   PathMatcher other;
   ASSERT_TRUE(other.PutPathString("a", f2).IsOK());
   ASSERT_TRUE(other.PutPathString("b", ConstQueryFilterRef()).IsOK());
   ASSERT_TRUE(other.PutPathString("d", f1).IsOK());
   ASSERT_TRUE(pm.PutPathsFromMatcher(other).IsOK());
   EXPECT_EQ(pm.GetEntries().GetNumItems(), 4u);
   EXPECT_EQ(pm.GetNumFilters(), 2u);   // a and d
   EXPECT_EQ(pm.GetEntries().Get("a")->GetParser(), other.GetEntries().Get("a")->GetParser());   // shared, not copied

   // Replacing one filter by another changes nothing; removing one counts down.
   EXPECT_TRUE(pm.SetFilterForEntry("a", f1).IsOK());
   EXPECT_EQ(pm.GetNumFilters(), 2u);
   EXPECT_TRUE(pm.SetFilterForEntry("a", ConstQueryFilterRef()).IsOK());
   EXPECT_EQ(pm.GetNumFilters(), 1u);
   EXPECT_TRUE(pm.SetFilterForEntry("c", f2).IsOK());
   EXPECT_EQ(pm.GetNumFilters(), 2u);
   EXPECT_EQ(pm.SetFilterForEntry("zz", f2), B_DATA_NOT_FOUND);
   EXPECT_EQ(pm.GetNumFilters(), 2u);

   const char * keys[] = {"a", "b", "c", "d"};
   for (const char * k : keys) EXPECT_TRUE(pm.RemovePathString(k).IsOK()) << k;
   EXPECT_EQ(pm.GetNumFilters(), 0u);
   EXPECT_EQ(pm.RemovePathString("a"), B_DATA_NOT_FOUND);
}

TEST(PathMatcher, PutPathsFromMessageCarriesFiltersForward)
{
   Message request;
   ASSERT_TRUE(request.AddString("paths", "a").IsOK());
   ASSERT_TRUE(request.AddString("paths", "/b").IsOK());
   ASSERT_TRUE(request.AddString("paths", "c[").IsOK());   // refused, the rest still goes in
   ASSERT_TRUE(request.AddString("paths", "d").IsOK());
   MessageRef filterArchive = GetMessageFromPool(0);
   ASSERT_TRUE(Int32QueryFilter("v", QUERY_OP_EQUAL, 1).SaveToArchive(*filterArchive).IsOK());
   ASSERT_TRUE(request.AddMessage("filters", filterArchive).IsOK());

   PathMatcher pm;
   EXPECT_EQ(pm.PutPathsFromMessage("paths", "filters", request, "root"), B_BAD_ARGUMENT);
   EXPECT_EQ(pm.GetEntries().GetNumItems(), 3u);
   ASSERT_TRUE(pm.GetEntries().ContainsKey("root/a"));
   ASSERT_TRUE(pm.GetEntries().ContainsKey("b"));
   ASSERT_TRUE(pm.GetEntries().ContainsKey("root/d"));

   // The one filter archive at index 0 guards every following path.
   const ConstQueryFilterRef & fa = pm.GetEntries().Get("root/a")->GetFilter();
   ASSERT_TRUE(fa);
   EXPECT_EQ(fa, pm.GetEntries().Get("b")->GetFilter());
   EXPECT_EQ(fa, pm.GetEntries().Get("root/d")->GetFilter());
   EXPECT_EQ(pm.GetNumFilters(), 3u);

   Message one, two;
   ASSERT_TRUE(one.AddInt32("v", 1).IsOK());
   ASSERT_TRUE(two.AddInt32("v", 2).IsOK());
   EXPECT_TRUE(pm.MatchesPath("root/a", &one, nullptr));
   EXPECT_FALSE(pm.MatchesPath("root/a", &two, nullptr));

   // Without a filter field, or with one naming nothing, no filters.
   PathMatcher plain;
   EXPECT_EQ(plain.PutPathsFromMessage("paths", nullptr, request, nullptr), B_BAD_ARGUMENT);
   EXPECT_EQ(plain.GetNumFilters(), 0u);
   EXPECT_TRUE(plain.GetEntries().ContainsKey("a"));

   PathMatcher none;
   EXPECT_TRUE(none.PutPathsFromMessage("nosuchfield", "filters", request, nullptr).IsOK());
   EXPECT_EQ(none.GetEntries().GetNumItems(), 0u);
}

TEST(PathMatcher, PathDepthAndClauses)
{
   struct DepthCase {const char * path; uint32 depth;};
   const DepthCase depths[] = {{"", 0}, {"/", 0}, {"a", 1}, {"/a", 1}, {"a/b/", 2}, {"a//b", 3}, {"//", 1}, {"/a/b/c", 3}};
   for (const DepthCase & c : depths) EXPECT_EQ(GetPathDepth(c.path), c.depth) << c.path;
   EXPECT_EQ(GetPathDepth(nullptr), 0u);

   const char * path = "/a/bc/d";
   EXPECT_EQ(GetPathClause(0, path), path);
   EXPECT_EQ(GetPathClause(-3, path), path);
   EXPECT_EQ(GetPathClause(1, path), path + 1);
   EXPECT_EQ(GetPathClause(3, path), path + 6);
   EXPECT_EQ(GetPathClause(4, path), nullptr);

   struct ClauseCase {int depth; const char * expected;};
   const ClauseCase clauses[] = {{0, ""}, {1, "a"}, {2, "bc"}, {3, "d"}, {4, ""}};
   for (const ClauseCase & c : clauses) EXPECT_EQ(GetPathClauseString(c.depth, path), c.expected) << c.depth;
   EXPECT_EQ(GetPathClauseString(0, nullptr), "");
}

TEST(PathMatcher, EntriesDescribeThemselves)
{
   PathMatcher pm;
   ASSERT_TRUE(pm.PutPathString("a/*/<5-1>", ConstQueryFilterRef()).IsOK());
   const PathMatcherEntry * e = pm.GetEntries().Get("a/*/<5-1>");
   ASSERT_NE(e, nullptr);
   EXPECT_EQ(e->GetParser()->ToString(), "a (null) <1-5>");
   EXPECT_EQ(e->ToString(), "Parser=[a (null) <1-5>]");

   const ConstQueryFilterRef f(new CountingFilter(true));
   ASSERT_TRUE(pm.SetFilterForEntry("a/*/<5-1>", f).IsOK());
   char expected[128];
   snprintf(expected, sizeof(expected), "Parser=[a (null) <1-5>] filter=%p", static_cast<const void *>(f.GetObjectPointer()));
   EXPECT_EQ(e->ToString(), expected);

   const PathMatcherEntry filterOnly(StringMatcherQueueRef(), f);
   snprintf(expected, sizeof(expected), "filter=%p", static_cast<const void *>(f.GetObjectPointer()));
   EXPECT_EQ(filterOnly.ToString(), expected);
}
