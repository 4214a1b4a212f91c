#ifndef VEXA_CONTROLPOINTS_UDPMULTICASTUPDATEGATEWAY_H
#define VEXA_CONTROLPOINTS_UDPMULTICASTUPDATEGATEWAY_H

// A read-only control-point gateway fed by meter packets: subscribers
// subscribe to meter addresses as to any other control point; the gateway
// joins only the streams whose chunks somebody wants, decodes only the
// subscribed indices, and tells subscribers of changed values only. Writes,
// events and copies fail. One thread, no locks.

#include "vexa/controlpoints/CallbackRecord.h"
#include "vexa/controlpoints/IControlPointValueUpdateGateway.h"
#include "vexa/mcast/UDPPacketReceiver.h"

namespace vexa {

constexpr tessel::uint32 METER_BLOCK_NUM_INDICES = 576;

// Bytes per value of a chunk of type token (dt), and the decoded value.
tessel::uint32 GetMeterValueWidth(tessel::int16 dt);
void DecodeMeterValue(tessel::int16 dt, const tessel::uint8 * p, ControlPointValue & retValue);

class UDPMulticastUpdateGateway : public UDPPacketReceiver, public IControlPointValueUpdateGateway
{
public:
   UDPMulticastUpdateGateway(bool keepListening, const tessel::IPAddressAndPort & groupAndPort, tessel::uint32 systemKey, IMulticastUDPSocketProvider & provider);
   virtual ~UDPMulticastUpdateGateway();

   // All subscribed indices of one meter category.
   class MeterCategoryBlock : public tessel::RefCountable
   {
   public:
      MeterCategoryBlock(const ControlPointAddress & baseAddress, tessel::uint8 whichTok);
      virtual ~MeterCategoryBlock() {/* empty */}

      tessel::status_t SetMixerSubscription(tessel::int16 index, IControlPointValueSubscriber * subscriber, bool subscribe);
      tessel::status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber);
      void UDPValuesReceived(tessel::int16 first, const tessel::uint8 * data, tessel::uint32 numBytes);
      void UDPValueReceived(tessel::int16 index, const ControlPointValue & value);
      bool ReferencesMulticastChunk(const UDPChunkInfo & chunk) const;
      tessel::String ToString() const;

      tessel::uint32 GetNumValidCallbacks() const {return _numValidCallbacks;}
      tessel::int16 GetMinIndex() const {return _minIdx;}
      tessel::int16 GetMaxIndex() const {return _maxIdx;}
      tessel::uint16 GetNextOffset(tessel::uint32 i) const {return _nextOffsets[i];}
      tessel::uint16 GetPrevOffset(tessel::uint32 i) const {return _prevOffsets[i];}
      tessel::uint8 GetWhichToken() const {return _whichTok;}

   private:
      void ReleaseSlot(tessel::uint32 i);
      void Deliver(tessel::int16 i, CallbackRecord * r, const ControlPointValue & v);

      ControlPointAddress _baseAddress;
      tessel::uint8 _whichTok;
      CallbackRecordRef _callbacks[METER_BLOCK_NUM_INDICES];
      tessel::uint16 _nextOffsets[METER_BLOCK_NUM_INDICES];
      tessel::uint16 _prevOffsets[METER_BLOCK_NUM_INDICES];
      tessel::uint32 _numValidCallbacks;
      tessel::int16 _minIdx;
      tessel::int16 _maxIdx;
      ControlPointValue _scratch;
   };
   typedef tessel::Ref<MeterCategoryBlock> MeterCategoryBlockRef;

   // A one-shot request for current values: subscribes itself, collects the
   // values as they arrive, and answers when all have come or after 3 s.
   class UDPControlPointsRequest : public tessel::RefCountable, public IControlPointValueSubscriber
   {
   public:
      UDPControlPointsRequest(UDPMulticastUpdateGateway * owner, const tessel::String & tag, const ControlPointAddressSetRef & addresses, IControlPointValueSubscriber * requester);
      virtual ~UDPControlPointsRequest() {/* empty */}

      virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
      void Expire();

      bool IsWaiting() const {return _requesterGateway != nullptr;}
      tessel::uint64 GetExpireTime() const {return _expireTime;}

   private:
      IControlPointValueUpdateGateway * OwnerOrDummy() const;

      tessel::uint64 _expireTime;
      tessel::String _tag;
      tessel::Hashtable<ControlPointAddress, ControlPointValue> _results;
      IControlPointValueSubscriber * _requester;
      IControlPointValueUpdateGateway * _requesterGateway;
      tessel::int32 _numPending;
   };
   typedef tessel::Ref<UDPControlPointsRequest> UDPControlPointsRequestRef;

   void UDPControlPointsRequestComplete(UDPControlPointsRequest * request);
   tessel::uint32 GetNumPendingRequests() const {return _pendingRequests.GetNumItems();}

   // The block key of a meter address, its block address, index position and
   // index; fails for an address without a meter index.
   static tessel::status_t GetBlockKey(const ControlPointAddress & a, ControlPointAddress & retKey, ControlPointAddress & retBlockAddress, tessel::uint8 & retWhich, tessel::int16 & retIndex);

   // IUpdateGateway
   virtual void BeginGatewayOperationBatch(const char * label) override;
   virtual void EndGatewayOperationBatch(const char * label) override;
   virtual tessel::status_t SendMessageToGateway(const tessel::MessageRef &, IUpdateGatewaySubscriber *) override {return tessel::B_ERROR;}
   virtual void GatewayShutdown() override;
   virtual bool IsConnected() const override {return true;}

   // IControlPointValueUpdateGateway
   virtual tessel::status_t AddMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber) override {return SetMixerSubscription(addresses, subscriber, true);}
   virtual tessel::status_t RemoveMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber) override {return SetMixerSubscription(addresses, subscriber, false);}
   virtual tessel::status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t SetControlPointValues(const IControlPointAddressSet &, const IControlPointValueSet &, IControlPointValueSubscriber *, tessel::uint32) override {return tessel::B_ERROR;}
   virtual tessel::status_t AddControlPointValues(const IControlPointAddressSet &, const IControlPointValueSet &, const IControlPointValueSet *, const IControlPointValueSet *, IControlPointValueSubscriber *) override {return tessel::B_ERROR;}
   virtual tessel::status_t RequestControlPointValues(const tessel::String & key, const ControlPointAddressSetRef & addresses, tessel::uint32 flags, IControlPointValueSubscriber * subscriber) override;
   virtual tessel::status_t CancelControlPointValuesRequest(const tessel::String &, IControlPointValueSubscriber *) override {return tessel::B_ERROR;}
   virtual tessel::status_t CopyControlPointValues(const ControlPointAddressSetRef &, const ControlPointAddressSetRef &) override {return tessel::B_ERROR;}
   virtual tessel::status_t SendTriggerEvent(const tessel::String &) override {return tessel::B_ERROR;}
   virtual tessel::status_t AddEventSubscription(const tessel::String &, IControlPointValueSubscriber *) override {return tessel::B_ERROR;}
   virtual tessel::status_t RemoveEventSubscription(const tessel::String &, IControlPointValueSubscriber *) override {return tessel::B_ERROR;}
   virtual tessel::status_t RemoveAllEventSubscriptions(IControlPointValueSubscriber *) override {return tessel::B_ERROR;}
   virtual void ControlPointsUpdated(const IControlPointAddressSet &, const IControlPointValueSet &) override {/* empty */}
   virtual void EventsOccurred(const tessel::MessageRef &) override {/* empty */}
   virtual bool IsUpdateFromLocal() const override {return false;}
   virtual void ControlPointValuesRequestReturned(const tessel::String &, const ControlPointAddressSetRef &, const ControlPointValueSetRef &) override {/* empty */}
   virtual const ControlPointValue * GetSubscribedLocalValue(const ControlPointAddress &) const override {return nullptr;}
   virtual void RegisterSubscriber(IControlPointValueSubscriber * subscriber, bool batchNotifications) override {(void) _registeredSubscribers.Put(subscriber, batchNotifications);}
   virtual bool IsRegisteredSubscriber(const IControlPointValueSubscriber * subscriber) const override {return _registeredSubscribers.ContainsKey(const_cast<IControlPointValueSubscriber *>(subscriber));}
   virtual void UnregisterSubscriber(IControlPointValueSubscriber * subscriber) override;
   virtual void GatewayDisconnected() override;
   virtual void GatewayConnected() override;
   virtual tessel::uint64 GetSystemTime() const override;

   tessel::status_t SetMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * subscriber, bool subscribe);
   void SetSubscriberFastSystemClockUpdatesRequired(IControlPointValueSubscriber * subscriber, bool required);

   // Receiver hooks
   virtual void EndUDPPacketReceivedBatch(IMulticastUDPSocketObject * socket) override;
   virtual bool IsInterestedInChunk(const UDPChunkInfo & info, const UDPChunkLocation & location) const override;
   virtual bool IsMeteringWanted() const override;
   virtual void UDPPacketSystemClockUpdated(tessel::uint64 sysClock) override;
   virtual void UDPPacketChunkParsed(const UDPChunkInfo & info, const tessel::uint8 * data) override;

   // For the registry.
   bool HasRegisteredSubscribers() const {return _registeredSubscribers.HasItems();}
   tessel::uint32 GetNumMeterCategoryBlocks() const {return _meterCategoryBlocks.GetNumItems();}
   const MeterCategoryBlock * GetMeterCategoryBlock(const ControlPointAddress & key) const {const MeterCategoryBlockRef * r = _meterCategoryBlocks.Get(key); return r ? r->GetObjectPointer() : nullptr;}
   tessel::uint64 GetLastSystemClockTime() const {return _lastSystemClockTime;}
   void SetActive(bool a) {_active = a;}
   tessel::uint32 GetOperationDepth() const {return _inOp;}
   void MarkUpdatePending() {_updatePending = true;}

private:
   void UpdateListenerSet();

   tessel::Queue<UDPControlPointsRequestRef> _pendingRequests;
   tessel::Queue<UDPControlPointsRequestRef> _finishedRequests;
   tessel::Hashtable<IControlPointValueSubscriber *, bool> _registeredSubscribers;
   tessel::Hashtable<IControlPointValueSubscriber *, tessel::Void> _fastClockSubscribers;
   tessel::Hashtable<ControlPointAddress, MeterCategoryBlockRef> _meterCategoryBlocks;
   tessel::uint64 _lastSystemClock;
   tessel::uint64 _lastSystemClockTime;
   bool _keepListening;
};

// The process-wide registry of metering gateways, one per (group and port,
// system key). Used from the thread that owns the gateways.
ControlPointValueUpdateGatewayRef GetUDPMulticastMeteringReceptionGateway(bool keepListening, const tessel::IPAddressAndPort & groupAndPort, tessel::uint32 systemKey, IMulticastUDPSocketProvider & provider);
void FlushUnusedUDPMulticastMeteringReceptionGateways();
void RethinkUDPMulticastInterfaces();
tessel::String GetCurrentUDPMulticastInterfacesInfoText();

} // namespace vexa

#endif
