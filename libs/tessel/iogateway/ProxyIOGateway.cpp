#include "tessel/iogateway/ProxyIOGateway.h"

namespace tessel {

ProxyIOGateway :: ProxyIOGateway(const AbstractMessageIOGatewayRef & slaveGateway)
   : _slaveGateway(slaveGateway)
   , _packetOutputIO(1388)
   , _streamOutputIO(ByteBufferRef(&_scratchBuffer, false))
   , _packetInputIO(1388)
   , _currentReceiver(nullptr)
   , _currentSource(nullptr)
{
   // empty
}

ProxyIOGateway :: ~ProxyIOGateway()
{
   // The slave must not keep pointing at our in-memory streams (each call
   // gives its stream back, so this only guards against a call cut short).
   if (_slaveGateway)
   {
      const DataIO * io = _slaveGateway->GetDataIO().GetObjectPointer();
      if ((io == &_packetOutputIO) || (io == &_streamOutputIO) || (io == &_streamInputIO) || (io == &_packetInputIO)) _slaveGateway->SetDataIO(DataIORef());
   }
}

void ProxyIOGateway :: MessageReceivedFromGateway(const MessageRef & msg, void * /*userData*/)
{
   if (_currentReceiver) _currentReceiver->CallMessageReceivedFromGateway(msg, const_cast<IPAddressAndPort *>(_currentSource));
}

void ProxyIOGateway :: HandleIncomingByteBuffer(AbstractGatewayMessageReceiver & receiver, const ByteBufferRef & buf, const IPAddressAndPort & source)
{
   if (!buf) return;
   if (!_slaveGateway)
   {
      MessageRef msg = GetMessageFromPool();
      if ((msg) && (msg->Unflatten(buf->GetBuffer(), buf->GetNumBytes()).IsOK())) receiver.CallMessageReceivedFromGateway(msg, const_cast<IPAddressAndPort *>(&source));
      return;
   }

   const DataIORef oldIO = _slaveGateway->GetDataIO();
   if (GetMaximumPacketSize() > 0)
   {
      _packetInputIO.GetBuffersToRead().Clear();
      (void) _packetInputIO.GetBuffersToRead().Put(buf, source);
      AttachToSlave(_packetInputIO);
      _currentReceiver = &receiver;
      _currentSource   = &source;
      (void) _slaveGateway->DoInput(*this, buf->GetNumBytes());
      _packetInputIO.GetBuffersToRead().Clear();
   }
   else
   {
      _streamInputIO.SetBuffer(buf);
      AttachToSlave(_streamInputIO);
      const uint32 total = buf->GetNumBytes();
      uint32 consumed = 0;
      while (consumed < total)
      {
         _currentReceiver = &receiver;
         _currentSource   = &source;
         const int32 r = _slaveGateway->DoInput(*this, total - consumed);
         if (r <= 0) break;
         consumed += static_cast<uint32>(r);
      }
      _streamInputIO.SetBuffer(ByteBufferRef());
   }
   _currentReceiver = nullptr;
   _currentSource   = nullptr;
   _slaveGateway->SetDataIO(oldIO);
}

void ProxyIOGateway :: HandleIncomingByteBuffer(AbstractGatewayMessageReceiver & receiver, const uint8 * bytes, uint32 numBytes, const IPAddressAndPort & source)
{
   if (!_slaveGateway)
   {
      MessageRef msg = GetMessageFromPool();
      if ((msg) && (msg->Unflatten(bytes, numBytes).IsOK())) receiver.CallMessageReceivedFromGateway(msg, const_cast<IPAddressAndPort *>(&source));
      return;
   }

   // The in-memory streams read from a ByteBuffer; this one is reused, so a
   // steady flow of foreign datagrams costs one copy and no allocation.
   if (_rawInputBuffer.SetBuffer(numBytes, bytes).IsError()) return;
   HandleIncomingByteBuffer(receiver, ByteBufferRef(&_rawInputBuffer, false), source);
   _rawInputBuffer.Clear(numBytes > 20480);
}

void ProxyIOGateway :: GenerateOutgoingByteBuffers(Queue<ByteBufferRef> & outQueue)
{
   MessageRef msg;
   if (GetOutgoingMessageQueue().RemoveHead(msg).IsError()) return;

   if (!_slaveGateway)
   {
      if ((!msg) || (_scratchBuffer.SetNumBytes(msg->FlattenedSize(), false).IsError())) return;
      msg->Flatten(_scratchBuffer.GetBuffer());
      (void) outQueue.AddTail(ByteBufferRef(&_scratchBuffer, false));
      return;
   }

   const DataIORef oldIO = _slaveGateway->GetDataIO();
   (void) _slaveGateway->AddOutgoingMessage(msg);
   if (GetMaximumPacketSize() > 0)
   {
      AttachToSlave(_packetOutputIO);
      while (_slaveGateway->DoOutput(0xFFFFFFFF) > 0) {/* empty */}
      Hashtable<ByteBufferRef, IPAddressAndPort> & written = _packetOutputIO.GetWrittenPackets();
      for (HashtableIterator<ByteBufferRef, IPAddressAndPort> iter(written, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) (void) outQueue.AddTail(iter.GetKey());
      written.Clear();
   }
   else
   {
      (void) _streamOutputIO.Seek(0, SeekableDataIO::IO_SEEK_SET);
      (void) _scratchBuffer.SetNumBytes(0, false);
      AttachToSlave(_streamOutputIO);
      while (_slaveGateway->DoOutput(0xFFFFFFFF) > 0) {/* empty */}
      (void) outQueue.AddTail(ByteBufferRef(&_scratchBuffer, false));
   }
   _slaveGateway->SetDataIO(oldIO);
}

} // namespace tessel
