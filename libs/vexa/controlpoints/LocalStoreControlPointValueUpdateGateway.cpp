#include "vexa/controlpoints/LocalStoreControlPointValueUpdateGateway.h"

#include "vexa/controlpoints/RelativeChangeWalk.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/controlpoints/TableLookupValueSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"

namespace vexa {

using namespace tessel;

namespace {

typedef Hashtable<ControlPointAddress, ControlPointValue> ValueTable;

// The value a relative change of an address with nothing stored starts from:
// its parameter's default, or a zero of the increment's type when the default
// cannot take the increment.
ControlPointValue StartValueFor(const ControlPointAddress & address, const ControlPointValue & increment)
{
   ControlPointValue start = GetAddressInfo(address).GetDefaultValue();
   if (start.GetValueType() != increment.GetValueType()) start.SetToDefaultForValueType(static_cast<uint8>(increment.GetValueType()));
   return start;
}

} // namespace

LocalStoreControlPointValueUpdateGateway :: LocalStoreControlPointValueUpdateGateway() : ProxyControlPointValueUpdateGateway(B_NO_ERROR), _batchDepth(0)
{
   // empty
}

LocalStoreControlPointValueUpdateGateway :: ~LocalStoreControlPointValueUpdateGateway()
{
   _sideEffectValues.Clear();
   _store.Clear();
}

status_t LocalStoreControlPointValueUpdateGateway :: SetLocalControlPoint(const ControlPointAddress & address, const ControlPointValue & value, bool sideEffect)
{
   if (_store.Put(address, value).IsError()) return B_ERROR;
   if ((sideEffect)&&(_sideEffectValues.Put(address, value).IsError())) return B_OUT_OF_MEMORY;
   return B_NO_ERROR;
}

void LocalStoreControlPointValueUpdateGateway :: FlushSideEffectValues()
{
   if ((_sideEffectValues.HasItems())&&(_upstream.GetObjectPointer()))
   {
      // Reported from a table of our own: the upstream may write back into the store.
      ValueTable report;
      report.SwapContents(_sideEffectValues);
      _upstream->ControlPointsUpdated(TableAddressSet<ControlPointValue>(report), TableValueSet<ControlPointAddress>(report));
   }
   _sideEffectValues.Clear();
}

status_t LocalStoreControlPointValueUpdateGateway :: SetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber *, uint32)
{
   ControlPointAddressSetIterator ai;
   ControlPointValueSetIterator vi;
   if ((addresses.GetIterator(ai).IsError())||(values.GetIterator(vi).IsError())) return B_ERROR;
   if (_store.EnsureSize(_store.GetNumItems() + addresses.GetSize()).IsError()) return B_ERROR;

   status_t ret;
   while(true)
   {
      const ControlPointAddress * a = ai.GetNextAddress();
      const ControlPointValue * v = a ? vi.GetNextValue() : nullptr;
      if (v == nullptr) break;
      if (SetLocalControlPoint(*a, *v, false).IsError()) {ret = B_ERROR; break;}
   }
   FlushSideEffectValues();
   return ret;
}

status_t LocalStoreControlPointValueUpdateGateway :: AddControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber *)
{
   RelativeChangeWalk walk(addresses, deltas, minimums, maximums);
   if (!walk.IsValid()) return B_ERROR;

   status_t ret;
   while(walk.Next())
   {
      // An address with nothing stored used to take the increment itself as
      // its value, unclamped: an add of +3 dB became a level of +3 dB.
      const ControlPointValue * stored = _store.Get(walk.GetAddress());
      const ControlPointValue v = walk.Apply(stored ? *stored : StartValueFor(walk.GetAddress(), walk.GetDelta()));
      if (SetLocalControlPoint(walk.GetAddress(), v, false).IsError()) {ret = B_ERROR; break;}
   }
   FlushSideEffectValues();
   return ret;
}

status_t LocalStoreControlPointValueUpdateGateway :: AddMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber *)
{
   if (_upstream.GetObjectPointer() == nullptr) return B_ERROR;

   ControlPointAddressSetIterator iter;
   if (addresses.GetIterator(iter).IsError()) return B_NO_ERROR;

   ValueTable current;
   while(const ControlPointAddress * a = iter.GetNextAddress())
   {
      const ControlPointValue * stored = _store.Get(*a);
      if (current.Put(*a, stored ? *stored : GetAddressInfo(*a).GetDefaultValue()).IsError()) break;
   }
   if (current.HasItems()) _upstream->ControlPointsUpdated(TableAddressSet<ControlPointValue>(current), TableValueSet<ControlPointAddress>(current));
   return B_NO_ERROR;
}

const ControlPointValue * LocalStoreControlPointValueUpdateGateway :: GetValueForAddress(const ControlPointAddress & address, ControlPointValue &) const
{
   return _store.Get(address);
}

status_t LocalStoreControlPointValueUpdateGateway :: RequestControlPointValues(const String & key, const ControlPointAddressSetRef & addresses, uint32, IControlPointValueSubscriber *)
{
   if (_upstream.GetObjectPointer() == nullptr) return B_BAD_OBJECT;
   if (addresses.GetObjectPointer() == nullptr) return B_BAD_ARGUMENT;

   TableLookupValueSet * values = new (std::nothrow) TableLookupValueSet(addresses, this);
   if (values == nullptr) TRETURN_OUT_OF_MEMORY;
   _upstream->ControlPointValuesRequestReturned(key, addresses, ControlPointValueSetRef(values));
   return B_NO_ERROR;
}

status_t LocalStoreControlPointValueUpdateGateway :: CopyControlPointValues(const ControlPointAddressSetRef & source, const ControlPointAddressSetRef & destination)
{
   if ((source.GetObjectPointer() == nullptr)||(destination.GetObjectPointer() == nullptr)) return B_ERROR;

   ControlPointAddressSetIterator start, di;
   if ((source->GetIterator(start).IsError())||(destination->GetIterator(di).IsError()))
   {
      FlushSideEffectValues();
      return B_ERROR;
   }

   ControlPointAddressSetIterator si = start;
   while(const ControlPointAddress * d = di.GetNextAddress())
   {
      const ControlPointAddress destinationAddress = *d;
      const ControlPointAddress * s = si.GetNextAddress();
      if (s == nullptr)
      {
         si = start;   // the source pattern repeats over the destinations
         s = si.GetNextAddress();
         if (s == nullptr) continue;
      }
      const ControlPointValue * stored = _store.Get(*s);
      if (SetLocalControlPoint(destinationAddress, stored ? *stored : ControlPointValue(), true).IsError()) return B_ERROR;
   }
   FlushSideEffectValues();
   return B_NO_ERROR;
}

void LocalStoreControlPointValueUpdateGateway :: BeginGatewayOperationBatch(const char *)
{
   if (_upstream.GetObjectPointer() == nullptr) return;
   if (_batchDepth++ == 0) _upstream->BeginGatewayMessageReceivedBatch();
}

void LocalStoreControlPointValueUpdateGateway :: EndGatewayOperationBatch(const char *)
{
   if ((_upstream.GetObjectPointer() == nullptr)||(_batchDepth == 0)) return;
   if (_batchDepth == 1)
   {
      FlushSideEffectValues();
      _upstream->EndGatewayMessageReceivedBatch();
   }
   _batchDepth--;
}

} // namespace vexa
