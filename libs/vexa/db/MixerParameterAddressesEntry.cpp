#include <stdio.h>
#include <stdlib.h>

#include "tessel/util/ByteBuffer.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/db/MixerParameterAddressesEntry.h"
#include "vexa/db/SubcueData.h"
#include "vexa/db/VexaDBObject.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/kalvex/KalvexUtilityFunctions.h"
#include "vexa/norm/VexaValueParseNormalizers.h"

namespace vexa {

using namespace tessel;

int32 MixerParameterValueTarget :: ParseWaitFadeTimeFromString(const char * text, bool allowNegative)
{
   if (text == nullptr) return 0;
   const bool negate = ((allowNegative) && (text[0] == '-'));
   double ms = atof(negate ? (text + 1) : text) * 1000.0;
   if (!(ms > 0.0)) ms = 0.0;   // also NaN
   if (ms > MIXER_TARGET_MAX_TYPED_TIME_MS) ms = MIXER_TARGET_MAX_TYPED_TIME_MS;
   const int32 ret = static_cast<int32>(ms);
   return negate ? -ret : ret;
}

uint32 MixerParameterValueTarget :: CalculateChecksum() const
{
   return _waitTime + _fadeTime + _value.CalculateChecksum() + (_hasValue ? 7 : 0) + (_enabled ? 19 : 0) + _mode;
}

String MixerParameterValueTarget :: TimeString(const ControlPointAddress * address, int16 prefixToken, uint32 timeMs, const char * label)
{
   if ((address) && (GetAddressInfo(address->WithPrefix(prefixToken)).GetNumTokens() == 0)) return String();
   return String(" %1=%2s").Arg(label).Arg(static_cast<float>(timeMs / 1000.0f), "%.02f");
}

// The value as its kind's normalizer shows it, else as plain text.
static String ValueText(const ControlPointAddress * address, const ControlPointValue & value, uint32 normalizerFlags, uint32 normalizeFlags, bool fallBackToPlain)
{
   if (address)
   {
      ConstRef<IControlPointValueNormalizer> norm = GetValueParseNormalizer(GetAddressInfo(*address).GetValueCategory(), normalizerFlags);
      if (norm.GetObjectPointer()) return norm.GetObjectPointer()->NormalizeValue(value, normalizeFlags).GetValueString();
   }
   return fallBackToPlain ? value.ToString() : String();
}

String MixerParameterValueTarget :: ToString(const ControlPointAddress * address) const
{
   String s = TimeString(address, CPT_WAITTIME, _waitTime, "wt") + TimeString(address, CPT_FADETIME, _fadeTime, "ft");
   if (_enabled == false) s += " (DISABLED)";
   if (s.HasChars()) s = String(" (") + s.Trim() + ")";
   if (_hasValue == false) return s;
   if (_mode == MIXER_TARGET_MODE_ADD) s += " [ADD]";
   else if (_mode == MIXER_TARGET_MODE_SUBTRACT) s += " [SUB]";
   return SanitizeBrackets(ValueText(address, _value, 7, 0, true)) + s;
}

// The kind's token count of the set's first address.
static uint32 GetKindTokenCount(const IndexedBlockAddressSet & set)
{
   return GetAddressInfo(set.GetFirstAddress()).GetNumTokens();
}

String MixerParameterAddressesEntry :: GetSuggestedTitle() const
{
   const uint32 n = GetKindTokenCount(_addresses);
   if (_addresses.GetNumSlots() == n) return _addresses.ToUserFriendly().ToString(true, true);

   IndexedBlockAddressSet copy(_addresses);
   Queue<IndexRangeSet> & slots = copy.GetSlots();
   while (slots.GetNumItems() > n) (void) slots.RemoveTail();
   while (slots.GetNumItems() < n)
   {
      IndexRangeSet zero;
      if ((zero.Merge(0).IsError()) || (slots.AddTail(zero) == nullptr)) break;
   }
   return copy.ToUserFriendly().ToString(true, true);
}

status_t MixerParameterAddressesEntry :: SaveToArchive(Message & msg) const
{
   if (_addresses.SaveToArchive(msg).IsError()) return B_ERROR;

   const uint32 valueSize = _target._value.FlattenedSize();
   ByteBufferRef buf = GetByteBufferFromPool(8 + valueSize);
   if (buf.GetObjectPointer() == nullptr) return B_ERROR;

   // A wait too long for its 24 bits is stored as the longest one they hold,
   // never as its low bits (which would turn a long wait into a short one).
   const uint32 wait = (_target._waitTime > MIXER_TARGET_MAX_ARCHIVED_WAIT_MS) ? MIXER_TARGET_MAX_ARCHIVED_WAIT_MS : _target._waitTime;
   uint8 * p = buf.GetObjectPointer()->GetBuffer();
   WriteLittleEndianUint32(p,   wait | (static_cast<uint32>(_target._mode) << 24));
   WriteLittleEndianUint32(p+4, _target._fadeTime);
   _target._value.Flatten(p+8);
   return msg.AddFlat(_target._enabled ? MIXER_ENTRY_KEY_ENABLED_TARGET : MIXER_ENTRY_KEY_DISABLED_TARGET, buf);
}

status_t MixerParameterAddressesEntry :: SetFromArchive(const Message & msg)
{
   (void) _addresses.SetFromArchive(msg);   // on failure the set keeps what it had
   _target = MixerParameterValueTarget();
   _target._enabled = (msg.GetNumValuesInName(MIXER_ENTRY_KEY_ENABLED_TARGET) > 0);

   const void * data = nullptr;
   uint32 numBytes = 0;
   if ((msg.FindData(_target._enabled ? MIXER_ENTRY_KEY_ENABLED_TARGET : MIXER_ENTRY_KEY_DISABLED_TARGET, B_RAW_TYPE, 0, &data, &numBytes).IsOK()) && (numBytes >= 8))
   {
      const uint8 * p = static_cast<const uint8 *>(data);
      const uint32 w0 = ReadLittleEndianUint32(p);
      _target._mode     = static_cast<uint8>(w0 >> 24);
      _target._waitTime = w0 & MIXER_TARGET_MAX_ARCHIVED_WAIT_MS;
      _target._fadeTime = ReadLittleEndianUint32(p+4);
      (void) _target._value.Unflatten(p+8, numBytes-8);
      _target._hasValue = true;
   }
   return B_NO_ERROR;
}

void MixerParameterAddressesEntry :: PrintToStream() const
{
   const ControlPointAddress first = _addresses.GetFirstAddress();
   printf(" this=%p [%s] -> [%s]\n", static_cast<const void *>(this), _addresses.ToString(true, true).Cstr(), _target.ToString(&first).Cstr());
}

String MixerParameterAddressesEntry :: ToString() const
{
   const ControlPointAddress first = _addresses.GetFirstAddress();
   return SanitizeBrackets(GetSuggestedTitle()) + " -> " + _target.ToString(&first);
}

String MixerParameterAddressesEntry :: ToTextCommand(uint32 normalizerFlags) const
{
   const uint8 mode = _target._mode;
   String s;
   switch(mode)
   {
      case MIXER_TARGET_MODE_SET:      s = "set ";      break;
      case MIXER_TARGET_MODE_ADD:      s = "increase "; break;
      case MIXER_TARGET_MODE_SUBTRACT: s = "decrease "; break;
      default:                         s = "??? ";      break;
   }
   s += _addresses.ToUserFriendly().ToString(true, true);
   s += (mode == MIXER_TARGET_MODE_SET) ? " = " : " by ";

   const ControlPointAddress first = _addresses.GetFirstAddress();
   s += ValueText(&first, _target._value, normalizerFlags, (mode != MIXER_TARGET_MODE_SET) ? 1 : 0, false);

   const ControlPointAddressInfo & info = GetAddressInfo(first);
   if ((info.GetFlags() & CP_INFO_FLAG_HAS_WAIT_TIME) && (_target._waitTime != 0)) s += String(" waitTime=%1s").Arg(static_cast<float>(_target._waitTime / 1000.0f), "%.02f");
   if ((info.GetFlags() & CP_INFO_FLAG_HAS_FADE_TIME) && (_target._fadeTime != 0)) s += String(" fadeTime=%1s").Arg(static_cast<float>(_target._fadeTime / 1000.0f), "%.02f");
   return s;
}

status_t MixerParameterAddressesEntry :: GetReferences(Hashtable<String, Queue<int32> > & table) const
{
   const int32 id = _target._value.GetValueInt32(-1);
   if ((_target._mode != MIXER_TARGET_MODE_SET) || (id < 0)) return B_NO_ERROR;

   static const struct {int16 token; uint32 nameIndex;} kinds[] = {
      {CPT_SUBCUE, 0}, {CPT_CUE, 1}, {CPT_CUELIST, 2}, {CPT_VOXFIELD, 8}, {CPT_TRAJECTORY, 9},
   };
   const ControlPointAddress a = _addresses.GetFirstAddress();
   const char * name = nullptr;
   for (uint32 p=1; p<CPA_NUM_TOKENS; p++)
   {
      if (a.GetToken(p) != CPT_ID) continue;
      for (const auto & k : kinds) if (a.GetToken(p-1) == k.token) {name = GetCommandReferenceNameByIndex(k.nameIndex); break;}
      break;   // only the first ID token counts
   }
   if (name == nullptr) return B_NO_ERROR;

   Queue<int32> * ids = table.GetOrPut(name);
   if (ids == nullptr) return B_NO_ERROR;
   return (ids->AddTail(id) != nullptr) ? B_NO_ERROR : B_ERROR;
}

status_t MixerParameterAddressesEntry :: ChangeAddressIndicesOfType(const ControlPointAddress & indexType, const Hashtable<int16, int16> & oldToNew)
{
   const uint32 n = GetKindTokenCount(_addresses);
   IndexedBlockAddressSet copy(_addresses);
   Queue<IndexRangeSet> & slots = copy.GetSlots();
   while (slots.GetNumItems() < n)
   {
      IndexRangeSet zero;
      if ((zero.Merge(0).IsError()) || (slots.AddTail(zero) == nullptr)) return B_ERROR;
   }

   IndexedBlockAddressSet pattern(copy);
   pattern.ReplaceNumbersWithWildcards();
   const Queue<ControlPointAddress> * types = GetAllValidSubcuePatterns().Get(pattern);
   if ((types == nullptr) || (types->IsEmpty()) || (slots.IsEmpty())) return B_ERROR;

   bool changed = false;
   uint32 k = 0;
   for (uint32 i=0; (i<slots.GetNumItems())&&(k<types->GetNumItems()); i++)
   {
      IndexRangeSet & slot = slots[i];
      // Category tokens (a negative lowest bound) don't count as an index position
      bool negative = false;
      for (uint32 r=0; r<slot.GetNumRanges(); r++) if (slot.GetRangeAt(r).GetLow() < 0) {negative = true; break;}
      if (negative) continue;

      const bool isType = ((*types)[k] == indexType);
      k++;
      if (isType == false) continue;

      // Does any index of this position need renumbering? Walk the smaller side.
      bool needsWork = false;
      if (oldToNew.GetNumItems() < slot.GetNumValues())
      {
         for (HashtableIterator<int16, int16> iter(oldToNew, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
         {
            const int16 key = iter.GetKey();
            for (uint32 r=0; r<slot.GetNumRanges(); r++) if ((key >= slot.GetRangeAt(r).GetLow())&&(key <= slot.GetRangeAt(r).GetHigh())) {needsWork = true; break;}
            if (needsWork) break;
         }
      }
      else
      {
         for (uint32 r=0; (r<slot.GetNumRanges())&&(needsWork == false); r++)
            for (int32 v=slot.GetRangeAt(r).GetLow(); v<=slot.GetRangeAt(r).GetHigh(); v++) if (oldToNew.ContainsKey(static_cast<int16>(v))) {needsWork = true; break;}
      }
      if (needsWork == false) continue;

      Hashtable<int16, void *> newIndices;
      for (uint32 r=0; r<slot.GetNumRanges(); r++)
      {
         for (int32 v=slot.GetRangeAt(r).GetLow(); v<=slot.GetRangeAt(r).GetHigh(); v++)
         {
            const int16 * mapped = oldToNew.Get(static_cast<int16>(v));
            if (newIndices.Put(mapped ? *mapped : static_cast<int16>(v), nullptr).IsError()) return B_ERROR;
         }
      }
      IndexRangeSet rebuilt;
      if (rebuilt.SetFromUnpacked(newIndices).IsError()) return B_ERROR;
      if (!(rebuilt == slot))
      {
         slot = rebuilt;
         changed = true;
      }
   }

   if (changed == false) return B_ERROR;
   _addresses = copy;
   return B_NO_ERROR;
}

} // end namespace vexa
