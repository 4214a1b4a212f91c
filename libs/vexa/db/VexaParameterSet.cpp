#include "tessel/util/ByteBuffer.h"
#include "vexa/controlpoints/DoubleMapping.h"
#include "vexa/controlpoints/IWildcardLookup.h"
#include "vexa/controlpoints/IndexRangeSet.h"
#include "vexa/db/VexaParameterSet.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/norm/VexaValueParseNormalizers.h"

namespace vexa {

using namespace tessel;

// Precision asked of the value-parse normalizers (matters for time codes only).
static const unsigned int VALUE_TEXT_PRECISION = 7;

status_t IndexedBlockAddressSetAndValue::SaveToArchive(Message & archive) const
{
   if (_value.GetValueType() != VALUE_TYPE_UNSET)
   {
      const uint32 numBytes = _value.FlattenedSize();
      ByteBufferRef buf = GetByteBufferFromPool(numBytes);
      if (!buf) return B_ERROR;
      _value.Flatten(buf->GetBuffer());
      if (archive.AddData(VEXA_PARAMETER_SET_KEY_VALUE, CONTROL_POINT_VALUE_TYPE_CODE, buf->GetBuffer(), numBytes).IsError()) return B_ERROR;
   }
   return _set.SaveToArchive(archive);
}

status_t IndexedBlockAddressSetAndValue::SetFromArchive(const Message & archive)
{
   const void * data = nullptr;
   uint32 numBytes = 0;
   if ((archive.FindData(VEXA_PARAMETER_SET_KEY_VALUE, CONTROL_POINT_VALUE_TYPE_CODE, 0, &data, &numBytes).IsError())
    || (_value.Unflatten(static_cast<const uint8 *>(data), numBytes).IsError())) _value.ChangeType(VALUE_TYPE_UNSET);
   return _set.SetFromArchive(archive);
}

String IndexedBlockAddressSetAndValue::ToString() const
{
   String ret = _set.ToUserFriendly().ToString(true, true);
   if (_value.GetValueType() != VALUE_TYPE_UNSET)
   {
      ret += " -> ";
      ret += ValueToString(_value);
   }
   return ret;
}

void IndexedBlockAddressSetAndValue::FromString(const String & text)
{
   const int32 arrow = text.IndexOf("->");
   IndexedBlockAddressSet parsed;
   (void) parsed.FromString((arrow >= 0) ? text.Substring(0, static_cast<uint32>(arrow)).Trim() : text, true);
   _set = parsed.FromUserFriendly();
   if (arrow >= 0) _value = ValueFromString(text.Substring(static_cast<uint32>(arrow) + 2));
              else _value.ChangeType(VALUE_TYPE_UNSET);
}

static ConstRef<IControlPointValueNormalizer> GetValueTextNormalizer(const ControlPointAddress & example)
{
   return GetValueParseNormalizer(GetAddressInfo(example).GetValueCategory(), VALUE_TEXT_PRECISION);
}

String IndexedBlockAddressSetAndValue::ValueToString(const ControlPointValue & value) const
{
   ConstRef<IControlPointValueNormalizer> n = GetValueTextNormalizer(GetExampleAddress());
   return n ? n->NormalizeValue(value, 0).GetValueString() : String();
}

ControlPointValue IndexedBlockAddressSetAndValue::ValueFromString(const String & text) const
{
   ConstRef<IControlPointValueNormalizer> n = GetValueTextNormalizer(GetExampleAddress());
   if (!n) return ControlPointValue();
   ControlPointValue typed;
   typed.SetValueString(text.Trim());
   return n->DenormalizeValue(typed, 0);
}

ControlPointAddress IndexedBlockAddressSetAndValue::GetExampleAddress() const
{
   IndexedBlockAddressSet copy(_set);
   Queue<IndexRangeSet> & slots = copy.GetSlots();
   for (uint32 i = 0; i < slots.GetNumItems(); i++) if (slots[i].IsEmpty()) (void) slots[i].AddRange(IndexRange(0, 0));
   return copy.GetFirstAddress();
}

status_t VexaParameterSet::SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;
   for (uint32 i = 0; i < _entries.GetNumItems(); i++)
   {
      MessageRef entry = GetMessageFromPool();
      if ((!entry) || (_entries[i].SaveToArchive(*entry).IsError()) || (archive.AddMessage(VEXA_PARAMETER_SET_KEY_SETS, entry).IsError())) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t VexaParameterSet::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _entries.Clear();
   MessageRef entry;
   for (uint32 i = 0; archive.FindMessage(VEXA_PARAMETER_SET_KEY_SETS, i, entry).IsOK(); i++)
   {
      IndexedBlockAddressSetAndValue * e = _entries.AddTail();
      if (e == nullptr) break;
      if (e->SetFromArchive(*entry).IsError()) (void) _entries.RemoveTail();
   }
   return B_NO_ERROR;
}

uint32 VexaParameterSet::CalculateChecksum() const
{
   uint32 ret = VexaDBObject::CalculateChecksum();
   for (uint32 i = 0; i < _entries.GetNumItems(); i++) ret += _entries[i].GetSet().CalculateChecksum() + _entries[i].GetValue().CalculateChecksum();
   return ret;
}

bool VexaParameterSet::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaParameterSet * p = dynamic_cast<const VexaParameterSet *>(&rhs);
   if ((p == nullptr) || (VexaDBObject::IsEqualTo(rhs) == false) || (_entries.GetNumItems() != p->_entries.GetNumItems())) return false;
   for (uint32 i = 0; i < _entries.GetNumItems(); i++)
   {
      if ((_entries[i].GetSet() != p->_entries[i].GetSet()) || (!(_entries[i].GetValue() == p->_entries[i].GetValue()))) return false;
   }
   return true;
}

String VexaParameterSet::SaveContentsToString() const
{
   String ret;
   for (uint32 i = 0; i < _entries.GetNumItems(); i++)
   {
      if (i > 0) ret += ' ';
      ret += '(';
      ret += _entries[i].ToString();
      ret += ')';
   }
   return ret;
}

void VexaParameterSet::SetContentsFromString(const String & text)
{
   const String clean = text.Trim().WithReplacements('(', ' ');
   _entries.Clear();
   uint32 start = 0;
   while (start <= clean.Length())
   {
      int32 close = clean.IndexOf(')', start);
      const uint32 end = (close < 0) ? clean.Length() : static_cast<uint32>(close);
      const String piece = clean.Substring(start, end).Trim();
      if (piece.HasChars())
      {
         IndexedBlockAddressSetAndValue * e = _entries.AddTail();
         if (e == nullptr) return;
         e->FromString(piece);
      }
      if (close < 0) break;
      start = end + 1;
   }
}

String VexaParameterSet::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" contents=[%1]", {SaveContentsToString()});
}

String VexaParameterSet::ToReportString() const
{
   String contents = SaveContentsToString();
   (void) contents.Replace("(", "\nSet:\t");
   (void) contents.Replace(")", "");
   return VexaDBObject::ToReportString() + contents;
}

bool VexaParameterSet::AreAllSetsValid(const IWildcardLookup & lookup) const
{
   static const ControlPointAddress AUX_INFO(static_cast<int16>(0x800C), static_cast<int16>(0x8004));
   static const ControlPointAddress AUX(static_cast<int16>(0x800C));

   for (int32 i = static_cast<int32>(_entries.GetNumItems()) - 1; i >= 0; i--)
   {
      const IndexedBlockAddressSet & set = _entries[static_cast<uint32>(i)].GetSet();
      if (set.GetNumWildcards() == 0) continue;
      const Queue<ControlPointAddress> * keys = set.GetSubstitutionKeys();
      if (keys == nullptr) return false;
      for (int32 k = static_cast<int32>(keys->GetNumItems()) - 1; k >= 0; k--)
      {
         const ControlPointAddress & key = (*keys)[static_cast<uint32>(k)];
         const ControlPointAddress & asked = (key == AUX_INFO) ? AUX : key;
         if (lookup.GetSingleMapping(asked)) continue;
         if (!lookup.GetDoubleMapping(asked, false)) return false;
      }
   }
   return true;
}

} // namespace vexa
