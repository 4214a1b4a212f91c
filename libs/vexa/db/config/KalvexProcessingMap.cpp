#include "vexa/db/config/KalvexProcessingMap.h"

#include <stdarg.h>
#include <stdio.h>

#include "tessel/syslog/SysLog.h"
#include "vexa/db/config/KalvexAVBChannel.h"
#include "vexa/settings/DebugFlags.h"

namespace vexa {

using namespace tessel;

namespace {

const int16 TOKEN_UNKNOWN  = (int16) 0x8003;
const int16 TOKEN_INFO     = (int16) 0x8004;
const int16 TOKEN_INPUT    = (int16) 0x800A;
const int16 TOKEN_OUTPUT   = (int16) 0x800B;
const int16 TOKEN_AUX      = (int16) 0x800C;
const int16 TOKEN_BUS      = (int16) 0x800E;
const int16 TOKEN_AUREX    = (int16) 0x8013;
const int16 TOKEN_TAPELOFT = (int16) 0x8014;
const int16 TOKEN_LISTEN   = (int16) 0x802A;

const uint32 MAX_KCU_RECEIVERS = 8;
const uint32 SLOTS_PER_KCU     = 72;

bool IsValidVLan(int32 id) {return (id >= 2)&&(id <= 255);}

bool IsUnassigned(const KalvexIOPoint & p)
{
   return (p.GetIOType() == KALVEX_IO_TYPE_AUX)&&(p.GetProcessingLocation() == 0xFFFF)&&(p.GetChannel().IsEmpty());
}

uint32 GetCategory(const KalvexIOPoint & p)
{
   return IsUnassigned(p) ? (uint32) KALVEX_IO_CATEGORY_NONE : KalvexIOPoint::GetIOCategoryForIOType(p.GetIOType());
}

String AddressText(int16 a, int16 b) {return ControlPointAddress(a, b).ToString(true);}

bool HasReceiverOf(const Queue<VLanReceiverSettings> * q, int32 vlanID)
{
   if (q) for (int32 i = (int32) q->GetNumItems() - 1; i >= 0; i--) if ((*q)[i].vlanID == vlanID) return true;
   return false;
}

} // anonymous namespace

// ---- Records

String ProcessingLocation :: ToString() const
{
   String ret = String("Role=%1 RoleType=%2 Index=%3").Arg(role).Arg(roleType).Arg(index);
   if (counterpart.IsChannel()) ret += FormatRecordText(" (counterpart: %1)", {counterpart.ToString()});
   return ret;
}

String VLanReceiverSettings :: ToString(bool failover, const Hashtable<uint32, uint32> * vlanRemap) const
{
   uint32 v = (uint32) vlanID;
   const uint32 * remapped = vlanRemap ? vlanRemap->Get(v) : nullptr;
   if (remapped) v = *remapped;
   if ((failover)&&(v < 256)) v += 256;
   return String(",  %1,%2,%3").Arg(v).Arg(firstSlot).Arg(numChannels);
}

String VLanReceiverSettingsToString(const Queue<VLanReceiverSettings> * receivers, bool failover, const Hashtable<uint32, uint32> * vlanRemap)
{
   String ret = String("%1").Arg(receivers ? receivers->GetNumItems() : 0);
   if (receivers) for (uint32 i = 0; i < receivers->GetNumItems(); i++) ret += (*receivers)[i].ToString(failover, vlanRemap);
   return ret;
}

String VLanReceiverSettingsToString(const Queue<VLanReceiverSettings> * receivers, const bool * failover, const Hashtable<uint32, uint32> * vlanRemap)
{
   String ret = String("%1").Arg(receivers ? receivers->GetNumItems() : 0);
   if (receivers) for (uint32 i = 0; i < receivers->GetNumItems(); i++) ret += (*receivers)[i].ToString((failover)&&(failover[i]), vlanRemap);
   return ret;
}

// ---- Construction

void KalvexProcessingMap :: Reset()
{
   _channelLocations.Clear();
   _internalMatrixAxes.Clear();
   _avbMediaMap.Clear();
   _kcuVLanReceivers.Clear();
   _ioModuleVLanReceivers.Clear();
   _rxUnitInputs.Clear();
}

status_t KalvexProcessingMap :: SetFromConfig(const KalvexConfig & kalvexConfig, bool strict)
{
   const ConfigRef config = kalvexConfig.CreateExternalConfig();
   if (config.GetObjectPointer() == nullptr) return B_ERROR;
   return SetFromConfig(*config.GetObjectPointer(), kalvexConfig, strict);
}

status_t KalvexProcessingMap :: SetFromConfig(const Config & config, const KalvexConfig & kalvexConfig, bool strict)
{
   Reset();

   Hashtable<String, int32> pendingLinks;  // modules not yet known to send to a processor -> TX VLAN of a processor sending to them
   for (HashtableIterator<String, KalvexModule> iter(kalvexConfig.GetModules()); iter.HasData(); iter++)
   {
      if (((iter.GetValue().GetModuleType() & 0xFF) != 1)&&(pendingLinks.Put(iter.GetKey(), -1).IsError())) return B_ERROR;
   }

   Hashtable<int32, int32> processorTX;
   Placements placements;
   for (HashtableIterator<String, KalvexModule> iter(kalvexConfig.GetModules()); iter.HasData(); iter++)
   {
      const KalvexModule & m = iter.GetValue();
      const int32 type = m.GetModuleType();
      if ((type != MODULE_TYPE_KCU)||(m.GetUnitID() < 0)||(m.GetUnitID() >= GetStandbyUnitIDForModuleType((uint32) type))) continue;
      if (PlaceProcessor(kalvexConfig, m, strict, pendingLinks, processorTX, placements).IsError()) return B_ERROR;
   }

   SetUpCommunicationsOnlyLinks(kalvexConfig, pendingLinks, processorTX);
   AddDefaultReceivers(kalvexConfig);

   const int16 passes[] = {TOKEN_INPUT, TOKEN_OUTPUT, TOKEN_BUS};
   for (int16 category : passes) if (SetFromConfigAux(config, kalvexConfig, category, SLOTS_PER_KCU, strict, &placements).IsError()) return B_ERROR;
   _channelLocations.SortByKey();

   if (AddAllRXUnitInputs(kalvexConfig).IsError()) return B_ERROR;

   return IsDebugFlagEnabled("enable_avb") ? FillAVBMediaMap(kalvexConfig, strict) : B_NO_ERROR;
}

status_t KalvexProcessingMap :: FillAVBMediaMap(const KalvexConfig & config, bool strict)
{
   Hashtable<String, int32> moduleNumbers;
   Hashtable<int32, int32> processorNumbers;  // unit ID -> module number
   int32 n = 0;
   for (HashtableIterator<String, KalvexModule> iter(config.GetModules()); iter.HasData(); iter++, n++)
   {
      const KalvexModule & m = iter.GetValue();
      if ((moduleNumbers.Put(m.GetName(), n).IsError())||(_avbMediaMap.GetModules().Put(n, m).IsError())) return B_ERROR;
      if ((m.GetModuleType() == MODULE_TYPE_KCU)&&(m.GetUnitID() >= 0)&&(processorNumbers.Put(m.GetUnitID(), n).IsError())) return B_ERROR;
   }

   int32 nextSource = 0, nextSink = 0, nextConnection = 0;
   for (HashtableIterator<int32, KalvexIOPoint> iter(config.GetIOPoints()); iter.HasData(); iter++)
   {
      const KalvexIOPoint & p = iter.GetValue();
      String system, moduleName;
      uint32 category = 0, channel = 0;
      int32 m = -1;
      if ((ParseCanonicalAVBChannelName(p.GetChannel(), system, moduleName, category, channel).IsOK())&&(system.IsEmpty()))
      {
         const int32 * found = moduleNumbers.Get(moduleName);
         if (found) m = *found;
      }
      const ControlPointAddress base = p.GetControlPointAddressBase();
      const ProcessingLocation * loc = _channelLocations.Get(CategoryAndIndex(base.GetToken(0), base.GetToken(1)));
      const ProcessingLocation where = loc ? *loc : ProcessingLocation();
      const int32 * processor = processorNumbers.Get((int32) (int16) where.role);
      const int32 k = processor ? *processor : -1;
      if ((where.role < 0)||(where.roleType < 0)||(where.index < 0)||(m < 0)||(k < 0))
      {
         if (strict) return B_ERROR;
         continue;
      }

      const KalvexAVBMediaMap::KalvexAVBMediaEndPoint io(p.GetChannel(), m, (int32) channel);
      const int32 role = (int16) where.role, index = (int16) where.index;
      status_t ret;
      switch(KalvexIOPoint::GetIOCategoryForIOType(p.GetIOType()))
      {
         case KALVEX_IO_CATEGORY_INPUT:
            ret = _avbMediaMap.AddAVBConnection(nextSource, io, nextSink, KalvexAVBMediaMap::KalvexAVBMediaEndPoint(String("KCU-I-R%1-S%2").Arg(role + 1).Arg(index + 1), k, where.index), nextConnection);
         break;

         case KALVEX_IO_CATEGORY_OUTPUT:
            ret = _avbMediaMap.AddAVBConnection(nextSource, KalvexAVBMediaMap::KalvexAVBMediaEndPoint(String("KCU-O-R%1-S%2").Arg(role + 1).Arg(index + 1), k, where.index), nextSink, io, nextConnection);
         break;

         default:
         break;
      }
      if (ret.IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t KalvexProcessingMap :: PlaceProcessor(const KalvexConfig & config, const KalvexModule & processor, bool strict, Hashtable<String, int32> & pendingLinks, Hashtable<int32, int32> & processorTX, Placements & placements)
{
   const int32 u = processor.GetUnitID();
   const int32 t = processor.GetTXVLanID();
   if (processorTX.Put(u, t).IsError()) return B_ERROR;

   Hashtable<int32, const KalvexIOPoint *> tables[3];  // by I/O category: none, input, output
   for (HashtableIterator<int32, KalvexIOPoint> iter(config.GetIOPoints()); iter.HasData(); iter++)
   {
      const KalvexIOPoint & p = iter.GetValue();
      if ((p.GetProcessingLocation() == 0xFFFF)||((int32) (p.GetProcessingLocation() >> 8) != u)) continue;
      if (tables[GetCategory(p)].Put(iter.GetKey(), &p).IsError()) return B_ERROR;
   }

   const char * name = processor.GetName().Cstr();
   for (uint32 cat = 0; cat < 3; cat++)
   {
      tables[cat].SortByValue(IOPointAVBChannelOrder(), const_cast<KalvexConfig *>(&config));
      Queue<const KalvexIOPoint *> entries;
      for (HashtableIterator<int32, const KalvexIOPoint *> iter(tables[cat]); iter.HasData(); iter++) if (entries.AddTail(iter.GetValue()) == nullptr) return B_ERROR;
      if (entries.AddTail(nullptr) == nullptr) return B_ERROR;  // the end marker closes the last block

      Queue<VLanReceiverSettings> * receivers = nullptr;
      if (cat == KALVEX_IO_CATEGORY_INPUT)
      {
         if (_kcuVLanReceivers.Put(u, Queue<VLanReceiverSettings>()).IsError()) return B_ERROR;
         receivers = _kcuVLanReceivers.Get(u);
      }

      uint32 s = 0, n = 0;
      int32 h = -1;
      String prevSystem, prevModule;
      for (uint32 e = 0; e < entries.GetNumItems(); e++)
      {
         const KalvexIOPoint * p = entries[e];
         String system, module;
         uint32 category = 0, c = 0;
         if ((p)&&(ParseCanonicalAVBChannelName(p->GetChannel(), system, module, category, c).IsError())) continue;

         if ((p)&&(cat == KALVEX_IO_CATEGORY_OUTPUT)&&(system.IsEmpty()))
         {
            const KalvexModule * dest = config.GetModules().Get(module);
            if ((dest)&&(ModuleTypeCommunicatesOverAVB((uint32) dest->GetModuleType()))&&(IsValidVLan(t))&&((dest->GetModuleType() & 0xFF) != 1))
            {
               uint32 card, port;
               if (GetModulePortLocation((uint32) dest->GetModuleType(), 2, c, card, port).IsError())
               {
                  if (_logProblems) LogTime(TESSEL_LOG_CRITICALERROR, "KalvexProcessingMap:  Can't find a physical location for I/O point [%s] on module [%s]!\n", p->GetChannel().Cstr(), module.Cstr());
               }
               else AddIOModuleReceiverRecord(module, t, (int32) (s + n), card, p->GetChannel());
            }
         }

         if ((system != prevSystem)||(module != prevModule))
         {
            const uint32 size = (h < 0) ? 0 : ((((uint32) h + 1) + 7) / 8) * 8;
            if ((cat == KALVEX_IO_CATEGORY_INPUT)&&(size > 0))
            {
               const String source = prevSystem.HasChars() ? (prevSystem + "." + prevModule) : prevModule;
               const KalvexModule * src = prevSystem.HasChars() ? config.GetExternalModules().Get(source) : config.GetModules().Get(source);
               if (src == nullptr)
               {
                  if (_logProblems) LogTime(TESSEL_LOG_CRITICALERROR, "KalvexProcessingMap:  [%s] is set to receive audio from module [%s], which doesn't exist in the modules list!\n", name, source.Cstr());
               }
               else if (IsValidVLan(src->GetTXVLanID()))
               {
                  if (receivers->AddTail(VLanReceiverSettings(src->GetTXVLanID(), s, size)) == nullptr) return B_ERROR;
                  (void) pendingLinks.Remove(prevModule);
               }
               else if (_logProblems) LogTime(TESSEL_LOG_CRITICALERROR, "KalvexProcessingMap:  [%s] can't receive audio from module [%s], its TX VLAN (%i) is invalid.\n", name, source.Cstr(), (int) src->GetTXVLanID());
            }
            else if ((cat == KALVEX_IO_CATEGORY_OUTPUT)&&(prevSystem.IsEmpty()))
            {
               int32 * link = pendingLinks.Get(prevModule);
               if ((link)&&(*link < 0)) *link = t;
            }
            s += size;
            h = -1;
            n = 0;
            prevSystem = system;
            prevModule = module;
         }

         if (p)
         {
            if (placements.Put(p, (uint16) ((((uint32) u) << 8) + s + c)).IsError()) return B_ERROR;
            if ((int32) c > h) h = (int32) c;
            n++;
         }
      }

      // A processor has 8 receivers and 72 slots each way. Past that the slot
      // numbers run into the next processor's, so a strict build must fail.
      bool overloaded = false;
      if ((cat == KALVEX_IO_CATEGORY_INPUT)&&(receivers->GetNumItems() > MAX_KCU_RECEIVERS))
      {
         overloaded = true;
         if (_logProblems) LogTime(TESSEL_LOG_CRITICALERROR, "Error setting up VLAN receiver settings for [%s] -- %u VLAN receivers are required, but only %u are available.\n", name, receivers->GetNumItems(), MAX_KCU_RECEIVERS);
      }
      if ((cat == KALVEX_IO_CATEGORY_INPUT)&&(s > SLOTS_PER_KCU))
      {
         overloaded = true;
         if (_logProblems) LogTime(TESSEL_LOG_CRITICALERROR, "Error setting up VLAN receiver settings for [%s] -- %u audio input slots are required, but only %u are available.\n", name, s, SLOTS_PER_KCU);
      }
      if ((cat == KALVEX_IO_CATEGORY_OUTPUT)&&(s > SLOTS_PER_KCU))
      {
         overloaded = true;
         if (_logProblems) LogTime(TESSEL_LOG_CRITICALERROR, "Error setting up output slot indices for [%s] -- %u audio output slots are required, but only %u are available.\n", name, s, SLOTS_PER_KCU);
      }
      if ((strict)&&(overloaded)) return B_ERROR;
   }
   return B_NO_ERROR;
}

// ---- Receivers

void KalvexProcessingMap :: AddIOModuleReceiverRecord(const String & moduleName, int32 vlanID, int32 firstSlot, uint32 receiverIndex, const String & ioPointName)
{
   Queue<VLanReceiverSettings> * q = _ioModuleVLanReceivers.GetOrPut(moduleName);
   if (q == nullptr) return;
   if (receiverIndex > 2)
   {
      if (_logProblems) LogTime(TESSEL_LOG_CRITICALERROR, "KalvexProcessingMap:  Can't associated IO Point [%s] with module [%s], the I/O Point's port number is greater than 24!\n", ioPointName.Cstr(), moduleName.Cstr());
      return;
   }
   while (q->GetNumItems() <= receiverIndex) if (q->AddTail(VLanReceiverSettings()) == nullptr) return;

   VLanReceiverSettings & r = (*q)[receiverIndex];
   if (!IsValidVLan(r.vlanID)) r = VLanReceiverSettings(vlanID, (uint32) firstSlot, 1);
   else if (r.vlanID == vlanID)
   {
      if (r.numChannels <= 7)
      {
         r.numChannels++;
         if ((uint32) firstSlot < r.firstSlot) r.firstSlot = (uint32) firstSlot;
      }
      else if (_logProblems) LogTime(TESSEL_LOG_CRITICALERROR, "KalvexProcessingMap:  Can't associate IO Point [%s] with module [%s], receiver #%u already has 8 channels associated with it!\n", ioPointName.Cstr(), moduleName.Cstr(), receiverIndex);
   }
   else if (_logProblems) LogTime(TESSEL_LOG_CRITICALERROR, "KalvexProcessingMap:  Can't associate IO Point [%s] with module [%s], receiver #%u on that module already has a different KCU TX VLan ID!  (%i vs %i)\n", ioPointName.Cstr(), moduleName.Cstr(), receiverIndex + 1, (int) r.vlanID, (int) vlanID);
}

status_t KalvexProcessingMap :: AddLonelyIOReceiverIfNecessary(const KalvexModule & module, int32 vlanID)
{
   if (!IsValidVLan(vlanID)) return B_ERROR;
   Queue<VLanReceiverSettings> * q = _ioModuleVLanReceivers.GetOrPut(module.GetName());
   if (q == nullptr) return B_ERROR;
   if ((q->IsEmpty())&&(q->AddTail(VLanReceiverSettings(vlanID, 0, 0)) == nullptr)) return B_OUT_OF_MEMORY;
   return B_NO_ERROR;
}

void KalvexProcessingMap :: SetUpCommunicationsOnlyLinks(const KalvexConfig & config, const Hashtable<String, int32> & pendingLinks, const Hashtable<int32, int32> & processorTX)
{
   for (HashtableIterator<String, int32> iter(pendingLinks); iter.HasData(); iter++)
   {
      const KalvexModule * m = config.GetModules().Get(iter.GetKey());
      if (m == nullptr) continue;
      const char * name = m->GetName().Cstr();
      const int32 tx = m->GetTXVLanID();
      if (!IsValidVLan(tx))
      {
         if (_logProblems) LogTime(TESSEL_LOG_CRITICALERROR, "KalvexProcessingMap:  Can't set up communications-only Lattix channel for module [%s], its TX VLAN (%i) is invalid.\n", name, (int) tx);
         continue;
      }
      int32 v = iter.GetValue();
      if (v < 0) v = m->GetRXVLanIDs().HasItems() ? m->GetRXVLanIDs()[0] : -1;
      if (!IsValidVLan(v))
      {
         if (_logProblems) LogTime(TESSEL_LOG_CRITICALERROR, "KalvexProcessingMap:  Can't set up communications-only Lattix channel for module [%s], module has no valid RX VLAN specified!\n", name);
         continue;
      }

      bool done = false;
      for (HashtableIterator<int32, int32> proc(processorTX); (proc.HasData())&&(!done); proc++)
      {
         if (proc.GetValue() != v) continue;
         Queue<VLanReceiverSettings> * q = _kcuVLanReceivers.GetOrPut(proc.GetKey());
         if (q == nullptr) continue;
         if (!HasReceiverOf(q, tx))
         {
            if (q->GetNumItems() >= MAX_KCU_RECEIVERS) continue;
            if (q->AddTail(VLanReceiverSettings(tx, 0, 0)) == nullptr) continue;
         }
         done = AddLonelyIOReceiverIfNecessary(*m, v).IsOK();
      }
      if ((!done)&&(_logProblems)) LogTime(TESSEL_LOG_CRITICALERROR, "KalvexProcessingMap:  Can't set up communications-only Lattix channel for module [%s] because there is no KCU that transmits on VLAN #%i!\n", name, (int) v);
   }
}

void KalvexProcessingMap :: AddDefaultReceivers(const KalvexConfig & config)
{
   for (HashtableIterator<String, KalvexModule> iter(config.GetModules()); iter.HasData(); iter++)
   {
      const KalvexModule & m = iter.GetValue();
      if (((m.GetModuleType() & 0xFF) == 1)||(_ioModuleVLanReceivers.ContainsKey(m.GetName()))) continue;
      const KalvexModule * k = GetFirstKCUThatListensTo(config, m.GetTXVLanID());
      if (k == nullptr)
      {
         for (HashtableIterator<String, KalvexModule> p(config.GetModules()); p.HasData(); p++)
         {
            if ((GetModuleClass((uint32) p.GetValue().GetModuleType()) == 7)&&(p.GetValue().GetUnitID() == 0)) {k = &p.GetValue(); break;}
         }
      }
      if ((k)&&(IsValidVLan(k->GetTXVLanID()))) AddIOModuleReceiverRecord(m.GetName(), k->GetTXVLanID(), 0, 0, "<dummy>");
   }
}

const KalvexModule * KalvexProcessingMap :: GetFirstKCUThatListensTo(const KalvexConfig & config, int32 vlanID) const
{
   for (HashtableIterator<int32, Queue<VLanReceiverSettings> > iter(_kcuVLanReceivers); iter.HasData(); iter++)
   {
      const Queue<VLanReceiverSettings> & q = iter.GetValue();
      for (uint32 i = 0; i < q.GetNumItems(); i++)
      {
         if (q[i].vlanID != vlanID) continue;
         for (HashtableIterator<String, KalvexModule> m(config.GetModules()); m.HasData(); m++)
         {
            if ((GetModuleClass((uint32) m.GetValue().GetModuleType()) == 7)&&(m.GetValue().GetUnitID() == iter.GetKey())) return &m.GetValue();
         }
      }
   }
   return nullptr;
}

bool KalvexProcessingMap :: DoesKCUTXVLanSendToIOModule(uint32 vlanID, const String & moduleName) const
{
   return HasReceiverOf(_ioModuleVLanReceivers.Get(moduleName), (int32) vlanID);
}

bool KalvexProcessingMap :: ShouldModuleUseFailoverVLans(const String & moduleName, const KalvexConfig & config, int32 unitID, const Hashtable<int32, Void> * optUnitIDs) const
{
   if (unitID >= 0)
   {
      const KalvexModule * m = config.GetModules().Get(moduleName);
      const int32 tx = ((m)&&(m->GetModuleType() != MODULE_TYPE_KCU)) ? m->GetTXVLanID() : -1;
      const KalvexModule * k = config.GetModuleByTypeAndUnitID(MODULE_TYPE_KCU, unitID);
      if (k)
      {
         if (k->GetName() == moduleName) return true;
         if ((IsValidVLan(k->GetTXVLanID()))&&(HasReceiverOf(_ioModuleVLanReceivers.Get(moduleName), k->GetTXVLanID()))) return true;
         if ((IsValidVLan(tx))&&(HasReceiverOf(_kcuVLanReceivers.Get(unitID), tx))) return true;
      }
   }
   if (optUnitIDs)
   {
      for (HashtableIterator<int32, Void> iter(*optUnitIDs); iter.HasData(); iter++) if (ShouldModuleUseFailoverVLans(moduleName, config, iter.GetKey(), nullptr)) return true;
   }
   return false;
}

status_t KalvexProcessingMap :: AddAllRXUnitInputs(const KalvexConfig & config)
{
   Queue<const KalvexIOPoint *> points;
   bool pointsReady = false;
   for (HashtableIterator<String, KalvexModule> iter(config.GetModules()); iter.HasData(); iter++)
   {
      const KalvexModule & m = iter.GetValue();
      const uint32 type = (uint32) m.GetModuleType();
      const uint32 cls = GetModuleClass(type);
      if ((!ModuleSupportsUnitID(type, m.GetName()))||((cls != 9)&&(cls != 10))) continue;
      if (!pointsReady)
      {
         Hashtable<int32, const KalvexIOPoint *> table;
         for (HashtableIterator<int32, KalvexIOPoint> p(config.GetIOPoints()); p.HasData(); p++) if (table.Put(p.GetKey(), &p.GetValue()).IsError()) return B_ERROR;
         table.SortByValue(IOPointProcessorAndAVBChannelOrder(), const_cast<KalvexConfig *>(&config));
         for (HashtableIterator<int32, const KalvexIOPoint *> p(table); p.HasData(); p++) if (points.AddTail(p.GetValue()) == nullptr) return B_ERROR;
         pointsReady = true;
      }
      if (AddRXUnitInputs((cls == 9) ? TOKEN_TAPELOFT : TOKEN_AUREX, config, points, m).IsError()) return B_ERROR;
   }
   for (HashtableIterator<uint32, Hashtable<int16, int16> > iter(_rxUnitInputs); iter.HasData(); iter++) iter.GetValue().SortByKey();
   return B_NO_ERROR;
}

status_t KalvexProcessingMap :: AddRXUnitInputs(int16 unitCategory, const KalvexConfig & config, const Queue<const KalvexIOPoint *> & points, const KalvexModule & module)
{
   const Queue<int32> & vlans = module.GetRXVLanIDs();
   if ((vlans.IsEmpty())||(module.GetUnitID() < 0)) return B_NO_ERROR;

   const uint32 unitKey = (((uint32) (uint16) unitCategory) << 16) | (((uint32) module.GetUnitID()) & 0xFFFF);
   int16 k = 0;
   Hashtable<int32, uint32> positions;
   for (uint32 vi = 0; vi < vlans.GetNumItems(); vi++)
   {
      const int32 v = vlans[vi];
      if (v < 0) continue;
      uint32 * position = positions.GetOrPut(v, (uint32) 0);
      if (position == nullptr) return B_ERROR;
      uint32 r = config.GetVLANReceiverSizeForRXVLanID(v, &vlans);
      uint32 i = *position;
      for (; (r > 0)&&(i < points.GetNumItems()); i++)
      {
         const KalvexIOPoint & p = *points[i];
         if ((GetCategory(p) != KALVEX_IO_CATEGORY_INPUT)||((p.GetLogicalIndex() & 0x0F) != 0)) continue;
         String system, moduleName;
         uint32 category, index;
         if ((ParseCanonicalAVBChannelName(p.GetChannel(), system, moduleName, category, index).IsError())||(category != KALVEX_IO_CATEGORY_INPUT)) continue;
         const KalvexModule * source = config.GetModuleBySystemNameAndModuleName(system, moduleName);
         if ((source == nullptr)||(source->GetTXVLanID() != v)) continue;

         Hashtable<int16, int16> * inputs = _rxUnitInputs.GetOrPut(unitKey);
         if ((inputs == nullptr)||(inputs->Put(k, (int16) (p.GetLogicalIndex() / 16)).IsError())) return B_ERROR;
         k++;
         if (k == 72) return B_NO_ERROR;
         if (--r == 0) break;  // the position stays on the point taken last
      }
      *position = i;
      k = (int16) (k + r);  // a VLAN takes its reserved slots, used or not
   }
   return B_NO_ERROR;
}

// ---- Channel locations and axes

status_t KalvexProcessingMap :: SetFromConfigAux(const Config & config, const KalvexConfig & kalvexConfig, int16 category, uint32 slotsPerRole, bool strict, const Placements * placements)
{
   GeneratedPoints points;
   if (GeneratePointsForCategory(category, config, kalvexConfig, points).IsError()) return B_ERROR;
   int32 role = 0;
   uint32 slotsLeft = slotsPerRole;

   if (category == TOKEN_OUTPUT)
   {
      if ((GeneratePointsForCategory(TOKEN_AUX, config, kalvexConfig, points).IsError())||(GeneratePointsForCategory(TOKEN_LISTEN, config, kalvexConfig, points).IsError())) return B_ERROR;
      return FlushGeneratedPoints(role, slotsLeft, slotsPerRole, TOKEN_OUTPUT, points, strict, placements, kalvexConfig);
   }
   if (category != TOKEN_BUS) return FlushGeneratedPoints(role, slotsLeft, slotsPerRole, category, points, strict, placements, kalvexConfig);

   if (FlushGeneratedPoints(role, slotsLeft, slotsPerRole, TOKEN_BUS, points, false, placements, kalvexConfig).IsError()) return B_ERROR;
   const ConstRef<IndexRangeSet> auxes = config.GetSingleMapping(ControlPointAddress(TOKEN_AUX, TOKEN_INFO));
   if (auxes.GetObjectPointer() == nullptr) return B_NO_ERROR;
   // The index configuration derived here names the buses that carry the aux
   // sends "Bus Aux"; an index configuration from elsewhere may say "Aux Bus".
   ConstRef<IndexRangeSet> buses = config.GetSingleMapping(ControlPointAddress(TOKEN_AUX, TOKEN_BUS));
   if (buses.GetObjectPointer() == nullptr) buses = config.GetSingleMapping(ControlPointAddress(TOKEN_BUS, TOKEN_AUX));
   if (buses.GetObjectPointer() == nullptr) return B_NO_ERROR;

   IndexRangeSetIterator auxIter(*auxes.GetObjectPointer()), busIter(*buses.GetObjectPointer());
   int16 a, b;
   while ((auxIter.GetNextIndex(a).IsOK())&&(busIter.GetNextIndex(b).IsOK()))
   {
      const CategoryAndIndex auxKey(TOKEN_AUX, a), busKey(TOKEN_BUS, b);
      ProcessingLocation * busLoc = _channelLocations.Get(busKey);
      ProcessingLocation * auxLoc = _channelLocations.Get(auxKey);
      if (busLoc)
      {
         busLoc->counterpart = auxKey;
         if (auxLoc) auxLoc->counterpart = busKey;
      }
      else if (_logProblems)
      {
         LogTime(TESSEL_LOG_CRITICALERROR, "Could not find key [%s] or [%s] to tie aux bus counterparts together! (%s / %s)\n", auxKey.ToString().Cstr(), busKey.ToString().Cstr(),
                 auxLoc ? auxLoc->ToString().Cstr() : "(null)", "(null)");
      }
   }
   return B_NO_ERROR;
}

status_t KalvexProcessingMap :: GeneratePointsForCategory(int16 category, const Config & config, const KalvexConfig & kalvexConfig, GeneratedPoints & points)
{
   const ConstRef<IndexRangeSet> set = config.GetSingleMapping(ControlPointAddress(category));
   if (set.GetObjectPointer() == nullptr) return B_NO_ERROR;
   if (points.EnsureSize(points.GetNumItems() + set.GetObjectPointer()->GetNumValues()).IsError()) return B_ERROR;

   int32 type = 0;
   switch(category)
   {
      case TOKEN_INPUT:  type = KALVEX_IO_TYPE_INPUT;  break;
      case TOKEN_OUTPUT: type = KALVEX_IO_TYPE_OUTPUT; break;
      case TOKEN_AUX:    type = KALVEX_IO_TYPE_AUX;    break;
      case TOKEN_LISTEN: type = KALVEX_IO_TYPE_LISTEN; break;
      default:           break;
   }
   IndexRangeSetIterator iter(*set.GetObjectPointer());
   int16 i;
   while (iter.GetNextIndex(i).IsOK())
   {
      const KalvexIOPoint * p = (type != 0) ? kalvexConfig.GetIOPoints().Get((type << 20) + (i * 16)) : nullptr;
      if (points.Put(CategoryAndIndex(category, i), p).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t KalvexProcessingMap :: FlushGeneratedPoints(int32 & role, uint32 & slotsLeft, uint32 slotsPerRole, int16 axisCategory, GeneratedPoints & points, bool usePlacements, const Placements * placements, const KalvexConfig & kalvexConfig)
{
   points.SortByValue(IOPointProcessorAndAVBChannelOrder(), const_cast<KalvexConfig *>(&kalvexConfig));
   for (HashtableIterator<CategoryAndIndex, const KalvexIOPoint *> iter(points); iter.HasData(); iter++)
   {
      const CategoryAndIndex & key = iter.GetKey();
      if (!usePlacements)
      {
         if (AddEntry(0, role, slotsLeft, slotsPerRole, axisCategory, key, -1).IsError()) return B_ERROR;
         continue;
      }

      const KalvexIOPoint * p = iter.GetValue();
      uint16 placement = 0xFFFF;
      if (p)
      {
         const uint16 * computed = placements ? placements->Get(p) : nullptr;
         placement = placements ? (computed ? *computed : (uint16) 0xFFFF) : p->GetProcessingLocation();
      }
      if (placement == 0xFFFF)
      {
         if (_logProblems) LogTime(TESSEL_LOG_ERROR, "KalvexProcessingMap:  Channel [%s] does not have a Processing Location defined, aborting config!\n", key.ToString().Cstr());
         return B_ERROR;
      }
      const int32 wanted = placement >> 8;
      while (role < wanted) if (AddEntry(0, role, slotsLeft, slotsPerRole, axisCategory, CategoryAndIndex(), 0).IsError()) return B_ERROR;
      if (role != wanted)
      {
         // The processor's axis is full: the channel would land on the next processor.
         if (_logProblems) LogTime(TESSEL_LOG_ERROR, "KalvexProcessingMap:  Channel [%s] does not fit on processor %i, aborting config!\n", key.ToString().Cstr(), (int) wanted + 1);
         return B_ERROR;
      }
      if (AddEntry(0, role, slotsLeft, slotsPerRole, axisCategory, key, placement & 0xFF).IsError()) return B_ERROR;
   }
   points.Clear();
   return B_NO_ERROR;
}

status_t KalvexProcessingMap :: AddEntry(int32 roleType, int32 & role, uint32 & slotsLeft, uint32 slotsPerRole, int16 axisCategory, const CategoryAndIndex & channel, int32 slot)
{
   if (channel.IsChannel())
   {
      const int32 s = (slot >= 0) ? slot : (int32) (slotsPerRole - slotsLeft);
      if (_channelLocations.Put(channel, ProcessingLocation(role, roleType, s)).IsError()) return B_ERROR;
   }
   if ((axisCategory != TOKEN_UNKNOWN)&&(AddAxisEntry(axisCategory, channel).IsError())) return B_ERROR;
   if (--slotsLeft == 0)
   {
      role++;
      slotsLeft = slotsPerRole;
   }
   return B_NO_ERROR;
}

status_t KalvexProcessingMap :: AddAxisEntry(int16 axisCategory, const CategoryAndIndex & channel)
{
   Queue<CategoryAndIndex> * axis = _internalMatrixAxes.GetOrPut(axisCategory);
   if (axis == nullptr) return B_ERROR;
   return (axis->AddTail(channel) == nullptr) ? B_OUT_OF_MEMORY : B_NO_ERROR;
}

status_t KalvexProcessingMap :: GetOrbelIndicesForCategory(const RoleAndRoleType & role, int16 category, Queue<CategoryAndIndex> & channels) const
{
   const Queue<CategoryAndIndex> * axis = _internalMatrixAxes.Get(category);
   if (axis == nullptr) return B_NO_ERROR;
   for (uint32 i = 0; i < axis->GetNumItems(); i++)
   {
      const ProcessingLocation * loc = _channelLocations.Get((*axis)[i]);
      const ProcessingLocation where = loc ? *loc : ProcessingLocation();
      if ((where.role == role.role)&&(where.roleType == role.roleType)&&(channels.AddTail((*axis)[i]) == nullptr)) return B_ERROR;
   }
   return B_NO_ERROR;
}

// ---- Printed form

static String Printf(const char * fmt, ...) __attribute__((format(printf, 1, 2)));
static String Printf(const char * fmt, ...)
{
   char buf[256];
   va_list args;
   va_start(args, fmt);
   vsnprintf(buf, sizeof(buf), fmt, args);
   va_end(args);
   return buf;
}

String KalvexProcessingMap :: GetPrintText() const
{
   String ret = Printf("KalvexProcessingMap contains %u channel locations and %u internal matrix axes.\n", _channelLocations.GetNumItems(), _internalMatrixAxes.GetNumItems());
   for (HashtableIterator<int16, Queue<CategoryAndIndex> > iter(_internalMatrixAxes); iter.HasData(); iter++)
   {
      const Queue<CategoryAndIndex> & axis = iter.GetValue();
      ret += "\nINTERNAL MATRIX AXIS FOR " + AddressText(iter.GetKey(), 0) + Printf(" FOLLOWS (%u items in axis):\n", axis.GetNumItems());
      for (uint32 p = 0; p < axis.GetNumItems(); p++) ret += Printf("    #%u (role=%u, index=%u): ", p, p / 72, p % 72) + axis[p].ToString() + "\n";
   }
   ret += "\nLATTIX CHANNEL LOCATIONS FOLLOW:\n";
   for (HashtableIterator<CategoryAndIndex, ProcessingLocation> iter(_channelLocations); iter.HasData(); iter++) ret += "   " + iter.GetKey().ToString() + " -> " + iter.GetValue().ToString() + "\n";
   ret += "\nVLAN RECEIVE SETTINGS FOR KCUS FOLLOW:\n";
   for (HashtableIterator<int32, Queue<VLanReceiverSettings> > iter(_kcuVLanReceivers); iter.HasData(); iter++) ret += Printf("   PROC-%u -> ", (unsigned) (iter.GetKey() + 1)) + VLanReceiverSettingsToString(&iter.GetValue(), false, nullptr) + "\n";
   ret += "\nVLAN RECEIVE SETTINGS FOR I/O MODULES FOLLOW\n";
   for (HashtableIterator<String, Queue<VLanReceiverSettings> > iter(_ioModuleVLanReceivers); iter.HasData(); iter++) ret += "   " + iter.GetKey() + " -> " + VLanReceiverSettingsToString(&iter.GetValue(), false, nullptr) + "\n";
   ret += "RX UNIT INPUT LOCATIONS FOLLOW:\n";
   for (HashtableIterator<uint32, Hashtable<int16, int16> > iter(_rxUnitInputs); iter.HasData(); iter++)
   {
      ret += "   For Unit:   (" + AddressText((int16) (iter.GetKey() >> 16), (int16) (iter.GetKey() & 0xFFFF)) + "): \n";
      for (HashtableIterator<int16, int16> s(iter.GetValue()); s.HasData(); s++) ret += Printf("      Slot #%u -> ORBEL Input #%u\n", (unsigned) s.GetKey(), (unsigned) (s.GetValue() + 1));
   }
   if (IsDebugFlagEnabled("enable_avb")) ret += "\nAVB MAP FOLLOWS:\n" + _avbMediaMap.ToString();
   return ret;
}

void KalvexProcessingMap :: PrintToStream() const
{
   fputs(GetPrintText().Cstr(), stdout);
}

} // namespace vexa
