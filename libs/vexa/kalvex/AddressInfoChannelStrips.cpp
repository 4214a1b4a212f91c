#include "vexa/kalvex/AddressInfoTable.h"
#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

namespace {

// One channel-strip kind and the windows of its entries; a window of 0
// means the kind has no entries of that group.
struct StripKind
{
   tessel::int16 _word;
   char _stripWindow;
   char _processingWindow;
   char _testWindow;
};

const StripKind _stripKinds[] = {
   {CPT_INPUT,  '@', '5', 'H'},
   {CPT_OUTPUT, '3', '6', 'I'},
   {CPT_AUX,    '4', '7', 'J'},
   {CPT_BUS,    'B', 'Q', 'R'},
   {CPT_LISTEN, 'T', 'U', 0},
   {CPT_VGROUP, 'F', 0,   0},
};

bool IsOneOf(tessel::int16 word, std::initializer_list<tessel::int16> words)
{
   for (tessel::int16 w : words) if (w == word) return true;
   return false;
}

// The entries of the strip itself (faders, switches, names, routing).
void AddStripEntries(AddressInfoTableBuilder & b, const StripKind & k)
{
   const tessel::int16 K = k._word;
   const tessel::uint32 win = VexaWindowTypeCode(k._stripWindow);
   const bool notVGroup = (K != CPT_VGROUP);

   b.Add({K, CPT_TOUCHED, APAny()}, win, 0, 0, 0x8020, Iso(K, 2),   3, VALUE_CATEGORY_BOOLEAN,  DefCategory());
   b.Add({K, CPT_COLOR,   APAny()}, win, 0, 0, 0x8000, Iso(K, 2),   3, VALUE_CATEGORY_COLOR,    DefCategory());
   b.Add({K, CPT_NAME,    APAny()}, win, 0, 0, 0x8000, Iso(K, 2),   3, VALUE_CATEGORY_TEXT,     DefCategory());
   b.Add({K, CPT_ISOLATE, APAny()}, win, 0, 0, 0x8020, IsoNone(2),  3, VALUE_CATEGORY_BOOLEAN,  DefCategory());
   b.Add({K, CPT_MUTE,    APAny()}, win, 0, 0, 0x20,   Iso(K, 2),   3, VALUE_CATEGORY_BOOLEAN,  DefCategory());
   b.Add({K, CPT_TRIM,    APAny()}, win, 0, 0, 0,      Iso(K, 2),   3, VALUE_CATEGORY_DECIBELS, DefFloat(0.0f));
   b.Add({K, CPT_LEVEL,   APAny()}, win, 0, 2, 0x8018, Iso(K, 2),   3, VALUE_CATEGORY_DECIBELS, IsOneOf(K, {CPT_BUS, CPT_VGROUP}) ? DefFloat(0.0f) : DefCategory());

   b.Add({K, CPT_SOLO, CPT_SAFE},          win, 0, 0, 0,    Iso(K, 3), 4, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({K, CPT_SOLO, APNot({CPT_SAFE})}, win, 0, 0, 0x20, Iso(K, 2), 3, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({K, CPT_CHANNEL, CPT_ACTIVE, APAny()}, win, 0, 0, (K == CPT_INPUT) ? 0x8000 : 0, Iso(K, 3), 4, VALUE_CATEGORY_BOOLEAN, DefCategory());
   // Input and Aux carry equal columns here, yet every kind keeps a record of its own.
   b.AddWithOwnRecord({K, CPT_ACTIVE, CPT_CHANNEL, CPT_SET, APAny()}, VexaWindowTypeCode('0'), 1, 14, 0x8000,
                      IsOneOf(K, {CPT_INPUT, CPT_AUX}) ? IsoNone(4) : Iso(K, 4), 5, VALUE_CATEGORY_TEXT, DefCategory());

   if (notVGroup)
   {
      b.Add({K, CPT_CLIP,   APAny()}, win, 0, 0, 0x8000, IsoNone(2), 3, VALUE_CATEGORY_BOOLEAN,  DefCategory());
      b.Add({K, CPT_METER,  APAny()}, win, 1, 0, 0x1,    IsoNone(2), 3, VALUE_CATEGORY_DECIBELS, DefCategory());
      b.Add({K, CPT_INVERT, APAny()}, win, 0, 0, 0x20,   Iso(K, 2),  3, VALUE_CATEGORY_BOOLEAN,  DefCategory());
   }
   if (IsOneOf(K, {CPT_INPUT, CPT_OUTPUT, CPT_AUX, CPT_LISTEN}))
   {
      b.Add({K, CPT_PATCH, APAny()}, win, 0, 0, 0, Iso(K, 2), 3, VALUE_CATEGORY_ROUTING_INDEX, DefInt32(-1));
   }
   if (IsOneOf(K, {CPT_INPUT, CPT_OUTPUT, CPT_AUX, CPT_BUS}))
   {
      b.Add({K, CPT_VGROUP, APAny(), APAny()}, win, 0, 0, (K == CPT_INPUT) ? 0x40000 : 0, Iso(K, 2), 4, VALUE_CATEGORY_ROUTING_INDEX, DefCategory());
   }
   if (K == CPT_LISTEN)
   {
      // With a word after VGroup the address is a listen routing enable instead.
      b.Add({K, CPT_VGROUP, APIndex(), APAny()}, win, 0, 0, 0, Iso(K, 2), 4, VALUE_CATEGORY_ROUTING_INDEX, DefCategory());
   }
   if (IsOneOf(K, {CPT_OUTPUT, CPT_AUX, CPT_LISTEN}))
   {
      b.Add({K, CPT_SYSTEM, CPT_ENABLE, APAny()}, win, 0, 0, 0x20, Iso(K, 3), 4, VALUE_CATEGORY_BOOLEAN, (K == CPT_OUTPUT) ? DefBool(true) : DefCategory());
   }
}

// The entries that only the input strips have.
void AddInputOnlyEntries(AddressInfoTableBuilder & b)
{
   const tessel::uint32 win = VexaWindowTypeCode('@');
   b.Add({CPT_INPUT, CPT_PAN, APAny()},                    win, 0, 1, 0x8018, Iso(CPT_INPUT, 2), 3, VALUE_CATEGORY_PAN,     DefCategory());
   b.Add({CPT_INPUT, CPT_CHANNEL, CPT_ENABLE, APAny()},    win, 0, 0, 0,      Iso(CPT_INPUT, 3), 4, VALUE_CATEGORY_BOOLEAN, DefBool(true));
   b.Add({CPT_INPUT, CPT_ASSIGN, CPT_ENABLE, APAny(), APAny()}, win, 0, 0, 0, Iso(CPT_INPUT, 3), 5, VALUE_CATEGORY_BOOLEAN, DefCategory());
   for (tessel::int16 k=0; k<16; k++)
   {
      b.Add({CPT_INPUT, CPT_ASSIGN, CPT_INDEX, APAny(), k}, win, 0, 0, 0, Iso(CPT_INPUT, 3), 5, VALUE_CATEGORY_ROUTING_INDEX, DefInt32(k));
   }

   // Same columns as the band-0 row, yet a record of its own.
   b.AddWithOwnRecord({CPT_INPUT, CPT_ASSIGN, CPT_INDEX, APAny(), APAtLeast(16)}, win, 0, 0, 0, Iso(CPT_INPUT, 3), 5, VALUE_CATEGORY_ROUTING_INDEX, DefInt32(0));
}

// The grand master: no channel index, so two tokens.
void AddGrandMasterEntries(AddressInfoTableBuilder & b)
{
   const tessel::int16 S = CPT_SYSTEM;
   const tessel::uint32 win = VexaWindowTypeCode('C');
   b.Add({S, CPT_TOUCHED},      win, 0, 0, 0x8000, Iso(S, 2),  2, VALUE_CATEGORY_BOOLEAN,  DefCategory());
   b.Add({S, CPT_COLOR},        win, 0, 0, 0x8000, Iso(S, 2),  2, VALUE_CATEGORY_COLOR,    DefCategory());
   b.Add({S, CPT_NAME},         win, 0, 0, 0x8000, Iso(S, 2),  2, VALUE_CATEGORY_TEXT,     DefCategory());
   b.Add({S, CPT_ISOLATE},      win, 0, 0, 0x8000, IsoNone(2), 2, VALUE_CATEGORY_BOOLEAN,  DefCategory());
   b.Add({S, CPT_MUTE},         win, 0, 0, 0,      Iso(S, 2),  2, VALUE_CATEGORY_BOOLEAN,  DefCategory());
   b.Add({S, CPT_TRIM},         win, 0, 0, 0,      Iso(S, 2),  2, VALUE_CATEGORY_DECIBELS, DefFloat(0.0f));
   b.Add({S, CPT_LEVEL},        win, 0, 2, 0x8018, Iso(S, 2),  2, VALUE_CATEGORY_DECIBELS, DefCategory());
   b.Add({S, CPT_HOLD},         win, 0, 7, 0,      IsoNone(2), 2, VALUE_CATEGORY_BOOLEAN,  DefCategory());
   b.Add({S, CPT_AUX, CPT_MUTE}, win, 0, 0, 0,     IsoNone(3), 3, VALUE_CATEGORY_BOOLEAN,  DefCategory());
}

// Delay, dynamics and EQ of one strip kind.
void AddProcessingEntries(AddressInfoTableBuilder & b, const StripKind & k)
{
   const tessel::int16 K = k._word;
   const tessel::uint32 win = VexaWindowTypeCode(k._processingWindow);

   b.Add({K, CPT_EFFECTIVE, CPT_DELAY, APAny()},                   win, 1, 22, 0x8000,  Iso(K, 3), 4, VALUE_CATEGORY_DELAY,      DefCategory());
   b.Add({K, CPT_DELAY, CPT_BYPASS, APAny()},                      win, 0, 7,  0x88000, Iso(K, 3), 4, VALUE_CATEGORY_BOOLEAN,    DefCategory());
   b.Add({K, CPT_DELAY, CPT_TRIM, CPT_BYPASS, APAny()},            win, 0, 7,  0x88000, Iso(K, 4), 5, VALUE_CATEGORY_BOOLEAN,    DefCategory());
   b.Add({K, CPT_DELAY, CPT_TRIM, APNot({CPT_BYPASS})},            win, 0, 7,  0x88000, Iso(K, 3), 4, VALUE_CATEGORY_DELAY_TRIM, DefCategory());
   b.Add({K, CPT_DELAY, APNot({CPT_TRIM, CPT_BYPASS})},            win, 0, 7,  0x88000, Iso(K, 2), 3, VALUE_CATEGORY_DELAY,      DefCategory());

   b.Add({K, CPT_DYNAMICS, CPT_METER, APAny()},      win, 1, 0, 0x1, Iso(K, 3), 4, VALUE_CATEGORY_DECIBELS,    DefCategory());
   b.Add({K, CPT_DYNAMICS, CPT_MAKEUPGAIN, APAny()}, win, 0, 0, 0,   Iso(K, 3), 4, VALUE_CATEGORY_MAKEUP_GAIN, DefCategory());
   b.Add({K, CPT_DYNAMICS, CPT_BYPASS, APAny()},     win, 0, 7, 0,   Iso(K, 3), 4, VALUE_CATEGORY_BOOLEAN,     DefBool(true));

   const AddressPatternToken anyType = APWords({CPT_NOISEGATE, CPT_COMPRESSOR, CPT_LIMITER, CPT_EXPANDER});
   b.Add({K, CPT_DYNAMICS, CPT_NOISEGATE, CPT_RANGE, APAny()},                      win, 0, 0, 0, Iso(K, 4), 5, VALUE_CATEGORY_DECIBELS,           DefFloat(0.0f));
   b.Add({K, CPT_DYNAMICS, CPT_EXPANDER, CPT_RATIO, APAny()},                       win, 0, 0, 0, Iso(K, 4), 5, VALUE_CATEGORY_EXPANDER_RATIO,     DefCategory());
   b.Add({K, CPT_DYNAMICS, APWords({CPT_COMPRESSOR, CPT_LIMITER}), CPT_RATIO, APAny()}, win, 0, 0, 0, Iso(K, 4), 5, VALUE_CATEGORY_DYNAMICS_RATIO, DefCategory());
   b.Add({K, CPT_DYNAMICS, anyType, CPT_THRESHOLD, APAny()},                        win, 0, 0, 0, Iso(K, 4), 5, VALUE_CATEGORY_DECIBELS,           DefCategory());
   b.Add({K, CPT_DYNAMICS, anyType, CPT_ATTACK, APAny()},                           win, 0, 0, 0, Iso(K, 4), 5, VALUE_CATEGORY_DYNAMICS_TIME,      DefInt64(10000000));
   b.Add({K, CPT_DYNAMICS, anyType, CPT_RELEASE, APAny()},                          win, 0, 0, 0, Iso(K, 4), 5, VALUE_CATEGORY_DYNAMICS_TIME,      DefInt64(250000000));
   b.Add({K, CPT_DYNAMICS, anyType, CPT_HOLD, APAny()},                             win, 0, 0, 0, Iso(K, 4), 5, VALUE_CATEGORY_DYNAMICS_HOLD_TIME, DefInt64(0));
   b.Add({K, CPT_DYNAMICS, anyType, CPT_BYPASS, APAny()},                           win, 0, 7, 0, Iso(K, 4), 5, VALUE_CATEGORY_BOOLEAN,            DefBool(true));

   b.Add({K, CPT_EQ, CPT_BYPASS, APAny()},             win, 0, 7, 0x20,   Iso(K, 3), 4, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({K, CPT_EQ, CPT_STATUS, APAny()},             win, 1, 0, 0,      Iso(K, 3), 4, VALUE_CATEGORY_INTEGER, DefCategory());
   b.Add({K, CPT_EQ, CPT_Q, APAny(), APAny()},         win, 0, 0, 0,      Iso(K, 3), 5, VALUE_CATEGORY_EQ_Q,    DefCategory());
   b.Add({K, CPT_EQ, CPT_TYPE, APAny(), APAny()},      win, 0, 7, 0,      Iso(K, 3), 5, VALUE_CATEGORY_EQ_TYPE, DefCategory());
   b.Add({K, CPT_EQ, CPT_BANDBYPASS, APAny(), APAny()}, win, 0, 7, 0,     Iso(K, 3), 5, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({K, CPT_EQ, CPT_NAME, APAny(), APAny()},      win, 0, 0, 0x8000, Iso(K, 3), 5, VALUE_CATEGORY_TEXT,    DefCategory());
   b.Add({K, CPT_EQ, CPT_LEVEL, APAny(), APAny()},     win, 0, 7, 0,      Iso(K, 3), 5, VALUE_CATEGORY_EQ_GAIN, DefCategory());

   // The default frequency of each band: bands 0 to 9, then every later band.
   static const float bandFrequencies[] = {62.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 12000.0f, 16000.0f};
   for (tessel::int16 band=0; band<(tessel::int16)TARRAYITEMS(bandFrequencies); band++)
   {
      b.Add({K, CPT_EQ, CPT_FREQUENCY, APAny(), band}, win, 0, 0, 0, Iso(K, 3), 5, VALUE_CATEGORY_EQ_FREQUENCY, DefFloat(bandFrequencies[band]));
   }
   b.Add({K, CPT_EQ, CPT_FREQUENCY, APAny(), APAtLeast(TARRAYITEMS(bandFrequencies))}, win, 0, 0, 0, Iso(K, 3), 5, VALUE_CATEGORY_EQ_FREQUENCY, DefFloat(20.0f));
}

// The channel test of one strip kind; no channel index.
void AddChannelTestEntries(AddressInfoTableBuilder & b, const StripKind & k)
{
   const tessel::int16 K = k._word;
   const tessel::uint32 win = VexaWindowTypeCode(k._testWindow);

   b.Add({K, CPT_CHANNEL, CPT_TEST, CPT_TYPE},               win, 0, 0,  0x8000, IsoNone(4), 4, VALUE_CATEGORY_CHANNEL_TEST_AUDIO_TYPE, DefCategory());
   b.Add({K, CPT_CHANNEL, CPT_TEST, CPT_STATUS},             win, 0, 0,  0x8000, IsoNone(4), 4, VALUE_CATEGORY_CHANNEL_TEST_STATUS,     DefCategory());
   b.Add({K, CPT_CHANNEL, CPT_TEST, CPT_LEVEL},              win, 0, 0,  0,      IsoNone(4), 4, VALUE_CATEGORY_DECIBELS,                DefFloat(-30.0f));
   b.Add({K, CPT_CHANNEL, CPT_TEST, CPT_WAITTIME},           win, 0, 0,  0x8000, IsoNone(4), 4, VALUE_CATEGORY_WAIT_FADE_TIME,          DefInt32(250));
   b.Add({K, CPT_CHANNEL, CPT_TEST, CPT_CHANNEL, CPT_SET},   win, 0, 0,  0x8000, IsoNone(5), 5, VALUE_CATEGORY_INDEX_SEQUENCE,          DefCategory());
   b.Add({K, CPT_CHANNEL, CPT_TEST, CPT_MERGE, CPT_ENABLE},  win, 0, 0,  0,      IsoNone(5), 5, VALUE_CATEGORY_BOOLEAN,                 DefCategory());
   b.Add({K, CPT_CHANNEL, CPT_TEST, CPT_ACTIVE, CPT_OFFSET}, win, 0, 0,  0x8000, IsoNone(5), 5, VALUE_CATEGORY_OBJECT_NUMBER,           DefInt32(0));
   b.Add({K, CPT_CHANNEL, CPT_TEST, CPT_ACTIVE, CPT_INDEX},  win, 0, 15, 0x8000, IsoNone(5), 5, VALUE_CATEGORY_OBJECT_NUMBER,           DefInt32(0));
}

} // anonymous namespace

void AddChannelStripAddressInfoEntries(AddressInfoTableBuilder & builder)
{
   for (const StripKind & k : _stripKinds)
   {
      AddStripEntries(builder, k);
      if (k._processingWindow) AddProcessingEntries(builder, k);
      if (k._testWindow)       AddChannelTestEntries(builder, k);
   }
   AddInputOnlyEntries(builder);
   AddGrandMasterEntries(builder);
}

} // namespace vexa
