#ifndef TESSEL_UTIL_SOCKETMULTIPLEXER_H
#define TESSEL_UTIL_SOCKETMULTIPLEXER_H

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

class IMultiplexerBackEnd;

// The system waiting primitives a SocketMultiplexer can use.
enum {
   SOCKET_MULTIPLEXER_BACKEND_SELECT = 0, // descriptors 0 to 1023 only
   SOCKET_MULTIPLEXER_BACKEND_POLL,       // any descriptor
   SOCKET_MULTIPLEXER_BACKEND_EPOLL,      // any descriptor; the kernel keeps the set between waits
   NUM_SOCKET_MULTIPLEXER_BACKENDS
};

// What a multiplexer made without naming a back end uses: epoll where the
// system has it, since select would starve descriptors past 1023.
#ifdef __linux__
constexpr uint32 SOCKET_MULTIPLEXER_BACKEND_DEFAULT = SOCKET_MULTIPLEXER_BACKEND_EPOLL;
#else
constexpr uint32 SOCKET_MULTIPLEXER_BACKEND_DEFAULT = SOCKET_MULTIPLEXER_BACKEND_POLL;
#endif

// How a thread waits for network events. Each pass, the owner registers the
// descriptors it cares about, calls WaitForEvents() with a deadline on the run
// time clock, then asks which descriptors were ready. Registrations last for
// exactly one wait; the results stay readable while the next pass registers
// again (the back ends keep two records for this). The event loop uses one per
// thread; Connect() and the synchronous message calls use a short-lived one
// to wait for one socket.
//
// Registration refuses a descriptor the back end cannot watch (the select back
// end holds descriptors 0 to 1023 only) instead of dropping it silently. In
// the poll and epoll back ends a descriptor the system refuses to watch (a
// closed one, say) is reported ready for what it was registered for, so its
// owner meets the error on its next read or write; the select back end fails
// the whole wait instead. Not locked: a multiplexer belongs to one thread.
class SocketMultiplexer
{
public:
   // (backEnd) is one of SOCKET_MULTIPLEXER_BACKEND_*; an unknown value gives
   // the default back end.
   explicit SocketMultiplexer(uint32 backEnd = SOCKET_MULTIPLEXER_BACKEND_DEFAULT);
   ~SocketMultiplexer();

   SocketMultiplexer(const SocketMultiplexer &) = delete;
   SocketMultiplexer & operator=(const SocketMultiplexer &) = delete;

   // Register (fd) for the next wait. A negative descriptor is ignored (and
   // never reported ready). B_BAD_ARGUMENT when the back end cannot watch
   // (fd); B_OUT_OF_MEMORY when the multiplexer or the registration could not
   // be allocated.
   status_t AddReadSocket(int fd);
   status_t AddWriteSocket(int fd);
   status_t AddExceptionSocket(int fd);

   // Waits until a registered descriptor is ready or the run time reaches
   // (timeoutAtTime) (TIME_FOREVER: no limit). Returns the number of ready
   // descriptors, 0 on time-out or when a signal interrupted the wait, -1 on
   // error. With nothing registered it only sleeps until the deadline.
   int WaitForEvents(uint64 timeoutAtTime = TIME_FOREVER);

   // The result of the last WaitForEvents() for (fd); false for a negative one.
   bool IsReadReady(int fd) const;
   bool IsWriteReady(int fd) const;
   bool IsExceptionRaised(int fd) const;

   // The SOCKET_MULTIPLEXER_BACKEND_* value in use.
   uint32 GetBackEnd() const {return _backEndType;}

private:
   status_t AddSocket(int fd, uint32 whichSet);
   bool IsReady(int fd, uint32 whichSet) const;

   uint32 _backEndType;
   IMultiplexerBackEnd * _backEnd;   // null when it could not be allocated
};

} // namespace tessel

#endif
