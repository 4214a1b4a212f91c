#ifndef VEXA_CONTROLPOINTS_CONTROLPOINTVALUE_H
#define VEXA_CONTROLPOINTS_CONTROLPOINTVALUE_H

#include <new>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Point.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa {

class Config;
class ListValueSet;
class IControlPointValueSet;
class IControlPointValueNormalizer;

// Which payload a ControlPointValue holds. The numbers are part of every flat
// form (the low four bits of a value's flags byte), so they never change.
enum ValueType : tessel::uint32
{
   VALUE_TYPE_UNSET = 0,
   VALUE_TYPE_BOOL,
   VALUE_TYPE_FLOAT,
   VALUE_TYPE_INT32,
   VALUE_TYPE_STRING,
   VALUE_TYPE_POINT,
   VALUE_TYPE_MESSAGE,
   VALUE_TYPE_CONFIG,
   VALUE_TYPE_ADDRESS,
   VALUE_TYPE_INT64,
   VALUE_TYPE_VLIST,
   VALUE_TYPE_BYTES,
   NUM_VALUE_TYPES
};

// The context a value belongs to: the time it applies at (0 when none), and
// the cue list and subcue it comes from (-1 when none). A value "has context"
// when any of the three differs from its default.
class ValueContextInfo
{
public:
   ValueContextInfo() : _timeStamp(0), _cueList(-1), _subcue(-1) {/* empty */}
   ValueContextInfo(tessel::int64 timeStamp, tessel::int16 cueList, tessel::int16 subcue) : _timeStamp(timeStamp), _cueList(cueList), _subcue(subcue) {/* empty */}

   tessel::int64 GetTimeStamp() const {return _timeStamp;}
   tessel::int16 GetCueList() const {return _cueList;}
   tessel::int16 GetSubcue() const {return _subcue;}

   void SetTimeStamp(tessel::int64 ts) {_timeStamp = ts;}
   void SetCueList(tessel::int16 cueList) {_cueList = cueList;}
   void SetSubcue(tessel::int16 subcue) {_subcue = subcue;}

   // True when the time stamp is not 0 or the cue list or subcue is 0 or more.
   bool HasContext() const {return (_timeStamp != 0) || (_cueList >= 0) || (_subcue >= 0);}

   bool operator==(const ValueContextInfo & rhs) const {return (_timeStamp == rhs._timeStamp) && (_cueList == rhs._cueList) && (_subcue == rhs._subcue);}
   bool operator!=(const ValueContextInfo & rhs) const {return !(*this == rhs);}

   // "ts=%lli clp=%i subcue=%i"
   tessel::String ToString() const;

private:
   tessel::int64 _timeStamp;
   tessel::int16 _cueList;
   tessel::int16 _subcue;
};

// The shared context (-1, -2, -2) that no real value carries; value-list
// writers use it to mark "no previous value".
const ValueContextInfo & GetInvalidValueContextInfo();

// The field type code of one value stored in a Message in its flat form.
constexpr tessel::uint32 CONTROL_POINT_VALUE_TYPE_CODE = 0x63707676;  // 'cpvv'

// The value of one control point: a fader level, a mute switch, a channel
// name, a pan position, a routing target, a fade trajectory. It is a tagged
// value of twelve types plus an optional context (time stamp, cue list,
// subcue). Every value set holds these; gateways, the mixer state, subcues and
// widgets pass them around by value; the network and project files carry them
// in the flat form written by Flatten().
//
// The layout is fixed (32 bytes): numbers, points, addresses and strings of up
// to seven characters live inside the value, so copying one of those never
// touches the heap. Message, configuration, list and byte-buffer payloads are
// counted references, shared by every copy and treated as unchanging once
// they are inside a value.
//
// The context takes part in copying, IsDeeplyEqualTo(), CalculateChecksum(),
// the flat forms and the text forms, but never in operator==, the ordering or
// HashCode(), so that two equal levels at different times hash and compare
// alike in value tables.
//
// A value has no lock; one thread changes it at a time.
class ControlPointValue
{
public:
   // An unset value without context.
   ControlPointValue() : _timeStamp(0), _cueList(-1), _subcue(-1), _type(VALUE_TYPE_UNSET) {/* empty */}

   // A string value holding (str) (the empty text for null), without context.
   explicit ControlPointValue(const char * str);

   ControlPointValue(const ControlPointValue & rhs);
   ~ControlPointValue() {ReleasePayload();}

   // Copies the context and the payload (strings copied, references shared).
   ControlPointValue & operator=(const ControlPointValue & rhs);

   // ---- Type and context

   ValueType GetValueType() const {return _type;}

   // Changes the type. The same type changes nothing; otherwise the old
   // payload is released and the new one starts empty (the empty text, (0,0),
   // the null address, a null reference; numbers are left unset until the
   // caller stores one). The context is never touched.
   void ChangeType(ValueType t);

   // Sets the type's default payload (type numbers above 11 give an unset
   // value); the context stays.
   void SetToDefaultForValueType(tessel::uint8 type);

   // True when the payload equals its type's default (an unset value is).
   bool IsDefaultValue() const;

   ValueContextInfo GetContextInfo() const {return ValueContextInfo(_timeStamp, _cueList, _subcue);}
   void SetContextInfo(const ValueContextInfo & ctx) {_timeStamp = ctx.GetTimeStamp(); _cueList = ctx.GetCueList(); _subcue = ctx.GetSubcue();}

   tessel::int64 GetTimeStamp() const {return _timeStamp;}
   tessel::int16 GetCueList() const {return _cueList;}
   tessel::int16 GetSubcue() const {return _subcue;}
   void SetTimeStamp(tessel::int64 ts) {_timeStamp = ts;}
   void SetCueList(tessel::int16 cueList) {_cueList = cueList;}
   void SetSubcue(tessel::int16 subcue) {_subcue = subcue;}

   bool HasContext() const {return (_timeStamp != 0) || (_cueList >= 0) || (_subcue >= 0);}

   // ---- Typed access. Setters change the type first and keep the context;
   // getters return the payload when the type matches, else the fallback or
   // the shared blank constant.

   void SetValueBool(bool b) {ChangeType(VALUE_TYPE_BOOL); _u._bool = b;}
   void SetValueFloat(float f) {ChangeType(VALUE_TYPE_FLOAT); _u._float = f;}
   void SetValueInt32(tessel::int32 i) {ChangeType(VALUE_TYPE_INT32); _u._int32 = i;}
   void SetValueInt64(tessel::int64 i) {ChangeType(VALUE_TYPE_INT64); _u._int64 = i;}
   void SetValueString(const tessel::String & s);
   void SetValuePoint(const tessel::Point & p) {ChangeType(VALUE_TYPE_POINT); PointPayload() = p;}
   void SetValueAddress(const ControlPointAddress & a) {ChangeType(VALUE_TYPE_ADDRESS); AddressPayload() = a;}
   void SetValueMessage(const tessel::MessageRef & msg);
   void SetValueConfig(const tessel::Ref<Config> & cfg);
   void SetValueVList(const tessel::Ref<ListValueSet> & list);
   void SetValueBytes(const tessel::ConstRef<tessel::ByteBuffer> & bytes);

   bool GetValueBool(bool fallback) const {return (_type == VALUE_TYPE_BOOL) ? _u._bool : fallback;}
   float GetValueFloat(float fallback) const {return (_type == VALUE_TYPE_FLOAT) ? _u._float : fallback;}
   tessel::int32 GetValueInt32(tessel::int32 fallback) const {return (_type == VALUE_TYPE_INT32) ? _u._int32 : fallback;}
   tessel::int64 GetValueInt64(tessel::int64 fallback) const {return (_type == VALUE_TYPE_INT64) ? _u._int64 : fallback;}
   const tessel::String & GetValueString() const {return (_type == VALUE_TYPE_STRING) ? StringPayload() : _blankString;}
   const tessel::Point & GetValuePoint() const {return (_type == VALUE_TYPE_POINT) ? PointPayload() : _blankPoint;}
   const ControlPointAddress & GetValueAddress() const {return (_type == VALUE_TYPE_ADDRESS) ? AddressPayload() : _blankAddress;}
   const tessel::MessageRef & GetValueMessage() const {return (_type == VALUE_TYPE_MESSAGE) ? RefPayload<tessel::MessageRef>() : _blankMsg;}
   const tessel::Ref<Config> & GetValueConfig() const {return (_type == VALUE_TYPE_CONFIG) ? RefPayload<tessel::Ref<Config> >() : _blankConfig;}
   const tessel::Ref<ListValueSet> & GetValueVList() const {return (_type == VALUE_TYPE_VLIST) ? RefPayload<tessel::Ref<ListValueSet> >() : _blankVList;}
   const tessel::ConstRef<tessel::ByteBuffer> & GetValueBytes() const {return (_type == VALUE_TYPE_BYTES) ? RefPayload<tessel::ConstRef<tessel::ByteBuffer> >() : _blankByteBuffer;}

   // ---- Comparison and hashing

   // Payload equality, ignoring the context: IEEE comparison for floats and
   // points (NaN equals nothing, -0 equals 0), byte equality for strings, the
   // same referenced object for the four reference types.
   bool operator==(const ControlPointValue & rhs) const;
   bool operator!=(const ControlPointValue & rhs) const {return !(*this == rhs);}

   // Equality of type, context and payload; references to different objects
   // compare by content (messages, configurations, lists element by element,
   // bytes).
   bool IsDeeplyEqualTo(const ControlPointValue & rhs) const;

   // The order of sorted value tables: by type number, then by payload (points
   // by squared length, references by the object's location).
   bool operator<(const ControlPointValue & rhs) const;
   bool operator>(const ControlPointValue & rhs) const {return rhs < *this;}

   // The key hash of hash tables keyed by values; ignores the context.
   tessel::uint32 HashCode() const;

   // The content checksum used to compare value sets and project records;
   // includes the context.
   tessel::uint32 CalculateChecksum() const;

   // ---- Arithmetic for relative changes and fades. Only the payload changes
   // and the context stays; operands of different types, or types without
   // the operation, leave this value unchanged.

   ControlPointValue & operator+=(const ControlPointValue & rhs);
   ControlPointValue & operator-=(const ControlPointValue & rhs);
   ControlPointValue & operator*=(const ControlPointValue & rhs);
   ControlPointValue & operator/=(const ControlPointValue & rhs);

   // The magnitude of a float, integer or point value (without context); any
   // other value is returned as it is, context included.
   ControlPointValue AbsoluteValue() const;

   // The 32-bit pattern of (f).
   static tessel::uint32 GetBits(float f);

   // ---- Diagnostic text

   // One line describing the value, e.g. "value(f)=0.500000 (ts=5 clp=1 subcue=-1)".
   tessel::String ToString() const;

   // Writes the description to standard output (messages, configurations,
   // lists and bytes with their own printouts).
   void PrintToStream() const;

   // ---- Flat form: one flags byte (type in bits 0-3, 0x10 null reference,
   // 0x20 always set, 0x40 context present), the twelve context bytes when
   // the value has context, then the payload; little-endian.

   tessel::uint32 FlattenedSize() const;
   void Flatten(tessel::uint8 * out) const;

   // Reads one value from (numBytes) bytes at (data); (optBytesRead), when
   // given, receives the bytes consumed. Fails with B_ERROR on short data, an
   // unknown type or a nested message, configuration or list that does not
   // restore; the value is then only partly set and must be discarded.
   tessel::status_t Unflatten(const tessel::uint8 * data, tessel::uint32 numBytes, tessel::uint32 * optBytesRead = nullptr);

   // ---- Conversions and text forms

   // A new value of type (target) converted from this one. A list value stands
   // for its first entry. Conversions that make no sense give the target's
   // default; the result of a real conversion has no context.
   ControlPointValue CoercedToType(ValueType target) const;

   // The storage text of the payload ("true", "%f", "%i", the text, ...).
   // With (quoted), strings holding blanks are wrapped in double quotes (inner
   // quotes escaped) and addresses and bytes holding blanks in parentheses,
   // so that the text survives being split at blanks.
   tessel::String SaveValueToString(bool quoted) const;

   // Parses (text) as a value of type number (valueType) into this value,
   // keeping the context. Never fails: text without a number gives 0, an
   // unknown type gives an unset value.
   void SetValueFromString(const tessel::String & text, tessel::int32 valueType);

   // The value at (time) of the trajectory this list value holds: entries of
   // rising time stamps, interpolated linearly (through (normalizer)'s
   // normalized scale when one is given). (interpolated) tells whether the
   // result lies on the trajectory rather than past its end.
   ControlPointValue GetInterpolatedTrajectoryValue(tessel::int64 time, bool & interpolated, const IControlPointValueNormalizer * normalizer) const;

   // ---- Shared constants, built before main() and never changed.
   static const tessel::String _blankString;
   static const tessel::Point _blankPoint;
   static const tessel::MessageRef _blankMsg;
   static const tessel::Ref<Config> _blankConfig;
   static const tessel::Ref<ListValueSet> _blankVList;
   static const tessel::ConstRef<tessel::ByteBuffer> _blankByteBuffer;
   static const ControlPointAddress _blankAddress;
   static const ControlPointValue _defaultControlPointValue;

private:
   // Raw storage of the payload selected by _type; the non-trivial payloads
   // (string, references) are built and destroyed in place.
   union PayloadUnion
   {
      bool _bool;
      float _float;
      tessel::int32 _int32;
      tessel::int64 _int64;
      alignas(8) tessel::uint8 _raw[16];
   };

   tessel::String & StringPayload() {return *reinterpret_cast<tessel::String *>(_u._raw);}
   const tessel::String & StringPayload() const {return *reinterpret_cast<const tessel::String *>(_u._raw);}
   tessel::Point & PointPayload() {return *reinterpret_cast<tessel::Point *>(_u._raw);}
   const tessel::Point & PointPayload() const {return *reinterpret_cast<const tessel::Point *>(_u._raw);}
   ControlPointAddress & AddressPayload() {return *reinterpret_cast<ControlPointAddress *>(_u._raw);}
   const ControlPointAddress & AddressPayload() const {return *reinterpret_cast<const ControlPointAddress *>(_u._raw);}
   template <typename R> R & RefPayload() {return *reinterpret_cast<R *>(_u._raw);}
   template <typename R> const R & RefPayload() const {return *reinterpret_cast<const R *>(_u._raw);}

   void ReleasePayload();
   void InitPayload();
   void CopyPayloadFrom(const ControlPointValue & rhs);
   bool IsNullReference() const;
   tessel::uint32 PayloadFlattenedSize() const;

   PayloadUnion _u;
   tessel::int64 _timeStamp;
   tessel::int16 _cueList;
   tessel::int16 _subcue;
   ValueType _type;
};

// The negation of (v): float, integer and point payloads negated (without
// context); any other value is returned as it is, context included.
ControlPointValue operator-(const ControlPointValue & v);

// ---- Value lists: the flat form of every value set. A uint32 count, then the
// values one after another, where a run of k (1 to 128) further copies of the
// value before (context included) is one byte 0x80 + (k - 1).

// Bytes of the value-list form of (set); 4 when the set cannot give its count
// or its iterator.
tessel::uint32 GetFlattenedControlPointValuesSize(const IControlPointValueSet & set);

// Writes the value-list form of (set) to (out) and returns the bytes written;
// writes nothing and returns 0 when the set cannot give its count or iterator.
tessel::uint32 FlattenControlPointValuesToBuffer(const IControlPointValueSet & set, tessel::uint8 * out);

// As the two above for a set that yields exactly the values of (values), in
// order (the form of a list that holds them).
tessel::uint32 GetFlattenedControlPointValueQueueSize(const tessel::Queue<ControlPointValue> & values);
tessel::uint32 FlattenControlPointValueQueueToBuffer(const tessel::Queue<ControlPointValue> & values, tessel::uint8 * out);

// Appends the values of a value-list form to (queue). Fewer than four bytes
// add nothing and succeed. B_ERROR for a repeat before any value, more values
// than the count, fewer values than the count or a value that does not
// restore; values appended before the failure stay in the queue.
tessel::status_t UnflattenControlPointValuesFromBuffer(tessel::Queue<ControlPointValue> & queue, const tessel::uint8 * data, tessel::uint32 numBytes);

// Reads a playback control-deck key string 'key = value' (for instance
// 'Solo d=b1'): the letters d, u, f, t in the key are replaced by those
// numbers and x by d * 512 + t, the key is parsed zero-based into (address)
// with the token 5 put in front, and the first character of the value text
// picks the value's type (b, i, I, f, p, s, a, m, r). B_ERROR for text without
// '=', a key that names no address, or an empty value text; (address) may
// already be set when the value text is empty.
tessel::status_t ParseTapeloftControlDeckKeyString(const tessel::String & text, ControlPointAddress & address, ControlPointValue & value, tessel::int32 u, tessel::int32 f, tessel::int32 d, tessel::int32 t);

} // namespace vexa

#endif
