#include "vexa/controlpoints/SASRelativeMover.h"

#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ProxyControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/SingleAddressSubscriber.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "vexa/util/ControlPointSetAlgebra.h"

namespace vexa {

using namespace tessel;

namespace {
constexpr uint32 NO_PAIR_LIMIT = 0xFFFFFFFF;
}

SASRelativeMover :: SASRelativeMover(SingleAddressSubscriber * owner)
   : IControlPointValueSubscriber(owner->GetMixerGateway(), false)
   , _owner(owner)
   , _requestCounter(0)
   , _outstandingRequests(0)
   , _deleteWhenDone(false)
{
   // empty
}

SASRelativeMover :: ~SASRelativeMover()
{
   _startValues.Clear();
   _pending.Clear();
   _anchorValue = ControlPointValue();
}

void SASRelativeMover :: HandleUserChange(const IControlPointAddressSet & addresses, const IControlPointValueSet & values)
{
   IControlPointValueUpdateGateway * g = _gateway ? _gateway : GetDummyMixerGateway();
   if (_anchorAddress.GetToken(0) == 0) _anchorAddress = _owner->GetPagedAddress(_owner->GetBaseAddress(), true);
   _anchorValue = _owner->GetValueRaw();

   if (UnpackAddressValuePairs(addresses, values, _pending, NO_PAIR_LIMIT).IsOK())
   {
      // Targets that left the move forget their start value.
      for (HashtableIterator<ControlPointAddress, ControlPointValue> iter(_startValues); iter.HasData(); iter++) if (!_pending.ContainsKey(iter.GetKey())) (void) _startValues.Remove(iter.GetKey());

      ControlPointAddressSetRef requestSet;
      for (HashtableIterator<ControlPointAddress, ControlPointValue> iter(_pending, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         const ControlPointAddress & a = iter.GetKey();
         if (_startValues.ContainsKey(a)) continue;
         ControlPointValue * start = _startValues.PutAndGet(a, ControlPointValue());
         if (start == nullptr) continue;
         const ControlPointValue * local = g->GetSubscribedLocalValue(a);
         if (local) *start = *local;
         else
         {
            if (requestSet.GetObjectPointer() == nullptr) requestSet = GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(LIST_ADDRESS_SET_TYPE_CODE));
            if (requestSet.GetObjectPointer()) (void) static_cast<ListAddressSet *>(requestSet.GetObjectPointer())->GetAddresses().AddTail(a);
         }
      }

      if (requestSet.GetObjectPointer())
      {
         char tag[32];
         snprintf(tag, sizeof(tag), "bv-%u", static_cast<unsigned>(_requestCounter++));
         if (g->RequestControlPointValues(tag, requestSet, 0, this).IsOK()) _outstandingRequests++;
      }
   }
   _pending.Clear();
   SendRelativeValues();
}

void SASRelativeMover :: SendRelativeValues()
{
   const ControlPointValue * anchorStart = _startValues.Get(_anchorAddress);
   if ((anchorStart == nullptr)||(anchorStart->GetValueType() == VALUE_TYPE_UNSET)) return;

   ControlPointValue delta = _anchorValue;
   delta -= *anchorStart;

   const ConstControlPointValueNormalizerRef & n = _owner->GetNormalizer();
   for (HashtableIterator<ControlPointAddress, ControlPointValue> iter(_startValues, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if (iter.GetValue().GetValueType() == VALUE_TYPE_UNSET) continue;
      ControlPointValue v = iter.GetValue();
      v += delta;
      if (n.GetObjectPointer()) v = n->DenormalizeValue(n->NormalizeValue(v, 0), 0);   // clamps and snaps to the control's range
      (void) _pending.Put(iter.GetKey(), v);
   }

   if (_pending.HasItems())
   {
      IControlPointValueUpdateGateway * g = _gateway ? _gateway : GetDummyMixerGateway();
      (void) g->SetControlPointValues(TableAddressSet<ControlPointValue>(_pending), TableValueSet<ControlPointAddress>(_pending), this, 0);
   }
   _pending.Clear();
}

void SASRelativeMover :: ControlPointValuesRequestResultsReturned(const String &, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values)
{
   if ((addresses.GetObjectPointer())&&(values.GetObjectPointer())&&(UnpackAddressValuePairs(*addresses, *values, _pending, NO_PAIR_LIMIT).IsOK()))
   {
      for (HashtableIterator<ControlPointAddress, ControlPointValue> iter(_pending, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         ControlPointValue * start = _startValues.Get(iter.GetKey());
         if ((start)&&(start->GetValueType() == VALUE_TYPE_UNSET)) *start = iter.GetValue();
      }
      _pending.Clear();
      SendRelativeValues();
   }
   _pending.Clear();

   if (_outstandingRequests > 0) _outstandingRequests--;
   if ((_outstandingRequests == 0)&&(_deleteWhenDone)) _owner->RelativeMoverDone(this);   // deletes this object
}

} // namespace vexa
