#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/kalvex/KalvexUtilityFunctions.h"

#include "VocabularyTestTranslator.h"
#include "LogCapture.h"

using namespace tessel;
using namespace vexa;
using vexa_test::LogCapture;

namespace {

typedef ControlPointAddress A;


const KalvexAddressProtocolTranslator & Words()
{
   static const KalvexAddressProtocolTranslator _words;
   return _words;
}

// ---- Prefix words

TEST(KalvexPrefixTokens, HoldsTheNinePrefixWordsInOrder)
{
   const Hashtable<int16, Void> & prefixes = GetPrefixTokens();
   const int16 expected[] = {CPT_MINIMUM, CPT_MAXIMUM, CPT_INFO, CPT_SET, CPT_AVERAGE, CPT_MASTER, CPT_WAITTIME, CPT_FADETIME, CPT_TIMEBASE};
   ASSERT_EQ(prefixes.GetNumItems(), TARRAYITEMS(expected));
   uint32 i = 0;
   for (auto iter = prefixes.GetIterator(); iter.HasData(); iter++) EXPECT_EQ(iter.GetKey(), expected[i++]);

   EXPECT_TRUE(prefixes.ContainsKey(CPT_MASTER));
   EXPECT_FALSE(prefixes.ContainsKey(CPT_SELECT));
   EXPECT_EQ(&GetPrefixTokens(), &prefixes);
}

// The address patterns keep their own copy of the prefix words for display
// ordering; it must be the same set.
TEST(KalvexPrefixTokens, AgreeWithThePatternsPrefixWords)
{
   uint32 n = 0;
   const int16 * tokens = GetPrefixCategoryTokens(n);
   EXPECT_EQ(n, GetPrefixTokens().GetNumItems());
   for (uint32 i = 0; i < n; i++) EXPECT_TRUE(GetPrefixTokens().ContainsKey(tokens[i])) << tokens[i];
   for (int32 t = -32768; t <= 32767; t++) EXPECT_EQ(IsPrefixCategoryToken(static_cast<int16>(t)), GetPrefixTokens().ContainsKey(static_cast<int16>(t))) << t;
}

// ---- Default values by category

// What each category's default is, by kind: b bool, i int32, I int64,
// f float, s string, m message, c configuration, a address, u an unset value
// of its own, M several defaults (logged), - none (the shared unset value).
// One character per category, 0 to 73, ten to a group.
const char DEFAULT_KINDS[] =
   "-iibfffMff"   // 0-9
   "iffbffsifI"   // 10-19
   "MMMiIifffu"   // 20-29
   "IiffiMiiiI"   // 30-39
   "iiiffcIiff"   // 40-49
   "miIfiiafsi"   // 50-59
   "iisii---i-"   // 60-69
   "--mI";        // 70-73

// Walks every category: its default fits the kind its category holds, is
// the same object on every call, and the categories without a single
// default fall back to the shared unset value.
TEST(KalvexDefaultValues, EveryDefaultFitsItsCategory)
{
   static_assert(sizeof(DEFAULT_KINDS) == NUM_VALUE_CATEGORIES + 1, "one kind per category");

   LogCapture log;
   size_t numSeveral = 0;
   for (int32 c = 0; c < NUM_VALUE_CATEGORIES; c++)
   {
      const ValueCategory category = static_cast<ValueCategory>(c);
      const char kind = DEFAULT_KINDS[c];
      SCOPED_TRACE(GetValueCategoryName(category));
      const ControlPointValue & v = GetDefaultValueForCategory(category);
      EXPECT_EQ(&GetDefaultValueForCategory(category), &v);
      if (kind == 'M') numSeveral += 2;
      EXPECT_FALSE(v.HasContext());

      const bool shared = (&v == &ControlPointValue::_defaultControlPointValue);
      switch(kind)
      {
         case '-': case 'M': EXPECT_TRUE(shared); break;
         case 'u': EXPECT_FALSE(shared); EXPECT_EQ(v.GetValueType(), VALUE_TYPE_UNSET); break;
         case 'b': EXPECT_EQ(v.GetValueType(), VALUE_TYPE_BOOL);    EXPECT_FALSE(v.GetValueBool(true)); break;
         case 'i': EXPECT_EQ(v.GetValueType(), VALUE_TYPE_INT32);   break;
         case 'I': EXPECT_EQ(v.GetValueType(), VALUE_TYPE_INT64);   break;
         case 'f': EXPECT_EQ(v.GetValueType(), VALUE_TYPE_FLOAT);   break;
         case 's': EXPECT_EQ(v.GetValueType(), VALUE_TYPE_STRING);  break;
         case 'm': EXPECT_EQ(v.GetValueType(), VALUE_TYPE_MESSAGE); EXPECT_FALSE(v.GetValueMessage()); break;
         case 'c': EXPECT_EQ(v.GetValueType(), VALUE_TYPE_CONFIG);  EXPECT_FALSE(v.GetValueConfig()); break;
         case 'a': EXPECT_EQ(v.GetValueType(), VALUE_TYPE_ADDRESS); EXPECT_EQ(v.GetValueAddress(), A()); break;
         default:  ADD_FAILURE() << "bad kind " << kind;
      }
   }

   // One line for each request of a category that has several defaults, nothing else.
   ASSERT_EQ(log._lines.size(), numSeveral);
   for (const std::string & line : log._lines) EXPECT_EQ(line, "GetDefaultValueForCategory:  This category has multiple defaults.  Please call the appropriate custom function instead.");
}

TEST(KalvexDefaultValues, NumbersOutsideTheCategoriesGiveTheSharedUnsetValue)
{
   LogCapture log;
   for (int32 c : {-1, 74, 1000, -32768}) EXPECT_EQ(&GetDefaultValueForCategory(static_cast<ValueCategory>(c)), &ControlPointValue::_defaultControlPointValue) << c;
   EXPECT_TRUE(log._lines.empty());
}

TEST(KalvexDefaultValues, HoldTheirCategorysContent)
{
   auto def = [](ValueCategory c) -> const ControlPointValue & {return GetDefaultValueForCategory(c);};

   EXPECT_EQ(def(VALUE_CATEGORY_DECIBELS).GetValueFloat(0.0f), -90.0f);
   EXPECT_EQ(def(VALUE_CATEGORY_TIME_BASE_DECIBELS).GetValueFloat(0.0f), -90.0f);
   EXPECT_EQ(def(VALUE_CATEGORY_PREAMP_GAIN).GetValueFloat(0.0f), 10.0f);
   EXPECT_EQ(def(VALUE_CATEGORY_OUTPUT_ANALOG_SCALE).GetValueFloat(0.0f), 16.0f);
   EXPECT_EQ(def(VALUE_CATEGORY_EQ_Q).GetValueFloat(0.0f), 1.0f);
   EXPECT_EQ(def(VALUE_CATEGORY_PAN).GetValueFloat(1.0f), 0.0f);
   EXPECT_EQ(def(VALUE_CATEGORY_AUREX_REVERB_TIME).GetValueInt64(0), 2000000000LL);
   EXPECT_EQ(def(VALUE_CATEGORY_DELAY).GetValueInt64(1), 0);
   EXPECT_EQ(def(VALUE_CATEGORY_OBJECT_NUMBER).GetValueInt32(0), -1);
   EXPECT_EQ(def(VALUE_CATEGORY_UDP_OUTPUT_RATE).GetValueInt32(0), -1);
   EXPECT_EQ(def(VALUE_CATEGORY_CATEGORY_TOKEN).GetValueInt32(0), CPT_UNKNOWN);
   EXPECT_EQ(def(VALUE_CATEGORY_CHANNEL_TEST_CATEGORY).GetValueInt32(0), CPT_UNKNOWN);
   EXPECT_EQ(def(VALUE_CATEGORY_LATTIX_FAILOVER_SETTINGS).GetValueInt32(0), 3);
   EXPECT_EQ(def(VALUE_CATEGORY_EQ_TYPE).GetValueInt32(0), 8);
   EXPECT_EQ(def(VALUE_CATEGORY_DECIMAL_MILLISECONDS).GetValueInt32(0), 100);
   EXPECT_EQ(def(VALUE_CATEGORY_COLOR).GetValueInt32(1), 0);
   EXPECT_STREQ(def(VALUE_CATEGORY_SERIAL_SETTINGS).GetValueString().Cstr(), "38400,8N1,H");
   EXPECT_STREQ(def(VALUE_CATEGORY_TEXT).GetValueString().Cstr(), "");
   EXPECT_EQ(def(VALUE_CATEGORY_POINT).GetValueType(), VALUE_TYPE_BOOL);

   // Categories sharing one content still get objects of their own.
   EXPECT_NE(&def(VALUE_CATEGORY_DECIBELS), &def(VALUE_CATEGORY_TIME_BASE_DECIBELS));
}

// ---- Subcue patterns

// The template of a pattern text such as "Input EQ Level * *" (stored order).
IndexedBlockAddressSet Template(const char * text)
{
   IndexedBlockAddressSet s;
   EXPECT_TRUE(s.FromString(text, true).IsOK()) << text;
   return s;
}

A Key(const char * words)
{
   A a;
   EXPECT_TRUE(a.FromString(words, true, &Words()).IsOK()) << words;
   return a;
}

class KalvexSubcuePatternsTest : public ::testing::Test
{
protected:
   vexa_test::DefaultTranslatorGuard _guard{&Words()};
};

// Walks the table: every key is a template of single-word and wildcard
// slots, each wildcard has one substitution key (the channel tests none and
// one key), every key is made of words, and the table iterates in the order
// of the templates' user-friendly texts.
TEST_F(KalvexSubcuePatternsTest, EveryPatternIsAWellFormedTemplate)
{
   const SubcuePatternTable & table = GetAllValidSubcuePatterns();
   EXPECT_EQ(table.GetNumItems(), 506u);
   EXPECT_EQ(&GetAllValidSubcuePatterns(), &table);

   uint32 shapes[4][4] = {};  // [wildcards][keys]
   uint32 channelTests = 0;
   String previous;
   for (auto iter = table.GetIterator(); iter.HasData(); iter++)
   {
      const IndexedBlockAddressSet & tmpl = iter.GetKey();
      const Queue<ControlPointAddress> & keys = iter.GetValue();
      const String text = tmpl.ToUserFriendly().ToString(true, true);
      SCOPED_TRACE(text.Cstr());

      EXPECT_EQ(tmpl.GetWildcardTemplate(), tmpl);
      EXPECT_LE(tmpl.GetNumSlots(), CPA_NUM_TOKENS);
      uint32 numWildcards = 0;
      for (uint32 i = 0; i < tmpl.GetNumSlots(); i++)
      {
         const IndexRangeSet & slot = tmpl.GetSlots()[i];
         if (slot.IsEmpty()) {numWildcards++; continue;}
         ASSERT_EQ(slot.GetNumRanges(), 1u);
         EXPECT_EQ(slot.GetRangeAt(0).GetLow(), slot.GetRangeAt(0).GetHigh());
         EXPECT_TRUE(IsVocabularyToken(slot.GetRangeAt(0).GetLow()));
         EXPECT_EQ(numWildcards, 0u) << "a word after a wildcard";
      }

      for (uint32 k = 0; k < keys.GetNumItems(); k++)
      {
         EXPECT_GT(keys[k].GetLength(), 0u);
         EXPECT_EQ(keys[k].GetNumCategoryTokens(), keys[k].GetLength()) << "a key of words only";
      }

      if ((numWildcards == 0) && (keys.GetNumItems() == 1))
      {
         channelTests++;
         EXPECT_GE(text.IndexOf(" Channel Test "), 0);
         EXPECT_EQ(keys[0], A(tmpl.GetSlots()[0].GetRangeAt(0).GetLow()));
      }
      else
      {
         EXPECT_EQ(numWildcards, keys.GetNumItems());
         if ((numWildcards < 4) && (keys.GetNumItems() < 4)) shapes[numWildcards][keys.GetNumItems()]++;
      }

      EXPECT_LT(strcmp(previous.Cstr(), text.Cstr()), 0) << "after " << previous.Cstr();
      previous = text;
   }
   EXPECT_EQ(shapes[1][1], 312u);
   EXPECT_EQ(shapes[2][2], 120u);
   EXPECT_EQ(shapes[3][3], 11u);
   EXPECT_EQ(shapes[0][0], 31u);
   EXPECT_EQ(channelTests, 32u);
}

TEST_F(KalvexSubcuePatternsTest, PatternsCarryTheirSubstitutionKeys)
{
   struct Case {const char * tmpl; std::vector<const char *> keys;};
   const Case cases[] = {
      {"Input EQ Level * *",             {"Input", "Input EQ"}},
      {"Aux Name *",                     {"Aux Info"}},
      {"Bus Name *",                     {"Bus"}},
      {"Input Aux Level * *",            {"Input", "Aux Info"}},
      {"Bus Aux Level * *",              {"Bus", "Aux"}},
      {"Input Channel Test Level",       {"Input"}},
      {"System Level",                   {}},
      {"Listen VGroup Right Enable * *", {"Listen", "VGroup"}},
      {"Bus Output VGroup * * *",        {"Bus", "Output", "VGroup Index"}},
      {"Aurex Reverb EQ Q * * *",        {"Aurex", "Aurex Reverb", "Aurex Reverb EQ"}},
      {"Aurex Reverb Dynamics NoiseGate Range * *", {"Aurex", "Aurex Reverb"}},
      {"Aurex Reverb DeltaMax * *",      {"Aurex", "Aurex Reverb Type"}},
      {"Output Dynamics Limiter Hold *", {"Output"}},
      {"Analog Listen Scale *",          {"Listen"}},
      {"Bus Trajectory Scale Y *",       {"Voxfield Bus"}},
      {"Automation Tapeloft Next Media * *", {"Automation", "Tapeloft Deck"}},
      {"Row Column Button Config * *",   {"Row", "Column"}},
   };
   for (const Case & c : cases)
   {
      const Queue<ControlPointAddress> * keys = GetAllValidSubcuePatterns().Get(Template(c.tmpl));
      ASSERT_NE(keys, nullptr) << c.tmpl;
      ASSERT_EQ(keys->GetNumItems(), c.keys.size()) << c.tmpl;
      for (size_t i = 0; i < c.keys.size(); i++) EXPECT_EQ((*keys)[static_cast<uint32>(i)], Key(c.keys[i])) << c.tmpl << " key " << i;
   }
}

TEST_F(KalvexSubcuePatternsTest, ShapesOfOtherKindsAreNoPatterns)
{
   for (const char * t : {"VGroup Clip *", "Listen Channel Test Level", "VGroup Delay * *", "Input System Enable *", "Input Level", "Input Level * *"})
   {
      EXPECT_FALSE(GetAllValidSubcuePatterns().ContainsKey(Template(t))) << t;
   }
}

// "*" sorts before letters, so a pattern whose next slot is a wildcard
// comes before one that continues with a word.
TEST_F(KalvexSubcuePatternsTest, WildcardsSortBeforeWords)
{
   const SubcuePatternTable & table = GetAllValidSubcuePatterns();
   const int32 delay = table.GetKeyPosition(Template("Aux Delay * *"));
   const int32 bypass = table.GetKeyPosition(Template("Aux Delay Bypass *"));
   ASSERT_GE(delay, 0);
   ASSERT_GE(bypass, 0);
   EXPECT_LT(delay, bypass);
}

// The address patterns reach the table through the vocabulary hook, which
// holds the real vocabulary when no test vocabulary is installed.
TEST_F(KalvexSubcuePatternsTest, AddressPatternsFindTheirKeysByDefault)
{
   IndexedBlockAddressSet s;
   ASSERT_TRUE(s.FromString("Input 1-8 EQ 1-4 Level", true).IsOK());
   const IndexedBlockAddressSet stored = s.FromUserFriendly();
   const Queue<ControlPointAddress> * keys = stored.GetSubstitutionKeys();
   ASSERT_NE(keys, nullptr);
   ASSERT_EQ(keys->GetNumItems(), 2u);
   EXPECT_EQ((*keys)[0], A(CPT_INPUT));
   EXPECT_EQ((*keys)[1], A(CPT_INPUT, CPT_EQ));
}

TEST_F(KalvexSubcuePatternsTest, ChannelTypesAreTheDistinctKeysInTextOrder)
{
   const Hashtable<ControlPointAddress, Void> types = GetAllValidChannelTypesFromSubcuePatterns();
   EXPECT_EQ(types.GetNumItems(), 39u);

   Hashtable<ControlPointAddress, Void> keys;
   for (auto iter = GetAllValidSubcuePatterns().GetIterator(); iter.HasData(); iter++)
   {
      for (uint32 i = 0; i < iter.GetValue().GetNumItems(); i++) (void) keys.PutWithDefault(iter.GetValue()[i]);
   }
   EXPECT_EQ(types.GetNumItems(), keys.GetNumItems());

   String previous;
   for (auto iter = types.GetIterator(); iter.HasData(); iter++)
   {
      EXPECT_TRUE(keys.ContainsKey(iter.GetKey()));
      const String text = iter.GetKey().ToString(true);
      EXPECT_LT(strcmp(previous.Cstr(), text.Cstr()), 0) << text.Cstr();
      previous = text;
   }
   ASSERT_TRUE(types.HasItems());
   EXPECT_EQ(*types.GetFirstKey(), A(CPT_ASSIGN));
   EXPECT_EQ(*types.GetLastKey(), A(CPT_VOXFIELD, CPT_BUS));
}

TEST_F(KalvexSubcuePatternsTest, IndexCategoriesKeepTheirFixedOrder)
{
   const Queue<ControlPointAddress> & categories = GetAllIndexCategories();
   ASSERT_EQ(categories.GetNumItems(), 29u);
   EXPECT_EQ(&GetAllIndexCategories(), &categories);

   const char * const expected[] = {
      "Input", "Listen", "Output", "Aux", "VGroup", "Bus", "Assign", "Processor", "Tapeloft", "Tapeloft Channel", "Tapeloft Deck",
      "Input EQ", "Listen EQ", "Output EQ", "Aux EQ", "Input Dynamics", "Listen Dynamics", "Output Dynamics", "Aux Dynamics",
      "Input Delay", "Listen Delay", "Output Delay", "Aux Delay", "Voxfield Bus", "Aurex", "Aurex EarlyReflection",
      "VGroup Index", "PageGroup", "Scratch",
   };
   for (uint32 i = 0; i < categories.GetNumItems(); i++) EXPECT_EQ(categories[i], Key(expected[i])) << expected[i];
}

} // namespace
