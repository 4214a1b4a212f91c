#include "vexa/norm/StringControlPointValueNormalizer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "tessel/message/Message.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/norm/TypedNumberParsing.h"

namespace vexa {

using namespace tessel;

static const char * const STRING_FORMAT_FIELD       = "s_fs";
static const char * const STRING_ENFORCE_RANGE_FIELD = "s_er";
static const char * const STRING_VALUES_FIELD       = "s_cc";

// Text buffer for printed numbers; longer String values get their length
// plus this much room.
static const uint32 TEXT_BUFFER_SIZE = 256;
static const uint32 LONG_STRING_THRESHOLD = 128;

// Width and precision digits kept from a format; more would only ask for
// text longer than the buffer.
static const uint32 MAX_FORMAT_NUMBER_DIGITS = 3;

StringControlPointValueNormalizer :: StringControlPointValueNormalizer()
   : _formatType(VALUE_TYPE_UNSET), _enforceRange(false)
{
   // empty
}

StringControlPointValueNormalizer :: StringControlPointValueNormalizer(const String & format)
   : _formatType(VALUE_TYPE_UNSET), _enforceRange(false)
{
   SetFormat(format);
}

StringControlPointValueNormalizer :: StringControlPointValueNormalizer(const String & format, const ControlPointValue & minValue, const ControlPointValue & maxValue)
   : _formatType(VALUE_TYPE_UNSET), _minValue(minValue), _maxValue(maxValue), _enforceRange(true)
{
   SetFormat(format);
}

StringControlPointValueNormalizer :: StringControlPointValueNormalizer(const String & format, const IControlPointValueNormalizer & range)
   : _formatType(VALUE_TYPE_UNSET), _enforceRange(true)
{
   SetFormat(format);
   ControlPointValue zero, one;
   zero.SetValueFloat(0.0f);
   one.SetValueFloat(1.0f);
   _minValue = range.DenormalizeValue(zero, 0);
   _maxValue = range.DenormalizeValue(one, 0);
}

void StringControlPointValueNormalizer :: SetFormat(const String & format)
{
   _format     = format;
   _formatType = GetTypeFromFormat(format);
}

// The type a conversion character gives, with (next) the character after
// it; VALUE_TYPE_UNSET for a character that gives none.
static int32 GetTypeOfConversionChar(char c, char next)
{
   switch(c)
   {
      case 'L':
         return VALUE_TYPE_INT64;

      case 'd': case 'i': case 'l': case 'u': case 'x':
         return (next == 'l') ? VALUE_TYPE_INT64 : VALUE_TYPE_INT32;

      case 'f':
         return VALUE_TYPE_FLOAT;

      case 's':
         return VALUE_TYPE_STRING;

      default:
         return VALUE_TYPE_UNSET;
   }
}

int32 StringControlPointValueNormalizer :: GetTypeFromFormat(const String & format) const
{
   const char * f = format.Cstr();
   const uint32 len = format.Length();
   bool inConversion = false;
   for (uint32 i = 0; i < len; i++)
   {
      const char c = f[i];
      if (inConversion == false)
      {
         if (c == '%') inConversion = true;
         continue;
      }
      if (c == '%') {inConversion = false; continue;}

      const int32 t = GetTypeOfConversionChar(c, f[i + 1]);  // f[len] is the terminating zero
      if (t != VALUE_TYPE_UNSET) return t;
   }
   return VALUE_TYPE_UNSET;
}

static bool IsIntegerConversionChar(char c) {return (c != '\0') && (strchr("diuxXo", c) != nullptr);}

// Prints (v), of the format's (type), through (format). Only the first typed
// conversion of the format takes the value: it is rebuilt from the format's
// flags, width and precision with the length modifier the value's type needs,
// so a format read from an archive can never make the print read a missing
// argument or write through one ('%n', '*', a second conversion); the text
// around it is copied with "%%" as '%'. The result holds at most
// (bufferSize - 1) characters.
static String PrintWithFormat(const String & format, int32 type, const ControlPointValue & v, uint32 bufferSize)
{
   const char * f = format.Cstr();
   const uint32 len = format.Length();

   String out;
   (void) out.EnsureBufferSize(len + 32, true);

   bool printed = false;
   uint32 i = 0;
   while ((i < len) && (out.Length() < bufferSize - 1))
   {
      const char c = f[i];
      if ((c != '%') || (printed))
      {
         out += c;
         i += ((c == '%') && (f[i + 1] == '%')) ? 2 : 1;
         continue;
      }

      // A conversion: collect its flags, width and precision until the
      // character that types it, or a '%' that makes it a literal percent.
      char spec[32];
      uint32 specLen = 0;
      spec[specLen++] = '%';
      uint32 digitRun = 0;
      uint32 j = i + 1;
      char conversion = '\0';
      for (; j < len; j++)
      {
         const char ch = f[j];
         if (ch == '%') break;
         if (GetTypeOfConversionChar(ch, f[j + 1]) != VALUE_TYPE_UNSET) {conversion = ch; break;}

         const bool isDigit = ((ch >= '0') && (ch <= '9'));
         digitRun = isDigit ? (digitRun + 1) : 0;
         if ((strchr("-+ #.", ch) != nullptr) || ((isDigit) && (digitRun <= MAX_FORMAT_NUMBER_DIGITS)))
         {
            if (specLen < sizeof(spec) - 8) spec[specLen++] = ch;
         }
      }

      if (conversion == '\0')
      {
         if (j < len) out += '%';  // "%...%" prints one percent sign
         i = j + 1;
         continue;
      }

      // The character that prints: 'f', 's', or an integer conversion.
      i = j + 1;
      char printChar = conversion;
      if ((conversion == 'l') || (conversion == 'L'))
      {
         while ((i < len) && (f[i] == 'l')) i++;
         if (IsIntegerConversionChar(f[i])) printChar = f[i++];
                                       else printChar = 'i';
      }

      if (type == VALUE_TYPE_INT64) {spec[specLen++] = 'l'; spec[specLen++] = 'l';}
      spec[specLen++] = printChar;
      spec[specLen] = '\0';

      char stackBuf[TEXT_BUFFER_SIZE];
      char * buf = (bufferSize <= sizeof(stackBuf)) ? stackBuf : new (std::nothrow) char[bufferSize];
      if (buf == nullptr) {TWARN_OUT_OF_MEMORY; return String();}
      buf[0] = '\0';
      switch(type)
      {
         case VALUE_TYPE_FLOAT:  (void) snprintf(buf, bufferSize, spec, static_cast<double>(v.GetValueFloat(0.0f)));                   break;
         case VALUE_TYPE_INT32:  (void) snprintf(buf, bufferSize, spec, static_cast<int>(v.GetValueInt32(0)));                         break;
         case VALUE_TYPE_INT64:  (void) snprintf(buf, bufferSize, spec, static_cast<long long>(v.GetValueInt64(0)));                   break;
         case VALUE_TYPE_STRING: (void) snprintf(buf, bufferSize, spec, v.GetValueString().Cstr());                                    break;
         default:                /* empty */                                                                                          break;
      }
      out += buf;
      if (buf != stackBuf) delete [] buf;
      printed = true;
   }

   if (out.Length() > bufferSize - 1) out = String(out, 0, bufferSize - 1);
   return out;
}

ControlPointValue StringControlPointValueNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 flags) const
{
   ControlPointValue v = raw;
   if (_scale.GetValueType() != VALUE_TYPE_UNSET) v *= _scale;
   const ControlPointValue & offset = _offsets[(flags & NORMALIZER_FLAG_RELATIVE) ? 1 : 0];
   if (offset.GetValueType() != VALUE_TYPE_UNSET) v += offset;

   ControlPointValue ret;
   if ((_formatType == VALUE_TYPE_UNSET) || (static_cast<int32>(v.GetValueType()) != _formatType))
   {
      ret.SetValueString(String());
      return ret;
   }
   if ((v.GetValueType() == VALUE_TYPE_STRING) && (_format == "%s")) return v;

   const uint32 stringLength = v.GetValueString().Length();
   const uint32 bufferSize = ((v.GetValueType() == VALUE_TYPE_STRING) && (stringLength > LONG_STRING_THRESHOLD)) ? (stringLength + LONG_STRING_THRESHOLD) : TEXT_BUFFER_SIZE;
   ret.SetValueString(PrintWithFormat(_format, _formatType, v, bufferSize));
   return ret;
}

ControlPointValue StringControlPointValueNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 flags) const
{
   const String typed = text.GetValueString().Trim();

   ControlPointValue r;
   switch(_formatType)
   {
      case VALUE_TYPE_FLOAT:
      {
         float f;
         if (ParseTypedFloat(typed.Cstr(), f) == false) return r;
         r.SetValueFloat(f);
      }
      break;

      case VALUE_TYPE_INT32:
      {
         int32 i;
         if (ParseTypedInt32(typed.Cstr(), i) == false) return r;
         r.SetValueInt32(i);
      }
      break;

      case VALUE_TYPE_INT64:
      {
         int64 i;
         if (ParseTypedInt64(typed.Cstr(), i) == false) return r;
         r.SetValueInt64(i);
      }
      break;

      case VALUE_TYPE_STRING:
         r.SetValueString(typed);
      break;

      default:
         return r;
   }

   if (_quantum.GetValueType() != VALUE_TYPE_UNSET)
   {
      r /= _quantum;
      if (r.GetValueType() == VALUE_TYPE_FLOAT)
      {
         const double q = r.GetValueFloat(0.0f);
         r.SetValueFloat(static_cast<float>((q >= 0.0) ? std::floor(q + 0.5) : -std::floor(0.5 - q)));
      }
      r *= _quantum;
   }

   const bool relative = ((flags & NORMALIZER_FLAG_RELATIVE) != 0);
   const ControlPointValue & offset = _offsets[relative ? 1 : 0];
   if (offset.GetValueType() != VALUE_TYPE_UNSET) r -= offset;
   if (_scale.GetValueType() != VALUE_TYPE_UNSET) r /= _scale;

   if (_enforceRange)
   {
      ControlPointValue lo = _minValue, hi = _maxValue;
      if (relative)
      {
         lo -= _maxValue;
         hi -= _minValue;
      }

      // An end that is not set is no limit (clamping to it would turn every
      // typed value into an unset one).
      if ((lo.GetValueType() != VALUE_TYPE_UNSET) && (r < lo)) r = lo;
      else if ((hi.GetValueType() != VALUE_TYPE_UNSET) && (r > hi)) r = hi;
   }
   return r;
}

uint32 StringControlPointValueNormalizer :: CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum()
        + CalculateHashCode(_format.Cstr(), _format.Length(), 0)
        + _minValue.CalculateChecksum() + _maxValue.CalculateChecksum()
        + (_enforceRange ? 1 : 0)
        + _scale.CalculateChecksum() + _quantum.CalculateChecksum()
        + _offsets[0].CalculateChecksum() + _offsets[1].CalculateChecksum();
}

status_t StringControlPointValueNormalizer :: SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if ((_format.HasChars()) && (archive.AddString(STRING_FORMAT_FIELD, _format).IsError())) return B_ERROR;
   if ((_enforceRange == false) && (archive.AddBool(STRING_ENFORCE_RANGE_FIELD, false).IsError())) return B_ERROR;

   const ControlPointValue * values[] = {&_minValue, &_maxValue, &_scale, &_quantum, &_offsets[0], &_offsets[1]};
   return AddNormalizerValuesField(archive, STRING_VALUES_FIELD, values, TARRAYITEMS(values)).IsOK() ? B_NO_ERROR : B_ERROR;
}

status_t StringControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));

   String format;
   if (archive.FindString(STRING_FORMAT_FIELD, 0, format).IsError()) format.Clear();
   SetFormat(format);

   bool enforce;
   _enforceRange = archive.FindBool(STRING_ENFORCE_RANGE_FIELD, 0, enforce).IsOK() ? enforce : true;

   ControlPointValue * values[] = {&_minValue, &_maxValue, &_scale, &_quantum, &_offsets[0], &_offsets[1]};
   GetNormalizerValuesField(archive, STRING_VALUES_FIELD, values, TARRAYITEMS(values));
   return B_NO_ERROR;
}

StringControlPointValueNormalizer * StringControlPointValueNormalizer :: Clone() const
{
   StringControlPointValueNormalizer * ret = new (std::nothrow) StringControlPointValueNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

} // namespace vexa
