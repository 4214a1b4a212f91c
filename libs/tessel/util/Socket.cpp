#include "tessel/util/Socket.h"

#include <unistd.h>

#include "tessel/util/ObjectPool.h"

namespace tessel {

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
      if ((_okayToClose) && (_fd >= 0)) (void) close(_fd);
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
