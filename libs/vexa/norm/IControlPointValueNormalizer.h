#ifndef VEXA_NORM_ICONTROLPOINTVALUENORMALIZER_H
#define VEXA_NORM_ICONTROLPOINTVALUENORMALIZER_H

#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/kalvex/ValueCategory.h"

namespace tessel {class Message;}

namespace vexa {

// Bits of the flags word passed to NormalizeValue() and DenormalizeValue().
enum {
   NORMALIZER_FLAG_RELATIVE = (1 << 0),  // the value is an amount of change, not a value of the parameter
   NORMALIZER_FLAG_DISPLAY  = (1 << 1),  // the text is meant for showing to the user
};

// Type codes of the normalizer classes (all begin with the bytes 'n','o','r').
// The archive of a normalizer carries its class's code as its what-code, and
// the normalizer factory re-creates the class from it.
enum {
   NORMALIZER_TYPE_LINEAR_FLOAT               = 0x6E6F726D, // 'norm'
   NORMALIZER_TYPE_EXPONENTIAL_FLOAT          = 0x6E6F726E, // 'norn'
   NORMALIZER_TYPE_LOGARITHMIC_FLOAT          = 0x6E6F726F, // 'noro'
   NORMALIZER_TYPE_STRING                     = 0x6E6F7270, // 'norp'
   NORMALIZER_TYPE_MAP                        = 0x6E6F7271, // 'norq'
   NORMALIZER_TYPE_CONSTANT                   = 0x6E6F7272, // 'norr'
   NORMALIZER_TYPE_MULTI_STAGE                = 0x6E6F7273, // 'nors'
   NORMALIZER_TYPE_EQUALITY                   = 0x6E6F7274, // 'nort'
   NORMALIZER_TYPE_COMPARISON                 = 0x6E6F7275, // 'noru'
   NORMALIZER_TYPE_INVERSE                    = 0x6E6F7276, // 'norv'
   NORMALIZER_TYPE_AUREX_ER_DELAY_DISPLAY     = 0x6E6F7277, // 'norw'
   NORMALIZER_TYPE_EQ_GAIN_DISPLAY            = 0x6E6F7278, // 'norx'
   NORMALIZER_TYPE_DECIBELS_DISPLAY           = 0x6E6F7279, // 'nory'
   NORMALIZER_TYPE_WAIT_FADE_DISPLAY          = 0x6E6F727A, // 'norz'
   NORMALIZER_TYPE_PAN_DISPLAY                = 0x6E6F727B, // 'nor{'
   NORMALIZER_TYPE_TIMECODE_MS_DISPLAY        = 0x6E6F727C, // 'nor|'
   NORMALIZER_TYPE_MTC_DISPLAY                = 0x6E6F727D, // 'nor}'
   NORMALIZER_TYPE_NANOSECOND_SMPTE_DISPLAY   = 0x6E6F727E, // 'nor~'
   NORMALIZER_TYPE_INDEX_DISPLAY              = 0x6E6F727F,
   NORMALIZER_TYPE_NDIGIT_FLOAT_DISPLAY       = 0x6E6F7280,
   NORMALIZER_TYPE_CHANNEL_POSITION           = 0x6E6F7281,
   NORMALIZER_TYPE_EQ_TYPE_DISPLAY            = 0x6E6F7282,
   NORMALIZER_TYPE_POINT_STRING               = 0x6E6F7283,
   NORMALIZER_TYPE_CATEGORY                   = 0x6E6F7284,
   NORMALIZER_TYPE_TLRX_TRACK_STRING          = 0x6E6F7285,
   NORMALIZER_TYPE_PREAMP_GAIN                = 0x6E6F7286, // the curve and its display form share it
   NORMALIZER_TYPE_OUTPUT_ANALOG_SCALE        = 0x6E6F7287, // the curve and its display form share it
   NORMALIZER_TYPE_DYNAMICS_TIME_DISPLAY      = 0x6E6F7288,
   NORMALIZER_TYPE_DECIBEL_STRING             = 0x6E6F7289,
   NORMALIZER_TYPE_MAKEUP_GAIN_DECIBEL_STRING = 0x6E6F728A,
   NORMALIZER_TYPE_REPETITIONS_DISPLAY        = 0x6E6F728B,
   NORMALIZER_TYPE_DELAY_DISPLAY              = 0x6E6F728C,
   NORMALIZER_TYPE_RGB_STRING                 = 0x6E6F728D,
   NORMALIZER_TYPE_ADDRESS_INFO_STRING        = 0x6E6F728E,
   NORMALIZER_TYPE_TIMECODE_HINT_STRING       = 0x6E6F728F,
   NORMALIZER_TYPE_POINT                      = 0x6E6F7291,
   NORMALIZER_TYPE_PU2_DECIBELS               = 0x6E6F7292,
   NORMALIZER_TYPE_SERIAL_SETTINGS_STRING     = 0x6E6F7293,
   NORMALIZER_TYPE_LATTIX_FAILOVER_STRING     = 0x6E6F7294,
   NORMALIZER_TYPE_TAPER_TYPE_STRING          = 0x6E6F7295,
   NORMALIZER_TYPE_CHANNEL_TEST_CATEGORY      = 0x6E6F7296,
   NORMALIZER_TYPE_INDEX_SEQUENCE_STRING      = 0x6E6F7297,
   NORMALIZER_TYPE_CHANNEL_TEST_AUDIO_TYPE    = 0x6E6F7298,
   NORMALIZER_TYPE_CHANNEL_TEST_STATUS        = 0x6E6F7299,
   NORMALIZER_TYPE_AUREX_INPUT_CONFIG         = 0x6E6F729A,
   NORMALIZER_TYPE_AUREX_OUTPUT_CONFIG        = 0x6E6F729B,
   NORMALIZER_TYPE_UDP_OUTPUT_RATE            = 0x6E6F729C, // the curve and its display form share it
   NORMALIZER_TYPE_MTC_COUNT_DISPLAY          = 0x6E6F729D,
   NORMALIZER_TYPE_CUE_LIST_ENTRY_ID_CHORD    = 0x6E6F729E,
   NORMALIZER_TYPE_SPACE_POSITION_DETAIL      = 0x6E6F729F,
   NORMALIZER_TYPE_NOT_ARCHIVABLE             = 0,          // a class the factory does not re-create
};

// The conversion between a parameter's stored ("raw") value and its
// normalized form: a Float position (normally 0 to 1) for faders and knobs, or
// a String of display text for text fields. NormalizeValue() goes from raw to
// normalized, DenormalizeValue() back. One normalizer serves every control
// point of one kind of parameter: it is set up once, then shared read-only
// through counted references (ConstRef) by every window and thread. A
// normalizer archives into a Message whose what-code is its class's type code
// and is re-created from such an archive by the normalizer factory.
//
// A conversion never fails as an operation: a value that cannot be converted
// (or a text that cannot be parsed) gives an unset value.
class IControlPointValueNormalizer : public tessel::RefCountable, public tessel::Cloneable
{
public:
   IControlPointValueNormalizer() : _valueCategory(-1) {/* empty */}
   IControlPointValueNormalizer(const IControlPointValueNormalizer & rhs) : tessel::RefCountable(rhs), tessel::Cloneable(rhs), _valueCategory(rhs._valueCategory) {/* empty */}
   virtual ~IControlPointValueNormalizer() {/* empty */}

   IControlPointValueNormalizer & operator=(const IControlPointValueNormalizer & rhs) {_valueCategory = rhs._valueCategory; return *this;}

   // Writes the archive base: sets (archive)'s what-code to GetTypeCode() and,
   // when the value category tag is 0 or more, adds it as Int32 "_dtk".
   // Classes with state call this first and then add their own fields.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const;

   // Reads the archive base: fails (changing nothing) unless (archive)'s
   // what-code equals GetTypeCode(); otherwise sets the tag from "_dtk" (-1
   // when absent). Classes with state call this first and stop on failure.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive);

   // The class's type code (one of the NORMALIZER_TYPE_* codes), 0 for a
   // class that is not re-created from archives. Every concrete class returns
   // its own code; this default serves classes that are never archived.
   virtual tessel::uint32 GetTypeCode() const {return NORMALIZER_TYPE_NOT_ARCHIVABLE;}

   // The raw value (raw) on the normalized scale; an unset value when it
   // cannot be converted. (flags) holds NORMALIZER_FLAG_* bits.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const = 0;

   // The inverse: a normalized value (or typed text) back to a raw value; an
   // unset value when it cannot be converted.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const = 0;

   // True when (category) equals this normalizer's value category tag.
   virtual bool IsForValueCategory(ValueCategory category) const {return (static_cast<tessel::int32>(category) == _valueCategory);}

   // Text-entry hook: (editText) is what was typed into the field so far,
   // (typedText) the key just pressed. A class may rewrite (editText) and
   // return success to consume the key. Default: B_ERROR, nothing touched.
   virtual tessel::status_t HandleTypedText(tessel::String & editText, const tessel::String & typedText) const;

   // A checksum of the normalizer's class and state. Default: GetTypeCode()
   // plus the value category tag taken as uint32 (wrapping); classes with
   // state add terms for their fields.
   virtual tessel::uint32 CalculateChecksum() const;

   // Appends raw values the parameter can take to (values) until it holds
   // (maxCount) items or there are no more. Default: B_ERROR, nothing added.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const;

   // A new heap copy of the same class and state (the tag included), with a
   // reference count of 0; null when memory runs out. Every concrete class
   // overrides it; this default (null) serves classes that are never copied.
   virtual IControlPointValueNormalizer * Clone() const override {return nullptr;}

   // The value category tag (a ValueCategory number), or -1 for none.
   tessel::int32 GetValueCategory() const {return _valueCategory;}

   // Sets the value category tag; -1 means none. Must be done before the
   // normalizer is shared.
   void SetValueCategory(tessel::int32 category) {_valueCategory = category;}

private:
   tessel::int32 _valueCategory;
};

// Base of normalizers that cannot travel in archives: they have no type code
// and both archive operations fail. A subclass supplies the two conversions
// and Clone().
class NonArchivableControlPointValueNormalizer : public IControlPointValueNormalizer
{
public:
   NonArchivableControlPointValueNormalizer() {/* empty */}

   // Always B_ERROR; (archive) is not touched.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;

   // Always B_ERROR; nothing changes.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_NOT_ARCHIVABLE;}
};

typedef tessel::ConstRef<IControlPointValueNormalizer> ConstControlPointValueNormalizerRef;
typedef tessel::Ref<IControlPointValueNormalizer> ControlPointValueNormalizerRef;

// Helpers for archive fields that hold several values: they store the values
// as one flattened list value set (type code 'cvi1') under (fieldName).

// Adds (values), in order, to (archive) as a list value set under (fieldName).
tessel::status_t AddNormalizerValuesField(tessel::Message & archive, const char * fieldName, const tessel::Queue<ControlPointValue> & values);

// As above, for the (numValues) values that (values) points to.
tessel::status_t AddNormalizerValuesField(tessel::Message & archive, const char * fieldName, const ControlPointValue * const * values, tessel::uint32 numValues);

// Reads the values of the (index)th item of field (fieldName) into (values)
// (emptied first). A missing field, or an item that is neither a flattened
// list nor a list object, gives an empty queue and B_ERROR; B_NO_ERROR when
// a list was read.
tessel::status_t GetNormalizerValuesField(const tessel::Message & archive, const char * fieldName, tessel::Queue<ControlPointValue> & values, tessel::uint32 index = 0);

// Reads the first item of field (fieldName) into the (numValues) values that
// (values) points to, by position; a position the list lacks gives an unset
// value.
void GetNormalizerValuesField(const tessel::Message & archive, const char * fieldName, ControlPointValue * const * values, tessel::uint32 numValues);

// Archives (normalizer) into a new message and adds that message to (archive)
// under (fieldName); B_ERROR when either step fails.
tessel::status_t AddNormalizerArchive(tessel::Message & archive, const char * fieldName, const IControlPointValueNormalizer & normalizer);

// The checksum term of a float field: the hash (seed 0) of its four bytes,
// -0.0 hashing as +0.0.
tessel::uint32 GetNormalizerFloatChecksum(float f);

} // namespace vexa

#endif
