// Derivation of the mixer's index-mapping configuration from the system
// configuration.

#include <new>

#include "vexa/db/config/KalvexConfig.h"
#include "vexa/support/ModuleIdentity.h"

namespace vexa {

using namespace tessel;

namespace {

// Category tokens of the parameter vocabulary words used here.
enum : int16 {
   TOK_INFO = (int16) 0x8004, TOK_SYSTEM = (int16) 0x8009, TOK_INPUT = (int16) 0x800A, TOK_OUTPUT = (int16) 0x800B,
   TOK_AUX = (int16) 0x800C, TOK_VGROUP = (int16) 0x800D, TOK_BUS = (int16) 0x800E, TOK_VOXFIELD = (int16) 0x800F,
   TOK_AUTOMATION = (int16) 0x8011, TOK_PROCESSOR = (int16) 0x8012, TOK_AUREX = (int16) 0x8013, TOK_TAPELOFT = (int16) 0x8014,
   TOK_PAGEGROUP = (int16) 0x8015, TOK_ANALOG = (int16) 0x8016, TOK_EQ = (int16) 0x8022, TOK_DYNAMICS = (int16) 0x8023,
   TOK_ASSIGN = (int16) 0x8024, TOK_REVERB = (int16) 0x8028, TOK_EARLY_REFLECTION = (int16) 0x8029, TOK_LISTEN = (int16) 0x802A,
   TOK_DECK = (int16) 0x802B, TOK_SCRIPT = (int16) 0x8031, TOK_DELAY = (int16) 0x8041, TOK_INDEX = (int16) 0x8048,
   TOK_GPIO = (int16) 0x804B, TOK_CHANNEL = (int16) 0x804E, TOK_TYPE = (int16) 0x8050, TOK_SCRATCH = (int16) 0x8076,
   TOK_DIGITAL = (int16) 0x8080, TOK_ROW = (int16) 0x80A2, TOK_COLUMN = (int16) 0x80A3,
};

typedef Hashtable<int16, void *> IndexSet;
typedef Hashtable<ControlPointAddress, IndexSet> WorkingSets;

const char * const JUNK_MODULE_NAME = "__junk__";

bool IsEnabled(const VexaDBObject & r) {return (r.GetPermissionBits() & VEXA_PERMISSION_ENABLED) != 0;}

bool IsUnassigned(const KalvexIOPoint & p)
{
   return (p.GetIOType() == KALVEX_IO_TYPE_AUX)&&(p.GetProcessingLocation() == 0xFFFF)&&(p.GetChannel().IsEmpty());
}

uint32 GetCategory(const KalvexIOPoint & p)
{
   return IsUnassigned(p) ? (uint32) KALVEX_IO_CATEGORY_NONE : KalvexIOPoint::GetIOCategoryForIOType(p.GetIOType());
}

int16 GetChannelIndex(const KalvexIOPoint & p) {return (int16) (p.GetLogicalIndex() >> 4);}

status_t AddToWorkingSet(WorkingSets & sets, const ControlPointAddress & key, int16 index)
{
   IndexSet * set = sets.GetOrPut(key);
   return set ? set->PutWithDefault(index) : B_ERROR;
}

status_t PutRange(Config & config, const ControlPointAddress & key, int16 first, uint32 count)
{
   if (count == 0) return B_NO_ERROR;
   return config.GetSingleMappings().Put(key, IndexRangeSet(IndexRange(first, (int16) (first + count - 1))));
}

// A double mapping of (primary) to the indices 0 to (count - 1).
status_t PutDouble(Config & config, const ControlPointAddress & key, const IndexRangeSet & primary, uint32 count)
{
   DoubleMappingRef m(new (std::nothrow) DoubleMapping);
   if (m.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return B_OUT_OF_MEMORY;}
   if (m.GetObjectPointer()->GetEntries().Put(primary, IndexRangeSet(IndexRange(0, (int16) (count - 1)))).IsError()) return B_ERROR;
   return config.GetDoubleMappings().Put(key, m);
}

// The value-range mapping stored under (key), created and put when there is none.
DoubleValueRangeMapping * GetOrPutValueRangeMapping(Config & config, const ControlPointAddress & key)
{
   DoubleValueRangeMappingRef * existing = config.GetDoubleValueRangeMappings().Get(key);
   if (existing) return existing->GetObjectPointer();
   DoubleValueRangeMappingRef m(new (std::nothrow) DoubleValueRangeMapping);
   if (m.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return nullptr;}
   return config.GetDoubleValueRangeMappings().Put(key, m).IsOK() ? m.GetObjectPointer() : nullptr;
}

IndexRangeSet SetOf(int16 value) {return IndexRangeSet(IndexRange(value));}

} // anonymous namespace

// [K Processor u]: the names of the enabled modules of type (type) and unit (unit).
static status_t PutModuleNames(const KalvexConfig & kc, Config & config, int32 unit, uint32 type, int16 kindToken)
{
   MessageRef names = GetMessageFromPool(0);
   if (names.GetObjectPointer() == nullptr) return B_ERROR;
   Hashtable<String, Void> seen;
   for (HashtableIterator<String, KalvexModule> iter(kc.GetModules()); iter.HasData(); iter++)
   {
      const KalvexModule & m = iter.GetValue();
      if ((!IsEnabled(m))||((uint32) m.GetModuleType() != type)||(m.GetUnitID() != unit)||(seen.ContainsKey(m.GetName()))) continue;
      if ((seen.PutWithDefault(m.GetName()).IsError())||(names.GetObjectPointer()->AddString("mnames", m.GetName()).IsError())) return B_ERROR;
   }
   return config.GetSingleValueRangeMappings().Put(ControlPointAddress(kindToken, TOK_PROCESSOR, (int16) unit), names);
}

// The playback/record part: per unit its processor names, input channels and output channels.
static status_t PutTapeloftMappings(const KalvexConfig & kc, Config & config, const Queue<int16> & units, const IndexRangeSet & unitSet)
{
   const String & systemName = GetLocalSystemName();
   for (uint32 i = 0; i < units.GetNumItems(); i++)
   {
      const int16 u = units[i];
      if (PutModuleNames(kc, config, u, MODULE_TYPE_KTL, TOK_TAPELOFT).IsError()) return B_ERROR;

      Queue<int16> channels;
      for (HashtableIterator<int32, KalvexIOPoint> iter(kc.GetIOPoints()); iter.HasData(); iter++)
      {
         const KalvexIOPoint & p = iter.GetValue();
         if ((!IsEnabled(p))||(p.GetIOType() != KALVEX_IO_TYPE_INPUT)) continue;
         const KalvexModule * m = kc.GetModuleForIOPoint(p, systemName, JUNK_MODULE_NAME);
         if ((m)&&(IsEnabled(*m))&&((uint32) m->GetModuleType() == MODULE_TYPE_KTL)&&(m->GetUnitID() == u)&&(!channels.Contains(GetChannelIndex(p))))
         {
            if (channels.AddTail(GetChannelIndex(p)) == nullptr) return B_ERROR;
         }
      }
      channels.Sort();
      while (channels.GetNumItems() > 72) (void) channels.RemoveTail();
      if (channels.HasItems())
      {
         MessageRef list = GetMessageFromPool(0);
         if (list.GetObjectPointer() == nullptr) return B_ERROR;
         for (uint32 c = 0; c < channels.GetNumItems(); c++) if (list.GetObjectPointer()->AddInt32("chans", channels[c]).IsError()) return B_ERROR;
         DoubleValueRangeMapping * inputs = GetOrPutValueRangeMapping(config, ControlPointAddress(TOK_TAPELOFT, TOK_INPUT, TOK_CHANNEL));
         if ((inputs == nullptr)||(inputs->GetValueRanges().Put(SetOf(u), list).IsError())) return B_ERROR;

         // The mapping may be shared with readers of an earlier state: extend a copy.
         const ControlPointAddress channelKey(TOK_TAPELOFT, TOK_CHANNEL);
         const DoubleMappingRef * old = config.GetDoubleMappings().Get(channelKey);
         DoubleMappingRef copy(old ? new (std::nothrow) DoubleMapping(*old->GetObjectPointer()) : new (std::nothrow) DoubleMapping);
         if (copy.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return B_OUT_OF_MEMORY;}
         if ((copy.GetObjectPointer()->GetEntries().Put(SetOf(u), IndexRangeSet(IndexRange(0, (int16) (channels.GetNumItems() - 1)))).IsError())
           ||(config.GetDoubleMappings().Put(channelKey, copy).IsError())) return B_ERROR;
      }
   }

   KalvexConfig::TapeloftNamesTable primaries;
   if (kc.GetTapeloftNamesByUnitID(&primaries, nullptr).IsError()) return B_ERROR;
   for (uint32 i = 0; i < units.GetNumItems(); i++)
   {
      const int16 u = units[i];
      const Hashtable<String, Void> * names = primaries.Get(u);
      const KalvexModule * primary = ((names)&&(names->HasItems())) ? kc.GetModules().Get(*names->GetFirstKey()) : nullptr;
      if (primary == nullptr) continue;
      const Queue<int32> & vlans = primary->GetRXVLanIDs();
      MessageRef list = GetMessageFromPool(0);
      if (list.GetObjectPointer() == nullptr) return B_ERROR;
      for (uint32 v = 0; v < vlans.GetNumItems(); v++)
      {
         const KalvexModule * sender = kc.GetModuleByTXVLanID(vlans[v]);
         if ((kc.GetVLANReceiverSizeForRXVLanID(vlans[v], &vlans) == 0)||(sender == nullptr)) continue;

         Hashtable<int32, int16> taken;  // table key -> channel index
         for (HashtableIterator<int32, KalvexIOPoint> iter(kc.GetIOPoints()); iter.HasData(); iter++)
         {
            const KalvexIOPoint & p = iter.GetValue();
            if (!IsEnabled(p)) continue;
            bool take;
            if (GetModuleClass((uint32) sender->GetModuleType()) == 7)
            {
               take = (!IsUnassigned(p))&&(GetCategory(p) == KALVEX_IO_CATEGORY_OUTPUT)&&(p.GetProcessingLocation() != 0xFFFF)
                    &&((int32) (p.GetProcessingLocation() >> 8) == sender->GetUnitID());
            }
            else take = (p.GetIOType() == KALVEX_IO_TYPE_INPUT)&&(kc.GetModuleForIOPoint(p, systemName, JUNK_MODULE_NAME) == sender);
            if ((take)&&(taken.Put(KalvexConfig::GetIOPointKey(p), GetChannelIndex(p)).IsError())) return B_ERROR;
         }
         taken.SortByKey();
         uint32 appended = 0;
         for (HashtableIterator<int32, int16> iter(taken); (iter.HasData())&&(appended < 72); iter++, appended++) if (list.GetObjectPointer()->AddInt32("chans", iter.GetValue()).IsError()) return B_ERROR;
         for (; (appended % 8) != 0; appended++) if (list.GetObjectPointer()->AddInt32("chans", -1).IsError()) return B_ERROR;
         if (appended > 0)
         {
            DoubleValueRangeMapping * outputs = GetOrPutValueRangeMapping(config, ControlPointAddress(TOK_TAPELOFT, TOK_OUTPUT, TOK_CHANNEL));
            if ((outputs == nullptr)||(outputs->GetValueRanges().Put(SetOf(u), list).IsError())) return B_ERROR;
         }
      }
   }

   if ((PutRange(config, ControlPointAddress(TOK_TAPELOFT, TOK_DECK), 0, 32).IsError())
     ||(PutDouble(config, ControlPointAddress(TOK_TAPELOFT, TOK_DECK), unitSet, 32).IsError())) return B_ERROR;
   return B_NO_ERROR;
}

// The mappings of one module kind (general-purpose I/O, playback/record or room acoustics).
static status_t PutModuleTypeMappings(const KalvexConfig & kc, Config & config, uint32 type, int16 kindToken)
{
   IndexSet unitValues;
   for (HashtableIterator<String, KalvexModule> iter(kc.GetModules()); iter.HasData(); iter++)
   {
      const KalvexModule & m = iter.GetValue();
      if ((IsEnabled(m))&&(m.GetName().HasChars())&&((uint32) m.GetModuleType() == type)&&(m.GetUnitID() >= 0)&&(m.GetUnitID() <= 32767))
      {
         if (unitValues.PutWithDefault((int16) m.GetUnitID()).IsError()) return B_ERROR;
      }
   }
   if (unitValues.IsEmpty()) return B_NO_ERROR;

   IndexRangeSet unitSet;
   Queue<int16> units;
   if ((unitSet.SetFromUnpacked(unitValues).IsError())||(config.GetSingleMappings().Put(ControlPointAddress(kindToken), unitSet).IsError())) return B_ERROR;
   for (HashtableIterator<int16, void *> iter(unitValues); iter.HasData(); iter++) if (units.AddTail(iter.GetKey()) == nullptr) return B_ERROR;
   units.Sort();

   if (kindToken == TOK_TAPELOFT) return PutTapeloftMappings(kc, config, units, unitSet);
   if (kindToken == TOK_AUREX)
   {
      const IndexRangeSet reverbs(IndexRange(0, 15));
      if ((PutRange(config, ControlPointAddress(TOK_AUREX, TOK_REVERB), 0, 16).IsError())
        ||(PutRange(config, ControlPointAddress(TOK_AUREX, TOK_REVERB, TOK_TYPE), 0, 2).IsError())
        ||(PutDouble(config, ControlPointAddress(TOK_AUREX, TOK_CHANNEL), unitSet, 16).IsError())
        ||(PutDouble(config, ControlPointAddress(TOK_AUREX, TOK_REVERB), unitSet, 16).IsError())
        ||(PutDouble(config, ControlPointAddress(TOK_AUREX, TOK_EARLY_REFLECTION), unitSet, 16).IsError())
        ||(PutDouble(config, ControlPointAddress(TOK_AUREX, TOK_REVERB, TOK_DELAY), unitSet, 1).IsError())
        ||(PutDouble(config, ControlPointAddress(TOK_AUREX, TOK_REVERB, TOK_EQ), unitSet, 10).IsError())
        ||(PutDouble(config, ControlPointAddress(TOK_AUREX, TOK_REVERB, TOK_EQ, TOK_EQ), reverbs, 10).IsError())
        ||(PutDouble(config, ControlPointAddress(TOK_AUREX, TOK_REVERB, TOK_DYNAMICS), unitSet, 1).IsError())) return B_ERROR;
      for (uint32 i = 0; i < units.GetNumItems(); i++) if (PutModuleNames(kc, config, units[i], type, TOK_AUREX).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

ConfigRef KalvexConfig :: CreateExternalConfig() const
{
   ConfigRef ret(new (std::nothrow) Config);
   if (ret.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return ConfigRef();}
   Config & config = *ret.GetObjectPointer();
   config.SetSerialNumber(_serialNumber);
   config.SetProblematic(_configErrors.HasItems());

   const String & systemName = GetLocalSystemName();
   WorkingSets sets;
   Hashtable<uint8, IndexSet> auxSides;  // side -> channel indices, first-seen order
   for (HashtableIterator<int32, KalvexIOPoint> iter(_ioPoints); iter.HasData(); iter++)
   {
      const KalvexIOPoint & p = iter.GetValue();
      if ((!IsEnabled(p))||(p.GetLogicalIndex() < 0)) continue;
      const int16 i = GetChannelIndex(p);
      int16 word;
      switch(p.GetIOType())
      {
         case KALVEX_IO_TYPE_INPUT:  word = TOK_INPUT;  break;
         case KALVEX_IO_TYPE_OUTPUT: word = TOK_OUTPUT; break;
         case KALVEX_IO_TYPE_AUX:    word = TOK_AUX;    break;
         case KALVEX_IO_TYPE_LISTEN: word = TOK_LISTEN; break;
         default:                    continue;
      }
      if (word == TOK_AUX)
      {
         if (AddToWorkingSet(sets, ControlPointAddress(TOK_AUX, TOK_INFO), i).IsError()) return ConfigRef();
         if ((!IsUnassigned(p))&&(AddToWorkingSet(sets, ControlPointAddress(TOK_AUX), i).IsError())) return ConfigRef();
      }
      else if (AddToWorkingSet(sets, ControlPointAddress(word), i).IsError()) return ConfigRef();

      const KalvexModule * m = GetModuleForIOPoint(p, systemName, JUNK_MODULE_NAME);
      if (m)
      {
         uint32 bits = 0;
         for (uint32 b = 0; (b < 4)&&(bits == 0); b++) bits = GetAVBCapabilityBitsForCardType((uint8) (((uint32) m->GetModuleType()) >> (8 * b)), GetCategory(p));
         if (((bits & 0x04) != 0)&&(AddToWorkingSet(sets, ControlPointAddress(TOK_ANALOG, word), i).IsError())) return ConfigRef();
      }
      if (word == TOK_AUX)
      {
         IndexSet * side = auxSides.GetOrPut(p.GetSide());
         if ((side == nullptr)||(side->PutWithDefault(i).IsError())) return ConfigRef();
      }
   }
   if (auxSides.HasItems())
   {
      DoubleValueRangeMapping * types = GetOrPutValueRangeMapping(config, ControlPointAddress(TOK_AUX, TOK_TYPE));
      if (types == nullptr) return ConfigRef();
      for (HashtableIterator<uint8, IndexSet> iter(auxSides); iter.HasData(); iter++)
      {
         IndexRangeSet indices;
         MessageRef value = GetMessageFromPool(iter.GetKey());
         if ((value.GetObjectPointer() == nullptr)||(indices.SetFromUnpacked(iter.GetValue()).IsError())||(types->GetValueRanges().Put(indices, value).IsError())) return ConfigRef();
      }
   }

   if ((PutModuleTypeMappings(*this, config, MODULE_TYPE_KGP, TOK_GPIO).IsError())
     ||(PutModuleTypeMappings(*this, config, MODULE_TYPE_KTL, TOK_TAPELOFT).IsError())
     ||(PutModuleTypeMappings(*this, config, MODULE_TYPE_KAX, TOK_AUREX).IsError())) return ConfigRef();

   IndexSet * buses = sets.GetOrPut(ControlPointAddress(TOK_BUS));
   if (buses == nullptr) return ConfigRef();
   for (uint32 b = 0; b < _numBuses; b++) if (buses->PutWithDefault((int16) b).IsError()) return ConfigRef();

   for (uint32 pass = 0; pass < 2; pass++)  // the analog sets first
   {
      for (HashtableIterator<ControlPointAddress, IndexSet> iter(sets); iter.HasData(); iter++)
      {
         if ((iter.GetKey().GetToken(0) == TOK_ANALOG) != (pass == 0)) continue;
         IndexRangeSet indices;
         if ((indices.SetFromUnpacked(iter.GetValue()).IsError())||(config.GetSingleMappings().Put(iter.GetKey(), indices).IsError())) return ConfigRef();
      }
   }

   const IndexRangeSet * auxInfo = config.GetSingleMappings().Get(ControlPointAddress(TOK_AUX, TOK_INFO));
   const uint32 a = auxInfo ? auxInfo->GetNumValues() : 0;
   const uint32 b = _numBuses;
   const struct {ControlPointAddress key; uint32 first, count;} counts[] = {
      {ControlPointAddress(TOK_SYSTEM), 0, 1},
      {ControlPointAddress(TOK_GPIO, TOK_ANALOG, TOK_INPUT), 0, 4},
      {ControlPointAddress(TOK_GPIO, TOK_DIGITAL, TOK_INPUT), 0, 6},
      {ControlPointAddress(TOK_GPIO, TOK_DIGITAL, TOK_OUTPUT), 0, 6},
      {ControlPointAddress(TOK_AUTOMATION), 0, _numCueListPlayers},
      {ControlPointAddress(TOK_BUS), 0, b + a},
      {ControlPointAddress(TOK_BUS, TOK_VOXFIELD), 0, b + a},
      {ControlPointAddress(TOK_BUS, TOK_OUTPUT), 0, b},
      {ControlPointAddress(TOK_BUS, TOK_AUX), b, a},
      {ControlPointAddress(TOK_ROW), 0, 16},
      {ControlPointAddress(TOK_COLUMN), 0, 16},
      {ControlPointAddress(TOK_ASSIGN), 0, _numAssigns},
      {ControlPointAddress(TOK_PAGEGROUP), 0, 128},
      {ControlPointAddress(TOK_INDEX, TOK_PAGEGROUP), 0, 2},
      {ControlPointAddress(TOK_SCRATCH), 0, 512},
      {ControlPointAddress(TOK_SCRIPT), 0, 32},
      {ControlPointAddress(TOK_VGROUP), 0, _numVGroups},
      {ControlPointAddress(TOK_INDEX, TOK_VGROUP), 0, 2},
   };
   for (const auto & c : counts) if (PutRange(config, c.key, (int16) c.first, c.count).IsError()) return ConfigRef();

   for (HashtableIterator<ControlPointAddress, IndexSet> iter(sets); iter.HasData(); iter++)
   {
      const ControlPointAddress & key = iter.GetKey();
      const int16 w = key.GetToken(0);
      if ((key.GetToken(1) != 0)||((w != TOK_INPUT)&&(w != TOK_OUTPUT)&&(w != TOK_AUX)&&(w != TOK_BUS)&&(w != TOK_LISTEN))) continue;
      const IndexRangeSet * primary = config.GetSingleMappings().Get(key);
      if (primary == nullptr) continue;
      const IndexRangeSet p = *primary;  // the table may grow below
      if ((PutDouble(config, ControlPointAddress(w, TOK_EQ), p, 10).IsError())
        ||(PutDouble(config, ControlPointAddress(w, TOK_DELAY), p, 1).IsError())
        ||(PutDouble(config, ControlPointAddress(w, TOK_DYNAMICS), p, 1).IsError())) return ConfigRef();
   }
   return ret;
}

} // namespace vexa
