#include <cstdio>

#include <gtest/gtest.h>

#include "tessel/regex/StringMatcher.h"

using namespace tessel;

namespace {

struct MatchCase
{
   const char * pattern;
   bool simple;
   const char * text;
   bool expected;
};

const MatchCase kMatchCases[] = {
   // The empty simple pattern matches only the empty text.
   {"", true, "", true},
   {"", true, "a", false},

   // Wildcards, alternatives and literal dots are anchored at both ends.
   {"*.txt", true, "notes.txt", true},
   {"*.txt", true, "notesXtxt", false},
   {"*.txt", true, "notes.txt.bak", false},
   {"a?c,d*", true, "abc", true},
   {"a?c,d*", true, "dog", true},
   {"a?c,d*", true, "xabc", false},
   {"file[0-9]", true, "file7", true},
   {"file[0-9]", true, "file10", false},
   {"a+b", true, "a+b", true},
   {"a+b", true, "aab", false},
   {"a\\*b", true, "a*b", true},
   {"a\\*b", true, "axb", false},
   {"a-b", true, "a-b", true},

   // Negation inverts every result.
   {"~foo", true, "foo", false},
   {"~foo", true, "bar", true},
   {"~foo", true, "", true},

   // Numeric ranges compare the leading number of the text.
   {"<1-5>", true, "3", true},
   {"<1-5>", true, "3abc", true},
   {"<1-5>", true, "5", true},
   {"<1-5>", true, "1", true},
   {"<1-5>", true, "6", false},
   {"<1-5>", true, "-3", false},
   {"<1-5>", true, "x", false},
   {"<1-5>", true, "", false},
   {"<5-1>", true, "2", true},
   {"~<1-5>", true, "6", true},
   {"~<1-5>", true, "x", true},
   {"~<1-5>", true, "4", false},
   {"<>", true, "0", true},
   {"<>", true, "4294967295", true},
   {"<>", true, "a1", false},
   {"<7->", true, "70000", true},
   {"<7->", true, "6", false},
   {"<3,10-12>", true, "11", true},
   {"<3,10-12>", true, "4", false},
   {"<1,,2>", true, "0", true},

   // Not range patterns: the "<" is an ordinary character of the expression.
   {"1<5>", true, "1<5>", true},
   {"<1>5>", true, "<1>5>", true},
   {"<1>5>", true, "1", false},
   {"\\<1-5>", true, "<1-5>", true},
   {"\\<1-5>", true, "3", false},

   // A backquote hands the rest to the engine untranslated and unanchored.
   {"`^ab+$", true, "abbb", true},
   {"`^ab+$", true, "xab", false},
   {"`b+", true, "abbc", true},

   // A trailing single backslash stands for itself.
   {"ab\\", true, "ab\\", true},
   {"ab\\", true, "ab", false},

   // Regular-expression syntax: verbatim, unanchored, "~" is just a character.
   {"a+b", false, "xaaab", true},
   {"^a+b$", false, "xaaab", false},
   {"~foo", false, "~foo", true},
   {"~foo", false, "bar", false},
   {"a|b", false, "b", true},
};

} // namespace

TEST(StringMatcher, MatchesPerPatternRules)
{
   for (const MatchCase & c : kMatchCases)
   {
      StringMatcher m;
      ASSERT_TRUE(m.SetPattern(c.pattern, c.simple).IsOK()) << c.pattern;
      EXPECT_EQ(m.Match(c.text), c.expected) << "pattern '" << c.pattern << "' (simple=" << c.simple << ") text '" << c.text << "'";
   }
}

TEST(StringMatcher, DefaultMatcherMatchesNothing)
{
   StringMatcher m;
   EXPECT_FALSE(m.Match(""));
   EXPECT_FALSE(m.Match("x"));
   EXPECT_FALSE(m.Match(nullptr));
   EXPECT_FALSE(m.IsRegexValid());
   EXPECT_TRUE(m.GetPattern().IsEmpty());
}

TEST(StringMatcher, SetsClassificationFlags)
{
   struct Case {const char * pattern; bool simple; bool multiple; bool valueList; bool negated;};
   const Case cases[] = {
      {"a,b",     true,  true,  true,  false},
      {"a\\,b,c", true,  true,  true,  false},
      {"~a,b",    true,  true,  false, true},
      {"a*,b",    true,  true,  false, false},
      {"a,b*",    true,  true,  false, false},
      {"a-b",     true,  false, false, false},
      {"a\\*b",   true,  false, false, false},
      {"abc",     true,  false, false, false},
      {"",        true,  false, false, false},
      {"`ab",     true,  true,  false, false},
      {"<1,2>",   true,  true,  false, false},
      {"a-b",     false, true,  false, false},
      {"a,b",     false, true,  false, false},
      {"~ab",     false, true,  false, false},
   };
   for (const Case & c : cases)
   {
      StringMatcher m;
      ASSERT_TRUE(m.SetPattern(c.pattern, c.simple).IsOK()) << c.pattern;
      EXPECT_EQ(m.CanMatchMultipleValues(), c.multiple) << c.pattern;
      EXPECT_EQ(m.IsPatternValueList(), c.valueList) << c.pattern;
      EXPECT_EQ(m.IsPatternNegated(), c.negated) << c.pattern;
      EXPECT_EQ(m.IsPatternSimple(), c.simple) << c.pattern;
   }
}

TEST(StringMatcher, ToStringNormalizesRangesAndKeepsOtherPatterns)
{
   const char * cases[][2] = {
      {"<1-5>",  "<1-5>"},
      {"<5-1>",  "<1-5>"},
      {"<3>",    "<3>"},
      {"< 3 >",  "<3>"},
      {"<-9>",   "<0-9>"},
      {"<7->",   "<7-4294967295>"},
      {"<>",     "<0-4294967295>"},
      {"<3,>",   "<3,0-4294967295>"},
      {"<1,,2>", "<1,0,2>"},
      {"<x1y-2z>", "<1-2>"},
      {"~<1-5>", "~<1-5>"},
      {"~foo",   "~foo"},
      {"*.txt",  "*.txt"},
   };
   for (const auto & c : cases)
   {
      StringMatcher m;
      ASSERT_TRUE(m.SetPattern(c[0], true).IsOK()) << c[0];
      EXPECT_EQ(m.ToString(), c[1]) << c[0];
   }
}

TEST(StringMatcher, RangePatternsCompileNoExpression)
{
   StringMatcher m;
   ASSERT_TRUE(m.SetPattern("<1-5>", true).IsOK());
   EXPECT_FALSE(m.IsRegexValid());

   // A later ordinary pattern starts from scratch: the ranges are gone.
   ASSERT_TRUE(m.SetPattern("abc", true).IsOK());
   EXPECT_TRUE(m.IsRegexValid());
   EXPECT_FALSE(m.Match("3"));
   EXPECT_TRUE(m.Match("abc"));
}

TEST(StringMatcher, RefusedPatternGivesErrorAndStaysUsable)
{
   struct Case {const char * pattern; bool simple;};
   const Case cases[] = {{"a[", true}, {"(", true}, {"`a{2,1}", true}, {"(", false}, {"a[", false}, {"*", false}};
   for (const Case & c : cases)
   {
      StringMatcher m;
      EXPECT_EQ(m.SetPattern(c.pattern, c.simple), B_BAD_ARGUMENT) << c.pattern;
      EXPECT_FALSE(m.IsRegexValid());
      EXPECT_EQ(m.GetPattern(), c.pattern);
      EXPECT_FALSE(m.Match(c.pattern));
      EXPECT_FALSE(m.Match(""));
   }

   // A negated pattern that failed to compile matches every text.
   StringMatcher neg;
   EXPECT_EQ(neg.SetPattern("~a[", true), B_BAD_ARGUMENT);
   EXPECT_TRUE(neg.IsPatternNegated());
   EXPECT_TRUE(neg.Match("anything"));
}

// Client patterns could make the expression engine spend minutes and
// gigabytes, or overflow its stack: it copies the operand of "+" and
// "{m,n}" once per repetition ("((a{255}){255}){255}", 21 characters, took
// seconds and gigabytes; chained "+" grows geometrically), its closure
// computation grows faster than the square of the loops and alternatives
// ("j*+++++++++++++" took 70 s), and some thousands of nested groups killed
// the process. Such expressions are now refused before compiling; ordinary
// ones, long name lists included, are not.
// In simple syntax a backslash makes the next character literal; an escaped
// digit or letter must not reach the expression engine as "\\1" (a
// back-reference) or "\\w" (a class).
TEST(StringMatcher, EscapedCharactersInSimplePatternsAreLiteral)
{
   struct Case {const char * pattern; const char * text; bool matches;};
   const Case cases[] = {
      {"a\\1", "a1", true},
      {"(a)\\1", "a1", true},   // parentheses still group
      {"\\w", "w", true},
      {"\\w", "x", false},
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
      {"a\\", "a\\", true},   // a trailing backslash is a backslash
   };
   for (const Case & c : cases)
   {
      StringMatcher m;
      ASSERT_TRUE(m.SetPattern(c.pattern, true).IsOK()) << c.pattern;
      EXPECT_EQ(m.Match(c.text), c.matches) << c.pattern << " / " << c.text;
   }
}

TEST(StringMatcher, RefusesExpressionsThatWouldExplode)
{
   String deep;
   for (int i = 0; i < 30000; i++) deep += '(';
   deep += 'a';
   for (int i = 0; i < 30000; i++) deep += ')';

   String chained("a");
   for (int i = 0; i < 30; i++) chained += '+';

   String groupedPluses("a");
   for (int i = 0; i < 25; i++) groupedPluses = String("(") + groupedPluses + ")+";

   String anchors;
   for (int i = 0; i < 1000; i++) anchors += '^';   // 1.3 GB to compile

   String manyNames;
   for (int i = 0; i < 5000; i++) manyNames += "x|";
   manyNames += 'x';

   const String hostile[] = {"((a{255}){255}){255}", "(((a{30}){30}){30}){30}", "a{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}{2}",
                             "j*+++++++++++++", "(a*){4000}", "a{0,32767}", "((a*){50}){50}", manyNames, chained, groupedPluses, deep,
                             "^(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*",
                             "^z*******************x*******************y*******************",
                             "(.*)(.*)(.*)\\3\\2\\1x", "(a)\\1",
                             "^(){3333}z", "(|){800}", "(()()()()()()()())*{200}", anchors, "(^$){60}"};   // runs of nodes matching no character   // back-references: seconds on a 60-character text
   for (const String & p : hostile)
   {
      StringMatcher m;
      EXPECT_EQ(m.SetPattern(p, false), B_BAD_ARGUMENT) << p.Substring(0, 40).Cstr();
      EXPECT_FALSE(m.IsRegexValid());
      EXPECT_EQ(m.SetPattern(String("`") + p, true), B_BAD_ARGUMENT);
   }

   StringMatcher nested;
   EXPECT_EQ(nested.SetPattern(deep, true), B_BAD_ARGUMENT);

   // Simple syntax wraps the pattern in a group, which the ")" here closes
   // at once: the engine got 3333 empty groups in a row and 430 MB.
   StringMatcher emptyGroups;
   EXPECT_EQ(emptyGroups.SetPattern("){3333}z;", true), B_BAD_ARGUMENT);

   String list;
   for (int i = 0; i < 500; i++)
   {
      char name[16];
      snprintf(name, sizeof(name), "%sname%i", (i > 0) ? "," : "", i);
      list += name;
   }
   String longTail;
   for (int i = 0; i < 40; i++) longTail += "[0-9]+";
   const String ordinary[] = {"(a{255}){255}", "([0-9]{1,3}\\.){3}[0-9]{1,3}", "a{1000}", longTail, list, "^(ab*)*$", "((a|b)*c)*d", "(x(y(z*)*)*)*", "a+?", "b**", "c{2}*",
                              "^(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*(a*b)*",
                              "(a){3333}", "^(){300}$", "((^a$)|(^b$)|(^c$))"};
   for (const String & p : ordinary)
   {
      StringMatcher m;
      EXPECT_TRUE(m.SetPattern(p, false).IsOK()) << p.Substring(0, 40).Cstr();
      EXPECT_TRUE(m.IsRegexValid());
   }

   StringMatcher names;
   ASSERT_TRUE(names.SetPattern(list, true).IsOK());
   EXPECT_TRUE(names.IsPatternValueList());
   EXPECT_TRUE(names.Match("name499"));
   EXPECT_FALSE(names.Match("name500"));
}

TEST(StringMatcher, NewPatternReplacesCompiledOne)
{
   StringMatcher m;
   ASSERT_TRUE(m.SetPattern("abc", true).IsOK());
   EXPECT_EQ(m.SetPattern("a[", true), B_BAD_ARGUMENT);
   EXPECT_FALSE(m.Match("abc"));
   ASSERT_TRUE(m.SetPattern("~x", true).IsOK());
   ASSERT_TRUE(m.SetPattern("x", true).IsOK());
   EXPECT_FALSE(m.IsPatternNegated());
   EXPECT_TRUE(m.Match("x"));

   // Setting the matcher's own pattern text again must not read freed memory.
   ASSERT_TRUE(m.SetPattern("a-long-pattern-text-on-the-heap*", true).IsOK());
   ASSERT_TRUE(m.SetPattern(m.GetPattern(), true).IsOK());
   EXPECT_TRUE(m.Match("a-long-pattern-text-on-the-heap!"));
}

TEST(StringMatcher, AssignmentCompilesItsOwnCopy)
{
   StringMatcherRef a(new StringMatcher);
   ASSERT_TRUE(a->SetPattern("~x*", true).IsOK());

   StringMatcher b;
   b = *a;
   a.Reset();  // b must not depend on a's compiled expression
   EXPECT_EQ(b.GetPattern(), "~x*");
   EXPECT_TRUE(b.IsPatternNegated());
   EXPECT_TRUE(b.Match("y"));
   EXPECT_FALSE(b.Match("xy"));

   StringMatcher c(b);
   EXPECT_TRUE(c.Match("y"));
   EXPECT_FALSE(c.Match("xy"));

   // The default state assigns as the default state.
   b = StringMatcher();
   EXPECT_TRUE(b.GetPattern().IsEmpty());
   EXPECT_FALSE(b.IsRegexValid());
   EXPECT_FALSE(b.IsPatternSimple());
   EXPECT_FALSE(b.Match(""));

   // An empty expression is not the default state.
   StringMatcher e;
   ASSERT_TRUE(e.SetPattern("", false).IsOK());
   StringMatcher f;
   f = e;
   EXPECT_EQ(f.IsRegexValid(), e.IsRegexValid());
   EXPECT_TRUE(f.Match("anything"));
}

TEST(StringMatcher, SwapContentsExchangesEverything)
{
   StringMatcher a, b;
   ASSERT_TRUE(a.SetPattern("<1-3>", true).IsOK());
   ASSERT_TRUE(b.SetPattern("x*", true).IsOK());
   a.SwapContents(b);
   EXPECT_TRUE(a.Match("xyz"));
   EXPECT_FALSE(a.Match("2"));
   EXPECT_TRUE(b.Match("2"));
   EXPECT_EQ(b.ToString(), "<1-3>");
   a.SwapContents(a);
   EXPECT_TRUE(a.Match("xyz"));
}

TEST(StringMatcher, ResetReturnsToDefaultState)
{
   StringMatcher m;
   ASSERT_TRUE(m.SetPattern("~a,b", true).IsOK());
   m.Reset();
   EXPECT_TRUE(m.GetPattern().IsEmpty());
   EXPECT_FALSE(m.IsPatternNegated());
   EXPECT_FALSE(m.CanMatchMultipleValues());
   EXPECT_FALSE(m.IsPatternSimple());
   EXPECT_FALSE(m.Match("c"));
}

TEST(StringMatcher, PoolHandsOutSetOrNullMatchers)
{
   StringMatcherRef m = GetStringMatcherFromPool("a*", true);
   ASSERT_TRUE(m);
   EXPECT_TRUE(m->Match("abc"));

   EXPECT_FALSE(GetStringMatcherFromPool("a[", true));

   // A matcher that goes back to the pool comes out again in the default state.
   m.Reset();
   StringMatcherRef fresh = GetStringMatcherFromPool();
   ASSERT_TRUE(fresh);
   EXPECT_TRUE(fresh->GetPattern().IsEmpty());
   EXPECT_FALSE(fresh->IsRegexValid());
   EXPECT_FALSE(fresh->Match("abc"));
}

TEST(StringMatcherFunctions, IsRegexTokenClassifiesCharacters)
{
   for (const char * p = "$()*+,-=?[\\]^{|}"; *p; p++)
   {
      EXPECT_TRUE(IsRegexToken(*p, false)) << *p;
      EXPECT_TRUE(IsRegexToken(*p, true)) << *p;
   }
   for (const char * p = "<~"; *p; p++)
   {
      EXPECT_TRUE(IsRegexToken(*p, true)) << *p;
      EXPECT_FALSE(IsRegexToken(*p, false)) << *p;
   }
   for (const char * p = ".`>aZ0 \t"; *p; p++) EXPECT_FALSE(IsRegexToken(*p, true)) << *p;
   EXPECT_FALSE(IsRegexToken(static_cast<char>(0xC3), true));

   EXPECT_TRUE(HasRegexTokens("a-b"));
   EXPECT_TRUE(HasRegexTokens("~ab"));
   EXPECT_FALSE(HasRegexTokens("a~b"));
   EXPECT_FALSE(HasRegexTokens("a.b"));
   EXPECT_FALSE(HasRegexTokens(nullptr));
}

TEST(StringMatcherFunctions, CanWildcardStringMatchMultipleValuesReportsCommaLists)
{
   EXPECT_TRUE(CanWildcardStringMatchMultipleValues("a,b", nullptr));

   bool isList = false;
   EXPECT_TRUE(CanWildcardStringMatchMultipleValues("a,b", &isList));
   EXPECT_TRUE(isList);

   isList = true;
   EXPECT_TRUE(CanWildcardStringMatchMultipleValues("a*,b", &isList));
   EXPECT_FALSE(isList);

   isList = true;
   EXPECT_FALSE(CanWildcardStringMatchMultipleValues("a\\,b", &isList));
   EXPECT_FALSE(isList);

   EXPECT_FALSE(CanWildcardStringMatchMultipleValues("", nullptr));
   EXPECT_FALSE(CanWildcardStringMatchMultipleValues(nullptr, nullptr));
   EXPECT_TRUE(CanWildcardStringMatchMultipleValues("`abc", nullptr));
   EXPECT_TRUE(CanWildcardStringMatchMultipleValues("<3>", nullptr));
   EXPECT_FALSE(CanWildcardStringMatchMultipleValues("a<3>", nullptr));
}

TEST(StringMatcherFunctions, EscapeAndUnescapeRoundTrip)
{
   EXPECT_EQ(EscapeRegexTokens("a*b.c", nullptr), "a\\*b.c");
   EXPECT_EQ(EscapeRegexTokens("<a<", nullptr), "\\<a<");
   EXPECT_EQ(EscapeRegexTokens("a.b/c", "./"), "a\\.b\\/c");
   EXPECT_EQ(RemoveEscapeChars("a\\*b\\\\c\\"), "a*b\\c");

   const char * texts[] = {"plain", "a*b?c", "~x,y", "<1-5>", "back\\slash", "[set]"};
   for (const char * t : texts)
   {
      const String escaped = EscapeRegexTokens(t, nullptr);
      EXPECT_EQ(RemoveEscapeChars(escaped), t);

      // An escaped text is a literal simple pattern for itself.
      StringMatcher m;
      ASSERT_TRUE(m.SetPattern(escaped, true).IsOK()) << escaped.Cstr();
      EXPECT_TRUE(m.Match(t)) << t;
      EXPECT_FALSE(m.CanMatchMultipleValues()) << t;
   }
}

TEST(StringMatcherFunctions, MakeRegexCaseInsensitiveRewritesLetters)
{
   String s("Ab1");
   EXPECT_TRUE(MakeRegexCaseInsensitive(s));
   EXPECT_EQ(s, "[Aa][bB]1");

   String digits("123");
   EXPECT_FALSE(MakeRegexCaseInsensitive(digits));
   EXPECT_EQ(digits, "123");

   String expr("^(Hello.*)$");
   ASSERT_TRUE(MakeRegexCaseInsensitive(expr));
   StringMatcher m;
   ASSERT_TRUE(m.SetPattern(expr, false).IsOK());
   EXPECT_TRUE(m.Match("hELLO there"));
}
