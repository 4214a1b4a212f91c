#include "vexa/norm/IndexDisplayNormalizers.h"

#include <stdio.h>
#include <strings.h>

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "vexa/norm/SimpleDisplayNormalizers.h"
#include "vexa/norm/NormalizerHelpers.h"

namespace vexa {

using tessel::int32;
using tessel::int64;
using tessel::status_t;
using tessel::String;
using tessel::uint32;

// ---- IndexDisplayNormalizer

ControlPointValue IndexDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 flags) const
{
   const bool relative = ((flags & NORMALIZER_FLAG_RELATIVE) != 0);
   const int32 a = raw.GetValueInt32(relative ? 0 : -1);
   if (a < 0) return MakeStringValue(String());

   // Shown one-based in 64 bits, so that the largest index does not overflow.
   char buf[32];
   snprintf(buf, sizeof(buf), "%lli", (long long) (relative ? (int64) a : ((int64) a) + 1));
   return MakeStringValue((flags & NORMALIZER_FLAG_DISPLAY) ? (_prefix + buf) : String(buf));
}

ControlPointValue IndexDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 flags) const
{
   const bool relative = ((flags & NORMALIZER_FLAG_RELATIVE) != 0);
   const String & text = normalized.GetValueString();

   const char * rest = text.Cstr();
   if ((text.Length() >= _prefix.Length()) && (strncasecmp(rest, _prefix.Cstr(), _prefix.Length()) == 0)) rest += _prefix.Length();

   if (*rest == '\0') return MakeInt32Value(relative ? 0 : -1);
   if (StartsWithDisplayNumber(rest) == false) return ControlPointValue();

   const int64 n = ReadDisplayInt32(rest);
   if (relative) return MakeInt32Value((int32) n);

   const int64 index = n - 1;  // in 64 bits: a typed minimum must not wrap around to a large index
   return MakeInt32Value((index < 0) ? -1 : (int32) index);
}

status_t IndexDisplayNormalizer::SaveToArchive(tessel::Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if (_prefix.HasChars()) TRETURN_ON_ERROR(archive.AddString("id_pf", _prefix));
   return tessel::B_NO_ERROR;
}

status_t IndexDisplayNormalizer::SetFromArchive(const tessel::Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   if (archive.FindString("id_pf", 0, _prefix).IsError()) _prefix.Clear();
   return tessel::B_NO_ERROR;
}

IControlPointValueNormalizer * IndexDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- EQTypeDisplayNormalizer

const char * const EQTypeDisplayNormalizer::_verbose0[NUM_EQ_TYPES] = {
   "BNDPAS", "CLOSHF", "CHISHF", "LOPASS", "HIPASS", "CONSKT", "BANDPS",
   "NOTCH", "PARAMT", "LOSHLF", "HISHLF", "1LOPSS", "1HIPSS", "UNKNWN"
};

const char * const EQTypeDisplayNormalizer::_verbose1[NUM_EQ_TYPES] = {
   "OldBnd", "OldLo", "OldHi", "LoPass", "HiPass", "Const", "Band",
   "Notch", "Paramt", "LoShlf", "HiShlf", "1stLow", "1stHi", "Unknwn"
};

const char * const EQTypeDisplayNormalizer::_verbose2[NUM_EQ_TYPES] = {
   "OldBandPass", "OldLowShelf", "OldHighShelf", "LowPass", "HighPass", "ConstSkirt", "BandPass",
   "Notch", "Parametric", "LowShelf", "HighShelf", "1stLowPass", "1stHighPass", "Unknown"
};

const char * const EQTypeDisplayNormalizer::_verbose3[NUM_EQ_TYPES] = {
   "Old Band Pass", "Old Low Shelf", "Old High Shelf", "Low Pass", "High Pass", "Constant Skirt", "Band Pass",
   "Notch", "Parametric", "Low Shelf", "High Shelf", "1st Order Low Pass", "1st Order High Pass", "Unknown EQ Type"
};

const int32 EQTypeDisplayNormalizer::_visibleEQTypes[7] = {8, 9, 10, 7, 3, 4, 6};

ControlPointValue EQTypeDisplayNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   static const char * const * const _tables[NUM_EQ_TYPE_VERBOSITIES] = {_verbose0, _verbose1, _verbose2, _verbose3};

   if (raw.GetValueType() != VALUE_TYPE_INT32) return ControlPointValue();
   const int32 code = raw.GetValueInt32(-1);
   if ((code < 0) || (code >= NUM_EQ_TYPES) || (_verbosity < 0) || (_verbosity >= NUM_EQ_TYPE_VERBOSITIES)) return ControlPointValue();
   return MakeStringValue(String(_tables[_verbosity][code]));
}

ControlPointValue EQTypeDisplayNormalizer::DenormalizeValue(const ControlPointValue & normalized, uint32 /*flags*/) const
{
   const String text = normalized.GetValueString().Trim();
   if (text.IsEmpty()) return ControlPointValue();

   for (int32 code = 0; code < NUM_EQ_TYPES; code++)
   {
      const ControlPointValue nameValue = NormalizeValue(MakeInt32Value(code), 0);
      const String & name = nameValue.GetValueString();
      if ((name.Length() >= text.Length()) && (strncasecmp(name.Cstr(), text.Cstr(), text.Length()) == 0)) return MakeInt32Value(code);
   }

   // No band type has that name: say so, rather than hand out a code
   // (such as -1) that a caller could store as a band type.
   return ControlPointValue();
}

status_t EQTypeDisplayNormalizer::EnumeratePossibleValues(uint32 maxCount, tessel::Queue<ControlPointValue> & values) const
{
   for (uint32 i = 0; (i < TARRAYITEMS(_visibleEQTypes)) && (values.GetNumItems() < maxCount); i++)
   {
      if (values.AddTail(MakeInt32Value(_visibleEQTypes[i])) == nullptr) return tessel::B_OUT_OF_MEMORY;
   }
   return tessel::B_NO_ERROR;
}

status_t EQTypeDisplayNormalizer::SaveToArchive(tessel::Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if (_verbosity != 0) TRETURN_ON_ERROR(archive.AddInt32("eqt_v", _verbosity));
   return tessel::B_NO_ERROR;
}

status_t EQTypeDisplayNormalizer::SetFromArchive(const tessel::Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   if (archive.FindInt32("eqt_v", 0, _verbosity).IsError()) _verbosity = 0;
   return tessel::B_NO_ERROR;
}

uint32 EQTypeDisplayNormalizer::CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + (uint32) _verbosity;
}

IControlPointValueNormalizer * EQTypeDisplayNormalizer::Clone() const {return CloneOf(*this);}

// ---- ChannelPositionNormalizer

static const uint32 CHANNEL_POSITION_FIRST_PLUGIN_FRAME = 32;

ControlPointValue ChannelPositionNormalizer::NormalizeValue(const ControlPointValue & raw, uint32 /*flags*/) const
{
   if (raw.GetValueType() != VALUE_TYPE_INT32) return ControlPointValue();
   const uint32 packed  = (uint32) raw.GetValueInt32(0);
   const uint32 frame   = (packed >> 16) & 0xFF;
   const uint32 slot    = (packed >> 8)  & 0xFF;
   const uint32 channel = packed & 0xFF;
   const bool longTexts = (_style >= 2);

   char frameText[32];
   char slotText[16];
   if (frame < CHANNEL_POSITION_FIRST_PLUGIN_FRAME)
   {
      snprintf(frameText, sizeof(frameText), longTexts ? "Frame %u" : "%u", frame + 1);
      if (slot < 4) snprintf(slotText, sizeof(slotText), "%c", (char) ('A' + slot));
               else snprintf(slotText, sizeof(slotText), "%u", slot - 3);
   }
   else
   {
      snprintf(frameText, sizeof(frameText), "%s", longTexts ? "Plugins" : "PL");
      snprintf(slotText, sizeof(slotText), "%u", slot + 1);
   }

   char buf[96];
   switch (_style)
   {
      case 0:  snprintf(buf, sizeof(buf), "%s/%s/%u", frameText, slotText, channel + 1);                     break;
      case 2:  snprintf(buf, sizeof(buf), "%s, Slot %s, Chan %u (%s)", frameText, slotText, channel + 1, "?"); break;
      case 3:  snprintf(buf, sizeof(buf), "%s, Slot %s, Chan %u\n%s", frameText, slotText, channel + 1, "?");  break;
      default: snprintf(buf, sizeof(buf), "%s/%s/%s/%u", "?", frameText, slotText, channel + 1);               break;
   }
   return MakeStringValue(String(buf));
}

ControlPointValue ChannelPositionNormalizer::DenormalizeValue(const ControlPointValue & /*normalized*/, uint32 /*flags*/) const
{
   return ControlPointValue();
}

status_t ChannelPositionNormalizer::SaveToArchive(tessel::Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   if (_style != 0) TRETURN_ON_ERROR(archive.AddInt32("cpn_f", _style));
   return tessel::B_NO_ERROR;
}

status_t ChannelPositionNormalizer::SetFromArchive(const tessel::Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   if (archive.FindInt32("cpn_f", 0, _style).IsError()) _style = 0;
   return tessel::B_NO_ERROR;
}

uint32 ChannelPositionNormalizer::CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + (uint32) _style;
}

IControlPointValueNormalizer * ChannelPositionNormalizer::Clone() const {return CloneOf(*this);}

// ---- Getters

tessel::ConstRef<IControlPointValueNormalizer> GetIndexDisplayNormalizer(const char * prefix)
{
   if (prefix == nullptr)
   {
      static const IndexDisplayNormalizer _normalizer;
      return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizer, false);
   }

   static tessel::Hashtable<String, tessel::ConstRef<IControlPointValueNormalizer> > _cache;

   const String key(prefix);
   const tessel::ConstRef<IControlPointValueNormalizer> * found = _cache.Get(key);
   if (found) return *found;

   IndexDisplayNormalizer * n = new (std::nothrow) IndexDisplayNormalizer(prefix);
   if (n == nullptr) {TWARN_OUT_OF_MEMORY; return tessel::ConstRef<IControlPointValueNormalizer>();}
   tessel::ConstRef<IControlPointValueNormalizer> ref(n);
   if (_cache.Put(key, ref).IsError()) {TWARN_OUT_OF_MEMORY; return tessel::ConstRef<IControlPointValueNormalizer>();}
   return ref;
}

tessel::ConstRef<IControlPointValueNormalizer> GetEQTypeDisplayNormalizer(unsigned int verbosity)
{
   static const EQTypeDisplayNormalizer _normalizers[NUM_EQ_TYPE_VERBOSITIES] = {
      EQTypeDisplayNormalizer(0), EQTypeDisplayNormalizer(1), EQTypeDisplayNormalizer(2), EQTypeDisplayNormalizer(3)
   };

   int32 v = (int32) verbosity;  // read as signed: a "negative" verbosity means the shortest names
   if (v < 0) v = 0;
   if (v >= NUM_EQ_TYPE_VERBOSITIES) v = NUM_EQ_TYPE_VERBOSITIES - 1;
   return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizers[v], false);
}

tessel::ConstRef<IControlPointValueNormalizer> GetChannelPositionNormalizer(unsigned int style)
{
   static const ChannelPositionNormalizer _normalizers[4] = {
      ChannelPositionNormalizer(0), ChannelPositionNormalizer(1), ChannelPositionNormalizer(2), ChannelPositionNormalizer(3)
   };

   // Callers pass 0..3; anything larger gets the longest style rather than
   // an instance outside the four shared ones.
   return tessel::ConstRef<IControlPointValueNormalizer>(&_normalizers[(style < 4) ? style : 3], false);
}

} // namespace vexa
