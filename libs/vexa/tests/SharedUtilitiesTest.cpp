#include <cmath>

#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/util/Complex.h"
#include "vexa/util/ListenActions.h"
#include "vexa/util/SharedUtilities.h"
#include "vexa/util/TapeloftTimeBase.h"

using namespace tessel;
using namespace vexa;

namespace {

typedef Hashtable<uint32, uint32> Counts;

Counts Table(std::initializer_list<std::pair<uint32, uint32> > items)
{
   Counts ret;
   for (const auto & i : items) (void) ret.Put(i.first, i.second);
   return ret;
}

} // anonymous namespace

TEST(SharedUtilities, PointersRoundTripThroughLetters)
{
   int x = 0;
   const void * pointers[] = {&x, nullptr, reinterpret_cast<void *>(~static_cast<uintptr_t>(0))};
   for (const void * p : pointers)
   {
      const String text = PointerToASCII(p);
      EXPECT_EQ(16u, text.Length());
      for (uint32 i=0; i<text.Length(); i++) {EXPECT_TRUE((text[i] >= 'A')&&(text[i] <= 'P'));}
      EXPECT_EQ(p, ASCIIToPointer(text));
   }
   EXPECT_STREQ("BAAAAAAAAAAAAAAA", PointerToASCII(reinterpret_cast<void *>(1)).Cstr());  // lowest byte, low nibble first
   EXPECT_EQ(nullptr, ASCIIToPointer(PointerToASCII(&x).Substring(0, 15)));
}

TEST(SharedUtilities, NamesAndSuffixes)
{
   const struct {const char * name; uint32 minimum; const char * expected;} unique[] = {
      {"Layout",      2, "Layout #2"},
      {"Layout #2",   0, "Layout #3"},
      {"Cue 7",       0, "Cue  #8"},     // the blank before the digits stays
      {"  Scene  ",   0, "Scene #1"},
      {"",            3, " #3"},
      {"Big 99999999999999999999999", 0, "Big  #18446744073709551615"},  // held, not wrapped
   };
   for (const auto & c : unique) {EXPECT_STREQ(c.expected, GetUniqueName(c.name, c.minimum).Cstr()) << c.name;}

   EXPECT_STREQ("Input 10", IncrementTextSuffix("Input 9", nullptr).Cstr());
   EXPECT_STREQ("Out8",     IncrementTextSuffix("Out007", nullptr).Cstr());
   EXPECT_STREQ("Bus 2",    IncrementTextSuffix("Bus", " 2").Cstr());
   EXPECT_STREQ("Bus",      IncrementTextSuffix("Bus", nullptr).Cstr());

   const struct {const char * title; const char * expected;} subcues[] = {
      {"Fade (1-4,7)",  "Fade"},
      {"Mute (*)",      "Mute"},
      {"Fade (x1)",     "Fade (x1)"},
      {"Fade 1-4)",     "Fade 1-4)"},
      {"Fade",          "Fade"},
      {")",             ")"},
   };
   for (const auto & c : subcues) {EXPECT_STREQ(c.expected, RemoveSubcueTypeStringSuffix(c.title).Cstr()) << c.title;}
}

TEST(SharedUtilities, CountsTablesAsText)
{
   EXPECT_STREQ(",3:2", CountsTableToString(Table({{3, 2}})).Cstr());
   EXPECT_STREQ("",     CountsTableToString(Counts()).Cstr());

   Counts t = Table({{3, 2}});
   AddStringToCountsTable(",3:1,5:4", t);
   EXPECT_EQ(Table({{3, 3}, {5, 4}}), t);
   AddStringToCountsTable("3:1", t);           // no leading comma: ignored
   AddStringToCountsTable(",7,9:1", t);        // an item without a count is skipped
   EXPECT_EQ(Table({{3, 3}, {5, 4}, {9, 1}}), t);

   Counts back;
   AddStringToCountsTable(CountsTableToString(t), back);
   EXPECT_EQ(t, back);
}

TEST(SharedUtilities, ListenActions)
{
   const struct {const char * what; Counts listened; Counts changes; uint32 action, mask; Counts expected;} cases[] = {
      {"replace clears other keys' mask bits", Table({{1, 1}, {2, 3}}), Table({{5, 1}}), LISTEN_ACTION_REPLACE, 1, Table({{2, 2}, {5, 1}})},
      {"add ORs masked bits",                  Table({{1, 1}}), Table({{1, 2}, {4, 3}}), LISTEN_ACTION_ADD, 3, Table({{1, 3}, {4, 3}})},
      {"add ignores bits outside the mask",    Table({}), Table({{1, 2}}), LISTEN_ACTION_ADD, 1, Table({})},
      {"remove of the last bit drops the key", Table({{1, 1}, {2, 3}}), Table({{1, 1}, {2, 1}}), LISTEN_ACTION_REMOVE, 3, Table({{2, 2}})},
      {"toggle flips and keeps two bits",      Table({{1, 1}}), Table({{1, 3}, {2, 6}}), LISTEN_ACTION_TOGGLE, 0xFF, Table({{1, 2}, {2, 2}})},
      {"other actions do nothing",             Table({{1, 1}}), Table({{1, 2}}), LISTEN_ACTION_NONE, 3, Table({{1, 1}})},
   };
   for (const auto & c : cases)
   {
      Counts listened = c.listened;
      ApplyListenAction(listened, c.changes, c.action, c.mask);
      EXPECT_EQ(c.expected, listened) << c.what;
   }

   // Replacing a table by itself must not clear it first
   Counts self = Table({{1, 1}, {2, 2}});
   ApplyListenAction(self, self, LISTEN_ACTION_REPLACE, 3);
   EXPECT_EQ(Table({{1, 1}, {2, 2}}), self);

   bool hold = false;
   ApplyHoldAction(HOLD_ACTION_SET, hold);    EXPECT_TRUE(hold);
   ApplyHoldAction(HOLD_ACTION_TOGGLE, hold); EXPECT_FALSE(hold);
   ApplyHoldAction(HOLD_ACTION_TOGGLE, hold); EXPECT_TRUE(hold);
   ApplyHoldAction(9, hold);                  EXPECT_TRUE(hold);
   ApplyHoldAction(HOLD_ACTION_CLEAR, hold);  EXPECT_FALSE(hold);
}

TEST(SharedUtilities, TapeloftTimeBaseWords)
{
   const struct {int64 time; bool flag;} words[] = {{1000, true}, {-500, false}, {-500, true}, {0, true}, {0, false}, {1000, false}};
   for (const auto & w : words)
   {
      int64 time;
      bool flag;
      DecodeTapeloftTimeBase(EncodeTapeloftTimeBase(w.time, w.flag), time, flag);
      EXPECT_EQ(w.time, time);
      EXPECT_EQ(w.flag, flag);
   }

   const struct {int64 value; uint32 mode; bool pause, keepFlag; int64 now, expectedTime; bool expectedFlag;} adjust[] = {
      {1000, TIMEBASE_MODE_PAUSE,       false, false, 1600, -600, false},  // paused at the current position
      {1000, TIMEBASE_MODE_RUN,         false, false, 1600, 1000, false},  // start time stays
      {1000, TIMEBASE_MODE_RUN_FLAGGED, false, false, 1600, 1000, true},
      {-600, TIMEBASE_MODE_RUN,         false, false, 2000, 1400, false},  // runs on from 600
      {1000, TIMEBASE_MODE_STOP,        false, false, 1600, 0,    false},
      {1000, TIMEBASE_MODE_RUN,         true,  false, 1600, -600, false},  // paused run
      {1000, 7,                         false, false, 1600, 1000, false},
      {2000, TIMEBASE_MODE_PAUSE,       false, false, 1600, 0,    false},  // start in the future: position 0
   };
   for (const auto & a : adjust)
   {
      int64 time;
      bool flag;
      DecodeTapeloftTimeBase(AdjustTapeloftTimeBaseValue(a.value, a.mode, a.pause, a.keepFlag, a.now), time, flag);
      EXPECT_EQ(a.expectedTime, time) << a.value << " mode " << a.mode;
      EXPECT_EQ(a.expectedFlag, flag) << a.value << " mode " << a.mode;
   }
   // keepFlag keeps the flag through a run mode
   int64 time;
   bool flag;
   DecodeTapeloftTimeBase(AdjustTapeloftTimeBaseValue(EncodeTapeloftTimeBase(1000, true), TIMEBASE_MODE_RUN, false, true, 1600), time, flag);
   EXPECT_EQ(1000, time);
   EXPECT_TRUE(flag);
}

TEST(SharedUtilities, SmallLookups)
{
   EXPECT_EQ(CPT_MIDI,    KGPPortToToken(0));
   EXPECT_EQ(CPT_RS232,   KGPPortToToken(1));
   EXPECT_EQ(CPT_RS422,   KGPPortToToken(2));
   EXPECT_EQ(CPT_UNKNOWN, KGPPortToToken(3));
   for (uint16 p=0; p<3; p++) {EXPECT_EQ(p, TokenToKGPPort(KGPPortToToken(p)));}
   EXPECT_EQ(3, TokenToKGPPort(CPT_UNKNOWN));

   for (int32 t=0; t<16; t++) {EXPECT_EQ(!((t==3)||(t==4)||(t==6)||(t==7)||(t==11)||(t==12)||(t==13)), EQTypeHasGain(t)) << t;}

   EXPECT_STREQ("default/cues/12",     GetNodePathForTokenAndID(CPT_CUE, 12).Cstr());
   EXPECT_STREQ("default/cuelists/0",  GetNodePathForTokenAndID(CPT_CUELIST, 0).Cstr());
   EXPECT_STREQ("default/maps/3",      GetNodePathForTokenAndID(CPT_VOXFIELD, 3).Cstr());
   EXPECT_STREQ("",                    GetNodePathForTokenAndID(CPT_CUE, -1).Cstr());
   EXPECT_STREQ("",                    GetNodePathForTokenAndID(CPT_MIDI, 1).Cstr());

   const Complex q = Complex{1.0f, 2.0f}/Complex{3.0f, 4.0f};   // (11 + 2i) / 25
   EXPECT_FLOAT_EQ(0.44f, q.re);
   EXPECT_FLOAT_EQ(0.08f, q.im);
   EXPECT_TRUE(std::isnan((Complex{0.0f, 0.0f}/Complex{0.0f, 0.0f}).re));
}

TEST(SharedUtilities, EnabledItemsFilterIsSharedAndAdmitsEnabledOrUnmarkedRecords)
{
   const ConstQueryFilterRef & f = GetEnabledItemsOnlyQueryFilter();
   EXPECT_EQ(f.GetObjectPointer(), GetEnabledItemsOnlyQueryFilter().GetObjectPointer());

   const struct {bool hasField; int32 bits; bool passes;} cases[] = {{true, 4, true}, {true, 7, true}, {true, 3, false}, {true, 0, false}, {false, 0, true}};
   for (const auto & c : cases)
   {
      MessageRef m(new Message(1));
      if (c.hasField) {ASSERT_TRUE(m->AddInt32("o_per", c.bits).IsOK());}
      ConstMessageRef cm(m);
      EXPECT_EQ(c.passes, f->Matches(cm, nullptr)) << c.bits;
   }
}

TEST(SharedUtilities, PointerTextHasNoColonsAndRefusesNonLetters)
{
   int x = 0;
   const String text = PointerToASCII(&x);
   EXPECT_EQ(text.Length(), 16u);
   EXPECT_LT(text.IndexOf(':'), 0);
   EXPECT_EQ(ASCIIToPointer(text), &x);
   EXPECT_EQ(ASCIIToPointer(text + ":key"), &x);

   // 0x1F: low four bits first ('P' = 15), then the high four bits ('B' = 1).
   EXPECT_STREQ(PointerToASCII(reinterpret_cast<void *>(0x1F)).Cstr(), "PBAAAAAAAAAAAAAA");
   EXPECT_EQ(PointerToASCII(nullptr), "AAAAAAAAAAAAAAAA");

   EXPECT_EQ(ASCIIToPointer("PBAAAAA"), nullptr);            // too short
   EXPECT_EQ(ASCIIToPointer("PB:AAAAAAAAAAAAAAAA"), nullptr); // not a letter
}
