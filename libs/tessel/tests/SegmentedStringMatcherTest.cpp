#include <gtest/gtest.h>

#include "tessel/regex/SegmentedStringMatcher.h"

using namespace tessel;

TEST(SegmentedStringMatcher, MatchesSegmentBySegment)
{
   struct Case {const char * pattern; const char * separators; const char * text; bool expected;};
   const Case cases[] = {
      {"a/*/c",      "/",  "a/x/c",     true},
      {"a/*/c",      "/",  "a/x/c/d",   true},   // segments past the pattern are not examined
      {"a/*/c",      "/",  "a/x",       false},
      {"a/*/c",      "/",  "a/x/d",     false},
      {"a/*/c",      "/",  "/a/x/c",    true},   // "/" listed once collapses runs of it
      {"a/x*/c",     "/",  "a/xyz/c",   true},
      {"a/x*/c",     "/",  "a/y/xc",    false},  // "*" never crosses a separator
      {"a,b/<1-3>",  "/",  "b/2",       true},
      {"a,b/<1-3>",  "/",  "c/2",       false},
      {"a.b",        ".",  "a.b",       true},
      {"a.b",        "/",  "a.b",       true},
      {"a/b",        ".",  "a/b",       true},
      {"/a//b/",     "//", "/a//b/",    true},   // doubled separators keep empty segments
      {"/a//b/",     "//", "/a/x/b/",   false},
   };
   for (const Case & c : cases)
   {
      SegmentedStringMatcher m;
      ASSERT_TRUE(m.SetPattern(c.pattern, true, c.separators, 0xFFFFFFFF).IsOK()) << c.pattern;
      EXPECT_EQ(m.Match(c.text), c.expected) << "pattern '" << c.pattern << "' text '" << c.text << "'";
      EXPECT_EQ(m.MatchAux(c.text), c.expected);
   }
}

TEST(SegmentedStringMatcher, EmptyMatcherMatchesEverything)
{
   SegmentedStringMatcher m;
   EXPECT_TRUE(m.Match("anything/at/all"));
   EXPECT_TRUE(m.Match(""));
   EXPECT_TRUE(m.Match(nullptr));
   EXPECT_TRUE(m.ToString().IsEmpty());
}

TEST(SegmentedStringMatcher, SegmentLimitIgnoresLaterSegments)
{
   SegmentedStringMatcher m("a/b/c", true, "/", 2);
   EXPECT_TRUE(m.Match("a/b/zzz"));
   EXPECT_TRUE(m.Match("a/b"));
   EXPECT_FALSE(m.Match("a/c"));
   EXPECT_EQ(m.ToString(), "a/b");
   EXPECT_EQ(m.GetPattern(), "a/b/c");

   ASSERT_TRUE(m.SetPattern("a/b", true, "/", 0).IsOK());
   EXPECT_TRUE(m.Match("zzz"));
}

TEST(SegmentedStringMatcher, StarSegmentIsMatcherOnlyInRegexSyntax)
{
   SegmentedStringMatcher simple("x.*.<1-5>", true, ".", 0xFFFFFFFF);
   EXPECT_EQ(simple.ToString(), "x/*/<1-5>");
   EXPECT_TRUE(simple.Match("x.anything.3"));

   // In the expression syntax "*" is handed to the engine, which refuses a
   // repetition without operand, and a refused segment fails the whole pattern.
   SegmentedStringMatcher regex;
   EXPECT_EQ(regex.SetPattern("x.*", false, ".", 0xFFFFFFFF), B_BAD_ARGUMENT);
   EXPECT_TRUE(regex.ToString().IsEmpty());

   SegmentedStringMatcher anyRegex("x/.*", false, "/", 0xFFFFFFFF);
   EXPECT_EQ(anyRegex.ToString(), "x/.*");
   EXPECT_TRUE(anyRegex.Match("x/anything"));
   EXPECT_FALSE(anyRegex.Match("y/anything"));
}

// A segment pattern the engine refused used to be reported as "Out of
// Memory", with a critical out-of-memory log line and stack trace for every
// such pattern a peer sent. It is the caller's error and now comes back as
// the segment's own status, unlogged.
TEST(SegmentedStringMatcher, RefusedSegmentClearsEverything)
{
   SegmentedStringMatcher m("a/b", true, "/", 0xFFFFFFFF);
   EXPECT_EQ(m.SetPattern("a/b[/c", true, "/", 0xFFFFFFFF), B_BAD_ARGUMENT);
   EXPECT_TRUE(m.GetPattern().IsEmpty());
   EXPECT_TRUE(m.GetSeparatorChars().IsEmpty());
   EXPECT_TRUE(m.ToString().IsEmpty());
   EXPECT_TRUE(m.Match("x/y"));
}

TEST(SegmentedStringMatcher, SettingOwnPatternAgainWorks)
{
   SegmentedStringMatcher m("alpha/beta*/gamma", true, "/", 0xFFFFFFFF);
   ASSERT_TRUE(m.SetPattern(m.GetPattern(), true, m.GetSeparatorChars().Cstr(), 0xFFFFFFFF).IsOK());
   EXPECT_TRUE(m.Match("alpha/betamax/gamma"));
}

TEST(SegmentedStringMatcher, PoolHandsOutSetOrNullMatchers)
{
   SegmentedStringMatcherRef m = GetSegmentedStringMatcherFromPool("a/*", true, "/", 0xFFFFFFFF);
   ASSERT_TRUE(m);
   EXPECT_TRUE(m->Match("a/q"));
   EXPECT_FALSE(GetSegmentedStringMatcherFromPool("a/(", true, "/", 0xFFFFFFFF));

   m.Reset();
   SegmentedStringMatcherRef fresh = GetSegmentedStringMatcherFromPool();
   ASSERT_TRUE(fresh);
   EXPECT_TRUE(fresh->GetPattern().IsEmpty());
   EXPECT_TRUE(fresh->Match("z"));
}
