#include "tessel/util/StringTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessel;

namespace {

std::vector<std::string> AllTokens(StringTokenizer & tok)
{
   std::vector<std::string> ret;
   while (const char * t = tok.GetNextToken()) ret.push_back(t);
   return ret;
}

bool PointsInside(const void * object, size_t objectSize, const char * p)
{
   const char * begin = static_cast<const char *>(object);
   return (p >= begin) && (p < begin + objectSize);
}

} // namespace

TEST(StringTokenizer, SplitsByCollapsingAndSplittingSeparators)
{
   const struct {const char * text; const char * separators; char escape; std::vector<std::string> tokens;} cases[] = {
      {"a, b",        nullptr, 0,   {"a", "b"}},
      {"a,,b",        nullptr, 0,   {"a", "", "b"}},
      {"a,",          nullptr, 0,   {"a", ""}},
      {",a",          nullptr, 0,   {"", "a"}},
      {"  a  b  ",    nullptr, 0,   {"a", "b"}},
      {"a ,b",        nullptr, 0,   {"a", "", "b"}},
      {"l1\r\nl2\n",  nullptr, 0,   {"l1", "l2"}},
      {"",            nullptr, 0,   {}},
      {" \t\r\n ",    nullptr, 0,   {}},
      {nullptr,       nullptr, 0,   {}},
      {"/a//b/",      "//",    0,   {"", "a", "", "b", ""}},
      {"a,b",         ",,",    0,   {"a", "b"}},
      {"a,,b",        ",",     0,   {"a", "b"}},
      {"a;b c;;d",    ";;,, ", 0,   {"a", "b", "c", "", "d"}},
      {"a b,c",       "",      0,   {"a b,c"}},
      {"x#,y,z",      ",",     '#', {"x,y", "z"}},
      {"x##,y",       ",",     '#', {"x#", "y"}},
      {"a# b c",      " ",     '#', {"a b", "c"}},    // an escaped collapsing separator
      {"#a#",         ",",     '#', {"a"}},           // a trailing escape is dropped
      {"ab,,",        ",,",    '#', {"ab", "", ""}},
   };
   for (const auto & c : cases)
   {
      SCOPED_TRACE(c.text ? c.text : "(null)");
      StringTokenizer tok(c.text, c.separators, c.escape);
      EXPECT_EQ(AllTokens(tok), c.tokens);
      EXPECT_EQ(tok.GetNextToken(), nullptr);  // stays used up
      EXPECT_EQ(tok.GetNextToken(), nullptr);
   }
}

TEST(StringTokenizer, ShortTextsAreCopiedIntoTheObject)
{
   const std::string fits(127, 'x'), tooLong(128, 'x');
   StringTokenizer a(fits.c_str());
   const char * ta = a.GetNextToken();
   ASSERT_NE(ta, nullptr);
   EXPECT_TRUE(PointsInside(&a, sizeof(a), ta));
   EXPECT_EQ(ta, fits);

   StringTokenizer b(tooLong.c_str());
   const char * tb = b.GetNextToken();
   ASSERT_NE(tb, nullptr);
   EXPECT_FALSE(PointsInside(&b, sizeof(b), tb));
   EXPECT_EQ(tb, tooLong);
}

TEST(StringTokenizer, InPlaceFormWritesIntoTheCallersBuffer)
{
   char buffer[] = "one two,,three";
   StringTokenizer tok(true, buffer);
   const char * first = tok.GetNextToken();
   EXPECT_EQ(first, buffer);
   EXPECT_STREQ(first, "one");
   EXPECT_STREQ(tok.GetNextToken(), "two");
   EXPECT_STREQ(tok.GetNextToken(), "");
   EXPECT_STREQ(tok.GetNextToken(), "three");
   EXPECT_EQ(tok.GetNextToken(), nullptr);
   EXPECT_STREQ(first, "one");  // earlier tokens stay valid

   StringTokenizer none(true, nullptr);
   EXPECT_EQ(none.GetNextToken(), nullptr);
}

TEST(StringTokenizer, RemainderDoesNotConsume)
{
   StringTokenizer tok("cmd  red green ");
   EXPECT_STREQ(tok.GetNextToken(), "cmd");
   EXPECT_STREQ(tok.GetRemainderOfString(), "red green ");
   EXPECT_STREQ(tok.GetNextToken(), "red");
   EXPECT_STREQ(tok.GetNextToken(), "green");
   EXPECT_EQ(tok.GetRemainderOfString(), nullptr);

   // Unlike GetNextToken(), the remainder keeps its escapes.
   StringTokenizer raw("cmd x#,y", " ", '#');
   EXPECT_STREQ(raw.GetNextToken(), "cmd");
   EXPECT_STREQ(raw.GetRemainderOfString(), "x#,y");
}

TEST(StringTokenizer, SplitTakesAtMostTheLimit)
{
   StringTokenizer tok("a b c");
   const Queue<String> firstTwo = tok.Split(2);
   ASSERT_EQ(firstTwo.GetNumItems(), 2u);
   EXPECT_STREQ(firstTwo[0].Cstr(), "a");
   EXPECT_STREQ(firstTwo[1].Cstr(), "b");
   EXPECT_STREQ(tok.GetNextToken(), "c");

   StringTokenizer all("x,,y");
   const Queue<String> q = all.Split();
   ASSERT_EQ(q.GetNumItems(), 3u);
   EXPECT_TRUE(q[1].IsEmpty());

   StringTokenizer zero("a b");
   EXPECT_EQ(zero.Split(0).GetNumItems(), 0u);
   EXPECT_STREQ(zero.GetNextToken(), "a");
}

TEST(StringTokenizer, JoinInvertsSplitting)
{
   Queue<String> tokens;
   tokens.AddTail(String("a"));
   tokens.AddTail(String(""));
   tokens.AddTail(String("b"));
   EXPECT_STREQ(StringTokenizer::Join(tokens, false, ' ').Cstr(), "a b");
   EXPECT_STREQ(StringTokenizer::Join(tokens, true, ',').Cstr(), "a,,b");

   Queue<String> leadingEmpty;
   leadingEmpty.AddTail(String(""));
   leadingEmpty.AddTail(String("x"));
   EXPECT_STREQ(StringTokenizer::Join(leadingEmpty, false, ' ').Cstr(), "x");
   EXPECT_STREQ(StringTokenizer::Join(leadingEmpty, true, ' ').Cstr(), " x");

   Queue<String> withSeparator;
   withSeparator.AddTail(String("x,y"));
   withSeparator.AddTail(String("z"));
   const String joined = StringTokenizer::Join(withSeparator, true, ',', '#');
   EXPECT_STREQ(joined.Cstr(), "x#,y,z");

   StringTokenizer back(joined.Cstr(), ",", '#');
   EXPECT_EQ(AllTokens(back), (std::vector<std::string>{"x,y", "z"}));

   EXPECT_STREQ(StringTokenizer::Join(Queue<String>(), true, ',').Cstr(), "");
}

TEST(StringTokenizer, CopiesContinueWhereTheSourceStands)
{
   const std::string longText = "first " + std::string(200, 'm') + " last";
   for (const char * text : {"a b,,c d", longText.c_str()})
   {
      SCOPED_TRACE(std::string(text).substr(0, 12));
      StringTokenizer source(text);
      ASSERT_NE(source.GetNextToken(), nullptr);

      StringTokenizer copy(source);
      StringTokenizer assigned("unrelated text that will be replaced");
      assigned = source;
      const std::vector<std::string> rest = AllTokens(source);
      EXPECT_EQ(AllTokens(copy), rest);
      EXPECT_EQ(AllTokens(assigned), rest);
   }

   // A copy made right after a splitting separator still yields the final empty token.
   StringTokenizer trailing("a,");
   EXPECT_STREQ(trailing.GetNextToken(), "a");
   StringTokenizer trailingCopy(trailing);
   EXPECT_STREQ(trailingCopy.GetNextToken(), "");
   EXPECT_EQ(trailingCopy.GetNextToken(), nullptr);

   StringTokenizer self("p q");
   self = *&self;
   EXPECT_STREQ(self.GetNextToken(), "p");

   // A copy of an in-place tokenizer works on its own copy of the rest.
   char buffer[] = "u v w";
   StringTokenizer inPlace(true, buffer);
   EXPECT_STREQ(inPlace.GetNextToken(), "u");
   StringTokenizer inPlaceCopy(inPlace);
   EXPECT_EQ(AllTokens(inPlaceCopy), (std::vector<std::string>{"v", "w"}));
   EXPECT_STREQ(buffer + 2, "v w");  // the caller's buffer beyond the scan position is untouched
   EXPECT_EQ(AllTokens(inPlace), (std::vector<std::string>{"v", "w"}));
}
