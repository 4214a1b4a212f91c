#ifndef VEXA_DB_MIXERPARAMETERADDRESSESENTRY_H
#define VEXA_DB_MIXERPARAMETERADDRESSESENTRY_H

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"

namespace vexa {

// Archive fields of one address entry (besides the set's own "cpas").
#define MIXER_ENTRY_KEY_ENABLED_TARGET  "ae_t"
#define MIXER_ENTRY_KEY_DISABLED_TARGET "ae_d"

// How an entry's value is applied.
enum : tessel::uint8
{
   MIXER_TARGET_MODE_SET = 0,
   MIXER_TARGET_MODE_ADD,
   MIXER_TARGET_MODE_SUBTRACT,
};

// Longest wait or fade that can be typed, in milliseconds.
#define MIXER_TARGET_MAX_TYPED_TIME_MS 999990
// The archive keeps 24 bits of the wait time.
#define MIXER_TARGET_MAX_ARCHIVED_WAIT_MS 0x00FFFFFF

// What one entry of a mixer-parameter subcue applies to its control points:
// a value to set (or add, or subtract), after a wait and over a fade.
class MixerParameterValueTarget
{
public:
   MixerParameterValueTarget() : _waitTime(0), _fadeTime(0), _hasValue(false), _enabled(true), _mode(MIXER_TARGET_MODE_SET) {/* empty */}

   // A time typed in seconds, as milliseconds clamped to 0..999990. With
   // (allowNegative), a leading '-' gives the negated clamped magnitude.
   static tessel::int32 ParseWaitFadeTimeFromString(const char * text, bool allowNegative);

   // Wrapping sum of the times, the value's checksum, 7 for a value, 19 when enabled, and the mode.
   tessel::uint32 CalculateChecksum() const;

   // " label=1.50s", or "" when (address)'s kind has no time under (prefixToken).
   static tessel::String TimeString(const ControlPointAddress * address, tessel::int16 prefixToken, tessel::uint32 timeMs, const char * label);

   // The value (normalized for (address)'s kind when it has a normalizer), then the times, state and mode.
   tessel::String ToString(const ControlPointAddress * address) const;

   // Field by field, the value compared by type and payload.
   bool operator==(const MixerParameterValueTarget & rhs) const
   {
      return (_waitTime == rhs._waitTime) && (_fadeTime == rhs._fadeTime) && (_hasValue == rhs._hasValue) && (_enabled == rhs._enabled) && (_mode == rhs._mode) && (_value == rhs._value);
   }
   bool operator!=(const MixerParameterValueTarget & rhs) const {return !(*this == rhs);}

   tessel::uint32 _waitTime;
   tessel::uint32 _fadeTime;
   ControlPointValue _value;
   bool _hasValue;
   bool _enabled;
   tessel::uint8 _mode;
};

// One entry of a mixer-parameter subcue: a set of control-point addresses
// and the target they take. Shared between subcue copies through Refs, so
// an entry held by more than one subcue is copied before it is changed.
class MixerParameterAddressesEntry : public tessel::RefCountable
{
public:
   MixerParameterAddressesEntry() {/* empty */}
   MixerParameterAddressesEntry(const IndexedBlockAddressSet & addresses, const MixerParameterValueTarget & target) : _addresses(addresses), _target(target) {/* empty */}
   MixerParameterAddressesEntry(const MixerParameterAddressesEntry & rhs) : tessel::RefCountable(), _addresses(rhs._addresses), _target(rhs._target) {/* empty */}
   // Copies the content; the reference count is never copied.
   MixerParameterAddressesEntry & operator=(const MixerParameterAddressesEntry & rhs) {_addresses = rhs._addresses; _target = rhs._target; return *this;}

   // Renumbers the indices of the positions whose index type is (indexType)
   // through (oldToNew). Success only when the entry changed.
   tessel::status_t ChangeAddressIndicesOfType(const ControlPointAddress & indexType, const tessel::Hashtable<tessel::int16, tessel::int16> & oldToNew);

   tessel::uint32 CalculateChecksum() const {return _addresses.CalculateChecksum() + _target.CalculateChecksum();}

   // The set cut or padded (with index 0) to its kind's token count, in user-friendly text.
   tessel::String GetSuggestedTitle() const;

   // The set's "cpas" plus "ae_t" (enabled) or "ae_d" (disabled) holding
   // wait (24 bits) and mode, fade, and the flattened value.
   tessel::status_t SaveToArchive(tessel::Message & msg) const;

   // Always succeeds; whatever cannot be read keeps its default.
   tessel::status_t SetFromArchive(const tessel::Message & msg);

   void PrintToStream() const;
   tessel::String ToString() const;

   // Adds the record id this entry sets, if any, under its command reference
   // name ("cue", "cuelist"...). "Error" only when the id cannot be stored.
   tessel::status_t GetReferences(tessel::Hashtable<tessel::String, tessel::Queue<tessel::int32> > & table) const;

   // The entry as one line of the text command language.
   tessel::String ToTextCommand(tessel::uint32 normalizerFlags) const;

   IndexedBlockAddressSet _addresses;
   MixerParameterValueTarget _target;
};
typedef tessel::Ref<MixerParameterAddressesEntry> MixerParameterAddressesEntryRef;
typedef tessel::ConstRef<MixerParameterAddressesEntry> ConstMixerParameterAddressesEntryRef;

} // end namespace vexa

#endif
