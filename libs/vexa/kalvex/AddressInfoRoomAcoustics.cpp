#include "vexa/kalvex/AddressInfoTable.h"
#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

// The metadata rows whose first word is Aurex: the room-acoustics processing
// with its mode, channels, early reflections, reverb, and the delay,
// dynamics and EQ processing of the reverb inputs.

static constexpr tessel::uint32 Win(char c) {return VexaWindowTypeCode(c);}

static constexpr tessel::uint32 AUREX_WINDOW       = VexaWindowTypeCode('=');
static constexpr tessel::uint32 AUREX_INPUT_WINDOW = VexaWindowTypeCode('V');

// Early-reflection tap delays in nanoseconds, one per tap.
static const tessel::int64 EARLY_REFLECTION_TAP_DELAYS[] = {
    3000000,  7804470, 12593420, 17351330, 22062660, 26727430, 31376670, 35979340,
   40535440, 45013920, 49445840, 53862230, 58232040, 62555300, 66800929, 71000000
};

// EQ band centre frequencies in hertz; bands past the table use the lowest setting.
static const float EQ_BAND_FREQUENCIES[] = {62.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 12000.0f, 16000.0f};
static const float EQ_BAND_FREQUENCY_BEYOND_TABLE = 20.0f;

static void AddModeChannelsAndEarlyReflections(AddressInfoTableBuilder & b)
{
   const AddressInfoIsolate channel = Iso(CPT_AUREX, CPT_CHANNEL, 3);

   b.Add({CPT_AUREX, CPT_TYPE},                AUREX_WINDOW, 0, 0, 0,      IsoNone(2), 3, VALUE_CATEGORY_AUREX_MODE,   DefCategory());
   b.Add({CPT_AUREX, CPT_NAME},                AUREX_WINDOW, 0, 0, 0x8000, IsoNone(2), 3, VALUE_CATEGORY_TEXT,         DefCategory());
   b.Add({CPT_AUREX, CPT_METER},               Win('B'),     1, 0, 0x1,    IsoNone(2), 4, VALUE_CATEGORY_DECIBELS,     DefCategory());
   b.Add({CPT_AUREX, CPT_DYNAMICS, CPT_METER}, AUREX_WINDOW, 1, 0, 0x1,    IsoNone(3), 5, VALUE_CATEGORY_DECIBELS,     DefCategory());
   b.Add({CPT_AUREX, CPT_DELAY, CPT_RATE},     AUREX_WINDOW, 0, 0, 0,      IsoNone(3), 3, VALUE_CATEGORY_SIGNED_FLOAT, DefFloat(100000.0f));

   b.Add({CPT_AUREX, CPT_CHANNEL, CPT_INPUT},   AUREX_WINDOW, 0, 0, 0,       channel,    5, VALUE_CATEGORY_ROUTING_INDEX, DefCategory());
   b.Add({CPT_AUREX, CPT_CHANNEL, CPT_MUTE},    AUREX_WINDOW, 0, 0, 0,       channel,    5, VALUE_CATEGORY_BOOLEAN,       DefCategory());
   b.Add({CPT_AUREX, CPT_CHANNEL, CPT_LEVEL},   AUREX_WINDOW, 0, 0, 0x10000, channel,    5, VALUE_CATEGORY_DECIBELS,      DefFloat(0.0f));
   b.Add({CPT_AUREX, CPT_CHANNEL, CPT_VGROUP},  AUREX_WINDOW, 0, 0, 0,       channel,    6, VALUE_CATEGORY_ROUTING_INDEX, DefCategory());
   b.Add({CPT_AUREX, CPT_CHANNEL, CPT_ISOLATE}, AUREX_WINDOW, 0, 0, 0x8000,  IsoNone(3), 5, VALUE_CATEGORY_BOOLEAN,       DefCategory());

   b.Add({CPT_AUREX, CPT_EARLYREFLECTION, CPT_FREQUENCY},               AUREX_WINDOW, 0, 0, 0, IsoNone(3), 4, VALUE_CATEGORY_EQ_FREQUENCY, DefFloat(10000.0f));
   b.Add({CPT_AUREX, CPT_EARLYREFLECTION, CPT_ATTENUATION},             AUREX_WINDOW, 0, 0, 0, IsoNone(3), 4, VALUE_CATEGORY_PERCENT,      DefFloat(0.0f));
   b.Add({CPT_AUREX, CPT_EARLYREFLECTION, CPT_INPUT, CPT_CONFIG},       AUREX_WINDOW, 0, 0, 0, IsoNone(3), 5, VALUE_CATEGORY_AUREX_EARLY_REFLECTION_INPUT_CONFIG,  DefInt32(4));
   b.Add({CPT_AUREX, CPT_EARLYREFLECTION, CPT_OUTPUT, CPT_CONFIG},      AUREX_WINDOW, 0, 0, 0, IsoNone(3), 5, VALUE_CATEGORY_AUREX_EARLY_REFLECTION_OUTPUT_CONFIG, DefInt32(0));
   b.Add({CPT_AUREX, CPT_EARLYREFLECTION, CPT_CHANNEL, CPT_MUTE},       AUREX_WINDOW, 0, 0, 0, IsoNone(4), 6, VALUE_CATEGORY_BOOLEAN,      DefCategory());
   b.Add({CPT_AUREX, CPT_EARLYREFLECTION, CPT_CHANNEL, CPT_LEVEL},      AUREX_WINDOW, 0, 0, 0, IsoNone(4), 6, VALUE_CATEGORY_DECIBELS,     DefFloat(0.0f));

   // One record per tap; a tap token of 16 or more names no point.
   for (tessel::uint32 t=0; t<TARRAYITEMS(EARLY_REFLECTION_TAP_DELAYS); t++)
   {
      b.Add({CPT_AUREX, CPT_EARLYREFLECTION, CPT_CHANNEL, CPT_DELAY, APAny(), (int) t},
            AUREX_WINDOW, 0, 0, 0, IsoNone(4), 6, VALUE_CATEGORY_AUREX_EARLY_REFLECTION_DELAY, DefInt64(EARLY_REFLECTION_TAP_DELAYS[t]));
   }
}

static void AddReverb(AddressInfoTableBuilder & b)
{
   b.Add({CPT_AUREX, CPT_REVERB, CPT_LEVEL},    AUREX_WINDOW, 0, 0, 0, IsoNone(3), 4, VALUE_CATEGORY_PERCENT,           DefFloat(100.0f));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DURATION}, AUREX_WINDOW, 0, 0, 0, IsoNone(3), 4, VALUE_CATEGORY_AUREX_REVERB_TIME, DefCategory());

   // These have a pair of settings, selected by the token 0 or 1 after the index.
   b.Add({CPT_AUREX, CPT_REVERB, CPT_SHAPEFACTOR, APAny(), 0}, AUREX_WINDOW, 0, 0, 0, IsoNone(3), 5, VALUE_CATEGORY_AUREX_SHAPE_FACTOR, DefFloat(2.0f));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_SHAPEFACTOR, APAny(), 1}, AUREX_WINDOW, 0, 0, 0, IsoNone(3), 5, VALUE_CATEGORY_AUREX_SHAPE_FACTOR, DefFloat(4.0f));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DELTAMAX, APAny(), 0},    AUREX_WINDOW, 0, 0, 0, IsoNone(3), 5, VALUE_CATEGORY_AUREX_DELTA_MAX,    DefFloat(0.83f));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DELTAMAX, APAny(), 1},    AUREX_WINDOW, 0, 0, 0, IsoNone(3), 5, VALUE_CATEGORY_AUREX_DELTA_MAX,    DefFloat(0.93f));

   b.Add({CPT_AUREX, CPT_REVERB, CPT_DAMPING, CPT_TYPE},                AUREX_WINDOW, 0, 0, 0, IsoNone(4), 5, VALUE_CATEGORY_DAMPING_TYPE, DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DAMPING, CPT_FREQUENCY, APAny(), 0}, AUREX_WINDOW, 0, 0, 0, IsoNone(4), 6, VALUE_CATEGORY_EQ_FREQUENCY, DefFloat(2000.0f));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DAMPING, CPT_FREQUENCY, APAny(), 1}, AUREX_WINDOW, 0, 0, 0, IsoNone(4), 6, VALUE_CATEGORY_EQ_FREQUENCY, DefFloat(250.0f));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DAMPING, CPT_LEVEL, APAny(), 0},     AUREX_WINDOW, 0, 0, 0, IsoNone(4), 6, VALUE_CATEGORY_PERCENT,      DefFloat(80.0f));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DAMPING, CPT_LEVEL, APAny(), 1},     AUREX_WINDOW, 0, 0, 0, IsoNone(4), 6, VALUE_CATEGORY_PERCENT,      DefFloat(0.0f));

   b.Add({CPT_AUREX, CPT_REVERB, CPT_INPUT, CPT_CONFIG},     AUREX_WINDOW, 0, 0, 0, IsoNone(4), 5, VALUE_CATEGORY_AUREX_REVERB_INPUT_CONFIG, DefInt32(4));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_CHANNEL, CPT_OFFSET},   AUREX_WINDOW, 0, 0, 0, IsoNone(4), 5, VALUE_CATEGORY_INTEGER,                   DefInt32(0));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DIFFUSION, CPT_COUNT},  AUREX_WINDOW, 0, 0, 0, IsoNone(4), 5, VALUE_CATEGORY_INTEGER,                   DefInt32(0));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DIFFUSION, CPT_ENABLE}, AUREX_WINDOW, 0, 0, 0, IsoNone(4), 5, VALUE_CATEGORY_BOOLEAN,                   DefBool(true));
}

// The processing of the reverb inputs mirrors a strip's delay, dynamics and
// EQ, with Aurex Reverb in place of the strip kind. Its points are isolated
// through Aurex Channel Isolate (flag bit 17).
static void AddReverbInputProcessing(AddressInfoTableBuilder & b)
{
   const tessel::uint32 w = AUREX_INPUT_WINDOW;
   const AddressInfoIsolate a3 = Iso(CPT_AUREX, 3);
   const AddressInfoIsolate a4 = Iso(CPT_AUREX, 4);
   const AddressInfoIsolate a5 = Iso(CPT_AUREX, 5);

   b.Add({CPT_AUREX, CPT_REVERB, CPT_EFFECTIVE, CPT_DELAY},                     w, 1, 22, 0x8000,  a4, 5, VALUE_CATEGORY_DELAY,      DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DELAY, CPT_BYPASS},                        w, 0, 7,  0xA8000, a4, 6, VALUE_CATEGORY_BOOLEAN,    DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DELAY, CPT_TRIM, CPT_BYPASS},              w, 0, 7,  0xA8000, a5, 7, VALUE_CATEGORY_BOOLEAN,    DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DELAY, CPT_TRIM, APNot({CPT_BYPASS})},     w, 0, 7,  0xA8000, a4, 6, VALUE_CATEGORY_DELAY_TRIM, DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DELAY, APNot({CPT_TRIM, CPT_BYPASS})},     w, 0, 7,  0xA8000, a3, 5, VALUE_CATEGORY_DELAY,      DefCategory());

   const AddressPatternToken anyDynamics = APWords({CPT_NOISEGATE, CPT_COMPRESSOR, CPT_LIMITER, CPT_EXPANDER});
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, CPT_MAKEUPGAIN},                 w, 0, 0, 0x20000, a4, 6, VALUE_CATEGORY_MAKEUP_GAIN,        DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, CPT_BYPASS},                     w, 0, 7, 0x20000, a4, 6, VALUE_CATEGORY_BOOLEAN,            DefBool(true));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, CPT_NOISEGATE, CPT_RANGE},       w, 0, 0, 0x20000, a5, 7, VALUE_CATEGORY_DECIBELS,           DefFloat(0.0f));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, CPT_EXPANDER, CPT_RATIO},        w, 0, 0, 0x20000, a5, 7, VALUE_CATEGORY_EXPANDER_RATIO,     DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, APWords({CPT_COMPRESSOR, CPT_LIMITER}), CPT_RATIO},
         w, 0, 0, 0x20000, a5, 7, VALUE_CATEGORY_DYNAMICS_RATIO,     DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, anyDynamics, CPT_THRESHOLD},     w, 0, 0, 0x20000, a5, 7, VALUE_CATEGORY_DECIBELS,           DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, anyDynamics, CPT_ATTACK},        w, 0, 0, 0x20000, a5, 7, VALUE_CATEGORY_DYNAMICS_TIME,      DefInt64(10000000));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, anyDynamics, CPT_RELEASE},       w, 0, 0, 0x20000, a5, 7, VALUE_CATEGORY_DYNAMICS_TIME,      DefInt64(250000000));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, anyDynamics, CPT_HOLD},          w, 0, 0, 0x20000, a5, 7, VALUE_CATEGORY_DYNAMICS_HOLD_TIME, DefInt64(0));
   b.Add({CPT_AUREX, CPT_REVERB, CPT_DYNAMICS, anyDynamics, CPT_BYPASS},        w, 0, 7, 0x20000, a5, 7, VALUE_CATEGORY_BOOLEAN,            DefBool(true));

   b.Add({CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_BYPASS},     w, 0, 7, 0x20020, a4, 6, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_STATUS},     w, 1, 0, 0x20000, a4, 6, VALUE_CATEGORY_INTEGER, DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_Q},          w, 0, 0, 0x20000, a4, 7, VALUE_CATEGORY_EQ_Q,    DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_TYPE},       w, 0, 7, 0x20000, a4, 7, VALUE_CATEGORY_EQ_TYPE, DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_BANDBYPASS}, w, 0, 7, 0x20000, a4, 7, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_NAME},       w, 0, 0, 0x28000, a4, 7, VALUE_CATEGORY_TEXT,    DefCategory());
   b.Add({CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_LEVEL},      w, 0, 7, 0x20000, a4, 7, VALUE_CATEGORY_EQ_GAIN, DefCategory());

   // The band token at position 6 picks the band's default frequency.
   const tessel::uint32 numBands = TARRAYITEMS(EQ_BAND_FREQUENCIES);
   for (tessel::uint32 band=0; band<numBands; band++)
   {
      b.Add({CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_FREQUENCY, APAny(), APAny(), (int) band},
            w, 0, 0, 0x20000, a4, 7, VALUE_CATEGORY_EQ_FREQUENCY, DefFloat(EQ_BAND_FREQUENCIES[band]));
   }
   b.Add({CPT_AUREX, CPT_REVERB, CPT_EQ, CPT_FREQUENCY, APAny(), APAny(), APAtLeast((tessel::uint16) numBands)},
         w, 0, 0, 0x20000, a4, 7, VALUE_CATEGORY_EQ_FREQUENCY, DefFloat(EQ_BAND_FREQUENCY_BEYOND_TABLE));
}

void AddRoomAcousticsAddressInfoEntries(AddressInfoTableBuilder & builder)
{
   AddModeChannelsAndEarlyReflections(builder);
   AddReverb(builder);
   AddReverbInputProcessing(builder);
}

} // namespace vexa
