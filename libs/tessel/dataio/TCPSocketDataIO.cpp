#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

static constexpr uint64 DEFAULT_TCP_OUTPUT_STALL_LIMIT = 180000000;   // three minutes

TCPSocketDataIO :: TCPSocketDataIO(const ConstSocketRef & sock, bool blocking)
   : _sock(sock), _blocking(true), _naglesEnabled(true), _stallLimit(DEFAULT_TCP_OUTPUT_STALL_LIMIT)
{
   (void) SetBlockingIOEnabled(blocking);
}

int32 TCPSocketDataIO :: Read(void * buffer, uint32 size)
{
   return ReceiveData(_sock, buffer, size, _blocking);
}

int32 TCPSocketDataIO :: Write(const void * buffer, uint32 size)
{
   return SendData(_sock, buffer, size, _blocking);
}

void TCPSocketDataIO :: FlushOutput()
{
   if ((!_sock) || (!_naglesEnabled)) return;

   // Turning Nagle off makes the kernel send what it holds back; the empty
   // send gives it the nudge on systems that wait for the next write.
   (void) SetSocketNaglesAlgorithmEnabled(_sock, false);
   (void) SendData(_sock, nullptr, 0, _blocking);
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
