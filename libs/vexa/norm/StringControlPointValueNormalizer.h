#ifndef VEXA_NORM_STRINGCONTROLPOINTVALUENORMALIZER_H
#define VEXA_NORM_STRINGCONTROLPOINTVALUENORMALIZER_H

#include "tessel/util/String.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

namespace vexa {

// The general text normalizer: NormalizeValue() prints a raw value through a
// printf-style format with one conversion (such as "%.02f"), after an
// optional scale and display offset; DenormalizeValue() reads typed text back
// into a raw value of the format's type, undoing offset and scale, snapping
// to a quantum and clamping to a range. Relative amounts (the relative flag)
// use the second offset and a range as wide as the parameter's span around
// zero. The format's type (Float, Int32, Int64 or String) is the only raw
// type it prints; other values print as "".
class StringControlPointValueNormalizer : public IControlPointValueNormalizer
{
public:
   // Empty format (no type), no range.
   StringControlPointValueNormalizer();

   // (format), no range.
   explicit StringControlPointValueNormalizer(const tessel::String & format);

   // (format), parsed values clamped to (minValue)..(maxValue).
   StringControlPointValueNormalizer(const tessel::String & format, const ControlPointValue & minValue, const ControlPointValue & maxValue);

   // (format), parsed values clamped to the raw values that (range)
   // denormalizes the Floats 0 and 1 to.
   StringControlPointValueNormalizer(const tessel::String & format, const IControlPointValueNormalizer & range);

   StringControlPointValueNormalizer(const StringControlPointValueNormalizer & rhs) = default;

   // The value type the format prints and parses: VALUE_TYPE_FLOAT,
   // VALUE_TYPE_INT32, VALUE_TYPE_INT64, VALUE_TYPE_STRING, or
   // VALUE_TYPE_UNSET for a format without such a conversion.
   tessel::int32 GetTypeFromFormat(const tessel::String & format) const;

   void SetFormat(const tessel::String & format);
   void SetRange(const ControlPointValue & minValue, const ControlPointValue & maxValue) {_minValue = minValue; _maxValue = maxValue;}
   void SetEnforceRange(bool enforce) {_enforceRange = enforce;}

   // Raw values are multiplied by (scale) before printing and parsed values
   // divided by it; unset for none.
   void SetScale(const ControlPointValue & scale) {_scale = scale;}

   // Added before printing and subtracted after parsing: (absoluteOffset) for
   // values, (relativeOffset) for relative amounts; unset for none.
   void SetOffsets(const ControlPointValue & absoluteOffset, const ControlPointValue & relativeOffset) {_offsets[0] = absoluteOffset; _offsets[1] = relativeOffset;}

   // Parsed values are snapped to a multiple of (quantum); unset for none.
   void SetQuantum(const ControlPointValue & quantum) {_quantum = quantum;}

   const tessel::String & GetFormat() const {return _format;}
   tessel::int32 GetFormatType() const {return _formatType;}
   const ControlPointValue & GetMinValue() const {return _minValue;}
   const ControlPointValue & GetMaxValue() const {return _maxValue;}
   bool GetEnforceRange() const {return _enforceRange;}
   const ControlPointValue & GetScale() const {return _scale;}
   const ControlPointValue & GetOffset(bool relative) const {return _offsets[relative ? 1 : 0];}
   const ControlPointValue & GetQuantum() const {return _quantum;}

   // The String of (raw), scaled and offset, printed through the format; ""
   // when its type is not the format's.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // The typed String (text) read as the format's type, then snapped,
   // offset, scaled and clamped; an unset value when the text does not start
   // with a number (for numeric formats) or the format has no conversion.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_STRING;}
   virtual tessel::uint32 CalculateChecksum() const override;

   // "s_fs" the format (when not empty), "s_er" false (only when the range
   // is not enforced), "s_cc" minimum, maximum, scale, quantum and the two
   // offsets as a list.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual StringControlPointValueNormalizer * Clone() const override;

private:
   tessel::String _format;
   tessel::int32 _formatType;
   ControlPointValue _minValue;
   ControlPointValue _maxValue;
   bool _enforceRange;
   ControlPointValue _scale;
   ControlPointValue _offsets[2];
   ControlPointValue _quantum;
};

} // namespace vexa

#endif
