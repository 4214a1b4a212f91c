#include "vexa/controlpoints/SingleAddressSubscriber.h"

#include <new>

#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/PageControllers.h"
#include "vexa/controlpoints/ProxyControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/SASRelativeMover.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/norm/VexaValueParseNormalizers.h"
#include "vexa/util/ControlPointSetAlgebra.h"

namespace vexa {

using namespace tessel;

namespace {

// Set once at start-up by the client application, read afterwards.
const IControlChangeModifiersProvider * _modifiersProvider = nullptr;

// The SMPTE format the parse normalizers describe time codes in.
constexpr unsigned int DESCRIPTION_SMPTE_FORMAT = 7;

bool IsEmptyAddress(const ControlPointAddress & a) {return a.GetToken(0) == 0;}

bool IsAllZero(const ControlPointAddress & a)
{
   for (uint32 k = 0; k < CPA_NUM_TOKENS; k++) if (a.GetToken(k) != 0) return false;
   return true;
}

// a + m x n, token by token, wrapping at 16 bits.
ControlPointAddress ShiftedBy(const ControlPointAddress & a, const ControlPointAddress & m, int16 n)
{
   ControlPointAddress ret = a;
   for (uint32 k = 0; k < CPA_NUM_TOKENS; k++) ret.SetToken(k, static_cast<int16>(a.GetToken(k) + m.GetToken(k) * n));
   return ret;
}

} // namespace

SingleAddressSubscriber :: SingleAddressSubscriber() : SingleAddressSubscriber(nullptr, nullptr, 0, false)
{
   // empty
}

SingleAddressSubscriber :: SingleAddressSubscriber(IControlPointValueUpdateGateway * gateway, IPageController * pageController, uint32 disableBits, bool registerFlag)
   : IControlPointValueSubscriber(gateway, registerFlag)
   , parentStripeIndexProvider(nullptr)
   , invertProviderLevel(false)
   , categoryKeyMode(0)
   , stripeSlot(-1)
   , _disableBits(disableBits)
   , _relativeMover(nullptr)
   , _acceptingInput(true)
   , _readOnly(false)
   , _transparent(false)
   , _forcedTransparent(false)
{
   SetPageController(pageController);
}

SingleAddressSubscriber :: ~SingleAddressSubscriber()
{
   DeleteRelativeMover();
   _normalizer.Reset();
   _rawValue = ControlPointValue();
   _normalizedValue = ControlPointValue();
   SetPageController(nullptr);
}

void SingleAddressSubscriber :: SetControlChangeModifiersProvider(const IControlChangeModifiersProvider * provider) {_modifiersProvider = provider;}
const IControlChangeModifiersProvider * SingleAddressSubscriber :: GetControlChangeModifiersProvider() {return _modifiersProvider;}

IControlPointValueUpdateGateway * SingleAddressSubscriber :: GetMixerGateway() const {return _gateway ? _gateway : GetDummyMixerGateway();}

bool SingleAddressSubscriber :: IsAllowed(const ControlPointAddress & address) const
{
   return GetMixerGateway()->IsAccessAllowed(ACCESS_RIGHT_SET_CONTROL_POINTS, &address);
}

void SingleAddressSubscriber :: Renormalize()
{
   _normalizedValue = _normalizer.GetObjectPointer() ? _normalizer->NormalizeValue(_rawValue, 0) : _rawValue;
}

// ---- Paging and subscription

ControlPointAddress SingleAddressSubscriber :: GetPagedAddress(const ControlPointAddress & a, bool ignoreDisableBits) const
{
   if (((_disableBits != 0)&&(!ignoreDisableBits))||(_pages.GetOffset(2) != 0)||(IsEmptyAddress(a))) return ControlPointAddress();
   return ShiftedBy(ShiftedBy(a, _pageMultipliers[0], _pages.GetOffset(0)), _pageMultipliers[1], _pages.GetOffset(1));
}

bool SingleAddressSubscriber :: Resubscribe()
{
   const ControlPointAddress p = GetPagedAddress(_baseAddress, false);
   const bool changed = (p != _subscribedAddress);
   if (changed)
   {
      DeleteRelativeMover();
      ChangeSubscribedAddressTo(p);
   }
   UpdateShouldBeTransparent();
   return changed;
}

void SingleAddressSubscriber :: SetBaseAddress(const ControlPointAddress & address)
{
   if (address == _baseAddress) return;
   _baseAddress = address;
   (void) Resubscribe();
}

void SingleAddressSubscriber :: SetPageDelta(int32 slot, const ControlPointAddress & multipliers)
{
   if ((slot < 0)||(slot > 1)||(multipliers == _pageMultipliers[slot])) return;
   _pageMultipliers[slot] = multipliers;
   (void) Resubscribe();
}

void SingleAddressSubscriber :: SetPages(const PageIndexOffsets & pages)
{
   if (pages == _pages) return;
   _pages = pages;
   (void) Resubscribe();
}

void SingleAddressSubscriber :: SetDisableBits(uint32 bits)
{
   if (bits == _disableBits) return;
   _disableBits = bits;
   if (!Resubscribe()) UpdateIsAcceptingUserInput();
}

void SingleAddressSubscriber :: SetDisableBit(uint32 bit)   {if (bit < 32) SetDisableBits(_disableBits | (1u << bit));}
void SingleAddressSubscriber :: ClearDisableBit(uint32 bit) {if (bit < 32) SetDisableBits(_disableBits & ~(1u << bit));}

void SingleAddressSubscriber :: ChangeSubscribedAddressTo(const ControlPointAddress & address)
{
   IControlPointValueUpdateGateway * g = GetMixerGateway();
   g->BeginGatewayOperationBatch(nullptr);
   if (!IsEmptyAddress(_subscribedAddress)) (void) RemoveMixerSubscription(_subscribedAddress);
   if (!IsEmptyAddress(address))
   {
      _subscribedAddress = address;
      if (AddMixerSubscription(address).IsError())
      {
         _subscribedAddress = ControlPointAddress();
         UnsetValue();
         UpdateUserInterface();
      }
   }
   else
   {
      UnsetValue();
      _subscribedAddress = ControlPointAddress();
      UpdateUserInterface();
   }
   UpdateIsAcceptingUserInput();
   g->EndGatewayOperationBatch(nullptr);
}

status_t SingleAddressSubscriber :: AddMixerSubscription(const ControlPointAddress & address)
{
   return GetMixerGateway()->AddMixerSubscription(SingleReferenceAddressSet(address), this);
}

status_t SingleAddressSubscriber :: RemoveMixerSubscription(const ControlPointAddress & address)
{
   return GetMixerGateway()->RemoveMixerSubscription(SingleReferenceAddressSet(address), this);
}

// ---- Input acceptance and transparency

bool SingleAddressSubscriber :: ShouldAcceptUserInput() const
{
   if ((_readOnly)||(_disableBits != 0)) return false;
   if ((_gateway == nullptr)||(_gateway == GetDummyMixerGateway())) return true;
   if (IsEmptyAddress(_subscribedAddress)) return false;
   return IsAllowed(_subscribedAddress);
}

void SingleAddressSubscriber :: UpdateIsAcceptingUserInput()
{
   const bool a = ShouldAcceptUserInput();
   if (a == _acceptingInput) return;
   _acceptingInput = a;
   ClearRelativeMover(false);
   FullUpdateUserInterface();
}

void SingleAddressSubscriber :: SetReadOnly(bool readOnly)
{
   if (readOnly == _readOnly) return;
   _readOnly = readOnly;
   UpdateIsAcceptingUserInput();
}

void SingleAddressSubscriber :: UpdateShouldBeTransparent()
{
   const bool t = ShouldBeTransparent();
   if (t == _transparent) return;
   _transparent = t;
   DesiredTransparencyStateChanged();
}

void SingleAddressSubscriber :: SetForcedTransparent(bool forced)
{
   if (forced == _forcedTransparent) return;
   _forcedTransparent = forced;
   UpdateShouldBeTransparent();
}

bool SingleAddressSubscriber :: CanAcceptValueDrop(const String & dataTypeKey) const
{
   return (_acceptingInput)&&(IArchivableControlPointValueHolder::CanAcceptValueDrop(dataTypeKey));
}

// ---- Values

void SingleAddressSubscriber :: SetValueRaw(const ControlPointValue & value, uint32 flags)
{
   if (value == _rawValue)
   {
      // While a modifier key is held an unchanged value goes out again, to
      // reach the other channels.
      if (flags & SAS_FLAG_QUIET) return;
      if ((_modifiersProvider == nullptr)||(_modifiersProvider->GetCurrentSASModifierBits() == 0)) return;
   }
   _rawValue = value;
   Renormalize();
   if (((flags & SAS_FLAG_STORE_ONLY) == 0)&&(!IsEmptyAddress(_subscribedAddress))) SendUpdateToServer(flags);
}

void SingleAddressSubscriber :: SetValue(const ControlPointValue & value, uint32 flags)
{
   if (value == _normalizedValue)
   {
      if (flags & SAS_FLAG_QUIET) return;
      if ((_modifiersProvider == nullptr)||(_modifiersProvider->GetCurrentSASModifierBits() == 0)) return;
   }
   _normalizedValue = value;
   _rawValue = _normalizer.GetObjectPointer() ? _normalizer->DenormalizeValue(_normalizedValue, 0) : _normalizedValue;
   if (((flags & SAS_FLAG_STORE_ONLY) == 0)&&(!IsEmptyAddress(_subscribedAddress))) SendUpdateToServer(flags);
}

void SingleAddressSubscriber :: UnsetValue()
{
   SetValueRaw(ControlPointValue(), SAS_FLAG_QUIET | SAS_FLAG_STORE_ONLY);
}

void SingleAddressSubscriber :: SetNormalizer(const ConstControlPointValueNormalizerRef & normalizer)
{
   _normalizer = normalizer;
   Renormalize();
}

bool SingleAddressSubscriber :: HasAllNecessaryValueData() const
{
   return (IsEmptyAddress(_subscribedAddress))||(_rawValue.GetValueType() != VALUE_TYPE_UNSET);
}

void SingleAddressSubscriber :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   if ((value == _rawValue)&&(value.GetContextInfo() == _rawValue.GetContextInfo())) return;
   if (address != _subscribedAddress) return;

   _rawValue = value;
   Renormalize();
   if ((value.GetValueType() == VALUE_TYPE_UNSET)||(HasAllNecessaryValueData())) UpdateUserInterface();
}

// ---- Sending

uint32 SingleAddressSubscriber :: GetEffectiveCurrentModifierBits() const
{
   return ((_modifiersProvider)&&(ShouldApplyModifierKeys())) ? _modifiersProvider->GetCurrentSASModifierBits() : 0;
}

void SingleAddressSubscriber :: SendUpdateToServer(uint32 flags)
{
   IControlPointValueUpdateGateway * g = GetMixerGateway();
   g->BeginGatewayOperationBatch(nullptr);

   ListAddressSet addresses;
   ListValueSet values;
   GetExpandedAddressesAndValues(addresses, values, flags | SAS_FLAG_OWN_VALUE_FIRST, nullptr);

   const bool relative = ((flags & SAS_FLAG_QUIET) == 0)&&(_modifiersProvider)&&(ShouldApplyModifierKeys())
                       &&((_modifiersProvider->GetCurrentSASModifierBits() & SAS_MODIFIER_ALT) != 0)
                       &&(values.GetValues().GetNumItems() == 1)&&(SupportsRelativeMoves());
   if (relative)
   {
      if (_relativeMover == nullptr) _relativeMover = new (std::nothrow) SASRelativeMover(this);
      if (_relativeMover) _relativeMover->HandleUserChange(addresses, values);
   }
   else SendValuesToServer(addresses, values);

   g->EndGatewayOperationBatch(nullptr);
}

void SingleAddressSubscriber :: SendValuesToServer(const IControlPointAddressSet & addresses, const IControlPointValueSet & values)
{
   (void) GetMixerGateway()->SetControlPointValues(addresses, values, this, 0);
}

void SingleAddressSubscriber :: GetExpandedAddressesAndValues(ListAddressSet & addresses, ListValueSet & values, uint32 flags, const uint32 * modifierBits) const
{
   IControlPointValueUpdateGateway * g = GetMixerGateway();
   Queue<ControlPointAddress> & list = addresses.GetAddresses();
   Queue<ControlPointValue> & vals = values.GetValues();

   if (flags & SAS_FLAG_OWN_VALUE_FIRST) (void) vals.AddTail(_rawValue);
   const ControlPointAddress p = GetPagedAddress(_baseAddress, true);

   uint32 m = 0;
   if (modifierBits) m = *modifierBits;
   else if (((flags & SAS_FLAG_QUIET) == 0)&&(_modifiersProvider)&&(ShouldApplyModifierKeys())) m = _modifiersProvider->GetCurrentSASModifierBits();

   if (m & (SAS_MODIFIER_SHIFT | SAS_MODIFIER_CONTROL))
   {
      if ((_modifiersProvider == nullptr)||(_modifiersProvider->ExpandAddressList(*this, list).IsError()))
      {
         ControlPointAddress b, d;
         Queue<uint32> indices;
         if (GetChannelStripeIndexListForModifiers(b, d, indices, m).IsOK())
         {
            for (uint32 i = 0; i < indices.GetNumItems(); i++)
            {
               const ControlPointAddress a = b.GetDeltaOverlay(d, indices[i]);
               if ((m & SAS_MODIFIER_MIDDLE)&&(g->GetSubscribedLocalValue(a) == nullptr)) continue;
               if (((flags & SAS_FLAG_NO_ACCESS_CHECK) == 0)&&(!IsAllowed(a))) continue;
               (void) list.AddTail(a);
            }
         }
      }

      // Pan mirroring: the partner of a stereo pair pans the other way.
      int32 panSlot = -1;
      for (uint32 k = 0; k < CPA_NUM_TOKENS; k++) if (_baseAddress.GetToken(k) == CPT_PAN) {panSlot = static_cast<int32>(k); break;}
      if ((flags & SAS_FLAG_OWN_VALUE_FIRST)&&(m & SAS_MODIFIER_SHIFT)&&(_rawValue.GetValueType() == VALUE_TYPE_FLOAT)&&(panSlot >= 0))
      {
         ControlPointValue mirrored;
         mirrored.SetValueFloat(-_rawValue.GetValueFloat(-1.0f));
         (void) vals.AddTail(mirrored);
         if (m & SAS_MODIFIER_CONTROL)
         {
            values.SetLoopIndex(0);
            int32 pSlot = -1;
            for (uint32 k = 0; k < CPA_NUM_TOKENS; k++) if (p.GetToken(k) == CPT_PAN) {pSlot = static_cast<int32>(k); break;}
            if ((vals.GetNumItems() >= 2)&&(pSlot >= 0)&&(pSlot + 1 < static_cast<int32>(CPA_NUM_TOKENS))&&(p.GetToken(pSlot + 1) & 1))
            {
               const ControlPointValue first = vals[0];
               vals[0] = vals[1];
               vals[1] = first;
            }
         }
      }
   }

   if ((list.IsEmpty())&&(!IsEmptyAddress(p)))
   {
      const bool noLocal = ((m & SAS_MODIFIER_MIDDLE) != 0)&&(g->GetSubscribedLocalValue(p) == nullptr);
      if ((!noLocal)&&((flags & SAS_FLAG_NO_ACCESS_CHECK)||(IsAllowed(p)))) (void) list.AddTail(p);
   }

   if ((flags & SAS_FLAG_OWN_VALUE_FIRST) == 0)
   {
      for (uint32 i = 0; i < list.GetNumItems(); i++)
      {
         const ControlPointValue * v = g->GetSubscribedLocalValue(list[i]);
         (void) vals.AddTail(v ? *v : ControlPointValue());
      }
   }
}

// ---- Channel strips

const Queue<uint32> * SingleAddressSubscriber :: GetChannelStripeIndex(uint32 level, int32 & slot, const ControlPointAddress * address, uint32 flags) const
{
   if ((level != 0)&&(parentStripeIndexProvider))
   {
      const Queue<uint32> * r = parentStripeIndexProvider->GetChannelStripeIndex(level - 1, slot, address, flags);
      if (r) return r;
   }

   const IndexedPageController * ipc = dynamic_cast<const IndexedPageController *>(GetPageController());
   if (ipc == nullptr) return nullptr;

   int32 s;
   if (stripeSlot >= 0)
   {
      s = stripeSlot;
      if ((s > 1)||(IsAllZero(_pageMultipliers[s]))) return nullptr;
   }
   else if (!IsAllZero(_pageMultipliers[1])) s = 1;
   else if (!IsAllZero(_pageMultipliers[0])) s = 0;
   else return nullptr;

   bool stays = false;
   if (address)
   {
      const Queue<uint32> * sel = ipc->GetControllerIndex(true, &_baseAddress);
      bool hasSelectToken = false;
      for (uint32 k = 0; k < CPA_NUM_TOKENS; k++) if (address->GetToken(k) == CPT_SELECT) hasSelectToken = true;
      if ((sel)&&((flags & 8) == 0))
      {
         uint32 c = 0;
         while((c < CPA_NUM_TOKENS)&&(_pageMultipliers[s].GetToken(c) == 0)) c++;
         const uint32 token = static_cast<uint32>(static_cast<int32>(address->GetToken(c < CPA_NUM_TOKENS ? c : 0)));
         for (uint32 i = 0; i < sel->GetNumItems(); i++) if ((*sel)[i] == token) {stays = true; break;}
         if ((!stays)&&(!hasSelectToken)) return nullptr;
      }
      else if ((sel == nullptr)&&(!hasSelectToken)) return nullptr;
   }

   slot = s;
   return ipc->GetControllerIndex(stays, &_baseAddress);
}

status_t SingleAddressSubscriber :: GetChannelStripeIndexListForModifiers(ControlPointAddress & base, ControlPointAddress & multipliers, Queue<uint32> & indices, uint32 modifierBits) const
{
   const uint32 level = ((((modifierBits & 3) == 3) ? 1 : 0) ^ (invertProviderLevel ? 1 : 0));
   int32 s = -1;
   const Queue<uint32> * r = GetChannelStripeIndex(level, s, (modifierBits & SAS_MODIFIER_CONTROL) ? &_subscribedAddress : nullptr, modifierBits);
   if ((r == nullptr)||(s < 0)||(s > 1)) return B_ERROR;

   base = ShiftedBy(_baseAddress, _pageMultipliers[1 - s], _pages.GetOffset(1 - s));
   multipliers = _pageMultipliers[s];
   if ((modifierBits & (SAS_MODIFIER_SHIFT | SAS_MODIFIER_CONTROL)) == 0) return B_NO_ERROR;

   if (modifierBits & SAS_MODIFIER_CONTROL)
   {
      for (uint32 i = 0; i < r->GetNumItems(); i++) if (indices.AddTail((*r)[i]) == nullptr) return B_OUT_OF_MEMORY;
      return B_NO_ERROR;
   }

   // Shift alone: this channel and its stereo partner.
   for (uint32 i = 0; i < r->GetNumItems(); i++)
   {
      if (base.GetDeltaOverlay(multipliers, (*r)[i]) != _subscribedAddress) continue;
      (void) indices.AddTail((*r)[i]);
      const uint32 partner = (i % 2 == 0) ? i + 1 : i - 1;
      if (partner < r->GetNumItems()) (void) indices.AddTail((*r)[partner]);
      break;
   }
   return B_NO_ERROR;
}

ControlPointAddress SingleAddressSubscriber :: GetCategoryKey() const
{
   if (categoryKeyMode == 2) return ControlPointAddress();
   const uint32 level = (((categoryKeyMode == 1) ? 1 : 0) ^ (invertProviderLevel ? 1 : 0));
   int32 s = -1;
   if ((GetChannelStripeIndex(level, s, nullptr, 10) == nullptr)||(s < 0)||(s > 1)) return ControlPointAddress();
   return ShiftedBy(_baseAddress, _pageMultipliers[1 - s], _pages.GetOffset(1 - s));
}

// ---- Relative mover

void SingleAddressSubscriber :: DeleteRelativeMover()
{
   SASRelativeMover * m = _relativeMover;
   _relativeMover = nullptr;
   delete m;
}

void SingleAddressSubscriber :: ClearRelativeMover(bool force)
{
   if (_relativeMover == nullptr) return;
   if ((force)||(_relativeMover->GetNumOutstandingRequests() == 0)) DeleteRelativeMover();
                                                               else _relativeMover->SetDeleteWhenDone(true);
}

void SingleAddressSubscriber :: RelativeMoverDone(SASRelativeMover * mover)
{
   if (mover == _relativeMover) DeleteRelativeMover();
}

// ---- Archiving

String SingleAddressSubscriber :: GetDataTypeKeyString() const
{
   const int32 n = ((_normalizer.GetObjectPointer())&&(_normalizer->GetValueCategory() != 0)) ? _normalizer->GetValueCategory() : GetDefaultDataType();
   char buf[24];
   snprintf(buf, sizeof(buf), "s%i", static_cast<int>(n));
   return String(buf);
}

status_t SingleAddressSubscriber :: SaveValueToArchive(Message & archive, uint32 flags) const
{
   if (_disableBits & 1) return B_NO_ERROR;
   archive.what = SAS_ARCHIVE_WHAT;

   if ((_disableBits == 0)||(_disableBits == 2))
   {
      Hashtable<ControlPointAddress, ControlPointValue> table;
      AddValuesForSubcue(table, flags);
      if (table.HasItems())
      {
         const TableAddressSet<ControlPointValue> addresses(table);
         const TableValueSet<ControlPointAddress> values(table);
         const MessageRef cmd = MakeSetsCommand(SAS_SUBCUE_VALUES_WHAT, &addresses, &values, 0);
         if ((cmd.GetObjectPointer() == nullptr)||(archive.AddMessage("subval", cmd).IsError())) return B_ERROR;
      }
   }

   const ControlPointAddress p = GetPagedAddress(_baseAddress, true);
   ControlPointValue v;
   if ((flags & SAS_ARCHIVE_VALUE_ONLY)||(!IsEmptyAddress(_subscribedAddress))||(IsEmptyAddress(p))) v = _rawValue;
                                                                                                     else v.SetValueAddress(p);

   const uint32 size = v.FlattenedSize();
   uint8 small[256];
   uint8 * buf = (size <= sizeof(small)) ? small : new (std::nothrow) uint8[size];
   if (buf == nullptr) TRETURN_OUT_OF_MEMORY;
   v.Flatten(buf);
   const status_t ret = archive.AddData("values", CONTROL_POINT_VALUE_FIELD_TYPE, buf, size);
   if (buf != small) delete [] buf;
   return ret;
}

status_t SingleAddressSubscriber :: SetValueFromArchive(const Message & archive, uint32 flags)
{
   if (_disableBits & 1) return B_NO_ERROR;
   if (archive.what != SAS_ARCHIVE_WHAT) return B_ERROR;

   const void * data = nullptr;
   uint32 numBytes = 0;
   ControlPointValue v;
   if ((archive.FindData("values", CONTROL_POINT_VALUE_FIELD_TYPE, 0, &data, &numBytes).IsError())||(v.Unflatten(static_cast<const uint8 *>(data), numBytes).IsError())) return B_ERROR;

   if ((flags & SAS_ARCHIVE_VALUE_ONLY) == 0)
   {
      const ControlPointAddress p = GetPagedAddress(_baseAddress, true);
      if (v.GetValueType() == VALUE_TYPE_ADDRESS)
      {
         const ControlPointAddress source = v.GetValueAddress();
         if ((IsEmptyAddress(p))||(p == source)) return B_NO_ERROR;

         // A pasted or dropped address form copies on the server: the user
         // must be allowed to set the controls it reads and writes.
         if ((!IsAllowed(source))||(!IsAllowed(p))) return B_ACCESS_DENIED;
         (void) GetMixerGateway()->CopyControlPointValues(ControlPointAddressSetRef(new (std::nothrow) SingleAddressSet(source)), ControlPointAddressSetRef(new (std::nothrow) SingleAddressSet(p)));
         return B_NO_ERROR;
      }
      if ((IsEmptyAddress(_subscribedAddress))&&(!IsEmptyAddress(p)))
      {
         if (!IsAllowed(p)) return B_ACCESS_DENIED;
         (void) GetMixerGateway()->SetControlPointValues(SingleReferenceAddressSet(p), SingleValueSet(v), nullptr, 0);
         return B_NO_ERROR;
      }
   }

   if (!ShouldAcceptUserInput()) return B_ERROR;
   if (_normalizer.GetObjectPointer()) SetValue(_normalizer->NormalizeValue(v, 0), 0);
                                  else SetValueRaw(v, 0);
   UpdateUserInterface();
   return B_NO_ERROR;
}

void SingleAddressSubscriber :: AddValuesForSubcue(Hashtable<ControlPointAddress, ControlPointValue> & table, uint32 flags) const
{
   ListAddressSet addresses;
   ListValueSet values;
   GetExpandedAddressesAndValues(addresses, values, flags, nullptr);
   if (values.GetValues().IsEmpty()) return;

   ControlPointValueSetIterator vi;
   if (values.GetIterator(vi).IsError()) return;
   for (uint32 i = 0; i < addresses.GetAddresses().GetNumItems(); i++)
   {
      const ControlPointValue * v = vi.GetNextValue();
      if (v == nullptr) break;
      (void) table.Put(addresses.GetAddresses()[i], *v);
   }
}

void SingleAddressSubscriber :: GetAssociatedControlPointAddresses(Hashtable<ControlPointAddress, Void> & addresses) const
{
   if ((_readOnly)||(_disableBits & 1)) return;
   const ControlPointAddress p = GetPagedAddress(_baseAddress, true);
   if (!IsEmptyAddress(p)) (void) addresses.PutWithDefault(p);
}

String SingleAddressSubscriber :: GetValueDescription(uint32 flags) const
{
   const ControlPointAddressInfo & info = GetAddressInfo(_subscribedAddress);
   if (info.GetNumTokens() != 0)
   {
      const ConstControlPointValueNormalizerRef n = GetValueParseNormalizer(info.GetValueCategory(), DESCRIPTION_SMPTE_FORMAT);
      if (n.GetObjectPointer())
      {
         const ControlPointValue text = n->NormalizeValue(_rawValue, flags);
         const String s = (text.GetValueType() == VALUE_TYPE_STRING) ? text.GetValueString() : text.SaveValueToString(false);
         if (s.HasChars()) return s;
      }
   }
   return _rawValue.ToString();
}

String SingleAddressSubscriber :: GetTextDescription() const
{
   const ControlPointAddressInfo & info = GetAddressInfo(_subscribedAddress);
   if ((info.GetNumTokens() == 0)||(static_cast<int32>(info.GetSetPolicy()) != 0)) return String();
   const String s = _subscribedAddress.ToUserFriendly(info.GetNumTokens()).ToString(true, nullptr);
   if (s.IsEmpty()) return String();
   return String("set ") + s + " = " + GetValueDescription(0);
}

} // namespace vexa
