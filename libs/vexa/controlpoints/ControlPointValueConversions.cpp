// Conversions of control-point values between types, their storage text and
// its parser, trajectory interpolation, and the control-deck key strings.

#include "vexa/controlpoints/ControlPointVocabulary.h"
#include "vexa/controlpoints/ControlPointValue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "tessel/system/Diagnostics.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/StringTokenizer.h"
#include "tessel/util/TextUtilityFunctions.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

namespace vexa {

using namespace tessel;

// Lists nest only a level or two; the bound keeps a list that (by mistake)
// holds itself from looping forever.
static const uint32 MAX_LIST_UNWRAP_DEPTH = 64;

// The most bytes a bytes value shows as string text.
static const uint32 MAX_BYTES_IN_STRING_TEXT = 128;

// Rounds half away from zero into the int32 range (NaN gives 0).
static int32 RoundToInt32(double x)
{
   if (std::isnan(x)) return 0;
   const double r = (x >= 0.0) ? std::floor(x + 0.5) : -std::floor(0.5 - x);
   if (r >= 2147483647.0) return std::numeric_limits<int32>::max();
   if (r <= -2147483648.0) return std::numeric_limits<int32>::min();
   return static_cast<int32>(r);
}

// The float as text: six decimals at most, trailing zeros and a trailing
// point removed (0.5 gives "0.5", 2.0 gives "2").
static String FloatText(float f)
{
   return String("%1").Arg(static_cast<double>(f), 0u, 0xFFFFFFFFu);
}

// The first two words of (text) as floats; a missing word gives 0.
static Point ParsePoint(const String & text)
{
   StringTokenizer tok(text.Cstr());
   const char * x = tok.GetNextToken();
   const char * y = x ? tok.GetNextToken() : nullptr;
   return Point(x ? static_cast<float>(atof(x)) : 0.0f, y ? static_cast<float>(atof(y)) : 0.0f);
}

// The token count the installed vocabulary gives addresses of (a)'s kind, 0
// for an address it does not know or when no vocabulary is installed (then
// address values store as the empty text).
static int GetNumTokensOf(const ControlPointAddress & a)
{
   return GetNumTokensForAddressKind(a);
}

ControlPointValue ControlPointValue :: CoercedToType(ValueType target) const
{
   const ControlPointValue * src = this;
   for (uint32 depth = 0; depth <= MAX_LIST_UNWRAP_DEPTH; depth++)
   {
      if (src->_type == target) return *src;

      const ListValueSet * list = src->GetValueVList().GetObjectPointer();
      if ((list == nullptr) || (list->GetValues().IsEmpty())) break;
      src = &list->GetValues()[0];
   }
   if (src->_type == target) return *src;

   const ControlPointValue & v = *src;
   const ValueType from = v._type;
   ControlPointValue ret;
   switch(target)
   {
      case VALUE_TYPE_BOOL:
      {
         bool b = false;
         switch(from)
         {
            case VALUE_TYPE_FLOAT:   b = (v._u._float >= 0.5f);                                   break;
            case VALUE_TYPE_INT32:   b = (v._u._int32 != 0);                                      break;
            case VALUE_TYPE_INT64:   b = (v._u._int64 != 0);                                      break;
            case VALUE_TYPE_STRING:  b = ParseBool(v.StringPayload(), false);                     break;
            case VALUE_TYPE_POINT:   b = (v.PointPayload().x() >= 0.5f);                          break;
            case VALUE_TYPE_ADDRESS: b = (v.AddressPayload().GetToken(0) != 0);                   break;
            case VALUE_TYPE_MESSAGE: case VALUE_TYPE_CONFIG: case VALUE_TYPE_BYTES: b = (v.IsNullReference() == false); break;
            default:                 /* false */                                                  break;
         }
         ret.SetValueBool(b);
      }
      break;

      case VALUE_TYPE_FLOAT:
      {
         float f = 0.0f;
         switch(from)
         {
            case VALUE_TYPE_BOOL:   f = v._u._bool ? 1.0f : 0.0f;                                   break;
            case VALUE_TYPE_INT32:  f = static_cast<float>(v._u._int32);                            break;
            case VALUE_TYPE_INT64:  f = static_cast<float>(v._u._int64);                            break;
            case VALUE_TYPE_STRING: f = static_cast<float>(atof(v.StringPayload().Cstr()));         break;
            case VALUE_TYPE_POINT:  f = v.PointPayload().x();                                       break;
            default:                /* 0.0 */                                                       break;
         }
         ret.SetValueFloat(f);
      }
      break;

      case VALUE_TYPE_INT32:
      {
         int32 i = 0;
         switch(from)
         {
            case VALUE_TYPE_BOOL:   i = v._u._bool ? 1 : 0;                                          break;
            case VALUE_TYPE_FLOAT:  i = RoundToInt32(v._u._float);                                   break;
            case VALUE_TYPE_INT64:  i = static_cast<int32>(static_cast<uint32>(v._u._int64));        break;
            case VALUE_TYPE_STRING: i = static_cast<int32>(atol(v.StringPayload().Cstr()));          break;
            case VALUE_TYPE_POINT:  i = RoundToInt32(v.PointPayload().x());                          break;
            default:                /* 0 */                                                          break;
         }
         ret.SetValueInt32(i);
      }
      break;

      case VALUE_TYPE_INT64:
      {
         int64 i = 0;
         switch(from)
         {
            case VALUE_TYPE_BOOL:   i = v._u._bool ? 1 : 0;                                          break;
            case VALUE_TYPE_FLOAT:  i = RoundToInt32(v._u._float);                                   break;
            case VALUE_TYPE_INT32:  i = v._u._int32;                                                 break;
            case VALUE_TYPE_STRING: i = static_cast<int64>(atoll(v.StringPayload().Cstr()));         break;
            case VALUE_TYPE_POINT:  i = RoundToInt32(v.PointPayload().x());                          break;
            default:                /* 0 */                                                          break;
         }
         ret.SetValueInt64(i);
      }
      break;

      case VALUE_TYPE_STRING:
      {
         String s;
         switch(from)
         {
            case VALUE_TYPE_BOOL:    s = v._u._bool ? "true" : "false";                                                   break;
            case VALUE_TYPE_FLOAT:   s = FloatText(v._u._float);                                                          break;
            case VALUE_TYPE_INT32:   s = String("%1").Arg(static_cast<int>(v._u._int32));                                 break;
            case VALUE_TYPE_INT64:   s = String("%1").Arg(static_cast<long long>(v._u._int64));                           break;
            case VALUE_TYPE_POINT:   s = String("%1,%2").Arg(FloatText(v.PointPayload().x())).Arg(FloatText(v.PointPayload().y())); break;
            case VALUE_TYPE_ADDRESS: s = v.AddressPayload().ToUserFriendly(-1).ToString(true);                            break;
            case VALUE_TYPE_BYTES:
            {
               const ByteBuffer * b = v.RefPayload<ConstRef<ByteBuffer> >().GetObjectPointer();
               if (b) s = HexBytesToString(b->GetBuffer(), (b->GetNumBytes() < MAX_BYTES_IN_STRING_TEXT) ? b->GetNumBytes() : MAX_BYTES_IN_STRING_TEXT);
            }
            break;
            default: /* empty */ break;
         }
         ret.SetValueString(s);
      }
      break;

      case VALUE_TYPE_POINT:
      {
         Point p;
         switch(from)
         {
            case VALUE_TYPE_BOOL:   p.Set(v._u._bool ? 1.0f : 0.0f, 0.0f);                break;
            case VALUE_TYPE_FLOAT:  p.Set(v._u._float, 0.0f);                             break;
            case VALUE_TYPE_INT32:  p.Set(static_cast<float>(v._u._int32), 0.0f);         break;
            case VALUE_TYPE_INT64:  p.Set(static_cast<float>(v._u._int64), 0.0f);         break;
            case VALUE_TYPE_STRING: p = ParsePoint(v.StringPayload());                    break;
            case VALUE_TYPE_BYTES:  p.Set(-1.0f, 0.0f);                                   break;
            default:                /* (0, 0) */                                          break;
         }
         ret.SetValuePoint(p);
      }
      break;

      case VALUE_TYPE_VLIST:
      {
         ListValueSet * list = new (std::nothrow) ListValueSet(*this);
         if (list) ret.SetValueVList(Ref<ListValueSet>(list));
         else
         {
            TWARN_OUT_OF_MEMORY;
            ret.SetValueVList(Ref<ListValueSet>());
         }
      }
      break;

      default:
         ret.SetToDefaultForValueType(static_cast<uint8>((target < NUM_VALUE_TYPES) ? target : NUM_VALUE_TYPES));
      break;
   }
   return ret;
}

// Wraps (s) in (open) and (close) when it holds a space.
static String WrappedIfSpaced(const String & s, char open, char close)
{
   if (s.IndexOf(' ') < 0) return s;
   String ret;
   ret += open;
   ret += s;
   ret += close;
   return ret;
}

String ControlPointValue :: SaveValueToString(bool quoted) const
{
   char buf[128];
   switch(_type)
   {
      case VALUE_TYPE_BOOL:  return _u._bool ? "true" : "false";
      case VALUE_TYPE_FLOAT: snprintf(buf, sizeof(buf), "%f", static_cast<double>(_u._float)); return buf;
      case VALUE_TYPE_INT32: snprintf(buf, sizeof(buf), "%i", static_cast<int>(_u._int32)); return buf;
      case VALUE_TYPE_INT64: snprintf(buf, sizeof(buf), "%lli", static_cast<long long>(_u._int64)); return buf;
      case VALUE_TYPE_POINT: snprintf(buf, sizeof(buf), "%f,%f", static_cast<double>(PointPayload().x()), static_cast<double>(PointPayload().y())); return buf;

      case VALUE_TYPE_STRING:
      {
         if (quoted == false) return StringPayload();
         String s = StringPayload();
         (void) s.Replace("\"", "\\\"");
         if ((s.Length() > 0) && ((s.IndexOf(' ') >= 0) || (s.IndexOf('\t') >= 0)))
         {
            String w("\"");
            w += s;
            w += '\"';
            return w;
         }
         return s;
      }

      case VALUE_TYPE_ADDRESS:
      {
         const ControlPointAddress & a = AddressPayload();
         const String s = a.ToUserFriendly(GetNumTokensOf(a)).ToString(true);
         return quoted ? WrappedIfSpaced(s, '(', ')') : s;
      }

      case VALUE_TYPE_BYTES:
      {
         const ByteBuffer * b = RefPayload<ConstRef<ByteBuffer> >().GetObjectPointer();
         const String s = b ? HexBytesToString(*b) : String();
         return quoted ? WrappedIfSpaced(s, '(', ')') : s;
      }

      case VALUE_TYPE_MESSAGE: snprintf(buf, sizeof(buf), "msg=%p",   static_cast<const void *>(RefPayload<MessageRef>().GetObjectPointer()));       return buf;
      case VALUE_TYPE_CONFIG:  snprintf(buf, sizeof(buf), "cfg=%p",   static_cast<const void *>(RefPayload<Ref<Config> >().GetObjectPointer()));     return buf;
      case VALUE_TYPE_VLIST:   snprintf(buf, sizeof(buf), "vlist=%p", static_cast<const void *>(RefPayload<Ref<ListValueSet> >().GetObjectPointer())); return buf;

      default: return "null";
   }
}

void ControlPointValue :: SetValueFromString(const String & text, int32 valueType)
{
   switch(valueType)
   {
      case VALUE_TYPE_BOOL:
      {
         bool b = false;
         for (uint32 i = 0; i < text.Length(); i++)
         {
            const char c = text[i];
            if ((c == 't') || (c == 'T') || (c == '1')) {b = true; break;}
         }
         SetValueBool(b);
      }
      break;

      case VALUE_TYPE_FLOAT:  SetValueFloat(static_cast<float>(atof(text.Trim().Cstr())));                          break;
      case VALUE_TYPE_INT32:  SetValueInt32(static_cast<int32>(static_cast<uint32>(atol(text.Trim().Cstr()))));      break;
      case VALUE_TYPE_INT64:  SetValueInt64(Atoll(text.Trim().Cstr()));                                             break;
      case VALUE_TYPE_STRING: SetValueString(text);                                                                 break;
      case VALUE_TYPE_POINT:  SetValuePoint(ParsePoint(text.Trim()));                                               break;

      case VALUE_TYPE_MESSAGE: SetValueMessage(MessageRef());      break;
      case VALUE_TYPE_CONFIG:  SetValueConfig(Ref<Config>());      break;
      case VALUE_TYPE_VLIST:   SetValueVList(Ref<ListValueSet>()); break;

      case VALUE_TYPE_ADDRESS:
      {
         ControlPointAddress a;
         if (a.FromString(text.Trim(), true).IsError()) a = ControlPointAddress();
         SetValueAddress(a.FromUserFriendly(GetNumTokensOf(a)));
      }
      break;

      case VALUE_TYPE_BYTES:
         SetValueBytes(ParseHexBytes(text.Cstr()));
      break;

      default:
         ChangeType(VALUE_TYPE_UNSET);
      break;
   }
}

ControlPointValue ControlPointValue :: GetInterpolatedTrajectoryValue(int64 time, bool & interpolated, const IControlPointValueNormalizer * normalizer) const
{
   interpolated = false;

   const ListValueSet * list = GetValueVList().GetObjectPointer();
   if (list == nullptr) return *this;

   const Queue<ControlPointValue> & entries = list->GetValues();
   if (entries.IsEmpty()) return ControlPointValue();

   uint32 ei = 0;
   while ((ei < entries.GetNumItems()) && (entries[ei].GetTimeStamp() < time)) ei++;
   if (ei == entries.GetNumItems()) return entries.Tail();

   const ControlPointValue & e = entries[ei];
   if (ei == 0)
   {
      interpolated = (e.GetTimeStamp() != std::numeric_limits<int64>::max());
      return e;
   }

   const ControlPointValue & p = entries[ei - 1];
   // In double throughout: the difference of two time stamps may not fit int64.
   const float f = static_cast<float>((static_cast<double>(time) - static_cast<double>(p.GetTimeStamp())) / (static_cast<double>(e.GetTimeStamp()) - static_cast<double>(p.GetTimeStamp())));

   interpolated = true;
   if (normalizer)
   {
      const ControlPointValue na = normalizer->NormalizeValue(p, 0);
      const ControlPointValue nb = normalizer->NormalizeValue(e, 0);
      const float a = (na.GetValueType() == VALUE_TYPE_FLOAT) ? na.GetValueFloat(0.0f) : -1.0f;
      const float b = (nb.GetValueType() == VALUE_TYPE_FLOAT) ? nb.GetValueFloat(0.0f) : -1.0f;
      ControlPointValue r;
      r.SetValueFloat((b * f) + ((1.0f - f) * a));
      return normalizer->DenormalizeValue(r, 0);
   }

   if ((p._type == e._type) && (e.GetTimeStamp() > p.GetTimeStamp()))
   {
      // Only floats scale by a float; between entries of any other type the
      // earlier entry holds until the later one is reached.
      if (e._type != VALUE_TYPE_FLOAT) return p;

      ControlPointValue fe;
      fe.SetValueFloat(f);
      ControlPointValue fp;
      fp.SetValueFloat(1.0f - f);

      ControlPointValue ret(e);
      ret *= fe;
      ControlPointValue scaledP(p);
      scaledP *= fp;
      ret += scaledP;
      return ret;
   }

   return (p._type == VALUE_TYPE_UNSET) ? e : p;
}

status_t ParseTapeloftControlDeckKeyString(const String & text, ControlPointAddress & address, ControlPointValue & value, int32 u, int32 f, int32 d, int32 t)
{
   const int32 eq = text.IndexOf('=');
   if (eq < 0) return B_ERROR;

   String key = text.Substring(0, static_cast<uint32>(eq)).Trim();
   (void) key.Replace("d", String("%1").Arg(static_cast<int>(d)));
   (void) key.Replace("u", String("%1").Arg(static_cast<int>(u)));
   (void) key.Replace("f", String("%1").Arg(static_cast<int>(f)));
   (void) key.Replace("t", String("%1").Arg(static_cast<int>(t)));
   (void) key.Replace("x", String("%1").Arg(static_cast<int>(static_cast<int32>(static_cast<uint32>(d) * 512u + static_cast<uint32>(t)))));

   ControlPointAddress parsed;
   if (parsed.FromString(key, false).IsError()) return B_ERROR;
   address = parsed.WithPrefix(static_cast<int16>(5));

   const String valueText = text.Substring(static_cast<uint32>(eq) + 1).Trim();
   if (valueText.Length() == 0) return B_ERROR;

   const String arg = valueText.Substring(1);
   switch(valueText[0])
   {
      case 'b': value.SetValueBool(arg.FirstChar() != '0');                                     break;
      case 'i': value.SetValueInt32(static_cast<int32>(static_cast<uint32>(atol(arg.Cstr()))));  break;
      case 'I': value.SetValueInt64(Atoll(arg.Cstr()));                                         break;
      case 'f': value.SetValueFloat(static_cast<float>(atof(arg.Cstr())));                      break;
      case 's': value.SetValueString(arg);                                                      break;

      case 'p':
      {
         const int32 comma = arg.IndexOf(',');
         const float y = (comma >= 0) ? static_cast<float>(atof(arg.Cstr() + comma + 1)) : 0.0f;
         value.SetValuePoint(Point(static_cast<float>(atof(arg.Cstr())), y));
      }
      break;

      case 'a':
      {
         ControlPointAddress a;
         if (a.FromString(arg, false).IsError()) a = ControlPointAddress();
         value.SetValueAddress(a);
      }
      break;

      case 'm': value.SetValueMessage(GetMessageFromPool(0)); break;
      case 'r': value.SetValueMessage(GetMessageFromPool(3)); break;

      default: /* value left as it was */ break;
   }
   return B_NO_ERROR;
}

} // namespace vexa
