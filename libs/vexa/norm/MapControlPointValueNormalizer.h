#ifndef VEXA_NORM_MAPCONTROLPOINTVALUENORMALIZER_H
#define VEXA_NORM_MAPCONTROLPOINTVALUENORMALIZER_H

#include "tessel/util/Hashtable.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

namespace vexa {

// A normalizer by table, for parameters with a small set of values (on/off
// states, modes, enumerated settings and the words typed for them). It holds
// pairs of raw and normalized values, looks them up in both directions, lists
// its raw values for menus, and hands values it does not know to an optional
// fallback normalizer. A map that is not case-sensitive stores and looks up
// String keys in upper case; the values stored against them keep their case.
class MapControlPointValueNormalizer : public IControlPointValueNormalizer
{
public:
   // Empty tables, no fallback.
   explicit MapControlPointValueNormalizer(bool caseSensitive = true) : _caseSensitive(caseSensitive) {/* empty */}
   MapControlPointValueNormalizer(const MapControlPointValueNormalizer & rhs) = default;

   // Maps (raw) to (normalized) and (normalized) back to (raw). A raw value
   // put again replaces its normalized value; the reverse entry of the old
   // normalized value stays. B_ERROR when memory runs out (then nothing
   // changes).
   tessel::status_t PutMapping(const ControlPointValue & raw, const ControlPointValue & normalized);

   // Removes (raw)'s pair: B_ERROR when (raw) has no mapping, B_DATA_NOT_FOUND
   // when its normalized value had no reverse entry (the forward entry is
   // removed all the same).
   tessel::status_t RemoveMapping(const ControlPointValue & raw);

   // The normalizer that converts values the tables do not hold (counted;
   // copies share it); a null reference for none. Not archived.
   void SetFallbackNormalizer(const ConstControlPointValueNormalizerRef & fallback) {_fallback = fallback;}
   const ConstControlPointValueNormalizerRef & GetFallbackNormalizer() const {return _fallback;}

   bool IsCaseSensitive() const {return _caseSensitive;}

   // (raw)'s normalized value from the table, else the fallback's answer,
   // else an unset value.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // (normalized)'s raw value from the table, else the fallback's answer,
   // else an unset value.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   // The fallback's answer; B_ERROR without a fallback.
   virtual tessel::status_t HandleTypedText(tessel::String & editText, const tessel::String & typedText) const override;

   // Appends the raw keys in the order they were first put, stopping once
   // (values) holds (maxCount) items (at least one key is appended when the
   // table is not empty).
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_MAP;}
   virtual tessel::uint32 CalculateChecksum() const override;

   // "m_v" item 0 the forward table and item 1 the reverse table, as key,
   // value, key, value ... lists; "m_cs" true when case-sensitive.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;

   // Restores both tables and the case rule; a table that cannot be read is
   // left empty and is no failure. The fallback stays as it was.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual MapControlPointValueNormalizer * Clone() const override;

   typedef tessel::Hashtable<ControlPointValue, ControlPointValue> ValueTable;

   // Adds (table) to (archive) as a key, value, key, value ... list under "m_v".
   static tessel::status_t SaveTableToMessage(const ValueTable & table, tessel::Message & archive);

   // Empties (table), then fills it from item (index) of "m_v", the keys as
   // stored. B_ERROR (table empty) when the item cannot be read.
   static tessel::status_t SetTableFromMessage(ValueTable & table, const tessel::Message & archive, tessel::uint32 index);

private:
   // (v) itself, or its upper-cased text when it is a String and the map is
   // not case-sensitive.
   ControlPointValue GetKey(const ControlPointValue & v) const;

   ValueTable _forward;
   ValueTable _reverse;
   ConstControlPointValueNormalizerRef _fallback;
   bool _caseSensitive;
};

// A normalizer that ignores its input: every value normalizes to one fixed
// value and denormalizes to another.
class ConstantControlPointValueNormalizer : public IControlPointValueNormalizer
{
public:
   ConstantControlPointValueNormalizer() {/* empty */}
   ConstantControlPointValueNormalizer(const ControlPointValue & rawValue, const ControlPointValue & normalizedValue) : _rawValue(rawValue), _normalizedValue(normalizedValue) {/* empty */}
   ConstantControlPointValueNormalizer(const ConstantControlPointValueNormalizer & rhs) = default;

   // The fixed normalized value, whatever the input.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // The fixed raw value, whatever the input.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_CONSTANT;}
   virtual tessel::uint32 CalculateChecksum() const override;

   // "cc": the raw and the normalized value as a list.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual ConstantControlPointValueNormalizer * Clone() const override;

   const ControlPointValue & GetRawValue() const {return _rawValue;}
   const ControlPointValue & GetNormalizedValue() const {return _normalizedValue;}

private:
   ControlPointValue _rawValue;
   ControlPointValue _normalizedValue;
};

} // namespace vexa

#endif
