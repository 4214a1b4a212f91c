#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/kalvex/AddressInfoTable.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"
#include "vexa/kalvex/KalvexUtilityFunctions.h"
#include "vexa/norm/IControlPointValueNormalizer.h"
#include "vexa/norm/VexaNormalizers.h"

using namespace tessel;
using namespace vexa;

namespace {

typedef ControlPointAddress CPA;

ControlPointValue FloatValue(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}
ControlPointValue Int32Value(int32 i) {ControlPointValue v; v.SetValueInt32(i); return v;}

// The values stored under "i_vals" of an archived record.
std::vector<ControlPointValue> ArchivedValues(const Message & msg)
{
   std::vector<ControlPointValue> ret;
   const void * data = nullptr;
   uint32 numBytes = 0;
   EXPECT_TRUE(msg.FindData("i_vals", B_RAW_TYPE, 0, &data, &numBytes).IsOK());
   ListValueSet list;
   EXPECT_TRUE(list.Unflatten((const uint8 *) data, numBytes).IsOK());
   for (uint32 i=0; i<list.GetValues().GetNumItems(); i++) ret.push_back(list.GetValues()[i]);
   return ret;
}

ControlPointValue Denormalized(ValueCategory category, float which)
{
   const ConstRef<IControlPointValueNormalizer> n = GetNormalizerForValueCategory(category);
   EXPECT_TRUE((bool) n);
   return n ? n->DenormalizeValue(FloatValue(which), 0) : ControlPointValue();
}

// ---- First use from several threads (kept first in this file, so that it
// runs before any other test has built the table)

TEST(GetAddressInfo, ConcurrentFirstLookupsShareOneTable)
{
   const uint32 numThreads = 8;
   std::vector<const ControlPointAddressInfo *> seen(numThreads, nullptr);
   std::vector<std::thread> threads;
   for (uint32 t=0; t<numThreads; t++) threads.emplace_back([&seen, t] {seen[t] = &GetAddressInfo(CPA(CPT_INPUT, CPT_LEVEL, (int16) t));});
   for (std::thread & th : threads) th.join();
   for (uint32 t=0; t<numThreads; t++)
   {
      ASSERT_NE(seen[t], nullptr);
      EXPECT_EQ(seen[t], seen[0]);
   }
   EXPECT_EQ(seen[0]->GetNumTokens(), 3);
}

// ---- The record

TEST(ControlPointAddressInfo, DefaultRecordArchivesTheNoParameterState)
{
   const ControlPointAddressInfo info;
   Message msg;
   ASSERT_TRUE(info.SaveToArchive(msg).IsOK());

   int32 i32 = -1;
   EXPECT_TRUE(msg.FindInt32("i_win", 0, i32).IsOK());  EXPECT_EQ(i32, 0);
   EXPECT_TRUE(msg.FindInt32("i_setp", 0, i32).IsOK()); EXPECT_EQ(i32, 3);
   EXPECT_TRUE(msg.FindInt32("i_synp", 0, i32).IsOK()); EXPECT_EQ(i32, 23);
   EXPECT_TRUE(msg.FindInt32("i_vc", 0, i32).IsOK());   EXPECT_EQ(i32, 0);
   EXPECT_TRUE(msg.FindInt32("i_flag", 0, i32).IsOK()); EXPECT_EQ(i32, 0);
   int16 i16 = 0;
   EXPECT_TRUE(msg.FindInt16("i_icat", 0, i16).IsOK()); EXPECT_EQ(i16, -32765);
   EXPECT_TRUE(msg.FindInt16("i_icat", 1, i16).IsOK()); EXPECT_EQ(i16, -32765);
   int8 i8 = -1;
   EXPECT_TRUE(msg.FindInt8("i_iidx", 0, i8).IsOK()); EXPECT_EQ(i8, 0);
   EXPECT_TRUE(msg.FindInt8("i_nt", 0, i8).IsOK());   EXPECT_EQ(i8, 0);

   const std::vector<ControlPointValue> vals = ArchivedValues(msg);
   ASSERT_EQ(vals.size(), 1u);
   EXPECT_EQ(vals[0].GetValueType(), VALUE_TYPE_UNSET);
}

TEST(ControlPointAddressInfo, DecibelsRecordArchivesDefaultMinimumAndMaximumAndReadsBackOnlyTheDefault)
{
   const ControlPointValue def = FloatValue(-12.5f);
   const ControlPointAddressInfo info(VexaWindowTypeCode('@'), CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_FADING_DECIBEL_VALUE, 0x8018,
                                      CPT_INPUT, CPT_UNKNOWN, 2, VALUE_CATEGORY_DECIBELS, 3, &def);
   Message msg;
   ASSERT_TRUE(info.SaveToArchive(msg).IsOK());
   const std::vector<ControlPointValue> vals = ArchivedValues(msg);
   ASSERT_EQ(vals.size(), 3u);
   EXPECT_TRUE(vals[0].IsDeeplyEqualTo(def));
   EXPECT_TRUE(vals[1].IsDeeplyEqualTo(Denormalized(VALUE_CATEGORY_DECIBELS, 0.0f)));
   EXPECT_TRUE(vals[2].IsDeeplyEqualTo(Denormalized(VALUE_CATEGORY_DECIBELS, 1.0f)));

   ControlPointAddressInfo back;
   EXPECT_TRUE(back.SetFromArchive(msg).IsOK());
   EXPECT_TRUE(back.OwnsDefaultValue());
   EXPECT_TRUE(back.GetDefaultValue().IsDeeplyEqualTo(def));
   EXPECT_NE(&back.GetDefaultValue(), &def);
   EXPECT_EQ(back.GetWindowType(), info.GetWindowType());
   EXPECT_EQ(back.GetSetPolicy(), info.GetSetPolicy());
   EXPECT_EQ(back.GetSynthesisPolicy(), info.GetSynthesisPolicy());
   EXPECT_EQ(back.GetFlags(), info.GetFlags());
   EXPECT_EQ(back.GetIsolateCategory(0), CPT_INPUT);
   EXPECT_EQ(back.GetIsolateCategory(1), CPT_UNKNOWN);
   EXPECT_EQ(back.GetIsolateIndex(), 2);
   EXPECT_EQ(back.GetNumTokens(), 3);
   EXPECT_EQ(back.GetValueCategory(), VALUE_CATEGORY_DECIBELS);
   EXPECT_EQ(back.CalculateChecksum(), info.CalculateChecksum());
}

TEST(ControlPointAddressInfo, BooleanRecordArchivesTheBooleanNormalizerExtremes)
{
   const ControlPointAddressInfo info(VexaWindowTypeCode('0'), CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_NONE, 0x20,
                                      CPT_UNKNOWN, CPT_UNKNOWN, 2, VALUE_CATEGORY_BOOLEAN, 3, nullptr);
   Message msg;
   ASSERT_TRUE(info.SaveToArchive(msg).IsOK());
   const std::vector<ControlPointValue> vals = ArchivedValues(msg);
   ASSERT_EQ(vals.size(), 3u);
   EXPECT_EQ(vals[0].GetValueType(), VALUE_TYPE_UNSET);
   EXPECT_TRUE(vals[1].IsDeeplyEqualTo(Denormalized(VALUE_CATEGORY_BOOLEAN, 0.0f)));
   EXPECT_TRUE(vals[2].IsDeeplyEqualTo(Denormalized(VALUE_CATEGORY_BOOLEAN, 1.0f)));
}

TEST(ControlPointAddressInfo, ReadingAnEmptyMessageGivesZerosAndNoDefault)
{
   const ControlPointValue def = Int32Value(5);
   ControlPointAddressInfo info(VexaWindowTypeCode('3'), CP_SET_POLICY_READ_ONLY, CP_SYNTH_POLICY_POLLING, 0x8000,
                                CPT_OUTPUT, CPT_AUX, 4, VALUE_CATEGORY_INTEGER, 5, &def);
   EXPECT_TRUE(info.SetFromArchive(Message()).IsOK());
   EXPECT_EQ(info.GetWindowType(), 0u);
   EXPECT_EQ(info.GetSetPolicy(), 0);
   EXPECT_EQ(info.GetSynthesisPolicy(), 0);
   EXPECT_EQ(info.GetFlags(), 0u);
   EXPECT_EQ(info.GetIsolateCategory(0), 0);
   EXPECT_EQ(info.GetIsolateCategory(1), 0);
   EXPECT_EQ(info.GetIsolateIndex(), 0);
   EXPECT_EQ(info.GetNumTokens(), 0);
   EXPECT_EQ(info.GetValueCategory(), VALUE_CATEGORY_UNSPECIFIED);
   EXPECT_FALSE(info.HasDefaultValue());
   EXPECT_FALSE(info.OwnsDefaultValue());
   EXPECT_EQ(&info.GetDefaultValue(), &ControlPointValue::_defaultControlPointValue);
}

TEST(ControlPointAddressInfo, MistypedFieldsReadAsZeroAndGarbledValuesGiveNoDefault)
{
   Message msg;
   ASSERT_TRUE(msg.AddInt16("i_win", 7).IsOK());     // wrong type
   ASSERT_TRUE(msg.AddInt32("i_nt", 3).IsOK());      // wrong type
   const uint8 garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
   ASSERT_TRUE(msg.AddFlat("i_vals", GetByteBufferFromPool(sizeof(garbage), garbage)).IsOK());

   ControlPointAddressInfo info;
   ControlPointValue * owned = new ControlPointValue(Int32Value(1));
   info.SetDefaultValue(owned, true);
   EXPECT_TRUE(info.SetFromArchive(msg).IsOK());
   EXPECT_EQ(info.GetWindowType(), 0u);
   EXPECT_EQ(info.GetNumTokens(), 0);
   EXPECT_FALSE(info.HasDefaultValue());
   EXPECT_FALSE(info.OwnsDefaultValue());
}

TEST(ControlPointAddressInfo, SecondIsolateCategoryIsNotPartOfTheChecksum)
{
   const ControlPointAddressInfo a(VexaWindowTypeCode('<'), CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_MATRIX_LEVEL, 0x4418, CPT_BUS, CPT_AUX,    3, VALUE_CATEGORY_DECIBELS, 5, nullptr);
   const ControlPointAddressInfo b(VexaWindowTypeCode('<'), CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_MATRIX_LEVEL, 0x4418, CPT_BUS, CPT_OUTPUT, 3, VALUE_CATEGORY_DECIBELS, 5, nullptr);
   const ControlPointAddressInfo c(VexaWindowTypeCode('<'), CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_MATRIX_LEVEL, 0x4418, CPT_AUX, CPT_OUTPUT, 3, VALUE_CATEGORY_DECIBELS, 5, nullptr);
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());
   EXPECT_NE(a.CalculateChecksum(), c.CalculateChecksum());

   const uint32 expected = VexaWindowTypeCode('<') + 0 + 3 + 0x4418 + 12 + (uint32)(int32) CPT_BUS + 3 + 5;
   EXPECT_EQ(a.CalculateChecksum(), expected);

   const ControlPointValue def = Int32Value(9);
   const ControlPointAddressInfo d(VexaWindowTypeCode('<'), CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_MATRIX_LEVEL, 0x4418, CPT_BUS, CPT_AUX, 3, VALUE_CATEGORY_DECIBELS, 5, &def);
   EXPECT_EQ(d.CalculateChecksum(), expected + def.CalculateChecksum());
}

TEST(ControlPointAddressInfo, TextShowsNoneAndLeavesOutLimitsWithoutNormalizer)
{
   const ControlPointAddressInfo info(VexaWindowTypeCode('0'), CP_SET_POLICY_READ_ONLY, CP_SYNTH_POLICY_ADDRESS_INFO, 0x8000,
                                      CPT_UNKNOWN, CPT_UNKNOWN, 0, VALUE_CATEGORY_UNSPECIFIED, 4, nullptr);
   const String text = info.ToString();
   EXPECT_NE(text.IndexOf("DefaultVal=[None] "), -1) << text.Cstr();
   EXPECT_EQ(text.IndexOf("MinVal="), -1) << text.Cstr();
   EXPECT_TRUE(text.StartsWith(String("(WinType=%1 ValueCat=0 NumTokens=4 Flags=8000 IsolateCat=").Arg(VexaWindowTypeCode('0')))) << text.Cstr();
   EXPECT_TRUE(text.EndsWith("setP=1 synP=10)")) << text.Cstr();
}

TEST(ControlPointAddressInfo, TextShowsTheNormalizerLimits)
{
   const ControlPointValue def = FloatValue(0.0f);
   const ControlPointAddressInfo info(VexaWindowTypeCode('@'), CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_NONE, 0,
                                      CPT_INPUT, CPT_UNKNOWN, 2, VALUE_CATEGORY_DECIBELS, 3, &def);
   const String expectedLimits = String("] MinVal=[") + Denormalized(VALUE_CATEGORY_DECIBELS, 0.0f).ToString()
                               + "] MaxVal=[" + Denormalized(VALUE_CATEGORY_DECIBELS, 1.0f).ToString() + "] setP=0 synP=0)";
   const String text = info.ToString();
   EXPECT_TRUE(text.EndsWith(expectedLimits)) << text.Cstr();
   EXPECT_NE(text.IndexOf(String("DefaultVal=[") + def.ToString() + "]"), -1) << text.Cstr();
}

TEST(ControlPointAddressInfo, TextNamesTheIsolateWordThroughTheDefaultTranslator)
{
   const KalvexAddressProtocolTranslator translator;
   const IAddressProtocolTranslator * saved = ControlPointAddress::_defaultTranslator;
   ControlPointAddress::_defaultTranslator = &translator;
   const ControlPointAddressInfo info(VexaWindowTypeCode('@'), CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_NONE, 0,
                                      CPT_INPUT, CPT_UNKNOWN, 2, VALUE_CATEGORY_TEXT, 3, nullptr);
   const String text = info.ToString();
   ControlPointAddress::_defaultTranslator = saved;
   EXPECT_NE(text.IndexOf(" IsolateCat=Input IsolateIdx=2 "), -1) << text.Cstr();
}

TEST(ControlPointAddressInfo, SetFromStringFailsAndChangesNothing)
{
   const ControlPointValue def = Int32Value(3);
   ControlPointAddressInfo info(VexaWindowTypeCode('3'), CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_NONE, 0x20, CPT_OUTPUT, CPT_UNKNOWN, 2, VALUE_CATEGORY_INTEGER, 3, &def);
   const uint32 before = info.CalculateChecksum();
   EXPECT_TRUE(info.SetFromString("(WinType=0 ValueCat=3)").IsError());
   EXPECT_EQ(info.CalculateChecksum(), before);
   EXPECT_EQ(&info.GetDefaultValue(), &def);
}

TEST(ControlPointAddressInfo, TokenCountKeepsOnlyItsLowEightBits)
{
   const ControlPointAddressInfo info(0, CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_NONE, 0, CPT_UNKNOWN, CPT_UNKNOWN, 0, VALUE_CATEGORY_BOOLEAN, 0x103, nullptr);
   EXPECT_EQ(info.GetNumTokens(), 3);
}

TEST(ControlPointAddressInfo, ReplacingAnOwnedDefaultFreesIt)
{
   ControlPointAddressInfo info;
   info.SetDefaultValue(new ControlPointValue(Int32Value(1)), true);
   info.SetDefaultValue(new ControlPointValue(Int32Value(2)), true);   // the first is freed (the leak checker watches)
   EXPECT_EQ(info.GetDefaultValue().GetValueInt32(0), 2);
   const ControlPointValue shared = Int32Value(3);
   info.SetDefaultValue(&shared, false);
   EXPECT_FALSE(info.OwnsDefaultValue());
   EXPECT_EQ(&info.GetDefaultValue(), &shared);
}

// ---- The lookup procedure

struct LookupCase
{
   const char * _what;
   CPA _address;
   int _numTokens;
   ValueCategory _category;
   uint32 _window;
   uint32 _flags;
};

const uint32 W0 = VexaWindowTypeCode('0');

TEST(GetAddressInfo, FollowsTheLookupProcedure)
{
   const LookupCase cases[] = {
      {"empty address",                CPA(),                                                               0, VALUE_CATEGORY_UNSPECIFIED,  0, 0},
      {"leading index",                CPA(3, CPT_LEVEL),                                                   0, VALUE_CATEGORY_UNSPECIFIED,  0, 0},
      {"Input Level without index",    CPA(CPT_INPUT, CPT_LEVEL),                                           3, VALUE_CATEGORY_DECIBELS,     VexaWindowTypeCode('@'), 0x8018},
      {"Input Level 5 9",              CPA(CPT_INPUT, CPT_LEVEL, 5, 9),                                     3, VALUE_CATEGORY_DECIBELS,     VexaWindowTypeCode('@'), 0x8018},
      {"Select A",                     CPA(CPT_INPUT, CPT_SELECT, 4),                                       3, VALUE_CATEGORY_BOOLEAN,      W0, 0x20},
      {"Select B",                     CPA(CPT_INPUT, CPT_AUX, CPT_SELECT, 4),                              4, VALUE_CATEGORY_BOOLEAN,      W0, 0x20},
      {"Select before Info",           CPA(CPT_INFO, CPT_INPUT, CPT_SELECT, 3),                             4, VALUE_CATEGORY_BOOLEAN,      W0, 0x20},
      {"Select after unknown word",    CPA(CPT_PROCESSOR, CPT_SELECT),                                      3, VALUE_CATEGORY_BOOLEAN,      W0, 0x20},
      {"Select after out-of-range",    CPA(-100, 4, CPT_SELECT),                                            4, VALUE_CATEGORY_BOOLEAN,      W0, 0x20},
      {"Master Input Mute 4",          CPA(CPT_MASTER, CPT_INPUT, CPT_MUTE, 4),                             3, VALUE_CATEGORY_BOOLEAN,      W0, 0},
      {"Master Listen Input Left Enable 2 3", CPA(CPT_MASTER, CPT_LISTEN, CPT_INPUT, CPT_LEFT, CPT_ENABLE, 2, 3), 6, VALUE_CATEGORY_BOOLEAN, W0, 0},
      {"Master Listen Input Left 2 3", CPA(CPT_MASTER, CPT_LISTEN, CPT_INPUT, CPT_LEFT, 2, 3),             0, VALUE_CATEGORY_UNSPECIFIED,  0, 0},
      {"Master Input Level 2",         CPA(CPT_MASTER, CPT_INPUT, CPT_LEVEL, 2),                            0, VALUE_CATEGORY_UNSPECIFIED,  0, 0},
      {"Master of nothing",            CPA(CPT_MASTER),                                                     0, VALUE_CATEGORY_UNSPECIFIED,  0, 0},
      {"Master Input Select 4",        CPA(CPT_MASTER, CPT_INPUT, CPT_SELECT, 4),                           3, VALUE_CATEGORY_BOOLEAN,      W0, 0},
      {"Info Input Level 2",           CPA(CPT_INFO, CPT_INPUT, CPT_LEVEL, 2),                              4, VALUE_CATEGORY_ADDRESS_INFO, W0, 0x8000},
      {"Info System Level",            CPA(CPT_INFO, CPT_SYSTEM, CPT_LEVEL),                                3, VALUE_CATEGORY_ADDRESS_INFO, W0, 0x8000},
      {"Info of unknown",              CPA(CPT_INFO, CPT_PROCESSOR, CPT_LEVEL),                             0, VALUE_CATEGORY_UNSPECIFIED,  0, 0},
      {"Info Info Input Level",        CPA(CPT_INFO, CPT_INFO, CPT_INPUT, CPT_LEVEL, 1),                    5, VALUE_CATEGORY_ADDRESS_INFO, W0, 0x8000},
      {"Processor",                    CPA(CPT_PROCESSOR, CPT_LEVEL, 1),                                    0, VALUE_CATEGORY_UNSPECIFIED,  0, 0},
      {"Minimum",                      CPA(CPT_MINIMUM, CPT_INPUT, CPT_LEVEL, 1),                           0, VALUE_CATEGORY_UNSPECIFIED,  0, 0},
      {"Config",                       CPA(CPT_CONFIG, CPT_INPUT),                                          0, VALUE_CATEGORY_UNSPECIFIED,  0, 0},
      {"word beyond the vocabulary",   CPA(-100, CPT_LEVEL),                                                0, VALUE_CATEGORY_UNSPECIFIED,  0, 0},
   };
   for (const LookupCase & c : cases)
   {
      const ControlPointAddressInfo & info = GetAddressInfo(c._address);
      EXPECT_EQ(info.GetNumTokens(), c._numTokens) << c._what;
      EXPECT_EQ(info.GetValueCategory(), c._category) << c._what;
      EXPECT_EQ(info.GetWindowType(), c._window) << c._what;
      EXPECT_EQ(info.GetFlags(), c._flags) << c._what;
   }
}

TEST(GetAddressInfo, EmptyRecordIsTheDefaultConstructedState)
{
   const ControlPointAddressInfo & e = GetAddressInfo(CPA());
   const ControlPointAddressInfo d;
   EXPECT_EQ(e.CalculateChecksum(), d.CalculateChecksum());
   EXPECT_EQ(e.GetSetPolicy(), CP_SET_POLICY_NONE);
   EXPECT_EQ(e.GetSynthesisPolicy(), CP_SYNTH_POLICY_NONE_DEFAULT);
   EXPECT_EQ(e.GetIsolateCategory(0), CPA_UNKNOWN_TOKEN);
   EXPECT_FALSE(e.HasDefaultValue());
   EXPECT_EQ(&e, &GetAddressInfo(CPA(CPT_PROCESSOR)));
}

TEST(GetAddressInfo, ProcedureRecordsHaveTheirFixedColumns)
{
   const ControlPointAddressInfo & selA = GetAddressInfo(CPA(CPT_OUTPUT, CPT_SELECT, 1));
   EXPECT_EQ(selA.GetIsolateIndex(), 2);
   EXPECT_EQ(selA.GetSetPolicy(), 0);
   EXPECT_EQ(selA.GetSynthesisPolicy(), 0);
   EXPECT_TRUE(selA.GetDefaultValue().IsDeeplyEqualTo(GetDefaultValueForCategory(VALUE_CATEGORY_BOOLEAN)));
   EXPECT_EQ(GetAddressInfo(CPA(CPT_OUTPUT, CPT_AUX, CPT_SELECT, 1)).GetIsolateIndex(), 3);

   // Master records k = 1..8 are distinct; the same k always gives the same object.
   const ControlPointAddressInfo & m3 = GetAddressInfo(CPA(CPT_MASTER, CPT_INPUT, CPT_MUTE, 4));
   EXPECT_EQ(&m3, &GetAddressInfo(CPA(CPT_MASTER, CPT_OUTPUT, CPT_MUTE, 1)));
   EXPECT_EQ(m3.GetSynthesisPolicy(), 7);
   EXPECT_EQ(m3.GetIsolateCategory(0), CPA_UNKNOWN_TOKEN);
   EXPECT_EQ(m3.GetIsolateIndex(), 0);
   const ControlPointAddressInfo & m2 = GetAddressInfo(CPA(CPT_MASTER, CPT_SYSTEM, CPT_MUTE));   // System Mute has no Master form
   EXPECT_EQ(m2.GetNumTokens(), 0);

   const ControlPointAddressInfo & i4 = GetAddressInfo(CPA(CPT_INFO, CPT_INPUT, CPT_SOLO, CPT_SAFE, 2));
   EXPECT_EQ(i4.GetNumTokens(), 5);
   EXPECT_EQ(i4.GetSetPolicy(), 1);
   EXPECT_EQ(i4.GetSynthesisPolicy(), 10);
   EXPECT_NE(&i4, &GetAddressInfo(CPA(CPT_INFO, CPT_INPUT, CPT_LEVEL, 2)));
}

// ---- Channel strips

struct StripCase
{
   const char * _what;
   CPA _address;
   int _numTokens;
   ValueCategory _category;
   ControlPointValue _default;   // unset: the category default
};

TEST(GetAddressInfo, ChannelStripEdgeCases)
{
   const ControlPointValue cat;
   const StripCase cases[] = {
      {"Input Solo Safe 3",             CPA(CPT_INPUT, CPT_SOLO, CPT_SAFE, 3),                   4, VALUE_CATEGORY_BOOLEAN,        cat},
      {"Input Solo 3",                  CPA(CPT_INPUT, CPT_SOLO, 3),                             3, VALUE_CATEGORY_BOOLEAN,        cat},
      {"Input Solo",                    CPA(CPT_INPUT, CPT_SOLO),                                3, VALUE_CATEGORY_BOOLEAN,        cat},
      {"Input Delay 3",                 CPA(CPT_INPUT, CPT_DELAY, 3),                            3, VALUE_CATEGORY_DELAY,          cat},
      {"Input Delay",                   CPA(CPT_INPUT, CPT_DELAY),                               3, VALUE_CATEGORY_DELAY,          cat},
      {"Input Delay Trim 3",            CPA(CPT_INPUT, CPT_DELAY, CPT_TRIM, 3),                  4, VALUE_CATEGORY_DELAY_TRIM,     cat},
      {"Input Delay Trim Bypass 3",     CPA(CPT_INPUT, CPT_DELAY, CPT_TRIM, CPT_BYPASS, 3),      5, VALUE_CATEGORY_BOOLEAN,        cat},
      {"Output EQ Frequency 2 0",       CPA(CPT_OUTPUT, CPT_EQ, CPT_FREQUENCY, 2, 0),            5, VALUE_CATEGORY_EQ_FREQUENCY,   FloatValue(62.0f)},
      {"Output EQ Frequency 2 10",      CPA(CPT_OUTPUT, CPT_EQ, CPT_FREQUENCY, 2, 10),           5, VALUE_CATEGORY_EQ_FREQUENCY,   FloatValue(20.0f)},
      {"Output EQ Frequency 2",         CPA(CPT_OUTPUT, CPT_EQ, CPT_FREQUENCY, 2),               5, VALUE_CATEGORY_EQ_FREQUENCY,   FloatValue(62.0f)},
      {"Output EQ Frequency 2 9",       CPA(CPT_OUTPUT, CPT_EQ, CPT_FREQUENCY, 2, 9),            5, VALUE_CATEGORY_EQ_FREQUENCY,   FloatValue(16000.0f)},
      {"Input Assign Index 1 15",       CPA(CPT_INPUT, CPT_ASSIGN, CPT_INDEX, 1, 15),            5, VALUE_CATEGORY_ROUTING_INDEX,  Int32Value(15)},
      {"Input Assign Index 1 16",       CPA(CPT_INPUT, CPT_ASSIGN, CPT_INDEX, 1, 16),            5, VALUE_CATEGORY_ROUTING_INDEX,  Int32Value(0)},
      {"Input Assign Index 1 200",      CPA(CPT_INPUT, CPT_ASSIGN, CPT_INDEX, 1, 200),           5, VALUE_CATEGORY_ROUTING_INDEX,  Int32Value(0)},
      {"VGroup Meter 1",                CPA(CPT_VGROUP, CPT_METER, 1),                           0, VALUE_CATEGORY_UNSPECIFIED,    cat},
      {"VGroup Patch 1",                CPA(CPT_VGROUP, CPT_PATCH, 1),                           0, VALUE_CATEGORY_UNSPECIFIED,    cat},
      {"Listen Channel Test Type",      CPA(CPT_LISTEN, CPT_CHANNEL, CPT_TEST, CPT_TYPE),        0, VALUE_CATEGORY_UNSPECIFIED,    cat},
      {"Bus Level 4",                   CPA(CPT_BUS, CPT_LEVEL, 4),                              3, VALUE_CATEGORY_DECIBELS,       FloatValue(0.0f)},
      {"Input Level 4",                 CPA(CPT_INPUT, CPT_LEVEL, 4),                            3, VALUE_CATEGORY_DECIBELS,       cat},
      {"System Level",                  CPA(CPT_SYSTEM, CPT_LEVEL),                              2, VALUE_CATEGORY_DECIBELS,       cat},
      {"System Level 3",                CPA(CPT_SYSTEM, CPT_LEVEL, 3),                           2, VALUE_CATEGORY_DECIBELS,       cat},
      {"Listen VGroup 2",               CPA(CPT_LISTEN, CPT_VGROUP, 2),                          4, VALUE_CATEGORY_ROUTING_INDEX,  cat},
      {"Output System Enable 1",        CPA(CPT_OUTPUT, CPT_SYSTEM, CPT_ENABLE, 1),              4, VALUE_CATEGORY_BOOLEAN,        [] {ControlPointValue v; v.SetValueBool(true); return v;}()},
      {"Input Dynamics Limiter Hold 1", CPA(CPT_INPUT, CPT_DYNAMICS, CPT_LIMITER, CPT_HOLD, 1),  5, VALUE_CATEGORY_DYNAMICS_HOLD_TIME, [] {ControlPointValue v; v.SetValueInt64(0); return v;}()},
      {"Input Dynamics Limiter Range",  CPA(CPT_INPUT, CPT_DYNAMICS, CPT_LIMITER, CPT_RANGE, 1), 0, VALUE_CATEGORY_UNSPECIFIED,    cat},
      {"Input Dynamics Gate Ratio",     CPA(CPT_INPUT, CPT_DYNAMICS, CPT_NOISEGATE, CPT_RATIO, 1), 0, VALUE_CATEGORY_UNSPECIFIED,  cat},
      {"Aux Channel Test Level",        CPA(CPT_AUX, CPT_CHANNEL, CPT_TEST, CPT_LEVEL),          4, VALUE_CATEGORY_DECIBELS,       FloatValue(-30.0f)},
      {"Bus Channel Test Channel Set",  CPA(CPT_BUS, CPT_CHANNEL, CPT_TEST, CPT_CHANNEL, CPT_SET), 5, VALUE_CATEGORY_INDEX_SEQUENCE, cat},
      {"Input Channel Test",            CPA(CPT_INPUT, CPT_CHANNEL, CPT_TEST),                   0, VALUE_CATEGORY_UNSPECIFIED,    cat},
   };
   for (const StripCase & c : cases)
   {
      const ControlPointAddressInfo & info = GetAddressInfo(c._address);
      EXPECT_EQ(info.GetNumTokens(), c._numTokens) << c._what;
      EXPECT_EQ(info.GetValueCategory(), c._category) << c._what;
      const ControlPointValue & expected = (c._default.GetValueType() == VALUE_TYPE_UNSET) ? GetDefaultValueForCategory(c._category) : c._default;
      if (c._numTokens > 0) {EXPECT_TRUE(info.GetDefaultValue().IsDeeplyEqualTo(expected)) << c._what << ": " << info.ToString().Cstr();}
   }
}

TEST(GetAddressInfo, UnsetDefaultsReferToTheSharedUnsetValue)
{
   // A table row whose default is unset refers to the one shared unset value,
   // so its text and checksum carry that value rather than "no default".
   const ControlPointAddressInfo & info = GetAddressInfo(ControlPointAddress(CPT_SYSTEM, CPT_TIMECODE, CPT_COUNT));
   ASSERT_EQ(info.GetNumTokens(), 4u);
   EXPECT_TRUE(info.HasDefaultValue());
   EXPECT_EQ(&info.GetDefaultValue(), &ControlPointValue::_defaultControlPointValue);
   EXPECT_EQ(info.ToString().IndexOf("DefaultVal=[None]"), -1) << info.ToString().Cstr();
}

TEST(GetAddressInfo, AssignIndexBandsHaveSeventeenDistinctRecords)
{
   std::map<const ControlPointAddressInfo *, int> seen;
   for (int16 band=0; band<20; band++) seen[&GetAddressInfo(CPA(CPT_INPUT, CPT_ASSIGN, CPT_INDEX, 2, band))]++;
   EXPECT_EQ(seen.size(), 17u);
   EXPECT_EQ(&GetAddressInfo(CPA(CPT_INPUT, CPT_ASSIGN, CPT_INDEX, 2, 16)), &GetAddressInfo(CPA(CPT_INPUT, CPT_ASSIGN, CPT_INDEX, 2, CPT_LEVEL)));
}

TEST(GetAddressInfo, EachStripKindHasItsOwnRecords)
{
   const int16 kinds[] = {CPT_INPUT, CPT_OUTPUT, CPT_AUX, CPT_BUS};
   std::map<const ControlPointAddressInfo *, int> testLevels, eqNames;
   for (int16 k : kinds)
   {
      testLevels[&GetAddressInfo(CPA(k, CPT_CHANNEL, CPT_TEST, CPT_LEVEL))]++;
      eqNames[&GetAddressInfo(CPA(k, CPT_EQ, CPT_NAME, 1, 2))]++;
   }
   EXPECT_EQ(testLevels.size(), 4u);
   EXPECT_EQ(eqNames.size(), 4u);

   // Input and Aux have equal columns for their active channel sets; they
   // once shared one record object.
   std::map<const ControlPointAddressInfo *, int> activeSets;
   for (int16 k : {CPT_INPUT, CPT_OUTPUT, CPT_AUX, CPT_BUS, CPT_LISTEN, CPT_VGROUP}) activeSets[&GetAddressInfo(CPA(k, CPT_ACTIVE, CPT_CHANNEL, CPT_SET, 1))]++;
   EXPECT_EQ(activeSets.size(), 6u);
}

// ---- Every row of every family

const int16 FAMILY_WORDS[] = {CPT_INPUT, CPT_OUTPUT, CPT_AUX, CPT_BUS, CPT_LISTEN, CPT_VGROUP, CPT_SYSTEM, CPT_ANALOG, CPT_WAITTIME,
                              CPT_FADETIME, CPT_TIMEBASE, CPT_AUTOMATION, CPT_GPIO, CPT_ASCII, CPT_OSC, CPT_SCRIPT, CPT_PAGEGROUP,
                              CPT_SCRATCH, CPT_ROW, CPT_CUE, CPT_CUELIST, CPT_SUBCUE, CPT_TRAJECTORY, CPT_VOXFIELD, CPT_SET, CPT_AUREX, CPT_TAPELOFT};

bool IsFamilyWord(int16 w)
{
   for (int16 f : FAMILY_WORDS) if (f == w) return true;
   return false;
}

// The value a row's default column stands for.
ControlPointValue ExpectedDefault(const AddressInfoEntry & e)
{
   ControlPointValue v;
   switch(e._default._kind)
   {
      case AddressInfoDefault::DEFAULT_CATEGORY: return GetDefaultValueForCategory(e._valueCategory);
      case AddressInfoDefault::DEFAULT_FLOAT:    v.SetValueFloat(e._default._float);          break;
      case AddressInfoDefault::DEFAULT_INT32:    v.SetValueInt32((int32) e._default._int);    break;
      case AddressInfoDefault::DEFAULT_INT64:    v.SetValueInt64(e._default._int);            break;
      case AddressInfoDefault::DEFAULT_BOOL:     v.SetValueBool(e._default._int != 0);        break;
      case AddressInfoDefault::DEFAULT_STRING:   v.SetValueString(e._default._string);        break;
      case AddressInfoDefault::DEFAULT_MESSAGE:  v.SetValueMessage(GetMessageFromPool((uint32) e._default._int)); break;
      default: break;
   }
   return v;
}

String Describe(const AddressInfoEntry & e)
{
   return String(e._family) + ": " + e._pattern.GetSampleAddress().ToString(false);
}

class AddressInfoTableWalk : public testing::Test
{
protected:
   AddressInfoTableWalk() : _entries(GetAddressInfoTableEntries()) {/* empty */}

   const std::vector<AddressInfoEntry> & _entries;
};

TEST_F(AddressInfoTableWalk, EveryFamilyContributesRows)
{
   std::map<std::string, int> perFamily;
   for (const AddressInfoEntry & e : _entries) perFamily[e._family]++;
   EXPECT_GT(perFamily["ChannelStrips"], 300);
   for (const char * f : {"SendsMatrixRouting", "SystemAutomation", "RoomAcoustics", "SpatialPlayback"}) EXPECT_GT(perFamily[f], 0) << f;
}

TEST_F(AddressInfoTableWalk, EveryRowHasPlausibleColumns)
{
   const ValueCategory unused[] = {VALUE_CATEGORY_MILLISECONDS, VALUE_CATEGORY_CATEGORY_TOKEN, VALUE_CATEGORY_TAPELOFT_TRACK,
                                   VALUE_CATEGORY_SIGNED_MILLISECONDS, VALUE_CATEGORY_RAW_INTEGER64, VALUE_CATEGORY_DECIMAL_MILLISECONDS,
                                   VALUE_CATEGORY_ADDRESS_VALUE};
   const ValueCategory severalDefaults[] = {VALUE_CATEGORY_EQ_FREQUENCY, VALUE_CATEGORY_AUREX_DELTA_MAX, VALUE_CATEGORY_AUREX_SHAPE_FACTOR,
                                            VALUE_CATEGORY_AUREX_EARLY_REFLECTION_DELAY, VALUE_CATEGORY_DYNAMICS_TIME};
   for (const AddressInfoEntry & e : _entries)
   {
      const String what = Describe(e);
      const AddressPattern & p = e._pattern;
      ASSERT_GE(p.GetLength(), 1u) << what.Cstr();

      // Position 0 is one family word; Info and Master are the procedure's own.
      const AddressPatternToken & first = p.GetToken(0);
      EXPECT_EQ(first.GetKind(), AddressPatternToken::PATTERN_TOKEN_WORDS) << what.Cstr();
      for (uint32 i=0; i<first.GetNumWords(); i++) EXPECT_TRUE(IsFamilyWord(first.GetWord(i))) << what.Cstr();

      // Select at position 1 or 2 is taken before any row, so a row naming it could never be reached.
      for (uint32 pos=1; pos<=2; pos++) EXPECT_FALSE((p.GetToken(pos).GetKind() == AddressPatternToken::PATTERN_TOKEN_WORDS)&&(p.GetToken(pos).Matches(CPT_SELECT))) << what.Cstr();

      // A complete address of the row's kind has its token count: cut there
      // (zero tokens after it), it still matches the row.
      EXPECT_GE(e._numTokens, 1) << what.Cstr();
      EXPECT_LE(e._numTokens, 8) << what.Cstr();
      ControlPointAddress cut = p.GetSampleAddress();
      for (uint32 i=e._numTokens; i<CPA_NUM_TOKENS; i++) cut.SetToken(i, 0);
      EXPECT_TRUE(p.Matches(cut)) << what.Cstr();

      EXPECT_EQ(e._windowType & 0xFFFFFF00, VexaWindowTypeCode('0') & 0xFFFFFF00) << what.Cstr();
      EXPECT_GE(e._windowType & 0xFF, (uint32)'0') << what.Cstr();
      EXPECT_LE(e._windowType & 0xFF, (uint32)'Z') << what.Cstr();
      EXPECT_GE(e._setPolicy, 0) << what.Cstr();
      EXPECT_LE(e._setPolicy, 2) << what.Cstr();
      EXPECT_GE(e._synthesisPolicy, 0) << what.Cstr();
      EXPECT_LE(e._synthesisPolicy, 22) << what.Cstr();

      // Isolate: a position of the address (0 or 2 to 6) and vocabulary words.
      EXPECT_TRUE((e._isolate._index == 0)||((e._isolate._index >= 2)&&(e._isolate._index <= 6))) << what.Cstr();
      if (e._isolate._category0 != CPA_UNKNOWN_TOKEN) {EXPECT_LE(e._isolate._index, e._numTokens) << what.Cstr();}
      EXPECT_TRUE(IsCategoryToken(e._isolate._category0)) << what.Cstr();
      EXPECT_TRUE(IsCategoryToken(e._isolate._category1)) << what.Cstr();
      if (e._isolate._category0 == CPA_UNKNOWN_TOKEN) {EXPECT_EQ(e._isolate._category1, CPA_UNKNOWN_TOKEN) << what.Cstr();}

      EXPECT_GE(e._valueCategory, 1) << what.Cstr();
      EXPECT_LT(e._valueCategory, NUM_VALUE_CATEGORIES) << what.Cstr();
      for (ValueCategory u : unused) EXPECT_NE(e._valueCategory, u) << what.Cstr();

      // The default fits the category: categories with several defaults need a
      // constant, and a constant has the kind of the category's own default
      // (hold times are Int64 nanoseconds although the category's kind differs).
      if (e._default._kind == AddressInfoDefault::DEFAULT_CATEGORY)
      {
         for (ValueCategory s : severalDefaults) EXPECT_NE(e._valueCategory, s) << what.Cstr();
      }
      else if ((e._default._kind != AddressInfoDefault::DEFAULT_UNSET)&&(std::find(std::begin(severalDefaults), std::end(severalDefaults), e._valueCategory) == std::end(severalDefaults)))
      {
         const ControlPointValue & catDefault = GetDefaultValueForCategory(e._valueCategory);
         if ((catDefault.GetValueType() != VALUE_TYPE_UNSET)&&(e._valueCategory != VALUE_CATEGORY_DYNAMICS_HOLD_TIME))
         {
            EXPECT_EQ(ExpectedDefault(e).GetValueType(), catDefault.GetValueType()) << what.Cstr();
         }
      }
   }
}

TEST_F(AddressInfoTableWalk, TheRecordsTogetherUseEveryPolicyAndCategoryOfTheTable)
{
   // Callers dispatch on these numbers; a family that lost its only row of a
   // synthesis policy or category would go unnoticed row by row.
   std::set<int> setPolicies, synthPolicies, categories;
   std::vector<const ControlPointAddressInfo *> records;
   for (const AddressInfoEntry & e : _entries) records.push_back(&GetAddressInfo(e._pattern.GetSampleAddress()));
   records.push_back(&GetAddressInfo(CPA(CPT_INPUT, CPT_SELECT, 1)));
   records.push_back(&GetAddressInfo(CPA(CPT_MASTER, CPT_INPUT, CPT_MUTE, 1)));
   records.push_back(&GetAddressInfo(CPA(CPT_INFO, CPT_INPUT, CPT_LEVEL, 1)));
   for (const ControlPointAddressInfo * r : records)
   {
      setPolicies.insert(r->GetSetPolicy());
      synthPolicies.insert(r->GetSynthesisPolicy());
      categories.insert(r->GetValueCategory());
   }
   EXPECT_EQ(setPolicies, (std::set<int>{0, 1, 2}));

   std::set<int> expectedSynth;
   for (int i=0; i<=22; i++) expectedSynth.insert(i);
   EXPECT_EQ(synthPolicies, expectedSynth);

   std::set<int> expectedCategories;
   for (int c=1; c<=73; c++) if ((c != 2)&&(c != 23)&&(c != 36)&&(c != 38)&&(c != 39)&&(c != 42)&&(c != 56)) expectedCategories.insert(c);
   EXPECT_EQ(categories, expectedCategories);
}

TEST_F(AddressInfoTableWalk, LookingUpEveryRowGivesThatRow)
{
   for (const AddressInfoEntry & e : _entries)
   {
      const String what = Describe(e);
      const ControlPointAddress sample = e._pattern.GetSampleAddress();
      ASSERT_TRUE(e._pattern.Matches(sample)) << what.Cstr();

      const ControlPointAddressInfo & info = GetAddressInfo(sample);
      EXPECT_EQ(info.GetWindowType(), e._windowType) << what.Cstr();
      EXPECT_EQ(info.GetSetPolicy(), e._setPolicy) << what.Cstr();
      EXPECT_EQ(info.GetSynthesisPolicy(), e._synthesisPolicy) << what.Cstr();
      EXPECT_EQ(info.GetFlags(), e._flags) << what.Cstr();
      EXPECT_EQ(info.GetIsolateCategory(0), e._isolate._category0) << what.Cstr();
      EXPECT_EQ(info.GetIsolateCategory(1), e._isolate._category1) << what.Cstr();
      EXPECT_EQ(info.GetIsolateIndex(), e._isolate._index) << what.Cstr();
      EXPECT_EQ(info.GetNumTokens(), e._numTokens) << what.Cstr();
      EXPECT_EQ(info.GetValueCategory(), e._valueCategory) << what.Cstr();
      EXPECT_FALSE(info.OwnsDefaultValue()) << what.Cstr();
      EXPECT_TRUE(info.GetDefaultValue().IsDeeplyEqualTo(ExpectedDefault(e))) << what.Cstr() << " " << info.ToString().Cstr();
      if (e._default._kind == AddressInfoDefault::DEFAULT_CATEGORY) {EXPECT_EQ(&info.GetDefaultValue(), &GetDefaultValueForCategory(e._valueCategory)) << what.Cstr();}
      if (e._default._kind == AddressInfoDefault::DEFAULT_UNSET) {EXPECT_EQ(&info.GetDefaultValue(), &ControlPointValue::_defaultControlPointValue) << what.Cstr();}

      // Positions the row does not examine, and tokens after the pattern, do not matter.
      ControlPointAddress other = sample;
      for (uint32 i=0; i<CPA_NUM_TOKENS; i++) if ((i >= e._pattern.GetLength())||(e._pattern.GetToken(i).GetKind() == AddressPatternToken::PATTERN_TOKEN_ANY)) other.SetToken(i, (int16)(7+i));
      EXPECT_EQ(&GetAddressInfo(other), &info) << what.Cstr();

      // Info in front gives the Info record of the row's token count (Select rows aside, which no row is).
      if (e._numTokens < 8)
      {
         const ControlPointAddressInfo & infoRecord = GetAddressInfo(sample.WithPrefix(CPT_INFO));
         if (sample.GetToken(1) != CPT_SELECT) {EXPECT_EQ(infoRecord.GetNumTokens(), e._numTokens + 1) << what.Cstr();}
      }
   }
}

TEST_F(AddressInfoTableWalk, NoTwoRowsMatchTheSameAddress)
{
   // Bucketed by the first word: rows of different first words cannot meet.
   std::map<int16, std::vector<size_t> > byFirstWord;
   for (size_t i=0; i<_entries.size(); i++)
   {
      const AddressPatternToken & first = _entries[i]._pattern.GetToken(0);
      for (uint32 w=0; w<first.GetNumWords(); w++) byFirstWord[first.GetWord(w)].push_back(i);
   }
   for (const auto & bucket : byFirstWord)
   {
      const std::vector<size_t> & rows = bucket.second;
      for (size_t a=0; a<rows.size(); a++)
         for (size_t b=a+1; b<rows.size(); b++)
         {
            const AddressInfoEntry & ea = _entries[rows[a]];
            const AddressInfoEntry & eb = _entries[rows[b]];
            EXPECT_FALSE(ea._pattern.Intersects(eb._pattern)) << Describe(ea).Cstr() << " / " << Describe(eb).Cstr();
         }
   }
}

TEST_F(AddressInfoTableWalk, RecordsAreSharedOnlyBetweenRowsOfEqualColumns)
{
   std::map<const ControlPointAddressInfo *, const AddressInfoEntry *> owner;
   for (const AddressInfoEntry & e : _entries)
   {
      const ControlPointAddressInfo * info = &GetAddressInfo(e._pattern.GetSampleAddress());
      const auto it = owner.find(info);
      if (it == owner.end()) {owner[info] = &e; continue;}
      const AddressInfoEntry & o = *it->second;
      EXPECT_FALSE(e._ownRecord) << Describe(e).Cstr();
      EXPECT_TRUE((o._windowType == e._windowType)&&(o._flags == e._flags)&&(o._numTokens == e._numTokens)&&(o._valueCategory == e._valueCategory)&&(o._default == e._default))
         << Describe(o).Cstr() << " / " << Describe(e).Cstr();
   }
}

// ---- Pattern tokens

TEST(AddressPatternToken, MatchesAsTheNotationSays)
{
   const AddressPatternToken atLeast10 = APAtLeast(10);
   EXPECT_FALSE(atLeast10.Matches(9));
   EXPECT_TRUE(atLeast10.Matches(10));
   EXPECT_TRUE(atLeast10.Matches(32767));
   EXPECT_TRUE(atLeast10.Matches(CPT_LEVEL));     // words compare as large unsigned values

   const AddressPatternToken index = APIndex();
   EXPECT_TRUE(index.Matches(0));
   EXPECT_TRUE(index.Matches(32767));
   EXPECT_FALSE(index.Matches(CPT_LEVEL));

   const AddressPatternToken notTrimBypass = APNot({CPT_TRIM, CPT_BYPASS});
   EXPECT_TRUE(notTrimBypass.Matches(0));
   EXPECT_TRUE(notTrimBypass.Matches(CPT_LEVEL));
   EXPECT_FALSE(notTrimBypass.Matches(CPT_TRIM));
   EXPECT_FALSE(notTrimBypass.Matches(CPT_BYPASS));

   EXPECT_TRUE(AddressPatternToken(3).Matches(3));
   EXPECT_FALSE(AddressPatternToken(3).Matches(4));
   EXPECT_TRUE(AddressPatternToken(CPT_INPUT).Matches(CPT_INPUT));
   EXPECT_FALSE(AddressPatternToken(CPT_INPUT).Matches(CPT_OUTPUT));

   EXPECT_TRUE(notTrimBypass.Intersects(APWords({CPT_TRIM, CPT_LEVEL})));
   EXPECT_FALSE(notTrimBypass.Intersects(APWords({CPT_TRIM, CPT_BYPASS})));
   EXPECT_FALSE(APRange(0, 9).Intersects(atLeast10));
   EXPECT_TRUE(APRange(0, 10).Intersects(atLeast10));
}

} // namespace
