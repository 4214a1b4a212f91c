#ifndef VEXA_DB_CONFIG_KALVEXMODULE_H
#define VEXA_DB_CONFIG_KALVEXMODULE_H

// The record of one hardware module of the system configuration: its type,
// mode, unit, serial number, MAC addresses, VLANs and its port on the
// module network. The record's name is the module name; a name holding a
// dot (system name, dot, module name) is a module of another system.

#include "tessel/util/Queue.h"
#include "vexa/db/VexaDBObject.h"
#include "vexa/db/config/ModuleTypes.h"

namespace vexa {

class KalvexModule : public VexaDBObject
{
public:
   KalvexModule();

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_KALVEX_MODULE;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "KalvexModule";}

   tessel::int32 GetModuleType() const {return _moduleType;}
   void SetModuleType(tessel::int32 t) {_moduleType = t;}
   tessel::int32 GetModuleMode() const {return _moduleMode;}
   void SetModuleMode(tessel::int32 m) {_moduleMode = m;}
   tessel::int32 GetUnitID() const {return _unitID;}
   void SetUnitID(tessel::int32 id) {_unitID = id;}
   tessel::int32 GetSerialNumber() const {return _serialNumber;}
   void SetSerialNumber(tessel::int32 sn) {_serialNumber = sn;}
   const tessel::Queue<tessel::String> & GetMACAddresses() const {return _macAddresses;}
   tessel::Queue<tessel::String> & GetMACAddresses() {return _macAddresses;}
   void SetMACAddresses(const tessel::Queue<tessel::String> & macs) {_macAddresses = macs;}
   tessel::int32 GetTXVLanID() const {return _txVLanID;}
   void SetTXVLanID(tessel::int32 id) {_txVLanID = id;}
   const tessel::Queue<tessel::int32> & GetRXVLanIDs() const {return _rxVLanIDs;}
   tessel::Queue<tessel::int32> & GetRXVLanIDs() {return _rxVLanIDs;}
   void SetRXVLanIDs(const tessel::Queue<tessel::int32> & ids) {_rxVLanIDs = ids;}
   tessel::uint16 GetAVBPortLocation() const {return _avbPortLocation;}
   void SetAVBPortLocation(tessel::uint16 loc) {_avbPortLocation = loc;}

   // Ports of the module's cards on side (portType) (1 input, 2 output).
   tessel::uint32 GetNumIOPorts(tessel::uint32 portType) const {return GetModuleTypeNumIOPorts((tessel::uint32) _moduleType, portType);}

   // The TX VLAN text (blank when invalid) for types on the module network; else empty.
   tessel::String GetTXVLanIDString() const;

   // The RX VLAN list text (blank entries when invalid) where the module's
   // receive VLANs are set by hand; else empty.
   tessel::String GetRXVLanIDsString() const;

   // The port location text ("b4"), empty for none.
   tessel::String GetAVBPortLocationString() const {return GetModuleAVBPortLocationString(_avbPortLocation);}

   // Name, type, unit, VLANs and port: equal likenesses count as one in reports.
   tessel::String GetLikeness() const;

private:
   tessel::int32 _moduleType;
   tessel::int32 _moduleMode;
   tessel::int32 _unitID;
   tessel::int32 _serialNumber;
   tessel::Queue<tessel::String> _macAddresses;
   tessel::int32 _txVLanID;
   tessel::Queue<tessel::int32> _rxVLanIDs;
   tessel::uint16 _avbPortLocation;
};

typedef tessel::Ref<KalvexModule> KalvexModuleRef;

} // namespace vexa

#endif
