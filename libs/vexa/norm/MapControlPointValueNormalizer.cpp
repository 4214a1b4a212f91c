#include "vexa/norm/MapControlPointValueNormalizer.h"

#include <new>

#include "tessel/message/Message.h"

namespace vexa {

using namespace tessel;

static const char * const MAP_TABLES_FIELD         = "m_v";
static const char * const MAP_CASE_SENSITIVE_FIELD = "m_cs";
static const char * const CONSTANT_VALUES_FIELD    = "cc";

ControlPointValue MapControlPointValueNormalizer :: GetKey(const ControlPointValue & v) const
{
   if ((_caseSensitive) || (v.GetValueType() != VALUE_TYPE_STRING)) return v;

   ControlPointValue ret;
   ret.SetValueString(v.GetValueString().ToUpperCase());
   return ret;
}

status_t MapControlPointValueNormalizer :: PutMapping(const ControlPointValue & raw, const ControlPointValue & normalized)
{
   const ControlPointValue forwardKey = GetKey(raw);
   const ControlPointValue reverseKey = GetKey(normalized);

   ControlPointValue oldNormalized;
   bool replaced = false;
   if (_forward.Put(forwardKey, normalized, oldNormalized, &replaced).IsError()) return B_ERROR;
   if (_reverse.Put(reverseKey, raw).IsError())
   {
      // Leave the forward table as it was before this call.
      if (replaced) (void) _forward.Put(forwardKey, oldNormalized);
               else (void) _forward.Remove(forwardKey);
      return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t MapControlPointValueNormalizer :: RemoveMapping(const ControlPointValue & raw)
{
   const ControlPointValue forwardKey = GetKey(raw);
   if (_forward.ContainsKey(forwardKey) == false) return B_ERROR;

   ControlPointValue normalized;
   if (_forward.Remove(forwardKey, normalized).IsError()) return B_ERROR;

   const ControlPointValue reverseKey = GetKey(normalized);
   if (_reverse.ContainsKey(reverseKey) == false) return B_DATA_NOT_FOUND;
   return _reverse.Remove(reverseKey);
}

// Looks (v) up in (table) under the key rule, copying (v) only when the key
// must be upper-cased.
static const ControlPointValue * LookUp(const MapControlPointValueNormalizer::ValueTable & table, const ControlPointValue & v, bool caseSensitive)
{
   if ((caseSensitive) || (v.GetValueType() != VALUE_TYPE_STRING)) return table.Get(v);

   ControlPointValue key;
   key.SetValueString(v.GetValueString().ToUpperCase());
   return table.Get(key);
}

ControlPointValue MapControlPointValueNormalizer :: NormalizeValue(const ControlPointValue & raw, uint32 flags) const
{
   const ControlPointValue * v = LookUp(_forward, raw, _caseSensitive);
   if (v) return *v;
   return _fallback ? _fallback->NormalizeValue(raw, flags) : ControlPointValue();
}

ControlPointValue MapControlPointValueNormalizer :: DenormalizeValue(const ControlPointValue & normalized, uint32 flags) const
{
   const ControlPointValue * v = LookUp(_reverse, normalized, _caseSensitive);
   if (v) return *v;
   return _fallback ? _fallback->DenormalizeValue(normalized, flags) : ControlPointValue();
}

status_t MapControlPointValueNormalizer :: HandleTypedText(String & editText, const String & typedText) const
{
   return _fallback ? _fallback->HandleTypedText(editText, typedText) : B_ERROR;
}

status_t MapControlPointValueNormalizer :: EnumeratePossibleValues(uint32 maxCount, Queue<ControlPointValue> & values) const
{
   for (HashtableIterator<ControlPointValue, ControlPointValue> iter(_forward, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if (values.AddTail(iter.GetKey()) == nullptr) return B_ERROR;
      if (values.GetNumItems() >= maxCount) break;
   }
   return B_NO_ERROR;
}

uint32 MapControlPointValueNormalizer :: CalculateChecksum() const
{
   uint32 ret = IControlPointValueNormalizer::CalculateChecksum();
   for (HashtableIterator<ControlPointValue, ControlPointValue> iter(_forward, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) ret += iter.GetKey().CalculateChecksum() + iter.GetValue().CalculateChecksum();
   for (HashtableIterator<ControlPointValue, ControlPointValue> iter(_reverse, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) ret += iter.GetKey().CalculateChecksum() + iter.GetValue().CalculateChecksum();
   return ret + (_caseSensitive ? 1 : 0);
}

status_t MapControlPointValueNormalizer :: SaveTableToMessage(const ValueTable & table, Message & archive)
{
   Queue<ControlPointValue> values;
   if (values.EnsureSize(2 * table.GetNumItems()).IsError()) return B_ERROR;
   for (HashtableIterator<ControlPointValue, ControlPointValue> iter(table, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      (void) values.AddTail(iter.GetKey());    // room was reserved above
      (void) values.AddTail(iter.GetValue());
   }
   return AddNormalizerValuesField(archive, MAP_TABLES_FIELD, values);
}

status_t MapControlPointValueNormalizer :: SetTableFromMessage(ValueTable & table, const Message & archive, uint32 index)
{
   table.Clear();

   Queue<ControlPointValue> values;
   if (GetNormalizerValuesField(archive, MAP_TABLES_FIELD, values, index).IsError()) return B_ERROR;
   if (table.EnsureSize(values.GetNumItems() / 2).IsError()) return B_ERROR;

   // An unpaired last item has no partner and is left out.
   for (uint32 i = 0; i + 1 < values.GetNumItems(); i += 2)
   {
      if (table.Put(values[i], values[i + 1]).IsError()) {table.Clear(); return B_ERROR;}
   }
   return B_NO_ERROR;
}

status_t MapControlPointValueNormalizer :: SaveToArchive(Message & archive) const
{
   if ((IControlPointValueNormalizer::SaveToArchive(archive).IsError()) || (SaveTableToMessage(_forward, archive).IsError()) || (SaveTableToMessage(_reverse, archive).IsError())) return B_ERROR;
   if ((_caseSensitive) && (archive.AddBool(MAP_CASE_SENSITIVE_FIELD, true).IsError())) return B_ERROR;
   return B_NO_ERROR;
}

status_t MapControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));

   (void) SetTableFromMessage(_forward, archive, 0);
   (void) SetTableFromMessage(_reverse, archive, 1);

   bool caseSensitive;
   _caseSensitive = ((archive.FindBool(MAP_CASE_SENSITIVE_FIELD, 0, caseSensitive).IsOK()) && (caseSensitive));
   return B_NO_ERROR;
}

MapControlPointValueNormalizer * MapControlPointValueNormalizer :: Clone() const
{
   MapControlPointValueNormalizer * ret = new (std::nothrow) MapControlPointValueNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

// ---- Constant

ControlPointValue ConstantControlPointValueNormalizer :: NormalizeValue(const ControlPointValue & /*raw*/, uint32 /*flags*/) const
{
   return _normalizedValue;
}

ControlPointValue ConstantControlPointValueNormalizer :: DenormalizeValue(const ControlPointValue & /*normalized*/, uint32 /*flags*/) const
{
   return _rawValue;
}

uint32 ConstantControlPointValueNormalizer :: CalculateChecksum() const
{
   return IControlPointValueNormalizer::CalculateChecksum() + _rawValue.CalculateChecksum() + _normalizedValue.CalculateChecksum();
}

status_t ConstantControlPointValueNormalizer :: SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SaveToArchive(archive));
   const ControlPointValue * values[] = {&_rawValue, &_normalizedValue};
   return AddNormalizerValuesField(archive, CONSTANT_VALUES_FIELD, values, TARRAYITEMS(values)).IsOK() ? B_NO_ERROR : B_ERROR;
}

status_t ConstantControlPointValueNormalizer :: SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(IControlPointValueNormalizer::SetFromArchive(archive));
   ControlPointValue * values[] = {&_rawValue, &_normalizedValue};
   GetNormalizerValuesField(archive, CONSTANT_VALUES_FIELD, values, TARRAYITEMS(values));
   return B_NO_ERROR;
}

ConstantControlPointValueNormalizer * ConstantControlPointValueNormalizer :: Clone() const
{
   ConstantControlPointValueNormalizer * ret = new (std::nothrow) ConstantControlPointValueNormalizer(*this);
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

} // namespace vexa
