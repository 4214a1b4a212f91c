#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "tessel/message/Message.h"
#include "vexa/norm/IndexDisplayNormalizers.h"
#include "VexaDisplayNormalizersTestUtils.h"

using namespace vexa;
using namespace vexa::displaytest;
using tessel::int32;
using tessel::uint32;

static const uint32 DISPLAY  = NORMALIZER_FLAG_DISPLAY;
static const uint32 RELATIVE = NORMALIZER_FLAG_RELATIVE;

// An unset result: typed text that could not be read.
static const int32 UNSET = INT_MIN;

static int32 ParsedInt32(const IControlPointValueNormalizer & n, const char * text, uint32 flags = DISPLAY)
{
   const ControlPointValue v = Parse(n, text, flags);
   if (v.GetValueType() == VALUE_TYPE_UNSET) return UNSET;
   EXPECT_EQ(v.GetValueType(), VALUE_TYPE_INT32) << text;
   return v.GetValueInt32(UNSET + 1);
}

// ---- Index

TEST(IndexDisplayNormalizer, ShowsIndicesOneBasedWithPrefixOnlyForDisplay)
{
   const IndexDisplayNormalizer n("A");
   struct Case {ControlPointValue raw; uint32 flags; const char * expected;};
   const Case cases[] = {
      {I32(0),  DISPLAY,            "A1"},
      {I32(0),  0,                  "1"},
      {I32(41), DISPLAY,            "A42"},
      {I32(-1), DISPLAY,            ""},
      {I32(3),  DISPLAY | RELATIVE, "A3"},   // an offset is not shifted
      {I32(0),  RELATIVE,           "0"},
      {F(2.0f), DISPLAY,            ""},     // not Int32: no index
      {F(2.0f), DISPLAY | RELATIVE, "A0"},   // not Int32: no offset
   };
   for (const Case & c : cases) EXPECT_EQ(Show(n, c.raw, c.flags), c.expected) << c.raw.GetValueInt32(-99) << " flags " << c.flags;
}

// Showing the largest index one-based used to overflow a 32-bit int.
TEST(IndexDisplayNormalizer, ShowsTheLargestIndexWithoutOverflow)
{
   const IndexDisplayNormalizer n;
   EXPECT_EQ(Show(n, I32(INT_MAX)), "2147483648");
}

TEST(IndexDisplayNormalizer, ParsesTypedIndicesWithOrWithoutPrefix)
{
   const IndexDisplayNormalizer n("A");
   struct Case {const char * text; uint32 flags; int32 expected;};
   const Case cases[] = {
      {"a3",  DISPLAY, 2},
      {"A3",  DISPLAY, 2},
      {"3",   DISPLAY, 2},
      {" 3",  DISPLAY, 2},
      {"A",   DISPLAY, -1},
      {"",    DISPLAY, -1},
      {"0",   DISPLAY, -1},
      {"-7",  DISPLAY, -1},
      {"3",   DISPLAY | RELATIVE, 3},
      {"-2",  DISPLAY | RELATIVE, -2},
      {"A",   DISPLAY | RELATIVE, 0},
      {"x",   DISPLAY, UNSET},
      {"Ax",  DISPLAY, UNSET},
      {"x",   DISPLAY | RELATIVE, UNSET},
      // The smallest typed number minus one used to wrap to a large index.
      {"-2147483648", DISPLAY, -1},
   };
   for (const Case & c : cases) EXPECT_EQ(ParsedInt32(n, c.text, c.flags), c.expected) << "'" << c.text << "' flags " << c.flags;

   EXPECT_EQ(ParsedInt32(IndexDisplayNormalizer("VG"), "vg12"), 11);
   EXPECT_EQ(n.DenormalizeValue(I32(3), DISPLAY).GetValueInt32(0), -1);  // not a String: empty text
}

TEST(IndexDisplayNormalizer, RoundTripsAtTheBoundaries)
{
   for (const char * prefix : {"", "A", "B"})
   {
      const IndexDisplayNormalizer n(prefix);
      for (int32 index : {-1, 0, 1, 9, 575, INT_MAX - 1})
      {
         for (uint32 flags : {DISPLAY, 0u}) EXPECT_EQ(ParsedInt32(n, Show(n, I32(index), flags).c_str(), flags), index) << prefix << index;
      }
   }
}

TEST(IndexDisplayNormalizer, GetterSharesOneInstancePerPrefix)
{
   const tessel::ConstRef<IControlPointValueNormalizer> a1 = GetIndexDisplayNormalizer("A");
   const tessel::ConstRef<IControlPointValueNormalizer> a2 = GetIndexDisplayNormalizer("A");
   const tessel::ConstRef<IControlPointValueNormalizer> b  = GetIndexDisplayNormalizer("B");
   ASSERT_TRUE(a1.GetObjectPointer() != nullptr);
   EXPECT_EQ(a1.GetObjectPointer(), a2.GetObjectPointer());
   EXPECT_NE(a1.GetObjectPointer(), b.GetObjectPointer());
   EXPECT_EQ(Show(*b.GetObjectPointer(), I32(0)), "B1");

   const tessel::ConstRef<IControlPointValueNormalizer> plain = GetIndexDisplayNormalizer(nullptr);
   ASSERT_TRUE(plain.GetObjectPointer() != nullptr);
   EXPECT_EQ(plain.GetObjectPointer(), GetIndexDisplayNormalizer(nullptr).GetObjectPointer());
   EXPECT_FALSE(plain.IsCounting());
   EXPECT_EQ(Show(*plain.GetObjectPointer(), I32(0)), "1");
   EXPECT_EQ(plain.GetObjectPointer()->GetValueCategory(), -1);
}

TEST(IndexDisplayNormalizer, ArchiveRebuildsIdentically)
{
   IndexDisplayNormalizer withPrefix("A");
   withPrefix.SetValueCategory(25);
   IndexDisplayNormalizer restored;
   ExpectArchiveRebuildsIdentically(withPrefix, restored);
   EXPECT_EQ(restored.GetPrefix(), "A");

   // An empty prefix writes no field, and restoring it clears a prefix held before.
   tessel::Message archive;
   ASSERT_TRUE(IndexDisplayNormalizer().SaveToArchive(archive).IsOK());
   EXPECT_FALSE((archive.GetNumValuesInName("id_pf") > 0));
   ASSERT_TRUE(restored.SetFromArchive(archive).IsOK());
   EXPECT_EQ(restored.GetPrefix(), "");
   EXPECT_EQ(restored.GetValueCategory(), -1);

   tessel::Message other(NORMALIZER_TYPE_EQ_TYPE_DISPLAY);
   EXPECT_TRUE(withPrefix.SetFromArchive(other).IsError());
   EXPECT_EQ(withPrefix.GetPrefix(), "A");
}

TEST(IndexDisplayNormalizer, CloneCopiesPrefixAndCategory)
{
   IndexDisplayNormalizer n("B");
   n.SetValueCategory(4);
   std::unique_ptr<IControlPointValueNormalizer> copy(n.Clone());
   ASSERT_TRUE(copy != nullptr);
   EXPECT_EQ(copy->GetValueCategory(), 4);
   EXPECT_EQ(Show(*copy, I32(1)), "B2");
   EXPECT_EQ(copy->CalculateChecksum(), (uint32) NORMALIZER_TYPE_INDEX_DISPLAY + 4);
}

// ---- EQ type

TEST(EQTypeDisplayNormalizer, ShowsCodesByNameInFourLengths)
{
   struct Case {int32 code; const char * names[NUM_EQ_TYPE_VERBOSITIES];};
   const Case cases[] = {
      {0,  {"BNDPAS", "OldBnd", "OldBandPass", "Old Band Pass"}},
      {5,  {"CONSKT", "Const",  "ConstSkirt",  "Constant Skirt"}},
      {7,  {"NOTCH",  "Notch",  "Notch",       "Notch"}},
      {8,  {"PARAMT", "Paramt", "Parametric",  "Parametric"}},
      {11, {"1LOPSS", "1stLow", "1stLowPass",  "1st Order Low Pass"}},
      {13, {"UNKNWN", "Unknwn", "Unknown",     "Unknown EQ Type"}},
   };
   for (int32 verbosity = 0; verbosity < NUM_EQ_TYPE_VERBOSITIES; verbosity++)
   {
      const EQTypeDisplayNormalizer n(verbosity);
      for (const Case & c : cases) EXPECT_EQ(Show(n, I32(c.code)), c.names[verbosity]) << c.code << " at " << verbosity;
      for (const ControlPointValue & bad : {I32(14), I32(-1), I32(INT_MAX), F(8.0f), ControlPointValue()})
      {
         EXPECT_EQ(n.NormalizeValue(bad, DISPLAY).GetValueType(), VALUE_TYPE_UNSET);
      }
   }

   // A verbosity outside 0..3 can only come from an archive; it names nothing.
   EXPECT_EQ(EQTypeDisplayNormalizer(4).NormalizeValue(I32(8), DISPLAY).GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_EQ(EQTypeDisplayNormalizer(-1).NormalizeValue(I32(8), DISPLAY).GetValueType(), VALUE_TYPE_UNSET);
}

TEST(EQTypeDisplayNormalizer, MatchesTypedAbbreviations)
{
   const EQTypeDisplayNormalizer n(1);
   struct Case {const char * text; int32 expected;};
   const Case cases[] = {
      {"l", 3}, {"p", 8}, {"no", 7}, {"Old", 0}, {"oldhi", 2}, {"  notch  ", 7}, {"HISH", 10}, {"1st", 11},
      {"", UNSET}, {"   ", UNSET},
      // No band type has that name: an unset value, not a code a caller could store.
      {"x", UNSET}, {"Notches", UNSET},
   };
   for (const Case & c : cases) EXPECT_EQ(ParsedInt32(n, c.text), c.expected) << "'" << c.text << "'";
}

TEST(EQTypeDisplayNormalizer, TypedTextLongerThanEveryNameMatchesNothing)
{
   for (int32 verbosity = 0; verbosity < NUM_EQ_TYPE_VERBOSITIES; verbosity++)
   {
      const EQTypeDisplayNormalizer n(verbosity);
      EXPECT_EQ(ParsedInt32(n, "param"), 8) << verbosity;
      EXPECT_EQ(ParsedInt32(n, "parametric"), (verbosity >= 2) ? 8 : UNSET) << verbosity;
   }
}

TEST(EQTypeDisplayNormalizer, EveryNameParsesBackToItsCode)
{
   for (int32 verbosity = 0; verbosity < NUM_EQ_TYPE_VERBOSITIES; verbosity++)
   {
      const EQTypeDisplayNormalizer n(verbosity);
      for (int32 code = 0; code < NUM_EQ_TYPES; code++) EXPECT_EQ(ParsedInt32(n, Show(n, I32(code)).c_str()), code) << code << " at " << verbosity;
   }
}

TEST(EQTypeDisplayNormalizer, PresetsFillUpToTheMaximumInMenuOrder)
{
   const EQTypeDisplayNormalizer n(2);
   struct Case {uint32 maxCount; uint32 alreadyHeld; std::vector<int32> appended;};
   const Case cases[] = {
      {3,  0, {8, 9, 10}},
      {20, 0, {8, 9, 10, 7, 3, 4, 6}},
      {7,  0, {8, 9, 10, 7, 3, 4, 6}},
      {0,  0, {}},
      {3,  2, {8}},     // the queue's own items count towards the maximum
      {3,  5, {}},
   };
   for (const Case & c : cases)
   {
      tessel::Queue<ControlPointValue> values;
      for (uint32 i = 0; i < c.alreadyHeld; i++) ASSERT_TRUE(values.AddTail(S("held")) != nullptr);
      ASSERT_TRUE(n.EnumeratePossibleValues(c.maxCount, values).IsOK());
      ASSERT_EQ(values.GetNumItems(), c.alreadyHeld + c.appended.size()) << c.maxCount;
      for (size_t i = 0; i < c.appended.size(); i++) EXPECT_EQ(values[c.alreadyHeld + (uint32) i], I32(c.appended[i]));
   }
}

TEST(EQTypeDisplayNormalizer, GetterClampsTheVerbosity)
{
   struct Case {unsigned int verbosity; int32 expected;};
   const Case cases[] = {{0, 0}, {1, 1}, {3, 3}, {7, 3}, {0xFFFFFFFFu, 0}, {0x80000000u, 0}};
   for (const Case & c : cases)
   {
      const tessel::ConstRef<IControlPointValueNormalizer> ref = GetEQTypeDisplayNormalizer(c.verbosity);
      ASSERT_TRUE(ref.GetObjectPointer() != nullptr);
      EXPECT_EQ(static_cast<const EQTypeDisplayNormalizer *>(ref.GetObjectPointer())->GetVerbosity(), c.expected) << c.verbosity;
      EXPECT_EQ(ref.GetObjectPointer(), GetEQTypeDisplayNormalizer(c.expected).GetObjectPointer());
      EXPECT_EQ(ref.GetObjectPointer()->GetValueCategory(), -1);
   }
}

TEST(EQTypeDisplayNormalizer, ArchiveRebuildsIdentically)
{
   for (int32 verbosity : {0, 1, 3})
   {
      EQTypeDisplayNormalizer n(verbosity);
      n.SetValueCategory(34);
      EQTypeDisplayNormalizer restored(2);
      ExpectArchiveRebuildsIdentically(n, restored);
      EXPECT_EQ(restored.GetVerbosity(), verbosity);
      EXPECT_EQ(n.CalculateChecksum(), (uint32) NORMALIZER_TYPE_EQ_TYPE_DISPLAY + 34 + (uint32) verbosity);

      tessel::Message archive;
      ASSERT_TRUE(n.SaveToArchive(archive).IsOK());
      EXPECT_EQ((archive.GetNumValuesInName("eqt_v") > 0), verbosity != 0);
   }

   std::unique_ptr<IControlPointValueNormalizer> copy(EQTypeDisplayNormalizer(3).Clone());
   ASSERT_TRUE(copy != nullptr);
   EXPECT_EQ(Show(*copy, I32(12)), "1st Order High Pass");
}

// ---- Channel position

static int32 Position(uint32 frame, uint32 slot, uint32 channel) {return (int32) ((frame << 16) | (slot << 8) | channel);}

TEST(ChannelPositionNormalizer, LabelsPositionsInFourStyles)
{
   struct Case {int32 position; const char * labels[4];};
   const Case cases[] = {
      {Position(2, 5, 7),    {"3/2/8",  "?/3/2/8",  "Frame 3, Slot 2, Chan 8 (?)",  "Frame 3, Slot 2, Chan 8\n?"}},
      {Position(40, 0, 0),   {"PL/1/1", "?/PL/1/1", "Plugins, Slot 1, Chan 1 (?)",  "Plugins, Slot 1, Chan 1\n?"}},
      {Position(0, 3, 0),    {"1/D/1",  "?/1/D/1",  "Frame 1, Slot D, Chan 1 (?)",  "Frame 1, Slot D, Chan 1\n?"}},
      {Position(0, 4, 0),    {"1/1/1",  "?/1/1/1",  "Frame 1, Slot 1, Chan 1 (?)",  "Frame 1, Slot 1, Chan 1\n?"}},
      {Position(0, 0, 63),   {"1/A/64", "?/1/A/64", "Frame 1, Slot A, Chan 64 (?)", "Frame 1, Slot A, Chan 64\n?"}},
      {Position(31, 1, 0),   {"32/B/1", "?/32/B/1", "Frame 32, Slot B, Chan 1 (?)", "Frame 32, Slot B, Chan 1\n?"}},
      {Position(32, 255, 255), {"PL/256/256", "?/PL/256/256", "Plugins, Slot 256, Chan 256 (?)", "Plugins, Slot 256, Chan 256\n?"}},
      {-1,                   {"PL/256/256", "?/PL/256/256", "Plugins, Slot 256, Chan 256 (?)", "Plugins, Slot 256, Chan 256\n?"}},  // the top byte is ignored
   };
   for (int32 style = 0; style < 4; style++)
   {
      const ChannelPositionNormalizer n(style);
      for (const Case & c : cases) EXPECT_EQ(Show(n, I32(c.position)), c.labels[style]) << c.position << " style " << style;
      EXPECT_EQ(n.NormalizeValue(F(1.0f), DISPLAY).GetValueType(), VALUE_TYPE_UNSET);
      EXPECT_EQ(Parse(n, "3/2/8").GetValueType(), VALUE_TYPE_UNSET);
   }
}

TEST(ChannelPositionNormalizer, RestoredStylesOutsideTheFourUseTheSlashPattern)
{
   tessel::Message archive(NORMALIZER_TYPE_CHANNEL_POSITION);
   ASSERT_TRUE(archive.AddInt32("cpn_f", 7).IsOK());
   ChannelPositionNormalizer n;
   ASSERT_TRUE(n.SetFromArchive(archive).IsOK());
   EXPECT_EQ(Show(n, I32(Position(2, 5, 7))), "?/Frame 3/2/8");
   EXPECT_EQ(Show(ChannelPositionNormalizer(-1), I32(Position(2, 5, 7))), "?/3/2/8");
}

TEST(ChannelPositionNormalizer, GetterHandsOutFourSharedInstances)
{
   for (unsigned int style = 0; style < 4; style++)
   {
      const tessel::ConstRef<IControlPointValueNormalizer> ref = GetChannelPositionNormalizer(style);
      ASSERT_TRUE(ref.GetObjectPointer() != nullptr);
      EXPECT_EQ(ref.GetObjectPointer(), GetChannelPositionNormalizer(style).GetObjectPointer());
      EXPECT_EQ(static_cast<const ChannelPositionNormalizer *>(ref.GetObjectPointer())->GetStyle(), (int32) style);
      EXPECT_FALSE(ref.IsCounting());
   }
   EXPECT_EQ(GetChannelPositionNormalizer(9).GetObjectPointer(), GetChannelPositionNormalizer(3).GetObjectPointer());
}

TEST(ChannelPositionNormalizer, ArchiveRebuildsIdentically)
{
   for (int32 style : {0, 2, 3})
   {
      const ChannelPositionNormalizer n(style);
      ChannelPositionNormalizer restored(1);
      ExpectArchiveRebuildsIdentically(n, restored);
      EXPECT_EQ(restored.GetStyle(), style);
      EXPECT_EQ(n.CalculateChecksum(), (uint32) NORMALIZER_TYPE_CHANNEL_POSITION - 1 + (uint32) style);
   }
   std::unique_ptr<IControlPointValueNormalizer> copy(ChannelPositionNormalizer(2).Clone());
   ASSERT_TRUE(copy != nullptr);
   EXPECT_EQ(Show(*copy, I32(Position(40, 0, 0))), "Plugins, Slot 1, Chan 1 (?)");
}
