#ifndef TESSEL_UTIL_IMULTIPLEXERBACKEND_H
#define TESSEL_UTIL_IMULTIPLEXERBACKEND_H

#include "tessel/util/TesselSupport.h"

namespace tessel {

// The three kinds of readiness a descriptor can be registered for.
enum {
   MULTIPLEXER_SET_READ = 0,
   MULTIPLEXER_SET_WRITE,
   MULTIPLEXER_SET_EXCEPTION,
   NUM_MULTIPLEXER_SETS
};

// The system waiting primitive behind a SocketMultiplexer (select, poll or
// epoll). Registrations last for exactly one wait: each back end keeps the
// results of the last wait for the readiness queries while it collects the
// registrations of the next one.
class IMultiplexerBackEnd
{
public:
   virtual ~IMultiplexerBackEnd() {/* empty */}

   // Called by SocketMultiplexer to register (fd) (0 or more) in (whichSet) for
   // the next wait. B_BAD_ARGUMENT when the primitive cannot watch a descriptor
   // that large; B_OUT_OF_MEMORY when the registration cannot be stored.
   virtual status_t AddSocket(int fd, uint32 whichSet) = 0;

   // Called by SocketMultiplexer::WaitForEvents(): waits on the registrations
   // collected since the last call, for at most (timeoutMicros) (TIME_FOREVER:
   // no limit), keeps which descriptors are ready and starts an empty collection.
   // With nothing registered it only sleeps. Returns the number of ready
   // descriptors, 0 on time-out or when a signal interrupted the wait, -1 on error.
   virtual int WaitForEvents(uint64 timeoutMicros) = 0;

   // Called by SocketMultiplexer for the readiness queries: whether (fd) was
   // ready in (whichSet) in the last wait.
   virtual bool IsReady(int fd, uint32 whichSet) const = 0;
};

} // namespace tessel

#endif
