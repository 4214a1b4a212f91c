#include "vexa/kalvex/AddressInfoTable.h"
#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

// The metadata rows of the points that are not channel strips: system-wide
// settings and status, time code, the cue transport, the control I/O of the
// modules, the command logs, scripts, page groups, scratch values, the
// button grid and the names and comments of library objects. (The
// grand-master strip rows of System live with the other strips.)

static constexpr tessel::uint32 Win(char c) {return VexaWindowTypeCode(c);}

static void AddSystem(AddressInfoTableBuilder & b)
{
   const tessel::uint32 none = Win('0');

   b.Add({CPT_SYSTEM, CPT_TYPE},                                    none,     1, 0,  0x4,    IsoNone(2), 2, VALUE_CATEGORY_INTEGER,                  DefCategory());
   b.Add({CPT_SYSTEM, CPT_CONFIG},                                  none,     1, 0,  0x4,    IsoNone(2), 2, VALUE_CATEGORY_CONFIG_VALUE,             DefCategory());
   b.Add({CPT_SYSTEM, CPT_UNKNOWN},                                 none,     0, 0,  0x8000, IsoNone(2), 2, VALUE_CATEGORY_INTEGER,                  DefCategory());
   b.Add({CPT_SYSTEM, CPT_TIMEBASE},                                none,     0, 12, 0x1,    IsoNone(2), 3, VALUE_CATEGORY_NANOSECOND_TIME,          DefCategory());
   b.Add({CPT_SYSTEM, CPT_NETWORK, CPT_SETTINGS},                   none,     0, 16, 0x8000, IsoNone(3), 3, VALUE_CATEGORY_TEXT,                     DefCategory());
   b.Add({CPT_SYSTEM, CPT_TAPER, CPT_TYPE},                         none,     0, 0,  0,      IsoNone(3), 3, VALUE_CATEGORY_TAPER_TYPE,               DefInt32(0));
   b.Add({CPT_SYSTEM, CPT_LATTIX, CPT_FAILOVER, CPT_ENABLE},        none,     0, 0,  0,      IsoNone(3), 4, VALUE_CATEGORY_LATTIX_FAILOVER_SETTINGS, DefCategory());
   b.Add({CPT_SYSTEM, CPT_STATUS, CPT_LEVEL},                       Win('?'), 0, 0,  0x8006, IsoNone(4), 3, VALUE_CATEGORY_INTEGER,                  DefInt32(4));
   b.Add({CPT_SYSTEM, CPT_STATUS, CPT_INFO},                        Win('?'), 0, 0,  0x8006, IsoNone(4), 3, VALUE_CATEGORY_TEXT,                     DefCategory());
   b.Add({CPT_SYSTEM, CPT_SUBCUE, CPT_LOG, CPT_LEVEL},              none,     0, 0,  0,      IsoNone(4), 4, VALUE_CATEGORY_INTEGER,                  DefInt32(3));
   b.Add({CPT_SYSTEM, CPT_LOWLEVEL, CPT_METER, CPT_SERVER},         none,     1, 0,  0,      IsoNone(3), 4, VALUE_CATEGORY_TEXT,                     DefCategory());
   b.Add({CPT_SYSTEM, CPT_ACTIVE, CPT_CHANNEL, CPT_TEST, CPT_TYPE}, none,     0, 0,  0x8000, IsoNone(5), 5, VALUE_CATEGORY_CHANNEL_TEST_CATEGORY,    DefInt32(CPT_UNKNOWN));

   // System TimeCode takes only the index 0 (the received time code itself)
   // or one of the listed words at position 2.
   b.Add({CPT_SYSTEM, CPT_TIMECODE, 0},                       none, 1, 0,  0x1,    IsoNone(2), 2, VALUE_CATEGORY_MTC_TIME,        DefCategory());
   b.Add({CPT_SYSTEM, CPT_TIMECODE, CPT_ENABLE},              none, 0, 0,  0x8000, IsoNone(3), 3, VALUE_CATEGORY_BOOLEAN,         DefBool(true));
   b.Add({CPT_SYSTEM, CPT_TIMECODE, CPT_HINT},                none, 0, 0,  0x8000, IsoNone(3), 3, VALUE_CATEGORY_TIME_CODE_HINT,  DefCategory());
   b.Add({CPT_SYSTEM, CPT_TIMECODE, CPT_FREEWHEEL, CPT_DURATION}, none, 0, 0, 0x8000, IsoNone(4), 4, VALUE_CATEGORY_NANOSECOND_TIME, DefInt64(333333330));
   b.Add({CPT_SYSTEM, CPT_TIMECODE, CPT_COUNT},               none, 1, 18, 0x8000, IsoNone(4), 4, VALUE_CATEGORY_MTC_COUNT,       DefUnset());
}

static void AddAutomation(AddressInfoTableBuilder & b)
{
   const tessel::uint32 transport = Win('D');
   const ValueCategory objNum = VALUE_CATEGORY_OBJECT_NUMBER;
   const ValueCategory nanos  = VALUE_CATEGORY_NANOSECOND_TIME;

   b.Add({CPT_AUTOMATION, CPT_ACTIVE, CPT_CUE, CPT_ID},            transport, 0, 7, 0x8002, IsoNone(4), 5, objNum,                                 DefCategory());
   b.Add({CPT_AUTOMATION, CPT_ACTIVE, CPT_CUE, CPT_NAME},          transport, 1, 0, 0x8002, IsoNone(4), 5, VALUE_CATEGORY_TEXT,                    DefCategory());
   b.Add({CPT_AUTOMATION, CPT_ACTIVE, CPT_CUEENTRY, CPT_INDEX},    transport, 0, 7, 0x8002, IsoNone(4), 5, objNum,                                 DefCategory());
   b.Add({CPT_AUTOMATION, CPT_ACTIVE, CPT_CUEENTRY, CPT_ID},       transport, 0, 7, 0x8002, IsoNone(4), 5, VALUE_CATEGORY_CUE_LIST_ENTRY_ID_CHORD, DefUnset());

   // The active cue list 0 starts at cue 0; every other list has no active cue.
   b.Add({CPT_AUTOMATION, CPT_ACTIVE, CPT_CUELIST, CPT_ID, 0},           transport, 0, 7, 0x8000, IsoNone(4), 5, objNum, DefInt32(0));
   b.Add({CPT_AUTOMATION, CPT_ACTIVE, CPT_CUELIST, CPT_ID, APAtLeast(1)}, transport, 0, 7, 0x8000, IsoNone(4), 5, objNum, DefCategory());

   b.Add({CPT_AUTOMATION, CPT_ACTIVE, CPT_DURATION},               transport, 1, 8, 0x8002, IsoNone(3), 4, nanos,                                  DefCategory());
   b.Add({CPT_AUTOMATION, CPT_ACTIVE, CPT_TIMEBASE},               transport, 1, 0, 0x8002, IsoNone(3), 4, nanos,                                  DefCategory());
   b.Add({CPT_AUTOMATION, CPT_NEXT, CPT_CUE, CPT_NAME},            transport, 1, 0, 0x8002, IsoNone(4), 5, VALUE_CATEGORY_TEXT,                    DefCategory());
   b.Add({CPT_AUTOMATION, CPT_NEXT, CPT_CUEENTRY, CPT_INDEX},      transport, 0, 7, 0x8002, IsoNone(4), 5, objNum,                                 DefCategory());
   b.Add({CPT_AUTOMATION, CPT_NEXT, CPT_CUEENTRY, CPT_ID},         transport, 0, 7, 0x8002, IsoNone(4), 5, VALUE_CATEGORY_CUE_LIST_ENTRY_ID_CHORD, DefUnset());
   b.Add({CPT_AUTOMATION, CPT_BUTTON, CPT_DURATION},               transport, 1, 8, 0x8002, IsoNone(3), 4, nanos,                                  DefCategory());
   b.Add({CPT_AUTOMATION, CPT_BUTTON, CPT_TIMEBASE},               transport, 1, 0, 0x8002, IsoNone(3), 4, nanos,                                  DefCategory());
   b.Add({CPT_AUTOMATION, CPT_STATUS, CPT_CUEENTRY, CPT_ID},       transport, 0, 0, 0x8002, IsoNone(4), 5, objNum,                                 DefCategory());

   // Automation Enable takes an index (the cue list), Address, or Subcue Type.
   b.Add({CPT_AUTOMATION, CPT_ENABLE, APIndex()},                  Win('0'),  0, 0, 0x8000, IsoNone(2), 3, VALUE_CATEGORY_BOOLEAN, DefBool(true));
   b.Add({CPT_AUTOMATION, CPT_ENABLE, CPT_ADDRESS},                transport, 0, 7, 0x8000, IsoNone(3), 3, VALUE_CATEGORY_TEXT,    DefCategory());
   b.Add({CPT_AUTOMATION, CPT_ENABLE, CPT_SUBCUE, CPT_TYPE},       transport, 0, 0, 0x8000, IsoNone(4), 4, VALUE_CATEGORY_TEXT,    DefCategory());
   b.Add({CPT_AUTOMATION, CPT_ISOLATE, CPT_ADDRESS},               transport, 0, 7, 0x8000, IsoNone(3), 3, VALUE_CATEGORY_TEXT,    DefCategory());
   b.Add({CPT_AUTOMATION, CPT_ISOLATE, CPT_SUBCUE, CPT_TYPE},      transport, 0, 0, 0x8000, IsoNone(4), 4, VALUE_CATEGORY_TEXT,    DefCategory());
   b.Add({CPT_AUTOMATION, CPT_TIMECODE, CPT_ENABLE},               transport, 0, 0, 0x8000, IsoNone(0), 4, VALUE_CATEGORY_BOOLEAN, DefBool(true));
   b.Add({CPT_AUTOMATION, CPT_TAPELOFT, CPT_NEXT, CPT_MEDIA},      Win('0'),  1, 0, 0x8002, IsoNone(5), 6, VALUE_CATEGORY_UNTYPED, DefCategory());
}

// The serial ports share one Input Enable record and one Output Enable
// record, and the time-code input's enable has a third: three distinct
// records although their columns are equal. MIDI has no settings text.
static void AddGPIO(AddressInfoTableBuilder & b)
{
   const tessel::uint32 none = Win('0');
   const AddressPatternToken ports = APWords({CPT_MIDI, CPT_RS232, CPT_RS422});

   b.Add({CPT_GPIO, ports, CPT_INPUT, CPT_ENABLE},                     none, 0, 0, 0x8000, IsoNone(4), 5, VALUE_CATEGORY_BOOLEAN, DefBool(true));
   b.AddWithOwnRecord({CPT_GPIO, ports, CPT_OUTPUT, CPT_ENABLE},       none, 0, 0, 0x8000, IsoNone(4), 5, VALUE_CATEGORY_BOOLEAN, DefBool(true));
   b.AddWithOwnRecord({CPT_GPIO, CPT_TIMECODE, CPT_INPUT, CPT_ENABLE}, none, 0, 0, 0x8000, IsoNone(4), 5, VALUE_CATEGORY_BOOLEAN, DefBool(true));
   b.Add({CPT_GPIO, APWords({CPT_RS232, CPT_RS422}), CPT_SETTINGS, APNot({CPT_ENABLE})},
         none, 0, 0, 0x8000, IsoNone(3), 4, VALUE_CATEGORY_SERIAL_SETTINGS, DefCategory());

   b.Add({CPT_GPIO, CPT_ANALOG, CPT_INPUT, CPT_VOLTAGE},     none, 1, 0, 0x1,    IsoNone(4), 6, VALUE_CATEGORY_VOLTAGE, DefCategory());
   b.Add({CPT_GPIO, CPT_ANALOG, CPT_INPUT, CPT_HYSTERESIS},  none, 0, 0, 0x8000, IsoNone(4), 6, VALUE_CATEGORY_VOLTAGE, DefCategory());
   b.Add({CPT_GPIO, CPT_DIGITAL, CPT_INPUT, CPT_ACTIVE},     none, 1, 0, 0x1,    IsoNone(4), 6, VALUE_CATEGORY_BOOLEAN, DefCategory());
   b.Add({CPT_GPIO, CPT_DIGITAL, CPT_INPUT, CPT_ENABLE},     none, 0, 0, 0x8000, IsoNone(4), 6, VALUE_CATEGORY_BOOLEAN, DefBool(true));
   b.Add({CPT_GPIO, CPT_DIGITAL, CPT_OUTPUT, CPT_ACTIVE},    none, 0, 0, 0x8000, IsoNone(4), 6, VALUE_CATEGORY_BOOLEAN, DefCategory());
}

static void AddCommandsScriptsAndGrid(AddressInfoTableBuilder & b)
{
   const tessel::uint32 none    = Win('0');
   const tessel::uint32 scripts = Win('O');
   const tessel::uint32 grid    = Win('Y');

   // One record for the command and reply logs of both text interfaces.
   b.Add({APWords({CPT_ASCII, CPT_OSC}), APWords({CPT_COMMAND, CPT_REPLY}), CPT_LOG, CPT_FILTER},
         Win('1'), 0, 0, 0x8000, IsoNone(4), 4, VALUE_CATEGORY_TEXT, DefCategory());
   b.Add({CPT_OSC, CPT_UDP, CPT_OUTPUT, CPT_RATE}, none,    0, 0, 0x8000, IsoNone(4), 4, VALUE_CATEGORY_UDP_OUTPUT_RATE, DefCategory());

   b.Add({CPT_SCRIPT, CPT_COMMAND},            scripts, 0, 0, 0x8000, IsoNone(2), 3, VALUE_CATEGORY_TEXT,             DefCategory());
   b.Add({CPT_SCRIPT, CPT_INFO},               scripts, 0, 0, 0x8000, IsoNone(2), 3, VALUE_CATEGORY_TEXT,             DefCategory());
   b.Add({CPT_SCRIPT, CPT_STATUS},             scripts, 0, 0, 0x8000, IsoNone(2), 3, VALUE_CATEGORY_SCRIPT_RUN_STATE, DefCategory());
   b.Add({CPT_SCRIPT, CPT_LOCATION},           scripts, 0, 0, 0x8006, IsoNone(2), 3, VALUE_CATEGORY_TEXT,             DefCategory());
   b.Add({CPT_SCRIPT, CPT_MODULE, CPT_FILTER}, scripts, 0, 0, 0x8000, IsoNone(3), 4, VALUE_CATEGORY_TEXT,             DefString("*"));

   b.Add({CPT_PAGEGROUP, CPT_POSITION}, none, 0, 0, 0x8000, IsoNone(2), 4, VALUE_CATEGORY_INTEGER, DefInt32(0));
   b.Add({CPT_PAGEGROUP, CPT_SIZE},     none, 0, 0, 0x8000, IsoNone(2), 4, VALUE_CATEGORY_INTEGER, DefInt32(1));
   b.Add({CPT_PAGEGROUP, CPT_MINIMUM},  none, 0, 0, 0x8000, IsoNone(2), 4, VALUE_CATEGORY_INTEGER, DefInt32(-512));
   b.Add({CPT_PAGEGROUP, CPT_MAXIMUM},  none, 0, 0, 0x8000, IsoNone(2), 4, VALUE_CATEGORY_INTEGER, DefInt32(512));

   b.Add({CPT_SCRATCH, CPT_NAME},   none, 0, 0, 0x8000, IsoNone(2), 3, VALUE_CATEGORY_TEXT,     DefCategory());
   b.Add({CPT_SCRATCH, CPT_LEVEL},  none, 0, 0, 0x8000, IsoNone(2), 3, VALUE_CATEGORY_DECIBELS, DefCategory());
   b.Add({CPT_SCRATCH, CPT_TYPE},   none, 0, 0, 0x8000, IsoNone(2), 3, VALUE_CATEGORY_INTEGER,  DefCategory());
   b.Add({CPT_SCRATCH, CPT_ENABLE}, none, 0, 0, 0x8000, IsoNone(2), 3, VALUE_CATEGORY_BOOLEAN,  DefCategory());

   b.Add({CPT_ROW, CPT_COLUMN, CPT_BUTTON, CPT_CONFIG},   grid, 0, 0, 0x8000, IsoNone(3), 6, VALUE_CATEGORY_MESSAGE_DATA,    DefCategory());
   b.Add({CPT_ROW, CPT_COLUMN, CPT_BUTTON, CPT_TIMEBASE}, grid, 1, 0, 0x8002, IsoNone(3), 6, VALUE_CATEGORY_NANOSECOND_TIME, DefCategory());
   b.Add({CPT_ROW, CPT_COLUMN, CPT_BUTTON, CPT_DURATION}, grid, 1, 8, 0x8002, IsoNone(3), 6, VALUE_CATEGORY_NANOSECOND_TIME, DefCategory());
}

// Name and Comment of one kind of library object share one record, and each
// kind has a record of its own; the values come from the object database.
static void AddLibraryNames(AddressInfoTableBuilder & b)
{
   const AddressPatternToken nameOrComment = APWords({CPT_NAME, CPT_COMMENT});
   const struct {tessel::int16 _kind; char _window;} kinds[] = {
      {CPT_CUE,        '9'},
      {CPT_CUELIST,    ':'},
      {CPT_SUBCUE,     '8'},
      {CPT_TRAJECTORY, ';'},
      {CPT_VOXFIELD,   ';'},
   };
   for (const auto & k : kinds) b.AddWithOwnRecord({k._kind, nameOrComment}, Win(k._window), 1, 21, 0x8006, IsoNone(2), 3, VALUE_CATEGORY_TEXT, DefCategory());
}

void AddSystemAutomationAddressInfoEntries(AddressInfoTableBuilder & builder)
{
   AddSystem(builder);
   AddAutomation(builder);
   AddGPIO(builder);
   AddCommandsScriptsAndGrid(builder);
   AddLibraryNames(builder);
}

} // namespace vexa
