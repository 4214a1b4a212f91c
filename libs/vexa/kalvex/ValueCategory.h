#ifndef VEXA_KALVEX_VALUECATEGORY_H
#define VEXA_KALVEX_VALUECATEGORY_H

#include "tessel/util/TesselSupport.h"

namespace vexa {

// What kind of value a mixer parameter holds. The number travels in address
// metadata records, in every normalizer's archive and in the tables that map
// a category to its default value, shared normalizer and text parser, so
// the numbers are fixed forever: append, never renumber.
enum ValueCategory : tessel::int32
{
   VALUE_CATEGORY_UNSPECIFIED = 0,                       // no category: the address has no metadata
   VALUE_CATEGORY_INTEGER,                               // counts, status codes, types, positions (int32)
   VALUE_CATEGORY_MILLISECONDS,                          // whole milliseconds, 0 and up (int32)
   VALUE_CATEGORY_BOOLEAN,                               // an on/off switch (bool)
   VALUE_CATEGORY_PAN,                                   // a channel pan (float)
   VALUE_CATEGORY_DYNAMICS_RATIO,                        // a compressor or limiter ratio (float)
   VALUE_CATEGORY_EQ_Q,                                  // the width of an EQ band (float)
   VALUE_CATEGORY_EQ_FREQUENCY,                          // EQ band frequency in Hz (float)
   VALUE_CATEGORY_VOXFIELD_RATE,                         // trajectory playback rate, 1.0 normal (float)
   VALUE_CATEGORY_ROTATION,                              // degrees (float)
   VALUE_CATEGORY_OBJECT_NUMBER,                         // cue list, cue, entry... number; -1 none (int32)
   VALUE_CATEGORY_EQ_GAIN,                               // EQ band gain in dB (float)
   VALUE_CATEGORY_DECIBELS,                              // faders, trims, meters in dB (float)
   VALUE_CATEGORY_POINT,                                 // a two-dimensional position
   VALUE_CATEGORY_SIGNED_FLOAT,                          // a plain signed number (float)
   VALUE_CATEGORY_NORMALIZED_FLOAT,                      // 0 to 1, shown as a percentage (float)
   VALUE_CATEGORY_TEXT,                                  // names, paths, comments (string)
   VALUE_CATEGORY_WAIT_FADE_TIME,                        // a cue wait or fade time (int32)
   VALUE_CATEGORY_PERCENT,                               // 0 to 100 (float)
   VALUE_CATEGORY_AUREX_REVERB_TIME,                     // room-acoustics reverb time (int64)
   VALUE_CATEGORY_AUREX_DELTA_MAX,                       // room-acoustics reverb delta maximum (float)
   VALUE_CATEGORY_AUREX_SHAPE_FACTOR,                    // room-acoustics reverb shape factor (float)
   VALUE_CATEGORY_AUREX_EARLY_REFLECTION_DELAY,          // room-acoustics early-reflection delay (int64)
   VALUE_CATEGORY_CATEGORY_TOKEN,                        // a vocabulary token held as a value (int32)
   VALUE_CATEGORY_DELAY,                                 // a delay time (int64)
   VALUE_CATEGORY_ROUTING_INDEX,                         // virtual group, patch, assignment; -1 none (int32)
   VALUE_CATEGORY_PREAMP_GAIN,                           // preamplifier gain in dBu (float)
   VALUE_CATEGORY_OUTPUT_ANALOG_SCALE,                   // analog output scale in dB (float)
   VALUE_CATEGORY_REPETITIONS,                           // trajectory repetition count (float)
   VALUE_CATEGORY_UNTYPED,                               // no fixed kind (media, paths, time bases)
   VALUE_CATEGORY_NANOSECOND_TIME,                       // nanoseconds shown as time code (int64)
   VALUE_CATEGORY_DAMPING_TYPE,                          // reverb damping type (int32)
   VALUE_CATEGORY_TIME_BASE_DECIBELS,                    // dB of a point behind the TimeBase prefix (float)
   VALUE_CATEGORY_VOXFIELD_PAN,                          // a spatial pan (float)
   VALUE_CATEGORY_EQ_TYPE,                               // the type of an EQ band (int32)
   VALUE_CATEGORY_DYNAMICS_TIME,                         // an attack or release time (int64)
   VALUE_CATEGORY_TAPELOFT_TRACK,                        // a playback track (int32)
   VALUE_CATEGORY_DECK_TRANSPORT_STATE,                  // stop, pause, play, record (int32)
   VALUE_CATEGORY_SIGNED_MILLISECONDS,                   // whole milliseconds of either sign (int32)
   VALUE_CATEGORY_RAW_INTEGER64,                         // a 64-bit integer without a text form (int64)
   VALUE_CATEGORY_MTC_TIME,                              // a MIDI time code (int32)
   VALUE_CATEGORY_SCRIPT_RUN_STATE,                      // stop, run, restart (int32)
   VALUE_CATEGORY_DECIMAL_MILLISECONDS,                  // milliseconds with one decimal (int32)
   VALUE_CATEGORY_MAKEUP_GAIN,                           // compressor make-up gain (float)
   VALUE_CATEGORY_DYNAMICS_HOLD_TIME,                    // a gate hold time
   VALUE_CATEGORY_CONFIG_VALUE,                          // an index-mapping configuration
   VALUE_CATEGORY_TIME_CODE_SETTINGS,                    // a word of time-code settings (int64)
   VALUE_CATEGORY_PLAYBACK_STATE,                        // stop, pause, play (int32)
   VALUE_CATEGORY_VOXFIELD_DISTANCE,                     // a spatial distance or offset (float)
   VALUE_CATEGORY_VOXFIELD_SCALE,                        // a spatial scale (float)
   VALUE_CATEGORY_ADDRESS_INFO,                          // an address metadata record in a message
   VALUE_CATEGORY_COLOR,                                 // an RGB colour (int32)
   VALUE_CATEGORY_INTEGER64,                             // a 64-bit integer (int64)
   VALUE_CATEGORY_EXPANDER_RATIO,                        // an expander ratio (float)
   VALUE_CATEGORY_TIME_CODE_HINT,                        // a time-code hint (int32)
   VALUE_CATEGORY_AUREX_MODE,                            // room-acoustics processing mode (int32)
   VALUE_CATEGORY_ADDRESS_VALUE,                         // a control-point address held as a value
   VALUE_CATEGORY_VOLTAGE,                               // a control-input voltage (float)
   VALUE_CATEGORY_SERIAL_SETTINGS,                       // settings text of a serial port (string)
   VALUE_CATEGORY_LATTIX_FAILOVER_SETTINGS,              // failover settings of the module network (int32)
   VALUE_CATEGORY_TAPER_TYPE,                            // a taper type (int32)
   VALUE_CATEGORY_CHANNEL_TEST_CATEGORY,                 // channel kind under test, as a token (int32)
   VALUE_CATEGORY_INDEX_SEQUENCE,                        // a sequence of indices as text (string)
   VALUE_CATEGORY_CHANNEL_TEST_AUDIO_TYPE,               // audio type of a channel test (int32)
   VALUE_CATEGORY_CHANNEL_TEST_STATUS,                   // status of a channel test (int32)
   VALUE_CATEGORY_AUREX_REVERB_INPUT_CONFIG,             // reverb input configuration (int32)
   VALUE_CATEGORY_AUREX_EARLY_REFLECTION_INPUT_CONFIG,   // early-reflection input configuration (int32)
   VALUE_CATEGORY_AUREX_EARLY_REFLECTION_OUTPUT_CONFIG,  // early-reflection output configuration (int32)
   VALUE_CATEGORY_UDP_OUTPUT_RATE,                       // rate of a UDP output stream (int32)
   VALUE_CATEGORY_MTC_COUNT,                             // a MIDI time-code count
   VALUE_CATEGORY_CUE_LIST_ENTRY_ID_CHORD,               // identifier chord of a cue-list entry
   VALUE_CATEGORY_VOXFIELD_POSITION_DETAIL,              // a detailed spatial position
   VALUE_CATEGORY_MESSAGE_DATA,                          // structured data carried in a message
   VALUE_CATEGORY_DELAY_TRIM,                            // a delay trim (int64)
   NUM_VALUE_CATEGORIES                                  // 74: one past the last category
};

static_assert(NUM_VALUE_CATEGORIES == 74, "the category numbers are fixed");
static_assert(sizeof(ValueCategory) == 4, "the category travels as a 32-bit signed number");

// The category's name as written in the category table ("Decibels",
// "EQFrequency"), or null for a number outside 0 to 73.
const char * GetValueCategoryName(ValueCategory category);

} // namespace vexa

#endif
