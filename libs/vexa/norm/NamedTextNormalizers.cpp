#include "vexa/norm/NamedTextNormalizers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "tessel/message/Message.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/norm/TypedNumberParsing.h"
#include "vexa/util/IndexSequences.h"
#include "vexa/norm/NormalizerHelpers.h"

namespace vexa {

using namespace tessel;

namespace {

ControlPointValue Int32Value(int32 i) {ControlPointValue v; v.SetValueInt32(i); return v;}
ControlPointValue StringValue(const String & s) {ControlPointValue v; v.SetValueString(s); return v;}

bool Contains(const String & text, const char * part) {return text.IndexOfIgnoreCase(part) >= 0;}

// Shows a table of names indexed by the Int32 value: a value outside the
// table gives (unknownName), a value of another type an unset value.
ControlPointValue GetTableName(const ControlPointValue & raw, const char * const * names, uint32 numNames, const char * unknownName)
{
   if (raw.GetValueType() != VALUE_TYPE_INT32) return ControlPointValue();
   const int32 v = raw.GetValueInt32(0);
   return StringValue(((v >= 0) && (static_cast<uint32>(v) < numNames)) ? names[v] : unknownName);
}

// Appends the Int32 values 0 up to min(maxCount, count) - 1; B_ERROR as
// soon as an append fails.
status_t AppendCount(uint32 maxCount, uint32 count, Queue<ControlPointValue> & values)
{
   const uint32 n = (maxCount < count) ? maxCount : count;
   for (uint32 i = 0; i < n; i++) if (values.AddTail(Int32Value(static_cast<int32>(i))) == nullptr) return B_ERROR;
   return B_NO_ERROR;
}

// Appends (list) whatever (maxCount) says; a failed append is no failure.
void AppendInt32s(const int32 * list, uint32 numItems, Queue<ControlPointValue> & values)
{
   for (uint32 i = 0; i < numItems; i++) (void) values.AddTail(Int32Value(list[i]));
}

// The first value that (n) offers whose text (n) shows begins with the typed
// text, letter case ignored; an unset value when none does or nothing is typed.
ControlPointValue CompleteOfferedName(const IControlPointValueNormalizer & n, const ControlPointValue & text)
{
   const String typed = text.GetValueString().ToLowerCase();
   if (typed.IsEmpty()) return ControlPointValue();

   Queue<ControlPointValue> offered;
   (void) n.EnumeratePossibleValues(0xFFFFFFFF, offered);
   for (uint32 i = 0; i < offered.GetNumItems(); i++)
   {
      if (n.NormalizeValue(offered[i], 0).GetValueString().ToLowerCase().StartsWith(typed)) return offered[i];
   }
   return ControlPointValue();
}

// ---- Colours

struct NamedColor
{
   const char * _name;
   uint32 _argb;
};

const NamedColor NAMED_COLORS[] = {
   {"None",           0x00000000},
   {"Light Gray",     0xFFC0C0C0},
   {"White",          0xFFFFFFFF},
   {"Red",            0xFFFF0000},
   {"Green",          0xFF00FF00},
   {"Blue",           0xFF7F7FFF},
   {"Cyan",           0xFF00FFFF},
   {"Yellow",         0xFFFFFF00},
   {"Magenta",        0xFFFF00FF},
   {"Orange",         0xFFFFC060},
   {"Pink",           0xFFFFC8C8},
   {"Gray",           0xFFA0A0A4},
   {"Dark Gray",      0xFF808080},
   {"Very Dark Gray", 0xFF434343},
   {"Black",          0xFF000000},
};

struct ShadePrefix
{
   const char * _prefix;
   float _factor;
};

// Tried in this order, so "very light " is recognised before "light ".
const ShadePrefix SHADE_PREFIXES[] = {
   {"very light ",  1.0f / 3.0f},
   {"light ",       0.25f},
   {"dark ",       -0.25f},
   {"very dark ",  -1.0f / 3.0f},
};

const NamedColor * FindNamedColor(const char * name)
{
   for (const NamedColor & c : NAMED_COLORS) if (strcasecmp(c._name, name) == 0) return &c;
   return nullptr;
}

// (argb)'s red, green and blue bytes each moved by (amount) and clamped to
// 0..255; the top byte is 0.
uint32 ShadeColor(uint32 argb, int32 amount)
{
   uint32 ret = 0;
   for (int shift = 16; shift >= 0; shift -= 8)
   {
      int32 channel = static_cast<int32>((argb >> shift) & 0xFF) + amount;
      channel = (channel < 0) ? 0 : ((channel > 255) ? 255 : channel);
      ret |= static_cast<uint32>(channel) << shift;
   }
   return ret;
}

// A number of an "r,g,b" text, wrapped to 32 bits; false when (token) is not a number.
bool ReadColorNumber(const char * token, uint32 & ret)
{
   int64 v;
   if (ParseTypedInt64(token, v) == false) return false;
   ret = static_cast<uint32>(static_cast<uint64>(v));
   return true;
}

// ---- Serial settings

const uint32 BAUD_RATES[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
const int64 DEFAULT_BAUD_RATE = 38400;

uint32 GetNearestBaudRate(int64 typed)
{
   // Every negative number is nearest the lowest rate; raising it to 0 keeps
   // the distances below from overflowing for huge negative numbers.
   if (typed < 0) typed = 0;

   uint32 best = BAUD_RATES[0];
   int64 bestDistance = -1;
   for (uint32 rate : BAUD_RATES)
   {
      const int64 d = (typed > rate) ? (typed - rate) : (rate - typed);
      if ((bestDistance < 0) || (d < bestDistance)) {best = rate; bestDistance = d;}  // on a tie the lower rate stays
   }
   return best;
}

// ---- Room-acoustics configurations

const char * const AUREX_INPUT_CONFIG_NAMES[] = {
   "Inputs 1-4 (ER delays 1-4)",
   "Inputs 5-8 (ER delays 5-8)",
   "Inputs 1-8 (ER delays 1-8)",
   "Inputs 1-12 (ER delays 1-12)",
   "Inputs 1-16",
   "Inputs 1-16 (zoned 8/8)",
   "Inputs 1-8 (ER delays 1-16)",
   "Inputs Identity 16",
   "Channel 1",
   "Channel 2",
   "Channel 3",
   "Channel 4",
   "Inputs 1-16 (zoned 8/8 o/e)",
   "Inputs 1-16 (zoned 4/4/4/4)",
};

const char * const AUREX_OUTPUT_CONFIG_NAMES[] = {
   "Outputs 16",
   "Outputs 12/4",
   "Outputs 8/8",
   "Outputs Identity 16",
   "Outputs 1-16 (zoned 4/4/4/4)",
};

const char * const AUREX_REVERB_FIELD = "rvb";

} // namespace

// ---- RGBStringNormalizer

ControlPointValue RGBStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT32) return ControlPointValue();

   const uint32 argb = static_cast<uint32>(raw.GetValueInt32(0));
   for (const NamedColor & c : NAMED_COLORS) if (c._argb == argb) return StringValue(c._name);

   char buf[32];
   (void) snprintf(buf, sizeof(buf), "%u,%u,%u", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
   return StringValue(buf);
}

ControlPointValue RGBStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   const String t = text.GetValueString().Trim();

   const NamedColor * named = FindNamedColor(t.Cstr());
   if (named) return Int32Value(static_cast<int32>(named->_argb));

   for (const ShadePrefix & s : SHADE_PREFIXES)
   {
      const uint32 prefixLength = static_cast<uint32>(strlen(s._prefix));
      if ((t.Length() < prefixLength) || (strncasecmp(t.Cstr(), s._prefix, prefixLength) != 0)) continue;

      named = FindNamedColor(t.Substring(prefixLength).Trim().Cstr());
      if (named) return Int32Value(static_cast<int32>(ShadeColor(named->_argb, static_cast<int32>(std::lround(s._factor * 256.0f)))));
   }

   // Numbers "r,g,b" after any leading words ("rgb 255,0,0").
   const char * digits = t.Cstr();
   while ((*digits) && ((*digits < '0') || (*digits > '9'))) digits++;
   if (*digits == '\0') return ControlPointValue();  // no colour named, no number given

   uint32 channels[3] = {0, 0, 0};
   StringTokenizer tok(digits);
   for (uint32 i = 0; i < TARRAYITEMS(channels); i++)
   {
      const char * token = tok.GetNextToken();
      if (token == nullptr) break;
      if (ReadColorNumber(token, channels[i]) == false) return ControlPointValue();
   }
   const uint32 argb = 0xFF000000 | (channels[0] << 16) | ((channels[1] << 8) & 0xFFFF) | (channels[2] & 0xFF);
   return Int32Value(static_cast<int32>(argb));
}

status_t RGBStringNormalizer :: EnumeratePossibleValues(uint32 maxCount, Queue<ControlPointValue> & values) const
{
   for (const NamedColor & c : NAMED_COLORS)
   {
      if (values.AddTail(Int32Value(static_cast<int32>(c._argb))) == nullptr) return B_ERROR;
      if (values.GetNumItems() >= maxCount) break;
   }
   return B_NO_ERROR;
}

RGBStringNormalizer * RGBStringNormalizer :: Clone() const {return CloneOf(*this);}

// ---- TimeCodeHintStringNormalizer

ControlPointValue TimeCodeHintStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT32) return ControlPointValue();

   const uint32 v = static_cast<uint32>(raw.GetValueInt32(0));
   String s;
   switch(v & 0xFF)
   {
      case 1: s += "29.97 "; break;
      case 2: s += "30 ";    break;
      default: break;
   }
   switch((v >> 8) & 0xFF)
   {
      case 1: s += "drop";     break;
      case 2: s += "non-drop"; break;
      default: break;
   }
   return StringValue(s);
}

ControlPointValue TimeCodeHintStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   const String t = text.GetValueString().ToLowerCase();
   if (t.IsEmpty()) return Int32Value(0);

   const int32 rate = (t.IndexOf("30") >= 0) ? 2 : ((t.IndexOf("29") >= 0) ? 1 : 0);
   const int32 mode = (t.IndexOf('n')  >= 0) ? 2 : ((t.IndexOf('d')  >= 0) ? 1 : 0);
   return Int32Value((mode << 8) | rate);
}

TimeCodeHintStringNormalizer * TimeCodeHintStringNormalizer :: Clone() const {return CloneOf(*this);}

// ---- SerialSettingsStringNormalizer

// The canonical form of the settings (text): the shown form when (shown) is
// true, the stored form otherwise.
static ControlPointValue GetCanonicalSettings(const String & text, bool shown)
{
   if (text.IsEmpty()) return StringValue(text);

   const String upper = text.ToUpperCase();
   StringTokenizer tok(upper.Cstr());

   int64 typedRate = DEFAULT_BAUD_RATE;
   const char * rateText = tok.GetNextToken();
   if ((rateText) && (ParseTypedInt64(rateText, typedRate) == false)) return ControlPointValue();

   char data = '8', parity = 'N', stop = '1';
   const char * framing = tok.GetNextToken();
   if ((framing) && (framing[0] != '\0'))
   {
      data = (framing[0] >= '8') ? '8' : '7';
      if (framing[1] != '\0')
      {
         if ((framing[1] == 'E') || (framing[1] == 'N') || (framing[1] == 'O')) parity = framing[1];
         if ((framing[2] != '\0') && (framing[2] > '0')) stop = (framing[2] >= '2') ? '2' : '1';
      }
   }

   const char * flowText = tok.GetNextToken();
   const char flow = ((flowText) && ((flowText[0] == 'N') || (flowText[0] == 'S'))) ? flowText[0] : 'H';

   char buf[64];
   const unsigned int rate = GetNearestBaudRate(typedRate);
   if (shown)
   {
      const char * flowName = (flow == 'N') ? "None" : ((flow == 'S') ? "Software" : "Hardware");
      (void) snprintf(buf, sizeof(buf), "%u, %c%c%c, %s", rate, data, parity, stop, flowName);
   }
   else (void) snprintf(buf, sizeof(buf), "%u,%c%c%c,%c", rate, data, parity, stop, flow);
   return StringValue(buf);
}

ControlPointValue SerialSettingsStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   return GetCanonicalSettings(raw.GetValueString(), true);
}

ControlPointValue SerialSettingsStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   return GetCanonicalSettings(text.GetValueString(), false);
}

SerialSettingsStringNormalizer * SerialSettingsStringNormalizer :: Clone() const {return CloneOf(*this);}

// ---- LattixFailoverSettingsStringNormalizer

ControlPointValue LattixFailoverSettingsStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT32) return ControlPointValue();
   switch(raw.GetValueInt32(0))
   {
      case 0:  return StringValue("Error");
      case 1:  return StringValue("Port 1 Network Only");
      case 2:  return StringValue("Port 2 Network Only");
      default: return StringValue("Enable Lattix Failover");
   }
}

ControlPointValue LattixFailoverSettingsStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   const String & t = text.GetValueString();
   if (Contains(t, "2")) return Int32Value(2);
   if (Contains(t, "1")) return Int32Value(1);
   if ((Contains(t, "ena")) || (Contains(t, "lattix")) || (Contains(t, "f"))) return Int32Value(3);
   if (Contains(t, "error")) return Int32Value(0);
   return ControlPointValue();
}

status_t LattixFailoverSettingsStringNormalizer :: EnumeratePossibleValues(uint32 /*maxCount*/, Queue<ControlPointValue> & values) const
{
   static const int32 settings[] = {1, 2, 3};
   AppendInt32s(settings, TARRAYITEMS(settings), values);
   return B_NO_ERROR;
}

LattixFailoverSettingsStringNormalizer * LattixFailoverSettingsStringNormalizer :: Clone() const {return CloneOf(*this);}

// ---- TaperTypeStringNormalizer

ControlPointValue TaperTypeStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   static const char * const names[] = {"Default", "Alternate"};
   return GetTableName(raw, names, TARRAYITEMS(names), "???");
}

ControlPointValue TaperTypeStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   const String & t = text.GetValueString();
   if (Contains(t, "alt")) return Int32Value(1);
   if (Contains(t, "def")) return Int32Value(0);
   return ControlPointValue();
}

status_t TaperTypeStringNormalizer :: EnumeratePossibleValues(uint32 /*maxCount*/, Queue<ControlPointValue> & values) const
{
   static const int32 tapers[] = {0, 1};
   AppendInt32s(tapers, TARRAYITEMS(tapers), values);
   return B_NO_ERROR;
}

TaperTypeStringNormalizer * TaperTypeStringNormalizer :: Clone() const {return CloneOf(*this);}

// ---- ChannelTestCategoryStringNormalizer

static bool IsChannelTestCategoryToken(int32 token)
{
   return (token == CPT_INPUT) || (token == CPT_OUTPUT) || (token == CPT_AUX) || (token == CPT_BUS);
}

ControlPointValue ChannelTestCategoryStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT32) return ControlPointValue();

   const int32 token = raw.GetValueInt32(0);
   if (IsChannelTestCategoryToken(token) == false) return StringValue("None");
   return StringValue(ControlPointAddress(static_cast<int16>(token)).ToString(true, nullptr));
}

ControlPointValue ChannelTestCategoryStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   const String t = text.GetValueString().Trim();
   if (t.IsEmpty()) return ControlPointValue();
   if (strcasecmp(t.Cstr(), "None") == 0) return Int32Value(0);

   ControlPointAddress address;
   if (address.FromString(t, true, nullptr).IsError()) return ControlPointValue();

   const int32 token = address.GetToken(0);
   return Int32Value(IsChannelTestCategoryToken(token) ? token : 0);
}

status_t ChannelTestCategoryStringNormalizer :: EnumeratePossibleValues(uint32 /*maxCount*/, Queue<ControlPointValue> & values) const
{
   static const int32 tokens[] = {CPT_AUX, CPT_BUS, CPT_INPUT, CPT_OUTPUT};
   AppendInt32s(tokens, TARRAYITEMS(tokens), values);
   return B_NO_ERROR;
}

ChannelTestCategoryStringNormalizer * ChannelTestCategoryStringNormalizer :: Clone() const {return CloneOf(*this);}

// ---- IndexSequenceStringNormalizer

// The canonical text of the index sequence (text), counting from 1; an unset
// value for text that holds anything but numbers, separators and range marks
// (read as numbers, words would silently select channel 0).
static ControlPointValue GetCanonicalIndexSequence(const ControlPointValue & text)
{
   if (text.GetValueType() != VALUE_TYPE_STRING) return ControlPointValue();

   const String & t = text.GetValueString();
   for (uint32 i = 0; i < t.Length(); i++)
   {
      const char c = t[i];
      const bool allowed = ((c >= '0') && (c <= '9')) || (c == ',') || (c == '-') || (c == ':') || (c == '[') || (c == ']')
                        || (c == ' ') || (c == '\t') || (c == '\r') || (c == '\n');
      if (allowed == false) return ControlPointValue();
   }
   return StringValue(GetIndexSequenceAsString(ParseIndexSequenceFromString(t, 1, nullptr), 1, nullptr));
}

ControlPointValue IndexSequenceStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   return GetCanonicalIndexSequence(raw);
}

ControlPointValue IndexSequenceStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   return GetCanonicalIndexSequence(text);
}

IndexSequenceStringNormalizer * IndexSequenceStringNormalizer :: Clone() const {return CloneOf(*this);}

// ---- ChannelTestAudioTypeStringNormalizer

ControlPointValue ChannelTestAudioTypeStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   static const char * const names[] = {"Voice", "Voice+Pink", "Pink Noise", "Log Sweep", "Pink Pulse"};
   return GetTableName(raw, names, TARRAYITEMS(names), "???");
}

ControlPointValue ChannelTestAudioTypeStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   const String & t = text.GetValueString();
   const bool voice = Contains(t, "v");
   if ((Contains(t, "+")) || ((voice) && ((Contains(t, "no")) || (Contains(t, "p"))))) return Int32Value(1);
   if ((Contains(t, "log")) || (Contains(t, "sw"))) return Int32Value(3);
   if (Contains(t, "pu")) return Int32Value(4);
   if (voice) return Int32Value(0);
   if ((Contains(t, "p")) || (Contains(t, "8"))) return Int32Value(2);
   return ControlPointValue();
}

status_t ChannelTestAudioTypeStringNormalizer :: EnumeratePossibleValues(uint32 maxCount, Queue<ControlPointValue> & values) const
{
   return AppendCount(maxCount, 5, values);
}

ChannelTestAudioTypeStringNormalizer * ChannelTestAudioTypeStringNormalizer :: Clone() const {return CloneOf(*this);}

// ---- ChannelTestStatusStringNormalizer

ControlPointValue ChannelTestStatusStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   static const char * const names[] = {"Stop", "Pause", "Start", "Loop"};
   return GetTableName(raw, names, TARRAYITEMS(names), "???");
}

ControlPointValue ChannelTestStatusStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   const String t = text.GetValueString().ToLowerCase();
   if (t.IsEmpty()) return ControlPointValue();
   if (t.IndexOf("stop") >= 0) return Int32Value(0);
   if (t.IndexOf("paus") >= 0) return Int32Value(1);
   if ((t.IndexOf("play") >= 0) || (t.IndexOf("start") >= 0)) return Int32Value(2);
   if (t.IndexOf("loop") >= 0) return Int32Value(3);
   return ControlPointValue();
}

status_t ChannelTestStatusStringNormalizer :: EnumeratePossibleValues(uint32 maxCount, Queue<ControlPointValue> & values) const
{
   return AppendCount(maxCount, 4, values);
}

ChannelTestStatusStringNormalizer * ChannelTestStatusStringNormalizer :: Clone() const {return CloneOf(*this);}

// ---- CategoryControlPointValueNormalizer

static const IAddressProtocolTranslator & GetDefaultTranslator()
{
   const IAddressProtocolTranslator * t = ControlPointAddress::_defaultTranslator;
   return t ? *t : *ControlPointAddress::GetNullTranslator();
}

ControlPointValue CategoryControlPointValueNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   const int16 token = static_cast<int16>(static_cast<uint32>(raw.GetValueInt32(0)) & 0xFFFF);
   String word;
   return GetDefaultTranslator().ConvertTokenToString(token, word).IsOK() ? StringValue(word) : ControlPointValue();
}

ControlPointValue CategoryControlPointValueNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   int16 token;
   return GetDefaultTranslator().ConvertStringToToken(text.GetValueString(), token).IsOK() ? Int32Value(token) : ControlPointValue();
}

CategoryControlPointValueNormalizer * CategoryControlPointValueNormalizer :: Clone() const {return CloneOf(*this);}

// ---- AddressInfoStringNormalizer

ControlPointValue AddressInfoStringNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   const MessageRef & msg = raw.GetValueMessage();
   if (!msg) return ControlPointValue();

   ControlPointAddressInfo info;
   return info.SetFromArchive(*msg).IsOK() ? StringValue(info.ToString()) : ControlPointValue();
}

ControlPointValue AddressInfoStringNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   ControlPointAddressInfo info;
   if (info.SetFromString(text.GetValueString()).IsError()) return ControlPointValue();

   MessageRef msg = GetMessageFromPool();
   if ((!msg) || (info.SaveToArchive(*msg).IsError())) return ControlPointValue();

   ControlPointValue ret;
   ret.SetValueMessage(msg);
   return ret;
}

AddressInfoStringNormalizer * AddressInfoStringNormalizer :: Clone() const {return CloneOf(*this);}

// ---- AurexInputConfigNormalizer

ControlPointValue AurexInputConfigNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   return GetTableName(raw, AUREX_INPUT_CONFIG_NAMES, TARRAYITEMS(AUREX_INPUT_CONFIG_NAMES), "???");
}

ControlPointValue AurexInputConfigNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   return CompleteOfferedName(*this, text);
}

status_t AurexInputConfigNormalizer :: EnumeratePossibleValues(uint32 maxCount, Queue<ControlPointValue> & values) const
{
   // The configurations the processor can be set to in this form, in menu
   // order (the split-channel configurations are shown but never offered).
   static const int32 earlyReflectionOffers[] = {2, 4, 5, 6, 12, 13, 7};
   static const int32 reverbOffers[]          = {4, 5, 12, 13, 7};
   if (_reverbForm) AppendInt32s(reverbOffers, TARRAYITEMS(reverbOffers), values);
               else AppendInt32s(earlyReflectionOffers, TARRAYITEMS(earlyReflectionOffers), values);
   values.TruncateToLength(maxCount);
   return B_NO_ERROR;
}

uint32 AurexInputConfigNormalizer :: CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + (_reverbForm ? 1 : 0);
}

status_t AurexInputConfigNormalizer :: SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   return _reverbForm ? archive.AddBool(AUREX_REVERB_FIELD, true) : B_NO_ERROR;
}

status_t AurexInputConfigNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   bool reverb;
   _reverbForm = (archive.FindBool(AUREX_REVERB_FIELD, 0, reverb).IsOK()) && (reverb);
   return B_NO_ERROR;
}

AurexInputConfigNormalizer * AurexInputConfigNormalizer :: Clone() const {return CloneOf(*this);}

// ---- AurexOutputConfigNormalizer

ControlPointValue AurexOutputConfigNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   return GetTableName(raw, AUREX_OUTPUT_CONFIG_NAMES, TARRAYITEMS(AUREX_OUTPUT_CONFIG_NAMES), "???");
}

ControlPointValue AurexOutputConfigNormalizer :: DenormalizeValue(const ControlPointValue & text, uint32 /*flags*/) const
{
   return CompleteOfferedName(*this, text);
}

status_t AurexOutputConfigNormalizer :: EnumeratePossibleValues(uint32 maxCount, Queue<ControlPointValue> & values) const
{
   static const int32 offers[] = {0, 1, 2, 3, 4};
   AppendInt32s(offers, TARRAYITEMS(offers), values);
   values.TruncateToLength(maxCount);
   return B_NO_ERROR;
}

AurexOutputConfigNormalizer * AurexOutputConfigNormalizer :: Clone() const {return CloneOf(*this);}

} // namespace vexa
