#include "vexa/controlpoints/UDPMulticastUpdateGateway.h"

#include <string.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/controlpoints/ControlPointVocabulary.h"
#include "vexa/controlpoints/ProxyControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/util/ControlPointSetAlgebra.h"

namespace vexa {

using namespace tessel;


uint32 GetMeterValueWidth(int16 dt)
{
   switch(dt)
   {
      case CPT_TIMECODE: return 4;
      case CPT_ANALOG:   return 2;
      default:             return 1;
   }
}

void DecodeMeterValue(int16 dt, const uint8 * p, ControlPointValue & v)
{
   switch(dt)
   {
      case CPT_TIMECODE: v.SetValueInt32((int32) ReadLittleEndianUint32(p)); break;
      case CPT_ANALOG:   v.SetValueFloat(((float) (ReadLittleEndianUint16(p) * 5u)) / 1023.0f); break;
      case CPT_DIGITAL:  v.SetValueBool(p[0] != 0); break;
      case CPT_DYNAMICS: v.SetValueFloat(((float) p[0]) - 127.0f); break;
      default:             v.SetValueFloat(((float) (p[0] & 0x7F)) - 90.0f); break;
   }
}

// ---- MeterCategoryBlock

UDPMulticastUpdateGateway::MeterCategoryBlock :: MeterCategoryBlock(const ControlPointAddress & baseAddress, uint8 whichTok)
   : _baseAddress(baseAddress), _whichTok(whichTok), _numValidCallbacks(0), _minIdx(0), _maxIdx(0)
{
   memset(_nextOffsets, 0, sizeof(_nextOffsets));
   memset(_prevOffsets, 0, sizeof(_prevOffsets));
}

void UDPMulticastUpdateGateway::MeterCategoryBlock :: ReleaseSlot(uint32 i)
{
   CallbackRecordRef r = _callbacks[i];
   _callbacks[i].Reset();
   if (r.GetObjectPointer()) r->ResetRecord();
}

status_t UDPMulticastUpdateGateway::MeterCategoryBlock :: SetMixerSubscription(int16 index, IControlPointValueSubscriber * subscriber, bool subscribe)
{
   const uint32 i = (uint16) index;
   if (i >= METER_BLOCK_NUM_INDICES) return B_ERROR;

   if (subscribe == false)
   {
      CallbackRecord * r = _callbacks[i].GetObjectPointer();
      if (r == nullptr) return B_NO_ERROR;
      (void) r->RemoveMixerSubscriber(subscriber);
      if (r->HasSubscribers()) return B_NO_ERROR;

      ReleaseSlot(i);
      if (--_numValidCallbacks > 0)
      {
         if ((int16) i == _maxIdx)
         {
            const uint32 j = i - _prevOffsets[i];
            _nextOffsets[j] = 0;
            _maxIdx = (int16) j;
         }
         else if ((int16) i == _minIdx)
         {
            const uint32 j = i + _nextOffsets[i];
            _prevOffsets[j] = 0;
            _minIdx = (int16) j;
         }
         else
         {
            const uint16 p = _prevOffsets[i], q = _nextOffsets[i];
            _prevOffsets[i + q] = (uint16) (p + q);
            _nextOffsets[i - p] = (uint16) (p + q);
         }
      }
      return B_NO_ERROR;
   }

   const bool isNew = (_callbacks[i].GetObjectPointer() == nullptr);
   if (isNew)
   {
      _baseAddress.SetToken(_whichTok, (int16) i);
      CallbackRecordRef r = GetCallbackRecordFromPool(_baseAddress, nullptr, nullptr, true);
      if (r.GetObjectPointer() == nullptr) return B_ERROR;
      _callbacks[i] = r;
   }
   if (_callbacks[i]->AddMixerSubscriber(subscriber, nullptr, nullptr).IsError())
   {
      if (isNew) ReleaseSlot(i);
      return B_ERROR;
   }
   if (isNew)
   {
      const int16 si = (int16) i;
      if (++_numValidCallbacks == 1)
      {
         _minIdx = _maxIdx = si;
         _nextOffsets[i] = _prevOffsets[i] = 0;
      }
      else if (si < _minIdx)
      {
         _nextOffsets[i] = (uint16) (_minIdx - si);
         _prevOffsets[_minIdx] = (uint16) (_minIdx - si);
         _prevOffsets[i] = 0;
         _minIdx = si;
      }
      else if (si > _maxIdx)
      {
         _nextOffsets[_maxIdx] = (uint16) (si - _maxIdx);
         _prevOffsets[i] = (uint16) (si - _maxIdx);
         _nextOffsets[i] = 0;
         _maxIdx = si;
      }
      else
      {
         uint32 j = (uint32) _minIdx;
         while((j + _nextOffsets[j]) < i) j += _nextOffsets[j];
         const uint32 k = j + _nextOffsets[j];
         _nextOffsets[j] = _prevOffsets[i] = (uint16) (i - j);
         _nextOffsets[i] = _prevOffsets[k] = (uint16) (k - i);
      }
   }
   return B_NO_ERROR;
}

status_t UDPMulticastUpdateGateway::MeterCategoryBlock :: RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber)
{
   if (_numValidCallbacks == 0) return B_NO_ERROR;
   uint32 i = (uint32) _minIdx;
   while(true)
   {
      const uint16 n = _nextOffsets[i];
      if (subscriber == nullptr) ReleaseSlot(i);
                            else (void) SetMixerSubscription((int16) i, subscriber, false);
      if ((n == 0)||(_numValidCallbacks == 0)) break;
      i += n;
   }
   if (subscriber == nullptr) _numValidCallbacks = 0;
   return B_NO_ERROR;
}

void UDPMulticastUpdateGateway::MeterCategoryBlock :: Deliver(int16 i, CallbackRecord * r, const ControlPointValue & v)
{
   if ((r->GetValue().GetValueType() == v.GetValueType())&&(r->GetValue() == v)) return;
   _baseAddress.SetToken(_whichTok, i);
   r->SetValue(v);   // (v) is decoded into a value of default context, or is the empty value
   r->CallbackRecordControlPointValueUpdated(nullptr, nullptr, nullptr);
}

void UDPMulticastUpdateGateway::MeterCategoryBlock :: UDPValueReceived(int16 index, const ControlPointValue & value)
{
   const uint32 i = (uint16) index;
   if (i >= METER_BLOCK_NUM_INDICES) return;
   CallbackRecord * r = _callbacks[i].GetObjectPointer();
   if (r) Deliver(index, r, value);
}

bool UDPMulticastUpdateGateway::MeterCategoryBlock :: ReferencesMulticastChunk(const UDPChunkInfo & chunk) const
{
   if ((_numValidCallbacks == 0)||(chunk.cat != _baseAddress.GetToken(0))||(chunk.dt != _baseAddress.GetToken(1))) return false;
   const int16 t = _baseAddress.GetToken(_whichTok - 1);
   if ((t >= 0)&&(chunk.idx1 != t)) return false;

   const int16 count = (int16) (chunk.numBytes / GetMeterValueWidth(chunk.dt));
   int16 a = chunk.idx0, b = (int16) (chunk.idx0 + count - 1);
   if (a > b) {const int16 x = a; a = b; b = x;}
   int16 lo = _minIdx, hi = _maxIdx;
   if (lo > hi) {const int16 x = lo; lo = hi; hi = x;}
   if ((b < lo)||(a > hi)) return false;
   if ((a == CPA_NONE_INDEX)&&(b == CPA_NONE_INDEX)) return false;
   if ((lo == CPA_NONE_INDEX)&&(hi == CPA_NONE_INDEX)) return false;
   return true;
}

void UDPMulticastUpdateGateway::MeterCategoryBlock :: UDPValuesReceived(int16 first, const uint8 * data, uint32 numBytes)
{
   if ((_numValidCallbacks == 0)||(_maxIdx < first)) return;
   const int16 dt = _baseAddress.GetToken(1);
   const uint32 width = GetMeterValueWidth(dt);
   const int16 last = (int16) (first + (int16) (numBytes / width) - 1);
   if (last < _minIdx) return;

   int32 i = (first > _minIdx) ? first : _minIdx;
   const int32 end = (last < _maxIdx) ? last : _maxIdx;
   const int32 useMin = i;
   uint64 off = (uint64) (i - first) * width;   // an offset, so that no pointer is formed past the data
   while((i <= end)&&(_callbacks[i].GetObjectPointer() == nullptr)) {i++; off += width;}

   while(true)
   {
      if ((i > end)||(off + width > numBytes)) break;
      const uint16 n = _nextOffsets[i];   // read before a callback can change the links
      CallbackRecord * r = _callbacks[i].GetObjectPointer();
      if (r == nullptr) LogTime(TESSEL_LOG_CRITICALERROR, "UDPMulticastUpdateGateway:  unexpected NULL CallbackRecord, i=%i, useMin=%i, useMax=%i\n", (int) i, (int) useMin, (int) end);
      else if (data)
      {
         DecodeMeterValue(dt, data + off, _scratch);
         Deliver((int16) i, r, _scratch);
      }
      else if (r->HasValue()) Deliver((int16) i, r, ControlPointValue());

      if (n == 0) break;
      i += n;
      off += (uint64) n * width;
   }
}

String UDPMulticastUpdateGateway::MeterCategoryBlock :: ToString() const
{
   char buf[128];
   snprintf(buf, sizeof(buf), "] whichTok=%u _numValidCallbacks=%u _minIdx=%i _maxIdx=%i", _whichTok, _numValidCallbacks, _minIdx, _maxIdx);
   return String("base=[") + _baseAddress.ToString(true, ControlPointAddress::_defaultTranslator) + buf;
}

// ---- the gateway

status_t UDPMulticastUpdateGateway :: GetBlockKey(const ControlPointAddress & a, ControlPointAddress & retKey, ControlPointAddress & retBlockAddress, uint8 & retWhich, int16 & retIndex)
{
   const uint32 n = GetNumTokensForAddressKind(a);
   if ((n <= 1)||(n > CPA_NUM_TOKENS)) return B_ERROR;
   const uint32 w = (a.GetToken(n - 1) >= 0) ? (n - 1) : n;
   if ((w < 1)||(w >= CPA_NUM_TOKENS)) return B_ERROR;   // no token could hold the index

   retIndex = a.GetToken(w);
   retWhich = (uint8) w;
   retBlockAddress = a;
   for (uint32 t = w; t < CPA_NUM_TOKENS; t++) retBlockAddress.SetToken(t, 0);

   retKey = retBlockAddress;
   const uint32 numCats = retBlockAddress.GetNumCategoryTokens();
   if (numCats > 2)
   {
      ControlPointAddress k;
      uint32 out = 0;
      for (uint32 t = 0; t < CPA_NUM_TOKENS; t++) if ((t < 2)||(t >= numCats)) k.SetToken(out++, retBlockAddress.GetToken(t));
      retKey = k;
   }
   return B_NO_ERROR;
}

UDPMulticastUpdateGateway :: UDPMulticastUpdateGateway(bool keepListening, const IPAddressAndPort & groupAndPort, uint32 systemKey, IMulticastUDPSocketProvider & provider)
   : UDPPacketReceiver(groupAndPort, systemKey, provider)
   , _lastSystemClock(0)
   , _lastSystemClockTime(GetRunTime64())
   , _keepListening(keepListening)
{
   // empty
}

UDPMulticastUpdateGateway :: ~UDPMulticastUpdateGateway()
{
   _pendingRequests.Clear();   // their subscriber sides unregister from the tables below
   _finishedRequests.Clear();
   _meterCategoryBlocks.Clear();
}

void UDPMulticastUpdateGateway :: UpdateListenerSet()
{
   _updatePending = true;
   if (_inOp == 0) EnsureListenerSetUpdated();
}

void UDPMulticastUpdateGateway :: BeginGatewayOperationBatch(const char *) {_inOp++;}

void UDPMulticastUpdateGateway :: EndGatewayOperationBatch(const char *)
{
   if ((_inOp > 0)&&(--_inOp == 0)) EnsureListenerSetUpdated();
}

status_t UDPMulticastUpdateGateway :: SetMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber, bool subscribe)
{
   if (_registeredSubscribers.ContainsKey(subscriber) == false)
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "UDPMulticastUpdateGateway:  SetMixerSubscription(%i) from a subscriber %p that is not registered!\n", subscribe ? 1 : 0, (void *) subscriber);
      addresses.PrintToStream();
      return B_ERROR;
   }

   ControlPointAddressSetIterator iter;
   if (addresses.GetIterator(iter).IsError()) return B_ERROR;

   const ControlPointAddress * a;
   while((a = iter.GetNextAddress()) != nullptr)
   {
      ControlPointAddress key, blockAddress;
      uint8 which;
      int16 index;
      if (GetBlockKey(*a, key, blockAddress, which, index).IsError()) continue;

      MeterCategoryBlockRef * found = _meterCategoryBlocks.Get(key);
      if (found)
      {
         const MeterCategoryBlockRef block = *found;   // kept alive if a callback drops the entry
         if (block->SetMixerSubscription(index, subscriber, subscribe).IsError()) return B_ERROR;
         if (block->GetNumValidCallbacks() == 0) (void) _meterCategoryBlocks.Remove(key);
      }
      else if (subscribe)
      {
         MeterCategoryBlock * b = new (std::nothrow) MeterCategoryBlock(blockAddress, which);
         if (b == nullptr) return B_ERROR;
         MeterCategoryBlockRef block(b);
         if (block->SetMixerSubscription(index, subscriber, true).IsError()) return B_ERROR;
         if (_meterCategoryBlocks.Put(key, block).IsError()) {(void) block->RemoveAllMixerSubscriptions(nullptr); return B_ERROR;}
      }
   }
   UpdateListenerSet();
   return B_NO_ERROR;
}

status_t UDPMulticastUpdateGateway :: RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber)
{
   if (subscriber == nullptr)
   {
      _meterCategoryBlocks.Clear();
      UpdateListenerSet();
      return B_NO_ERROR;
   }
   if (_registeredSubscribers.ContainsKey(subscriber) == false)
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "UDPMulticastUpdateGateway:  RemoveAllMixerSubscriptions from a subscriber %p that is not registered!\n", (void *) subscriber);
      return B_ERROR;
   }
   for (HashtableIterator<ControlPointAddress, MeterCategoryBlockRef> iter(_meterCategoryBlocks); iter.HasData(); iter++)
   {
      const MeterCategoryBlockRef block = iter.GetValue();
      (void) block->RemoveAllMixerSubscriptions(subscriber);
      if (block->GetNumValidCallbacks() == 0) (void) _meterCategoryBlocks.Remove(iter.GetKey());
   }
   UpdateListenerSet();
   return B_NO_ERROR;
}

status_t UDPMulticastUpdateGateway :: RequestControlPointValues(const String & tag, const ControlPointAddressSetRef & addresses, uint32 flags, IControlPointValueSubscriber * requester)
{
   (void) flags;
   _finishedRequests.Clear();
   if (addresses.GetObjectPointer() == nullptr) return B_ERROR;

   UDPControlPointsRequest * req = new (std::nothrow) UDPControlPointsRequest(this, tag, addresses, requester);
   if (req == nullptr) {TWARN_OUT_OF_MEMORY; return B_ERROR;}
   const UDPControlPointsRequestRef ref(req);
   if (req->IsWaiting() == false) return B_NO_ERROR;   // answered inside its construction
   return (_pendingRequests.AddTail(ref) != nullptr) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

void UDPMulticastUpdateGateway :: UDPControlPointsRequestComplete(UDPControlPointsRequest * request)
{
   for (uint32 i = 0; i < _pendingRequests.GetNumItems(); i++)
   {
      if (_pendingRequests[i].GetObjectPointer() == request)
      {
         (void) _finishedRequests.AddTail(_pendingRequests[i]);
         (void) _pendingRequests.RemoveItemAt(i);
         return;
      }
   }
}

UDPMulticastUpdateGateway::UDPControlPointsRequest :: UDPControlPointsRequest(UDPMulticastUpdateGateway * owner, const String & tag, const ControlPointAddressSetRef & addresses, IControlPointValueSubscriber * requester)
   : IControlPointValueSubscriber(owner, false)
   , _expireTime(GetRunTime64() + 3000000)
   , _tag(tag)
   , _requester(requester)
   , _requesterGateway(nullptr)
   , _numPending(0)
{
   const uint32 n = addresses->GetSize();
   (void) UnpackAddressValuePairs(*addresses, SingleValueSet(ControlPointValue(), n), _results, n);
   _numPending = (int32) _results.GetNumItems();
   _requesterGateway = (requester)&&(requester->GetGateway()) ? requester->GetGateway() : GetDummyMixerGateway();

   owner->BeginGatewayOperationBatch("UDPControlPointsRequest");
   (void) owner->AddMixerSubscription(*addresses, this);
   owner->EndGatewayOperationBatch("UDPControlPointsRequest");
   if ((_requesterGateway)&&(_numPending <= 0)) Expire();   // nothing to wait for
}

IControlPointValueUpdateGateway * UDPMulticastUpdateGateway::UDPControlPointsRequest :: OwnerOrDummy() const
{
   return GetGateway() ? GetGateway() : GetDummyMixerGateway();
}

void UDPMulticastUpdateGateway::UDPControlPointsRequest :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   ControlPointValue * slot = _results.Get(address);
   if (slot) {*slot = value; _numPending--;}
   (void) OwnerOrDummy()->RemoveMixerSubscription(SingleAddressSet(address), this);
   if (_numPending <= 0) Expire();
}

void UDPMulticastUpdateGateway::UDPControlPointsRequest :: Expire()
{
   const UDPControlPointsRequestRef keepAlive(this, GetReferenceCount() > 0);
   if (_requesterGateway)
   {
      IControlPointValueUpdateGateway * rg = _requesterGateway;
      _requesterGateway = nullptr;
      if (rg->IsRegisteredSubscriber(_requester))
      {
         const ControlPointAddressSetRef as(new (std::nothrow) TableAddressSet<ControlPointValue>(TableAddressSet<ControlPointValue>(_results)));
         const ControlPointValueSetRef vs(new (std::nothrow) TableValueSet<ControlPointAddress>(TableValueSet<ControlPointAddress>(_results)));
         if ((as.GetObjectPointer())&&(vs.GetObjectPointer())) rg->ControlPointValuesRequestReturned(_tag, as, vs);
      }
      UDPMulticastUpdateGateway * owner = static_cast<UDPMulticastUpdateGateway *>(GetGateway());
      if (owner) owner->UDPControlPointsRequestComplete(this);
   }
   (void) OwnerOrDummy()->RemoveAllMixerSubscriptions(this);
}

void UDPMulticastUpdateGateway :: UnregisterSubscriber(IControlPointValueSubscriber * subscriber)
{
   (void) RemoveAllMixerSubscriptions(subscriber);
   (void) _registeredSubscribers.Remove(subscriber);
   (void) _fastClockSubscribers.Remove(subscriber);
   SetFastSystemClockUpdatesRequired(_fastClockSubscribers.HasItems());
}

void UDPMulticastUpdateGateway :: SetSubscriberFastSystemClockUpdatesRequired(IControlPointValueSubscriber * subscriber, bool required)
{
   if (required) (void) _fastClockSubscribers.PutWithDefault(subscriber);
            else (void) _fastClockSubscribers.Remove(subscriber);
   SetFastSystemClockUpdatesRequired(_fastClockSubscribers.HasItems());
}

void UDPMulticastUpdateGateway :: GatewayDisconnected()
{
   if (_active) {_active = false; UpdateListenerSet();}
}

void UDPMulticastUpdateGateway :: GatewayConnected()
{
   if (_active == false) {_active = true; UpdateListenerSet();}
}

uint64 UDPMulticastUpdateGateway :: GetSystemTime() const
{
   if (_lastSystemClock == 0) return 0;
   return _lastSystemClock + ((GetRunTime64() - _lastSystemClockTime) * 1000);
}

void UDPMulticastUpdateGateway :: GatewayShutdown()
{
   if (_active) {_active = false; UpdateListenerSet();}

   _pendingRequests.Clear();
   _finishedRequests.Clear();
   for (HashtableIterator<IControlPointValueSubscriber *, bool> iter(_registeredSubscribers); iter.HasData(); iter++)
   {
      IControlPointValueSubscriber * s = iter.GetKey();
      IControlPointValueUpdateGateway * g = s->GetGateway();
      if (g) {g->UnregisterSubscriber(s); s->ClearGateway();}
   }
   _registeredSubscribers.Clear();
   for (HashtableIterator<IControlPointValueSubscriber *, Void> iter(_fastClockSubscribers); iter.HasData(); iter++)
   {
      IControlPointValueSubscriber * s = iter.GetKey();
      IControlPointValueUpdateGateway * g = s->GetGateway();
      if (g) {g->UnregisterSubscriber(s); s->ClearGateway();}
   }
   _fastClockSubscribers.Clear();
   _meterCategoryBlocks.Clear();
}

void UDPMulticastUpdateGateway :: EndUDPPacketReceivedBatch(IMulticastUDPSocketObject * socket)
{
   for (HashtableIterator<IControlPointValueSubscriber *, bool> iter(_registeredSubscribers); iter.HasData(); iter++) if (iter.GetValue()) iter.GetKey()->ControlPointValueUpdateBatchCompleted();

   const uint64 now = GetRunTime64();
   for (int32 i = ((int32) _pendingRequests.GetNumItems()) - 1; i >= 0; i--)
   {
      if ((uint32) i >= _pendingRequests.GetNumItems()) continue;   // an answer may have ended others
      const UDPControlPointsRequestRef req = _pendingRequests[i];
      if (req->GetExpireTime() <= now) req->Expire();
   }
   UDPPacketReceiver::EndUDPPacketReceivedBatch(socket);
}

bool UDPMulticastUpdateGateway :: IsInterestedInChunk(const UDPChunkInfo & info, const UDPChunkLocation &) const
{
   if (_debugMeters) return true;
   for (HashtableIterator<ControlPointAddress, MeterCategoryBlockRef> iter(_meterCategoryBlocks); iter.HasData(); iter++) if (iter.GetValue()->ReferencesMulticastChunk(info)) return true;
   return false;
}

bool UDPMulticastUpdateGateway :: IsMeteringWanted() const
{
   return (_keepListening)||(_meterCategoryBlocks.HasItems())||(_fastClockUpdates);
}

void UDPMulticastUpdateGateway :: UDPPacketSystemClockUpdated(uint64 sysClock)
{
   _lastSystemClock     = sysClock;
   _lastSystemClockTime = GetRunTime64();

   const MeterCategoryBlockRef b = _meterCategoryBlocks.GetWithDefault(ControlPointAddress(CPT_SYSTEM, CPT_TIMEBASE));
   if (b.GetObjectPointer())
   {
      ControlPointValue v;
      v.SetValueInt64((int64) sysClock);
      b->UDPValueReceived(0, v);
   }
}

void UDPMulticastUpdateGateway :: UDPPacketChunkParsed(const UDPChunkInfo & info, const uint8 * data)
{
   // A reference of our own: a subscriber may drop the block while it delivers.
   const MeterCategoryBlockRef * found = _meterCategoryBlocks.Get(ControlPointAddress(info.cat, info.dt, info.idx1));
   if (found == nullptr) return;
   const MeterCategoryBlockRef b = *found;
   b->UDPValuesReceived(info.idx0, data, info.numBytes);
}

// ---- the registry

namespace {

struct MeteringSourceKey
{
   MeteringSourceKey() : systemKey(0) {/* empty */}
   MeteringSourceKey(const IPAddressAndPort & g, uint32 k) : group(g), systemKey(k) {/* empty */}

   bool operator==(const MeteringSourceKey & rhs) const {return (group == rhs.group)&&(group.GetIPAddress().GetInterfaceIndex() == rhs.group.GetIPAddress().GetInterfaceIndex())&&(systemKey == rhs.systemKey);}
   bool operator!=(const MeteringSourceKey & rhs) const {return !(*this == rhs);}
   uint32 HashCode() const {return group.HashCode() + systemKey;}

   IPAddressAndPort group;
   uint32 systemKey;
};

typedef Hashtable<MeteringSourceKey, Ref<UDPMulticastUpdateGateway> > MeteringRegistry;

MeteringRegistry & GetMeteringRegistry()
{
   static MeteringRegistry _registry;
   return _registry;
}

} // anonymous namespace

ControlPointValueUpdateGatewayRef GetUDPMulticastMeteringReceptionGateway(bool keepListening, const IPAddressAndPort & groupAndPort, uint32 systemKey, IMulticastUDPSocketProvider & provider)
{
   const MeteringSourceKey key(groupAndPort, systemKey);
   MeteringRegistry & reg = GetMeteringRegistry();
   const Ref<UDPMulticastUpdateGateway> * found = reg.Get(key);
   if (found) return ControlPointValueUpdateGatewayRef(found->GetObjectPointer());

   UDPMulticastUpdateGateway * g = new (std::nothrow) UDPMulticastUpdateGateway(keepListening, groupAndPort, systemKey, provider);
   if (g == nullptr) return ControlPointValueUpdateGatewayRef();
   const Ref<UDPMulticastUpdateGateway> ref(g);
   if (reg.Put(key, ref).IsError()) return ControlPointValueUpdateGatewayRef();
   return ControlPointValueUpdateGatewayRef(g);
}

void FlushUnusedUDPMulticastMeteringReceptionGateways()
{
   MeteringRegistry & reg = GetMeteringRegistry();
   for (HashtableIterator<MeteringSourceKey, Ref<UDPMulticastUpdateGateway> > iter(reg); iter.HasData(); iter++)
   {
      if (iter.GetValue()->HasRegisteredSubscribers() == false) (void) reg.Remove(iter.GetKey());
   }
}

void RethinkUDPMulticastInterfaces()
{
   for (HashtableIterator<MeteringSourceKey, Ref<UDPMulticastUpdateGateway> > iter(GetMeteringRegistry()); iter.HasData(); iter++)
   {
      UDPMulticastUpdateGateway * g = iter.GetValue().GetObjectPointer();
      if (g->IsActive() == false) continue;
      g->SetActive(false);
      g->MarkUpdatePending();
      if (g->GetOperationDepth() == 0)
      {
         g->EnsureListenerSetUpdated();   // closes its sockets
         g->SetActive(true);
         g->MarkUpdatePending();
         g->EnsureListenerSetUpdated();   // opens them on the interfaces as they are now
      }
      else g->SetActive(true);
   }
}

String GetCurrentUDPMulticastInterfacesInfoText()
{
   String ret;
   for (HashtableIterator<MeteringSourceKey, Ref<UDPMulticastUpdateGateway> > iter(GetMeteringRegistry()); iter.HasData(); iter++)
   {
      const UDPMulticastUpdateGateway * g = iter.GetValue().GetObjectPointer();
      char buf[64];
      snprintf(buf, sizeof(buf), " (sk=%u)", iter.GetKey().systemKey);
      ret += iter.GetKey().group.ToString(true, true);
      ret += buf;
      ret += g->IsActive() ? " (Active)\n" : " (Inactive)\n";
      ret += g->UDPPacketReceiver::ToString();
      ret += "\n";
   }
   return ret;
}

} // namespace vexa
