#include <gtest/gtest.h>

#include "VocabularyTestTranslator.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"

#include "tessel/util/ByteBuffer.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/db/MixerParameterAddressesEntry.h"

using namespace tessel;
using namespace vexa;

namespace {

// Category words of the mixer's own vocabulary.
const KalvexAddressProtocolTranslator _words;
vexa_test::DefaultTranslatorGuard _translatorGuard(&_words);

MixerParameterAddressesEntry MakeEntry(const char * addresses, float value)
{
   MixerParameterAddressesEntry e;
   EXPECT_TRUE(e._addresses.FromString(addresses, true).IsOK()) << addresses;
   e._target._value.SetValueFloat(value);
   e._target._hasValue = true;
   return e;
}

TEST(MixerParameterValueTarget, ParsesTypedTimes)
{
   struct {const char * text; bool allowNegative; int32 expected;} cases[] = {
      {"2.5",   false, 2500},
      {"-2",    false, 0},
      {"-2",    true,  -2000},
      {"1000",  false, 999990},
      {"-1000", true,  -999990},
      {"abc",   false, 0},
      {" 0.001", false, 1},
      {"nan",   false, 0},
   };
   for (const auto & c : cases) EXPECT_EQ(MixerParameterValueTarget::ParseWaitFadeTimeFromString(c.text, c.allowNegative), c.expected) << c.text;
}

TEST(MixerParameterValueTarget, TextForms)
{
   MixerParameterValueTarget t;
   EXPECT_EQ(t.ToString(nullptr), " (wt=0.00s ft=0.00s)");

   // An address kind without time points shows no times at all.
   const ControlPointAddress unknown(12, 13);
   EXPECT_EQ(t.ToString(&unknown), "");

   t._waitTime = 1500;
   t._fadeTime = 2000;
   t._enabled = false;
   t._hasValue = true;
   t._mode = MIXER_TARGET_MODE_ADD;
   t._value.SetValueInt32(3);
   EXPECT_EQ(t.ToString(nullptr), t._value.ToString() + " (wt=1.50s ft=2.00s (DISABLED)) [ADD]");
}

TEST(MixerParameterAddressesEntry, ArchiveRoundTripKeepsModeAndClampsLongWaits)
{
   MixerParameterAddressesEntry e = MakeEntry("Input Level 1-8", -6.0f);
   e._target._mode = MIXER_TARGET_MODE_SUBTRACT;
   e._target._fadeTime = 1234;
   e._target._enabled = false;

   struct {uint32 wait; uint32 restored;} cases[] = {
      {999990, 999990},
      {0x00FFFFFF, 0x00FFFFFF},
      {16777217, 0x00FFFFFF},   // too long for 24 bits: the longest wait, not 1 ms
      {0xFFFFFFFF, 0x00FFFFFF},
   };
   for (const auto & c : cases)
   {
      e._target._waitTime = c.wait;
      Message msg;
      ASSERT_TRUE(e.SaveToArchive(msg).IsOK());
      EXPECT_EQ(msg.GetNumValuesInName(MIXER_ENTRY_KEY_ENABLED_TARGET), 0u);
      MixerParameterAddressesEntry back;
      ASSERT_TRUE(back.SetFromArchive(msg).IsOK());
      EXPECT_EQ(back._addresses, e._addresses);
      EXPECT_EQ(back._target._waitTime, c.restored);
      EXPECT_EQ(back._target._mode, MIXER_TARGET_MODE_SUBTRACT);
      EXPECT_EQ(back._target._fadeTime, 1234u);
      EXPECT_FALSE(back._target._enabled);
      EXPECT_TRUE(back._target._hasValue);
      EXPECT_EQ(back._target._value, e._target._value);
      EXPECT_EQ(back.CalculateChecksum() == e.CalculateChecksum(), c.wait == c.restored);
   }
}

TEST(MixerParameterAddressesEntry, RestoreFromDamagedOrForeignArchives)
{
   MixerParameterAddressesEntry source = MakeEntry("Input Level 3", 1.0f);
   Message good;
   ASSERT_TRUE(source.SaveToArchive(good).IsOK());

   // Neither target field: disabled, no value, default times.
   {
      Message m(good.what);
      MixerParameterAddressesEntry e;
      ASSERT_TRUE(e.SetFromArchive(m).IsOK());
      EXPECT_FALSE(e._target._enabled);
      EXPECT_FALSE(e._target._hasValue);
   }
   // A 7-byte enabled target: enabled, but nothing else read.
   {
      Message m;
      const uint8 bytes[7] = {1, 2, 3, 4, 5, 6, 7};
      ASSERT_TRUE(m.AddFlat(MIXER_ENTRY_KEY_ENABLED_TARGET, GetByteBufferFromPool(sizeof(bytes), bytes)).IsOK());
      MixerParameterAddressesEntry e;
      ASSERT_TRUE(e.SetFromArchive(m).IsOK());
      EXPECT_TRUE(e._target._enabled);
      EXPECT_FALSE(e._target._hasValue);
      EXPECT_EQ(e._target._waitTime, 0u);
      EXPECT_EQ(e._addresses.GetNumSlots(), 0u);
   }
   // Foreign what-code: the set stays empty, the target is still read.
   {
      Message m = good;
      m.what = 1234;
      MixerParameterAddressesEntry e;
      ASSERT_TRUE(e.SetFromArchive(m).IsOK());
      EXPECT_EQ(e._addresses.GetNumSlots(), 0u);
      EXPECT_TRUE(e._target._hasValue);
      EXPECT_TRUE(e._target._enabled);
      EXPECT_EQ(e._target._value, source._target._value);
   }
}

TEST(MixerParameterAddressesEntry, TextCommandsAndTitles)
{
   MixerParameterAddressesEntry e = MakeEntry("Input Level 1-4", 0.0f);
   EXPECT_STREQ(e.GetSuggestedTitle().Cstr(), "Input 1-4 Level");
   const String cmd = e.ToTextCommand(0);
   EXPECT_EQ(cmd.Substring(0, 20), "set Input 1-4 Level ");
   EXPECT_GE(cmd.IndexOf(" = "), 0);
   e._target._mode = MIXER_TARGET_MODE_ADD;
   EXPECT_EQ(e.ToTextCommand(0).Substring(0, 9), "increase ");
   EXPECT_GE(e.ToTextCommand(0).IndexOf(" by "), 0);
   e._target._mode = 9;
   EXPECT_EQ(e.ToTextCommand(0).Substring(0, 4), "??? ");

   // More positions than the kind has tokens: the title shows only the first ones.
   MixerParameterAddressesEntry longer = MakeEntry("Input Level 1-4", 0.0f);
   MixerParameterAddressesEntry padded = longer;
   IndexRangeSet extra;
   ASSERT_TRUE(extra.Merge(5).IsOK());
   ASSERT_TRUE(padded._addresses.GetSlots().AddTail(extra) != nullptr);
   EXPECT_EQ(padded.GetSuggestedTitle(), longer.GetSuggestedTitle());
}

TEST(MixerParameterAddressesEntry, RenumbersOneIndexType)
{
   MixerParameterAddressesEntry e = MakeEntry("Input Level 1-3", 0.0f);   // zero-based 0..2 inside
   const ControlPointAddress inputType = ControlPointAddress(e._addresses.GetFirstAddress().GetToken(0));

   Hashtable<int16, int16> none;
   ASSERT_TRUE(none.Put(40, 41).IsOK());
   const IndexedBlockAddressSet before = e._addresses;
   EXPECT_EQ(e.ChangeAddressIndicesOfType(inputType, none), B_ERROR);
   EXPECT_EQ(e._addresses, before);

   Hashtable<int16, int16> merge;
   ASSERT_TRUE(merge.Put(0, 4).IsOK());
   ASSERT_TRUE(merge.Put(1, 4).IsOK());
   ASSERT_TRUE(e.ChangeAddressIndicesOfType(inputType, merge).IsOK());
   const IndexRangeSet & slot = e._addresses.GetSlots()[2];
   ASSERT_EQ(slot.GetNumRanges(), 2u);
   EXPECT_EQ(slot.GetRangeAt(0).GetLow(), 2);
   EXPECT_EQ(slot.GetRangeAt(1).GetLow(), 4);
   EXPECT_EQ(slot.GetRangeAt(1).GetHigh(), 4);
}

} // end anonymous namespace
