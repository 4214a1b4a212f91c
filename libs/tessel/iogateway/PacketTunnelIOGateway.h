#ifndef TESSEL_IOGATEWAY_PACKETTUNNELIOGATEWAY_H
#define TESSEL_IOGATEWAY_PACKETTUNNELIOGATEWAY_H

#include "tessel/iogateway/ProxyIOGateway.h"

namespace tessel {

// Carries Messages of any size over a datagram stream whose datagrams may
// not exceed an MTU. Each Message becomes one byte buffer (ProxyIOGateway),
// cut into fragments that are packed back to back into datagrams of at most
// MTU bytes; the receiver reassembles per sender address. Fragment header
// (six little-endian 32-bit words, 24 bytes): magic, source tag, message ID,
// offset, chunk length, total length; then the chunk.
//
// A lost or reordered fragment costs its whole buffer (logged as "Unknown
// fragment"). Strangers' datagrams are bounded: a total length above the
// incoming limit (16 MiB unless set) is refused before anything is
// allocated (the reassembly buffer grows only with the bytes that arrive),
// and at most 256 senders (unless set) are tracked at once; a
// sender idle for 30 s is forgotten, and a new sender beyond the cap takes
// the place of the one heard from longest ago.
class PacketTunnelIOGateway : public ProxyIOGateway, private CountedObject<PacketTunnelIOGateway>
{
public:
   enum {
      FRAGMENT_HEADER_SIZE = 24,
      MINIMUM_MTU          = 25,
      DEFAULT_MAX_INCOMING_MESSAGE_BYTES = 16 * 1024 * 1024,
      DEFAULT_MAX_SENDERS  = 256
   };
   static constexpr uint64 DEFAULT_SENDER_IDLE_MICROS = 30000000;

   // (mtu) below 26 becomes 25 (one data byte per fragment).
   PacketTunnelIOGateway(const AbstractMessageIOGatewayRef & slaveGateway = AbstractMessageIOGatewayRef(), uint32 mtu = 1388, uint32 magic = 0x666e7574);

   // Datagrams that are not tunnel fragments go whole to HandleIncomingByteBuffer().
   void SetMiscDataPassThrough(bool pass) {_passMiscData = pass;}
   // Written into every fragment; when not 0, fragments carrying it are dropped.
   void SetSourceTag(uint32 tag) {_sourceTag = tag;}
   // Largest total length accepted for reassembly.
   void SetMaxIncomingMessageBytes(uint32 maxBytes) {_maxIncomingMessageBytes = maxBytes;}
   uint32 GetMaxIncomingMessageBytes() const {return _maxIncomingMessageBytes;}
   // Most senders reassembled at once, and how long an idle one is kept.
   void SetMaxSenders(uint32 maxSenders) {_maxSenders = (maxSenders > 0) ? maxSenders : 1;}
   void SetSenderIdleTime(uint64 micros) {_senderIdleMicros = micros;}
   uint32 GetNumSenders() const {return _receiveStates.GetNumItems();}
   uint32 GetMTU() const {return _mtu;}

   virtual bool HasBytesToOutput() const;

protected:
   virtual int32 DoOutputImplementation(uint32 maxBytes = 0xFFFFFFFF);
   virtual int32 DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes = 0xFFFFFFFF);

private:
   struct ReceiveState
   {
      uint32 _messageID = 0;
      uint32 _receivedBytes = 0;
      uint32 _totalLength = 0;
      uint64 _lastHeard = 0;
      ByteBufferRef _buffer;
   };

   void HandleFragment(AbstractGatewayMessageReceiver & receiver, const IPAddressAndPort & sender, uint32 messageID, uint32 offset, const uint8 * chunk, uint32 chunkLength, uint32 totalLength, uint64 now);
   ReceiveState * MakeReceiveState(const IPAddressAndPort & sender, uint64 now);

   uint32 _magicNumber;
   uint32 _mtu;
   bool _passMiscData;
   uint32 _sourceTag;
   ByteBuffer _inputDatagram;
   ByteBuffer _outputDatagram;
   uint32 _outputDatagramBytes;
   uint32 _nextMessageID;
   Queue<ByteBufferRef> _outgoingBuffers;
   uint32 _headBufferOffset;
   uint32 _maxIncomingMessageBytes;
   uint32 _maxSenders;
   uint64 _senderIdleMicros;
   Hashtable<IPAddressAndPort, ReceiveState> _receiveStates;
};

typedef Ref<PacketTunnelIOGateway> PacketTunnelIOGatewayRef;

} // namespace tessel

#endif
