#include <float.h>

#include "vexa/kalvex/AddressInfoTable.h"
#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

// The metadata rows of the spatial placement of buses (bus positions,
// trajectories and their playback, spatial maps) and of multitrack playback
// and recording (decks, tracks, channels, media paths, status, time code).

static constexpr tessel::uint32 Win(char c) {return VexaWindowTypeCode(c);}

static constexpr tessel::uint32 VOXFIELD_WINDOW = VexaWindowTypeCode(';');
static constexpr tessel::uint32 TAPELOFT_WINDOW = VexaWindowTypeCode('K');

// The default time-code settings word of a playback server.
static const tessel::int64 TAPELOFT_DEFAULT_TIMECODE_SETTINGS = 0x20000005000000FALL;

static void AddBusSpatial(AddressInfoTableBuilder & b)
{
   const tessel::uint32 w = VOXFIELD_WINDOW;
   const AddressInfoIsolate v2 = Iso(CPT_VOXFIELD, 2);
   const AddressInfoIsolate v3 = Iso(CPT_VOXFIELD, 3);
   const AddressInfoIsolate v4 = Iso(CPT_VOXFIELD, 4);

   // An index after Position names the bus's point; a word names one detail of it.
   b.Add({CPT_BUS, CPT_POSITION, APIndex()},        w, 0, 5,  0x9002, v2, 3, VALUE_CATEGORY_POINT,                    DefCategory());
   b.Add({CPT_BUS, CPT_POSITION, APAtLeast(0x8000)}, w, 0, 19, 0x9002, v3, 4, VALUE_CATEGORY_VOXFIELD_POSITION_DETAIL, DefUnset());

   b.Add({CPT_BUS, CPT_VOXFIELD, CPT_ID, CPT_A},    w, 0, 7, 0x8000, v4, 5, VALUE_CATEGORY_OBJECT_NUMBER, DefInt32(0));
   b.Add({CPT_BUS, CPT_VOXFIELD, CPT_ID, CPT_B},    w, 0, 7, 0x8000, v4, 5, VALUE_CATEGORY_OBJECT_NUMBER, DefInt32(-1));
   b.Add({CPT_BUS, CPT_ACTIVE, CPT_TRISET, CPT_NAME, APWords({CPT_A, CPT_B})},
         w, 1, 17, 0x8000, Iso(CPT_BUS, 5), 6, VALUE_CATEGORY_TEXT, DefCategory());

   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_ID},              w, 0, 0, 0x8000,  v3,         4, VALUE_CATEGORY_OBJECT_NUMBER,    DefInt32(0));
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_ENABLE},          w, 0, 0, 0x8000,  v3,         4, VALUE_CATEGORY_BOOLEAN,          DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_STATUS},          w, 0, 7, 0x8000,  v3,         4, VALUE_CATEGORY_PLAYBACK_STATE,   DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_HOLD},            w, 0, 7, 0x8020,  v3,         4, VALUE_CATEGORY_BOOLEAN,          DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_ISOLATE},         w, 0, 0, 0x8020,  IsoNone(3), 4, VALUE_CATEGORY_BOOLEAN,          DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_RATE},            w, 0, 7, 0x8000,  v3,         4, VALUE_CATEGORY_VOXFIELD_RATE,    DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_ROTATION},        w, 0, 0, 0x8000,  v3,         4, VALUE_CATEGORY_ROTATION,         DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_DIVERGENCE},      w, 0, 0, 0x8000,  v3,         4, VALUE_CATEGORY_NORMALIZED_FLOAT, DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_PAN},             w, 0, 0, 0x8000,  v3,         4, VALUE_CATEGORY_VOXFIELD_PAN,     DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_LEVEL},           w, 0, 0, 0x18000, v3,         4, VALUE_CATEGORY_DECIBELS,         DefFloat(0.0f));
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_DURATION},        w, 1, 0, 0x8000,  v3,         4, VALUE_CATEGORY_INTEGER,          DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_REPETITIONS},     w, 0, 7, 0x8000,  v3,         4, VALUE_CATEGORY_REPETITIONS,      DefFloat(1.0f));
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_POSITION},        w, 0, 9, 0x9000,  v3,         4, VALUE_CATEGORY_NANOSECOND_TIME,  DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_POSITIONPERCENT}, w, 0, 9, 0x9000,  v3,         4, VALUE_CATEGORY_NORMALIZED_FLOAT, DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_TIMEBASE},        w, 0, 7, 0x8000,  v3,         4, VALUE_CATEGORY_UNTYPED,          DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_TIMECODE, CPT_ENABLE}, w, 0, 7, 0x8000, v4,     5, VALUE_CATEGORY_BOOLEAN,          DefCategory());

   // One record serves all three axes of each row.
   const AddressPatternToken axis = APWords({CPT_X, CPT_Y, CPT_Z});
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_SCALE, axis},   w, 0, 0, 0x8000, v4, 5, VALUE_CATEGORY_VOXFIELD_SCALE,    DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_OFFSET, axis},  w, 0, 0, 0x8000, v4, 5, VALUE_CATEGORY_VOXFIELD_DISTANCE, DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_MINIMUM, axis}, w, 0, 0, 0x8000, v4, 5, VALUE_CATEGORY_VOXFIELD_DISTANCE, DefFloat(-FLT_MAX));
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_MAXIMUM, axis}, w, 0, 0, 0x8000, v4, 5, VALUE_CATEGORY_VOXFIELD_DISTANCE, DefFloat(FLT_MAX));

   // The values in effect while a trajectory plays, computed by the client.
   const AddressInfoIsolate bus4 = Iso(CPT_BUS, 4);
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_LEVEL},      w, 1, 6, 0x18000, bus4, 5, VALUE_CATEGORY_DECIBELS,         DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_PAN},        w, 1, 6, 0x8000,  bus4, 5, VALUE_CATEGORY_VOXFIELD_PAN,     DefCategory());
   b.Add({CPT_BUS, CPT_TRAJECTORY, CPT_ACTIVE, CPT_DIVERGENCE}, w, 1, 6, 0x8000,  bus4, 5, VALUE_CATEGORY_NORMALIZED_FLOAT, DefCategory());
}

static void AddSpatialMapsAndSet(AddressInfoTableBuilder & b)
{
   const tessel::uint32 w = VOXFIELD_WINDOW;

   b.Add({CPT_VOXFIELD, CPT_ISOLATE},               w,        0, 0, 0x8020, IsoNone(2), 3, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({CPT_VOXFIELD, CPT_TIMECODE, CPT_ENABLE},  Win('0'), 0, 0, 0x8000, IsoNone(3), 3, VALUE_CATEGORY_BOOLEAN, DefCategory());

   b.Add({CPT_SET, CPT_BUS, CPT_TRAJECTORY, CPT_POSITION},        w, 0, 0, 0x8000, IsoNone(4), 5, VALUE_CATEGORY_INTEGER,          DefCategory());
   b.Add({CPT_SET, CPT_BUS, CPT_TRAJECTORY, CPT_POSITIONPERCENT}, w, 0, 0, 0x8000, IsoNone(4), 5, VALUE_CATEGORY_NORMALIZED_FLOAT, DefCategory());
   b.Add({CPT_SET, CPT_BUS, CPT_TRAJECTORY, CPT_DURATION},        w, 0, 0, 0x8000, IsoNone(4), 5, VALUE_CATEGORY_INTEGER,          DefCategory());
   b.Add({CPT_SET, CPT_BUS, CPT_TRAJECTORY, CPT_REPETITIONS},     w, 0, 0, 0x8000, IsoNone(4), 5, VALUE_CATEGORY_REPETITIONS,      DefCategory());
}

// Status and track values of the playback servers carry set policy 2: the
// client does not edit them, but the mixer state accepts their puts.
static void AddTapeloft(AddressInfoTableBuilder & b)
{
   const tessel::uint32 none = Win('0');
   const tessel::uint32 tl   = TAPELOFT_WINDOW;

   b.Add({CPT_TAPELOFT, CPT_NAME},                     tl,   0, 0,  0x8000, IsoNone(2), 3, VALUE_CATEGORY_TEXT,            DefCategory());
   b.Add({CPT_TAPELOFT, CPT_CPU},                      none, 2, 0,  0x8006, IsoNone(2), 3, VALUE_CATEGORY_INTEGER,         DefCategory());
   b.Add({CPT_TAPELOFT, CPT_MEMORY},                   none, 2, 0,  0x8006, IsoNone(2), 3, VALUE_CATEGORY_INTEGER,         DefCategory());
   b.Add({CPT_TAPELOFT, CPT_MAXIMUM, CPT_MEMORY},      none, 2, 0,  0x8006, IsoNone(3), 4, VALUE_CATEGORY_INTEGER,         DefCategory());
   b.Add({CPT_TAPELOFT, CPT_DROPOUT, CPT_STATUS},      none, 2, 13, 0x8006, IsoNone(3), 4, VALUE_CATEGORY_BOOLEAN,         DefCategory());
   b.Add({CPT_TAPELOFT, CPT_DROPOUT, CPT_TIMEBASE},    none, 2, 0,  0x8006, IsoNone(3), 4, VALUE_CATEGORY_NANOSECOND_TIME, DefCategory());
   b.Add({CPT_TAPELOFT, CPT_MEDIA, CPT_PATH},          tl,   0, 0,  0x8000, IsoNone(3), 4, VALUE_CATEGORY_TEXT,
         DefString("/tmp/supportfiles:/mnt/tldrives/*/tlrxaudio:~/tlrxaudio"));
   b.Add({CPT_TAPELOFT, CPT_RECORDING, CPT_PATH},      tl,   0, 0,  0x8000, IsoNone(3), 4, VALUE_CATEGORY_TEXT,            DefString("/mnt/tldrives/*/tlrxaudio"));
   b.Add({CPT_TAPELOFT, CPT_TIMECODE, CPT_ENABLE},     none, 0, 0,  0x8000, IsoNone(3), 4, VALUE_CATEGORY_BOOLEAN,         DefBool(true));
   b.Add({CPT_TAPELOFT, CPT_TIMECODE, CPT_SETTINGS},   none, 0, 0,  0x8000, IsoNone(3), 4, VALUE_CATEGORY_TIME_CODE_SETTINGS, DefInt64(TAPELOFT_DEFAULT_TIMECODE_SETTINGS));

   b.Add({CPT_TAPELOFT, CPT_CHANNEL, CPT_COUNT},       none, 2, 0, 0x8006, IsoNone(3), 5, VALUE_CATEGORY_INTEGER,         DefCategory());
   b.Add({CPT_TAPELOFT, CPT_CHANNEL, CPT_STATUS},      none, 2, 0, 0x8006, IsoNone(3), 5, VALUE_CATEGORY_INTEGER,         DefCategory());
   b.Add({CPT_TAPELOFT, CPT_CHANNEL, CPT_DECK},        none, 2, 0, 0x8006, IsoNone(3), 5, VALUE_CATEGORY_OBJECT_NUMBER,   DefCategory());

   b.Add({CPT_TAPELOFT, CPT_TRACK, CPT_NAME},          none, 2, 0, 0x8006, IsoNone(3), 5, VALUE_CATEGORY_TEXT,            DefCategory());
   b.Add({CPT_TAPELOFT, CPT_TRACK, CPT_COUNT},         none, 2, 0, 0x8006, IsoNone(3), 5, VALUE_CATEGORY_INTEGER,         DefCategory());
   b.Add({CPT_TAPELOFT, CPT_TRACK, CPT_DURATION},      none, 2, 0, 0x8006, IsoNone(3), 5, VALUE_CATEGORY_NANOSECOND_TIME, DefCategory());
   b.Add({CPT_TAPELOFT, CPT_TRACK, CPT_LOOP},          none, 2, 0, 0x8006, IsoNone(3), 5, VALUE_CATEGORY_INTEGER64,       DefCategory());
   b.Add({CPT_TAPELOFT, CPT_TRACK, CPT_SHAPEFACTOR},   none, 2, 0, 0x8006, IsoNone(3), 5, VALUE_CATEGORY_UNTYPED,         DefCategory());
   b.Add({CPT_TAPELOFT, CPT_TRACK, CPT_MEDIA, CPT_STATUS}, none, 2, 0, 0x8006, IsoNone(4), 5, VALUE_CATEGORY_UNTYPED,     DefCategory());
   b.Add({CPT_TAPELOFT, CPT_TRACK, CPT_PATH, CPT_NAME},    none, 0, 0, 0x8006, IsoNone(4), 5, VALUE_CATEGORY_UNTYPED,     DefCategory());
   b.Add({CPT_TAPELOFT, CPT_TRACK, CPT_PATH, CPT_MEDIA},   none, 0, 0, 0x8006, IsoNone(4), 6, VALUE_CATEGORY_TEXT,        DefCategory());

   // Deck points are isolated through Tapeloft Deck Isolate (server, deck).
   const AddressInfoIsolate td = Iso(CPT_TAPELOFT, CPT_DECK, 3);
   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_STATUS},          tl,   0, 11, 0x8000, td,         5, VALUE_CATEGORY_DECK_TRANSPORT_STATE, DefCategory());
   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_MEDIA},           tl,   0, 11, 0x8000, td,         5, VALUE_CATEGORY_UNTYPED,              DefMessage(3));
   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_HOLD},            tl,   0, 11, 0x8820, td,         5, VALUE_CATEGORY_BOOLEAN,              DefCategory());
   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_ISOLATE},         tl,   0, 0,  0x8820, IsoNone(3), 5, VALUE_CATEGORY_BOOLEAN,              DefCategory());
   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_DURATION},        tl,   2, 0,  0x8006, td,         5, VALUE_CATEGORY_NANOSECOND_TIME,      DefCategory());
   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_POSITION},        tl,   0, 4,  0x9000, td,         5, VALUE_CATEGORY_NANOSECOND_TIME,      DefCategory());
   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_POSITIONPERCENT}, tl,   0, 4,  0x9000, td,         5, VALUE_CATEGORY_NORMALIZED_FLOAT,     DefCategory());
   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_TIMEBASE},        none, 0, 7,  0x8000, td,         5, VALUE_CATEGORY_NANOSECOND_TIME,      DefCategory());
   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_THRESHOLD, CPT_CLIP}, tl, 0, 0, 0x8000, IsoNone(3), 6, VALUE_CATEGORY_UNTYPED,             DefCategory());

   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_TRACK, CPT_LEVEL},           none, 2, 20, 0x8006, IsoNone(6), 7, VALUE_CATEGORY_DECIBELS,         DefCategory());
   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_TRACK, CPT_POSITION},        none, 2, 20, 0x8006, IsoNone(6), 7, VALUE_CATEGORY_NANOSECOND_TIME,  DefCategory());
   b.Add({CPT_TAPELOFT, CPT_DECK, CPT_TRACK, CPT_POSITIONPERCENT}, none, 2, 20, 0x8006, IsoNone(6), 7, VALUE_CATEGORY_NORMALIZED_FLOAT, DefCategory());
}

void AddSpatialPlaybackAddressInfoEntries(AddressInfoTableBuilder & builder)
{
   AddBusSpatial(builder);
   AddSpatialMapsAndSet(builder);
   AddTapeloft(builder);
}

} // namespace vexa
