#include "vexa/norm/VexaDisplayNormalizers.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "tessel/message/Message.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/Hashtable.h"
#include "vexa/norm/StringControlPointValueNormalizer.h"
#include "vexa/norm/NormalizerHelpers.h"
#include "vexa/norm/TypedNumberParsing.h"

namespace vexa {

using tessel::int32;
using tessel::int64;
using tessel::status_t;
using tessel::String;
using tessel::uint32;

ControlPointValue ClampToDisplaySpan(const ControlPointValue & value, const ControlPointValue & lo, const ControlPointValue & hi, uint32 flags)
{
   if (flags & NORMALIZER_FLAG_RELATIVE)
   {
      ControlPointValue relLo(lo); relLo -= hi;
      ControlPointValue relHi(hi); relHi -= lo;
      if (value < relLo) return relLo;
      if (value > relHi) return relHi;
      return value;
   }
   if (value < lo) return lo;
   if (value > hi) return hi;
   return value;
}

status_t HandleDecimalPointTypedText(String & editText, const String & typedText)
{
   if ((typedText != ".") || (editText.IndexOf('.') >= 0)) return tessel::B_ERROR;
   editText += '.';
   return tessel::B_NO_ERROR;
}

double ReadDisplayFloat(const char * text)
{
   double d;
   return ParseTypedDouble(text, d) ? d : 0.0;
}

int64 ReadDisplayInt64(const char * text)
{
   int64 v;
   return ParseTypedInt64(text, v) ? v : 0;
}

int32 ReadDisplayInt32(const char * text)
{
   int32 v;
   return ParseTypedInt32(text, v) ? v : 0;
}

// ---- DecibelsDisplayNormalizer

static const float DECIBELS_DISPLAY_FLOOR       = -90.0f;
static const float DECIBELS_DISPLAY_DEFAULT_MAX = 10.0f;

const char DecibelsDisplayNormalizer::_infinityUTF8[] = {'-', (char) 0xE2, (char) 0x88, (char) 0x9E, '\0'};

DecibelsDisplayNormalizer::DecibelsDisplayNormalizer()
   : _maxDecibels(DECIBELS_DISPLAY_DEFAULT_MAX)
{
   // empty
}

DecibelsDisplayNormalizer::DecibelsDisplayNormalizer(const String & format, float maxDecibels)
   : _format(IsValidDoubleFormat(format) ? format : String())
   , _maxDecibels(maxDecibels)
{
   // empty
}

bool DecibelsDisplayNormalizer::IsValidDoubleFormat(const String & format)
{
   uint32 numConversions = 0;
   const char * p = format.Cstr();
   while (*p)
   {
      if (*p++ != '%') continue;
      if (*p == '%') {p++; continue;}

      while ((*p == '-') || (*p == '+') || (*p == ' ') || (*p == '#') || (*p == '0')) p++;
      while (isdigit((unsigned char) *p)) p++;
      if (*p == '.')
      {
         p++;
         while (isdigit((unsigned char) *p)) p++;
      }
      if ((*p == '\0') || (strchr("fFeEgGaA", *p) == nullptr)) return false;
      p++;
      if (++numConversions > 1) return false;
   }
   return (numConversions == 1);
}

String DecibelsDisplayNormalizer::GetInfinityString() const
{
   static const String _infinityString(_infinityUTF8);
   return _infinityString;
}

ControlPointValue DecibelsDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 flags) const
{
   ControlPointValue ret;
   if (raw.GetValueType() != VALUE_TYPE_FLOAT)
   {
      ret.SetValueString(String());
      return ret;
   }

   const float v = raw.GetValueFloat(0.0f);
   if ((flags & NORMALIZER_FLAG_DISPLAY) && (v <= DECIBELS_DISPLAY_FLOOR))
   {
      ret.SetValueString(GetInfinityString());
      return ret;
   }

   // A format that asks for more characters than this (only possible through
   // a wide field width) is cut: no text field shows that many anyway.
   char buf[256];
   if (_format.HasChars()) snprintf(buf, sizeof(buf), _format.Cstr(), (double) v);
                      else buf[0] = '\0';
   ret.SetValueString(String(buf));
   return ret;
}

ControlPointValue DecibelsDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 flags) const
{
   const String & text = normalized.GetValueString();
   ControlPointValue ret;
   if (text.IsEmpty()) return ret;

   if (text == GetInfinityString())
   {
      ret.SetValueFloat(DECIBELS_DISPLAY_FLOOR);
      return ret;
   }

   // Text that holds no level is not taken as 0 dB: a typo must not set a level.
   double typed;
   if (ParseTypedDouble(text.Cstr(), typed) == false) return ret;

   // Beyond any level, but kept within float range so that the clamp below sees its sign.
   if (fabs(typed) > 1.0e30) typed = (typed < 0.0) ? -1.0e30 : 1.0e30;
   float v = (float) typed;
   if (((flags & NORMALIZER_FLAG_RELATIVE) == 0) && (text.FirstChar() != '+')) v = -fabsf(v);
   ret.SetValueFloat((v == 0.0f) ? 0.0f : v);  // a typed 0 is +0, which shows as +0.0 rather than -0.0

   ControlPointValue lo; lo.SetValueFloat(DECIBELS_DISPLAY_FLOOR);
   ControlPointValue hi; hi.SetValueFloat(_maxDecibels);
   return ClampToDisplaySpan(ret, lo, hi, flags);
}

uint32 DecibelsDisplayNormalizer::CalculateChecksum() const
{
   const float maxDecibels = (_maxDecibels == 0.0f) ? 0.0f : _maxDecibels;  // -0 hashes as +0
   return IControlPointValueNormalizer::CalculateChecksum()
        + tessel::CalculateHashCode(&maxDecibels, sizeof(maxDecibels), 0)
        + tessel::CalculateHashCode(_format.Cstr(), _format.Length(), 0);
}

status_t DecibelsDisplayNormalizer::EnumeratePossibleValues(uint32 maxCount, tessel::Queue<ControlPointValue> & values) const
{
   static const float _presets[] = {0.0f, -5.0f, -10.0f, -15.0f, -20.0f, -25.0f, -30.0f, -35.0f, -45.0f, -60.0f, -90.0f};
   const uint32 count = (maxCount < TARRAYITEMS(_presets)) ? maxCount : (uint32) TARRAYITEMS(_presets);
   return AppendFloatValues(_presets, count, values);
}

status_t DecibelsDisplayNormalizer::SaveToArchive(tessel::Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if (_format.HasChars()) TRETURN_ON_ERROR(archive.AddString("dd_fmt", _format));
   if (_maxDecibels != DECIBELS_DISPLAY_DEFAULT_MAX) TRETURN_ON_ERROR(archive.AddFloat("dd_max", _maxDecibels));
   return tessel::B_NO_ERROR;
}

status_t DecibelsDisplayNormalizer::SetFromArchive(const tessel::Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));

   String format;
   if (archive.FindString("dd_fmt", 0, format).IsError()) format.Clear();
   _format = IsValidDoubleFormat(format) ? format : String();

   float maxDecibels;
   _maxDecibels = archive.FindFloat("dd_max", 0, maxDecibels).IsOK() ? maxDecibels : DECIBELS_DISPLAY_DEFAULT_MAX;
   return tessel::B_NO_ERROR;
}

IControlPointValueNormalizer * DecibelsDisplayNormalizer::Clone() const
{
   IControlPointValueNormalizer * ret = new (std::nothrow) DecibelsDisplayNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- Getters

tessel::ConstRef<IControlPointValueNormalizer> GetDecibelsDisplayNormalizer(unsigned int precision, const char * suffix)
{
   static tessel::Hashtable<String, tessel::ConstRef<IControlPointValueNormalizer> > _cache;

   char buf[64];
   snprintf(buf, sizeof(buf), "%%+.0%uf", precision);
   const String format = String(buf) + (suffix ? suffix : "");

   const tessel::ConstRef<IControlPointValueNormalizer> * found = _cache.Get(format);
   if (found) return *found;

   DecibelsDisplayNormalizer * n = new (std::nothrow) DecibelsDisplayNormalizer(format, DECIBELS_DISPLAY_DEFAULT_MAX);
   if (n == nullptr) {TWARN_OUT_OF_MEMORY; return tessel::ConstRef<IControlPointValueNormalizer>();}
   tessel::ConstRef<IControlPointValueNormalizer> ref(n);
   if (_cache.Put(format, ref).IsError()) return tessel::ConstRef<IControlPointValueNormalizer>();
   return ref;
}

tessel::ConstRef<IControlPointValueNormalizer> GetMakeupGainDisplayNormalizer()
{
   static const DecibelsDisplayNormalizer _normalizer("%+.01fdB", 50.0f);
   return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizer, false);
}

tessel::ConstRef<IControlPointValueNormalizer> GetMeterLevelsDisplayNormalizer()
{
   static const DecibelsDisplayNormalizer _normalizer("%+.01fdB", 0.0f);
   return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizer, false);
}

tessel::ConstRef<IControlPointValueNormalizer> GetVoxfieldPositionDetailDisplayNormalizer()
{
   static const StringControlPointValueNormalizer _normalizer(String("%.03f"), MakeFloatValue(-1000.0f), MakeFloatValue(1000.0f));
   return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizer, false);
}

} // namespace vexa
