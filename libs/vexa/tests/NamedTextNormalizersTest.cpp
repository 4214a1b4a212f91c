#include <gtest/gtest.h>

#include <vector>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"
#include "vexa/norm/NamedTextNormalizers.h"
#include "vexa/norm/VexaValueParseNormalizers.h"
#include "vexa/util/TimeCode.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

namespace {

struct TextCase {ControlPointValue raw; ControlPointValue expected;};
struct ParseCase {const char * typed; ControlPointValue expected;};

void CheckText(const IControlPointValueNormalizer & n, std::initializer_list<TextCase> cases)
{
   for (const TextCase & c : cases) EXPECT_VALUE_EQ(n.NormalizeValue(c.raw, 0), c.expected) << c.raw.ToString().Cstr();
}

void CheckParse(const IControlPointValueNormalizer & n, std::initializer_list<ParseCase> cases)
{
   for (const ParseCase & c : cases) EXPECT_VALUE_EQ(n.DenormalizeValue(S(c.typed), 0), c.expected) << "'" << c.typed << "'";
}

ControlPointValue U(uint32 argb) {return I(static_cast<int32>(argb));}

std::vector<ControlPointValue> Enumerate(const IControlPointValueNormalizer & n, uint32 maxCount)
{
   Queue<ControlPointValue> q;
   EXPECT_TRUE(n.EnumeratePossibleValues(maxCount, q).IsOK());
   std::vector<ControlPointValue> ret;
   for (uint32 i = 0; i < q.GetNumItems(); i++) ret.push_back(q[i]);
   return ret;
}

std::vector<ControlPointValue> Int32s(std::initializer_list<int32> list)
{
   std::vector<ControlPointValue> ret;
   for (int32 i : list) ret.push_back(I(i));
   return ret;
}

// Installs the vocabulary's translator as the default one for a test, as the
// programs do at start-up, and puts the previous one back afterwards.
class NamedTextNormalizersWithVocabularyTest : public testing::Test
{
protected:
   void SetUp() override
   {
      _previous = ControlPointAddress::_defaultTranslator;
      ControlPointAddress::_defaultTranslator = &_translator;
   }
   void TearDown() override {ControlPointAddress::_defaultTranslator = _previous;}

   String Word(int16 token) const
   {
      String w;
      EXPECT_TRUE(_translator.ConvertTokenToString(token, w).IsOK());
      return w;
   }

   KalvexAddressProtocolTranslator _translator;
   const IAddressProtocolTranslator * _previous = nullptr;
};

} // namespace

TEST(NamedTextNormalizersTest, ColoursByNameShadeOrNumbers)
{
   CheckParse(RGBStringNormalizer(), {
      {"red", U(0xFFFF0000)}, {" RED ", U(0xFFFF0000)}, {"Red", U(0xFFFF0000)}, {"very dark gray", U(0xFF434343)}, {"none", U(0)},
      {"light red", U(0x00FF4040)}, {"very dark blue", U(0x002A2AAA)}, {"dark white", U(0x00BFBFBF)},
      {"Very Light Gray", U(0x00F5F5F9)}, {"light   green", U(0x0040FF40)},
      {"255, 128, 0", U(0xFFFF8000)}, {"rgb 300,1,2", U(0xFF2C0102)}, {"12", U(0xFF0C0000)}, {"0 0 0", U(0xFF000000)},
      // Neither a colour's name nor numbers: refused, not taken as black.
      {"purple", Unset()}, {"", Unset()}, {"light purple", Unset()}, {"1,x,3", Unset()},
   });
}

TEST(NamedTextNormalizersTest, ColoursShowTheirNameOrTheirChannels)
{
   const RGBStringNormalizer n;
   CheckText(n, {{U(0xFFFF0000), S("Red")}, {U(0x00FF0000), S("255,0,0")}, {U(0), S("None")}, {U(0x12345678), S("52,86,120")}, {F(1.0f), Unset()}});

   // Every offered colour reads back from its own text.
   for (const ControlPointValue & c : Enumerate(n, 100)) EXPECT_VALUE_EQ(n.DenormalizeValue(n.NormalizeValue(c, 0), 0), c);
   EXPECT_EQ(Enumerate(n, 100).size(), 15u);
   EXPECT_EQ(Enumerate(n, 3), (std::vector<ControlPointValue>{U(0), U(0xFFC0C0C0), U(0xFFFFFFFF)}));
   EXPECT_EQ(Enumerate(n, 0), (std::vector<ControlPointValue>{U(0)}));  // the count is checked after each append
}

TEST(NamedTextNormalizersTest, TimeCodeHints)
{
   const TimeCodeHintStringNormalizer n;
   CheckParse(n, {{"29.97 drop", I(0x0101)}, {"30 NDF", I(0x0202)}, {"30", I(0x0002)}, {"drop", I(0x0100)}, {"25", I(0)}, {"", I(0)}});
   CheckText(n, {{I(0x0202), S("30 non-drop")}, {I(2), S("30 ")}, {I(0x0101), S("29.97 drop")}, {I(0), S("")}, {F(2.0f), Unset()}});
   for (int32 hint : {0x0101, 0x0102, 0x0201, 0x0202}) EXPECT_VALUE_EQ(n.DenormalizeValue(n.NormalizeValue(I(hint), 0), 0), I(hint));
}

TEST(NamedTextNormalizersTest, SerialSettingsComeOutCanonical)
{
   const SerialSettingsStringNormalizer n;
   CheckParse(n, {
      {"9600 7e2 s", S("9600,7E2,S")}, {"40000", S("38400,8N1,H")}, {"48000", S("38400,8N1,H")}, {"115200,8X1,N", S("115200,8N1,N")},
      {"300", S("1200,8N1,H")}, {"999999", S("230400,8N1,H")}, {"9600,,n", S("9600,8N1,N")}, {"9600 8", S("9600,8N1,H")},
      {"19200 7O0", S("19200,7O1,H")}, {"38400, 8N1, Hardware", S("38400,8N1,H")}, {"", S("")},
      {"fast", Unset()},  // no baud rate
   });
   CheckText(n, {{S("38400,8N1,H"), S("38400, 8N1, Hardware")}, {S("9600,7E2,S"), S("9600, 7E2, Software")}, {S("1200,8N1,N"), S("1200, 8N1, None")}, {S(""), S("")}});
}

// Measuring the distance from a typed baud rate far below zero to each
// standard rate overflowed a 64-bit subtraction; such a rate is simply
// nearest the lowest one.
TEST(NamedTextNormalizersTest, HugeNegativeBaudRatesGiveTheLowestRate)
{
   CheckParse(SerialSettingsStringNormalizer(), {
      {"-9223372036854775808", S("1200,8N1,H")}, {"-99999999999999999999 7e2 s", S("1200,7E2,S")}, {"-5", S("1200,8N1,H")},
   });
}

TEST(NamedTextNormalizersTest, FailoverTaperAndChannelTestSettings)
{
   const LattixFailoverSettingsStringNormalizer failover;
   CheckParse(failover, {{"port 2", I(2)}, {"Port 1 Network Only", I(1)}, {"Enable Lattix Failover", I(3)}, {"off", I(3)}, {"Error", I(0)}, {"x", Unset()}});
   CheckText(failover, {{I(7), S("Enable Lattix Failover")}, {I(0), S("Error")}, {I(2), S("Port 2 Network Only")}, {F(1.0f), Unset()}});
   EXPECT_EQ(Enumerate(failover, 1), Int32s({1, 2, 3}));

   const TaperTypeStringNormalizer taper;
   CheckParse(taper, {{"alternate", I(1)}, {"DEFAULT", I(0)}, {"linear", Unset()}});
   CheckText(taper, {{I(5), S("???")}, {I(0), S("Default")}, {I(1), S("Alternate")}, {S("1"), Unset()}});
   EXPECT_EQ(Enumerate(taper, 0), Int32s({0, 1}));

   const ChannelTestAudioTypeStringNormalizer audio;
   CheckParse(audio, {{"Voice+Pink", I(1)}, {"voice noise", I(1)}, {"Log Sweep", I(3)}, {"pulse", I(4)}, {"Voice", I(0)}, {"Pink Noise", I(2)}, {"1/8", I(2)}, {"silence", Unset()}});
   CheckText(audio, {{I(3), S("Log Sweep")}, {I(5), S("???")}, {I(-1), S("???")}});
   EXPECT_EQ(Enumerate(audio, 100), Int32s({0, 1, 2, 3, 4}));
   EXPECT_EQ(Enumerate(audio, 2), Int32s({0, 1}));

   const ChannelTestStatusStringNormalizer status;
   CheckParse(status, {{"STOP", I(0)}, {"paused", I(1)}, {"Play", I(2)}, {"start", I(2)}, {"loop", I(3)}, {"halt", Unset()}, {"", Unset()}});
   CheckText(status, {{I(2), S("Start")}, {I(4), S("???")}});
   EXPECT_EQ(Enumerate(status, 100), Int32s({0, 1, 2, 3}));

   // Every shown name reads back as its value.
   for (const IControlPointValueNormalizer * n : std::initializer_list<const IControlPointValueNormalizer *>{&failover, &taper, &audio, &status})
   {
      for (const ControlPointValue & v : Enumerate(*n, 100)) EXPECT_VALUE_EQ(n->DenormalizeValue(n->NormalizeValue(v, 0), 0), v);
   }
}

TEST_F(NamedTextNormalizersWithVocabularyTest, ChannelTestCategoryNamesTheChannelKind)
{
   const ChannelTestCategoryStringNormalizer n;
   CheckText(n, {{I(CPT_VGROUP), S("None")}, {I(0), S("None")}, {I(CPT_INPUT), S(Word(CPT_INPUT).Cstr())}, {F(1.0f), Unset()}});
   CheckParse(n, {{"VGroup", I(0)}, {"input", I(CPT_INPUT)}, {" OUTPUT ", I(CPT_OUTPUT)}, {"None", I(0)}, {"", Unset()}, {"%%", Unset()}});
   EXPECT_EQ(Enumerate(n, 1), Int32s({CPT_AUX, CPT_BUS, CPT_INPUT, CPT_OUTPUT}));
   for (const ControlPointValue & v : Enumerate(n, 100)) EXPECT_VALUE_EQ(n.DenormalizeValue(n.NormalizeValue(v, 0), 0), v);
}

TEST_F(NamedTextNormalizersWithVocabularyTest, CategoryTokensShowAsTheirWords)
{
   const CategoryControlPointValueNormalizer n;
   CheckText(n, {{I(CPT_LEVEL), S(Word(CPT_LEVEL).Cstr())}, {I(0), Unset()}, {I(5), Unset()}});
   CheckParse(n, {{Word(CPT_LEVEL).Cstr(), I(CPT_LEVEL)}, {"nonsense", Unset()}, {"", Unset()}});
   EXPECT_VALUE_EQ(n.DenormalizeValue(n.NormalizeValue(I(CPT_MUTE), 0), 0), I(CPT_MUTE));
}

TEST(NamedTextNormalizersTest, IndexSequencesComeOutCanonical)
{
   const IndexSequenceStringNormalizer n;
   CheckParse(n, {{"1, 2, 3, 4, 7", S("1-4,7")}, {"8-5", S("8-5")}, {"[1:4 7]", S("1-4,7")}, {"", S("")}, {"abc", Unset()}, {"1,two", Unset()}});
   CheckText(n, {{S("3 4 5"), S("3-5")}, {I(3), Unset()}});
}

TEST(NamedTextNormalizersTest, AddressInfoRecordsShowTheirLine)
{
   const AddressInfoStringNormalizer n;
   const ControlPointAddressInfo record;
   MessageRef archive = GetMessageFromPool();
   ASSERT_TRUE(archive.GetObjectPointer() != nullptr);
   ASSERT_TRUE(record.SaveToArchive(*archive).IsOK());
   ControlPointValue v;
   v.SetValueMessage(archive);
   ControlPointAddressInfo restored;
   ASSERT_TRUE(restored.SetFromArchive(*archive).IsOK());
   EXPECT_VALUE_EQ(n.NormalizeValue(v, 0), S(restored.ToString().Cstr()));
   EXPECT_VALUE_EQ(n.NormalizeValue(I(1), 0), Unset());

   // The record has no text form to read: typed text gives nothing.
   EXPECT_VALUE_EQ(n.DenormalizeValue(n.NormalizeValue(v, 0), 0), Unset());
}

TEST(NamedTextNormalizersTest, RoomAcousticsConfigurationsCompleteATypedPrefix)
{
   const AurexInputConfigNormalizer earlyReflections(false), reverb(true);
   CheckParse(earlyReflections, {
      {"inputs 1-16", I(4)}, {"inputs 1-8", I(2)}, {"inputs 1-8 (er delays 1-16)", I(6)}, {"INPUTS I", I(7)},
      {"channel 1", Unset()}, {"", Unset()}, {"inputs 1-16 (zoned 8/8) and more", Unset()},
   });
   CheckParse(reverb, {{"inputs 1-8", Unset()}, {"inputs 1-16", I(4)}, {"Inputs 1-16 (zoned 4", I(13)}});
   CheckText(earlyReflections, {{I(8), S("Channel 1")}, {I(13), S("Inputs 1-16 (zoned 4/4/4/4)")}, {I(14), S("???")}, {I(-1), S("???")}, {F(0.0f), Unset()}});

   EXPECT_EQ(Enumerate(earlyReflections, 100), Int32s({2, 4, 5, 6, 12, 13, 7}));
   EXPECT_EQ(Enumerate(reverb, 100), Int32s({4, 5, 12, 13, 7}));
   EXPECT_EQ(Enumerate(reverb, 2), Int32s({4, 5}));

   Queue<ControlPointValue> prefilled;
   (void) prefilled.AddTail(I(99));
   ASSERT_TRUE(earlyReflections.EnumeratePossibleValues(3, prefilled).IsOK());
   ASSERT_EQ(prefilled.GetNumItems(), 3u);  // the whole queue is cut to the count
   EXPECT_VALUE_EQ(prefilled[0], I(99));

   const AurexOutputConfigNormalizer outputs;
   CheckParse(outputs, {{"outputs 1", I(0)}, {"outputs 8", I(2)}, {"OUTPUTS I", I(3)}, {"outputs 1-", I(4)}, {"inputs", Unset()}});
   CheckText(outputs, {{I(1), S("Outputs 12/4")}, {I(5), S("???")}});
   EXPECT_EQ(Enumerate(outputs, 100), Int32s({0, 1, 2, 3, 4}));

   // Every offered configuration reads back from its full name.
   for (const IControlPointValueNormalizer * n : std::initializer_list<const IControlPointValueNormalizer *>{&earlyReflections, &reverb, &outputs})
   {
      for (const ControlPointValue & v : Enumerate(*n, 100)) EXPECT_VALUE_EQ(n->DenormalizeValue(n->NormalizeValue(v, 0), 0), v);
   }
}

TEST(NamedTextNormalizersTest, ReverbFormTravelsInTheArchive)
{
   AurexInputConfigNormalizer reverb(true);
   Message archive;
   ASSERT_TRUE(reverb.SaveToArchive(archive).IsOK());
   bool rvb = false;
   EXPECT_TRUE(archive.FindBool("rvb", 0, rvb).IsOK());
   EXPECT_TRUE(rvb);
   EXPECT_EQ(reverb.CalculateChecksum(), NORMALIZER_TYPE_AUREX_INPUT_CONFIG - 1 + 1);

   const AurexInputConfigNormalizer earlyReflections(false);
   Message erArchive;
   ASSERT_TRUE(earlyReflections.SaveToArchive(erArchive).IsOK());
   EXPECT_TRUE(erArchive.FindBool("rvb", 0, rvb).IsError());

   // The factory makes the early-reflection form; the archive turns it into the reverb form.
   const ConstControlPointValueNormalizerRef copy = RebuildThroughFactory(reverb);
   ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
   EXPECT_TRUE(static_cast<const AurexInputConfigNormalizer *>(copy.GetObjectPointer())->IsReverbForm());

   AurexInputConfigNormalizer restored(true);
   Message falseFlag(NORMALIZER_TYPE_AUREX_INPUT_CONFIG);
   ASSERT_TRUE(falseFlag.AddBool("rvb", false).IsOK());
   ASSERT_TRUE(restored.SetFromArchive(falseFlag).IsOK());
   EXPECT_FALSE(restored.IsReverbForm());
}

TEST(NamedTextNormalizersTest, ArchivesRebuildIdentically)
{
   // The factory's hook for these classes lives with the value-parse table.
   ASSERT_TRUE(GetValueParseNormalizer(VALUE_CATEGORY_COLOR, SMPTE_FORMAT_30FPS).GetObjectPointer() != nullptr);

   RGBStringNormalizer rgb;
   rgb.SetValueCategory(VALUE_CATEGORY_COLOR);
   SerialSettingsStringNormalizer serial;
   LattixFailoverSettingsStringNormalizer failover;
   failover.SetValueCategory(VALUE_CATEGORY_LATTIX_FAILOVER_SETTINGS);
   TaperTypeStringNormalizer taper;
   ChannelTestCategoryStringNormalizer testCategory;
   IndexSequenceStringNormalizer sequence;
   ChannelTestAudioTypeStringNormalizer audio;
   ChannelTestStatusStringNormalizer status;
   CategoryControlPointValueNormalizer token;
   AddressInfoStringNormalizer info;
   AurexInputConfigNormalizer inputs(false);
   AurexOutputConfigNormalizer outputs;

   const IControlPointValueNormalizer * all[] = {&rgb, &serial, &failover, &taper, &testCategory, &sequence, &audio, &status, &token, &info, &inputs, &outputs};
   for (const IControlPointValueNormalizer * n : all)
   {
      SCOPED_TRACE(n->GetTypeCode());
      const ConstControlPointValueNormalizerRef copy = RebuildThroughFactory(*n);
      ASSERT_TRUE(copy.GetObjectPointer() != nullptr);

      const ConstControlPointValueNormalizerRef clone(n->Clone());
      ASSERT_TRUE(clone.GetObjectPointer() != nullptr);
      EXPECT_EQ(DynamicTypeOf(*clone.GetObjectPointer()), typeid(*n));
      EXPECT_EQ(clone->GetValueCategory(), n->GetValueCategory());
   }

   // The time-code hint is shown and typed, but never re-created from an archive.
   Message hint;
   ASSERT_TRUE(TimeCodeHintStringNormalizer().SaveToArchive(hint).IsOK());
   EXPECT_EQ(hint.what, static_cast<uint32>(NORMALIZER_TYPE_TIMECODE_HINT_STRING));
   EXPECT_FALSE(GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(hint).GetObjectPointer() != nullptr);
}
