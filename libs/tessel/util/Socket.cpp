#include "tessel/util/Socket.h"

#include <unistd.h>

#include <atomic>

#include "tessel/util/ObjectPool.h"

namespace tessel {

namespace {

// Close counts per bucket of descriptor numbers. A bucket shared by two
// numbers only costs a watcher a needless re-registration, never a miss.
constexpr uint32 NUM_CLOSE_EPOCH_BUCKETS = 4096;
std::atomic<uint32> _closeEpochs[NUM_CLOSE_EPOCH_BUCKETS];

std::atomic<uint32> & CloseEpochOf(int fd) {return _closeEpochs[static_cast<uint32>(fd) % NUM_CLOSE_EPOCH_BUCKETS];}

} // namespace

uint32 GetDescriptorCloseEpoch(int fd)
{
   return (fd >= 0) ? CloseEpochOf(fd).load(std::memory_order_acquire) : 0;
}

void Socket::SetFileDescriptor(int fd, bool okayToClose)
{
   if (fd != _fd)
   {
      Release();
      _fd = fd;
   }
   _okayToClose = okayToClose;
}

void Socket::Release()
{
   if (_fd != -1)
   {
      if ((_okayToClose) && (_fd >= 0))
      {
         // Counted before the number can be handed out again.
         (void) CloseEpochOf(_fd).fetch_add(1, std::memory_order_acq_rel);
         (void) close(_fd);
      }
      _fd = -1;
      _okayToClose = false;
   }
}

namespace {

// Spare Sockets stay pooled up to the pool's limit of 100.
ObjectPool<Socket> & GetSocketPool()
{
   static ObjectPool<Socket> _pool;
   return _pool;
}

} // namespace

const ConstSocketRef & GetInvalidSocket()
{
   static const Socket _invalidSocket;
   static const ConstSocketRef _invalidRef(&_invalidSocket, false);
   return _invalidRef;
}

ConstSocketRef GetConstSocketRefFromPool(int fd, bool okayToClose, bool returnNullIfInvalidSocket)
{
   if ((fd < 0) && (returnNullIfInvalidSocket)) return ConstSocketRef();

   Socket * s = GetSocketPool().ObtainObject();
   if (s == nullptr)
   {
      // The pool has logged the failure; the descriptor was handed to us, so it must not leak.
      if ((fd >= 0) && (okayToClose)) (void) close(fd);
      return ConstSocketRef();
   }
   s->SetFileDescriptor(fd, okayToClose);
   return ConstSocketRef(s);
}

} // namespace tessel
