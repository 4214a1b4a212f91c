#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"

#include "VocabularyTestTranslator.h"

using namespace tessel;
using namespace vexa;

namespace {

const KalvexAddressProtocolTranslator & Words()
{
   static const KalvexAddressProtocolTranslator _words;
   return _words;
}

String Lower(const char * s) {return String(s).ToLowerCase();}
String Upper(const char * s) {return String(s).ToUpperCase();}

// Every word of the vocabulary must translate to its token and back, in any
// letter case; a clash between two words ignoring case would send the
// earlier word to the later token and show up here.
TEST(KalvexAddressProtocolTranslator, EveryWordTranslatesBothWays)
{
   for (uint32 i = 0; i < NUM_CONTROL_POINT_VOCABULARY_WORDS; i++)
   {
      const char * word = GetControlPointVocabularyWord(i);
      ASSERT_NE(word, nullptr) << i;
      const int16 token = static_cast<int16>(-32768 + static_cast<int32>(i));
      SCOPED_TRACE(word);

      const size_t len = strlen(word);
      EXPECT_GE(len, 1u);
      EXPECT_LE(len, MAX_VOCABULARY_WORD_LENGTH);
      for (size_t c = 0; c < len; c++) EXPECT_TRUE(isalnum(static_cast<unsigned char>(word[c])));

      EXPECT_TRUE(IsVocabularyToken(token));
      String text;
      ASSERT_TRUE(Words().ConvertTokenToString(token, text).IsOK());
      EXPECT_STREQ(text.Cstr(), word);
      EXPECT_STREQ(Words().GetStringForSemanticToken(token, "???"), word);

      for (const String & variant : {String(word), Lower(word), Upper(word)})
      {
         int16 back = 0;
         ASSERT_TRUE(Words().ConvertStringToToken(variant, back).IsOK()) << variant.Cstr();
         EXPECT_EQ(back, token);
      }
   }
   EXPECT_EQ(GetControlPointVocabularyWord(NUM_CONTROL_POINT_VOCABULARY_WORDS), nullptr);
}

// The tokens are stored in every address, archive and message: the fixed
// positions of these words must never move.
TEST(KalvexAddressProtocolTranslator, WordsKeepTheirFixedTokens)
{
   struct Case {const char * text; int16 token; int16 constant;};
   const Case cases[] = {
      {"Minimum",   -32768, CPT_MINIMUM},   {"Unknown",  -32765, CPT_UNKNOWN},  {"WaitTime", -32761, CPT_WAITTIME},
      {"FadeTime",  -32760, CPT_FADETIME},  {"Input",    -32758, CPT_INPUT},    {"Voxfield", -32753, CPT_VOXFIELD},
      {"Aurex",     -32749, CPT_AUREX},     {"Level",    -32744, CPT_LEVEL},    {"Select",   -32729, CPT_SELECT},
      {"TimeBase",  -32716, CPT_TIMEBASE},  {"triset",   -32630, CPT_TRISET},   {"Reserved0", -32604, CPT_RESERVED0},
      {"Reserved1", -32603, CPT_RESERVED1}, {"RESERVED2", -32601, CPT_RESERVED2}, {"Reserved3", -32600, CPT_RESERVED3},
      {"Comment",   -32599, CPT_COMMENT},
   };
   for (const Case & c : cases)
   {
      int16 token = 0;
      ASSERT_TRUE(Words().ConvertStringToToken(c.text, token).IsOK()) << c.text;
      EXPECT_EQ(token, c.token) << c.text;
      EXPECT_EQ(c.constant, c.token) << c.text;
   }
}

TEST(KalvexAddressProtocolTranslator, TokensOutsideTheVocabularyHaveNoWord)
{
   for (int16 token : {int16(-32598), int16(-1), int16(0), int16(1), int16(5), int16(32765), int16(32766), int16(32767)})
   {
      String text("untouched");
      EXPECT_EQ(Words().ConvertTokenToString(token, text), B_ERROR) << token;
      EXPECT_STREQ(text.Cstr(), "untouched");
      EXPECT_STREQ(Words().GetStringForSemanticToken(token, "???"), "???");
   }
}

// Lookups take the whole text: no trimming, no prefixes, no numbers.
TEST(KalvexAddressProtocolTranslator, TextsThatAreNoWordAreNotFound)
{
   for (const char * text : {"", "Lev", " Level", "Level ", "Levels", "5", "-32744", "Input Level", "PositionPercentX"})
   {
      int16 token = 1234;
      EXPECT_EQ(Words().ConvertStringToToken(text, token), B_DATA_NOT_FOUND) << '"' << text << '"';
      EXPECT_EQ(token, 1234);
   }
}

class KalvexAddressTextTest : public ::testing::Test
{
protected:
   vexa_test::DefaultTranslatorGuard _guard{&Words()};
};

TEST_F(KalvexAddressTextTest, InstalledTranslatorPrintsWords)
{
   const ControlPointAddress a(CPT_INPUT, CPT_LEVEL, 4);
   EXPECT_STREQ(a.ToString(false).Cstr(), "Input Level 4");
   EXPECT_STREQ(a.ToString(true).Cstr(), "Input Level 5");
}

TEST_F(KalvexAddressTextTest, InstalledTranslatorReadsWordsInAnyCase)
{
   struct Case {const char * text; ControlPointAddress expected;};
   const Case cases[] = {
      {"input level 5",     ControlPointAddress(CPT_INPUT, CPT_LEVEL, 4)},
      {"INPUT,Level\t5",    ControlPointAddress(CPT_INPUT, CPT_LEVEL, 4)},
      {"Input Level 0",     ControlPointAddress(CPT_INPUT, CPT_LEVEL, CPA_ZERO_INDEX)},
      {"Bus EQ Frequency 2 3", ControlPointAddress(CPT_BUS, CPT_EQ, CPT_FREQUENCY, 1, 2)},
   };
   for (const Case & c : cases)
   {
      ControlPointAddress a;
      ASSERT_TRUE(a.FromString(c.text, true).IsOK()) << c.text;
      EXPECT_EQ(a, c.expected) << c.text;
   }
}

TEST_F(KalvexAddressTextTest, UnknownWordFailsToRead)
{
   const ControlPointAddress before(CPT_OUTPUT, CPT_MUTE, 2);
   ControlPointAddress a = before;
   EXPECT_EQ(a.FromString("Input Lvl 5", true), B_ERROR);
   EXPECT_EQ(a, before);
}

} // namespace
