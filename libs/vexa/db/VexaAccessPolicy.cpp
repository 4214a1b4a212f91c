#include <stdio.h>

#include "tessel/util/ByteBuffer.h"
#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/PolicyPassword.h"
#include "vexa/db/VexaAccessPolicy.h"

namespace vexa {

using namespace tessel;

const char * GetAccessPermissionName(uint32 bit)
{
   static const char * const names[NUM_VEXA_ACCESS_PERMISSIONS] = {
      "Set Control Points", "Open/Clear Project", "Save Project", "Save Project to Flash", "Set Project Title",
      "Affect Fades in Progress", "Affect Trajectories in Progress", "Clear Scheduler", "Send Config", "Master Stop",
      "Track from Top", "Operate Transport Controls", "???", "Chat with Other Users", "Send Chat Page Requests",
      "Add Comments to Log", "Clear Log", "Test Network Performance", "Recall Commands", "Recall Cues",
      "Recall Subcues", "Edit Subcues", "Edit Cues", "Edit Cue Lists", "Edit Subcue Types",
      "Edit Control Point Sets", "Edit Index Sets", "Edit Voxfields", "Edit Trajectories", "Edit Support Files",
      "Edit Access Policies", "Edit Key Mappings", "Edit Project Notes", "Recall Cues, Subcues, and Commands by double-clicking", "Read from Tapeloft Drives",
      "Write to Tapeloft Drives", "Edit Mixer Configurations", "Clear Project", "Edit Matrix Markups",
   };
   return (bit < NUM_VEXA_ACCESS_PERMISSIONS) ? names[bit] : "???";
}

status_t VexaAccessPolicyData::SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;
   if ((_grantBits != 0) && (archive.AddInt64(VEXA_ACCESS_POLICY_DATA_KEY_GRANT, static_cast<int64>(_grantBits)).IsError())) return B_ERROR;
   if ((_denyBits != 0) && (archive.AddInt64(VEXA_ACCESS_POLICY_DATA_KEY_DENY, static_cast<int64>(_denyBits)).IsError())) return B_ERROR;

   for (HashtableIterator<uint32, RangeList> it(_ranges); it.HasData(); it++)
   {
      const RangeList & list = it.GetValue();
      if (list.IsEmpty()) continue;
      char name[32];
      snprintf(name, sizeof(name), VEXA_ACCESS_POLICY_DATA_KEY_RANGES_PREFIX "%u", it.GetKey());
      for (uint32 i = 0; i < list.GetNumItems(); i++)
      {
         const uint32 numBytes = list[i].FlattenedSize();
         ByteBufferRef buf = GetByteBufferFromPool(numBytes);
         if (!buf) return B_ERROR;
         list[i].Flatten(buf->GetBuffer());
         if (archive.AddData(name, INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, buf->GetBuffer(), numBytes).IsError()) return B_ERROR;
      }
   }
   return B_NO_ERROR;
}

// The permission number after the prefix: its leading decimal digits, 0
// when there are none; numbers beyond 32 bits saturate.
static uint32 ParsePermissionNumber(const char * p)
{
   uint64 n = 0;
   for (; (*p >= '0') && (*p <= '9'); p++) if (n <= 0xFFFFFFFFULL) n = n * 10 + static_cast<uint64>(*p - '0');
   return (n > 0xFFFFFFFFULL) ? 0xFFFFFFFF : static_cast<uint32>(n);
}

status_t VexaAccessPolicyData::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _grantBits = static_cast<uint64>(FindRecordInt64(archive, VEXA_ACCESS_POLICY_DATA_KEY_GRANT, 0));
   _denyBits  = static_cast<uint64>(FindRecordInt64(archive, VEXA_ACCESS_POLICY_DATA_KEY_DENY, 0));
   _ranges.Clear();

   const uint32 prefixLength = sizeof(VEXA_ACCESS_POLICY_DATA_KEY_RANGES_PREFIX) - 1;
   for (MessageFieldNameIterator it(archive, INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE); it.HasData(); it++)
   {
      const String & name = it.GetFieldName();
      if ((name.Length() <= 4) || (name.StartsWith(VEXA_ACCESS_POLICY_DATA_KEY_RANGES_PREFIX) == false)) continue;

      RangeList list;
      const uint32 count = archive.GetNumValuesInName(name, INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
      for (uint32 i = 0; i < count; i++)
      {
         const void * data = nullptr;
         uint32 numBytes = 0;
         IndexedBlockAddressSet set;
         if ((archive.FindData(name, INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, i, &data, &numBytes).IsError()) || (set.Unflatten(static_cast<const uint8 *>(data), numBytes).IsError())) continue;
         (void) list.AddTail(set);
      }
      if (list.HasItems()) (void) _ranges.Put(ParsePermissionNumber(name.Cstr() + prefixLength), list);
   }
   return B_NO_ERROR;
}

uint32 VexaAccessPolicyData::CalculateChecksum() const
{
   uint32 ret = VexaDBObject::CalculateChecksum() + GetUint64Checksum(_grantBits) + GetUint64Checksum(_denyBits);
   for (HashtableIterator<uint32, RangeList> it(_ranges); it.HasData(); it++)
   {
      ret += it.GetKey();
      for (uint32 i = 0; i < it.GetValue().GetNumItems(); i++) ret += it.GetValue()[i].CalculateChecksum();
   }
   return ret;
}

bool VexaAccessPolicyData::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaAccessPolicyData * d = dynamic_cast<const VexaAccessPolicyData *>(&rhs);
   if ((d == nullptr) || (VexaDBObject::IsEqualTo(rhs) == false)) return false;
   if ((_grantBits != d->_grantBits) || (_denyBits != d->_denyBits) || (_ranges.GetNumItems() != d->_ranges.GetNumItems())) return false;
   for (HashtableIterator<uint32, RangeList> it(_ranges); it.HasData(); it++)
   {
      const RangeList * other = d->_ranges.Get(it.GetKey());
      if ((other == nullptr) || (*other != it.GetValue())) return false;
   }
   return true;
}

String VexaAccessPolicyData::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" grantBits=%1 denyBits=%2", {UnsignedText(_grantBits), UnsignedText(_denyBits)});
}

String VexaAccessPolicyData::ToReportString() const
{
   return GetBitsString("Granted:\t", _grantBits) + GetBitsString("Denied\t", _denyBits);
}

String VexaAccessPolicyData::GetBitsString(const String & label, uint64 bits) const
{
   String ret;
   for (uint32 bit = 0; bit < NUM_VEXA_ACCESS_PERMISSIONS; bit++)
   {
      if ((bits & (1ULL << bit)) == 0) continue;
      ret += FormatRecordText("%1 [%2", {label, GetAccessPermissionName(bit)});
      const RangeList * list = _ranges.Get(bit);
      for (uint32 i = 0; (list) && (i < list->GetNumItems()); i++) ret += FormatRecordText(" (%1)", {(*list)[i].ToString(true, true)});
      ret += "]\n";
   }
   return ret;
}

status_t VexaAccessPolicyHeader::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (ret.IsError()) return B_ERROR;
   if (_keptPassword.HasChars()) ret |= archive.AddString(VEXA_ACCESS_POLICY_HEADER_KEY_PASSWORD, _keptPassword);
   if (_applyByDefault)          ret |= archive.AddBool(VEXA_ACCESS_POLICY_HEADER_KEY_DEFAULT, true);
   if (!(_priority == 0.0f))     ret |= archive.AddFloat(VEXA_ACCESS_POLICY_HEADER_KEY_PRIORITY, _priority);   // a NaN is written
   return ret;
}

status_t VexaAccessPolicyHeader::SetFromArchive(const Message & archive)
{
   // The verifier is made before anything changes, so that a failure leaves
   // the record as it was.
   if ((archive.what != 0) && (AcceptsTypeCode(archive.what) == false)) return B_ERROR;
   String kept;
   if (GetKeptPasswordForm(FindRecordString(archive, VEXA_ACCESS_POLICY_HEADER_KEY_PASSWORD), kept).IsError()) return B_ERROR;

   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _keptPassword.SwapContents(kept);
   _applyByDefault = FindRecordBool(archive, VEXA_ACCESS_POLICY_HEADER_KEY_DEFAULT, false);
   _priority       = FindRecordFloat(archive, VEXA_ACCESS_POLICY_HEADER_KEY_PRIORITY, 0.0f);
   return B_NO_ERROR;
}

uint32 VexaAccessPolicyHeader::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + GetTextChecksum(_keptPassword) + (_applyByDefault ? 1 : 0) + GetFloatChecksum(_priority);
}

bool VexaAccessPolicyHeader::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaAccessPolicyHeader * h = dynamic_cast<const VexaAccessPolicyHeader *>(&rhs);
   return (h) && (VexaDBObject::IsEqualTo(rhs)) && (_keptPassword == h->_keptPassword) && (_applyByDefault == h->_applyByDefault) && (_priority == h->_priority);
}

String VexaAccessPolicyHeader::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" applyByDefault=%1 priority=%2", {BoolText(_applyByDefault), DecimalText(_priority)});
}

String VexaAccessPolicyHeader::ToReportString() const
{
   return VexaDBObject::ToReportString() + FormatRecordText("Type:\t%1\nPriority:\t%2\n", {_applyByDefault ? "Opt-Out" : "Opt-In", DecimalText(_priority)});
}

status_t VexaAccessPolicyHeader::SetPassword(const String & typed)
{
   String kept;
   if (MakeKeptPassword(typed, kept).IsError()) return B_ERROR;
   _keptPassword.SwapContents(kept);
   return B_NO_ERROR;
}

status_t VexaAccessPolicyHeader::SetKeptPassword(const String & kept)
{
   String k;
   if (GetKeptPasswordForm(kept, k).IsError()) return B_ERROR;
   _keptPassword.SwapContents(k);
   return B_NO_ERROR;
}

bool VexaAccessPolicyHeader::CheckPassword(const String & typed) const
{
   return CheckPolicyPassword(typed, _keptPassword);
}

String VexaAccessPolicyHeader::GetMungedPassword(const String & keptPassword)
{
   return GetRememberedPasswordToken(keptPassword);
}

} // namespace vexa
