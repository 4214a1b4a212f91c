#include <gtest/gtest.h>

#include "vexa/util/IndexSequences.h"

using namespace tessel;
using namespace vexa;

namespace {

Queue<int16> Seq(std::initializer_list<int16> values)
{
   Queue<int16> q;
   for (int16 v : values) (void) q.AddTail(v);
   return q;
}

} // anonymous namespace

TEST(IndexSequences, TextParsesIntoIndices)
{
   const struct {const char * text; int16 offset; Queue<int16> expected;} cases[] = {
      {"1-3,7",    1, Seq({0, 1, 2, 6})},
      {"3-1",      1, Seq({2, 1, 0})},
      {"1-3-5",    1, Seq({0, 1, 2, 3, 4})},
      {"5-3-4",    1, Seq({4, 3, 2, 3})},
      {"[1:4 7]",  1, Seq({0, 1, 2, 3, 6})},
      {"0",        1, Seq({-1})},
      {"-3",       0, Seq({-1})},
      {"2, 2 ,2",  0, Seq({2, 2, 2})},
      {"1,2,",     0, Seq({1, 2})},           // an empty item selects nothing
      {"1,,3",     1, Seq({0, 2})},
      {"40000",    0, Seq({-1})},             // beyond any index
      {"-99999999999999999999", 1, Seq({-1})},
      {"",         1, Seq({})},
   };
   for (const auto & c : cases) EXPECT_TRUE(c.expected == ParseIndexSequenceFromString(String(c.text), c.offset, nullptr)) << c.text;
}

TEST(IndexSequences, IndicesFormatAsShortestText)
{
   const struct {Queue<int16> indices; int16 offset; const char * expected;} cases[] = {
      {Seq({0, 1, 2, 4}),     1, "1-3,5"},
      {Seq({3, 2, 1, 0}),     1, "4-1"},
      {Seq({15, 14, 13, 12}), 1, "16-13"},
      {Seq({0, 2}),           1, "1,3"},
      {Seq({0, 1}),           1, "1-2"},
      {Seq({0, -1, 0}),       1, "1,0,1"},
      {Seq({1, 2, 3, 2, 1}),  0, "1-3,2-1"},
      {Seq({}),               1, ""},
   };
   for (const auto & c : cases) EXPECT_STREQ(c.expected, GetIndexSequenceAsString(c.indices, c.offset, nullptr).Cstr()) << c.expected;

   // Text made from any sequence of valid indices parses back into it
   const Queue<int16> seq = Seq({5, 6, 7, 9, 8, 7, 0, 30, 31});
   EXPECT_TRUE(seq == ParseIndexSequenceFromString(GetIndexSequenceAsString(seq, 1, nullptr), 1, nullptr));
}

TEST(IndexSequences, ComparisonIsElementwiseThenByLength)
{
   EXPECT_EQ(-1, CompareIndexSequences(Seq({1, 2}), Seq({1, 2, 3})));
   EXPECT_EQ(1,  CompareIndexSequences(Seq({2}), Seq({1, 5})));
   EXPECT_EQ(0,  CompareIndexSequences(Seq({4, 5}), Seq({4, 5})));
   EXPECT_STREQ("1-4,7", ConvertAnyMatlabIndexSyntaxToKalvexIndexSyntax(String("[1:4 7]")).Cstr());
}
