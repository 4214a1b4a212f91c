#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "tessel/message/Message.h"
#include "vexa/norm/PanDelayDisplayNormalizers.h"
#include "vexa/tests/VexaDisplayNormalizersTestUtils.h"

using namespace vexa;
using namespace vexa::displaytest;
using tessel::int64;
using tessel::String;

// ---- Pan

TEST(PanDelayDisplayNormalizers, PanShowsSideAndRoundedPercentage)
{
   const PanDisplayNormalizer channel(true), spatial(false);
   const struct {float pan; const char * channel; const char * spatial;} cases[] = {
      {-0.35f,  "L35",  "A35"},
      {0.004f,  "C",    "C"},
      {0.0049f, "C",    "C"},
      {0.005f,  "R1",   "B1"},    // half a percent rounds away from zero
      {-0.005f, "L1",   "A1"},
      {1.0f,    "R100", "B100"},
      {-1.0f,   "L100", "A100"},
      {-0.2f,   "L20",  "A20"},
      {0.0f,    "C",    "C"},
   };
   for (const auto & c : cases)
   {
      EXPECT_EQ(Show(channel, F(c.pan)), c.channel) << c.pan;
      EXPECT_EQ(Show(spatial, F(c.pan)), c.spatial) << c.pan;
   }
   EXPECT_EQ(channel.NormalizeValue(I32(1), 0).GetValueType(), VALUE_TYPE_UNSET);
}

// A pan value received from outside may be NaN or huge; converting such a
// percentage to an integer is undefined, so it must be kept in range first.
TEST(PanDelayDisplayNormalizers, PanShowsNonFiniteValuesWithoutUndefinedConversion)
{
   const PanDisplayNormalizer channel(true);
   EXPECT_EQ(Show(channel, F(NAN)), "C");
   EXPECT_EQ(Show(channel, F(1.0e30f)), "R1000000000");
   EXPECT_EQ(Show(channel, F(-INFINITY)), "L1000000000");
}

TEST(PanDelayDisplayNormalizers, PanParsesSideFromMarkersAndSigns)
{
   const PanDisplayNormalizer channel(true), spatial(false);
   const struct {const PanDisplayNormalizer * n; const char * text; tessel::uint32 flags; float expected;} cases[] = {
      {&channel, "R50",    0,                        0.5f},
      {&channel, "r50",    0,                        0.5f},
      {&channel, "L50",    0,                        -0.5f},
      {&channel, "50",     0,                        -0.5f},
      {&channel, "+50",    0,                        0.5f},
      {&channel, " 50 R ", 0,                        0.5f},
      {&channel, "C",      0,                        0.0f},
      {&channel, "c",      0,                        0.0f},
      {&channel, "L150",   0,                        -1.0f},
      {&channel, "R12.5",  0,                        0.125f},
      {&channel, "R150",   NORMALIZER_FLAG_RELATIVE, 1.5f},
      {&channel, "L300",   NORMALIZER_FLAG_RELATIVE, -2.0f},
      {&spatial, "B20",    0,                        0.2f},
      {&spatial, "A20",    0,                        -0.2f},
      {&spatial, "R20",    0,                        -0.2f},  // R is no marker of the spatial pan
   };
   for (const auto & c : cases)
   {
      const ControlPointValue v = Parse(*c.n, c.text, c.flags);
      ASSERT_EQ(v.GetValueType(), VALUE_TYPE_FLOAT) << c.text;
      EXPECT_FLOAT_EQ(v.GetValueFloat(9.0f), c.expected) << c.text;
   }
   EXPECT_EQ(Parse(channel, "").GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(Parse(channel, " \t").GetValueType(), VALUE_TYPE_UNSET);
   for (const char * text : {"R", "L", "+", "centre", "abc"}) EXPECT_EQ(Parse(channel, text).GetValueType(), VALUE_TYPE_UNSET) << text;  // no amount, not the centre
   EXPECT_EQ(channel.DenormalizeValue(F(0.5f), 0).GetValueType(), VALUE_TYPE_UNSET);  // not a String: empty text
   EXPECT_FALSE(signbit(Parse(channel, "C").GetValueFloat(1.0f)));                    // the centre is +0
}

TEST(PanDelayDisplayNormalizers, PanRoundTripsAtTheBoundaries)
{
   for (bool leftRight : {true, false})
   {
      const PanDisplayNormalizer n(leftRight);
      for (float pan : {-1.0f, -0.5f, -0.01f, 0.0f, 0.35f, 1.0f})
         EXPECT_FLOAT_EQ(Parse(n, Show(n, F(pan)).c_str()).GetValueFloat(9.0f), pan) << Show(n, F(pan));
   }
}

TEST(PanDelayDisplayNormalizers, PanTypingMovesTheNumberToTheTypedSide)
{
   const PanDisplayNormalizer channel(true), spatial(false);
   const struct {const PanDisplayNormalizer * n; const char * edit; const char * typed; bool handled; const char * after;} cases[] = {
      {&channel, "",    "7", true,  "L7"},
      {&channel, "C",   "7", true,  "L7"},
      {&channel, "L7",  "+", true,  "R7"},
      {&channel, "R7",  "c", true,  "C"},
      {&channel, "R35", "-", true,  "L35"},
      {&channel, "L35", "r", true,  "R35"},
      {&channel, "",    "-", true,  "L"},
      {&channel, "C",   "R", true,  "R"},
      {&channel, "L7",  ".", true,  "L7"},    // swallowed
      {&channel, "L7",  "5", false, "L7"},
      {&channel, "C",   "x", false, "C"},     // a key not taken leaves the text as it was
      {&channel, "",    "",  false, ""},
      {&spatial, "A20", "b", true,  "B20"},
      {&spatial, "B20", "-", true,  "A20"},
      {&spatial, "A20", "r", false, "A20"},
   };
   for (const auto & c : cases)
   {
      String edit(c.edit);
      EXPECT_EQ(c.n->HandleTypedText(edit, String(c.typed)).IsOK(), c.handled) << c.edit << " + '" << c.typed << "'";
      EXPECT_EQ(std::string(edit.Cstr()), c.after) << c.edit << " + '" << c.typed << "'";
   }
}

TEST(PanDelayDisplayNormalizers, PanOffersAllNinePresets)
{
   const float expected[] = {-1.0f, -0.75f, -0.5f, -0.25f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
   for (tessel::uint32 maxCount : {0u, 3u, 100u})
   {
      tessel::Queue<ControlPointValue> q;
      ASSERT_TRUE(GetPanDisplayNormalizer()->EnumeratePossibleValues(maxCount, q).IsOK());
      ASSERT_EQ(q.GetNumItems(), 9u);
      for (tessel::uint32 i = 0; i < 9; i++) EXPECT_EQ(q[i].GetValueFloat(9.0f), expected[i]);
   }
}

TEST(PanDelayDisplayNormalizers, PanArchiveRebuildsIdentically)
{
   const PanDisplayNormalizer spatial(false);
   PanDisplayNormalizer restored(true);
   ExpectArchiveRebuildsIdentically(spatial, restored);
   EXPECT_EQ(Show(restored, F(-0.5f)), "A50");
   EXPECT_EQ(Show(restored, F(0.5f)), "B50");

   tessel::Message archive;
   ASSERT_TRUE(PanDisplayNormalizer(true).SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.GetNumValuesInName("pd_p"), 0u);
   PanDisplayNormalizer channel(false);
   ExpectArchiveRebuildsIdentically(PanDisplayNormalizer(true), channel);
   EXPECT_EQ(Show(channel, F(0.5f)), "R50");

   EXPECT_NE(spatial.CalculateChecksum(), channel.CalculateChecksum());
   EXPECT_EQ(Show(*GetVoxfieldPanDisplayNormalizer(), F(0.2f)), "B20");
   EXPECT_EQ(Show(*GetPanDisplayNormalizer(), F(0.2f)), "R20");
}

// ---- Delay

TEST(PanDelayDisplayNormalizers, DelayShowsEveryUnit)
{
   const struct {tessel::uint32 units; bool showUnits; bool isTrim; int64 ns; const char * expected;} cases[] = {
      {1, true,  false, 12345678,   "12.346mS"},
      {1, true,  false, -5,         ""},
      {1, true,  true,  -1500000,   "-1.500mS"},
      {1, false, false, 0,          "0.000"},
      {0, false, false, 1499999,    "0.001"},
      {0, false, false, 1500000,    "0.002"},
      {0, true,  false, 1360000000, "1.360S"},
      {6, false, false, 1250000,    "1.2"},
      {6, true,  false, 1299499,    "1.2mS"},
      {6, true,  false, 1299500,    "1.3mS"},   // rounded to the microsecond, then cut to tenths
      {2, false, false, 1500,       "2"},
      {2, true,  true,  -1499,      "-1uS"},
      {3, true,  false, 1234,       "1234nS"},
      {4, true,  false, 1000000000, "343.40m"},
      {5, true,  false, 1000000000, "1126.64f"},
      {4, false, true,  -1000000000, "-343.40"},
   };
   for (const auto & c : cases)
   {
      const DelayDisplayNormalizer n(c.units, c.showUnits, c.isTrim, -1360000000, 1360000000);
      EXPECT_EQ(Show(n, I64(c.ns)), c.expected) << "units " << c.units << ", " << c.ns;
   }
   EXPECT_EQ(Show(DelayDisplayNormalizer(7, true, false, 0, 10), I64(5)), "");  // no such units
   EXPECT_EQ(Show(DelayDisplayNormalizer(), I32(5)), "");
   EXPECT_EQ(Show(DelayDisplayNormalizer(3, false, true, 0, 10), I64(INT64_MIN)), "-9223372036854775808");
}

TEST(PanDelayDisplayNormalizers, DelayParsesTypedDelaysIntoItsRange)
{
   const struct {tessel::uint32 units; bool isTrim; const char * text; tessel::uint32 flags; int64 expected;} cases[] = {
      {1, false, "2000",    0,                        1360000000},
      {1, false, "-3",      0,                        0},
      {1, false, "12.5mS",  0,                        12500000},
      {1, false, "",        0,                        0},
      {1, false, "1e300",   0,                        1360000000},  // saturates before the clamp
      {1, false, "-2000",   NORMALIZER_FLAG_RELATIVE, -1360000000},
      {1, true,  "-2",      0,                        -2000000},
      {1, true,  "-2000",   0,                        -1360000000},
      {1, true,  "3000",    NORMALIZER_FLAG_RELATIVE, 2720000000LL},
      {0, false, "1.2",     0,                        1200000000},
      {2, false, "1500",    0,                        1500000},
      {3, false, "1234",    0,                        1234},
      {3, false, "12.9",    0,                        12},
      {4, false, "343.4",   0,                        1000000000},
      {5, false, "1126.64", 0,                        999999626},
      {6, false, "1.25",    0,                        1250000},
      {7, false, "5",       0,                        0},
      // Typed decimals are not exact in binary: cutting the product or
      // quotient left these one nanosecond short; they round now.
      {1, false, "1.001",   0,                        1001000},
      {0, false, "1.001",   0,                        1001000000},
      {4, false, "0.3434",  0,                        1000000},
   };
   for (const auto & c : cases)
   {
      const DelayDisplayNormalizer n(c.units, true, c.isTrim, c.isTrim ? -1360000000 : 0, 1360000000);
      const ControlPointValue v = Parse(n, c.text, c.flags);
      ASSERT_EQ(v.GetValueType(), VALUE_TYPE_INT64) << c.text;
      EXPECT_EQ(v.GetValueInt64(-1), c.expected) << "units " << c.units << ", '" << c.text << "'";
   }
}

TEST(PanDelayDisplayNormalizers, DelayRoundTripsAtTheBoundaries)
{
   const tessel::ConstRef<IControlPointValueNormalizer> trim = GetDelayDisplayNormalizer(1, true, true);
   for (int64 ns : {-1360000000LL, -1000LL, 0LL, 12345000LL, 1360000000LL})
      EXPECT_EQ(Parse(*trim, Show(*trim, I64(ns)).c_str()).GetValueInt64(-1), ns) << Show(*trim, I64(ns));

   const tessel::ConstRef<IControlPointValueNormalizer> reverb = GetAurexReverbTimeDisplayNormalizer();
   for (int64 ns : {200000000LL, 1500000000LL, 10000000000LL})
      EXPECT_EQ(Parse(*reverb, Show(*reverb, I64(ns)).c_str()).GetValueInt64(-1), ns) << Show(*reverb, I64(ns));
}

TEST(PanDelayDisplayNormalizers, ReverbTimeShowsSecondsWithinItsRange)
{
   const IControlPointValueNormalizer & n = *GetAurexReverbTimeDisplayNormalizer();
   EXPECT_EQ(Parse(n, "1.5").GetValueInt64(-1), 1500000000LL);
   EXPECT_EQ(Show(n, I64(1500000000LL)), "1.500");
   EXPECT_EQ(Parse(n, "20").GetValueInt64(-1), 10000000000LL);
   EXPECT_EQ(Parse(n, "").GetValueInt64(-1), 200000000LL);
}

TEST(PanDelayDisplayNormalizers, DelayTakesAFullStopExceptInNanoseconds)
{
   String edit("12");
   EXPECT_TRUE(GetDelayDisplayNormalizer(3, true, false)->HandleTypedText(edit, String(".")).IsError());
   EXPECT_EQ(edit, String("12"));
   EXPECT_TRUE(GetDelayDisplayNormalizer(1, true, false)->HandleTypedText(edit, String(".")).IsOK());
   EXPECT_EQ(edit, String("12."));
   EXPECT_TRUE(GetDelayDisplayNormalizer(1, true, false)->HandleTypedText(edit, String(".")).IsError());
   EXPECT_TRUE(GetDelayDisplayNormalizer(1, true, false)->HandleTypedText(edit, String("5")).IsError());
}

TEST(PanDelayDisplayNormalizers, DelayGetterCachesPerArguments)
{
   const tessel::ConstRef<IControlPointValueNormalizer> plain = GetDelayDisplayNormalizer(1, true, false);
   ASSERT_TRUE(plain.GetObjectPointer() != nullptr);
   EXPECT_TRUE(plain == GetDelayDisplayNormalizer(1, true, false));
   EXPECT_TRUE(plain != GetDelayDisplayNormalizer(1, true, true));
   EXPECT_TRUE(plain != GetDelayDisplayNormalizer(1, false, false));
   EXPECT_TRUE(plain != GetDelayDisplayNormalizer(5, true, false));

   EXPECT_EQ(Parse(*GetDelayDisplayNormalizer(1, true, true), "-5").GetValueInt64(0), -5000000);
   EXPECT_EQ(Parse(*plain, "-5").GetValueInt64(-1), 0);
   EXPECT_EQ(Show(*GetDelayDisplayNormalizer(5, false, false), I64(1000000000)), "1126.64");
}

TEST(PanDelayDisplayNormalizers, DelayArchiveRebuildsIdentically)
{
   DelayDisplayNormalizer odd(4, false, true, -5, 77);
   odd.SetValueCategory(17);
   DelayDisplayNormalizer restored;
   ExpectArchiveRebuildsIdentically(odd, restored);
   EXPECT_EQ(Show(restored, I64(-1000000000)), "-343.40");
   EXPECT_EQ(Parse(restored, "1").GetValueInt64(0), 77);

   tessel::Message archive;
   ASSERT_TRUE(DelayDisplayNormalizer().SaveToArchive(archive).IsOK());
   EXPECT_EQ(archive.GetNumNames(), 0u);  // every member at its default
   DelayDisplayNormalizer fromDefault(0, false, true, 1, 2);
   ExpectArchiveRebuildsIdentically(DelayDisplayNormalizer(), fromDefault);
   EXPECT_EQ(Show(fromDefault, I64(12345678)), "12.346mS");

   DelayDisplayNormalizer reverb;
   ExpectArchiveRebuildsIdentically(*GetAurexReverbTimeDisplayNormalizer(), reverb);

   EXPECT_NE(DelayDisplayNormalizer(1, true, true, 0, 10).CalculateChecksum(), DelayDisplayNormalizer(1, true, false, 0, 10).CalculateChecksum());
   EXPECT_NE(DelayDisplayNormalizer(1, true, false, 0, 10).CalculateChecksum(), DelayDisplayNormalizer(1, true, false, 0, 11).CalculateChecksum());
}
