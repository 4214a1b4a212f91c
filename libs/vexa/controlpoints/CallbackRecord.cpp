#include "vexa/controlpoints/CallbackRecord.h"

#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/BasicControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/DerivedCallbackRecords.h"
#include "vexa/controlpoints/IControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/SpatialCallbackRecords.h"
#include "vexa/controlpoints/SyntheticCallbackRecords.h"
#include "vexa/controlpoints/WatcherCallbackRecords.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"

#include <new>

namespace vexa {

using namespace tessel;

namespace {

ObjectPool<CallbackRecord> & GetPlainRecordPool()
{
   static ObjectPool<CallbackRecord> _pool(500);
   return _pool;
}

ObjectPool<CallbackRecordListAddressSetIteratorImplementation> & GetRecordCursorPool()
{
   static ObjectPool<CallbackRecordListAddressSetIteratorImplementation> _pool(100);
   return _pool;
}

// The fading records are the most frequent computed ones: a mixer page
// subscribes a level and a pan per channel.
ObjectPool<FadingValueCallbackRecord> & GetFadingRecordPool()
{
   static ObjectPool<FadingValueCallbackRecord> _pool(250);
   return _pool;
}

ObjectPool<FadingDecibelValueCallbackRecord> & GetFadingDecibelRecordPool()
{
   static ObjectPool<FadingDecibelValueCallbackRecord> _pool(250);
   return _pool;
}

ObjectPool<EffectiveDelayCallbackRecord> & GetEffectiveDelayRecordPool()
{
   static ObjectPool<EffectiveDelayCallbackRecord> _pool(500);
   return _pool;
}

ObjectPool<DBObjectAttributeCallbackRecord> & GetDBObjectAttributeRecordPool()
{
   static ObjectPool<DBObjectAttributeCallbackRecord> _pool(100);
   return _pool;
}

// Made during start-up so that the pools outlive every static record holder.
[[maybe_unused]] ObjectPool<CallbackRecord> & _recordPoolAtStart = GetPlainRecordPool();
[[maybe_unused]] ObjectPool<FadingValueCallbackRecord> & _fadingPoolAtStart = GetFadingRecordPool();
[[maybe_unused]] ObjectPool<FadingDecibelValueCallbackRecord> & _fadingDecibelPoolAtStart = GetFadingDecibelRecordPool();
[[maybe_unused]] ObjectPool<EffectiveDelayCallbackRecord> & _effectiveDelayPoolAtStart = GetEffectiveDelayRecordPool();
[[maybe_unused]] ObjectPool<DBObjectAttributeCallbackRecord> & _dbAttributePoolAtStart = GetDBObjectAttributeRecordPool();
[[maybe_unused]] ObjectPool<CallbackRecordListAddressSetIteratorImplementation> & _cursorPoolAtStart = GetRecordCursorPool();

void NoteBatchReceiver(IControlPointValueSubscriber * s, const SubscriberSet * batchGroup, SubscriberSet * batchPending)
{
   if ((batchGroup)&&(batchPending)&&(batchPending != batchGroup)&&(batchGroup->ContainsKey(s))) (void) batchPending->PutWithDefault(s);
}

ControlPointAddressSetIteratorImplementationRef MakeRecordCursor(const Queue<CallbackRecordRef> * records, int32 nextIndex)
{
   CallbackRecordListAddressSetIteratorImplementation * c = GetRecordCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   c->Init(records, nextIndex);
   return ControlPointAddressSetIteratorImplementationRef(c);
}

} // namespace

status_t CallbackRecord :: AddMixerSubscriber(IControlPointValueSubscriber * subscriber, const SubscriberSet * batchGroup, SubscriberSet * batchPending)
{
   uint32 * count = _subscribers.GetOrPut(subscriber, 0);
   if (count == nullptr) return B_ERROR;
   (*count)++;

   NoteBatchReceiver(subscriber, batchGroup, batchPending);
   if (HasValue()) subscriber->ControlPointValueUpdated(_address, _value);
   return B_NO_ERROR;
}

status_t CallbackRecord :: RemoveMixerSubscriber(IControlPointValueSubscriber * subscriber)
{
   uint32 * count = _subscribers.Get(subscriber);
   if (count == nullptr) return B_ERROR;
   if (--(*count) == 0) (void) _subscribers.Remove(subscriber);
   return B_NO_ERROR;
}

void CallbackRecord :: CallbackRecordControlPointValueUpdated(IControlPointValueSubscriber * except, const SubscriberSet * batchGroup, SubscriberSet * batchPending)
{
   // A receiver may drop its last subscription and so release this record;
   // the extra reference keeps it alive until the walk ends.
   const CallbackRecordRef keepAlive(this, GetReferenceCount() > 0);
   for (HashtableIterator<IControlPointValueSubscriber *, uint32> iter(_subscribers); iter.HasData(); iter++)
   {
      IControlPointValueSubscriber * s = iter.GetKey();
      if (s == except) continue;
      NoteBatchReceiver(s, batchGroup, batchPending);
      s->ControlPointValueUpdated(_address, _value);
   }
}

void CallbackRecordDirtyList :: Link(CallbackRecord * r)
{
   if ((r->_prevDirty)||(r == _head)) return;   // on the list already
   r->_nextDirty = _head;
   if (_head) _head->_prevDirty = r;
   _head = r;
}

void CallbackRecordDirtyList :: Unlink(CallbackRecord * r)
{
   if (r->_prevDirty) r->_prevDirty->_nextDirty = r->_nextDirty;
   else if (_head == r) _head = r->_nextDirty;
   else return;   // not on the list

   if (r->_nextDirty) r->_nextDirty->_prevDirty = r->_prevDirty;
   r->_prevDirty = r->_nextDirty = nullptr;
}

CallbackRecordRef CallbackRecordDirtyList :: PopHead()
{
   const CallbackRecordRef r(_head);
   if (_head) Unlink(_head);
   return r;
}

void CallbackRecord :: ResetRecord()
{
   _value = ControlPointValue();
   _subscribers.Clear();
   _resubscribed = false;
}

namespace {

// The watcher tables shared by the records of one gateway (none: no sharing).
TrajectoryWatcherTable * GetTrajectoryWatcherTable(BasicControlPointValueUpdateGateway * g) {return g ? g->GetTrajectoryWatchers() : nullptr;}
TapeloftDeckWatcherTable * GetDeckWatcherTable(BasicControlPointValueUpdateGateway * g) {return g ? g->GetDeckWatchers() : nullptr;}

template<class T> T * NewRecord()
{
   T * r = new (std::nothrow) T;
   if (r == nullptr) TWARN_OUT_OF_MEMORY;
   return r;
}

// A record of class (T) made by Init(gateway, address); null when none could be had.
template<class T> CallbackRecordRef MakeInitRecord(BasicControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   T * r = NewRecord<T>();
   if (r == nullptr) return CallbackRecordRef();
   CallbackRecordRef ret(r);
   r->Init(gateway, address);
   return ret;
}

// A record of class (T) from (pool), made by Init(gateway, address).
template<class T> CallbackRecordRef MakePooledInitRecord(ObjectPool<T> & pool, BasicControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   T * r = pool.ObtainObject();
   if (r == nullptr) return CallbackRecordRef();
   CallbackRecordRef ret(r);
   r->Init(gateway, address);
   return ret;
}

// A record of class (T) following spatial maps through (gateway)'s shared map watchers.
template<class T> CallbackRecordRef MakeSpatialRecord(BasicControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway)
{
   T * r = NewRecord<T>();
   if (r == nullptr) return CallbackRecordRef();
   CallbackRecordRef ret(r);
   r->InitWithWatchers(gateway, address, gateway ? automationGateway : nullptr, gateway ? gateway->GetVoxfieldWatchers() : nullptr);
   return ret;
}

// A trajectory record of class (T), sharing (gateway)'s trajectory watchers.
template<class T> CallbackRecordRef MakeTrajectoryRecord(BasicControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway)
{
   T * r = NewRecord<T>();
   if (r == nullptr) return CallbackRecordRef();
   CallbackRecordRef ret(r);
   r->InitWithWatchers(gateway, address, automationGateway, GetTrajectoryWatcherTable(gateway));
   return ret;
}

CallbackRecordRef MakeSyntheticRecord(CPSynthesisPolicy policy, const ControlPointAddress & address, BasicControlPointValueUpdateGateway * gateway, IAutomationUpdateGateway * automationGateway)
{
   switch(policy)
   {
      case CP_SYNTH_POLICY_FADING_VALUE:               return MakePooledInitRecord(GetFadingRecordPool(), gateway, address);
      case CP_SYNTH_POLICY_FADING_DECIBEL_VALUE:       return MakePooledInitRecord(GetFadingDecibelRecordPool(), gateway, address);
      case CP_SYNTH_POLICY_DECK_POSITION:              return MakeInitRecord<DeckPositionCallbackRecord>(gateway, address);
      case CP_SYNTH_POLICY_AUTOMATION_ACTIVE_DURATION: return MakeInitRecord<AutomationActiveDurationCallbackRecord>(gateway, address);
      case CP_SYNTH_POLICY_ADDRESS_INFO:               return MakeInitRecord<AddressInfoCallbackRecord>(gateway, address);
      case CP_SYNTH_POLICY_TEST_INDEX:                 return MakeInitRecord<TestIndexCallbackRecord>(gateway, address);
      case CP_SYNTH_POLICY_MTC_COUNT:                  return MakeInitRecord<MTCCountCallbackRecord>(gateway, address);
      case CP_SYNTH_POLICY_POINT_DETAIL:               return MakeInitRecord<PointDetailCallbackRecord>(gateway, address);
      case CP_SYNTH_POLICY_BUS_TRAJECTORY_POSITION:        return MakeTrajectoryRecord<BusTrajectoryPositionCallbackRecord>(gateway, address, automationGateway);
      case CP_SYNTH_POLICY_BUS_POSITION:                   return MakeTrajectoryRecord<BusPositionCallbackRecord>(gateway, address, automationGateway);
      case CP_SYNTH_POLICY_EFFECTIVE_TRAJECTORY_PARAMETER: return MakeTrajectoryRecord<EffectiveTrajectoryParameterCallbackRecord>(gateway, address, automationGateway);

      case CP_SYNTH_POLICY_EFFECTIVE_DELAY: return MakePooledInitRecord(GetEffectiveDelayRecordPool(), gateway, address);

      case CP_SYNTH_POLICY_DB_OBJECT_ATTRIBUTE:
      {
         DBObjectAttributeCallbackRecord * r = GetDBObjectAttributeRecordPool().ObtainObject();
         if (r == nullptr) return CallbackRecordRef();
         CallbackRecordRef ret(r);
         r->Init(gateway, address, automationGateway);
         return ret;
      }

      case CP_SYNTH_POLICY_TL_ENVELOPE:
      {
         TLEnvelopeCallbackRecord * r = NewRecord<TLEnvelopeCallbackRecord>();
         if (r == nullptr) return CallbackRecordRef();
         CallbackRecordRef ret(r);
         r->SetRegistry(GetDeckWatcherTable(gateway));
         r->Init(gateway, address);
         return ret;
      }

      case CP_SYNTH_POLICY_SYSTEM_TIME_BASE:
      {
         SystemTimeBaseCallbackRecord * r = NewRecord<SystemTimeBaseCallbackRecord>();
         if (r == nullptr) return CallbackRecordRef();
         CallbackRecordRef ret(r);
         r->Init(gateway, address);
         return ret;
      }

      case CP_SYNTH_POLICY_AFTER_EVENT:
      {
         AfterEventCallbackRecord * r = NewRecord<AfterEventCallbackRecord>();
         if (r == nullptr) return CallbackRecordRef();
         CallbackRecordRef ret(r);
         r->InitWithEvent(gateway, address, ControlPointAddress(CPT_TAPELOFT, CPT_DROPOUT, CPT_TIMEBASE, address.GetToken(3)), 0, 2000000000LL);
         return ret;
      }

      case CP_SYNTH_POLICY_MATRIX_LEVEL: return MakeSpatialRecord<MatrixLevelCallbackRecord>(gateway, address, automationGateway);
      case CP_SYNTH_POLICY_TRISET_NAME:  return MakeSpatialRecord<TrisetNameCallbackRecord>(gateway, address, automationGateway);

      case CP_SYNTH_POLICY_POLLING:
      {
         PollingCallbackRecord * r = NewRecord<PollingCallbackRecord>();
         if (r == nullptr) return CallbackRecordRef();
         CallbackRecordRef ret(r);
         r->InitWithPeriod(gateway, address, 500000000LL);
         return ret;
      }

      default:
         // The plain policies: the server's value.
         return CallbackRecordRef();
   }
}

} // namespace

CallbackRecordRef GetCallbackRecordFromPool(const ControlPointAddress & address, BasicControlPointValueUpdateGateway * gateway, IAutomationUpdateGateway * automationGateway, bool synthesize)
{
   if (synthesize)
   {
      const CallbackRecordRef synthetic = MakeSyntheticRecord(GetAddressInfo(address).GetSynthesisPolicy(), address, gateway, automationGateway);
      if (synthetic.GetObjectPointer()) return synthetic;
   }

   CallbackRecord * r = GetPlainRecordPool().ObtainObject();
   if (r == nullptr) return CallbackRecordRef();
   r->SetAddress(address);
   return CallbackRecordRef(r);
}

uint32 CallbackRecordListAddressSet :: CalculateChecksum() const
{
   uint32 ret = TypeCode();
   if (_records) for (uint32 i = 0; i < _records->GetNumItems(); i++) ret += (*_records)[i]->GetAddress().CalculateChecksum();
   return ret;
}

ControlPointAddress CallbackRecordListAddressSet :: GetFirstAddress() const {return ((_records)&&(_records->HasItems())) ? _records->Head()->GetAddress() : ControlPointAddress();}
ControlPointAddress CallbackRecordListAddressSet :: GetLastAddress() const  {return ((_records)&&(_records->HasItems())) ? _records->Tail()->GetAddress() : ControlPointAddress();}
ControlPointAddressSetIteratorImplementationRef CallbackRecordListAddressSet :: CreateImplementation() const {return MakeRecordCursor(_records, 0);}
uint32 CallbackRecordListAddressSet :: TypeCode() const {return LIST_ADDRESS_SET_TYPE_CODE;}

ControlPointAddressSetIteratorImplementationRef CallbackRecordListAddressSetIteratorImplementation :: Clone() const {return MakeRecordCursor(_records, _nextIndex);}

const ControlPointAddress * CallbackRecordListAddressSetIteratorImplementation :: GetNextAddress()
{
   if ((_records == nullptr)||(_nextIndex < 0)||(static_cast<uint32>(_nextIndex) >= _records->GetNumItems())) return nullptr;
   return &(*_records)[_nextIndex++]->GetAddress();
}

} // namespace vexa
