#include "vexa/norm/VexaValueParseNormalizers.h"

#include <initializer_list>
#include <new>

#include "vexa/norm/ControlPointValueNormalizerFactory.h"
#include "vexa/norm/MapControlPointValueNormalizer.h"
#include "vexa/norm/NamedTextNormalizers.h"
#include "vexa/norm/NumericTextNormalizers.h"
#include "vexa/norm/SharedNormalizerSetup.h"
#include "vexa/norm/StringControlPointValueNormalizer.h"
#include "vexa/norm/VexaDisplayNormalizers.h"
#include "vexa/util/TimeCode.h"

namespace vexa {

using namespace tessel;

namespace {

typedef ConstRef<IControlPointValueNormalizer> NormalizerRef;

ControlPointValue F(float f) {return MakeFloatValue(f);}
ControlPointValue I32(int32 i) {return MakeInt32Value(i);}

// The SMPTE format codes run from 0 to 8; larger codes count as the last one.
const unsigned int MAX_SMPTE_FORMAT = 8;

// The step and minimum of the dynamics-time instances, in nanoseconds.
const int64 DYNAMICS_TIME_STEP_NANOS    = 100000;
const int64 DYNAMICS_TIME_MINIMUM_NANOS = 200000;

// (n) tagged with (category).
template <class NormalizerType> NormalizerType Tagged(NormalizerType n, ValueCategory category)
{
   n.SetValueCategory(category);
   return n;
}

// A format instance whose parsed values are not clamped.
StringControlPointValueNormalizer MakeFormat(ValueCategory category, const char * format)
{
   return Tagged(StringControlPointValueNormalizer(format), category);
}

// A format instance whose parsed values are clamped to (minValue)..(maxValue).
StringControlPointValueNormalizer MakeClampedFormat(ValueCategory category, const char * format, const ControlPointValue & minValue, const ControlPointValue & maxValue)
{
   return Tagged(StringControlPointValueNormalizer(format, minValue, maxValue), category);
}

// As MakeClampedFormat(), with stored values multiplied by (scale) for showing.
StringControlPointValueNormalizer MakeScaledFormat(ValueCategory category, const char * format, const ControlPointValue & minValue, const ControlPointValue & maxValue, const ControlPointValue & scale)
{
   StringControlPointValueNormalizer n = MakeClampedFormat(category, format, minValue, maxValue);
   n.SetScale(scale);
   return n;
}

struct MapEntry
{
   ControlPointValue _raw;
   const char * _text;
};

// A case-insensitive map without fallback: the unset value and the empty
// text first, then (entries) in order. A raw value entered several times
// shows the text it was entered with last; every text parses.
MapControlPointValueNormalizer MakeMap(ValueCategory category, std::initializer_list<MapEntry> entries)
{
   MapControlPointValueNormalizer n(false);
   n.SetValueCategory(category);
   (void) n.PutMapping(ControlPointValue(), ControlPointValue(""));
   for (const MapEntry & e : entries) (void) n.PutMapping(e._raw, ControlPointValue(e._text));
   return n;
}

// The one instance shared by the spatial distance and scale categories.
NormalizerRef GetVoxfieldDistanceParseNormalizer()
{
   static const StringControlPointValueNormalizer s_n = MakeClampedFormat(VALUE_CATEGORY_VOXFIELD_DISTANCE, "%.2f", F(-10000.0f), F(10000.0f));
   return GetSharedNormalizerRef(s_n);
}

// Declares the shared instance of one table row and returns a reference to it.
#define PARSE_ROW(category, expr) case category: {static const auto s_n = (expr); return GetSharedNormalizerRef(s_n);}

} // namespace

NormalizerRef GetValueParseNormalizer(ValueCategory category, unsigned int smpteFormat)
{
   switch(category)
   {
      // Printf-style formats
      PARSE_ROW(VALUE_CATEGORY_INTEGER,              MakeFormat(category, "%i"))
      PARSE_ROW(VALUE_CATEGORY_MILLISECONDS,         MakeClampedFormat(category, "%ims",    I32(0),            I32(100000)))
      PARSE_ROW(VALUE_CATEGORY_DYNAMICS_RATIO,       MakeClampedFormat(category, "%.2f",    F(1.0f),           F(20.0f)))
      PARSE_ROW(VALUE_CATEGORY_EQ_Q,                 MakeClampedFormat(category, "%.02f",   F(0.5f),           F(100.0f)))
      PARSE_ROW(VALUE_CATEGORY_EQ_FREQUENCY,         MakeClampedFormat(category, "%.0fHz",  F(20.0f),          F(20480.0f)))
      PARSE_ROW(VALUE_CATEGORY_VOXFIELD_RATE,        MakeScaledFormat(category,  "%.0f%%",  F(-1000.0f),       F(1000.0f), F(100.0f)))
      PARSE_ROW(VALUE_CATEGORY_ROTATION,             MakeClampedFormat(category, "%.2f",    F(-360.0f),        F(360.0f)))
      PARSE_ROW(VALUE_CATEGORY_OBJECT_NUMBER,        MakeClampedFormat(category, "%i",      I32(-1),           I32(9999)))
      PARSE_ROW(VALUE_CATEGORY_SIGNED_FLOAT,         MakeClampedFormat(category, "%.2f",    F(-10000.0f),      F(10000.0f)))
      PARSE_ROW(VALUE_CATEGORY_NORMALIZED_FLOAT,     MakeScaledFormat(category,  "%.2f%%",  F(0.0f),           F(1.0f), F(100.0f)))
      PARSE_ROW(VALUE_CATEGORY_TEXT,                 MakeFormat(category, "%s"))
      PARSE_ROW(VALUE_CATEGORY_PERCENT,              MakeClampedFormat(category, "%.2f%%",  F(0.0f),           F(100.0f)))
      PARSE_ROW(VALUE_CATEGORY_AUREX_DELTA_MAX,      MakeClampedFormat(category, "%.2f",    F(0.7f),           F(0.99f)))
      PARSE_ROW(VALUE_CATEGORY_AUREX_SHAPE_FACTOR,   MakeClampedFormat(category, "%.2f",    F(2.0f),           F(20.0f)))
      PARSE_ROW(VALUE_CATEGORY_SIGNED_MILLISECONDS,  MakeClampedFormat(category, "%ims",    I32(-512),         I32(512)))
      PARSE_ROW(VALUE_CATEGORY_DECIMAL_MILLISECONDS, MakeClampedFormat(category, "%.01fms", F(10.6f),          F(1638.3f)))
      PARSE_ROW(VALUE_CATEGORY_INTEGER64,            MakeFormat(category, "%lli"))
      PARSE_ROW(VALUE_CATEGORY_EXPANDER_RATIO,       MakeClampedFormat(category, "%.2f",    F(0.1f),           F(1.0f)))
      PARSE_ROW(VALUE_CATEGORY_VOLTAGE,              MakeClampedFormat(category, "%.03fv",  F(0.0f),           F(5.0f)))

      case VALUE_CATEGORY_ROUTING_INDEX:
      {
         // Shown counting from 1, so "none" (-1) shows as 0.
         static const StringControlPointValueNormalizer s_n = []()
         {
            StringControlPointValueNormalizer n = MakeClampedFormat(VALUE_CATEGORY_ROUTING_INDEX, "%i", I32(-1), I32(576));
            n.SetOffsets(I32(1), ControlPointValue());
            return n;
         }();
         return GetSharedNormalizerRef(s_n);
      }

      case VALUE_CATEGORY_VOXFIELD_DISTANCE: case VALUE_CATEGORY_VOXFIELD_SCALE:
         return GetVoxfieldDistanceParseNormalizer();

      // Named values
      PARSE_ROW(VALUE_CATEGORY_BOOLEAN, MakeMap(category, {{MakeBoolValue(true), "t"}, {MakeBoolValue(true), "1"}, {MakeBoolValue(true), "true"},
                                                           {MakeBoolValue(false), "f"}, {MakeBoolValue(false), "0"}, {MakeBoolValue(false), "false"}}))
      PARSE_ROW(VALUE_CATEGORY_DAMPING_TYPE,         MakeMap(category, {{I32(0), "Low"}, {I32(1), "Mid"}}))
      PARSE_ROW(VALUE_CATEGORY_DECK_TRANSPORT_STATE, MakeMap(category, {{I32(0), "Stop"}, {I32(1), "Pause"}, {I32(2), "Play"}, {I32(3), "Record"}}))
      PARSE_ROW(VALUE_CATEGORY_SCRIPT_RUN_STATE,     MakeMap(category, {{I32(0), "Stop"}, {I32(1), "Run"}, {I32(2), "Restart"}}))
      PARSE_ROW(VALUE_CATEGORY_PLAYBACK_STATE,       MakeMap(category, {{I32(0), "Stop"}, {I32(1), "Pause"}, {I32(2), "Play"}}))
      PARSE_ROW(VALUE_CATEGORY_AUREX_MODE,           MakeMap(category, {{I32(0), "Disabled"}, {I32(1), "ER"}, {I32(2), "Aurex-16"}, {I32(3), "Aurex-32"}}))

      // Text normalizers of their own
      PARSE_ROW(VALUE_CATEGORY_DECIBELS,                             Tagged(DecibelStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_POINT,                                Tagged(PointStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_CATEGORY_TOKEN,                       Tagged(CategoryControlPointValueNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_REPETITIONS,                          Tagged(RepetitionsDisplayNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_DYNAMICS_TIME,                        Tagged(DynamicsTimeDisplayNormalizer(DYNAMICS_TIME_STEP_NANOS, DYNAMICS_TIME_MINIMUM_NANOS), category))
      PARSE_ROW(VALUE_CATEGORY_TAPELOFT_TRACK,                       Tagged(TLRXTrackStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_MAKEUP_GAIN,                          Tagged(MakeupGainDecibelStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_DYNAMICS_HOLD_TIME,                   Tagged(DynamicsTimeDisplayNormalizer(DYNAMICS_TIME_STEP_NANOS, 0), category))
      PARSE_ROW(VALUE_CATEGORY_ADDRESS_INFO,                         Tagged(AddressInfoStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_COLOR,                                Tagged(RGBStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_TIME_CODE_HINT,                       Tagged(TimeCodeHintStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_SERIAL_SETTINGS,                      Tagged(SerialSettingsStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_LATTIX_FAILOVER_SETTINGS,             Tagged(LattixFailoverSettingsStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_TAPER_TYPE,                           Tagged(TaperTypeStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_CHANNEL_TEST_CATEGORY,                Tagged(ChannelTestCategoryStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_INDEX_SEQUENCE,                       Tagged(IndexSequenceStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_CHANNEL_TEST_AUDIO_TYPE,              Tagged(ChannelTestAudioTypeStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_CHANNEL_TEST_STATUS,                  Tagged(ChannelTestStatusStringNormalizer(), category))
      PARSE_ROW(VALUE_CATEGORY_AUREX_REVERB_INPUT_CONFIG,            Tagged(AurexInputConfigNormalizer(true), category))
      PARSE_ROW(VALUE_CATEGORY_AUREX_EARLY_REFLECTION_INPUT_CONFIG,  Tagged(AurexInputConfigNormalizer(false), category))
      PARSE_ROW(VALUE_CATEGORY_AUREX_EARLY_REFLECTION_OUTPUT_CONFIG, Tagged(AurexOutputConfigNormalizer(), category))

      // Shared display normalizers
      case VALUE_CATEGORY_PAN:                          return GetPanDisplayNormalizer();
      case VALUE_CATEGORY_EQ_GAIN:                      return GetEQGainDisplayNormalizer();
      case VALUE_CATEGORY_WAIT_FADE_TIME:               return GetWaitFadeDisplayNormalizer(false);
      case VALUE_CATEGORY_AUREX_REVERB_TIME:            return GetAurexReverbTimeDisplayNormalizer();
      case VALUE_CATEGORY_AUREX_EARLY_REFLECTION_DELAY: return GetAurexERDelayDisplayNormalizer();
      case VALUE_CATEGORY_DELAY:                        return GetDelayDisplayNormalizer(1, true, false);
      case VALUE_CATEGORY_PREAMP_GAIN:                  return GetPreampGainDisplayNormalizer("dBu");
      case VALUE_CATEGORY_OUTPUT_ANALOG_SCALE:          return GetOutputAnalogScaleDisplayNormalizer("dB");
      case VALUE_CATEGORY_NANOSECOND_TIME:              return GetNanosecondSMPTEDisplayNormalizer((smpteFormat < MAX_SMPTE_FORMAT) ? smpteFormat : MAX_SMPTE_FORMAT);
      case VALUE_CATEGORY_VOXFIELD_PAN:                 return GetVoxfieldPanDisplayNormalizer();
      case VALUE_CATEGORY_EQ_TYPE:                      return GetEQTypeDisplayNormalizer(1);
      case VALUE_CATEGORY_MTC_TIME:                     return GetMTCDisplayNormalizer(true, true);
      case VALUE_CATEGORY_UDP_OUTPUT_RATE:              return GetUDPOutputRateDisplayNormalizer();
      case VALUE_CATEGORY_MTC_COUNT:                    return GetMTCCountDisplayNormalizer();
      case VALUE_CATEGORY_CUE_LIST_ENTRY_ID_CHORD:      return GetCueListEntryIDChordDisplayNormalizer();
      case VALUE_CATEGORY_VOXFIELD_POSITION_DETAIL:     return GetVoxfieldPositionDetailDisplayNormalizer();
      case VALUE_CATEGORY_DELAY_TRIM:                   return GetDelayDisplayNormalizer(1, true, true);

      default:
         return NormalizerRef();  // no text form (or not a category at all)
   }
}

#undef PARSE_ROW

// A counted copy of the parse normalizer of (category), value category tag
// included; null when the category has none or memory runs out.
static ControlPointValueNormalizerRef CloneParseNormalizer(ValueCategory category)
{
   const NormalizerRef n = GetValueParseNormalizer(category, SMPTE_FORMAT_30FPS);
   return n ? ControlPointValueNormalizerRef(n->Clone()) : ControlPointValueNormalizerRef();
}

// A new object for the normalizer factory, for (typeCode) when it is the code
// of a text normalizer whose archive the factory must read back.
ControlPointValueNormalizerRef __createValueParseNormalizerObj(uint32 typeCode)
{
   IControlPointValueNormalizer * n = nullptr;
   switch(typeCode)
   {
      case NORMALIZER_TYPE_DYNAMICS_TIME_DISPLAY:      n = new (std::nothrow) DynamicsTimeDisplayNormalizer(DYNAMICS_TIME_STEP_NANOS, DYNAMICS_TIME_MINIMUM_NANOS); break;
      case NORMALIZER_TYPE_DECIBEL_STRING:             n = new (std::nothrow) DecibelStringNormalizer;                                                              break;
      case NORMALIZER_TYPE_MAKEUP_GAIN_DECIBEL_STRING: n = new (std::nothrow) MakeupGainDecibelStringNormalizer;                                                    break;
      case NORMALIZER_TYPE_AUREX_INPUT_CONFIG:         n = new (std::nothrow) AurexInputConfigNormalizer(false);                                                    break;

      case NORMALIZER_TYPE_POINT_STRING:            return CloneParseNormalizer(VALUE_CATEGORY_POINT);
      case NORMALIZER_TYPE_CATEGORY:                return CloneParseNormalizer(VALUE_CATEGORY_CATEGORY_TOKEN);
      case NORMALIZER_TYPE_TLRX_TRACK_STRING:       return CloneParseNormalizer(VALUE_CATEGORY_TAPELOFT_TRACK);
      case NORMALIZER_TYPE_REPETITIONS_DISPLAY:     return CloneParseNormalizer(VALUE_CATEGORY_REPETITIONS);
      case NORMALIZER_TYPE_RGB_STRING:              return CloneParseNormalizer(VALUE_CATEGORY_COLOR);
      case NORMALIZER_TYPE_ADDRESS_INFO_STRING:     return CloneParseNormalizer(VALUE_CATEGORY_ADDRESS_INFO);
      case NORMALIZER_TYPE_SERIAL_SETTINGS_STRING:  return CloneParseNormalizer(VALUE_CATEGORY_SERIAL_SETTINGS);
      case NORMALIZER_TYPE_LATTIX_FAILOVER_STRING:  return CloneParseNormalizer(VALUE_CATEGORY_LATTIX_FAILOVER_SETTINGS);
      case NORMALIZER_TYPE_TAPER_TYPE_STRING:       return CloneParseNormalizer(VALUE_CATEGORY_TAPER_TYPE);
      case NORMALIZER_TYPE_CHANNEL_TEST_CATEGORY:   return CloneParseNormalizer(VALUE_CATEGORY_CHANNEL_TEST_CATEGORY);
      case NORMALIZER_TYPE_INDEX_SEQUENCE_STRING:   return CloneParseNormalizer(VALUE_CATEGORY_INDEX_SEQUENCE);
      case NORMALIZER_TYPE_CHANNEL_TEST_AUDIO_TYPE: return CloneParseNormalizer(VALUE_CATEGORY_CHANNEL_TEST_AUDIO_TYPE);
      case NORMALIZER_TYPE_CHANNEL_TEST_STATUS:     return CloneParseNormalizer(VALUE_CATEGORY_CHANNEL_TEST_STATUS);
      case NORMALIZER_TYPE_AUREX_OUTPUT_CONFIG:     return CloneParseNormalizer(VALUE_CATEGORY_AUREX_EARLY_REFLECTION_OUTPUT_CONFIG);

      // Display normalizers whose archives name the parse table's instances.
      case NORMALIZER_TYPE_MTC_DISPLAY:             return CloneParseNormalizer(VALUE_CATEGORY_MTC_TIME);
      case NORMALIZER_TYPE_PREAMP_GAIN:             return CloneParseNormalizer(VALUE_CATEGORY_PREAMP_GAIN);
      case NORMALIZER_TYPE_OUTPUT_ANALOG_SCALE:     return CloneParseNormalizer(VALUE_CATEGORY_OUTPUT_ANALOG_SCALE);
      case NORMALIZER_TYPE_UDP_OUTPUT_RATE:         return CloneParseNormalizer(VALUE_CATEGORY_UDP_OUTPUT_RATE);
      case NORMALIZER_TYPE_MTC_COUNT_DISPLAY:       return CloneParseNormalizer(VALUE_CATEGORY_MTC_COUNT);

      default:
         return ControlPointValueNormalizerRef();  // the time-code hint among them: never re-created
   }
   if (n == nullptr) TWARN_OUT_OF_MEMORY;
   return ControlPointValueNormalizerRef(n);
}

} // namespace vexa
