#include "vexa/controlpoints/NetworkControlPointValueUpdateGateway.h"

#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/MixerMessageCodes.h"
#include "vexa/controlpoints/TableAddressSet.h"
#include "vexa/controlpoints/TableValueSet.h"
#include "vexa/util/ControlPointSetAlgebra.h"
#include "vexa/util/SharedUtilities.h"

namespace vexa {

using namespace tessel;

namespace {

// Subscriptions of fewer addresses are too small to be worth a profile line.
constexpr uint32 PROFILE_MIN_ITEMS = 3;

status_t AddArchive(Message & msg, const char * field, const IControlPointAddressSet & set)
{
   MessageRef archive = GetMessageFromPool();
   if (archive.GetObjectPointer() == nullptr) return B_OUT_OF_MEMORY;
   if (set.SaveToArchive(*archive.GetObjectPointer()).IsError()) return B_ERROR;
   return msg.AddMessage(field, archive);
}

status_t AddArchive(Message & msg, const char * field, const IControlPointValueSet & set)
{
   MessageRef archive = GetMessageFromPool();
   if (archive.GetObjectPointer() == nullptr) return B_OUT_OF_MEMORY;
   if (set.SaveToArchive(*archive.GetObjectPointer()).IsError()) return B_ERROR;
   return msg.AddMessage(field, archive);
}

} // namespace

NetworkControlPointValueUpdateGateway :: NetworkControlPointValueUpdateGateway(void * transmitterContext, uint32 maxChunk)
   : NetworkControlPointValueUpdateGateway(nullptr, ControlPointValueUpdateGatewayRef(), transmitterContext, maxChunk)
{
   // empty
}

NetworkControlPointValueUpdateGateway :: NetworkControlPointValueUpdateGateway(INetworkTransmitter * transmitter, const ControlPointValueUpdateGatewayRef & downstream, void * transmitterContext, uint32 maxChunk)
   : ProxyControlPointValueUpdateGateway(downstream, B_ERROR)
   , _transmitter(transmitter)
   , _transmitterContext(transmitterContext)
   , _connected(false)
   , _pendingFlags(0)
   , _maxChunk(maxChunk)
   , _subscribed(false)
   , _batchDepth(0)
{
   // empty
}

NetworkControlPointValueUpdateGateway :: ~NetworkControlPointValueUpdateGateway()
{
   _batchName.Clear();
   _pendingValues.Clear();
}

// ---- Sending

status_t NetworkControlPointValueUpdateGateway :: Send(const MessageRef & msg)
{
   return _transmitter ? _transmitter->SendMessageToNetwork(msg, _transmitterContext) : B_ERROR;
}

String NetworkControlPointValueUpdateGateway :: GenerateUndoKey(uint32 code, const IControlPointAddressSet * addresses, const IControlPointValueSet * values, const IControlPointAddressSet * targets)
{
   // Only the first set-type command after a batch was named sees the name.
   const String name = std::move(_batchName);
   _batchName.Clear();
   return _transmitter ? _transmitter->GenerateUndoKeyForSet(code, addresses, values, targets, name) : String();
}

status_t NetworkControlPointValueUpdateGateway :: SendSetsCommand(uint32 code, const IControlPointAddressSet * addresses, const IControlPointValueSet * values, uint32 flags)
{
   MessageRef cmd = MakeSetsCommand(code, addresses, values, flags);
   if (cmd.GetObjectPointer() == nullptr) return B_ERROR;

   const String undoKey = GenerateUndoKey(code, addresses, values, nullptr);
   if ((undoKey.HasChars())&&(cmd->AddString(VX_FIELD_UNDO_KEY, undoKey).IsError())) return B_ERROR;
   return Send(cmd);
}

status_t NetworkControlPointValueUpdateGateway :: SendChunked(uint32 code, const IControlPointAddressSet & addresses)
{
   const uint32 n = addresses.GetSize();
   if (n == 0) return B_NO_ERROR;
   if (n <= _maxChunk) return SendSetsCommand(code, &addresses, nullptr, 0);

   Queue<ControlPointAddressSetRef> chunks;
   if (ChopControlPointAddressSet(ControlPointAddressSetRef(const_cast<IControlPointAddressSet *>(&addresses), false), chunks, _maxChunk).IsError()) return B_ERROR;
   for (uint32 i=0; i<chunks.GetNumItems(); i++) if (SendSetsCommand(code, chunks[i].GetObjectPointer(), nullptr, 0).IsError()) return B_ERROR;
   return B_NO_ERROR;
}

status_t NetworkControlPointValueUpdateGateway :: SendStringCommand(uint32 code, const char * field, const String & value)
{
   MessageRef cmd = GetMessageFromPool(code);
   if ((cmd.GetObjectPointer() == nullptr)||((field)&&(cmd->AddString(field, value).IsError()))) return B_ERROR;
   return Send(cmd);
}

void NetworkControlPointValueUpdateGateway :: SendPendingValues()
{
   if (_pendingValues.IsEmpty()) return;

   const TableAddressSet<ControlPointValue> addresses(_pendingValues);
   const TableValueSet<ControlPointAddress> values(_pendingValues);
   const status_t ret = SendSetsCommand(VXT_SET_VALUES, &addresses, &values, _pendingFlags);
   if (ret.IsOK())
   {
      _pendingFlags = 0;
      _pendingValues.Clear();
   }
   else LogTime(TESSEL_LOG_WARNING, "NetworkControlPointValueUpdateGateway:  Could not send %u pending values (%s); keeping them for the next flush\n", _pendingValues.GetNumItems(), ret.GetDescription());
}

status_t NetworkControlPointValueUpdateGateway :: SendMessageToGateway(const MessageRef & msg, IUpdateGatewaySubscriber * /*subscriber*/)
{
   SendPendingValues();
   return Send(msg);
}

status_t NetworkControlPointValueUpdateGateway :: AddMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * /*subscriber*/)
{
   const uint32 n = addresses.GetSize();
   if (n >= PROFILE_MIN_ITEMS) ProfilePrint("NetworkGateway:  Sending add-subscription request with %u items to mixerd\n", n);
   if (_transmitter == nullptr) return B_ERROR;

   SendPendingValues();
   const status_t ret = SendChunked(VXT_ADD_SUBSCRIPTION, addresses);
   if (ret.IsOK()) _subscribed = true;
   return ret;
}

status_t NetworkControlPointValueUpdateGateway :: RemoveMixerSubscription(const IControlPointAddressSet & addresses, IControlPointValueSubscriber * /*subscriber*/)
{
   const uint32 n = addresses.GetSize();
   if (n >= PROFILE_MIN_ITEMS) ProfilePrint("NetworkGateway:  Sending remove-subscription request with %u items to mixerd\n", n);
   if (!_subscribed) return B_NO_ERROR;
   return (_transmitter) ? SendChunked(VXT_REMOVE_SUBSCRIPTION, addresses) : B_ERROR;
}

status_t NetworkControlPointValueUpdateGateway :: RemoveAllMixerSubscriptions(IControlPointValueSubscriber * subscriber)
{
   if (subscriber)
   {
      LogTime(TESSEL_LOG_ERROR, "NetworkControlPointValueUpdateGateway:  Can not RemoveAllMixerSubscriptions() for a specific subscriber!\n");
      return B_ERROR;
   }
   if (!_subscribed) return B_NO_ERROR;
   if (_transmitter == nullptr) return B_ERROR;

   const status_t ret = SendSetsCommand(VXT_REMOVE_ALL_SUBSCRIPTIONS, nullptr, nullptr, 0);
   if (ret.IsOK()) _subscribed = false;
   return ret;
}

status_t NetworkControlPointValueUpdateGateway :: SetControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, IControlPointValueSubscriber * /*originator*/, uint32 flags)
{
   if (_transmitter == nullptr) return B_ERROR;
   if (flags & VX_SET_FLAG_PASS_STRAIGHT_THROUGH) return SendSetsCommand(VXT_SET_VALUES, &addresses, &values, flags);
   if (addresses.GetSize() == 0) return B_NO_ERROR;
   if (flags & VX_SET_FLAG_FLUSH_PENDING_FIRST)
   {
      SendPendingValues();
      return SendSetsCommand(VXT_SET_VALUES, &addresses, &values, flags);
   }

   ControlPointAddressSetIterator ai;
   ControlPointValueSetIterator vi;
   if ((addresses.GetIterator(ai).IsError())||(values.GetIterator(vi).IsError())) return B_ERROR;

   if (_pendingValues.IsEmpty()) _transmitter->NetworkDataPending(_transmitterContext);
   while(true)
   {
      const ControlPointAddress * a = ai.GetNextAddress();
      const ControlPointValue * v = a ? vi.GetNextValue() : nullptr;
      if (v == nullptr) break;
      if (_pendingValues.Put(*a, *v).IsError()) return B_ERROR;
   }
   _pendingFlags |= flags;
   return B_NO_ERROR;
}

status_t NetworkControlPointValueUpdateGateway :: AddControlPointValues(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums, IControlPointValueSubscriber * /*originator*/)
{
   if (_transmitter == nullptr) return B_ERROR;
   SendPendingValues();

   MessageRef cmd = MakeSetsCommand(VXT_ADD_VALUES, &addresses, &deltas, 0);
   if (cmd.GetObjectPointer() == nullptr) return B_ERROR;
   if ((minimums)&&(AddArchive(*cmd, VX_FIELD_MIN_VALUES, *minimums).IsError())) return B_ERROR;
   if ((maximums)&&(AddArchive(*cmd, VX_FIELD_MAX_VALUES, *maximums).IsError())) return B_ERROR;
   const String undoKey = GenerateUndoKey(VXT_ADD_VALUES, &addresses, &deltas, nullptr);
   if ((undoKey.HasChars())&&(cmd->AddString(VX_FIELD_UNDO_KEY, undoKey).IsError())) return B_ERROR;
   return Send(cmd);
}

status_t NetworkControlPointValueUpdateGateway :: RequestControlPointValues(const String & key, const ControlPointAddressSetRef & addresses, uint32 flags, IControlPointValueSubscriber * /*subscriber*/)
{
   if ((_transmitter == nullptr)||(addresses.GetObjectPointer() == nullptr)) return B_ERROR;
   MessageRef cmd = MakeSetsCommand(VXT_REQUEST_VALUES, addresses.GetObjectPointer(), nullptr, flags);
   if ((cmd.GetObjectPointer() == nullptr)||(cmd->AddString(VX_FIELD_KEY, key).IsError())) return B_ERROR;
   return Send(cmd);
}

status_t NetworkControlPointValueUpdateGateway :: CancelControlPointValuesRequest(const String & key, IControlPointValueSubscriber * /*subscriber*/)
{
   return SendStringCommand(VXT_CANCEL_REQUEST, VX_FIELD_KEY, key);
}

status_t NetworkControlPointValueUpdateGateway :: CopyControlPointValues(const ControlPointAddressSetRef & source, const ControlPointAddressSetRef & destination)
{
   if ((_transmitter == nullptr)||(source.GetObjectPointer() == nullptr)||(destination.GetObjectPointer() == nullptr)) return B_ERROR;

   MessageRef cmd = GetMessageFromPool(VXT_COPY_VALUES);
   if (cmd.GetObjectPointer() == nullptr) return B_ERROR;
   if ((AddArchive(*cmd, VX_FIELD_ADDRESSES, *source).IsError())||(AddArchive(*cmd, VX_FIELD_ADDRESSES, *destination).IsError())) return B_ERROR;
   const String undoKey = GenerateUndoKey(VXT_COPY_VALUES, source.GetObjectPointer(), nullptr, destination.GetObjectPointer());
   if ((undoKey.HasChars())&&(cmd->AddString(VX_FIELD_UNDO_KEY, undoKey).IsError())) return B_ERROR;
   return Send(cmd);
}

status_t NetworkControlPointValueUpdateGateway :: SendTriggerEvent(const String & eventName) {return SendStringCommand(VXT_TRIGGER_EVENT, VX_FIELD_EVENT_NAME, eventName);}
status_t NetworkControlPointValueUpdateGateway :: AddEventSubscription(const String & eventPattern, IControlPointValueSubscriber *) {return SendStringCommand(VXT_ADD_EVENT_SUBSCRIPTION, VX_FIELD_EVENT_NAME, eventPattern);}
status_t NetworkControlPointValueUpdateGateway :: RemoveEventSubscription(const String & eventPattern, IControlPointValueSubscriber *) {return SendStringCommand(VXT_REMOVE_EVENT_SUBSCRIPTION, VX_FIELD_EVENT_NAME, eventPattern);}

status_t NetworkControlPointValueUpdateGateway :: RemoveAllEventSubscriptions(IControlPointValueSubscriber * subscriber)
{
   if (subscriber)
   {
      LogTime(TESSEL_LOG_ERROR, "NetworkControlPointValueUpdateGateway:  Can not RemoveAllEventSubscriptions() for a specific subscriber!\n");
      return B_ERROR;
   }
   return SendStringCommand(VXT_REMOVE_ALL_EVENT_SUBSCRIPTIONS, nullptr, String());
}

// ---- Batches

void NetworkControlPointValueUpdateGateway :: BeginGatewayOperationBatch(const char * name)
{
   if (_transmitter) _transmitter->BeginNetworkSendBatch(_transmitterContext);
   if ((_batchDepth++ == 0)&&(_pendingValues.IsEmpty())) _batchName.Clear();
   if ((name)&&(_batchName.IsEmpty())) _batchName = name;
}

void NetworkControlPointValueUpdateGateway :: EndGatewayOperationBatch(const char * name)
{
   if ((name)&&(_batchDepth == 1)) _batchName = name;
   if (_transmitter) _transmitter->EndNetworkSendBatch(_transmitterContext);
   if (_batchDepth > 0) _batchDepth--;
}

void NetworkControlPointValueUpdateGateway :: GeneratePendingData()
{
   if ((_transmitter)&&(_transmitter->IsOutputQueueEmpty(_transmitterContext))) SendPendingValues();
}

// ---- Receiving

void NetworkControlPointValueUpdateGateway :: BeginNetworkReceiveBatch(void *) {BeginGatewayMessageReceivedBatch();}
void NetworkControlPointValueUpdateGateway :: EndNetworkReceiveBatch(void *)   {EndGatewayMessageReceivedBatch();}

void NetworkControlPointValueUpdateGateway :: ConnectedToNetwork(void *)
{
   _connected = true;
   _subscribed = false;
   GatewayConnected();
}

void NetworkControlPointValueUpdateGateway :: DisconnectedFromNetwork(void *)
{
   _connected = false;
   _subscribed = false;

   // Moves made against the old connection must not reach whatever mixer
   // state the next connection finds.
   _pendingValues.Clear();
   _pendingFlags = 0;
   GatewayDisconnected();
}

status_t NetworkControlPointValueUpdateGateway :: MessageReceivedFromNetwork(const MessageRef & msg, void *)
{
   if (msg.GetObjectPointer() == nullptr) return B_ERROR;

   switch(msg->what)
   {
      case VXR_EVENTS_OCCURRED:
         EventsOccurred(msg);
      return B_NO_ERROR;

      case VXR_REQUEST_RESULTS:
      {
         String key;
         if (msg->FindString(VX_FIELD_KEY, 0, key).IsError()) return B_NO_ERROR;
         const ControlPointAddressSetRef addresses = GetAddressSet(*msg, 0, VX_FIELD_ADDRESSES);
         if (addresses.GetObjectPointer() == nullptr) return B_NO_ERROR;
         const ControlPointValueSetRef values = GetValueSet(*msg, 0, VX_FIELD_VALUES);
         if (values.GetObjectPointer()) ControlPointValuesRequestReturned(key, addresses, values);
      }
      return B_NO_ERROR;

      case VXR_VALUES_UPDATED:
      {
         const ControlPointAddressSetRef addresses = GetAddressSet(*msg, 0, VX_FIELD_ADDRESSES);
         if (addresses.GetObjectPointer() == nullptr) return B_NO_ERROR;
         const uint32 n = addresses->GetSize();
         if (n >= PROFILE_MIN_ITEMS) ProfilePrint("NetworkGateway:  Received %u value-updates from mixerd\n", n);
         const ControlPointValueSetRef values = GetValueSet(*msg, 0, VX_FIELD_VALUES);
         if (values.GetObjectPointer()) ControlPointsUpdated(*addresses, *values);
         if (n >= PROFILE_MIN_ITEMS) ProfilePrint("NetworkGateway:  Done dispatching updates to %u on-screen widgets\n", n);
      }
      return B_NO_ERROR;

      default:
      return B_ERROR;
   }
}

} // namespace vexa
