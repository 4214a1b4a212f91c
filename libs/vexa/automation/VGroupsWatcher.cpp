#include "vexa/automation/VGroupsWatcher.h"

#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/ProxyControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

using namespace tessel;

namespace {

const uint32 DISABLE_BIT_DISABLED = 0;
const uint32 DISABLE_BIT_HIDDEN   = 1;

const ControlPointAddress _configAddress(CPT_SYSTEM, CPT_CONFIG);

bool Follows(uint32 mask, int k) {return (mask & (1u << k)) != 0;}

// The subscribers of a followed slot forward to the owner, on the owner's
// gateway, and start hidden; those of other slots stay empty.
IControlPointValueSubscriber * TargetFor(SingleAddressSubscriber * owner, uint32 mask, int k) {return Follows(mask, k) ? owner : nullptr;}
IControlPointValueUpdateGateway * GatewayFor(SingleAddressSubscriber * owner, uint32 mask, int k) {return ((owner)&&(Follows(mask, k))) ? owner->GetMixerGateway() : nullptr;}
uint32 DisableBitsFor(uint32 mask, int k) {return Follows(mask, k) ? (1u << DISABLE_BIT_HIDDEN) : 0;}

// -90 dB or below in either term is off.
float Combine(float g, float x) {return ((g <= -90.0f)||(x <= -90.0f)) ? -90.0f : (g + x);}

} // namespace

VGroupsWatcher :: VGroupsWatcher(IControlPointValueUpdateGateway * gateway, SingleAddressSubscriber * owner, uint32 addressForm, uint32 slotMask)
   : IControlPointValueSubscriber(gateway, false)
   , _assign0(TargetFor(owner, slotMask, 0), GatewayFor(owner, slotMask, 0), nullptr, DisableBitsFor(slotMask, 0))
   , _assign1(TargetFor(owner, slotMask, 1), GatewayFor(owner, slotMask, 1), nullptr, DisableBitsFor(slotMask, 1))
   , _trim0(TargetFor(owner, slotMask, 0), GatewayFor(owner, slotMask, 0), nullptr, DisableBitsFor(slotMask, 0))
   , _trim1(TargetFor(owner, slotMask, 1), GatewayFor(owner, slotMask, 1), nullptr, DisableBitsFor(slotMask, 1))
   , _level0(TargetFor(owner, slotMask, 0), GatewayFor(owner, slotMask, 0), nullptr, DisableBitsFor(slotMask, 0))
   , _level1(TargetFor(owner, slotMask, 1), GatewayFor(owner, slotMask, 1), nullptr, DisableBitsFor(slotMask, 1))
   , _mute0(TargetFor(owner, slotMask, 0), GatewayFor(owner, slotMask, 0), nullptr, DisableBitsFor(slotMask, 0))
   , _mute1(TargetFor(owner, slotMask, 1), GatewayFor(owner, slotMask, 1), nullptr, DisableBitsFor(slotMask, 1))
   , _owner(owner)
   , _addressForm(addressForm)
   , _slotMask(slotMask)
   , _vgroupCount(0)
   , _enabled(true)
{
   IControlPointValueUpdateGateway * g = _gateway ? _gateway : GetDummyMixerGateway();
   (void) g->AddMixerSubscription(SingleReferenceAddressSet(_configAddress), this);

   for (int k = 0; k < 2; k++)
   {
      if (!IsFollowed(k)) continue;
      ProxySingleAddressSubscriber & a = Assign(k);
      if (_owner) a.SetPageController(_owner->GetPageController());
      switch(_addressForm)
      {
         case VGROUPS_ADDRESS_FORM_CHANNEL_STRIP:
            a.SetPageDelta(0, GetDeltaOneAddress(2));
         break;

         case VGROUPS_ADDRESS_FORM_ROOM_STRIP: case VGROUPS_ADDRESS_FORM_MATRIX_CELL:
            a.SetPageDelta(0, GetDeltaOneAddress(3));
            a.SetPageDelta(1, GetDeltaOneAddress(4));
         break;

         default:
         break;
      }
   }
}

VGroupsWatcher :: ~VGroupsWatcher()
{
   // The proxies go in reverse order of declaration, then the base unregisters.
}

bool VGroupsWatcher :: OwnerIsUnknown() const {return (_owner)&&(_owner->GetBaseAddress().GetToken(0) == CPT_UNKNOWN);}

void VGroupsWatcher :: SetDisableBitOnFollowed(uint32 bit, bool set)
{
   for (int k = 0; k < 2; k++)
   {
      if (!IsFollowed(k)) continue;
      for (ProxySingleAddressSubscriber * s : {&Assign(k), &Trim(k), &Level(k), &Mute(k)})
      {
         if (set) s->SetDisableBit(bit);
             else s->ClearDisableBit(bit);
      }
   }
}

void VGroupsWatcher :: SetHidden(bool hidden) {SetDisableBitOnFollowed(DISABLE_BIT_HIDDEN, hidden);}

void VGroupsWatcher :: SetEnabled(bool enabled)
{
   if (enabled == _enabled) return;
   _enabled = enabled;
   SetDisableBitOnFollowed(DISABLE_BIT_DISABLED, !enabled);
}

void VGroupsWatcher :: SetBaseAddress(const ControlPointAddress & ownerBase)
{
   SetEnabled(!((ownerBase.GetToken(0) == CPT_INPUT)&&(ownerBase.GetToken(1) == CPT_AUX)));

   const int16 b0 = ownerBase.GetToken(0), b1 = ownerBase.GetToken(1);
   for (int16 k = 0; k < 2; k++)
   {
      if (!IsFollowed(k)) continue;
      switch(_addressForm)
      {
         case VGROUPS_ADDRESS_FORM_CHANNEL_STRIP: Assign(k).SetBaseAddress(ControlPointAddress(b0, CPT_VGROUP, 0, k));                  break;
         case VGROUPS_ADDRESS_FORM_ROOM_STRIP:    Assign(k).SetBaseAddress(ControlPointAddress(b0, CPT_CHANNEL, CPT_VGROUP, 0, 0, k)); break;
         case VGROUPS_ADDRESS_FORM_MATRIX_CELL:   Assign(k).SetBaseAddress(ControlPointAddress(b0, b1, CPT_VGROUP, 0, 0, k));          break;
         default:                                 break;
      }
   }
}

void VGroupsWatcher :: SetPageDelta(int which, const ControlPointAddress & delta)
{
   for (int k = 0; k < 2; k++) if (IsFollowed(k)) Assign(k).SetPageDelta(which, delta);
}

void VGroupsWatcher :: UpdatePages()
{
   for (int k = 0; k < 2; k++)
   {
      if (!IsFollowed(k)) continue;
      IPageController * pc = Assign(k).GetPageController();
      if (pc) pc->UpdateSubscriber(&Assign(k));
   }
}

void VGroupsWatcher :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   const bool isConfig = (address.GetToken(0) == CPT_SYSTEM)&&(address.GetToken(1) == CPT_CONFIG);
   if (isConfig)
   {
      // One more than the largest VGroup index the configuration knows.
      uint32 count = 0;
      const Config * config = value.GetValueConfig().GetObjectPointer();
      const ConstRef<IndexRangeSet> mapping = config ? config->GetSingleMapping(ControlPointAddress(CPT_VGROUP)) : ConstRef<IndexRangeSet>();
      if ((mapping.GetObjectPointer())&&(!mapping->IsNone()))
      {
         for (uint32 i = 0; i < mapping->GetNumRanges(); i++)
         {
            const IndexRange & r = mapping->GetRangeAt(i);
            const int32 top = (r.GetHigh() > r.GetLow()) ? r.GetHigh() : r.GetLow();
            if ((top >= 0)&&(static_cast<uint32>(top) + 1 > count)) count = static_cast<uint32>(top) + 1;
         }
      }
      _vgroupCount = count;
   }

   for (int k = 0; k < 2; k++)
   {
      if ((IsFollowed(k))&&((isConfig)||(address == Assign(k).GetSubscribedAddress()))) ReevaluateSlot(k);
   }
}

void VGroupsWatcher :: ReevaluateSlot(int k)
{
   const int32 d = Assign(k).GetValueRaw().GetValueInt32(0);
   if ((OwnerIsUnknown())||(d < 0)||(static_cast<uint32>(d) >= _vgroupCount))
   {
      for (ProxySingleAddressSubscriber * s : {&Trim(k), &Level(k), &Mute(k)})
      {
         s->SetBaseAddress(ControlPointAddress());
         s->SetValue(ControlPointValue(), 0);
      }
      return;
   }
   const int16 vg = static_cast<int16>(d);
   Trim(k).SetBaseAddress(ControlPointAddress(CPT_VGROUP, CPT_TRIM, vg));
   Level(k).SetBaseAddress(ControlPointAddress(CPT_VGROUP, CPT_LEVEL, vg));
   Mute(k).SetBaseAddress(ControlPointAddress(CPT_VGROUP, CPT_MUTE, vg));
}

int32 VGroupsWatcher :: GetCurrentVGroupAssign(int slot) const
{
   return ((slot == 0)||(slot == 1)) ? GetAssignSubscriber(slot).GetValueRaw().GetValueInt32(-1) : -1;
}

float VGroupsWatcher :: GetEffectiveVGroupGain(bool * optRetAssigned, bool * optRetMuted, uint32 slotMask) const
{
   float g = _owner ? _owner->GetValueRaw().GetValueFloat(-1.0f) : -1.0f;
   if (!_enabled) return g;

   bool assigned = false, muted = false;
   const uint32 m = slotMask & _slotMask;
   for (int k = 0; k < 2; k++)
   {
      if ((m & (1u << k)) == 0) continue;
      const int32 d = GetAssignSubscriber(k).GetValueRaw().GetValueInt32(-1);
      if ((d < 0)||(static_cast<uint32>(d) >= _vgroupCount)) continue;

      if (GetMuteSubscriber(k).GetValueRaw().GetValueBool(false)) muted = true;
      const ControlPointValue & level = GetLevelSubscriber(k).GetValueRaw();
      if (level.GetValueType() == VALUE_TYPE_FLOAT) g = Combine(g, level.GetValueFloat(0.0f));
      assigned = true;
      const ControlPointValue & trim = GetTrimSubscriber(k).GetValueRaw();
      if (trim.GetValueType() == VALUE_TYPE_FLOAT) g = Combine(g, trim.GetValueFloat(0.0f));
   }
   if (optRetAssigned) *optRetAssigned = assigned;
   if (optRetMuted)    *optRetMuted    = muted;
   return g;
}

bool VGroupsWatcher :: HasAllNecessaryValueData() const
{
   if (!_enabled) return true;
   for (int k = 0; k < 2; k++)
   {
      if ((!IsFollowed(k))||(OwnerIsUnknown())) continue;
      const int32 d = GetAssignSubscriber(k).GetValueRaw().GetValueInt32(0);
      if ((d < 0)||(static_cast<uint32>(d) >= _vgroupCount)) continue;
      if ((!GetAssignSubscriber(k).HasAllNecessaryValueData())||(!GetTrimSubscriber(k).HasAllNecessaryValueData())||
          (!GetLevelSubscriber(k).HasAllNecessaryValueData())||(!GetMuteSubscriber(k).HasAllNecessaryValueData())) return false;
   }
   return true;
}

} // namespace vexa
