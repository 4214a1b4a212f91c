#ifndef VEXA_CONTROLPOINTS_SINGLEADDRESSSUBSCRIBER_H
#define VEXA_CONTROLPOINTS_SINGLEADDRESSSUBSCRIBER_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/controlpoints/IArchivableControlPointValueHolder.h"
#include "vexa/controlpoints/IControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/IPageChangeSubscriber.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

namespace vexa {

class ListAddressSet;
class ListValueSet;
class SASRelativeMover;
class SingleAddressSubscriber;

// Control-change modifier bits of the single-address subscribers.
constexpr tessel::uint32 SAS_MODIFIER_SHIFT   = 1;   // the stereo partner too
constexpr tessel::uint32 SAS_MODIFIER_CONTROL = 2;   // every selected channel (Command on macOS)
constexpr tessel::uint32 SAS_MODIFIER_MIDDLE  = 4;   // only channels the gateway holds a value for
constexpr tessel::uint32 SAS_MODIFIER_ALT     = 16;  // move relatively (Option on macOS)

// Value flags of SetValue(), SetValueRaw(), SendUpdateToServer(),
// GetExpandedAddressesAndValues() and AddValuesForSubcue().
constexpr tessel::uint32 SAS_FLAG_QUIET            = 2;   // no resend of an unchanged value, no modifier keys
constexpr tessel::uint32 SAS_FLAG_OWN_VALUE_FIRST  = 4;   // the raw value starts the value list
constexpr tessel::uint32 SAS_FLAG_STORE_ONLY       = 8;   // store the value, do not send it
constexpr tessel::uint32 SAS_FLAG_NO_ACCESS_CHECK  = 16;  // expand without checking access rights

// Archive flag: the value itself only (no address form, no copy on the server).
constexpr tessel::uint32 SAS_ARCHIVE_VALUE_ONLY = 1;

// What-codes of a control's archive and of the sets command inside it.
constexpr tessel::uint32 SAS_ARCHIVE_WHAT      = 0x73673576;  // 'sg5v'
constexpr tessel::uint32 SAS_SUBCUE_VALUES_WHAT = 0x63636C41; // 'cclA'

// Type code of a flattened value item in a Message field.
constexpr tessel::uint32 CONTROL_POINT_VALUE_FIELD_TYPE = 0x63707676;  // 'cpvv'

// The access right of setting control points.
constexpr int ACCESS_RIGHT_SET_CONTROL_POINTS = 0;

// Tells the controls which modifier keys are held; the client application
// registers one at start-up.
class IControlChangeModifiersProvider
{
public:
   IControlChangeModifiersProvider() {/* empty */}
   virtual ~IControlChangeModifiersProvider() {/* empty */}

   virtual tessel::uint32 GetCurrentSASModifierBits() const = 0;

   // May fill (addresses) with the targets of (subscriber)'s change; an error
   // lets the subscriber expand by itself.
   virtual tessel::status_t ExpandAddressList(const SingleAddressSubscriber & subscriber, tessel::Queue<ControlPointAddress> & addresses) const = 0;
};

// Tells which channel strips a change applies to.
class IChannelStripeIndexProvider
{
public:
   IChannelStripeIndexProvider() {/* empty */}
   virtual ~IChannelStripeIndexProvider() {/* empty */}

   virtual const tessel::Queue<tessel::uint32> * GetChannelStripeIndex(tessel::uint32 level, tessel::int32 & slot, const ControlPointAddress * address, tessel::uint32 flags) const = 0;
};

// Binds one control of the user interface to one control point: it computes
// the paged address from a base address, two page multipliers and the page
// offsets its page controller sends, subscribes it through the mixer gateway,
// keeps the raw value (as the server stores it) and the normalized value (as
// the control shows it), and sends user changes to the server, expanded to
// the stereo partner or the selected channels when modifier keys are held.
//
// Controls override UpdateUserInterface() to redraw. Everything runs on the
// GUI thread that owns the control; no locks.
class SingleAddressSubscriber : public IControlPointValueSubscriber, public IArchivableControlPointValueHolder, public IPageChangeSubscriber, public IChannelStripeIndexProvider
{
public:
   SingleAddressSubscriber();
   SingleAddressSubscriber(IControlPointValueUpdateGateway * gateway, IPageController * pageController, tessel::uint32 disableBits, bool registerFlag);

   // Deletes the mover and detaches from the controller and the gateway; sends nothing.
   virtual ~SingleAddressSubscriber();

   // ---- From the gateway
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
   virtual void AccessPoliciesChanged() override {UpdateIsAcceptingUserInput();}

   // ---- Set-up and paging
   virtual void SetBaseAddress(const ControlPointAddress & address);
   virtual void SetPageDelta(tessel::int32 slot, const ControlPointAddress & multipliers);
   virtual void SetPages(const PageIndexOffsets & pages);
   virtual bool ShouldBeTransparent() const {return (_forcedTransparent)||(_pages.GetOffset(2) != 0);}
   virtual void SetDisableBit(tessel::uint32 bit);
   virtual void ClearDisableBit(tessel::uint32 bit);
   virtual void UpdateUserInterface() {/* empty */}
   virtual void FullUpdateUserInterface() {UpdateUserInterface();}
   virtual void PagesChanged(const PageIndexOffsets & pages) override {SetPages(pages);}
   virtual void SetNormalizer(const ConstControlPointValueNormalizerRef & normalizer);

   // ---- Channel strips
   virtual const tessel::Queue<tessel::uint32> * GetChannelStripeIndex(tessel::uint32 level, tessel::int32 & slot, const ControlPointAddress * address, tessel::uint32 flags) const override;

   // ---- Archiving, drag and drop
   virtual tessel::String GetDataTypeKeyString() const override;
   virtual tessel::status_t SaveValueToArchive(tessel::Message & archive, tessel::uint32 flags) const override;
   virtual tessel::status_t SetValueFromArchive(const tessel::Message & archive, tessel::uint32 flags) override;
   virtual bool HasAllNecessaryValueData() const;
   virtual void UnsetValue();
   virtual void AddValuesForSubcue(tessel::Hashtable<ControlPointAddress, ControlPointValue> & table, tessel::uint32 flags) const;
   virtual tessel::String GetTextDescription() const override;
   virtual tessel::String GetValueDescription(tessel::uint32 flags) const;
   virtual void GetAssociatedControlPointAddresses(tessel::Hashtable<ControlPointAddress, tessel::Void> & addresses) const override;
   virtual bool ShouldAcceptUserInput() const;
   virtual bool CanAcceptValueDrop(const tessel::String & dataTypeKey) const override;

   // ---- Subscription and sending
   virtual void ChangeSubscribedAddressTo(const ControlPointAddress & address);
   virtual tessel::int32 GetDefaultDataType() const {return 0;}
   virtual tessel::status_t AddMixerSubscription(const ControlPointAddress & address);
   virtual tessel::status_t RemoveMixerSubscription(const ControlPointAddress & address);
   virtual bool ShouldApplyModifierKeys() const {return true;}
   virtual bool SupportsRelativeMoves() const {return false;}
   virtual void SendValuesToServer(const IControlPointAddressSet & addresses, const IControlPointValueSet & values);
   virtual void DesiredTransparencyStateChanged() {/* empty */}

   // Recomputes the paged address and moves the subscription; true when the
   // subscribed address changed.
   bool Resubscribe();

   // (address) shifted by the current pages; empty when disabled (unless
   // ignored), when there is no page, or for an empty address.
   ControlPointAddress GetPagedAddress(const ControlPointAddress & address, bool ignoreDisableBits) const;

   void UpdateShouldBeTransparent();
   void UpdateIsAcceptingUserInput();

   void SetValueRaw(const ControlPointValue & value, tessel::uint32 flags);
   void SetValue(const ControlPointValue & value, tessel::uint32 flags);
   void SetDisableBits(tessel::uint32 bits);
   void SetForcedTransparent(bool forced);
   void SetReadOnly(bool readOnly);
   void SendUpdateToServer(tessel::uint32 flags);

   // The addresses a change applies to and, with flag 4 (or the gateway's
   // cached values without it), their values.
   void GetExpandedAddressesAndValues(ListAddressSet & addresses, ListValueSet & values, tessel::uint32 flags, const tessel::uint32 * modifierBits) const;
   tessel::status_t GetChannelStripeIndexListForModifiers(ControlPointAddress & base, ControlPointAddress & multipliers, tessel::Queue<tessel::uint32> & indices, tessel::uint32 modifierBits) const;
   ControlPointAddress GetCategoryKey() const;
   tessel::uint32 GetEffectiveCurrentModifierBits() const;

   // Ends a relative move: at once with (force) or when no request is
   // outstanding, else when the mover's last request is answered.
   void ClearRelativeMover(bool force);

   // Called by a mover marked for deletion once its last request is answered.
   void RelativeMoverDone(SASRelativeMover * mover);

   static void SetControlChangeModifiersProvider(const IControlChangeModifiersProvider * provider);
   static const IControlChangeModifiersProvider * GetControlChangeModifiersProvider();

   // ---- Read accessors
   tessel::uint32 GetDisableBits() const {return _disableBits;}
   const ControlPointAddress & GetBaseAddress() const {return _baseAddress;}
   const ControlPointAddress & GetPageDelta(tessel::uint32 slot) const {return _pageMultipliers[slot & 1];}
   const PageIndexOffsets & GetPages() const {return _pages;}
   const ControlPointAddress & GetSubscribedAddress() const {return _subscribedAddress;}
   const ControlPointValue & GetValueRaw() const {return _rawValue;}
   const ControlPointValue & GetValue() const {return _normalizedValue;}
   const ConstControlPointValueNormalizerRef & GetNormalizer() const {return _normalizer;}
   const SASRelativeMover * GetRelativeMover() const {return _relativeMover;}
   bool IsAcceptingUserInput() const {return _acceptingInput;}
   bool IsReadOnly() const {return _readOnly;}
   bool IsTransparent() const {return _transparent;}
   bool IsForcedTransparent() const {return _forcedTransparent;}

   // The mixer gateway, or the shared do-nothing gateway.
   IControlPointValueUpdateGateway * GetMixerGateway() const;

   // Set by the building view.
   const IChannelStripeIndexProvider * parentStripeIndexProvider;
   bool invertProviderLevel;
   tessel::int32 categoryKeyMode;
   tessel::int32 stripeSlot;

private:
   bool IsAllowed(const ControlPointAddress & address) const;
   void DeleteRelativeMover();
   void Renormalize();

   tessel::uint32 _disableBits;
   ControlPointAddress _baseAddress;
   ControlPointAddress _pageMultipliers[2];
   PageIndexOffsets _pages;
   ControlPointAddress _subscribedAddress;
   ControlPointValue _rawValue;
   ControlPointValue _normalizedValue;
   ConstControlPointValueNormalizerRef _normalizer;
   SASRelativeMover * _relativeMover;
   bool _acceptingInput;
   bool _readOnly;
   bool _transparent;
   bool _forcedTransparent;
};

// A single-address subscriber that draws nothing: it forwards the control's
// state to another value subscriber (a view or dialog doing its own drawing)
// as value updates of the subscribed address carrying the normalized value.
class ProxySingleAddressSubscriber : public SingleAddressSubscriber
{
public:
   ProxySingleAddressSubscriber() : _target(nullptr) {/* empty */}
   ProxySingleAddressSubscriber(IControlPointValueSubscriber * target, IControlPointValueUpdateGateway * gateway, IPageController * pageController, tessel::uint32 disableBits)
      : SingleAddressSubscriber(gateway, pageController, disableBits, false), _target(target) {/* empty */}

   virtual void UpdateUserInterface() override {if (_target) _target->ControlPointValueUpdated(GetSubscribedAddress(), GetValue());}
   virtual void ControlPointValueUpdateBatchCompleted() override {if (_target) _target->ControlPointValueUpdateBatchCompleted();}
   virtual void ControlPointValuesRequestResultsReturned(const tessel::String & key, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values) override
   {
      if (_target) _target->ControlPointValuesRequestResultsReturned(key, addresses, values);
   }

   void SetTarget(IControlPointValueSubscriber * target) {_target = target;}
   IControlPointValueSubscriber * GetTarget() const {return _target;}

private:
   IControlPointValueSubscriber * _target;
};

} // namespace vexa

#endif
