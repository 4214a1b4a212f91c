#ifndef VEXA_CONTROLPOINTS_CALLBACKRECORD_H
#define VEXA_CONTROLPOINTS_CALLBACKRECORD_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"

namespace vexa {

class BasicControlPointValueUpdateGateway;
class IAutomationUpdateGateway;
class IControlPointValueSubscriber;

typedef tessel::Hashtable<IControlPointValueSubscriber *, tessel::Void> SubscriberSet;

// The cache entry of one subscribed control point in a caching gateway: the
// address, its last known value and the subscribers that want its changes,
// each with the number of times it subscribed the address (so a subscriber
// that reaches one address through several sets gets each value once).
//
// The gateway owns the dirty list (records whose value still has to reach
// their subscribers) and links it through _prevDirty/_nextDirty; it inserts
// at the head and unlinks a record before releasing it.
//
// Plain records are pooled (500 idle records kept) so that paging through a
// mixer's channels does not allocate. Used on the owning gateway's thread.
class CallbackRecord : public tessel::RefCountable
{
public:
   CallbackRecord() : _prevDirty(nullptr), _nextDirty(nullptr), _resubscribed(false) {/* empty */}
   virtual ~CallbackRecord() {/* empty */}

   // Adds one subscription of (subscriber). When (batchGroup) holds the
   // subscriber and (batchPending) is another table, the subscriber is owed a
   // batch completion and goes into (batchPending). A record that holds a
   // value hands it to the subscriber before returning. "Error" when the
   // entry cannot be made (nothing changes).
   tessel::status_t AddMixerSubscriber(IControlPointValueSubscriber * subscriber, const SubscriberSet * batchGroup, SubscriberSet * batchPending);

   // Removes one subscription; the entry goes at a count of 0. "Error" when
   // (subscriber) has none.
   tessel::status_t RemoveMixerSubscriber(IControlPointValueSubscriber * subscriber);

   // Sends the current value (whatever its type) to every subscriber but
   // (except), with the batch bookkeeping of AddMixerSubscriber(). Receivers
   // may subscribe or unsubscribe during their call.
   void CallbackRecordControlPointValueUpdated(IControlPointValueSubscriber * except, const SubscriberSet * batchGroup, SubscriberSet * batchPending);

   // Empties the record before it is released: unset value, no subscribers.
   virtual void ResetRecord();

   // Whether the gateway must subscribe the address downstream; records that
   // compute their value locally say no.
   virtual bool NeedsDownstreamSubscription() const {return true;}

   // Asked for each address of a set: true sends the pair downstream; false
   // means the record handled the set itself.
   virtual bool PassSetDownstream(const ControlPointValue & value) {(void) value; return true;}

   const ControlPointAddress & GetAddress() const {return _address;}
   void SetAddress(const ControlPointAddress & a) {_address = a;}
   const ControlPointValue & GetValue() const {return _value;}
   void SetValue(const ControlPointValue & v) {_value = v;}
   bool HasValue() const {return _value.GetValueType() != VALUE_TYPE_UNSET;}

   const tessel::Hashtable<IControlPointValueSubscriber *, tessel::uint32> & GetSubscribers() const {return _subscribers;}
   bool HasSubscriber(IControlPointValueSubscriber * s) const {return _subscribers.ContainsKey(s);}
   bool HasSubscribers() const {return _subscribers.HasItems();}

   // Drops every subscription of (subscriber) at once.
   void RemoveAllSubscriptionsOf(IControlPointValueSubscriber * subscriber) {(void) _subscribers.Remove(subscriber);}

   bool IsResubscribed() const {return _resubscribed;}
   void SetResubscribed(bool r) {_resubscribed = r;}

   CallbackRecord * _prevDirty;
   CallbackRecord * _nextDirty;

protected:
   ControlPointAddress _address;
   ControlPointValue _value;
   tessel::Hashtable<IControlPointValueSubscriber *, tessel::uint32> _subscribers;
   bool _resubscribed;
};

typedef tessel::Ref<CallbackRecord> CallbackRecordRef;

// A caching gateway's dirty list: the records whose value still has to reach
// their subscribers, linked through their _prevDirty/_nextDirty, the most
// recently linked first. A record is on it at most once. The list holds no
// references: a record is unlinked before it is released.
class CallbackRecordDirtyList
{
public:
   CallbackRecordDirtyList() : _head(nullptr) {/* empty */}

   bool HasItems() const {return _head != nullptr;}

   // Puts (record) at the head unless it is on the list already.
   void Link(CallbackRecord * record);

   // Takes (record) off the list; nothing happens when it is not on it.
   void Unlink(CallbackRecord * record);

   // Takes the head off the list; an empty reference when the list is empty.
   CallbackRecordRef PopHead();

   // Drops the list without touching the records (their owner is going away).
   void Forget() {_head = nullptr;}

private:
   CallbackRecord * _head;
};

// The record for (address): of the class its synthesis policy names when
// (synthesize) is true, else a plain record. (gateway) and
// (automationGateway) may be null. An empty reference when no record can be
// had (logged).
CallbackRecordRef GetCallbackRecordFromPool(const ControlPointAddress & address, BasicControlPointValueUpdateGateway * gateway, IAutomationUpdateGateway * automationGateway, bool synthesize);

// An address set over the addresses of a queue of records, which it neither
// owns nor copies; built on the stack to hand a list of records to an
// operation that takes an address set. A flattened copy reads back as a list
// address set ("csi1"); it cannot be restored itself.
class CallbackRecordListAddressSet : public IControlPointAddressSet
{
public:
   explicit CallbackRecordListAddressSet(const tessel::Queue<CallbackRecordRef> * records = nullptr) : _records(records) {/* empty */}

   virtual tessel::status_t SetFromArchive(const tessel::Message &) override {return tessel::B_ERROR;}
   virtual tessel::uint32 GetSize() const override {return _records ? _records->GetNumItems() : 0;}
   virtual const char * GetTypeName() const override {return "CallbackRecordListAddressSet";}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual ControlPointAddress GetFirstAddress() const override;
   virtual ControlPointAddress GetLastAddress() const override;
   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;
   virtual tessel::uint32 TypeCode() const override;
   virtual tessel::uint32 FlattenedSize() const override {return 4 + 16 * GetSize();}
   virtual void Flatten(tessel::uint8 * buffer) const override {(void) FlattenControlPointAddressesToBuffer(*this, buffer);}
   virtual tessel::status_t Unflatten(const tessel::uint8 *, tessel::uint32) override {return tessel::B_ERROR;}

private:
   const tessel::Queue<CallbackRecordRef> * _records;
};

// The cursor of a CallbackRecordListAddressSet; pooled (100 idle kept).
class CallbackRecordListAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
{
public:
   CallbackRecordListAddressSetIteratorImplementation() : _records(nullptr), _nextIndex(0) {/* empty */}

   void Init(const tessel::Queue<CallbackRecordRef> * records, tessel::int32 nextIndex) {_records = records; _nextIndex = nextIndex;}

   virtual ControlPointAddressSetIteratorImplementationRef Clone() const override;
   virtual const ControlPointAddress * GetNextAddress() override;

private:
   const tessel::Queue<CallbackRecordRef> * _records;
   tessel::int32 _nextIndex;
};

} // namespace vexa

#endif
