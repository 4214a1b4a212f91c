#ifndef VEXA_KALVEX_CONTROLPOINTADDRESSINFO_H
#define VEXA_KALVEX_CONTROLPOINTADDRESSINFO_H

#include "tessel/util/String.h"
#include "tessel/util/TesselSupport.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/kalvex/ValueCategory.h"

namespace tessel {
class Message;
}

namespace vexa {

class ControlPointValue;

// Who may set a parameter.
enum CPSetPolicy : tessel::int32
{
   CP_SET_POLICY_SETTABLE = 0,           // clients edit it (text descriptions, page defaults)
   CP_SET_POLICY_READ_ONLY,              // meters, status, computed values: ordinary puts are ignored
   CP_SET_POLICY_NOT_CLIENT_EDITABLE,    // playback/record status and track values: clients treat it as read-only
   CP_SET_POLICY_NONE                    // only in a default-constructed record
};

// Whether, and through which callback record, a parameter's value is
// synthesized instead of (or on top of) the value the mixer reports.
enum CPSynthesisPolicy : tessel::int32
{
   CP_SYNTH_POLICY_NONE = 0,                           // the reported value
   CP_SYNTH_POLICY_FADING_VALUE,                       // 1
   CP_SYNTH_POLICY_FADING_DECIBEL_VALUE,               // 2
   CP_SYNTH_POLICY_MATRIX_LEVEL,                       // 3
   CP_SYNTH_POLICY_DECK_POSITION,                      // 4
   CP_SYNTH_POLICY_BUS_POSITION,                       // 5
   CP_SYNTH_POLICY_EFFECTIVE_TRAJECTORY_PARAMETER,     // 6
   CP_SYNTH_POLICY_PLAIN_7,                            // 7: plain on the client, the mixer state's own synthesis
   CP_SYNTH_POLICY_AUTOMATION_ACTIVE_DURATION,         // 8
   CP_SYNTH_POLICY_BUS_TRAJECTORY_POSITION,            // 9
   CP_SYNTH_POLICY_ADDRESS_INFO,                       // 10
   CP_SYNTH_POLICY_PLAIN_11,                           // 11
   CP_SYNTH_POLICY_SYSTEM_TIME_BASE,                   // 12
   CP_SYNTH_POLICY_AFTER_EVENT,                        // 13
   CP_SYNTH_POLICY_POLLING,                            // 14
   CP_SYNTH_POLICY_TEST_INDEX,                         // 15
   CP_SYNTH_POLICY_PLAIN_16,                           // 16
   CP_SYNTH_POLICY_TRISET_NAME,                        // 17
   CP_SYNTH_POLICY_MTC_COUNT,                          // 18
   CP_SYNTH_POLICY_POINT_DETAIL,                       // 19
   CP_SYNTH_POLICY_TL_ENVELOPE,                        // 20
   CP_SYNTH_POLICY_DB_OBJECT_ATTRIBUTE,                // 21
   CP_SYNTH_POLICY_EFFECTIVE_DELAY,                    // 22
   CP_SYNTH_POLICY_NONE_DEFAULT                        // 23: only in a default-constructed record
};

// The four-character window-type code 'vxw' followed by (c): 'vxw@' is
// VexaWindowTypeCode('@'), and VexaWindowTypeCode('0') means "no particular window".
constexpr tessel::uint32 VexaWindowTypeCode(char c)
{
   return (((tessel::uint32)'v') << 24) | (((tessel::uint32)'x') << 16) | (((tessel::uint32)'w') << 8) | ((tessel::uint32)(unsigned char)c);
}

// Flag bits of ControlPointAddressInfo::_flags.
enum : tessel::uint32
{
   CP_INFO_FLAG_METERED              = 0x1,      // taken from the meter path; blanked with the controls
   CP_INFO_FLAG_SKIP_POINT_CHECK     = 0x2,      // exempt from validation against the point table
   CP_INFO_FLAG_TRANSIENT            = 0x4,      // not saved with the non-transient points
   CP_INFO_FLAG_HAS_WAIT_TIME        = 0x8,      // WaitTime + address is a point
   CP_INFO_FLAG_HAS_FADE_TIME        = 0x10,     // FadeTime + address is a point
   CP_INFO_FLAG_HAS_MASTER           = 0x20,     // Master + address is a point
   CP_INFO_FLAG_CROSSPOINT           = 0x400,    // isolated through its row and column
   CP_INFO_FLAG_MASTER_KEEPS_INDEX   = 0x800,    // the Master form counts one more token
   CP_INFO_FLAG_POSITION             = 0x1000,   // a deck, bus or trajectory position
   CP_INFO_FLAG_TIME_BASE_XP_LEVEL   = 0x2000,   // a TimeBase crosspoint level
   CP_INFO_FLAG_XP_LEVEL             = 0x4000,   // a crosspoint level
   CP_INFO_FLAG_NOT_COUNTED          = 0x8000,   // not counted by subcue data unless bit 3 or 4 is set too
   CP_INFO_FLAG_TOUCH_EXEMPT         = 0x10000,  // not protected by its channel's Touched point
   CP_INFO_FLAG_AUREX_ISOLATE        = 0x20000   // isolated through Aurex Channel Isolate
};

// The metadata of one mixer parameter: the window that shows it, who may set
// it, whether its value is synthesized, its flag bits, which channel's
// Isolate switch protects it, the token count of a complete address of its
// kind, its value category and its default value.
//
// GetAddressInfo() hands out shared, immutable records that never own their
// default value. A record can travel inside a message (SaveToArchive() /
// SetFromArchive()); a record read that way owns a copy of its default value
// and belongs to one thread at a time. A token count of 0 marks an address
// the metadata table does not know.
class ControlPointAddressInfo
{
public:
   // The record of no parameter: window 0, set policy 3, synthesis policy
   // 23, flags 0, isolate Unknown/Unknown at 0, 0 tokens, category 0, no default.
   ControlPointAddressInfo();

   // Every field. Only the low 8 bits of (numTokens) are kept. (defaultValue)
   // may be null (the shared unset value) and is not owned: it must outlive the record.
   ControlPointAddressInfo(tessel::uint32 windowType, CPSetPolicy setPolicy, CPSynthesisPolicy synthesisPolicy, tessel::uint32 flags,
                           tessel::int16 isolateCategory0, tessel::int16 isolateCategory1, tessel::uint8 isolateIndex,
                           ValueCategory valueCategory, int numTokens, const ControlPointValue * defaultValue);

   // Frees the default value when the record owns it.
   ~ControlPointAddressInfo();

   // Records that own their default value are never copied.
   ControlPointAddressInfo(const ControlPointAddressInfo &) = delete;
   ControlPointAddressInfo & operator=(const ControlPointAddressInfo &) = delete;

   tessel::uint32 GetWindowType() const {return _windowType;}
   CPSetPolicy GetSetPolicy() const {return _setPolicy;}
   CPSynthesisPolicy GetSynthesisPolicy() const {return _synthesisPolicy;}
   tessel::uint32 GetFlags() const {return _flags;}
   bool HasFlags(tessel::uint32 mask) const {return (_flags & mask) == mask;}
   tessel::int16 GetIsolateCategory(tessel::uint32 which) const {return _isolateCategories[which ? 1 : 0];}
   tessel::uint8 GetIsolateIndex() const {return _isolateIndex;}
   tessel::uint8 GetNumTokens() const {return _numTokens;}
   ValueCategory GetValueCategory() const {return _valueCategory;}

   // True when the record names a parameter (token count above 0).
   bool IsKnown() const {return _numTokens > 0;}

   // True when a default value is stored (GetDefaultValue() then does not
   // fall back to the shared unset value).
   bool HasDefaultValue() const {return _defaultValue != nullptr;}

   // True when the record frees its default value.
   bool OwnsDefaultValue() const {return _ownsDefaultValue;}

   // The default value, or the shared unset value when there is none; never null.
   const ControlPointValue & GetDefaultValue() const;

   // Frees the current default value when owned, then stores (value) (may be
   // null) and whether the record now owns it.
   void SetDefaultValue(const ControlPointValue * value, bool owns);

   // Adds "i_win", "i_setp", "i_synp", "i_vc", "i_flag", "i_icat" (two
   // int16), "i_iidx", "i_nt" and "i_vals" (the default value, then the
   // category normalizer's minimum and maximum when it has one) to (msg).
   // "Error" when a field cannot be added or the value list cannot be
   // flattened; fields added before the failure stay in the message.
   tessel::status_t SaveToArchive(tessel::Message & msg) const;

   // Reads the fields SaveToArchive() writes: missing or mistyped fields read
   // as 0, and the first value of "i_vals" becomes an owned default value
   // (no default when there is none). Always succeeds.
   tessel::status_t SetFromArchive(const tessel::Message & msg);

   // Wrapping sum of the fields (not the second isolate category) and the
   // default value's checksum.
   tessel::uint32 CalculateChecksum() const;

   // One line for diagnostics: "(WinType=... setP=%i synP=%i)".
   tessel::String ToString() const;

   // The record has no text form to parse: logs a warning and returns "Error",
   // leaving the record unchanged.
   tessel::status_t SetFromString(const tessel::String & text);

private:
   tessel::uint32 _windowType;
   CPSetPolicy _setPolicy;
   CPSynthesisPolicy _synthesisPolicy;
   tessel::uint32 _flags;
   tessel::int16 _isolateCategories[2];
   tessel::uint8 _isolateIndex;
   tessel::uint8 _numTokens;
   ValueCategory _valueCategory;
   const ControlPointValue * _defaultValue;
   bool _ownsDefaultValue;
};

// The metadata record of the parameter that (address) names. Never fails:
// an address the table does not know gives the empty record (token count
// 0). The same address always gives the same record object, which lives
// until the program exits; several addresses may share one record. Safe to
// call from any thread; after the first call it neither allocates nor locks.
const ControlPointAddressInfo & GetAddressInfo(const ControlPointAddress & address);

} // namespace vexa

#endif
