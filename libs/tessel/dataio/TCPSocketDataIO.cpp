#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

static constexpr uint64 DEFAULT_TCP_OUTPUT_STALL_LIMIT = 180000000;   // three minutes

TCPSocketDataIO :: TCPSocketDataIO(const ConstSocketRef & sock, bool blocking)
   : _sock(sock), _blocking(true), _naglesEnabled(true), _unflushed(false), _stallLimit(DEFAULT_TCP_OUTPUT_STALL_LIMIT)
{
   (void) SetBlockingIOEnabled(blocking);
}

int32 TCPSocketDataIO :: Read(void * buffer, uint32 size)
{
   return ReceiveData(_sock, buffer, size, _blocking);
}

int32 TCPSocketDataIO :: Write(const void * buffer, uint32 size)
{
   const int32 ret = SendData(_sock, buffer, size, _blocking);
   if (ret > 0) _unflushed = true;
   return ret;
}

int32 TCPSocketDataIO :: WriteGathered(const struct iovec * pieces, uint32 count)
{
   const int32 ret = SendDataGathered(_sock, pieces, count, _blocking);
   if (ret > 0) _unflushed = true;
   return ret;
}

void TCPSocketDataIO :: FlushOutput()
{
   if ((!_sock) || (!_naglesEnabled) || (!_unflushed)) return;
   _unflushed = false;

   // Switching Nagle off makes the kernel send what it holds back at once.
   (void) SetSocketNaglesAlgorithmEnabled(_sock, false);
   (void) SetSocketNaglesAlgorithmEnabled(_sock, true);
}

status_t TCPSocketDataIO :: SetBlockingIOEnabled(bool blocking)
{
   const status_t ret = SetSocketBlockingEnabled(_sock, blocking);
   if (ret.IsOK()) _blocking = blocking;
   return ret;
}

status_t TCPSocketDataIO :: SetNaglesAlgorithmEnabled(bool enabled)
{
   const status_t ret = SetSocketNaglesAlgorithmEnabled(_sock, enabled);
   if (ret.IsOK()) _naglesEnabled = enabled;
   return ret;
}

} // namespace tessel
