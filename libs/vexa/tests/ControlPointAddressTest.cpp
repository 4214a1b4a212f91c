#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tessel/util/HashFunctions.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "VocabularyTestTranslator.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

const VocabularyTestTranslator _vocabulary;

typedef ControlPointAddress CPA;

// A category token that is not a prefix word.
constexpr int16 C = T_INPUT;

std::string Text(const CPA & a, bool oneBased, const IAddressProtocolTranslator * t = nullptr) {return a.ToString(oneBased, t).Cstr();}

} // namespace

TEST(ControlPointAddress, NullAddressIsEmptyEverywhere)
{
   const CPA a;
   EXPECT_EQ(a, GetNullAddress());
   EXPECT_EQ(a.GetLength(), 0u);
   EXPECT_EQ(Text(a, true), "");
   EXPECT_EQ(a.CalculateChecksum(), 0u);
   EXPECT_EQ(a.ToUserFriendly(-1), a);
   EXPECT_EQ(a.FromUserFriendly(-1), a);
}

TEST(ControlPointAddress, LengthEndsAtLastNonzeroToken)
{
   EXPECT_EQ(CPA(C, 0, 9).GetLength(), 3u);
   EXPECT_EQ(CPA(C, 4, 0).GetLength(), 2u);   // a trailing index 0 is no part of it
   EXPECT_EQ(CPA(0, 0, 0, 0, 0, 0, 0, 1).GetLength(), 8u);
   EXPECT_EQ(CPA(C, 4).HashCode(), CPA(C, 4, 0).HashCode());
}

TEST(ControlPointAddress, PrintsWordsAndNumbers)
{
   DefaultTranslatorGuard guard(&_vocabulary);
   struct Case {CPA address; bool oneBased; const char * expected;};
   const Case cases[] = {
      {CPA(T_INPUT, T_LEVEL, 3),         true,  "Input Level 4"},
      {CPA(T_INPUT, T_LEVEL, 3),         false, "Input Level 3"},
      {CPA(C, 0, 9),                     false, "Input 0 9"},       // a zero inside the length counts
      {CPA(C, 0, 9),                     true,  "Input 1 10"},
      {CPA(C, CPA_ZERO_INDEX),           true,  "Input 0"},
      {CPA(C, CPA_ZERO_INDEX),           false, "Input 32765"},
      {CPA(-32600),                      true,  "-32599"},          // a token without a word, negative or not, gets the plus one
      {CPA(C, 32767),                    true,  "Input 32768"},
   };
   for (const Case & c : cases) EXPECT_EQ(Text(c.address, c.oneBased), c.expected) << c.expected;
}

TEST(ControlPointAddress, NullTranslatorPrintsCategoryTokensAsNumbers)
{
   EXPECT_EQ(Text(CPA(-32767, 4), false), "-32767 4");
   EXPECT_EQ(Text(CPA(-32767, 4), true), "-32766 5");
   EXPECT_EQ(Text(CPA(T_INPUT, T_LEVEL, 3), true, &_vocabulary), "Input Level 4");   // an explicit translator wins

   CPA back;
   ASSERT_TRUE(back.FromString("-32766 5", true).IsOK());
   EXPECT_EQ(back, CPA(-32767, 4));
   ASSERT_TRUE(back.FromString("-32767 4", false).IsOK());
   EXPECT_EQ(back, CPA(-32767, 4));
}

TEST(ControlPointAddress, ParsesOperatorText)
{
   DefaultTranslatorGuard guard(&_vocabulary);
   struct Case {const char * text; bool oneBased; CPA expected;};
   const Case cases[] = {
      {"Input Level 4",              true,  CPA(T_INPUT, T_LEVEL, 3)},
      {"input LEVEL 3",              false, CPA(T_INPUT, T_LEVEL, 3)},     // words match ignoring case
      {"0",                          true,  CPA(CPA_ZERO_INDEX)},
      {"0",                          false, CPA()},
      {"12abc",                      false, CPA(12)},
      {"12abc",                      true,  CPA(11)},
      {"1 2 3 4 5 6 7 8 9",          false, CPA(1, 2, 3, 4, 5, 6, 7, 8)},  // the ninth word is ignored
      {"1 2 3 4 5 6 7 8 bogus",      false, CPA(1, 2, 3, 4, 5, 6, 7, 8)},
      {"Input,\t5\r\n6",             true,  CPA(T_INPUT, 4, 5)},
      {"-3",                         false, CPA(-3)},
      {"70000",                      false, CPA(static_cast<int16>(70000 - 65536))},   // truncated, not rejected
      {"",                           false, CPA()},
   };
   for (const Case & c : cases)
   {
      CPA a(1, 1, 1, 1, 1, 1, 1, 1);
      ASSERT_TRUE(a.FromString(c.text, c.oneBased).IsOK()) << c.text;
      EXPECT_EQ(a, c.expected) << c.text;
   }
}

TEST(ControlPointAddress, BadTextFailsAndLeavesAddressUnchanged)
{
   DefaultTranslatorGuard guard(&_vocabulary);
   const char * bad[] = {"abc", "Input xyz 3", "1,,2", "+5", " .5", "Input\x01"};
   for (const char * text : bad)
   {
      CPA a(T_INPUT, 7);
      EXPECT_EQ(a.FromString(text, true), B_ERROR) << text;
      EXPECT_EQ(a, CPA(T_INPUT, 7)) << text;
   }
}

TEST(ControlPointAddress, TextRoundTripsInBothCountingModes)
{
   std::mt19937 rng(1234);
   std::uniform_int_distribution<int> token(-32768, 32767);
   for (int i = 0; i < 2000; i++)
   {
      CPA a;
      for (uint32 s = 0; s < CPA_NUM_TOKENS; s++) a.SetToken(s, (rng() % 4 == 0) ? 0 : static_cast<int16>(token(rng)));
      const bool oneBased = (i % 2) == 0;
      // One-based, -1 prints as "0", which is the zero index.
      if (oneBased) for (uint32 s = 0; s < CPA_NUM_TOKENS; s++) if (a.GetToken(s) == -1) a.SetToken(s, 1);
      const IAddressProtocolTranslator * t = (i % 3 == 0) ? static_cast<const IAddressProtocolTranslator *>(&_vocabulary) : nullptr;
      CPA back;
      ASSERT_TRUE(back.FromString(a.ToString(oneBased, t), oneBased, t).IsOK());
      ASSERT_EQ(back, a) << a.ToString(oneBased, t).Cstr();
   }
}

TEST(ControlPointAddress, DisplayOrderPutsEachWordBeforeItsIndex)
{
   const int16 C0 = T_INPUT, C1 = T_LEVEL, C2 = T_EQ;
   struct Case {CPA stored; int numTokens; CPA display;};
   const Case cases[] = {
      {CPA(C0, C1, C2, 1, 2),        -1, CPA(C0, 1, C1, 2, C2)},
      {CPA(T_MINIMUM, C1, C2, 1, 2), -1, CPA(T_MINIMUM, C1, 1, C2, 2)},   // a prefix word keeps its parameter next to it
      {CPA(T_MINIMUM, C1, 3),        -1, CPA(T_MINIMUM, C1, 3)},
      {CPA(C0, C1, 3),               -1, CPA(C0, 3, C1)},
      {CPA(C0, C1, 3, 0),             4, CPA(C0, 3, C1, 0)},             // index 0 at the end is kept when counted
      {CPA(C0, C1, 3),                2, CPA(C0, C1)},                   // only the counted slots take part
      {CPA(C0, C1, 3),                0, CPA()},
      {CPA(5, 6),                    -1, CPA(5, 6)},
   };
   for (const Case & c : cases)
   {
      EXPECT_EQ(c.stored.ToUserFriendly(c.numTokens), c.display) << c.stored.ToString(false).Cstr();
      if (c.numTokens != 2) {EXPECT_EQ(c.display.FromUserFriendly(c.numTokens), c.stored.FromUserFriendly(c.numTokens));}
   }
   EXPECT_EQ(CPA(C0, 3, C1, 0).FromUserFriendly(4), CPA(C0, C1, 3, 0));
   EXPECT_EQ(CPA(C0, 3, C1, 7, 9).FromUserFriendly(3), CPA(C0, C1, 3));
}

TEST(ControlPointAddress, EditingOperations)
{
   const CPA full(1, 2, 3, 4, 5, 6, 7, 8);
   EXPECT_EQ(full.WithPrefix(int16(9)), CPA(9, 1, 2, 3, 4, 5, 6, 7));
   EXPECT_EQ(full.WithSuffix(int16(9)), full);
   EXPECT_EQ(full.WithSuffix(CPA(9)), full);
   EXPECT_EQ(CPA(C, 0, 2).WithSuffix(int16(9)), CPA(C, 0, 2, 9));
   EXPECT_EQ(CPA(C, 2).WithSuffix(CPA(T_LEVEL, 0, 5)), CPA(C, 2, T_LEVEL, 0, 5));
   EXPECT_EQ(CPA(1, 2, 3, 4, 5, 6).WithSuffix(CPA(7, 8, 9)), CPA(1, 2, 3, 4, 5, 6, 7, 8));
   EXPECT_EQ(CPA(C, 2).WithPrefix(CPA(T_OUTPUT, 0, 4)), CPA(T_OUTPUT, 0, 4, C, 2));
   EXPECT_EQ(CPA(C, 2).WithPrefix(CPA()), CPA(C, 2));
   EXPECT_EQ(full.WithPrefix(CPA(9, 9)), CPA(9, 9, 1, 2, 3, 4, 5, 6));
   EXPECT_EQ(CPA(1, 2, 3).WithInsertion(1, 9), CPA(1, 9, 2, 3));
   EXPECT_EQ(full.WithInsertion(7, 9), CPA(1, 2, 3, 4, 5, 6, 7, 9));
   EXPECT_EQ(full.WithInsertion(8, 9), full);
   EXPECT_EQ(CPA(4, 5, 4, 6).WithoutInfix(4), CPA(5, 4, 6));
   EXPECT_EQ(CPA(4, 5, 4, 6).WithoutInfix(7), CPA(4, 5, 4, 6));
   EXPECT_EQ(CPA(5, 4).WithoutPrefix(4), CPA(5, 4));
   EXPECT_EQ(full.WithoutPrefix(1), CPA(2, 3, 4, 5, 6, 7, 8, 0));
   EXPECT_EQ(CPA(C, 3, T_LEVEL, 4).MakeIndicesPrimary(), CPA(3, 4, 0, 0, 0, 0, C, T_LEVEL));
   EXPECT_EQ(CPA(C, 2, 9).GetDeltaOverlay(GetDeltaOneAddress(1), 6), CPA(C, 6, 9));
   EXPECT_EQ(CPA(C, 2, 9).GetDeltaOverlay(CPA(0, 20000), 4), CPA(C, static_cast<int16>(80000 - 65536), 9));
}

TEST(ControlPointAddress, TokenQueries)
{
   const CPA a(C, 4);
   EXPECT_EQ(a.GetNthIndexValue(0, -1), 4);
   EXPECT_EQ(a.GetNthIndexValue(3, -1), 0);   // zero slots count as index tokens
   EXPECT_EQ(a.GetNthIndexValue(7, -1), -1);
   EXPECT_EQ(a.GetNthIndexSlot(7), -1);
   EXPECT_EQ(a.GetNthIndexSlot(1), 2);
   EXPECT_EQ(a.GetNumCategoryTokens(), 1);
   EXPECT_EQ(CPA(C, T_LEVEL, T_EQ, C, C, C, C, C).GetNumCategoryTokens(), 8);
   EXPECT_EQ(CPA(-32598).GetNumCategoryTokens(), 1);
   EXPECT_EQ(CPA(-32597).GetNumCategoryTokens(), 0);

   EXPECT_TRUE(CPA(C, T_LEVEL, 1).CategoryMatches(CPA(C, T_LEVEL, 7, 3)));
   EXPECT_FALSE(CPA(C, T_LEVEL, 1).CategoryMatches(CPA(C, 1)));
   EXPECT_FALSE(CPA(C, 1).CategoryMatches(CPA(T_LEVEL, 1)));
   EXPECT_TRUE(CPA(1).CategoryMatches(CPA(2)));

   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++) EXPECT_EQ(GetDeltaOneIndex(GetDeltaOneAddress(i)), static_cast<int32>(i));
   EXPECT_EQ(GetDeltaOneIndex(CPA(1, 1)), -1);
   EXPECT_EQ(GetDeltaOneIndex(CPA()), -1);
}

TEST(ControlPointAddress, ChecksumAndHashFollowTheFlatBytes)
{
   const CPA a(-1, 2, -32768, 32767);
   EXPECT_EQ(a.CalculateChecksum(), static_cast<uint32>(-1 + 2 - 32768 + 32767));
   const uint8 flat[16] = {0xFF, 0xFF, 2, 0, 0x00, 0x80, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0};
   EXPECT_EQ(a.HashCode(), CalculateHashCode(flat, sizeof(flat), 0));
   EXPECT_NE(CPA(1, 2).HashCode(), CPA(2, 1).HashCode());
}

TEST(ControlPointAddress, SmartCompareSortsFamiliesBySecondIndexFirst)
{
   struct Case {CPA a, b; int expected;};
   const Case cases[] = {
      {CPA(C, 5, 1),     CPA(C, 3, 2),     -1},   // slot 2 decides before slot 1
      {CPA(C, 3, 2),     CPA(C, 5, 1),      1},
      {CPA(C, 5, 1),     CPA(C, 3, 1),      1},
      {CPA(C, 5, 1, 7),  CPA(C, 5, 1, 9),   0},   // slots beyond n + 1 are not looked at
      {CPA(C, 1),        CPA(T_LEVEL, 1),  -1},   // different families: slot by slot (signed)
      {CPA(C, T_LEVEL, 1), CPA(C, 1, 0),    -1},  // different category counts: slot by slot
      {CPA(5, 1, 9),     CPA(4, 2, 0),     -1},   // no category tokens: slot 1, then slot 0
      {CPA(C, C, C, C, C, C, C, 2), CPA(C, C, C, C, C, C, C, 1), 1},   // all seven words: slot by slot
   };
   for (const Case & c : cases) EXPECT_EQ(c.a.SmartCompare(c.b), c.expected) << c.a.ToString(false).Cstr() << " vs " << c.b.ToString(false).Cstr();
}

TEST(ControlPointAddress, UserFriendlyCompareSortsWordsBeforeNumbers)
{
   DefaultTranslatorGuard guard(&_vocabulary);
   EXPECT_LT(CPA(T_INPUT, 1).UserFriendlyCompare(CPA(5, 1)), 0);
   EXPECT_GT(CPA(5, 1).UserFriendlyCompare(CPA(T_INPUT, 1)), 0);
   EXPECT_LT(CPA(T_BUS, 9).UserFriendlyCompare(CPA(T_SYSTEM, 1)), 0);  // "Bus" < "System" though its token is larger
   EXPECT_LT(CPA(T_INPUT, 2).UserFriendlyCompare(CPA(T_INPUT, 10)), 0);
   EXPECT_EQ(CPA(T_INPUT, 2).UserFriendlyCompare(CPA(T_INPUT, 2)), 0);
   EXPECT_LT(CPA(4, T_INPUT).IndicesFirstUserFriendlyCompare(CPA(T_BUS, 5)), 0);

   DefaultTranslatorGuard none(nullptr);
   EXPECT_GT(CPA(T_BUS, 9).UserFriendlyCompare(CPA(T_SYSTEM, 1)), 0);  // plain numeric order
   EXPECT_EQ(CPA(T_BUS).ToString(false), "-32754");                      // printing still works
}

TEST(ControlPointAddress, NullTranslatorKnowsNoWords)
{
   const IAddressProtocolTranslator * t = ControlPointAddress::GetNullTranslator();
   EXPECT_EQ(ControlPointAddress::_defaultTranslator, t);
   String word;
   int16 token = 7;
   EXPECT_EQ(t->ConvertTokenToString(T_MINIMUM, word), B_ERROR);
   EXPECT_EQ(t->ConvertStringToToken("Minimum", token), B_ERROR);
   EXPECT_EQ(token, 7);
   EXPECT_STREQ(t->GetStringForSemanticToken(T_MINIMUM, "fallback"), "fallback");
}
