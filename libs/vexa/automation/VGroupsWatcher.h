#ifndef VEXA_AUTOMATION_VGROUPSWATCHER_H
#define VEXA_AUTOMATION_VGROUPSWATCHER_H

#include "vexa/controlpoints/SingleAddressSubscriber.h"

namespace vexa {

// How a VGroups watcher derives a channel's assignment addresses from its
// owner's base address.
enum : tessel::uint32
{
   VGROUPS_ADDRESS_FORM_CHANNEL_STRIP = 0,  // B0 VGroup <index> <slot>
   VGROUPS_ADDRESS_FORM_ROOM_STRIP    = 1,  // B0 Channel VGroup <index> <index> <slot>
   VGROUPS_ADDRESS_FORM_MATRIX_CELL   = 2,  // B0 B1 VGroup <index> <index> <slot>
};

// Lets a widget that shows one channel parameter (its owner) know what the
// channel's VGroups do to it: follows the channel's two VGroup assignment
// slots and, for each assigned slot, that VGroup's Level, Trim and Mute, and
// combines them into the effective VGroup gain. Its eight subscribers
// forward their values to the owner, which passes every value it receives
// on to ControlPointValueUpdated() and repaints with GetEffectiveVGroupGain().
// The watcher itself follows only the system's index-mapping configuration.
//
// Created hidden: nothing but the configuration is subscribed until the
// owner shows it and gives it a base address.
class VGroupsWatcher : public IControlPointValueSubscriber
{
public:
   VGroupsWatcher(IControlPointValueUpdateGateway * gateway, SingleAddressSubscriber * owner, tessel::uint32 addressForm, tessel::uint32 slotMask);
   virtual ~VGroupsWatcher();

   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;

   // Suspends (or resumes) every followed subscription; called from the owner's hide and show.
   void SetHidden(bool hidden);
   void SetEnabled(bool enabled);

   // The owner's base address: the channel whose assignments are followed.
   // An Input Aux address disables the watcher.
   void SetBaseAddress(const ControlPointAddress & ownerBaseAddress);
   void SetPageDelta(int which, const ControlPointAddress & delta);
   void UpdatePages();

   // False while a followed, assigned slot still lacks one of its values.
   bool HasAllNecessaryValueData() const;

   // The VGroup in slot 0 or 1; -1 when none is known.
   tessel::int32 GetCurrentVGroupAssign(int slot) const;

   // The owner's value combined with the level and trim of each assigned
   // slot in (slotMask); -90 dB or below in any term is off (-90). The outputs
   // are left alone while the watcher is disabled.
   float GetEffectiveVGroupGain(bool * optRetAssigned, bool * optRetMuted, tessel::uint32 slotMask) const;

   bool IsEnabled() const {return _enabled;}
   tessel::uint32 GetVGroupCount() const {return _vgroupCount;}

   // The four subscribers of slot (k): assign, trim, level, mute.
   const ProxySingleAddressSubscriber & GetAssignSubscriber(int k) const {return k ? _assign1 : _assign0;}
   const ProxySingleAddressSubscriber & GetTrimSubscriber(int k) const   {return k ? _trim1 : _trim0;}
   const ProxySingleAddressSubscriber & GetLevelSubscriber(int k) const  {return k ? _level1 : _level0;}
   const ProxySingleAddressSubscriber & GetMuteSubscriber(int k) const   {return k ? _mute1 : _mute0;}

private:
   ProxySingleAddressSubscriber & Assign(int k) {return k ? _assign1 : _assign0;}
   ProxySingleAddressSubscriber & Trim(int k)   {return k ? _trim1 : _trim0;}
   ProxySingleAddressSubscriber & Level(int k)  {return k ? _level1 : _level0;}
   ProxySingleAddressSubscriber & Mute(int k)   {return k ? _mute1 : _mute0;}
   bool IsFollowed(int k) const {return (_slotMask & (1u << k)) != 0;}
   bool OwnerIsUnknown() const;
   void ReevaluateSlot(int k);
   void SetDisableBitOnFollowed(tessel::uint32 bit, bool set);

   ProxySingleAddressSubscriber _assign0, _assign1;
   ProxySingleAddressSubscriber _trim0, _trim1;
   ProxySingleAddressSubscriber _level0, _level1;
   ProxySingleAddressSubscriber _mute0, _mute1;
   SingleAddressSubscriber * _owner;
   tessel::uint32 _addressForm;
   tessel::uint32 _slotMask;
   tessel::uint32 _vgroupCount;
   bool _enabled;
};

} // namespace vexa

#endif
