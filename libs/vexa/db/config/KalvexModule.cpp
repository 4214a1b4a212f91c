#include "vexa/db/config/KalvexModule.h"

#include "tessel/util/HashFunctions.h"
#include "vexa/db/DBArchiveFields.h"

namespace vexa {

using namespace tessel;

static const char * const KALVEX_MODULE_KEY_TYPE      = "mtype";
static const char * const KALVEX_MODULE_KEY_MODE      = "mmode";
static const char * const KALVEX_MODULE_KEY_UNIT_ID   = "gm_uid";
static const char * const KALVEX_MODULE_KEY_SERIAL    = "gm_ser";
static const char * const KALVEX_MODULE_KEY_MACS      = "gm_mac";
static const char * const KALVEX_MODULE_KEY_TX_VLAN   = "gm_txv";
static const char * const KALVEX_MODULE_KEY_RX_VLANS  = "gm_rxv";
static const char * const KALVEX_MODULE_KEY_PORT_LOC  = "gm_avp";

KalvexModule :: KalvexModule()
   : _moduleType(MODULE_TYPE_KCU)
   , _moduleMode(1)
   , _unitID(-1)
   , _serialNumber(0)
   , _txVLanID(-1)
   , _avbPortLocation(0xFFFF)
{
   // empty
}

status_t KalvexModule :: SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;
   for (uint32 i = 0; i < _macAddresses.GetNumItems(); i++) if (archive.AddString(KALVEX_MODULE_KEY_MACS, _macAddresses[i]).IsError()) return B_ERROR;
   for (uint32 i = 0; i < _rxVLanIDs.GetNumItems(); i++)    if (archive.AddInt32(KALVEX_MODULE_KEY_RX_VLANS, _rxVLanIDs[i]).IsError()) return B_ERROR;

   status_t ret;
   if (_moduleType != 0)          ret |= archive.AddInt32(KALVEX_MODULE_KEY_TYPE, _moduleType);
   if (_moduleMode != 0)          ret |= archive.AddInt32(KALVEX_MODULE_KEY_MODE, _moduleMode);
   if (_serialNumber != 0)        ret |= archive.AddInt32(KALVEX_MODULE_KEY_SERIAL, _serialNumber);
   if (_unitID != -1)             ret |= archive.AddInt32(KALVEX_MODULE_KEY_UNIT_ID, _unitID);
   if (_txVLanID != -1)           ret |= archive.AddInt32(KALVEX_MODULE_KEY_TX_VLAN, _txVLanID);
   if (_avbPortLocation != 0xFFFF) ret |= archive.AddInt16(KALVEX_MODULE_KEY_PORT_LOC, (int16) _avbPortLocation);
   return ret.IsError() ? B_ERROR : B_NO_ERROR;
}

status_t KalvexModule :: SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _moduleType      = FindRecordInt32(archive, KALVEX_MODULE_KEY_TYPE, MODULE_TYPE_KCU);
   _moduleMode      = FindRecordInt32(archive, KALVEX_MODULE_KEY_MODE, 1);
   _serialNumber    = FindRecordInt32(archive, KALVEX_MODULE_KEY_SERIAL, 0);
   _unitID          = FindRecordInt32(archive, KALVEX_MODULE_KEY_UNIT_ID, -1);
   _txVLanID        = FindRecordInt32(archive, KALVEX_MODULE_KEY_TX_VLAN, -1);
   _avbPortLocation = (uint16) FindRecordInt16(archive, KALVEX_MODULE_KEY_PORT_LOC, (int16) 0xFFFF);

   _macAddresses.Clear();
   const String * mac;
   for (uint32 i = 0; archive.FindString(KALVEX_MODULE_KEY_MACS, i, &mac).IsOK(); i++) if (_macAddresses.AddTail(*mac) == nullptr) return B_ERROR;
   _rxVLanIDs.Clear();
   int32 id;
   for (uint32 i = 0; archive.FindInt32(KALVEX_MODULE_KEY_RX_VLANS, i, id).IsOK(); i++) if (_rxVLanIDs.AddTail(id) == nullptr) return B_ERROR;
   return B_NO_ERROR;
}

uint32 KalvexModule :: CalculateChecksum() const
{
   uint32 ret = VexaDBObject::CalculateChecksum() + (uint32)_moduleType + (uint32)_moduleMode + (uint32)_unitID + (uint32)_serialNumber + (uint32)_txVLanID + _avbPortLocation;
   for (uint32 i = 0; i < _macAddresses.GetNumItems(); i++) ret += CalculateHashCode(_macAddresses[i].Cstr(), _macAddresses[i].Length(), 0);
   for (uint32 i = 0; i < _rxVLanIDs.GetNumItems(); i++) ret += (i + 1) * (uint32)_rxVLanIDs[i];
   return ret;
}

bool KalvexModule :: IsEqualTo(const VexaDBObject & rhs) const
{
   const KalvexModule * m = dynamic_cast<const KalvexModule *>(&rhs);
   return (m)&&(VexaDBObject::IsEqualTo(rhs))&&(_moduleType == m->_moduleType)&&(_moduleMode == m->_moduleMode)
       &&(_serialNumber == m->_serialNumber)&&(_unitID == m->_unitID)&&(_txVLanID == m->_txVLanID)
       &&(_rxVLanIDs == m->_rxVLanIDs)&&(_avbPortLocation == m->_avbPortLocation)&&(_macAddresses == m->_macAddresses);
}

String KalvexModule :: GetTXVLanIDString() const
{
   return ModuleTypeCommunicatesOverAVB((uint32) _moduleType) ? GetModuleTXVLanIDString(_txVLanID, true) : String();
}

String KalvexModule :: GetRXVLanIDsString() const
{
   return ModuleTypeUsesExplicitRXVLanIDs((uint32) _moduleType, GetName()) ? GetModuleRXVLanIDsString(_rxVLanIDs, true) : String();
}

String KalvexModule :: ToString() const
{
   const uint32 type = (uint32) _moduleType;
   String ret = FormatRecordText("%1\t[%2] unit=[%3] TXVLan=[%4] RXVLans=[%5] I/O=[%6]",
      {GetModuleTypeString(type, false), SanitizeBrackets(GetName()), GetModuleUnitIDString(type, GetName(), _unitID),
       GetTXVLanIDString(), GetRXVLanIDsString(), GetAVBPortLocationString()});
   if (GetComment().HasChars()) ret += FormatRecordText(" [%1]", {SanitizeBrackets(GetComment())});
   const String permissions = GetPermissionsString();
   if (permissions.HasChars()) ret += FormatRecordText(" (%1)", {permissions});
   return ret;
}

String KalvexModule :: ToReportString() const
{
   const uint32 type = (uint32) _moduleType;
   return VexaDBObject::ToReportString()
        + FormatRecordText("Type:\t%1\n", {GetModuleTypeString(type, false)})
        + FormatRecordText("Unit:\t%1\n", {GetModuleUnitIDString(type, GetName(), _unitID)})
        + FormatRecordText("TX VLan:\t%1\n", {GetTXVLanIDString()})
        + FormatRecordText("RX VLan:\t%1\n", {GetRXVLanIDsString()})
        + FormatRecordText("Lattix Port:\t%1\n", {GetAVBPortLocationString()});
}

String KalvexModule :: GetLikeness() const
{
   const uint32 type = (uint32) _moduleType;
   return GetName() + FormatRecordText("/%1/%2/%3/%4/%5", {UnsignedText(type), SignedText(ModuleSupportsUnitID(type, GetName()) ? _unitID : -1),
                                                           GetTXVLanIDString(), GetRXVLanIDsString(), UnsignedText(_avbPortLocation)});
}

} // namespace vexa
