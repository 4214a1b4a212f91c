#include "vexa/controlpoints/IndexRange.h"

#include <cstdio>

#include "vexa/controlpoints/LeadingInteger.h"

namespace vexa {

using namespace tessel;

namespace {

const IAddressProtocolTranslator & DefaultTranslator()
{
   const IAddressProtocolTranslator * t = ControlPointAddress::_defaultTranslator;
   return t ? *t : *ControlPointAddress::GetNullTranslator();
}

bool IsDigit(char c) {return (c >= '0') && (c <= '9');}

} // namespace

String IndexRange::ValueToString(int16 value, bool oneBased)
{
   const IAddressProtocolTranslator & t = DefaultTranslator();
   String ret;
   if (t.ConvertTokenToString(value, ret).IsOK()) return ret;
   if (value < 0) return t.ConvertTokenToString(CPA_UNKNOWN_TOKEN, ret).IsOK() ? ret : String("???");
   if ((oneBased) && (value == CPA_ZERO_INDEX)) return String("0");

   char buf[16];
   snprintf(buf, sizeof(buf), "%i", static_cast<int>(value) + (oneBased ? 1 : 0));
   return String(buf);
}

String IndexRange::ToString(bool oneBased) const
{
   String ret = ValueToString(_low, oneBased);
   if (_high != _low)
   {
      if ((_low < 0) && (_high < 0))
      {
         for (int32 v = static_cast<int32>(_low) + 1; v <= _high; v++)
         {
            ret += ',';
            ret += ValueToString(static_cast<int16>(v), oneBased);
         }
      }
      else
      {
         ret += '-';
         ret += ValueToString(_high, oneBased);
      }
   }
   return ret;
}

int16 IndexRange::ValueFromString(const String & text, bool oneBased)
{
   const IAddressProtocolTranslator & t = DefaultTranslator();
   int16 token;
   if (t.ConvertStringToToken(text, token).IsOK()) return token;
   if (text.IsEmpty()) return CPA_UNKNOWN_TOKEN;

   if (IsDigit(text[0]))
   {
      const uint32 v = static_cast<uint32>(vexa_private::ParseLeadingInteger(text.Cstr()));
      if (oneBased == false) return static_cast<int16>(static_cast<uint16>(v));
      if ((v & 0xFFFF) == 0) return CPA_ZERO_INDEX;
      const int16 v16 = static_cast<int16>(static_cast<uint16>(v));
      return (v16 < 2) ? 0 : static_cast<int16>(v16 - 1);
   }

   // No word and no number: drop trailing characters until a prefix names a
   // word. The first character stays, so no prefix can turn into a number.
   // Each try hands the translator a fresh prefix, so a long unknown item
   // costs time quadratic in its length.
   String prefix;
   for (uint32 len = text.Length() - 1; len > 0; len--)
   {
      (void) prefix.SetCstr(text.Cstr(), len);
      if (t.ConvertStringToToken(prefix, token).IsOK()) return token;
   }
   return CPA_UNKNOWN_TOKEN;
}

void IndexRange::FromString(const String & text, bool oneBased)
{
   const int32 dash = text.IndexOf('-');
   if (dash > 0)
   {
      const int16 a = ValueFromString(text.Substring(0, dash).Trim(), oneBased);
      const int16 b = ValueFromString(text.Substring(dash + 1).Trim(), oneBased);
      if ((a < 0) != (b < 0)) Set(CPA_UNKNOWN_TOKEN, CPA_UNKNOWN_TOKEN);
      else if (a <= b) Set(a, b);
      else Set(b, a);
   }
   else
   {
      const int16 v = ValueFromString(text.Trim(), oneBased);
      Set(v, v);
   }
}

status_t IndexRange::Merge(int16 value)
{
   const int32 v = value;
   if (v == static_cast<int32>(_high) + 1) {_high = value; return B_NO_ERROR;}
   if (v == static_cast<int32>(_low) - 1)  {_low  = value; return B_NO_ERROR;}
   return Contains(value) ? B_NO_ERROR : B_ERROR;
}

status_t IndexRange::Merge(const IndexRange & other)
{
   const int16 hullLow  = (_low < other._low)   ? _low  : other._low;
   const int16 hullHigh = (_high > other._high) ? _high : other._high;
   const uint32 hullCount = static_cast<uint32>(static_cast<int32>(hullHigh) - hullLow + 1);
   const uint32 sumCount  = static_cast<uint32>(static_cast<int32>(_high) - _low + 1) + static_cast<uint32>(static_cast<int32>(other._high) - other._low + 1);
   if (hullCount > sumCount) return B_ERROR;
   Set(hullLow, hullHigh);
   return B_NO_ERROR;
}

status_t IndexRange::UnpackValues(Queue<int16> & values) const
{
   const uint32 n = GetNumValues();
   if (n == 0) return B_NO_ERROR;
   if (values.EnsureSize(values.GetNumItems() + n).IsError()) return B_ERROR;
   for (int32 v = _low; v <= _high; v++) if (values.AddTail(static_cast<int16>(v)) == nullptr) return B_ERROR;
   return B_NO_ERROR;
}

status_t IndexRange::UnpackValues(Hashtable<int16, void *> & values, void * value) const
{
   const uint32 n = GetNumValues();
   if (n == 0) return B_NO_ERROR;
   if (values.EnsureSize(values.GetNumItems() + n).IsError()) return B_ERROR;
   for (int32 v = _low; v <= _high; v++) if (values.Put(static_cast<int16>(v), value).IsError()) return B_ERROR;
   return B_NO_ERROR;
}

} // namespace vexa
