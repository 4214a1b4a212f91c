#include "tessel/util/String.h"

#include "tessel/util/Hashtable.h"
#include "tessel/util/Point.h"
#include "tessel/util/Rect.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessel;

#if defined(__SANITIZE_ADDRESS__)
# define STRING_TEST_HAS_ASAN 1
#elif defined(__has_feature)
# if __has_feature(address_sanitizer)
#  define STRING_TEST_HAS_ASAN 1
# endif
#endif

#ifdef STRING_TEST_HAS_ASAN
// Lets the out-of-memory tests make malloc fail: any request above 16 MB
// returns null instead of ending the program.
extern "C" const char * __asan_default_options() {return "allocator_may_return_null=1:max_allocation_size_mb=16";}
#endif

namespace {

const uint32 NO_LIMIT = 0xFFFFFFFF;

bool IsStoredInline(const String & s)
{
   const char * begin = reinterpret_cast<const char *>(&s);
   return (s.Cstr() >= begin) && (s.Cstr() < begin + sizeof(s));
}

} // namespace

// ---------------------------------------------------------------------------
// Storage and growth

TEST(String, SevenCharactersStayInsideTheObject)
{
   EXPECT_EQ(sizeof(String), 16u);

   String s("1234567");
   EXPECT_TRUE(IsStoredInline(s));
   EXPECT_EQ(s.GetBufferSize(), 8u);

   s += '8';
   EXPECT_FALSE(IsStoredInline(s));
   EXPECT_EQ(s.GetBufferSize(), 16u);
   EXPECT_STREQ(s.Cstr(), "12345678");
}

TEST(String, GrowsAnExistingTextByTheGrowthRule)
{
   const struct {uint32 requested, expected;} cases[] = {
      {9, 16}, {31, 38}, {32, 64}, {33, 64}, {34, 128}, {1025, 2048},
      {1026, 4084}, {4084, 8180}, {5000, 8180}, {8180, 12276},
   };
   for (const auto & c : cases)
   {
      SCOPED_TRACE(c.requested);
      String s("a");
      ASSERT_EQ(s.EnsureBufferSize(c.requested, true), B_NO_ERROR);
      EXPECT_EQ(s.GetBufferSize(), c.expected);
      EXPECT_STREQ(s.Cstr(), "a");
   }
}

TEST(String, FirstHeapAllocationIsExact)
{
   const String forty(std::string(40, 'x').c_str());
   EXPECT_EQ(forty.GetBufferSize(), 41u);

   String copy(forty);
   EXPECT_EQ(copy.GetBufferSize(), 41u);
   copy += 'y';
   EXPECT_EQ(copy.GetBufferSize(), 128u);  // smallest power of two not below 2 x 41

   // An empty String given a buffer also gets exactly what was asked for.
   String empty;
   ASSERT_EQ(empty.EnsureBufferSize(100, true), B_NO_ERROR);
   EXPECT_EQ(empty.GetBufferSize(), 100u);
}

TEST(String, AssignmentIntoHeldTextUsesTheGrowthRule)
{
   const String forty(std::string(40, 'x').c_str());
   String s("abc");
   s = forty;
   EXPECT_EQ(s.GetBufferSize(), 128u);
   EXPECT_EQ(s.Length(), 40u);
}

TEST(String, ShrinkingMovesBackInline)
{
   String s(std::string(50, 'q').c_str());
   ASSERT_EQ(s.EnsureBufferSize(20, true, true), B_NO_ERROR);
   EXPECT_EQ(s.GetBufferSize(), 20u);
   EXPECT_EQ(s.Length(), 19u);

   ASSERT_EQ(s.EnsureBufferSize(4, true, true), B_NO_ERROR);
   EXPECT_TRUE(IsStoredInline(s));
   EXPECT_EQ(s.GetBufferSize(), 8u);
   EXPECT_STREQ(s.Cstr(), "qqq");

   ASSERT_EQ(s.EnsureBufferSize(0, true, true), B_NO_ERROR);
   EXPECT_STREQ(s.Cstr(), "");
}

TEST(String, SetCstrHonoursLengthLimitAndNull)
{
   String s(std::string(30, 'z').c_str());
   ASSERT_EQ(s.SetCstr("abcdef", 3), B_NO_ERROR);
   EXPECT_STREQ(s.Cstr(), "abc");
   EXPECT_EQ(s.Length(), 3u);

   ASSERT_EQ(s.SetCstr(nullptr), B_NO_ERROR);
   EXPECT_STREQ(s.Cstr(), "");
   EXPECT_EQ(s.GetBufferSize(), 31u);  // buffer kept for reuse

   EXPECT_TRUE(String(nullptr).IsEmpty());
}

TEST(String, SetCstrFromOwnBuffer)
{
   String s("hello wonderful world");
   ASSERT_EQ(s.SetCstr(s.Cstr() + 6, 9), B_NO_ERROR);
   EXPECT_STREQ(s.Cstr(), "wonderful");
}

TEST(String, SetFromStringTakesARangeAndEmptyRangeFlushes)
{
   String s(std::string(20, 'k').c_str());
   const String source("0123456789");
   ASSERT_EQ(s.SetFromString(source, 2, 5), B_NO_ERROR);
   EXPECT_STREQ(s.Cstr(), "234");

   ASSERT_EQ(s.SetFromString(source, 7, 100), B_NO_ERROR);
   EXPECT_STREQ(s.Cstr(), "789");

   String big(std::string(20, 'k').c_str());
   ASSERT_EQ(big.SetFromString(source, 5, 3), B_NO_ERROR);
   EXPECT_TRUE(big.IsEmpty());
   EXPECT_TRUE(IsStoredInline(big));

   String self("abcdefghij");
   ASSERT_EQ(self.SetFromString(self, 3, 6), B_NO_ERROR);
   EXPECT_STREQ(self.Cstr(), "def");
}

TEST(String, ClearKeepsBufferAndClearAndFlushReleasesIt)
{
   String s(std::string(20, 'k').c_str());
   s.Clear();
   EXPECT_EQ(s.Length(), 0u);
   EXPECT_STREQ(s.Cstr(), "");
   EXPECT_EQ(s.GetBufferSize(), 21u);

   s.ClearAndFlush();
   EXPECT_EQ(s.GetBufferSize(), 8u);
   EXPECT_TRUE(IsStoredInline(s));
}

TEST(String, MoveAndSwapTransferText)
{
   String a(std::string(30, 'a').c_str());
   String b("short");
   a.SwapContents(b);
   EXPECT_STREQ(a.Cstr(), "short");
   EXPECT_EQ(b.Length(), 30u);

   String c(std::move(b));
   EXPECT_EQ(c.Length(), 30u);
   EXPECT_TRUE(b.IsEmpty());  // a moved-from String is empty

   a = std::move(c);
   EXPECT_EQ(a.Length(), 30u);
   EXPECT_TRUE(IsStoredInline(c));
}

// ---------------------------------------------------------------------------
// In-place editing

TEST(String, AppendingItselfDoublesAndOwnTailIsSafe)
{
   String s("0123456789");
   s += s;
   EXPECT_STREQ(s.Cstr(), "01234567890123456789");

   // The tail lies in the exactly sized buffer that the append must replace.
   String t("0123456789abcdef");
   const char * tail = t.Cstr() + 10;
   t += tail;
   EXPECT_STREQ(t.Cstr(), "0123456789abcdefabcdef");

   String u("ab");
   u += u.Cstr() + u.Length();  // pointer at our own NUL appends nothing
   EXPECT_STREQ(u.Cstr(), "ab");
}

TEST(String, RemovesLastOccurrences)
{
   String s("banana");
   s -= 'a';
   EXPECT_STREQ(s.Cstr(), "banan");

   String t("banana");
   t -= "an";
   EXPECT_STREQ(t.Cstr(), "bana");

   String u("banana");
   const String & sameObject = u;
   u -= sameObject;
   EXPECT_TRUE(u.IsEmpty());

   String v("banana");
   v -= "banana";
   EXPECT_TRUE(v.IsEmpty());

   String w("banana");
   w -= "";
   w -= static_cast<const char *>(nullptr);
   w -= "bananas";
   w -= 'z';
   EXPECT_STREQ(w.Cstr(), "banana");
}

TEST(String, StreamsNumbersAndBooleans)
{
   String s("v=");
   s << 42 << ' ' << 1.5f << true;
   EXPECT_STREQ(s.Cstr(), "v=42321.50true");  // a char streams as its number

   String t;
   t << -7 << false;
   EXPECT_STREQ(t.Cstr(), "-7false");
}

TEST(String, ReversesInPlace)
{
   String s("abcdefghijkl");
   s.Reverse();
   EXPECT_STREQ(s.Cstr(), "lkjihgfedcba");
   String e;
   e.Reverse();
   EXPECT_STREQ(e.Cstr(), "");
}

TEST(String, ConcatenatesAndCompares)
{
   const String a("abc");
   EXPECT_STREQ((a + "def").Cstr(), "abcdef");
   EXPECT_STREQ(("x" + a).Cstr(), "xabc");
   EXPECT_STREQ((a + a).Cstr(), "abcabc");
   EXPECT_STREQ((a + 'z').Cstr(), "abcz");

   EXPECT_TRUE(a == "abc");
   EXPECT_TRUE("abc" == a);
   EXPECT_TRUE(a != "abcd");
   EXPECT_TRUE(a < String("abd"));
   EXPECT_TRUE(a.StartsWith("ab"));
   EXPECT_TRUE(a.EndsWith("bc"));
   EXPECT_FALSE(a.EndsWith("abcd"));
   EXPECT_STREQ(String("hello").Substring(1, 3).Cstr(), "el");
   EXPECT_STREQ(String("hello").Substring(2).Cstr(), "llo");
}

TEST(String, HashCodeCoversTheCharactersOnly)
{
   EXPECT_EQ(String("abc").HashCode(), 0x13577C9Bu);
   EXPECT_EQ(String(std::string(40, 'a').c_str()).HashCode(), String(std::string(40, 'a').c_str()).HashCode());
}

// ---------------------------------------------------------------------------
// Searching and counting

TEST(String, SearchesFindTheDocumentedIndices)
{
   const String abca("abca");
   const struct {const char * what; int32 got, expected;} cases[] = {
      {"LastIndexOf a from 0",            abca.LastIndexOf("a", 0), 0},
      {"LastIndexOf a from 3",            abca.LastIndexOf("a", 3), 3},
      {"LastIndexOf bc from 3",           abca.LastIndexOf("bc", 3), 1},
      {"LastIndexOf startIndex too big",  abca.LastIndexOf("a", 4), -1},
      {"LastIndexOf empty",               abca.LastIndexOf("", 0), 3},
      {"LastIndexOf anywhere",            abca.LastIndexOf(String("a")), 3},
      {"LastIndexOf char from 2",         abca.LastIndexOf('a', 2), 0},
      {"LastIndexOfIgnoreCase A from 0",  abca.LastIndexOfIgnoreCase("A", 0), 3},
      {"LastIndexOfIgnoreCase BC from 2", abca.LastIndexOfIgnoreCase("BC", 2), -1},
      {"LastIndexOfIgnoreCase empty",     abca.LastIndexOfIgnoreCase("", 1), 4},
      {"LastIndexOfIgnoreCase char",      abca.LastIndexOfIgnoreCase('A', 1), 3},
      {"LastIndexOfIgnoreCase char low",  abca.LastIndexOfIgnoreCase('B', 2), -1},
      {"IndexOfIgnoreCase B",             String("abc").IndexOfIgnoreCase('B', 0), 1},
      {"IndexOfIgnoreCase digit",         String("a1b1").IndexOfIgnoreCase('1', 2), 3},
      {"IndexOfIgnoreCase CA",            abca.IndexOfIgnoreCase("CA", 0), 2},
      {"IndexOfIgnoreCase too long",      abca.IndexOfIgnoreCase("CAB", 2), -1},
      {"IndexOfIgnoreCase empty",         abca.IndexOfIgnoreCase("", 2), 2},
      {"IndexOfIgnoreCase past end",      abca.IndexOfIgnoreCase("", 4), -1},
      {"IndexOfIgnoreCase null",          abca.IndexOfIgnoreCase(static_cast<const char *>(nullptr), 1), 1},
      {"IndexOf string",                  abca.IndexOf("ca"), 2},
      {"IndexOf char from 1",             abca.IndexOf('a', 1), 3},
      {"IndexOf missing",                 abca.IndexOf("x"), -1},
      {"LastIndexOf on empty",            String().LastIndexOf("a"), -1},
   };
   for (const auto & c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

   EXPECT_TRUE(String("abc").EndsWithIgnoreCase("BC"));
   EXPECT_TRUE(String("abc").EndsWithIgnoreCase(static_cast<const char *>(nullptr)));
   EXPECT_FALSE(String("abc").EndsWithIgnoreCase("xabc"));
}

TEST(String, CountsNonOverlappingInstances)
{
   EXPECT_EQ(String("aaaa").GetNumInstancesOf("aa", 0), 2u);
   EXPECT_EQ(String("aaaa").GetNumInstancesOf("aa", 1), 1u);
   EXPECT_EQ(String("banana").GetNumInstancesOf('a', 2), 2u);
   EXPECT_EQ(String("banana").GetNumInstancesOf('a', 6), 0u);
   EXPECT_EQ(String("banana").GetNumInstancesOf(""), 0u);
   EXPECT_EQ(String("banana").GetNumInstancesOf(String("na")), 2u);
}

TEST(String, StrcasestrExSearchesBothWays)
{
   const char * hay = "abcABCabc";
   EXPECT_EQ(StrcasestrEx(hay, 9, "BC", 2, false), hay + 1);
   EXPECT_EQ(StrcasestrEx(hay, 9, "BC", 2, true), hay + 7);
   EXPECT_EQ(StrcasestrEx("xxABx", 3, "ab", 2, false), nullptr);  // bounded by the length given
   EXPECT_NE(StrcasestrEx("xxABx", 4, "ab", 2, false), nullptr);
   EXPECT_EQ(StrcasestrEx(hay, 2, "abc", 3, false), nullptr);
   EXPECT_EQ(StrcasestrEx(nullptr, 2, "a", 1, false), nullptr);
   EXPECT_EQ(Strcasestr(hay, "CAB"), hay + 2);
}

TEST(String, NaturalOrderComparesDigitRunsByValue)
{
   const struct {const char * a; const char * b; int sign; bool foldCase;} cases[] = {
      {"item2",   "item10",  -1, false},
      {"file9",   "file10",  -1, false},
      {"file10",  "file10",   0, false},
      {"x01",     "x1",      -1, false},  // leading zero: digit by digit
      {"x010",    "x01",     +1, false},
      {"x12b",    "x12a",    +1, false},
      {"a10b2",   "a10b10",  -1, false},
      {"abc",     "abd",     -1, false},
      {"ABC",     "abd",     -1, true},
      {"ABC",     "abc",     -1, true},   // equal when folded: strcmp breaks the tie
      {"ABC",     "abc",     -1, false},
      {"Item2",   "item10",  -1, true},
      {"a",       "ab",      -1, false},
      {"",        "",         0, false},
   };
   for (const auto & c : cases)
   {
      SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
      const auto cmp = c.foldCase ? NumericAwareStrcasecmp : NumericAwareStrcmp;
      const int r = cmp(c.a, c.b);
      const int reverse = cmp(c.b, c.a);
      EXPECT_EQ((r > 0) - (r < 0), c.sign);
      EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
   }

   // Texts that tie apart from white space are ordered as strcmp orders them.
   const int r = NumericAwareStrcmp("a 1", "a1");
   const int s = strcmp("a 1", "a1");
   EXPECT_EQ((r > 0) - (r < 0), (s > 0) - (s < 0));
   EXPECT_NE(r, 0);
}

// ---------------------------------------------------------------------------
// Replacement

TEST(String, ReplacesCharacters)
{
   String s("banana");
   EXPECT_EQ(s.Replace('a', 'o', 2, 0), 2u);
   EXPECT_STREQ(s.Cstr(), "bonona");
   EXPECT_EQ(s.Replace('a', 'o', NO_LIMIT, 6), 0u);
   EXPECT_EQ(s.Replace('o', 'o'), 0u);
   EXPECT_STREQ(String("banana").WithReplacements('a', 'e', NO_LIMIT, 2).Cstr(), "banene");
}

TEST(String, ReplacesTexts)
{
   const struct {const char * text; const char * oldPart; const char * newPart; uint32 maxCount, startIndex; int32 count; const char * result;} cases[] = {
      {"banana",        "na",  "NA",  NO_LIMIT, 3, 1, "banaNA"},
      {"banana",        "a",   "aa",  NO_LIMIT, 0, 3, "baanaanaa"},
      {"banana",        "an",  "an",  NO_LIMIT, 0, 2, "banana"},
      {"banana",        "an",  "",    NO_LIMIT, 0, 2, "ba"},
      {"banana",        "ana", "x",   NO_LIMIT, 0, 1, "bxna"},   // non-overlapping, left to right
      {"banana",        "a",   "o",   2,        0, 2, "bonona"},
      {"banana",        "a",   "xyz", 2,        2, 2, "banxyznxyz"},
      {"banana",        "a",   "o",   0,        0, 0, "banana"},
      {"banana",        "",    "o",   NO_LIMIT, 0, 0, "banana"},
      {"banana",        "q",   "xyz", NO_LIMIT, 0, 0, "banana"},
      {"one two three", "two", "2",   NO_LIMIT, 0, 1, "one 2 three"},
      // A longer result that still fits inline must not be put in a small heap block.
      {"ab",            "a",   "aa",  NO_LIMIT, 0, 1, "aab"},
      {"a.b.c",         ".",   "::",  NO_LIMIT, 0, 2, "a::b::c"},
   };
   for (const auto & c : cases)
   {
      SCOPED_TRACE(std::string(c.text) + ": " + c.oldPart + " -> " + c.newPart);
      String s(c.text);
      EXPECT_EQ(s.Replace(String(c.oldPart), String(c.newPart), c.maxCount, c.startIndex), c.count);
      EXPECT_STREQ(s.Cstr(), c.result);
      EXPECT_EQ(s.Length(), strlen(c.result));
      EXPECT_STREQ(String(c.text).WithReplacements(String(c.oldPart), String(c.newPart), c.maxCount, c.startIndex).Cstr(), c.result);
   }
}

TEST(String, ReplaceInvolvingItself)
{
   String s("abc");
   EXPECT_EQ(s.Replace(s, String("xyz")), 1);
   EXPECT_STREQ(s.Cstr(), "xyz");
   EXPECT_EQ(s.Replace(s, String("q"), NO_LIMIT, 1), 0);

   String t("a-b");
   EXPECT_EQ(t.Replace(String("-"), t), 1);
   EXPECT_STREQ(t.Cstr(), "aa-bb");
}

TEST(String, LongerReplacementSizesItsBufferExactly)
{
   String s(std::string(20, 'a').c_str());
   EXPECT_EQ(s.Replace(String("a"), String("bb")), 20);
   EXPECT_EQ(s.Length(), 40u);
   EXPECT_EQ(s.GetBufferSize(), 41u);
}

TEST(String, TableReplacementAppliesAllKeysToTheOriginalText)
{
   const auto makeTable = [](std::initializer_list<std::pair<const char *, const char *> > pairs) {
      Hashtable<String, String> table;
      for (const auto & p : pairs) EXPECT_EQ(table.Put(String(p.first), String(p.second)), B_NO_ERROR);
      return table;
   };

   const Hashtable<String, String> aAndB = makeTable({{"a", "1"}, {"b", "2"}});
   EXPECT_STREQ(String("abcab").WithReplacements(aAndB).Cstr(), "12c12");
   EXPECT_STREQ(String("abcab").WithReplacements(aAndB, 3).Cstr(), "12c1b");
   EXPECT_STREQ(String("abcab").WithReplacements(aAndB, 0).Cstr(), "abcab");
   EXPECT_STREQ(String().WithReplacements(aAndB).Cstr(), "");

   // Output is never searched again: "1" is itself a key here.
   EXPECT_STREQ(String("a1").WithReplacements(makeTable({{"a", "1"}, {"1", "one"}})).Cstr(), "1one");

   // An earlier key wins over a later one that starts inside its match.
   EXPECT_STREQ(String("abb").WithReplacements(makeTable({{"ab", "X"}, {"b", "Y"}})).Cstr(), "XY");

   // A later key starting before an earlier match takes over the overlap.
   // The walk used to emit the broken match's value at its leftover 'c' and
   // then jump a whole key length on, silently dropping the 'd' after it.
   EXPECT_STREQ(String("abcd").WithReplacements(makeTable({{"bc", "[bc]"}, {"ab", "[ab]"}})).Cstr(), "[ab]cd");
   EXPECT_STREQ(String("abcbc").WithReplacements(makeTable({{"bc", "[bc]"}, {"ab", "[ab]"}})).Cstr(), "[ab]c[bc]");

   EXPECT_STREQ(String("hello world hello").WithReplacements(makeTable({{"hello", "hi"}})).Cstr(), "hi world hi");
   EXPECT_STREQ(String("aa").WithReplacements(makeTable({{"", "z"}, {"a", "1"}})).Cstr(), "11");
}

// ---------------------------------------------------------------------------
// Changed copies

TEST(String, EscapesOnlyWhatIsNotAlreadyEscaped)
{
   const struct {const char * text; const char * result;} cases[] = {
      {"a,b",   "a#,b"},
      {"a#,b",  "a#,b"},
      {"a##b",  "a##b"},
      {"a#b",   "a##b"},
      {"a#",    "a##"},
      {",,",    "#,#,"},
      {"plain", "plain"},
      {"",      ""},
   };
   for (const auto & c : cases) EXPECT_STREQ(String(c.text).WithCharsEscaped(",", '#').Cstr(), c.result) << c.text;
   EXPECT_STREQ(String("a b:c").WithCharsEscaped(" :").Cstr(), "a\\ b\\:c");
   EXPECT_STREQ(String("a,b").WithCharsEscaped(",", '\0').Cstr(), "a,b");
}

TEST(String, ChangesCase)
{
   EXPECT_STREQ(String("Hello World 9").ToLowerCase().Cstr(), "hello world 9");
   EXPECT_STREQ(String("Hello World 9").ToUpperCase().Cstr(), "HELLO WORLD 9");
   EXPECT_STREQ(String("hello WORLD_foo 3rd").ToMixedCase().Cstr(), "Hello World_Foo 3rd");
}

TEST(String, TrimsOnlySpaceTabCrAndLf)
{
   EXPECT_STREQ(String(" \t\r\n a b \n").Trim().Cstr(), "a b");
   EXPECT_STREQ(String("  \t \t").Trim().Cstr(), "");
   EXPECT_STREQ(String("\f a \f").Trim().Cstr(), "\f a \f");
   EXPECT_STREQ(String("\v").Trim().Cstr(), "\v");
}

TEST(String, PrependsAppendsAndPads)
{
   const String s("ab");
   EXPECT_STREQ(s.Prepend("-", 3).Cstr(), "---ab");
   EXPECT_STREQ(s.Append(String("xy"), 2).Cstr(), "abxyxy");
   EXPECT_STREQ(s.Append(s).Cstr(), "abab");
   EXPECT_STREQ(s.Append("x", 0).Cstr(), "ab");
   EXPECT_STREQ(s.Prepend(static_cast<const char *>(nullptr), 4).Cstr(), "ab");

   EXPECT_STREQ(s.Pad(5, true, '.').Cstr(), "ab...");
   EXPECT_STREQ(s.Pad(5).Cstr(), "   ab");
   EXPECT_STREQ(String("abcdef").Pad(5, true, '.').Cstr(), "abcdef");

   const String big = String("x").Append("0123456789", 10);
   EXPECT_EQ(big.Length(), 101u);
   EXPECT_EQ(big.GetBufferSize(), 102u);  // sized once for the whole result
}

TEST(String, AppendsWordsWithOneSeparator)
{
   const struct {const char * list; const char * word; const char * separator; const char * result;} cases[] = {
      {"a",    "b",   ", ",    "a, b"},
      {"a, ",  "b",   ", ",    "a, b"},
      {"",     "b",   ", ",    "b"},
      {"a",    "",    ", ",    "a"},
      {"a",    "/b",  "/",     "a/b"},
      {"a",    "b",   nullptr, "ab"},
   };
   for (const auto & c : cases)
   {
      EXPECT_STREQ(String(c.list).AppendWord(c.word, c.separator).Cstr(), c.result) << c.list << " + " << c.word;
      EXPECT_STREQ(String(c.list).AppendWord(String(c.word), c.separator).Cstr(), c.result) << c.list << " + " << c.word;
   }
}

TEST(String, IndentsEveryNonEmptyLine)
{
   EXPECT_STREQ(String("a\nb").Indent(2, '-').Cstr(), "--a\n--b");
   EXPECT_STREQ(String("\n\nx").Indent(2, '-').Cstr(), "--\n\n--x");
   EXPECT_STREQ(String("a\r\n\r\nb\n").Indent(1, '>').Cstr(), ">a\r\n\r\n>b\n");
   EXPECT_STREQ(String("a\nb").Indent(0, '-').Cstr(), "a\nb");
   EXPECT_STREQ(String("a\nb").Indent(3, '\0').Cstr(), "a\nb");
   EXPECT_STREQ(String().Indent(3).Cstr(), "");
}

TEST(String, RemovesPrefixesAndSuffixes)
{
   const struct {String got; const char * expected;} cases[] = {
      {String("a//").WithoutSuffix('/', NO_LIMIT), "a"},
      {String("a//").WithoutSuffix('/', 1), "a/"},
      {String("a//").WithoutSuffix('/', 0), "a"},
      {String("abAbx").WithoutPrefixIgnoreCase(String("AB"), NO_LIMIT), "x"},
      {String("abAbx").WithoutPrefix(String("ab"), NO_LIMIT), "Abx"},
      {String("xx.txt.txt").WithoutSuffix(String(".txt")), "xx"},
      {String("xx.txt.txt").WithoutSuffix(String(".txt"), 1), "xx.txt"},
      {String("x.TXT").WithoutSuffixIgnoreCase(String(".txt")), "x"},
      {String("x.TXT").WithoutSuffix(String(".txt")), "x.TXT"},
      {String("x.TXT").WithoutSuffix(String()), "x.TXT"},
      {String("aaab").WithoutPrefix('a', 2), "ab"},
      {String("AaAb").WithoutPrefixIgnoreCase('a'), "b"},
      {String("bAaA").WithoutSuffixIgnoreCase('a', 2), "bA"},
      {String("////").WithoutPrefix('/'), ""},
      {String("abab").WithoutPrefix(String("ab")), ""},
   };
   for (const auto & c : cases) EXPECT_STREQ(c.got.Cstr(), c.expected);
}

TEST(String, ArgFillsTheLowestPlaceholderFirst)
{
   const String text("x=%2 y=%1");
   const String once = text.Arg(7);
   EXPECT_STREQ(once.Cstr(), "x=%2 y=7");
   EXPECT_STREQ(once.Arg(8).Cstr(), "x=8 y=7");
   EXPECT_STREQ(String("no placeholder").Arg(5).Cstr(), "no placeholder");

   const struct {String got; const char * expected;} cases[] = {
      {String("%1 and %1").Arg("x"), "x and x"},
      {String("%1 %10").Arg("a"), "a a0"},            // the tag also hits the start of %10
      {String("%01 %2").Arg("a"), "%01 %2"},          // %01 counts as 1 but is not replaced
      {String("100%% of %1").Arg("b"), "100%% of b"},
      {String("%%1").Arg("c"), "%c"},
      {String("%1").Arg(true), "true"},
      {String("%1").Arg(false, "%i"), "0"},
      {String("%1").Arg(-3), "-3"},
      {String("%1").Arg(3000000000u), "3000000000"},
      {String("%1").Arg(static_cast<int64>(-5000000000LL)), "-5000000000"},
      {String("%1").Arg(static_cast<uint64>(18000000000000000000ULL)), "18000000000000000000"},
      {String("%1").Arg(static_cast<short>(-2)), "-2"},
      {String("%1").Arg(static_cast<unsigned char>(200)), "200"},
      {String("%1").Arg('q'), "q"},
      {String("%1").Arg(1.5f), "1.50"},
      {String("%1").Arg(2.25, "%.1f"), "2.2"},
      {String("%1").Arg(Point(1.0f, 2.5f)), "1.000000,2.500000"},
      {String("%1").Arg(Rect(1, 2, 3, 4), "%.0f,%.0f,%.0f,%.0f"), "1,2,3,4"},
      {String("%1").Arg(String("s")), "s"},
      {String("%1").Arg(static_cast<const char *>(nullptr)), ""},
      {String("%1").Arg(5, static_cast<const char *>(nullptr)), ""},
   };
   for (const auto & c : cases) EXPECT_STREQ(c.got.Cstr(), c.expected);

   char expectedPointer[64];
   int dummy = 0;
   snprintf(expectedPointer, sizeof(expectedPointer), "%p", static_cast<void *>(&dummy));
   EXPECT_STREQ(String("%1").Arg(static_cast<const void *>(&dummy)).Cstr(), expectedPointer);
}

TEST(String, ArgFormatsDecimalsWithinLimits)
{
   const struct {double value; uint32 minDecimals, maxDecimals; const char * expected;} cases[] = {
      {3.25,    0, NO_LIMIT, "3.25"},
      {3.0,     2, NO_LIMIT, "3.00"},
      {1.23456, 0, 2,        "1.23"},
      {2.5,     0, NO_LIMIT, "2.5"},
      {3.0,     0, NO_LIMIT, "3"},
      {0.125,   0, NO_LIMIT, "0.125"},
      {100.0,   0, 0,        "100"},
      {7.0,     1, 0,        "7.0"},
      {-0.5,    0, NO_LIMIT, "-0.5"},
   };
   for (const auto & c : cases) EXPECT_STREQ(String("%1").Arg(c.value, c.minDecimals, c.maxDecimals).Cstr(), c.expected) << c.value;

   // A value whose text is very long stays within the 255-byte limit.
   EXPECT_LE(String("%1").Arg(1e300, 500, NO_LIMIT).Length(), 255u);
   EXPECT_LE(String("%1").Arg(1e300, "%f").Length(), 255u);
}

TEST(String, ParsesAndRemovesNumericSuffixes)
{
   EXPECT_EQ(String("track12").ParseNumericSuffix(7), 12u);
   EXPECT_EQ(String("track").ParseNumericSuffix(7), 7u);
   EXPECT_EQ(String("").ParseNumericSuffix(7), 7u);
   EXPECT_EQ(String("42").ParseNumericSuffix(), 42u);

   uint32 value = 99;
   EXPECT_STREQ(String("track12").WithoutNumericSuffix(&value).Cstr(), "track");
   EXPECT_EQ(value, 12u);
   EXPECT_STREQ(String("track").WithoutNumericSuffix(&value).Cstr(), "track");
   EXPECT_EQ(value, 0u);
   EXPECT_STREQ(String("1a2").WithoutNumericSuffix().Cstr(), "1a");
}

TEST(String, MeasuresEditDistanceWithCap)
{
   const std::string longA(300, 'a'), longB = std::string(299, 'a') + "b";
   const struct {const char * a; const char * b; uint32 cap, expected;} cases[] = {
      {"flaw",   "lawn",   NO_LIMIT, 2},
      {"flaw",   "lawn",   1,        1},
      {"",       "",       NO_LIMIT, 0},
      {"abc",    "abc",    2,        0},
      {"abc",    "",       NO_LIMIT, 3},
      {"",       "abcd",   2,        2},
      {"kitten", "sitting", NO_LIMIT, 3},
      {longA.c_str(), longB.c_str(), NO_LIMIT, 1},   // a row too long for the stack
      {longA.c_str(), "",  10,       10},
   };
   for (const auto & c : cases)
   {
      SCOPED_TRACE(std::string(c.a).substr(0, 10) + " / " + std::string(c.b).substr(0, 10));
      EXPECT_EQ(String(c.a).GetDistanceTo(c.b, c.cap), c.expected);
      EXPECT_EQ(String(c.b).GetDistanceTo(String(c.a), c.cap), c.expected);
   }
   EXPECT_EQ(String("abc").GetDistanceTo(static_cast<const char *>(nullptr)), 3u);
}

// ---------------------------------------------------------------------------
// Allocation failures

class StringOutOfMemory : public ::testing::Test
{
protected:
   void SetUp() override
   {
#ifndef STRING_TEST_HAS_ASAN
      GTEST_SKIP() << "needs the sanitizer allocator to make malloc fail";
#endif
   }

   // 9 MB: its first, exact allocation succeeds; doubling it exceeds 16 MB.
   static String MakeBig() {return String(std::string(9 << 20, 'a').c_str());}
};

TEST_F(StringOutOfMemory, FailedAppendKeepsOldText)
{
   String s = MakeBig();
   ASSERT_EQ(s.Length(), 9u << 20);
   s += s;
   EXPECT_EQ(s.Length(), 9u << 20);
   s += MakeBig();
   EXPECT_EQ(s.Length(), 9u << 20);
   s += MakeBig().Cstr();
   EXPECT_EQ(s.Length(), 9u << 20);
   EXPECT_EQ(s[0], 'a');
   EXPECT_EQ(s.LastChar(), 'a');
   EXPECT_EQ(s.Cstr()[s.Length()], '\0');

   String small("keep me");
   EXPECT_EQ(small.EnsureBufferSize(32u << 20, true), B_OUT_OF_MEMORY);
   EXPECT_STREQ(small.Cstr(), "keep me");
   EXPECT_EQ(small.GetBufferSize(), 8u);

   String other("other");
   EXPECT_EQ(other.SetCstr(s.Cstr()), B_NO_ERROR);  // 9 MB on its own still fits
   EXPECT_EQ(other.Length(), 9u << 20);
}

// Near the 32-bit limit the page-rounding of the growth rule wrapped around
// and handed out a 4084-byte buffer for a request of almost 4 GB.
TEST_F(StringOutOfMemory, HugeRequestNeverGetsASmallerBuffer)
{
   for (uint32 request : {0xFFFFFFF5u, 0xFFFFFFF8u, 0xFFFFFFFFu})
   {
      String s("abc");
      const status_t ret = s.EnsureBufferSize(request, true);
      EXPECT_TRUE((ret.IsError()) || (s.GetBufferSize() >= request)) << request;
      EXPECT_STREQ(s.Cstr(), "abc");
   }
}

TEST_F(StringOutOfMemory, FailedLongerReplaceReportsAndKeepsText)
{
   String s = MakeBig() + "b";
   const String eightMegabytes(std::string(8 << 20, 'c').c_str());
   EXPECT_EQ(s.Replace(String("b"), eightMegabytes), -1);
   EXPECT_EQ(s.Length(), (9u << 20) + 1);
   EXPECT_EQ(s.LastChar(), 'b');
}
