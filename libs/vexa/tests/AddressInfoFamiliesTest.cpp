#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/kalvex/KalvexUtilityFunctions.h"

// The lookup rules of the sends, matrix, routing, analog, timing, system,
// automation, control I/O, room-acoustics, spatial and playback rows that a
// walk over the rows one by one does not show: which addresses share one
// record object, which tokens a row refuses, which token picks a default,
// and how the Master forms of these rows count their tokens.

using namespace tessel;
using namespace vexa;

namespace {

typedef ControlPointAddress CPA;

String Text(const CPA & a) {return a.ToString(false);}

bool IsEmptyRecord(const ControlPointAddressInfo & info)
{
   return (info.GetNumTokens() == 0)&&(info.GetWindowType() == 0)&&(info.GetSetPolicy() == CP_SET_POLICY_NONE)&&(info.GetValueCategory() == VALUE_CATEGORY_UNSPECIFIED);
}

struct AddressPair
{
   CPA _a;
   CPA _b;
};

TEST(AddressInfoFamilies, AddressesOfOneRecordGetTheSameObject)
{
   const AddressPair cases[] = {
      {CPA(CPT_WAITTIME, CPT_INPUT, CPT_LEVEL, 3),                  CPA(CPT_FADETIME, CPT_INPUT, CPT_PAN, 3)},
      {CPA(CPT_WAITTIME, CPT_INPUT, CPT_AUX, CPT_LEVEL, 1, 2),      CPA(CPT_FADETIME, CPT_INPUT, CPT_AUX, CPT_PAN, 1, 2)},
      {CPA(CPT_TIMEBASE, CPT_INPUT, CPT_LEVEL, 3),                  CPA(CPT_TIMEBASE, CPT_INPUT, CPT_PAN, 3)},
      {CPA(CPT_LISTEN, CPT_AUX, CPT_LEFT, CPT_ENABLE, 1, 2),        CPA(CPT_LISTEN, CPT_AUX, CPT_RIGHT, CPT_ENABLE, 1, 2)},
      {CPA(CPT_ANALOG, CPT_INPUT, CPT_PHANTOM, CPT_ENABLE, 4),      CPA(CPT_ANALOG, CPT_INPUT, CPT_PREAMP, CPT_ENABLE, 4)},
      {CPA(CPT_GPIO, CPT_MIDI, CPT_INPUT, CPT_ENABLE, 2),           CPA(CPT_GPIO, CPT_RS422, CPT_INPUT, CPT_ENABLE, 2)},
      {CPA(CPT_GPIO, CPT_MIDI, CPT_OUTPUT, CPT_ENABLE, 2),          CPA(CPT_GPIO, CPT_RS232, CPT_OUTPUT, CPT_ENABLE, 2)},
      {CPA(CPT_ASCII, CPT_COMMAND, CPT_LOG, CPT_FILTER),            CPA(CPT_OSC, CPT_REPLY, CPT_LOG, CPT_FILTER)},
      {CPA(CPT_CUE, CPT_COMMENT, 12),                               CPA(CPT_CUE, CPT_NAME, 12)},
      {CPA(CPT_VOXFIELD, CPT_NAME, 1),                              CPA(CPT_VOXFIELD, CPT_COMMENT, 1)},
      {CPA(CPT_BUS, CPT_TRAJECTORY, CPT_MAXIMUM, CPT_Y, 1),         CPA(CPT_BUS, CPT_TRAJECTORY, CPT_MAXIMUM, CPT_Z, 1)},
      {CPA(CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, CPT_NOISEGATE, CPT_ATTACK, 1, 2), CPA(CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, CPT_EXPANDER, CPT_ATTACK, 1, 2)},
   };
   for (const AddressPair & c : cases)
   {
      const ControlPointAddressInfo & a = GetAddressInfo(c._a);
      EXPECT_GT(a.GetNumTokens(), 0) << Text(c._a).Cstr();
      EXPECT_EQ(&a, &GetAddressInfo(c._b)) << Text(c._a).Cstr() << " / " << Text(c._b).Cstr();
   }
}

TEST(AddressInfoFamilies, RecordsOfTheirOwnStayApartDespiteEqualColumns)
{
   // The serial-port input enables, their output enables and the time-code
   // input's enable are three records with the same values.
   const ControlPointAddressInfo & portInput  = GetAddressInfo(CPA(CPT_GPIO, CPT_MIDI, CPT_INPUT, CPT_ENABLE, 2));
   const ControlPointAddressInfo & portOutput = GetAddressInfo(CPA(CPT_GPIO, CPT_MIDI, CPT_OUTPUT, CPT_ENABLE, 2));
   const ControlPointAddressInfo & tcInput    = GetAddressInfo(CPA(CPT_GPIO, CPT_TIMECODE, CPT_INPUT, CPT_ENABLE, 2));
   EXPECT_NE(&portInput, &portOutput);
   EXPECT_NE(&portInput, &tcInput);
   EXPECT_NE(&portOutput, &tcInput);
   EXPECT_EQ(tcInput.CalculateChecksum(), portInput.CalculateChecksum());

   // Each kind of library object has its own name record, also where two
   // kinds show in the same window.
   EXPECT_NE(&GetAddressInfo(CPA(CPT_TRAJECTORY, CPT_NAME, 1)), &GetAddressInfo(CPA(CPT_VOXFIELD, CPT_NAME, 1)));

   EXPECT_NE(&GetAddressInfo(CPA(CPT_WAITTIME, CPT_INPUT, CPT_LEVEL, 3)), &GetAddressInfo(CPA(CPT_TIMEBASE, CPT_INPUT, CPT_LEVEL, 3)));
}

TEST(AddressInfoFamilies, TokensThatNoRowListsGiveTheEmptyRecord)
{
   const CPA cases[] = {
      CPA(CPT_WAITTIME, CPT_INPUT, CPT_MUTE, 3),                         // Mute has no wait time
      CPA(CPT_TIMEBASE, CPT_OUTPUT, CPT_PAN, 3),                         // only Input has a timed pan
      CPA(CPT_FADETIME, CPT_SCRATCH, CPT_LEVEL, 1),
      CPA(CPT_ANALOG, CPT_INPUT, CPT_PHANTOM, CPT_GAIN, 4),
      CPA(CPT_ANALOG, CPT_VGROUP, CPT_SCALE, 1),
      CPA(CPT_LISTEN, CPT_INPUT, CPT_LEFT, 2, 3),                        // no Enable
      CPA(CPT_SYSTEM, CPT_TIMECODE, 1),
      CPA(CPT_SYSTEM, CPT_TIMECODE, CPT_LEVEL),
      CPA(CPT_AUTOMATION, CPT_ENABLE, CPT_LEVEL),
      CPA(CPT_AUTOMATION, CPT_ENABLE, CPT_SUBCUE, CPT_NAME),
      CPA(CPT_GPIO, CPT_MIDI, CPT_SETTINGS, 2),                          // MIDI has no settings text
      CPA(CPT_GPIO, CPT_RS232, CPT_SETTINGS, CPT_ENABLE),
      CPA(CPT_AUREX, CPT_EARLYREFLECTION, CPT_CHANNEL, CPT_DELAY, 1, 16),
      CPA(CPT_AUREX, CPT_REVERB, CPT_SHAPEFACTOR, 0, 2),
      CPA(CPT_AUREX, CPT_REVERB, CPT_DELTAMAX, 0, CPT_LEVEL),
      CPA(CPT_AUREX, CPT_REVERB, CPT_DAMPING, CPT_FREQUENCY, 0, 2),
      CPA(CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, CPT_NOISEGATE, CPT_RATIO, 1, 2),
      CPA(CPT_BUS, CPT_VOXFIELD, CPT_ID, 2),                             // needs A or B
      CPA(CPT_BUS, CPT_TRAJECTORY, CPT_SCALE, CPT_A, 1),                 // needs an axis
      CPA(CPT_BUS, CPT_ACTIVE, CPT_TRISET, CPT_NAME, 1),
      CPA(CPT_TAPELOFT, CPT_DECK, CPT_LOOP, 1, 2),
      CPA(CPT_SET, CPT_BUS, CPT_TRAJECTORY, CPT_RATE, 1),
   };
   for (const CPA & a : cases) EXPECT_TRUE(IsEmptyRecord(GetAddressInfo(a))) << Text(a).Cstr() << " " << GetAddressInfo(a).ToString().Cstr();
}

ControlPointValue FloatValue(float f) {ControlPointValue v; v.SetValueFloat(f); return v;}
ControlPointValue Int32Value(int32 i) {ControlPointValue v; v.SetValueInt32(i); return v;}
ControlPointValue Int64Value(int64 i) {ControlPointValue v; v.SetValueInt64(i); return v;}
ControlPointValue BoolValue(bool b) {ControlPointValue v; v.SetValueBool(b); return v;}

struct DefaultCase
{
   CPA _address;
   ControlPointValue _default;
};

TEST(AddressInfoFamilies, IndexTokensThatSelectADefaultPickTheirOwnRecord)
{
   const DefaultCase cases[] = {
      {CPA(CPT_AUTOMATION, CPT_ACTIVE, CPT_CUELIST, CPT_ID, 0),                  Int32Value(0)},
      {CPA(CPT_AUTOMATION, CPT_ACTIVE, CPT_CUELIST, CPT_ID, 3),                  GetDefaultValueForCategory(VALUE_CATEGORY_OBJECT_NUMBER)},
      {CPA(CPT_AUTOMATION, CPT_ACTIVE, CPT_CUELIST, CPT_ID, CPT_LEVEL),          GetDefaultValueForCategory(VALUE_CATEGORY_OBJECT_NUMBER)},
      {CPA(CPT_AUREX, CPT_EARLYREFLECTION, CPT_CHANNEL, CPT_DELAY, 1, 0),        Int64Value(3000000)},
      {CPA(CPT_AUREX, CPT_EARLYREFLECTION, CPT_CHANNEL, CPT_DELAY, 1, 7),        Int64Value(35979340)},
      {CPA(CPT_AUREX, CPT_EARLYREFLECTION, CPT_CHANNEL, CPT_DELAY, 1, 14),       Int64Value(66800929)},
      {CPA(CPT_AUREX, CPT_EARLYREFLECTION, CPT_CHANNEL, CPT_DELAY, 1, 15),       Int64Value(71000000)},
      {CPA(CPT_AUREX, CPT_REVERB, CPT_SHAPEFACTOR, 0, 0),                        FloatValue(2.0f)},
      {CPA(CPT_AUREX, CPT_REVERB, CPT_SHAPEFACTOR, 0, 1),                        FloatValue(4.0f)},
      {CPA(CPT_AUREX, CPT_REVERB, CPT_DELTAMAX, 2, 1),                           FloatValue(0.93f)},
      {CPA(CPT_AUREX, CPT_REVERB, CPT_DAMPING, CPT_FREQUENCY, 2, 1),             FloatValue(250.0f)},
      {CPA(CPT_AUREX, CPT_REVERB, CPT_DAMPING, CPT_LEVEL, 2, 0),                 FloatValue(80.0f)},
      {CPA(CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_FREQUENCY, 1, 2, 0),               FloatValue(62.0f)},
      {CPA(CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_FREQUENCY, 1, 2),                  FloatValue(62.0f)},    // band token 0
      {CPA(CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_FREQUENCY, 1, 2, 9),               FloatValue(16000.0f)},
      {CPA(CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_FREQUENCY, 1, 2, 10),              FloatValue(20.0f)},
      {CPA(CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_FREQUENCY, 1, 2, 12),              FloatValue(20.0f)},
      {CPA(CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_FREQUENCY, 1, 2, CPT_LEVEL),       FloatValue(20.0f)},    // 10+ takes words too
      {CPA(CPT_BUS, CPT_VOXFIELD, CPT_ID, CPT_A, 2),                             Int32Value(0)},
      {CPA(CPT_BUS, CPT_VOXFIELD, CPT_ID, CPT_B, 2),                             Int32Value(-1)},
      {CPA(CPT_PAGEGROUP, CPT_MINIMUM, 1, 2),                                    Int32Value(-512)},
      {CPA(CPT_PAGEGROUP, CPT_MAXIMUM, 1, 2),                                    Int32Value(512)},
      {CPA(CPT_ANALOG, CPT_INPUT, CPT_PAD, CPT_ENABLE, 4),                       BoolValue(true)},
      {CPA(CPT_ANALOG, CPT_INPUT, CPT_PHANTOM, CPT_ENABLE, 4),                   GetDefaultValueForCategory(VALUE_CATEGORY_BOOLEAN)},
      {CPA(CPT_SYSTEM, CPT_ACTIVE, CPT_CHANNEL, CPT_TEST, CPT_TYPE),             Int32Value(CPT_UNKNOWN)},
      {CPA(CPT_TAPELOFT, CPT_TIMECODE, CPT_SETTINGS, 1),                         Int64Value(0x20000005000000FALL)},
   };
   for (const DefaultCase & c : cases)
   {
      const ControlPointAddressInfo & info = GetAddressInfo(c._address);
      EXPECT_GT(info.GetNumTokens(), 0) << Text(c._address).Cstr();
      EXPECT_TRUE(info.GetDefaultValue().IsDeeplyEqualTo(c._default)) << Text(c._address).Cstr() << " " << info.ToString().Cstr();
   }
}

TEST(AddressInfoFamilies, ExtremeAndMessageDefaultsAreExact)
{
   const ControlPointValue & minimum = GetAddressInfo(CPA(CPT_BUS, CPT_TRAJECTORY, CPT_MINIMUM, CPT_X, 1)).GetDefaultValue();
   const ControlPointValue & maximum = GetAddressInfo(CPA(CPT_BUS, CPT_TRAJECTORY, CPT_MAXIMUM, CPT_X, 1)).GetDefaultValue();
   ASSERT_EQ(minimum.GetValueType(), VALUE_TYPE_FLOAT);
   ASSERT_EQ(maximum.GetValueType(), VALUE_TYPE_FLOAT);
   EXPECT_EQ(ControlPointValue::GetBits(minimum.GetValueFloat(0.0f)), 0xFF7FFFFFu);
   EXPECT_EQ(ControlPointValue::GetBits(maximum.GetValueFloat(0.0f)), 0x7F7FFFFFu);

   const ControlPointValue & media = GetAddressInfo(CPA(CPT_TAPELOFT, CPT_DECK, CPT_MEDIA, 1, 2)).GetDefaultValue();
   ASSERT_EQ(media.GetValueType(), VALUE_TYPE_MESSAGE);
   ASSERT_TRUE((bool) media.GetValueMessage());
   EXPECT_EQ(media.GetValueMessage()->what, 3u);
   EXPECT_EQ(media.GetValueMessage()->GetNumNames(), 0u);

   // Both unset-default rows refer to the one shared unset value.
   EXPECT_EQ(&GetAddressInfo(CPA(CPT_BUS, CPT_POSITION, CPT_X, 3)).GetDefaultValue(), &ControlPointValue::_defaultControlPointValue);
   EXPECT_EQ(&GetAddressInfo(CPA(CPT_SYSTEM, CPT_TIMECODE, CPT_COUNT, 1)).GetDefaultValue(), &ControlPointValue::_defaultControlPointValue);
}

TEST(AddressInfoFamilies, NeighbouringRowsDifferWhereTheirColumnsSay)
{
   // The wait time of a listen level has no isolate channel; its time base has one.
   const ControlPointAddressInfo & waitListen = GetAddressInfo(CPA(CPT_WAITTIME, CPT_LISTEN, CPT_LEVEL, 2));
   const ControlPointAddressInfo & tbListen   = GetAddressInfo(CPA(CPT_TIMEBASE, CPT_LISTEN, CPT_LEVEL, 2));
   EXPECT_EQ(waitListen.GetIsolateCategory(0), CPT_UNKNOWN);
   EXPECT_EQ(tbListen.GetIsolateCategory(0), CPT_LISTEN);
   EXPECT_EQ(tbListen.GetIsolateCategory(1), CPT_UNKNOWN);
   EXPECT_EQ(tbListen.GetIsolateIndex(), 3);

   // A crosspoint and its timing form: the prefix moves the isolate indices one on.
   const ControlPointAddressInfo & xp     = GetAddressInfo(CPA(CPT_BUS, CPT_OUTPUT, CPT_LEVEL, 2, 5));
   const ControlPointAddressInfo & xpWait = GetAddressInfo(CPA(CPT_WAITTIME, CPT_BUS, CPT_OUTPUT, CPT_LEVEL, 2, 5));
   EXPECT_EQ(xp.GetNumTokens(), 5);
   EXPECT_EQ(xp.GetIsolateCategory(0), CPT_BUS);
   EXPECT_EQ(xp.GetIsolateCategory(1), CPT_OUTPUT);
   EXPECT_EQ(xp.GetIsolateIndex(), 3);
   EXPECT_EQ(xpWait.GetNumTokens(), 6);
   EXPECT_EQ(xpWait.GetIsolateIndex(), 4);
   EXPECT_TRUE(xpWait.HasFlags(CP_INFO_FLAG_CROSSPOINT));

   // An Isolate switch is not protected by itself.
   EXPECT_EQ(GetAddressInfo(CPA(CPT_AUREX, CPT_CHANNEL, CPT_ISOLATE, 1, 2)).GetIsolateCategory(0), CPT_UNKNOWN);
   const ControlPointAddressInfo & aurexMute = GetAddressInfo(CPA(CPT_AUREX, CPT_CHANNEL, CPT_MUTE, 1, 2));
   EXPECT_EQ(aurexMute.GetIsolateCategory(0), CPT_AUREX);
   EXPECT_EQ(aurexMute.GetIsolateCategory(1), CPT_CHANNEL);
   EXPECT_EQ(aurexMute.GetIsolateIndex(), 3);

   EXPECT_EQ(GetAddressInfo(CPA(CPT_AUREX, CPT_METER, 1, 2)).GetWindowType(), VexaWindowTypeCode('B'));

   // Bus Position: an index gives the point, a word the detail of the point.
   const ControlPointAddressInfo & point  = GetAddressInfo(CPA(CPT_BUS, CPT_POSITION, 3));
   const ControlPointAddressInfo & detail = GetAddressInfo(CPA(CPT_BUS, CPT_POSITION, CPT_X, 3));
   EXPECT_EQ(point.GetNumTokens(), 3);
   EXPECT_EQ(point.GetValueCategory(), VALUE_CATEGORY_POINT);
   EXPECT_EQ(detail.GetNumTokens(), 4);
   EXPECT_EQ(detail.GetValueCategory(), VALUE_CATEGORY_VOXFIELD_POSITION_DETAIL);

   // The reverb delay rows split on the words after Delay.
   EXPECT_EQ(GetAddressInfo(CPA(CPT_AUREX, CPT_REVERB, CPT_DELAY, 3)).GetValueCategory(), VALUE_CATEGORY_DELAY);
   EXPECT_EQ(GetAddressInfo(CPA(CPT_AUREX, CPT_REVERB, CPT_DELAY, 3)).GetNumTokens(), 5);
   EXPECT_EQ(GetAddressInfo(CPA(CPT_AUREX, CPT_REVERB, CPT_DELAY, CPT_TRIM, 3)).GetValueCategory(), VALUE_CATEGORY_DELAY_TRIM);
   EXPECT_EQ(GetAddressInfo(CPA(CPT_AUREX, CPT_REVERB, CPT_DELAY, CPT_TRIM, CPT_BYPASS, 3)).GetNumTokens(), 7);
   EXPECT_EQ(GetAddressInfo(CPA(CPT_AUREX, CPT_REVERB, CPT_DELAY, CPT_BYPASS, 3)).GetNumTokens(), 6);

   EXPECT_EQ(GetAddressInfo(CPA(CPT_TAPELOFT, CPT_TRACK, CPT_PATH, CPT_NAME, 2)).GetNumTokens(), 5);
   EXPECT_EQ(GetAddressInfo(CPA(CPT_TAPELOFT, CPT_TRACK, CPT_PATH, CPT_MEDIA, 2, 3)).GetNumTokens(), 6);
   EXPECT_EQ(GetAddressInfo(CPA(CPT_TAPELOFT, CPT_TRACK, CPT_PATH, CPT_MEDIA, 2, 3)).GetValueCategory(), VALUE_CATEGORY_TEXT);

   const ControlPointAddressInfo & setPos = GetAddressInfo(CPA(CPT_SET, CPT_BUS, CPT_TRAJECTORY, CPT_POSITION, 4));
   const ControlPointAddressInfo & trajPos = GetAddressInfo(CPA(CPT_BUS, CPT_TRAJECTORY, CPT_POSITION, 4));
   EXPECT_EQ(setPos.GetValueCategory(), VALUE_CATEGORY_INTEGER);
   EXPECT_EQ(trajPos.GetValueCategory(), VALUE_CATEGORY_NANOSECOND_TIME);
   EXPECT_EQ(trajPos.GetSynthesisPolicy(), CP_SYNTH_POLICY_BUS_TRAJECTORY_POSITION);

   // Automation Enable with a cue-list index is a switch with no window; with Address, a transport text.
   const ControlPointAddressInfo & enable  = GetAddressInfo(CPA(CPT_AUTOMATION, CPT_ENABLE, 4));
   const ControlPointAddressInfo & address = GetAddressInfo(CPA(CPT_AUTOMATION, CPT_ENABLE, CPT_ADDRESS));
   EXPECT_EQ(enable.GetWindowType(), VexaWindowTypeCode('0'));
   EXPECT_TRUE(enable.GetDefaultValue().IsDeeplyEqualTo(BoolValue(true)));
   EXPECT_EQ(address.GetWindowType(), VexaWindowTypeCode('D'));
   EXPECT_EQ(address.GetValueCategory(), VALUE_CATEGORY_TEXT);

   EXPECT_EQ(GetAddressInfo(CPA(CPT_SYSTEM, CPT_TIMECODE, 0)).GetValueCategory(), VALUE_CATEGORY_MTC_TIME);
   EXPECT_EQ(GetAddressInfo(CPA(CPT_GPIO, CPT_RS232, CPT_SETTINGS, 2)).GetValueCategory(), VALUE_CATEGORY_SERIAL_SETTINGS);
}

struct MasterCase
{
   CPA _address;
   uint8 _numTokens;   // 0: the empty record
};

TEST(AddressInfoFamilies, MasterFormsCountTheirLeadingWordsAndTheKeptIndex)
{
   const MasterCase cases[] = {
      {CPA(CPT_MASTER, CPT_LISTEN, CPT_INPUT, CPT_LEFT, CPT_ENABLE, 2, 3), 6},   // routing enables keep one index
      {CPA(CPT_MASTER, CPT_LISTEN, CPT_BUS, CPT_RIGHT, CPT_ENABLE, 2),     6},
      {CPA(CPT_MASTER, CPT_TAPELOFT, CPT_DECK, CPT_HOLD, 1),              5},   // so does the deck hold
      {CPA(CPT_MASTER, CPT_TAPELOFT, CPT_DECK, CPT_ISOLATE, 1),           5},
      {CPA(CPT_MASTER, CPT_BUS, CPT_TRAJECTORY, CPT_HOLD, 1),             4},   // no kept index
      {CPA(CPT_MASTER, CPT_BUS, CPT_AUX, CPT_ISOLATE, 1),                 4},
      {CPA(CPT_MASTER, CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_BYPASS, 1, 2),  5},
      {CPA(CPT_MASTER, CPT_LISTEN, CPT_INPUT, CPT_LEFT, 2, 3),            0},   // no such row
      {CPA(CPT_MASTER, CPT_INPUT, CPT_AUX, CPT_LEVEL, 1, 2),              0},   // a level has no Master form
      {CPA(CPT_MASTER, CPT_AUREX, CPT_REVERB, CPT_DELAY, CPT_BYPASS, 1),  0},
   };
   for (const MasterCase & c : cases)
   {
      const ControlPointAddressInfo & info = GetAddressInfo(c._address);
      EXPECT_EQ(info.GetNumTokens(), c._numTokens) << Text(c._address).Cstr();
      if (c._numTokens == 0) continue;
      EXPECT_EQ(info.GetSynthesisPolicy(), CP_SYNTH_POLICY_PLAIN_7) << Text(c._address).Cstr();
      EXPECT_EQ(info.GetValueCategory(), VALUE_CATEGORY_BOOLEAN) << Text(c._address).Cstr();
      EXPECT_EQ(info.GetFlags(), 0u) << Text(c._address).Cstr();
   }
}

} // namespace
