#ifndef TESSEL_UTIL_SOCKET_H
#define TESSEL_UTIL_SOCKET_H

#include "tessel/system/ObjectCounter.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

// The owner of one descriptor (a socket, pipe or terminal) that the library
// watches. It is shared through ConstSocketRef handles, so that the
// descriptor is closed exactly once, when the last counting handle goes. A
// Socket made with okay-to-close false never closes what it holds (a borrowed
// descriptor). Not locked: only its handle count is atomic.
class Socket : public RefCountable, private CountedObject<Socket>
{
public:
   // Holds no descriptor (-1) and closes nothing.
   Socket() : _fd(-1), _okayToClose(false) {/* empty */}

   // Holds (fd); closes it on destruction when (okayToClose) is true.
   Socket(int fd, bool okayToClose) : _fd(fd), _okayToClose(okayToClose) {/* empty */}

   // Closes the held descriptor when allowed.
   virtual ~Socket() {Release();}

   Socket(const Socket &) = delete;

   // The pool resets a recycled Socket by assigning the default one: this lets
   // go of the held descriptor (closing it when allowed) and then refers to
   // (rhs)'s descriptor without owning it, so a descriptor never gets two owners.
   Socket & operator=(const Socket & rhs) {SetFileDescriptor(rhs._fd, false); return *this;}

   // Holds (fd) from now on. A different descriptor held until now is closed
   // first when the okay-to-close flag is set; the same descriptor is kept
   // open. The flag becomes (okayToClose) in every case.
   void SetFileDescriptor(int fd, bool okayToClose);

   // The held descriptor, or -1.
   int GetFileDescriptor() const {return _fd;}

   bool IsOkayToClose() const {return _okayToClose;}

private:
   void Release();

   int _fd;
   bool _okayToClose;
};

// The handle every socket travels in. A null handle means "no socket"; its
// descriptor reads as -1, and every socket operation treats it like a
// negative descriptor.
typedef ConstRef<Socket> ConstSocketRef;

// The descriptor of (sock), or -1 for a null handle.
inline int GetFileDescriptorOf(const ConstSocketRef & sock)
{
   const Socket * s = sock.GetObjectPointer();
   return s ? s->GetFileDescriptor() : -1;
}

// A number that changes whenever a Socket closes descriptor (fd) (or one
// that shares its count). A watcher that keeps a descriptor registered across
// waits compares it to learn that the number may now name another file.
uint32 GetDescriptorCloseEpoch(int fd);

// One shared, uncounted handle to a static Socket that holds -1 and never
// closes: what code returns where it must return a handle but has no socket.
const ConstSocketRef & GetInvalidSocket();

// Wraps (fd) in a pooled Socket. A negative (fd) gives a null handle when
// (returnNullIfInvalidSocket) is true. When the pool cannot supply a Socket
// the failure is logged, (fd) is closed if (okayToClose) says so (a handed-
// over descriptor is never leaked) and a null handle is returned.
ConstSocketRef GetConstSocketRefFromPool(int fd, bool okayToClose = true, bool returnNullIfInvalidSocket = true);

} // namespace tessel

#endif
