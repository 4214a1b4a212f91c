#include "vexa/kalvex/ControlPointAddressInfo.h"

#include <stdio.h>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/norm/IControlPointValueNormalizer.h"
#include "vexa/norm/VexaNormalizers.h"

namespace vexa {

using namespace tessel;

ControlPointAddressInfo :: ControlPointAddressInfo()
   : _windowType(0)
   , _setPolicy(CP_SET_POLICY_NONE)
   , _synthesisPolicy(CP_SYNTH_POLICY_NONE_DEFAULT)
   , _flags(0)
   , _isolateCategories{CPA_UNKNOWN_TOKEN, CPA_UNKNOWN_TOKEN}
   , _isolateIndex(0)
   , _numTokens(0)
   , _valueCategory(VALUE_CATEGORY_UNSPECIFIED)
   , _defaultValue(nullptr)
   , _ownsDefaultValue(false)
{
   // empty
}

ControlPointAddressInfo :: ControlPointAddressInfo(uint32 windowType, CPSetPolicy setPolicy, CPSynthesisPolicy synthesisPolicy, uint32 flags,
                                                   int16 isolateCategory0, int16 isolateCategory1, uint8 isolateIndex,
                                                   ValueCategory valueCategory, int numTokens, const ControlPointValue * defaultValue)
   : _windowType(windowType)
   , _setPolicy(setPolicy)
   , _synthesisPolicy(synthesisPolicy)
   , _flags(flags)
   , _isolateCategories{isolateCategory0, isolateCategory1}
   , _isolateIndex(isolateIndex)
   , _numTokens((uint8)(numTokens & 0xFF))
   , _valueCategory(valueCategory)
   , _defaultValue(defaultValue)
   , _ownsDefaultValue(false)
{
   // empty
}

ControlPointAddressInfo :: ~ControlPointAddressInfo()
{
   if (_ownsDefaultValue) delete _defaultValue;
}

const ControlPointValue & ControlPointAddressInfo :: GetDefaultValue() const
{
   return _defaultValue ? *_defaultValue : ControlPointValue::_defaultControlPointValue;
}

void ControlPointAddressInfo :: SetDefaultValue(const ControlPointValue * value, bool owns)
{
   if ((_ownsDefaultValue)&&(_defaultValue != value)) delete _defaultValue;
   _defaultValue     = value;
   _ownsDefaultValue = owns;
}

// The denormalized 0.0 (the minimum) and 1.0 (the maximum) of (normalizer).
static ControlPointValue GetDenormalizedExtreme(const IControlPointValueNormalizer & normalizer, float which)
{
   ControlPointValue normalized;
   normalized.SetValueFloat(which);
   return normalizer.DenormalizeValue(normalized, 0);
}

status_t ControlPointAddressInfo :: SaveToArchive(Message & msg) const
{
   if ((msg.AddInt32("i_win",   (int32) _windowType).IsError())
     ||(msg.AddInt32("i_setp",  (int32) _setPolicy).IsError())
     ||(msg.AddInt32("i_synp",  (int32) _synthesisPolicy).IsError())
     ||(msg.AddInt32("i_vc",    (int32) _valueCategory).IsError())
     ||(msg.AddInt32("i_flag",  (int32) _flags).IsError())
     ||(msg.AddInt16("i_icat",  _isolateCategories[0]).IsError())
     ||(msg.AddInt16("i_icat",  _isolateCategories[1]).IsError())
     ||(msg.AddInt8("i_iidx",   (int8) _isolateIndex).IsError())
     ||(msg.AddInt8("i_nt",     (int8) _numTokens).IsError())) return B_ERROR;

   ListValueSet values(GetDefaultValue());
   const ConstRef<IControlPointValueNormalizer> normalizer = GetNormalizerForValueCategory(_valueCategory);
   if (normalizer)
   {
      if ((values.GetValues().AddTail(GetDenormalizedExtreme(*normalizer, 0.0f)) == nullptr)
        ||(values.GetValues().AddTail(GetDenormalizedExtreme(*normalizer, 1.0f)) == nullptr)) return B_ERROR;
   }

   const uint32 flatSize = values.FlattenedSize();
   ByteBufferRef buf = GetByteBufferFromPool(flatSize);
   if ((!buf)||(buf->GetNumBytes() != flatSize)) return B_ERROR;
   values.Flatten(buf->GetBuffer());

   return msg.AddFlat("i_vals", buf);
}

status_t ControlPointAddressInfo :: SetFromArchive(const Message & msg)
{
   int32 win = 0, setp = 0, synp = 0, vc = 0, flag = 0;
   int16 icat0 = 0, icat1 = 0;
   int8 iidx = 0, nt = 0;
   (void) msg.FindInt32("i_win",  0, win);
   (void) msg.FindInt32("i_setp", 0, setp);
   (void) msg.FindInt32("i_synp", 0, synp);
   (void) msg.FindInt32("i_vc",   0, vc);
   (void) msg.FindInt32("i_flag", 0, flag);
   (void) msg.FindInt16("i_icat", 0, icat0);
   (void) msg.FindInt16("i_icat", 1, icat1);
   (void) msg.FindInt8("i_iidx",  0, iidx);
   (void) msg.FindInt8("i_nt",    0, nt);

   _windowType           = (uint32) win;
   _setPolicy            = (CPSetPolicy) setp;
   _synthesisPolicy      = (CPSynthesisPolicy) synp;
   _valueCategory        = (ValueCategory) vc;
   _flags                = (uint32) flag;
   _isolateCategories[0] = icat0;
   _isolateCategories[1] = icat1;
   _isolateIndex         = (uint8) iidx;
   _numTokens            = (uint8) nt;

   const ControlPointValue * newDefault = nullptr;
   const void * data = nullptr;
   uint32 numBytes = 0;
   if (msg.FindData("i_vals", B_RAW_TYPE, 0, &data, &numBytes).IsOK())
   {
      ListValueSet values;
      if ((values.Unflatten((const uint8 *) data, numBytes).IsOK())&&(values.GetValues().HasItems()))
      {
         newDefault = new (std::nothrow) ControlPointValue(values.GetValues().Head());
         if (newDefault == nullptr) TWARN_OUT_OF_MEMORY;
      }
   }
   SetDefaultValue(newDefault, newDefault != nullptr);
   return B_NO_ERROR;
}

uint32 ControlPointAddressInfo :: CalculateChecksum() const
{
   uint32 ret = _windowType;
   ret += (uint32) _setPolicy;
   ret += (uint32) _synthesisPolicy;
   ret += _flags;
   ret += (uint32) _valueCategory;
   ret += (uint32) (int32) _isolateCategories[0];
   ret += _isolateIndex;
   ret += _numTokens;
   if (_defaultValue) ret += _defaultValue->CalculateChecksum();
   return ret;
}

String ControlPointAddressInfo :: ToString() const
{
   const String isolateWord = ControlPointAddress(_isolateCategories[0]).ToString(true);

   // Pieces are appended rather than substituted so that a value's text
   // holding '%' cannot disturb the format.
   char buf[256];
   snprintf(buf, sizeof(buf), "(WinType=%u ValueCat=%i NumTokens=%u Flags=%x IsolateCat=%s IsolateIdx=%u DefaultVal=[",
            (unsigned) _windowType, (int) _valueCategory, (unsigned) _numTokens, (unsigned) _flags, isolateWord.Cstr(), (unsigned) _isolateIndex);
   String ret(buf);
   ret += _defaultValue ? _defaultValue->ToString() : String("None");
   ret += "] ";

   const ConstRef<IControlPointValueNormalizer> normalizer = GetNormalizerForValueCategory(_valueCategory);
   if (normalizer)
   {
      ret += "MinVal=[";
      ret += GetDenormalizedExtreme(*normalizer, 0.0f).ToString();
      ret += "] MaxVal=[";
      ret += GetDenormalizedExtreme(*normalizer, 1.0f).ToString();
      ret += "] ";
   }
   snprintf(buf, sizeof(buf), "setP=%i synP=%i)", (int) _setPolicy, (int) _synthesisPolicy);
   ret += buf;
   return ret;
}

status_t ControlPointAddressInfo :: SetFromString(const String & text)
{
   LogTime(TESSEL_LOG_WARNING, "ControlPointAddressInfo::SetFromString not implemented!  Can not parse [%s]\n", text.Cstr());
   return B_ERROR;
}

} // namespace vexa
