#include "vexa/kalvex/KalvexUtilityFunctions.h"

#include <utility>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/ControlPointValue.h"

namespace vexa {

using namespace tessel;

const Hashtable<int16, Void> & GetPrefixTokens()
{
   static const Hashtable<int16, Void> _prefixTokens = []()
   {
      Hashtable<int16, Void> t;
      static const int16 prefixes[] = {CPT_MINIMUM, CPT_MAXIMUM, CPT_INFO, CPT_SET, CPT_AVERAGE, CPT_MASTER, CPT_WAITTIME, CPT_FADETIME, CPT_TIMEBASE};
      for (int16 p : prefixes) (void) t.PutWithDefault(p);
      return t;
   }();
   return _prefixTokens;
}

// The default value of a category that has exactly one; only called for those.
static ControlPointValue MakeDefaultValue(ValueCategory category)
{
   ControlPointValue v;
   switch(category)
   {
      case VALUE_CATEGORY_BOOLEAN: case VALUE_CATEGORY_POINT:
         v.SetValueBool(false);
      break;

      case VALUE_CATEGORY_INTEGER:               case VALUE_CATEGORY_MILLISECONDS:         case VALUE_CATEGORY_WAIT_FADE_TIME:
      case VALUE_CATEGORY_DAMPING_TYPE:          case VALUE_CATEGORY_TAPELOFT_TRACK:       case VALUE_CATEGORY_DECK_TRANSPORT_STATE:
      case VALUE_CATEGORY_SIGNED_MILLISECONDS:   case VALUE_CATEGORY_MTC_TIME:             case VALUE_CATEGORY_SCRIPT_RUN_STATE:
      case VALUE_CATEGORY_PLAYBACK_STATE:        case VALUE_CATEGORY_COLOR:                case VALUE_CATEGORY_TIME_CODE_HINT:
      case VALUE_CATEGORY_AUREX_MODE:            case VALUE_CATEGORY_TAPER_TYPE:           case VALUE_CATEGORY_CHANNEL_TEST_AUDIO_TYPE:
      case VALUE_CATEGORY_CHANNEL_TEST_STATUS:
         v.SetValueInt32(0);
      break;

      case VALUE_CATEGORY_OBJECT_NUMBER: case VALUE_CATEGORY_ROUTING_INDEX: case VALUE_CATEGORY_UDP_OUTPUT_RATE:
         v.SetValueInt32(-1);
      break;

      case VALUE_CATEGORY_CATEGORY_TOKEN: case VALUE_CATEGORY_CHANNEL_TEST_CATEGORY:
         v.SetValueInt32(CPT_UNKNOWN);
      break;

      case VALUE_CATEGORY_LATTIX_FAILOVER_SETTINGS: v.SetValueInt32(3);   break;
      case VALUE_CATEGORY_EQ_TYPE:                  v.SetValueInt32(8);   break;
      case VALUE_CATEGORY_DECIMAL_MILLISECONDS:     v.SetValueInt32(100); break;

      case VALUE_CATEGORY_PAN:          case VALUE_CATEGORY_ROTATION:           case VALUE_CATEGORY_EQ_GAIN:
      case VALUE_CATEGORY_SIGNED_FLOAT: case VALUE_CATEGORY_NORMALIZED_FLOAT:   case VALUE_CATEGORY_PERCENT:
      case VALUE_CATEGORY_VOXFIELD_PAN: case VALUE_CATEGORY_MAKEUP_GAIN:        case VALUE_CATEGORY_DYNAMICS_HOLD_TIME:
      case VALUE_CATEGORY_VOXFIELD_DISTANCE: case VALUE_CATEGORY_VOLTAGE:
         v.SetValueFloat(0.0f);
      break;

      case VALUE_CATEGORY_DYNAMICS_RATIO: case VALUE_CATEGORY_EQ_Q:           case VALUE_CATEGORY_VOXFIELD_RATE:
      case VALUE_CATEGORY_REPETITIONS:    case VALUE_CATEGORY_VOXFIELD_SCALE: case VALUE_CATEGORY_EXPANDER_RATIO:
         v.SetValueFloat(1.0f);
      break;

      case VALUE_CATEGORY_DECIBELS: case VALUE_CATEGORY_TIME_BASE_DECIBELS:
         v.SetValueFloat(-90.0f);
      break;

      case VALUE_CATEGORY_PREAMP_GAIN:         v.SetValueFloat(10.0f); break;
      case VALUE_CATEGORY_OUTPUT_ANALOG_SCALE: v.SetValueFloat(16.0f); break;

      case VALUE_CATEGORY_DELAY:       case VALUE_CATEGORY_NANOSECOND_TIME: case VALUE_CATEGORY_RAW_INTEGER64:
      case VALUE_CATEGORY_TIME_CODE_SETTINGS: case VALUE_CATEGORY_INTEGER64: case VALUE_CATEGORY_DELAY_TRIM:
         v.SetValueInt64(0);
      break;

      case VALUE_CATEGORY_AUREX_REVERB_TIME: v.SetValueInt64(2000000000LL); break;

      case VALUE_CATEGORY_TEXT: case VALUE_CATEGORY_INDEX_SEQUENCE:
         v.SetValueString(String());
      break;

      case VALUE_CATEGORY_SERIAL_SETTINGS: v.SetValueString("38400,8N1,H"); break;

      case VALUE_CATEGORY_ADDRESS_INFO: case VALUE_CATEGORY_MESSAGE_DATA:
         v.SetValueMessage(MessageRef());
      break;

      case VALUE_CATEGORY_CONFIG_VALUE:  v.SetValueConfig(Ref<Config>());              break;
      case VALUE_CATEGORY_ADDRESS_VALUE: v.SetValueAddress(ControlPointAddress());     break;

      default:  // VALUE_CATEGORY_UNTYPED: an unset value of its own
      break;
   }
   return v;
}

// One object per category, built on its first request. A function-local
// static gives the one-time build that other threads wait for, a retry when
// the build throws, and destruction at exit.
template <int C> static const ControlPointValue & GetBuiltDefaultValue()
{
   static const ControlPointValue _value = MakeDefaultValue(static_cast<ValueCategory>(C));
   return _value;
}

typedef const ControlPointValue & (*DefaultValueGetter)();

template <class Seq> struct DefaultValueGetters;
template <int... Cs> struct DefaultValueGetters<std::integer_sequence<int, Cs...> >
{
   static constexpr DefaultValueGetter _getters[] = {&GetBuiltDefaultValue<Cs>...};
};
template <int... Cs> constexpr DefaultValueGetter DefaultValueGetters<std::integer_sequence<int, Cs...> >::_getters[];

const ControlPointValue & GetDefaultValueForCategory(ValueCategory category)
{
   switch(category)
   {
      case VALUE_CATEGORY_EQ_FREQUENCY: case VALUE_CATEGORY_AUREX_DELTA_MAX: case VALUE_CATEGORY_AUREX_SHAPE_FACTOR:
      case VALUE_CATEGORY_AUREX_EARLY_REFLECTION_DELAY: case VALUE_CATEGORY_DYNAMICS_TIME:
         LogTime(TESSEL_LOG_ERROR, "GetDefaultValueForCategory:  This category has multiple defaults.  Please call the appropriate custom function instead.\n");
         return ControlPointValue::_defaultControlPointValue;

      case VALUE_CATEGORY_UNSPECIFIED: case VALUE_CATEGORY_AUREX_REVERB_INPUT_CONFIG: case VALUE_CATEGORY_AUREX_EARLY_REFLECTION_INPUT_CONFIG:
      case VALUE_CATEGORY_AUREX_EARLY_REFLECTION_OUTPUT_CONFIG: case VALUE_CATEGORY_MTC_COUNT: case VALUE_CATEGORY_CUE_LIST_ENTRY_ID_CHORD:
      case VALUE_CATEGORY_VOXFIELD_POSITION_DETAIL:
         return ControlPointValue::_defaultControlPointValue;

      default:
         if ((category < 0) || (category >= NUM_VALUE_CATEGORIES)) return ControlPointValue::_defaultControlPointValue;
         return DefaultValueGetters<std::make_integer_sequence<int, NUM_VALUE_CATEGORIES> >::_getters[category]();
   }
}

} // namespace vexa
