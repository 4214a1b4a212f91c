#include "tessel/iogateway/SSLSocketAdapterGateway.h"

#include "tessel/dataio/SSLSocketDataIO.h"

namespace tessel {

SSLSocketAdapterGateway :: SSLSocketAdapterGateway(const AbstractMessageIOGatewayRef & slaveGateway)
{
   SetSlaveGateway(slaveGateway);
}

void SSLSocketAdapterGateway :: SetSlaveGateway(const AbstractMessageIOGatewayRef & slaveGateway)
{
   if (_slaveGateway) _slaveGateway->SetDataIO(DataIORef());
   _slaveGateway = slaveGateway;
   if (_slaveGateway) _slaveGateway->SetDataIO(GetDataIO());
}

void SSLSocketAdapterGateway :: SetDataIO(const DataIORef & io)
{
   AbstractMessageIOGateway::SetDataIO(io);
   if (_slaveGateway) _slaveGateway->SetDataIO(io);
}

SSLSocketDataIO * SSLSocketAdapterGateway :: GetSSLDataIO() const
{
   return dynamic_cast<SSLSocketDataIO *>(GetDataIO().GetObjectPointer());
}

uint32 SSLSocketAdapterGateway :: GetSSLState() const
{
   const SSLSocketDataIO * sdio = GetSSLDataIO();
   return sdio ? sdio->GetSSLState() : 0;
}

void SSLSocketAdapterGateway :: SetSSLForceReadReady(bool force)
{
   SSLSocketDataIO * sdio = GetSSLDataIO();
   if (sdio) sdio->SetSSLForceReadReady(force);
}

status_t SSLSocketAdapterGateway :: AddOutgoingMessage(const MessageRef & msg)
{
   return _slaveGateway ? _slaveGateway->AddOutgoingMessage(msg) : B_BAD_OBJECT;
}

bool SSLSocketAdapterGateway :: IsReadyForInput() const
{
   if (_held.GetMessages().HasItems()) return true;
   if (GetSSLState() & (SSLSocketDataIO::SSL_STATE_READ_WANTS_READABLE | SSLSocketDataIO::SSL_STATE_WRITE_WANTS_READABLE)) return true;
   return _slaveGateway ? _slaveGateway->IsReadyForInput() : false;
}

bool SSLSocketAdapterGateway :: HasBytesToOutput() const
{
   if (GetSSLState() & (SSLSocketDataIO::SSL_STATE_READ_WANTS_WRITEABLE | SSLSocketDataIO::SSL_STATE_WRITE_WANTS_WRITEABLE)) return true;
   return _slaveGateway ? _slaveGateway->HasBytesToOutput() : false;
}

uint64 SSLSocketAdapterGateway :: GetOutputStallLimit() const
{
   return _slaveGateway ? _slaveGateway->GetOutputStallLimit() : TIME_FOREVER;
}

void SSLSocketAdapterGateway :: Shutdown()
{
   if (_slaveGateway) _slaveGateway->Shutdown();
}

void SSLSocketAdapterGateway :: Reset()
{
   if (_slaveGateway) _slaveGateway->Reset();
}

int32 SSLSocketAdapterGateway :: DoOutputImplementation(uint32 maxBytes)
{
   if (GetSSLState() & SSLSocketDataIO::SSL_STATE_READ_WANTS_WRITEABLE)
   {
      // A pending TLS read can finish now that the socket is writable; what it
      // decodes waits for the next input call.
      if (!_slaveGateway) return -1;
      if (_slaveGateway->DoInput(_held) < 0) return -1;
      if (_held.GetMessages().HasItems()) SetSSLForceReadReady(true);
   }
   return _slaveGateway ? _slaveGateway->DoOutput(maxBytes) : -1;
}

int32 SSLSocketAdapterGateway :: DoInputImplementation(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   if (_held.GetMessages().HasItems())
   {
      SetSSLForceReadReady(false);
      MessageRef msg;
      while (_held.GetMessages().RemoveHead(msg).IsOK()) receiver.CallMessageReceivedFromGateway(msg, nullptr);
   }

   if (GetSSLState() & SSLSocketDataIO::SSL_STATE_WRITE_WANTS_READABLE)
   {
      // A stalled TLS write can go on now that the socket is readable.
      if ((!_slaveGateway) || (_slaveGateway->DoOutput() < 0)) return -1;
   }

   return _slaveGateway ? _slaveGateway->DoInput(receiver, maxBytes) : -1;
}

} // namespace tessel
