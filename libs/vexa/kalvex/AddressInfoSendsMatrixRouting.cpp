#include "vexa/kalvex/AddressInfoTable.h"
#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

// The metadata rows that connect strips or describe a channel's analog
// hardware: input sends to the auxes, the crosspoints of the two matrix
// windows and their isolates, the listen-routing enables, the analog preamp
// and output-scale points, and the WaitTime / FadeTime / TimeBase forms of
// the twelve fadeable levels.

static constexpr tessel::uint32 Win(char c) {return VexaWindowTypeCode(c);}

static void AddSendsAndCrosspoints(AddressInfoTableBuilder & b)
{
   const AddressInfoIsolate inputSend = Iso(CPT_INPUT, 3);
   const AddressInfoIsolate busAux    = Iso(CPT_BUS, CPT_AUX, 3);
   const AddressInfoIsolate busOutput = Iso(CPT_BUS, CPT_OUTPUT, 3);

   b.Add({CPT_INPUT, CPT_AUX, CPT_LEVEL},     Win('@'), 0, 2, 0x18098, inputSend, 5, VALUE_CATEGORY_DECIBELS, DefCategory());
   b.Add({CPT_INPUT, CPT_AUX, CPT_PAN},       Win('@'), 0, 1, 0x18158, inputSend, 5, VALUE_CATEGORY_PAN,      DefCategory());
   b.Add({CPT_INPUT, CPT_AUX, CPT_EFFECTPRE}, Win('@'), 0, 0, 0x80,    inputSend, 5, VALUE_CATEGORY_BOOLEAN,  DefCategory());

   b.Add({CPT_BUS, CPT_AUX, CPT_LEVEL},   Win('S'), 0, 3, 0xC418, busAux,     5, VALUE_CATEGORY_DECIBELS,      DefCategory());
   b.Add({CPT_BUS, CPT_AUX, CPT_VGROUP},  Win('S'), 0, 0, 0x400,  busAux,     6, VALUE_CATEGORY_ROUTING_INDEX, DefCategory());
   b.Add({CPT_BUS, CPT_AUX, CPT_ISOLATE}, Win('S'), 0, 7, 0x8020, IsoNone(3), 4, VALUE_CATEGORY_BOOLEAN,       DefCategory());

   b.Add({CPT_BUS, CPT_OUTPUT, CPT_LEVEL},   Win('<'), 0, 3, 0xC418, busOutput,  5, VALUE_CATEGORY_DECIBELS,      DefCategory());
   b.Add({CPT_BUS, CPT_OUTPUT, CPT_VGROUP},  Win('<'), 0, 0, 0x400,  busOutput,  6, VALUE_CATEGORY_ROUTING_INDEX, DefCategory());
   b.Add({CPT_BUS, CPT_OUTPUT, CPT_ISOLATE}, Win('<'), 0, 7, 0x8020, IsoNone(3), 4, VALUE_CATEGORY_BOOLEAN,       DefCategory());

   b.Add({CPT_OUTPUT, CPT_OUTPUT, CPT_ISOLATE}, Win('<'), 0, 7, 0x8020, IsoNone(3), 4, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({CPT_AUX, CPT_AUX, CPT_ISOLATE},       Win('4'), 0, 7, 0x8020, IsoNone(3), 4, VALUE_CATEGORY_BOOLEAN, DefCategory());
}

// One record serves both sides of each strip kind. The routing enables have
// a Master form that keeps one index (flag bits 5 and 11).
static void AddListenRouting(AddressInfoTableBuilder & b)
{
   const AddressPatternToken side = APWords({CPT_LEFT, CPT_RIGHT});

   b.Add({CPT_LISTEN, CPT_INPUT,  side, CPT_ENABLE}, Win('@'), 0, 0, 0x48820, IsoNone(3), 6, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({CPT_LISTEN, CPT_VGROUP, side, CPT_ENABLE}, Win('F'), 0, 0, 0x48820, IsoNone(3), 6, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({CPT_LISTEN, CPT_OUTPUT, side, CPT_ENABLE}, Win('3'), 0, 0, 0x820,   IsoNone(3), 6, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({CPT_LISTEN, CPT_AUX,    side, CPT_ENABLE}, Win('4'), 0, 0, 0x820,   IsoNone(3), 6, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({CPT_LISTEN, CPT_BUS,    side, CPT_ENABLE}, Win('B'), 0, 0, 0x820,   IsoNone(3), 6, VALUE_CATEGORY_BOOLEAN, DefCategory());
}

static void AddAnalogIO(AddressInfoTableBuilder & b)
{
   const tessel::uint32 flags = 0x8200;
   const AddressInfoIsolate preamp = Iso(CPT_INPUT, 4);

   // Phantom and preamp enables are one record; the pad is on by default.
   b.Add({CPT_ANALOG, CPT_INPUT, CPT_PHANTOM, CPT_ENABLE}, Win('@'), 0, 0, flags, preamp, 5, VALUE_CATEGORY_BOOLEAN,     DefCategory());
   b.Add({CPT_ANALOG, CPT_INPUT, CPT_PREAMP,  CPT_ENABLE}, Win('@'), 0, 0, flags, preamp, 5, VALUE_CATEGORY_BOOLEAN,     DefCategory());
   b.Add({CPT_ANALOG, CPT_INPUT, CPT_PAD,     CPT_ENABLE}, Win('@'), 0, 0, flags, preamp, 5, VALUE_CATEGORY_BOOLEAN,     DefBool(true));
   b.Add({CPT_ANALOG, CPT_INPUT, CPT_PREAMP,  CPT_GAIN},   Win('@'), 0, 0, flags, preamp, 5, VALUE_CATEGORY_PREAMP_GAIN, DefCategory());

   b.Add({CPT_ANALOG, CPT_OUTPUT, CPT_SCALE}, Win('3'), 0, 0, flags, Iso(CPT_OUTPUT, 3), 4, VALUE_CATEGORY_OUTPUT_ANALOG_SCALE, DefCategory());
   b.Add({CPT_ANALOG, CPT_AUX,    CPT_SCALE}, Win('4'), 0, 0, flags, Iso(CPT_AUX, 3),    4, VALUE_CATEGORY_OUTPUT_ANALOG_SCALE, DefCategory());
   b.Add({CPT_ANALOG, CPT_LISTEN, CPT_SCALE}, Win('T'), 0, 0, flags, Iso(CPT_LISTEN, 3), 4, VALUE_CATEGORY_OUTPUT_ANALOG_SCALE, DefCategory());
}

// The cue wait and fade times (shared by WaitTime and FadeTime) and the time
// base of each of the twelve fadeable points. Input Level and Input Pan share
// a record per prefix, and so do Input Aux Level and Input Aux Pan.
static void AddTimingPrefixes(AddressInfoTableBuilder & b)
{
   const AddressPatternToken waitFade = APWords({CPT_WAITTIME, CPT_FADETIME});
   const AddressPatternToken levelPan = APWords({CPT_LEVEL, CPT_PAN});
   const ValueCategory wf = VALUE_CATEGORY_WAIT_FADE_TIME;

   b.Add({waitFade, CPT_INPUT, levelPan},                    Win('@'), 0, 0, 0x8000,  Iso(CPT_INPUT, 3),              4, wf, DefCategory());
   b.Add({waitFade, CPT_INPUT, CPT_AUX, levelPan},           Win('@'), 0, 0, 0x18000, Iso(CPT_INPUT, 4),              6, wf, DefCategory());
   b.Add({waitFade, CPT_OUTPUT, CPT_LEVEL},                  Win('3'), 0, 0, 0x8000,  Iso(CPT_OUTPUT, 3),             4, wf, DefCategory());
   b.Add({waitFade, CPT_AUX, CPT_LEVEL},                     Win('4'), 0, 0, 0x8000,  Iso(CPT_AUX, 3),                4, wf, DefCategory());
   b.Add({waitFade, CPT_BUS, CPT_LEVEL},                     Win('B'), 0, 0, 0x8000,  Iso(CPT_BUS, 3),                4, wf, DefCategory());
   b.Add({waitFade, CPT_BUS, CPT_AUX, CPT_LEVEL},            Win('S'), 0, 0, 0x8400,  Iso(CPT_BUS, CPT_AUX, 4),       6, wf, DefCategory());
   b.Add({waitFade, CPT_BUS, CPT_OUTPUT, CPT_LEVEL},         Win('<'), 0, 0, 0x8400,  Iso(CPT_BUS, CPT_OUTPUT, 4),    6, wf, DefCategory());
   b.Add({waitFade, CPT_VGROUP, CPT_LEVEL},                  Win('F'), 0, 0, 0x8000,  Iso(CPT_VGROUP, 3),             4, wf, DefCategory());
   b.Add({waitFade, CPT_LISTEN, CPT_LEVEL},                  Win('T'), 0, 0, 0x8000,  IsoNone(3),                     4, wf, DefCategory());
   b.Add({waitFade, CPT_SYSTEM, CPT_LEVEL},                  Win('C'), 0, 0, 0x8000,  IsoNone(3),                     4, wf, DefCategory());

   const tessel::uint32 none = Win('0');
   const ValueCategory tb = VALUE_CATEGORY_TIME_BASE_DECIBELS;

   b.Add({CPT_TIMEBASE, CPT_INPUT, levelPan},                none, 0, 0, 0,       Iso(CPT_INPUT, 3),              4, tb, DefCategory());
   b.Add({CPT_TIMEBASE, CPT_INPUT, CPT_AUX, levelPan},       none, 0, 0, 0x10000, Iso(CPT_INPUT, 4),              6, tb, DefCategory());
   b.Add({CPT_TIMEBASE, CPT_OUTPUT, CPT_LEVEL},              none, 0, 0, 0,       Iso(CPT_OUTPUT, 3),             4, tb, DefCategory());
   b.Add({CPT_TIMEBASE, CPT_AUX, CPT_LEVEL},                 none, 0, 0, 0,       Iso(CPT_AUX, 3),                4, tb, DefCategory());
   b.Add({CPT_TIMEBASE, CPT_BUS, CPT_LEVEL},                 none, 0, 0, 0,       Iso(CPT_BUS, 3),                4, tb, DefCategory());
   b.Add({CPT_TIMEBASE, CPT_BUS, CPT_AUX, CPT_LEVEL},        none, 0, 0, 0x2400,  Iso(CPT_BUS, CPT_AUX, 4),       6, tb, DefCategory());
   b.Add({CPT_TIMEBASE, CPT_BUS, CPT_OUTPUT, CPT_LEVEL},     none, 0, 0, 0x2400,  Iso(CPT_BUS, CPT_OUTPUT, 4),    6, tb, DefCategory());
   b.Add({CPT_TIMEBASE, CPT_VGROUP, CPT_LEVEL},              none, 0, 0, 0,       Iso(CPT_VGROUP, 3),             4, tb, DefCategory());
   b.Add({CPT_TIMEBASE, CPT_LISTEN, CPT_LEVEL},              none, 0, 0, 0,       Iso(CPT_LISTEN, 3),             4, tb, DefCategory());
   b.Add({CPT_TIMEBASE, CPT_SYSTEM, CPT_LEVEL},              none, 0, 0, 0,       IsoNone(3),                     4, tb, DefCategory());
}

void AddSendsMatrixRoutingAddressInfoEntries(AddressInfoTableBuilder & builder)
{
   AddSendsAndCrosspoints(builder);
   AddListenRouting(builder);
   AddAnalogIO(builder);
   AddTimingPrefixes(builder);
}

} // namespace vexa
