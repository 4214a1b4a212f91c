#ifndef VEXA_DB_VEXAACCESSPOLICY_H
#define VEXA_DB_VEXAACCESSPOLICY_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/db/VexaDBObject.h"

namespace vexa {

#define VEXA_ACCESS_POLICY_DATA_KEY_GRANT         "apd_gb"
#define VEXA_ACCESS_POLICY_DATA_KEY_DENY          "apd_db"
#define VEXA_ACCESS_POLICY_DATA_KEY_RANGES_PREFIX "apd_r"

#define VEXA_ACCESS_POLICY_HEADER_KEY_PASSWORD    "aph_pw"
#define VEXA_ACCESS_POLICY_HEADER_KEY_DEFAULT     "aph_df"
#define VEXA_ACCESS_POLICY_HEADER_KEY_PRIORITY    "aph_pr"

// Permissions are bits 0 to 38 of a 64-bit set (bit 12 is not used); a
// higher number names no permission.
enum {NUM_VEXA_ACCESS_PERMISSIONS = 39};

// The name reports print for a permission bit: "Set Control Points"... ,
// "???" for bit 12 and for numbers above 38.
const char * GetAccessPermissionName(tessel::uint32 bit);

// The permissions a policy grants and denies ('dbo{'), the child "apdata"
// of the policy's node. A permission with a ranges entry is granted or
// denied only where one of its patterns matches.
class VexaAccessPolicyData : public VexaDBObject
{
public:
   typedef tessel::Queue<IndexedBlockAddressSet> RangeList;
   typedef tessel::Hashtable<tessel::uint32, RangeList> RangeTable;

   VexaAccessPolicyData() : _grantBits(0), _denyBits(0) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   // Never fails on account of the ranges: a pattern that cannot be read is left out.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_ACCESS_POLICY_DATA;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return false;}
   // The order of the ranges entries does not matter; the order of the
   // patterns within an entry does.
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   // The granted and denied permissions, one line each; no base lines.
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "VexaAccessPolicyData";}

   bool operator==(const VexaAccessPolicyData & rhs) const {return IsEqualTo(rhs);}
   bool operator!=(const VexaAccessPolicyData & rhs) const {return !IsEqualTo(rhs);}

   // One line "<label> [<name>" + " (<pattern>)" per pattern + "]\n" for
   // every permission 0 to 38 set in (bits).
   tessel::String GetBitsString(const tessel::String & label, tessel::uint64 bits) const;

   tessel::uint64 GetGrantBits() const {return _grantBits;}
   void SetGrantBits(tessel::uint64 bits) {_grantBits = bits;}
   tessel::uint64 GetDenyBits() const {return _denyBits;}
   void SetDenyBits(tessel::uint64 bits) {_denyBits = bits;}
   const RangeTable & GetRanges() const {return _ranges;}
   RangeTable & GetRanges() {return _ranges;}

private:
   tessel::uint64 _grantBits;
   tessel::uint64 _denyBits;
   RangeTable _ranges;
};

// The header of an access policy ('dboz', at "default/policies/<id>"): its
// name, its password in kept form, whether it applies by default, and its
// priority. The password is never held, archived or shown as typed: setting
// a typed password stores its verifier, and a typed password found in an
// archive (an older project) is replaced by its verifier when the record
// is restored.
class VexaAccessPolicyHeader : public VexaDBObject
{
public:
   VexaAccessPolicyHeader() : _applyByDefault(false), _priority(0.0f) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   // "Error", record unchanged, for a foreign type code or when an old
   // typed password cannot be turned into a verifier.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_ACCESS_POLICY_HEADER;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "VexaAccessPolicyHeader";}

   // Stores the verifier of (typed); an empty text removes the password.
   tessel::status_t SetPassword(const tessel::String & typed);

   // Stores (kept) when it is a verifier; any other text is taken as a
   // typed password and stored as its verifier.
   tessel::status_t SetKeptPassword(const tessel::String & kept);

   // The verifier, or empty when the policy has no password.
   const tessel::String & GetKeptPassword() const {return _keptPassword;}

   // Whether (typed) is the policy's password (constant-time compare).
   bool CheckPassword(const tessel::String & typed) const;

   bool GetApplyByDefault() const {return _applyByDefault;}
   void SetApplyByDefault(bool b) {_applyByDefault = b;}
   float GetPriority() const {return _priority;}
   void SetPriority(float p) {_priority = p;}

   // The token a window remembers with a user's opt-in or opt-out choice:
   // an HMAC of the kept password keyed with this computer's secret, as 64
   // lower-case hex digits; empty for an empty input. A new password (new
   // salt) gives a new token, so every remembered choice is voided.
   static tessel::String GetMungedPassword(const tessel::String & keptPassword);

private:
   tessel::String _keptPassword;
   bool _applyByDefault;
   float _priority;
};

} // namespace vexa

#endif
